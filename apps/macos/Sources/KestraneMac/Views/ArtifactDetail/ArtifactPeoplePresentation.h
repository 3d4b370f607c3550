#pragma once

#include <KestraneMac/Models/ArtifactCaptureContext.h>
#include <KestraneMac/Models/ArtifactPerson.h>
#include <KestraneMac/Models/ArtifactTranscript.h>

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace KestraneMac {

// White space collapsed to single spaces, trimmed, lower-cased; nothing else folded.
QString caseInsensitiveNormalized(const QString& text);

// Who a meeting note lists: one person per e-mail address, the user's own
// record first, then one linked to a transcript speaker.
namespace ArtifactPersonPresentation {
std::vector<ArtifactPerson> visiblePeople(const std::vector<ArtifactPerson>& people);
// The listed record with the same e-mail, else the person itself.
ArtifactPerson canonicalPerson(const ArtifactPerson& person, const std::vector<ArtifactPerson>& people);
} // namespace ArtifactPersonPresentation

// One row of the people list: a person, a transcript speaker no person
// claims, or a person with its speaker.
struct ArtifactParticipantPresentation {
    QString id;
    std::optional<ArtifactPerson> person;
    std::optional<ArtifactSpeakerAttribution> attribution;
    bool operator==(const ArtifactParticipantPresentation&) const = default;

    static std::vector<ArtifactParticipantPresentation> rows(const std::vector<ArtifactPerson>& people,
                                                             const std::vector<ArtifactSpeakerAttribution>& attributions);
};

// Names offered when the user names a transcript speaker.
namespace SpeakerCandidatePresentation {
// Mailbox words that never make a person's name.
const QSet<QString>& genericMailboxNames();
std::optional<QString> nameFromEmail(const std::optional<QString>& email);
QStringList names(const std::vector<ArtifactMeetingParticipant>& participants);
} // namespace SpeakerCandidatePresentation

} // namespace KestraneMac
