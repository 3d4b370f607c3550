#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactPerson.h>

#include <QString>

#include <optional>
#include <vector>

namespace KestraneMac {

// The one rule that names a person of a meeting on the detail page and its
// sheets: the name, a matching speaker attribution, "You", the e-mail, the
// phone number, else "Unknown person".
QString artifactPersonDisplayName(const ArtifactPerson& person, const Artifact& artifact);

// The texts and choices of the meeting link share sheet.
namespace ArtifactMeetingShareRules {

// Everyone but the user, in order.
std::vector<ArtifactPerson> participants(const std::vector<ArtifactPerson>& people);
// Participants with an e-mail address, the first of each address (trimmed,
// ignoring case).
std::vector<ArtifactPerson> emailRecipients(const std::vector<ArtifactPerson>& participants);
// The line under "Email everyone", or none when everyone has an address.
std::optional<QString> recipientsHint(std::size_t recipients, std::size_t participants);

struct CopyButton {
    QString symbol;
    QString help;
    QString accessibleName;
    bool operator==(const CopyButton&) const = default;
};
CopyButton copyButton(bool hasLink, bool didCopy);
// The link field's text when there is no link yet.
QString missingLinkText(bool isCreating);

// The status after one e-mail the service answered.
QString singleSendStatus(bool emailSent, const ArtifactPerson& person, const Artifact& artifact);
QString everyoneStatus(int sent, std::size_t recipients);
// The e-mail a row shows under the name.
QString rowDetail(const ArtifactPerson& person);

} // namespace ArtifactMeetingShareRules

} // namespace KestraneMac
