#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleClient.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentOperations/ServicePath.h>

#include <KestraneFoundation/UUIDText.h>

#include <QUrl>

namespace KestraneDocuments {

using namespace KestraneFoundation;

namespace {

const QString lifecycleClientGet = QStringLiteral("GET");

QString lifecycleClientCapturePath(const QUuid& captureID)
{
    return QStringLiteral("/api/v4/captures/") + lowerUUIDString(captureID);
}

void lifecycleClientRequire(bool condition, const char* code)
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
        if (octet.isEmpty() || octet.size() > 3)
            return false;
        for (const QChar c : octet) {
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
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(host));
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

QCoro::Task<std::vector<ArtifactSubmissionResult>> CaptureLifecycleClient::submissions(QString accountID,
                                                                                       QString artifactID) const
{
    // The frame keeps its own copy: the client may go away while the request runs.
    const DocumentRequestOperation request = m_request;
    const QByteArray answer =
        co_await request(accountID, artifact(artifactID) + QStringLiteral("/submissions"), lifecycleClientGet, std::nullopt);
    auto submissions = decodeJSONBytes<std::vector<ArtifactSubmissionResult>>(answer);
    for (const ArtifactSubmissionResult& submission : submissions)
        lifecycleClientRequire(submission.artifactId == artifactID, "submission_identity");
    co_return submissions;
}

QCoro::Task<std::vector<RecordingSessionResponse>> CaptureLifecycleClient::sessions(QString accountID,
                                                                                    QUuid captureID) const
{
    const DocumentRequestOperation request = m_request;
    const QByteArray answer =
        co_await request(accountID, lifecycleClientCapturePath(captureID) + QStringLiteral("/sessions"), lifecycleClientGet, std::nullopt);
    co_return decodeJSONBytes<std::vector<RecordingSessionResponse>>(answer);
}

QCoro::Task<RecordingPlaybackResponse> CaptureLifecycleClient::playback(QString accountID, QUuid captureID,
                                                                        QUuid sessionID) const
{
    const DocumentRequestOperation request = m_request;
    const QString path = lifecycleClientCapturePath(captureID) + QStringLiteral("/sessions/") + lowerUUIDString(sessionID)
        + QStringLiteral("/recording");
    const QByteArray answer = co_await request(accountID, path, lifecycleClientGet, std::nullopt);
    auto playback = decodeJSONBytes<RecordingPlaybackResponse>(answer);
    lifecycleClientRequire(playback.recordingSessionId == sessionID, "recording_playback");
    lifecycleClientRequire(playback.durationMs >= 0, "recording_playback");
    lifecycleClientRequire(playback.expiresInSeconds > 0, "recording_playback");
    lifecycleClientRequire(isSecureMediaScheme(playback.url.scheme().toLower(), playback.url.host()), "recording_playback");
    lifecycleClientRequire(!playback.url.host().isEmpty(), "recording_playback");
    co_return playback;
}

QCoro::Task<OriginalVideoPlaybackResponse> CaptureLifecycleClient::originalVideo(QString accountID,
                                                                                 QString artifactID) const
{
    const DocumentRequestOperation request = m_request;
    const QString path =
        QStringLiteral("/api/v3/artifacts/") + percentEncodedPathSegment(artifactID) + QStringLiteral("/original-video");
    const QByteArray answer = co_await request(accountID, path, lifecycleClientGet, std::nullopt);
    auto video = decodeJSONBytes<OriginalVideoPlaybackResponse>(answer);
    lifecycleClientRequire(video.artifactId == artifactID, "original_video_playback");
    lifecycleClientRequire(!video.sourceId.isEmpty(), "original_video_playback");
    lifecycleClientRequire(video.contentType.startsWith(QLatin1String("video/")), "original_video_playback");
    lifecycleClientRequire(video.expiresInSeconds > 0, "original_video_playback");
    lifecycleClientRequire(!video.durationSeconds || *video.durationSeconds >= 0, "original_video_playback");
    lifecycleClientRequire(isSecureMediaScheme(video.url.scheme(), video.url.host()), "original_video_playback");
    lifecycleClientRequire(!video.url.host().isEmpty(), "original_video_playback");
    co_return video;
}

QCoro::Task<void> CaptureLifecycleClient::deleteOriginalVideo(QString accountID, QString artifactID) const
{
    const DocumentRequestOperation request = m_request;
    const QString path =
        QStringLiteral("/api/v3/artifacts/") + percentEncodedPathSegment(artifactID) + QStringLiteral("/original-video");
    // Only success matters; whatever the service answers is dropped unread.
    co_await request(accountID, path, QStringLiteral("DELETE"), std::nullopt);
}

QCoro::Task<ArtifactInputsResponse> CaptureLifecycleClient::inputs(QString accountID, QString artifactID) const
{
    const DocumentRequestOperation request = m_request;
    const QByteArray answer =
        co_await request(accountID, artifact(artifactID) + QStringLiteral("/inputs"), lifecycleClientGet, std::nullopt);
    auto inputs = decodeJSONBytes<ArtifactInputsResponse>(answer);
    lifecycleClientRequire(inputs.artifactId == artifactID, "input_artifact");
    co_return inputs;
}

QCoro::Task<std::vector<DestinationResponse>> CaptureLifecycleClient::destinations(QString accountID,
                                                                                   QString artifactID) const
{
    const DocumentRequestOperation request = m_request;
    const QByteArray answer =
        co_await request(accountID, artifact(artifactID) + QStringLiteral("/destinations"), lifecycleClientGet, std::nullopt);
    co_return decodeJSONBytes<std::vector<DestinationResponse>>(answer);
}

QCoro::Task<std::vector<PublicationResponse>> CaptureLifecycleClient::publications(QString accountID,
                                                                                   QString artifactID,
                                                                                   std::optional<QUuid> before) const
{
    const DocumentRequestOperation request = m_request;
    QString path = artifact(artifactID) + QStringLiteral("/publications");
    if (before)
        path += QStringLiteral("?before=") + upperUUIDString(*before);
    const QByteArray answer = co_await request(accountID, path, lifecycleClientGet, std::nullopt);
    co_return decodeJSONBytes<std::vector<PublicationResponse>>(answer);
}

} // namespace KestraneDocuments
