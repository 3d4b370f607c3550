/*
 * Turns a meeting person's flags, state text and e-mail into the sheet's wording and choices. The
 * functions keep no state and can be called in any order.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactPersonSheetRules.h>

#include <KestraneMac/Models/ArtifactPolicies.h>
#include <KestraneMac/Models/RecordCoding.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactTaskAssignmentPresentation.h>

#include <QStringList>

namespace KestraneMac::ArtifactPersonSheetRules {

QString statusDescription(const ArtifactPerson& person)
{
    // Tested before the state, so the user's own entry reads as their account even when its state
    // is "organization_member".
    if (person.isSelf)
        return QStringLiteral("Your Kestrane account");
    if (person.state == QLatin1String("organization_member"))
        return QStringLiteral("Already in your organization");
    if (person.state == QLatin1String("kestrane"))
        return QStringLiteral("Has a Kestrane account and can be added to your organization");
    if (person.state == QLatin1String("anonymous"))
        return QStringLiteral("No identity is known yet");
    // Reached by "external" and by any state not named above; only the presence of an e-mail
    // decides here.
    return person.email ? QStringLiteral("Not on Kestrane yet") : QStringLiteral("Known person without a linked email");
}

std::optional<QString> actionLabel(const ArtifactPerson& person)
{
    if (person.isSelf)
        return std::nullopt;
    if (person.state == QLatin1String("kestrane"))
        return QStringLiteral("Add to organization");
    if (person.state == QLatin1String("external"))
        return QStringLiteral("Invite to Kestrane");
    return std::nullopt;
}

bool emailLooksValid(const QString& email)
{
    if (!email.contains(QLatin1Char('@')))
        return false;
    const QStringList pieces = email.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    return !pieces.isEmpty() && pieces.last().contains(QLatin1Char('.'));
}

std::vector<KestraneTask> personTasks(const ArtifactPerson& person, const std::vector<KestraneTask>& tasks)
{
    std::vector<KestraneTask> out;
    for (const auto& task : tasks) {
        // With one candidate in the list, no other person can be chosen; the id comparison then
        // confirms the match.
        const auto owner = ArtifactTaskAssignmentPresentation::personFor(task, {person});
        if (owner && owner->personId == person.personId)
            out.push_back(task);
    }
    return out;
}

bool showsMeetingLink(const ArtifactPerson& person, const Artifact& artifact)
{
    return person.email && trimmedNonEmpty(person.email) && !person.isSelf && ArtifactMeetingSharePolicy::canShare(artifact);
}

} // namespace KestraneMac::ArtifactPersonSheetRules
