// Recording sessions of living captures: reading a session back, registering
// a segment's manifest and sending its bytes.
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneDocuments/CaptureLifecycleModels/RecordingSessionRecords.h>

#include <KestraneFoundation/UUIDText.h>

namespace KestraneMac {

using KestraneDocuments::CaptureSegmentManifest;
using KestraneDocuments::CaptureSegmentResponse;
using KestraneDocuments::RecordingSessionResponse;
using KestraneFoundation::RequestContext;

namespace {

// A segment travels whole in one request; allow it time on a slow line.
constexpr std::chrono::milliseconds recordingSegmentTimeout{150 * 1000};

// Sends at most twice. A 401 on the first pass refreshes the session and calls this coroutine
// again with canRetryAuth false, so a second 401 falls through to validate and cannot loop.
QCoro::Task<CaptureSegmentResponse> sendRecordingSegment(KestraneAPIClient& client, QString path, QString segmentID,
                                                         QByteArray data, bool canRetryAuth, RequestContext context)
{
    // Each pass builds its request anew, so the second one is made after the refresh and does not
    // reuse headers from before it.
    APIRequest request = co_await client.makeRequest(path, "PUT", true, context);
    request.setHeader("Content-Type", "application/octet-stream");
    // Copied and not moved, since the retry needs the bytes again. QByteArray shares its storage
    // between copies, so the segment is not duplicated in memory here.
    request.body = data;
    request.timeout = recordingSegmentTimeout;
    const APIResponse response = co_await client.perform(std::move(request), context);
    // This test has to come before validate, which would otherwise judge the 401 before the
    // refresh had a chance.
    if (response.statusCode == 401 && canRetryAuth) {
        co_await client.refreshSession(context);
        co_return co_await sendRecordingSegment(client, std::move(path), std::move(segmentID), std::move(data), false,
                                                std::move(context));
    }
    KestraneAPIClient::validate(response);
    // The decoder's own error reaches the caller here.
    auto answer = KestraneFoundation::decodeJSONBytes<CaptureSegmentResponse>(response.body);
    // A well-formed answer is not enough: it must name the segment that was sent and report it as
    // available. Any other status, or another segment's ID, is treated as an invalid response, so
    // the caller does not take the bytes as stored.
    if (answer.segmentId != segmentID || answer.status != QLatin1String("available"))
        throw KestraneAPIError::invalidResponse();
    co_return answer;
}

} // namespace

// Builds /api/v4/captures/, the capture ID, /sessions/ and the session ID, with both IDs in lower
// case. It returns the open path, so the segment calls can append to it while recordingSession
// uses it as it stands.
APIPath KestraneAPIClient::recordingPath(const QUuid& captureID, const QUuid& sessionID)
{
    APIPath path(QStringLiteral("/api/v4/captures"));
    path.segment(KestraneFoundation::lowerUUIDString(captureID))
        .literal(QStringLiteral("sessions"))
        .segment(KestraneFoundation::lowerUUIDString(sessionID));
    return path;
}

// Gives an empty string when there is no session, so the result can be appended without a test.
// The caller picks the separator because only it knows whether its path already has a query: "?"
// starts one, "&" continues one.
QString KestraneAPIClient::recordingQuery(const std::optional<QUuid>& sessionID, const QString& separator)
{
    if (!sessionID)
        return QString();
    return separator + QStringLiteral("recordingSessionId=") + KestraneFoundation::lowerUUIDString(*sessionID);
}

QCoro::Task<RecordingSessionResponse> KestraneAPIClient::recordingSession(QUuid captureID, QUuid sessionID,
                                                                          RequestContext context)
{
    const QString path = recordingPath(captureID, sessionID).text();
    APIRequestOptions options;
    options.context = context;
    RecordingSessionResponse answer = co_await request<RecordingSessionResponse>(path, "GET", std::move(options));
    // The capture ID arrives as text, so it is lowered before the comparison and an answer in
    // capitals still matches. The session ID is compared with the QUuid directly. An answer about
    // another capture or session is refused even though it decoded.
    if (answer.captureId.toLower() != KestraneFoundation::lowerUUIDString(captureID)
        || answer.recordingSessionId != sessionID)
        throw KestraneAPIError::invalidResponse();
    co_return answer;
}

QCoro::Task<CaptureSegmentResponse> KestraneAPIClient::registerRecordingSegment(QUuid captureID, QUuid sessionID,
                                                                                CaptureSegmentManifest manifest,
                                                                                RequestContext context)
{
    const QString path = recordingPath(captureID, sessionID).literal(QStringLiteral("segments")).text();
    APIRequestOptions options;
    options.context = context;
    // The manifest is passed as a copy because it is needed afterwards to check the answer
    // against.
    CaptureSegmentResponse answer =
        co_await request<CaptureSegmentResponse>(path, "POST", manifest, std::move(options));
    // The service must echo the manifest field by field. If sequence 4 was registered and the
    // answer says 5, the call fails, even when the hash and the segment ID agree.
    if (answer.clientSegmentId != manifest.clientSegmentId || answer.sha256 != manifest.sha256
        || answer.mimeType != manifest.mimeType || answer.sequence != manifest.sequence
        || answer.startMs != manifest.startMs || answer.endMs != manifest.endMs
        || answer.byteLength != manifest.byteLength)
        throw KestraneAPIError::invalidResponse();
    co_return answer;
}

QCoro::Task<CaptureSegmentResponse> KestraneAPIClient::uploadRecordingSegment(QUuid captureID, QUuid sessionID,
                                                                              QString segmentID, QByteArray data,
                                                                              bool canRetryAuth, RequestContext context)
{
    // The segment id is one path segment whatever it holds: a "/" in it is
    // escaped instead of reaching another resource.
    QString path = recordingPath(captureID, sessionID)
                       .literal(QStringLiteral("segments"))
                       .segment(segmentID)
                       .literal(QStringLiteral("content"))
                       .text();
    // path was built from segmentID above, so the ID can be moved now; it is still needed to check
    // the answer. With canRetryAuth false, a 401 fails at once without a session refresh.
    co_return co_await sendRecordingSegment(*this, std::move(path), std::move(segmentID), std::move(data), canRetryAuth,
                                            std::move(context));
}

} // namespace KestraneMac
