/*
 * These are stateless functions that turn people, counts and flags into the lists and texts the
 * share sheet shows. The sheet narrows its people with participants, passes the result to
 * emailRecipients, and gives the sizes of both lists to recipientsHint. Blank and absent contact
 * fields are treated alike in nearly all of them, because they go through the same trimming
 * helper.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactMeetingShareRules.h>

#include <KestraneDesignSystem/KestraneTextCharacters.h>

#include <QSet>

namespace KestraneMac {

namespace {

// An absent value becomes an empty string, so callers need only one isEmpty test.
QString trimmed(const std::optional<QString>& text)
{
    return text ? KestraneTextCharacters::trimmedWhitespace(*text) : QString();
}

} // namespace

// The order of the checks is the rule: a speaker attribution is tried before isSelf, so the user
// appears under the attributed name rather than "You" when one matches.
QString artifactPersonDisplayName(const ArtifactPerson& person, const Artifact& artifact)
{
    if (const QString name = trimmed(person.name); !name.isEmpty())
        return name;
    if (person.speakerId && artifact.processing && artifact.processing->speakerAttributions) {
        for (const auto& attribution : *artifact.processing->speakerAttributions) {
            if (attribution.speakerId != *person.speakerId)
                continue;
            const QString name = trimmed(attribution.name);
            // The first attribution with the same speaker id settles the name even when its own
            // name is blank: label "B" then gives "Speaker B", and e-mail and phone are not tried.
            return name.isEmpty() ? QStringLiteral("Speaker ") + attribution.speakerLabel : name;
        }
    }
    if (person.isSelf)
        return QStringLiteral("You");
    if (const QString email = trimmed(person.email); !email.isEmpty())
        return email;
    if (const QString phone = trimmed(person.phoneNumber); !phone.isEmpty())
        return phone;
    return QStringLiteral("Unknown person");
}

namespace ArtifactMeetingShareRules {

std::vector<ArtifactPerson> participants(const std::vector<ArtifactPerson>& people)
{
    std::vector<ArtifactPerson> out;
    for (const auto& person : people) {
        if (!person.isSelf)
            out.push_back(person);
    }
    return out;
}

std::vector<ArtifactPerson> emailRecipients(const std::vector<ArtifactPerson>& participants)
{
    std::vector<ArtifactPerson> out;
    // The set holds trimmed, lower-cased addresses for comparison only; the person is returned
    // with the address as stored.
    QSet<QString> seen;
    for (const auto& person : participants) {
        const QString email = trimmed(person.email).toLower();
        if (email.isEmpty() || seen.contains(email))
            continue;
        seen.insert(email);
        out.push_back(person);
    }
    return out;
}

// The recipient count comes after duplicates are dropped, so three participants of whom two share
// one address give "2 of 3", just as one missing address would.
std::optional<QString> recipientsHint(std::size_t recipients, std::size_t participants)
{
    if (recipients == 0)
        return QStringLiteral("Add participant emails in People before emailing everyone.");
    if (recipients < participants)
        return QStringLiteral("Email everyone will send to %1 of %2 participants with email addresses.")
            .arg(recipients)
            .arg(participants);
    return std::nullopt;
}

// The link is tested first, so didCopy has no effect while there is no link and the button offers
// a retry.
CopyButton copyButton(bool hasLink, bool didCopy)
{
    if (!hasLink)
        return {QStringLiteral("arrow.clockwise"), QStringLiteral("Retry creating link"),
                QStringLiteral("Retry creating meeting link")};
    if (didCopy)
        return {QStringLiteral("checkmark"), QStringLiteral("Link copied"), QStringLiteral("Meeting link copied")};
    return {QStringLiteral("link"), QStringLiteral("Copy link"), QStringLiteral("Copy meeting link")};
}

QString missingLinkText(bool isCreating)
{
    return isCreating ? QStringLiteral("Creating link…") : QStringLiteral("Link unavailable");
}

// This covers requests that were answered; one that threw gives no answer in the sheet and never
// gets here.
QString singleSendStatus(bool emailSent, const ArtifactPerson& person, const Artifact& artifact)
{
    if (!emailSent)
        return QStringLiteral("Email delivery is unavailable. You can still copy the link.");
    // The address as stored, blanks included.
    const QString recipient = person.email ? *person.email : artifactPersonDisplayName(person, artifact);
    return QStringLiteral("Link sent to ") + recipient + QStringLiteral(".");
}

// The cast makes both sides unsigned, which holds because the sheet counts sent up from zero. Two
// of three gives "Link sent to 2 of 3 participants."
QString everyoneStatus(int sent, std::size_t recipients)
{
    if (static_cast<std::size_t>(sent) == recipients)
        return QStringLiteral("Link sent to all %1 participants.").arg(sent);
    return QStringLiteral("Link sent to %1 of %2 participants.").arg(sent).arg(recipients);
}

// The placeholder appears for the same blank addresses that make the sheet leave out the row's
// e-mail button.
QString rowDetail(const ArtifactPerson& person)
{
    const QString email = trimmed(person.email);
    return email.isEmpty() ? QStringLiteral("Add an email in People to send") : email;
}

} // namespace ArtifactMeetingShareRules

} // namespace KestraneMac
