// Live meeting state and desktop audio backfill of KestraneAPIClient.
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Models/LiveMeetingState.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>
#include <KestraneSupport/SHA256Digest.h>

#include <KestraneFoundation/UUIDText.h>

namespace KestraneMac {

using KestraneFoundation::RequestContext;

namespace {

// 150,000 milliseconds, or two and a half minutes, applied to the audio upload only and not to the
// check before it.
constexpr std::chrono::milliseconds backfillTimeout{150 * 1000};
// Thrown both when the service reports the range as pending and after a finished upload, so
// callers get the same message in either case.
const QString queuedMessage = QStringLiteral("Audio recovery is queued");

// The service's answer on whether it still needs a range of audio.
struct BackfillReceipt {
    // Either flag alone ends the backfill without an upload.
    bool accepted = false;
    bool closed = false;
    // A missing value is treated as false, which lets the upload go ahead.
    std::optional<bool> pending;

    static auto jsonFields()
    {
        using T = BackfillReceipt;
        return std::tuple{field("accepted", &T::accepted), field("closed", &T::closed), field("pending", &T::pending)};
    }
};

// Shared by reading and updating, so both address the same state for the same ids. The query is
// added only when a recording session is given.
QString liveMeetingPath(const QString& artifactID, const std::optional<QUuid>& recordingSessionID)
{
    APIPath path(QStringLiteral("/api/v3/artifacts"));
    path.segment(artifactID).literal(QStringLiteral("live-meeting"));
    if (recordingSessionID)
        path.query(QStringLiteral("recordingSessionId"), KestraneFoundation::lowerUUIDString(*recordingSessionID));
    return path.text();
}

// Sends the audio and retries once at most. A first 401 refreshes the session and calls this again
// with canRetryAuth false; a second 401 then goes to validate like any other answer.
QCoro::Task<void> uploadBackfill(KestraneAPIClient& client, QString path, QByteArray pcm, bool canRetryAuth,
                                 RequestContext context)
{
    // Built anew on each attempt, so the retry's request is made after the refresh.
    APIRequest request = co_await client.makeRequest(path, "PUT", true, context);
    request.timeout = backfillTimeout;
    request.setHeader("Content-Type", "application/octet-stream");
    // Assigned rather than moved, because the retry below still needs the bytes. QByteArray shares
    // its data, so this does not duplicate the audio.
    request.body = pcm;
    const APIResponse response = co_await client.perform(std::move(request), context);
    if (response.statusCode == 401 && canRetryAuth) {
        co_await client.refreshSession(context);
        co_await uploadBackfill(client, std::move(path), std::move(pcm), false, std::move(context));
        co_return;
    }
    KestraneAPIClient::validate(response);
}

} // namespace

QCoro::Task<LiveMeetingState> KestraneAPIClient::liveMeetingState(QString artifactID, std::optional<QUuid> recordingSessionID,
                                                                  RequestContext context)
{
    const QString path = liveMeetingPath(artifactID, recordingSessionID);
    APIRequestOptions options;
    options.context = context;
    co_return co_await request<LiveMeetingState>(path, "GET", std::move(options));
}

// Replaces the state with PUT. The idempotency key is the caller's, who decides which calls count
// as the same update.
QCoro::Task<LiveMeetingState> KestraneAPIClient::updateLiveMeetingState(QString artifactID, LiveMeetingStateUpdateRequest body,
                                                                        QString idempotencyKey,
                                                                        std::optional<QUuid> recordingSessionID,
                                                                        RequestContext context)
{
    const QString path = liveMeetingPath(artifactID, recordingSessionID);
    APIRequestOptions options;
    options.context = context;
    options.extraHeaders["Idempotency-Key"] = idempotencyKey.toUtf8();
    co_return co_await request<LiveMeetingState>(path, "PUT", std::move(body), std::move(options));
}

// Asks first whether the range is still needed and uploads it only then. It returns normally only
// when the check says accepted or closed. A typical run takes two calls: the first finds neither,
// uploads and throws the queued message; a later one finds the range accepted and returns.
QCoro::Task<void> KestraneAPIClient::backfillDesktopAudio(QString artifactID, QString source, qint64 startMilliseconds,
                                                          QByteArray pcm, std::optional<QUuid> recordingSessionID,
                                                          RequestContext context, std::optional<QByteArray> sha256)
{
    APIPath upload(QStringLiteral("/api/v3/artifacts"));
    upload.segment(artifactID)
        .literal(QStringLiteral("desktop-audio-backfill"))
        .query(QStringLiteral("source"), source)
        .query(QStringLiteral("startMs"), startMilliseconds);
    if (recordingSessionID)
        upload.query(QStringLiteral("recordingSessionId"), KestraneFoundation::lowerUUIDString(*recordingSessionID));
    // Copied before the digest is added, so the checksum is part of the check's query and not of
    // the upload's.
    APIPath check = upload;
    // A digest from the caller saves hashing the audio again. It is turned into hex here, so it
    // must be given as raw bytes, and it is not compared with the audio.
    check.query(QStringLiteral("sha256"), QString::fromLatin1((sha256 ? *sha256 : sha256Digest(pcm)).toHex()));

    APIRequestOptions options;
    options.context = context;
    const BackfillReceipt receipt = co_await request<BackfillReceipt>(check.text(), "GET", std::move(options));
    if (receipt.accepted || receipt.closed)
        co_return;
    // The audio is not sent again while the service still has the range pending.
    if (receipt.pending.value_or(false))
        throw KestraneAPIError::serverMessage(queuedMessage);
    co_await uploadBackfill(*this, upload.text(), std::move(pcm), true, context);
    // The range counts as delivered only once a later check finds it accepted.
    throw KestraneAPIError::serverMessage(queuedMessage);
}

} // namespace KestraneMac
