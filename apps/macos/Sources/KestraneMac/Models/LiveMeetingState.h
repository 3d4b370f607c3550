#pragma once

#include <KestraneMac/Models/ArtifactTranscript.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// The service's live meeting document of a capture's artifact; a higher
// revision is newer.
struct LiveMeetingState {
    QString artifactId;
    std::int64_t revision = 0;
    std::vector<ArtifactTranscriptSegment> transcriptSegments;
    std::optional<QString> summary;
    bool isFinal = false;
    std::optional<bool> streamingComplete;
    std::optional<QString> updatedAt;

    static auto jsonFields()
    {
        using T = LiveMeetingState;
        return std::tuple{field("artifactId", &T::artifactId),
                          field("revision", &T::revision),
                          field("transcriptSegments", &T::transcriptSegments),
                          field("summary", &T::summary),
                          field("isFinal", &T::isFinal),
                          field("streamingComplete", &T::streamingComplete),
                          field("updatedAt", &T::updatedAt)};
    }
    bool operator==(const LiveMeetingState&) const = default;
};

// A change of the live meeting document based on a known revision; only the
// members that are set are written.
struct LiveMeetingStateUpdateRequest {
    std::int64_t baseRevision = 0;
    std::optional<std::vector<ArtifactTranscriptSegment>> transcriptSegments;
    std::optional<QString> summary;
    std::optional<bool> isFinal;
    std::optional<bool> streamingComplete;

    // The one update the application sends: the meeting is final.
    static LiveMeetingStateUpdateRequest finalMarker(std::int64_t baseRevision, bool streamingComplete);

    static auto jsonFields()
    {
        using T = LiveMeetingStateUpdateRequest;
        return std::tuple{field("baseRevision", &T::baseRevision),
                          field("transcriptSegments", &T::transcriptSegments),
                          field("summary", &T::summary),
                          field("isFinal", &T::isFinal),
                          field("streamingComplete", &T::streamingComplete)};
    }
};

// The live transcript state of the capture in progress: the accepted state and
// the partial segments the socket announced that the state does not hold yet.
struct LiveMeetingTranscriptState {
    std::optional<LiveMeetingState> state;
    std::vector<ArtifactTranscriptSegment> partialSegments;

    // Takes a state from the socket, a refresh or the final marker's answer.
    // A state of another artifact, or older than the held one, is dropped (a
    // first state must not have a negative revision). Partial segments the state
    // now holds leave the partial list. Returns whether anything changed.
    bool accept(const std::optional<QString>& liveArtifactID, const LiveMeetingState& incoming);

    bool operator==(const LiveMeetingTranscriptState&) const = default;
};

// The idempotency key of the final marker: the same over every attempt.
QString liveMeetingFinalIdempotencyKey(const QString& artifactID, const std::optional<QUuid>& recordingSessionID);

} // namespace KestraneMac
