/*
 * Sorts a note's tasks by the person responsible for them and writes one person's tasks out as
 * plain text. Each task goes through the person lookup, which answers with a canonical person or
 * nobody; the grouping collects tasks under that person's id and lists the groups in the order of
 * the people. The text builder does not call the grouping: it prints the tasks it is handed under
 * the given person's name. No state is kept between calls.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactTaskAssignmentPresentation.h>

#include <KestraneMac/Models/RecordCoding.h>
#include <KestraneSupport/KestraneDate.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactMeetingShareRules.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPeoplePresentation.h>

#include <KestranePlatform/LocalizedDateFormatter.h>

#include <QHash>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>

namespace KestraneMac {

std::optional<ArtifactPerson> ArtifactTaskAssignmentPresentation::personFor(const KestraneTask& task,
                                                                         const std::vector<ArtifactPerson>& people)
{
    // A person id settles the question alone. If it is not in the list, the free-text assignee is
    // not tried, even when it would match someone.
    if (task.assigneePersonId) {
        for (const auto& entry : people) {
            if (entry.personId == *task.assigneePersonId)
                return ArtifactPersonPresentation::canonicalPerson(entry, people);
        }
        return std::nullopt;
    }
    const auto assignee = trimmedNonEmpty(task.assignedTo);
    if (!assignee)
        return std::nullopt;
    const QString key = caseInsensitiveNormalized(*assignee);
    std::optional<ArtifactPerson> match;
    for (const auto& entry : people) {
        bool matches = false;
        for (const auto& candidate : {entry.name, entry.email, entry.phoneNumber}) {
            if (const auto text = trimmedNonEmpty(candidate); text && caseInsensitiveNormalized(*text) == key)
                matches = true;
        }
        if (!matches)
            continue;
        // Canonical ids are compared, not the entries' own: if entries p1 and p2 both resolve to
        // p1, the text still fits one person and the match stands.
        const ArtifactPerson canonical = ArtifactPersonPresentation::canonicalPerson(entry, people);
        // A free-text assignee that fits two different people is no one's.
        if (match && match->personId != canonical.personId)
            return std::nullopt;
        match = canonical;
    }
    return match;
}

std::vector<ArtifactTaskAssignmentPresentation>
ArtifactTaskAssignmentPresentation::groups(const std::vector<KestraneTask>& tasks, const std::vector<ArtifactPerson>& people)
{
    // The hash only collects; its own order is arbitrary, so the loop over people below decides
    // the order of the groups. Within a group the tasks keep their input order.
    QHash<QString, std::vector<KestraneTask>> byPerson;
    std::vector<KestraneTask> unassigned;
    for (const auto& task : tasks) {
        if (const auto owner = personFor(task, people))
            byPerson[owner->personId].push_back(task);
        else
            unassigned.push_back(task);
    }
    std::vector<ArtifactTaskAssignmentPresentation> groups;
    for (const auto& entry : people) {
        const auto found = byPerson.find(entry.personId);
        if (found == byPerson.end() || found->empty())
            continue;
        // The tasks are moved out and the key is erased, so a second entry with the same person id
        // yields no second group.
        groups.push_back({entry.personId, entry, std::move(*found)});
        byPerson.erase(found);
    }
    if (!unassigned.empty())
        groups.push_back({QStringLiteral("unassigned"), std::nullopt, std::move(unassigned)});
    return groups;
}

namespace TaskListShareText {

QString content(const Artifact& artifact, const ArtifactPerson& person, const std::vector<KestraneTask>& tasks,
                const DateFormat& formatDate)
{
    // The empty third string leaves a blank line between the heading and the tasks.
    QStringList lines{QStringLiteral("Tasks for ") + artifactPersonDisplayName(person, artifact),
                      QStringLiteral("From ") + artifact.title, QString()};
    for (const auto& task : tasks) {
        QString line = (task.completed ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + task.title;
        // Without a readable due date the line ends after the title, as in "[ ] Send draft". An
        // empty formatDate selects the shared formatter.
        if (const auto due = kestraneFromISO8601(task.dueAt)) {
            const QString date = formatDate
                ? formatDate(*due)
                : KestranePlatform::LocalizedDateFormatter::shared(QLocale(), QTimeZone::systemTimeZone()).mediumDate(*due);
            line += QStringLiteral(" — due ") + date;
        }
        lines << line;
    }
    lines << QString() << QStringLiteral("Shared from Kestrane");
    return lines.join(QLatin1Char('\n'));
}

} // namespace TaskListShareText

} // namespace KestraneMac
