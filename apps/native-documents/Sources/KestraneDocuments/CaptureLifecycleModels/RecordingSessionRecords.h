/*
 * Value records for a recording session from its start to its playback: begin, finish, abandon and
 * retry requests, the session and segment state that comes back, and the playback address. The
 * finish request describes its segments in manifests, and the session answer lists segments with
 * the same seven leading members plus the service's own state. Each struct pairs a hand-kept
 * static table of JSON keys and member pointers with a defaulted equality over all members, so a
 * new member joins equality by itself but needs its own table entry.
 */
#pragma once

#include <KestraneDocuments/DocumentOperations/URLCoding.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneDocuments {

using KestraneFoundation::field;

// The recording-session steps keep their operation and session ids as text,
// exactly as created; only the command check insists that they are UUID text.

struct BeginRecordingSessionRequest {
    // Kept as QString, so equality goes by exact characters: one UUID written in upper and in
    // lower case makes two different ids, whereas a QUuid member would treat them as one.
    QString operationId;
    QString clientSessionId;
    // ISO-8601 date-time in UTC with whole seconds and "Z", passed through as text.
    QString recordedAt;
    // No value and an empty string are different states here and compare unequal.
    std::optional<QString> sourceDevice;

    static auto jsonFields()
    {
        using T = BeginRecordingSessionRequest;
        return std::tuple{field("operationId", &T::operationId), field("clientSessionId", &T::clientSessionId),
                          field("recordedAt", &T::recordedAt), field("sourceDevice", &T::sourceDevice)};
    }
    bool operator==(const BeginRecordingSessionRequest&) const = default;
};

// The members and their order match the first seven of CaptureSegmentResponse, but the two are
// separate types with no shared equality, so a sent segment and a returned one have to be compared
// member by member.
struct CaptureSegmentManifest {
    QString clientSegmentId;
    std::int64_t sequence = 0;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    QString mimeType;
    std::int64_t byteLength = 0;
    // Lower-case hexadecimal SHA-256 of the segment's bytes.
    QString sha256;

    static auto jsonFields()
    {
        using T = CaptureSegmentManifest;
        return std::tuple{field("clientSegmentId", &T::clientSegmentId), field("sequence", &T::sequence),
                          field("startMs", &T::startMs),
                          field("endMs", &T::endMs),
                          field("mimeType", &T::mimeType),
                          field("byteLength", &T::byteLength),
                          field("sha256", &T::sha256)};
    }
    bool operator==(const CaptureSegmentManifest&) const = default;
};

struct FinishCaptureRequest {
    QString operationId;
    std::int64_t durationMs = 0;
    // Compared element by element in order, so the same segments in another sequence make an
    // unequal request.
    std::vector<CaptureSegmentManifest> segments;
    std::vector<QString> requiredMediaUploadIds;
    // Note ids are QUuid values while the media upload ids above stay text, so letter case matters
    // when comparing uploads but not notes.
    std::vector<QUuid> requiredNoteIds;

    static auto jsonFields()
    {
        using T = FinishCaptureRequest;
        return std::tuple{field("operationId", &T::operationId), field("durationMs", &T::durationMs),
                          field("segments", &T::segments),
                          field("requiredMediaUploadIds", &T::requiredMediaUploadIds),
                          field("requiredNoteIds", &T::requiredNoteIds)};
    }
    bool operator==(const FinishCaptureRequest&) const = default;
};

struct AbandonRecordingSessionRequest {
    QString operationId;
    // Not optional, so a reason nobody set is still a member with empty text rather than an absent
    // value.
    QString reason;

    static auto jsonFields()
    {
        using T = AbandonRecordingSessionRequest;
        return std::tuple{field("operationId", &T::operationId), field("reason", &T::reason)};
    }
    bool operator==(const AbandonRecordingSessionRequest&) const = default;
};

// Carries only the operation id; the session to retry is not named in the body.
struct RetryRecordingSessionRequest {
    QString operationId;

    static auto jsonFields() { return std::tuple{field("operationId", &RetryRecordingSessionRequest::operationId)}; }
    bool operator==(const RetryRecordingSessionRequest&) const = default;
};

// Repeats the manifest's members and adds what the service reports: its own segment id, two
// separate status texts and, when one is selected, the source revision.
struct CaptureSegmentResponse {
    QString clientSegmentId;
    std::int64_t sequence = 0;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    QString mimeType;
    std::int64_t byteLength = 0;
    QString sha256;
    QString segmentId;
    // "available" means the service already holds the segment's bytes.
    QString status;
    QString transcriptionStatus;
    // Without a value when no revision is selected, which differs from revision 0.
    std::optional<std::int64_t> selectedSourceRevision;

    static auto jsonFields()
    {
        using T = CaptureSegmentResponse;
        return std::tuple{field("clientSegmentId", &T::clientSegmentId),
                          field("sequence", &T::sequence),
                          field("startMs", &T::startMs),
                          field("endMs", &T::endMs),
                          field("mimeType", &T::mimeType),
                          field("byteLength", &T::byteLength),
                          field("sha256", &T::sha256),
                          field("segmentId", &T::segmentId),
                          field("status", &T::status),
                          field("transcriptionStatus", &T::transcriptionStatus),
                          field("selectedSourceRevision", &T::selectedSourceRevision)};
    }
    bool operator==(const CaptureSegmentResponse&) const = default;
};

struct RecordingSessionResponse {
    // Text, not UUIDs: compared with their exact characters.
    QString captureId;
    QString artifactId;
    QString status;
    QString protocol;
    std::vector<CaptureSegmentResponse> segments;
    std::vector<QString> missingSegmentIds;
    // Starts as false, like localAudioCleanupAllowed below, so a record built without an answer
    // neither reports assembly as done nor permits local audio to be removed.
    bool assemblyComplete = false;
    bool localAudioCleanupAllowed = false;
    std::int64_t contentSequence = 0;
    std::int64_t mediaSequence = 0;
    std::optional<std::int64_t> selectedFinalTranscriptRevision;
    // The one id in this record held as a QUuid; clientSessionId below is text, so comparing the
    // two needs a conversion first.
    QUuid recordingSessionId;
    QString clientSessionId;
    QString recordedAt;
    std::optional<QString> finishedAt;
    std::optional<QString> sourceDevice;
    bool initialSession = false;
    std::optional<QString> finishOperationId;
    QString finalizationPhase;
    std::int64_t durationMs = 0;
    std::optional<QString> failureReason;
    std::optional<QString> jobId;
    // Plain text with no urlText coder in the table, unlike the url of RecordingPlaybackResponse,
    // so this record does not check that it forms a URL.
    std::optional<QString> recordingUrl;

    static auto jsonFields()
    {
        using T = RecordingSessionResponse;
        return std::tuple{field("captureId", &T::captureId),
                          field("artifactId", &T::artifactId),
                          field("status", &T::status),
                          field("protocol", &T::protocol),
                          field("segments", &T::segments),
                          field("missingSegmentIds", &T::missingSegmentIds),
                          field("assemblyComplete", &T::assemblyComplete),
                          field("localAudioCleanupAllowed", &T::localAudioCleanupAllowed),
                          field("contentSequence", &T::contentSequence),
                          field("mediaSequence", &T::mediaSequence),
                          field("selectedFinalTranscriptRevision", &T::selectedFinalTranscriptRevision),
                          field("recordingSessionId", &T::recordingSessionId),
                          field("clientSessionId", &T::clientSessionId),
                          field("recordedAt", &T::recordedAt),
                          field("finishedAt", &T::finishedAt),
                          field("sourceDevice", &T::sourceDevice),
                          field("initialSession", &T::initialSession),
                          field("finishOperationId", &T::finishOperationId),
                          field("finalizationPhase", &T::finalizationPhase),
                          field("durationMs", &T::durationMs),
                          field("failureReason", &T::failureReason),
                          field("jobId", &T::jobId),
                          field("recordingUrl", &T::recordingUrl)};
    }
    bool operator==(const RecordingSessionResponse&) const = default;
};

struct RecordingPlaybackResponse {
    QUuid recordingSessionId;
    QUrl url;
    std::int64_t durationMs = 0;
    // Counted in seconds, while durationMs is in milliseconds: a recording of 90 seconds has
    // durationMs 90000, but an expiry of 90 seconds is 90 here.
    std::int64_t expiresInSeconds = 0;

    // Identity in lists and for presenting a player.
    const QUuid& id() const { return recordingSessionId; }

    static auto jsonFields()
    {
        using T = RecordingPlaybackResponse;
        // The QUrl member is given the urlText coder as a third argument; the other members use
        // the two-argument form.
        return std::tuple{field("recordingSessionId", &T::recordingSessionId), field("url", &T::url, urlText),
                          field("durationMs", &T::durationMs), field("expiresInSeconds", &T::expiresInSeconds)};
    }
    bool operator==(const RecordingPlaybackResponse&) const = default;
};

} // namespace KestraneDocuments
