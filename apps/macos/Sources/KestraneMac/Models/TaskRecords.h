#pragma once

#include <KestraneMac/Models/RecordCoding.h>

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// The service's summary of the artifact a task is linked to. All required.
struct TaskArtifactLink {
    QString artifactId;
    QString title;
    QString type;
    QString source;
    QString status;
    QString timestamp;

    static auto jsonFields()
    {
        using T = TaskArtifactLink;
        return std::tuple{field("artifactId", &T::artifactId),
                          field("title", &T::title),
                          field("type", &T::type),
                          field("source", &T::source),
                          field("status", &T::status),
                          field("timestamp", &T::timestamp)};
    }
    bool operator==(const TaskArtifactLink&) const = default;
};

// One task of the account.
struct KestraneTask {
    QString taskId;
    QString title;
    bool completed = false;
    std::optional<QString> completedAt;
    std::optional<QString> dueAt;
    std::optional<std::int64_t> urgency;
    std::optional<QString> assignedTo;
    std::optional<QString> assigneePersonId; // a personId among the artifact's people
    std::optional<QString> source;
    std::optional<QString> artifactId;
    std::optional<QString> callId;
    QString createdAt;
    QString updatedAt;
    std::optional<TaskArtifactLink> artifact;

    const QString& id() const { return taskId; }
    // artifactId, else the linked artifact's id; none when the task has neither.
    std::optional<QString> sourceArtifactID() const
    {
        if (artifactId)
            return artifactId;
        if (artifact)
            return artifact->artifactId;
        return std::nullopt;
    }

    static auto jsonFields()
    {
        using T = KestraneTask;
        return std::tuple{field("taskId", &T::taskId),
                          field("title", &T::title),
                          field("completed", &T::completed),
                          field("completedAt", &T::completedAt),
                          field("dueAt", &T::dueAt),
                          field("urgency", &T::urgency),
                          field("assignedTo", &T::assignedTo),
                          field("assigneePersonId", &T::assigneePersonId),
                          field("source", &T::source),
                          field("artifactId", &T::artifactId),
                          field("callId", &T::callId),
                          field("createdAt", &T::createdAt),
                          field("updatedAt", &T::updatedAt),
                          field("artifact", &T::artifact)};
    }
    bool operator==(const KestraneTask&) const = default;
};

// One page of the task list.
struct TaskListResponse {
    std::vector<KestraneTask> tasks;
    std::optional<QString> cursor;
    std::int64_t totalCount = 0;
    bool hasMore = false;

    static auto jsonFields()
    {
        using T = TaskListResponse;
        return std::tuple{field("tasks", &T::tasks),
                          field("cursor", &T::cursor),
                          field("totalCount", &T::totalCount),
                          field("hasMore", &T::hasMore)};
    }
};

struct TaskWrappedResponse {
    KestraneTask task;

    static auto jsonFields() { return std::tuple{field("task", &TaskWrappedResponse::task)}; }
};

// Ticks a task done or not done.
struct TaskUpdateRequest {
    bool completed = false;
    std::optional<QString> completedAt;

    // Done carries the time in UTC without a fraction (2024-05-01T09:30:00Z);
    // not done carries no completedAt key at all.
    static TaskUpdateRequest marking(bool completed, const QDateTime& now);

    static auto jsonFields()
    {
        using T = TaskUpdateRequest;
        return std::tuple{field("completed", &T::completed), field("completedAt", &T::completedAt)};
    }
};

// Assigns a task; the key is always written, JSON null clears the assignee.
struct TaskAssigneeUpdateRequest {
    std::optional<QString> assigneePersonId;

    static auto jsonFields()
    {
        return std::tuple{field("assigneePersonId", &TaskAssigneeUpdateRequest::assigneePersonId).explicitNull()};
    }
};

} // namespace KestraneMac
