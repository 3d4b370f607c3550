#pragma once

#include <KestraneMac/Models/ArtifactCaptureContext.h>
#include <KestraneMac/Models/CaptureRecords.h>

#include <QString>

#include <optional>
#include <vector>

namespace KestraneMac {

// The rules of the capture's people editor over the meeting context's
// participants: which rows show, when two entries are one person, and adding.
namespace CapturePeopleSelection {

struct Row {
    QString id; // the participant's identity key
    ArtifactMeetingParticipant participant;
    bool operator==(const Row&) const = default;
};

// "email:<address>", else "name:<name>|source:<source>", else
// "unknown|organizer:<bool>|source:<source>" (trimmed, lower-cased where
// stated; a missing source is "unknown").
QString identity(const ArtifactMeetingParticipant& participant);

// The participants other than the user, the first of each person only.
std::vector<Row> rows(const std::optional<ArtifactCaptureContext>& context);
// Whether the context lists the address (the user's own entry included).
bool contains(const QString& email, const std::optional<ArtifactCaptureContext>& context);
// The context with the person added unless already there, its capture kind
// set from the mode; a new context when there is none.
ArtifactCaptureContext adding(const ArtifactMeetingParticipant& participant,
                              const std::optional<ArtifactCaptureContext>& context, CaptureMode mode,
                              const QString& title);

QString captureKind(CaptureMode mode);

} // namespace CapturePeopleSelection

} // namespace KestraneMac
