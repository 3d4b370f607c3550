/*
 * Builds the closing update of a live meeting, merges incoming meeting states into the held one
 * and derives the key of the closing update. The merge replaces the whole state and then prunes
 * the partial segments against it.
 */
#include <KestraneMac/Models/LiveMeetingState.h>

#include <KestraneFoundation/UUIDText.h>

#include <algorithm>

namespace KestraneMac {

LiveMeetingStateUpdateRequest LiveMeetingStateUpdateRequest::finalMarker(std::int64_t baseRevision, bool streamingComplete)
{
    // The transcript and summary stay unset, so this update carries no change to them.
    LiveMeetingStateUpdateRequest request;
    request.baseRevision = baseRevision;
    request.isFinal = true;
    request.streamingComplete = streamingComplete;
    return request;
}

bool LiveMeetingTranscriptState::accept(const std::optional<QString>& liveArtifactID, const LiveMeetingState& incoming)
{
    if (!liveArtifactID || incoming.artifactId != *liveArtifactID)
        return false;
    // An equal revision is let through: with revision 5 held, 4 is dropped while 5 and 6 are
    // taken.
    if (state ? incoming.revision < state->revision : incoming.revision < 0)
        return false;
    // Compared before the assignment, since afterwards the two would be equal.
    bool changed = state != incoming;
    state = incoming;
    const auto before = partialSegments.size();
    std::erase_if(partialSegments, [&](const ArtifactTranscriptSegment& partial) {
        return std::any_of(incoming.transcriptSegments.begin(), incoming.transcriptSegments.end(),
                           [&](const ArtifactTranscriptSegment& s) { return s.segmentId == partial.segmentId; });
    });
    return changed || partialSegments.size() != before;
}

QString liveMeetingFinalIdempotencyKey(const QString& artifactID, const std::optional<QUuid>& recordingSessionID)
{
    return QStringLiteral("live-meeting-final-")
        + (recordingSessionID ? KestraneFoundation::upperUUIDString(*recordingSessionID) : artifactID);
}

} // namespace KestraneMac
