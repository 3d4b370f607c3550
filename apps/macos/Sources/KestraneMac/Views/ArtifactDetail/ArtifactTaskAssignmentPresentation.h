#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactPerson.h>
#include <KestraneMac/Models/TaskRecords.h>

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace KestraneMac {

// One group of a note's tasks: a person's, or the tasks of no one ("unassigned").
struct ArtifactTaskAssignmentPresentation {
    QString id;
    std::optional<ArtifactPerson> person;
    std::vector<KestraneTask> tasks;
    bool operator==(const ArtifactTaskAssignmentPresentation&) const = default;

    // The listed person a task belongs to: by its person id, else by a
    // free-text assignee that fits exactly one listed person.
    static std::optional<ArtifactPerson> personFor(const KestraneTask& task, const std::vector<ArtifactPerson>& people);
    // Groups in the people's order, the unassigned ones last.
    static std::vector<ArtifactTaskAssignmentPresentation> groups(const std::vector<KestraneTask>& tasks,
                                                                  const std::vector<ArtifactPerson>& people);
};

// The plain-text task list shared for one person.
namespace TaskListShareText {
// Formats a due date; the abbreviated date style of the user's locale by default.
using DateFormat = std::function<QString(const QDateTime&)>;
QString content(const Artifact& artifact, const ArtifactPerson& person, const std::vector<KestraneTask>& tasks,
                const DateFormat& formatDate = {});
} // namespace TaskListShareText

} // namespace KestraneMac
