/*
 * Turns lifecycle reads and the deletion of an original video into service requests. The methods
 * share one path: build an address from percent-encoded or UUID ids, await sendDocumentRequest
 * with the stored request operation, decode the reply's bytes, then hold the result against what
 * was asked before returning it. Replies that carry a media address get the strictest checks,
 * because that address goes on to a player. The object changes no state, so calls need no order
 * among themselves.
 */
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleClient.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentOperations/ServicePath.h>

#include <KestraneFoundation/UUIDText.h>

#include <QUrl>

namespace KestraneDocuments {

using namespace KestraneFoundation;

namespace {

const QString get = QStringLiteral("GET");

QString capturePath(const QUuid& captureID)
{
    return QStringLiteral("/api/v4/captures/") + lowerUUIDString(captureID);
}

// Throws with the given code when a check fails, so code after a call may rely on the condition.
// Checks on one reply share a code, which names the reply and not the field that failed.
void require(bool condition, const char* code)
{
    if (!condition)
        throwContractInvalid(code);
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1"))
        return true;
    // Any address of 127.0.0.0/8 written as four decimal octets.
    const QStringList octets = host.split(QLatin1Char('.'));
    if (octets.size() != 4)
        return false;
    for (const QString& octet : octets) {
        // split keeps empty parts, so "127..0.1" also yields four and is refused here. At most
        // three digits also keeps toInt far from overflow.
        if (octet.isEmpty() || octet.size() > 3)
            return false;
        for (const QChar c : octet) {
            // Compared with ASCII digits by hand because toInt alone would accept a sign, as in
            // "+1".
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (octet.toInt() > 255)
            return false;
    }
    return octets.first().toInt() == 127;
}

// Media addresses are handed to a player, so they must not travel in the
// clear: plain http is accepted only for this machine's own loopback service.
bool isSecureMediaScheme(const QString& scheme, const QString& host)
{
    // The comparison is case-sensitive, so the caller decides whether an upper-case scheme passes:
    // playback lowers it first, originalVideo hands over the text as written.
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(host));
}

// The scheme of the reply's "url" exactly as the service wrote it: QUrl
// lower-cases what it parses, and an upper-case "HTTPS" is refused.
QString writtenURLScheme(const QByteArray& answer)
{
    // With exceptions switched off, malformed bytes give a discarded value that is not an object.
    // The empty scheme returned then matches neither https nor http, so the address is refused.
    const Json json = Json::parse(answer.constData(), answer.constData() + answer.size(), nullptr, false);
    if (!json.is_object())
        return {};
    const auto url = json.find("url");
    if (url == json.end() || !url->is_string())
        return {};
    const QString text = QString::fromStdString(url->get_ref<const std::string&>());
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : text.left(colon);
}

} // namespace

CaptureLifecycleClient::CaptureLifecycleClient(DocumentRequestOperation request)
    : m_request(std::move(request))
{
}

QString CaptureLifecycleClient::artifact(const QString& artifactID)
{
    return artifactServicePath(artifactID);
}

// The ids are taken by value so that the coroutine frame owns them across co_await; artifactID is
// read again after the reply has arrived.
QCoro::Task<std::vector<ArtifactSubmissionResult>> CaptureLifecycleClient::submissions(QString accountID,
                                                                                       QString artifactID,
                                                                                       RequestContext context) const
{
    const QByteArray answer =
        co_await sendDocumentRequest(m_request, accountID, artifact(artifactID) + QStringLiteral("/submissions"), get,
                                     std::nullopt, context);
    auto submissions = decodeJSONBytes<std::vector<ArtifactSubmissionResult>>(answer);
    // One submission of another artifact rejects the whole list; an empty list passes.
    for (const ArtifactSubmissionResult& submission : submissions)
        require(submission.artifactId == artifactID, "submission_identity");
    co_return submissions;
}

QCoro::Task<std::vector<RecordingSessionResponse>> CaptureLifecycleClient::sessions(QString accountID,
                                                                                    QUuid captureID,
                                                                                    RequestContext context) const
{
    const QByteArray answer =
        co_await sendDocumentRequest(m_request, accountID, capturePath(captureID) + QStringLiteral("/sessions"), get,
                                     std::nullopt, context);
    co_return decodeJSONBytes<std::vector<RecordingSessionResponse>>(answer);
}

QCoro::Task<RecordingPlaybackResponse> CaptureLifecycleClient::playback(QString accountID, QUuid captureID,
                                                                        QUuid sessionID, RequestContext context) const
{
    const QString path = capturePath(captureID) + QStringLiteral("/sessions/") + lowerUUIDString(sessionID)
        + QStringLiteral("/recording");
    const QByteArray answer = co_await sendDocumentRequest(m_request, accountID, path, get, std::nullopt, context);
    auto playback = decodeJSONBytes<RecordingPlaybackResponse>(answer);
    // The session is compared as a QUuid, so the letter case the service writes does not matter. A
    // length of 0 ms passes, but an address that expires in 0 seconds is already useless and is
    // refused.
    require(playback.recordingSessionId == sessionID, "recording_playback");
    require(playback.durationMs >= 0, "recording_playback");
    require(playback.expiresInSeconds > 0, "recording_playback");
    require(isSecureMediaScheme(playback.url.scheme().toLower(), playback.url.host()), "recording_playback");
    require(!playback.url.host().isEmpty(), "recording_playback");
    co_return playback;
}

QCoro::Task<OriginalVideoPlaybackResponse> CaptureLifecycleClient::originalVideo(QString accountID,
                                                                                 QString artifactID,
                                                                                 RequestContext context) const
{
    // This resource lives under v3, so artifact(), which builds v4 paths, cannot be used.
    // Percent-encoding keeps an id that contains a slash within one path segment.
    const QString path =
        QStringLiteral("/api/v3/artifacts/") + percentEncodedPathSegment(artifactID) + QStringLiteral("/original-video");
    const QByteArray answer = co_await sendDocumentRequest(m_request, accountID, path, get, std::nullopt, context);
    auto video = decodeJSONBytes<OriginalVideoPlaybackResponse>(answer);
    require(video.artifactId == artifactID, "original_video_playback");
    require(!video.sourceId.isEmpty(), "original_video_playback");
    // Case-sensitive: "video/mp4" passes, "Video/mp4" does not.
    require(video.contentType.startsWith(QLatin1String("video/")), "original_video_playback");
    require(video.expiresInSeconds > 0, "original_video_playback");
    // A missing duration is allowed and so is 0; only a negative one is refused.
    require(!video.durationSeconds || *video.durationSeconds >= 0, "original_video_playback");
    // The scheme is taken from the raw reply because video.url has already lost its letter case.
    // The host has no such rule and comes from the parsed address.
    require(isSecureMediaScheme(writtenURLScheme(answer), video.url.host()), "original_video_playback");
    require(!video.url.host().isEmpty(), "original_video_playback");
    co_return video;
}

QCoro::Task<void> CaptureLifecycleClient::deleteOriginalVideo(QString accountID, QString artifactID,
                                                              RequestContext context) const
{
    // The same address that originalVideo reads; only the HTTP method differs.
    const QString path =
        QStringLiteral("/api/v3/artifacts/") + percentEncodedPathSegment(artifactID) + QStringLiteral("/original-video");
    // Only success matters; whatever the service answers is dropped unread.
    co_await sendDocumentRequest(m_request, accountID, path, QStringLiteral("DELETE"), std::nullopt, context);
}

QCoro::Task<ArtifactInputsResponse> CaptureLifecycleClient::inputs(QString accountID, QString artifactID,
                                                                   RequestContext context) const
{
    const QByteArray answer =
        co_await sendDocumentRequest(m_request, accountID, artifact(artifactID) + QStringLiteral("/inputs"), get,
                                     std::nullopt, context);
    auto inputs = decodeJSONBytes<ArtifactInputsResponse>(answer);
    // Inputs of another artifact must not reach the caller as if they were this one's.
    require(inputs.artifactId == artifactID, "input_artifact");
    co_return inputs;
}

QCoro::Task<std::vector<DestinationResponse>> CaptureLifecycleClient::destinations(QString accountID,
                                                                                   QString artifactID,
                                                                                   RequestContext context) const
{
    const QByteArray answer =
        co_await sendDocumentRequest(m_request, accountID, artifact(artifactID) + QStringLiteral("/destinations"), get,
                                     std::nullopt, context);
    co_return decodeJSONBytes<std::vector<DestinationResponse>>(answer);
}

QCoro::Task<std::vector<PublicationResponse>> CaptureLifecycleClient::publications(QString accountID,
                                                                                   QString artifactID,
                                                                                   std::optional<QUuid> before,
                                                                                   RequestContext context) const
{
    // The cursor is written in upper case, unlike the UUIDs in capture paths. UUID text holds only
    // hex digits and hyphens, so it needs no percent-encoding; without a cursor the path carries
    // no query.
    QString path = artifact(artifactID) + QStringLiteral("/publications");
    if (before)
        path += QStringLiteral("?before=") + upperUUIDString(*before);
    const QByteArray answer = co_await sendDocumentRequest(m_request, accountID, path, get, std::nullopt, context);
    co_return decodeJSONBytes<std::vector<PublicationResponse>>(answer);
}

} // namespace KestraneDocuments
