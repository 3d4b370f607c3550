#pragma once

#include <KestraneMac/Models/RecordCoding.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>

namespace KestraneMac {

// A task the service extracted from an artifact.
struct ArtifactTask {
    std::optional<QString> taskId;
    QString title;
    bool completed = false;
    std::optional<QString> completedAt;
    std::optional<QString> due;
    std::optional<std::int64_t> urgency;

    // The task id when there is one, else the title: two untitled-id tasks with
    // the same title share an identity.
    const QString& id() const { return taskId ? *taskId : title; }

    static auto jsonFields()
    {
        using T = ArtifactTask;
        return std::tuple{field("taskId", &T::taskId),
                          field("title", &T::title),
                          field("completed", &T::completed),
                          field("completedAt", &T::completedAt),
                          field("due", &T::due),
                          field("urgency", &T::urgency)};
    }
    bool operator==(const ArtifactTask&) const = default;
};

// A project an artifact is linked to.
struct ArtifactProjectReference {
    std::optional<QString> audience;
    QString projectId;
    QString name;
    QString status;

    const QString& id() const { return projectId; }

    static auto jsonFields()
    {
        using T = ArtifactProjectReference;
        return std::tuple{field("audience", &T::audience),
                          field("projectId", &T::projectId),
                          field("name", &T::name),
                          field("status", &T::status)};
    }
    bool operator==(const ArtifactProjectReference&) const = default;
};

} // namespace KestraneMac
