/*
 * Plain value types for the projects offered at capture start and for the object that wraps their
 * list, each mapping its members to JSON keys of the same names.
 */
#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <optional>
#include <tuple>
#include <vector>

namespace KestraneDocuments {

// A project offered when a capture starts with an action.
struct CaptureStartProject {
    QUuid projectId;
    QString name;
    // Starts false, so a project counts as ineligible until something sets the flag.
    bool eligible = false;
    std::optional<QString> issue;
    // The service's text, never parsed.
    std::optional<QString> lastUsedAt;

    const QUuid& id() const { return projectId; }

    // A new member needs an entry here as well: operator== picks it up by itself, the JSON mapping
    // does not.
    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using T = CaptureStartProject;
        return std::tuple{field("projectId", &T::projectId), field("name", &T::name), field("eligible", &T::eligible),
                          field("issue", &T::issue), field("lastUsedAt", &T::lastUsedAt)};
    }
    bool operator==(const CaptureStartProject&) const = default;
};

struct CaptureStartProjects {
    std::vector<CaptureStartProject> projects;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("projects", &CaptureStartProjects::projects)};
    }
    bool operator==(const CaptureStartProjects&) const = default;
};

} // namespace KestraneDocuments
