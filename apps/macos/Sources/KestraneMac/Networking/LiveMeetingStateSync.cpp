/*
 * Reads the live meeting document and marks it final through the API client, turning failures into
 * a log line and an empty result so that callers need to handle only cancellation as an exception.
 * The final marker is a read followed by an update based on the revision just read, and the pair
 * is repeated as a whole when either half fails.
 */
#include <KestraneMac/Networking/LiveMeetingStateSync.h>

#include <KestraneMac/Models/LiveMeetingState.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneSupport/KestraneLog.h>

namespace KestraneMac::LiveMeetingStateSync {

namespace {

constexpr int finalMarkerAttempts = 3;

} // namespace

QCoro::Task<std::optional<LiveMeetingState>> refresh(KestraneAPIClient& client, QString artifactID,
                                                     std::optional<QUuid> recordingSessionID,
                                                     KestraneFoundation::RequestContext context)
{
    try {
        co_return co_await client.liveMeetingState(std::move(artifactID), recordingSessionID, context);
    } catch (const KestraneFoundation::CancellationError&) {
        // Rethrown ahead of the catch-all, which would otherwise log a cancelled call as a failure
        // and return none.
        throw;
    } catch (...) {
        // Fixed texts only: the service's answers may carry meeting content.
        qCCritical(KestraneLog::sync()) << "Live meeting state refresh failed";
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<LiveMeetingState>> markFinal(KestraneAPIClient& client, QString artifactID,
                                                       std::optional<QUuid> recordingSessionID, bool streamingComplete,
                                                       KestraneFoundation::RequestContext context)
{
    // Made once, before the loop, so that a repeated update carries the same key as one whose
    // answer was lost.
    const QString key = liveMeetingFinalIdempotencyKey(artifactID, recordingSessionID);
    for (int attempt = 1; attempt <= finalMarkerAttempts; ++attempt) {
        context.throwIfCancelled();
        try {
            // Read anew on each attempt, so the update never reuses the revision of a failed one.
            const LiveMeetingState current = co_await client.liveMeetingState(artifactID, recordingSessionID, context);
            LiveMeetingStateUpdateRequest body = LiveMeetingStateUpdateRequest::finalMarker(current.revision, streamingComplete);
            co_return co_await client.updateLiveMeetingState(artifactID, std::move(body), key, recordingSessionID, context);
        } catch (const KestraneFoundation::CancellationError&) {
            throw;
        } catch (...) {
            // The next attempt reads the document again.
        }
    }
    qCCritical(KestraneLog::sync()) << "Live meeting finalization marker failed";
    co_return std::nullopt;
}

} // namespace KestraneMac::LiveMeetingStateSync
