/*
 * Builds the WebSocket request for one audio source by letting the API client prepare an ordinary
 * GET and then rewriting its URL. Whatever else the client put into the request is kept; only the
 * URL and the timeout are replaced.
 */
#include <KestraneMac/Networking/LiveMeetingTranscriptionRequest.h>

#include <KestraneFoundation/UUIDText.h>
#include <KestraneMac/Networking/LiveMeetingAudioRouter.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <QUrlQuery>

namespace KestraneMac {

QCoro::Task<APIRequest> liveMeetingTranscriptionRequest(KestraneAPIClient& client, QString artifactID,
                                                        LiveMeetingAudioSource source, qint64 captureOffsetMilliseconds,
                                                        std::optional<QUuid> recordingSessionID,
                                                        KestraneFoundation::RequestContext context)
{
    APIPath path(QStringLiteral("/api/v3/artifacts"));
    path.segment(artifactID).literal(QStringLiteral("live-transcription"));
    APIRequest request = co_await client.makeRequest(path.text(), "GET", true, std::move(context));
    QUrl url = request.url;
    // Checked before the scheme is rewritten: an empty scheme is not "https", so it would turn
    // into "ws" and hide that the URL was incomplete.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw KestraneAPIError::invalidResponse();
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("source"), wireString(source));
    query.addQueryItem(QStringLiteral("sampleRate"), QStringLiteral("48000"));
    query.addQueryItem(QStringLiteral("captureOffsetMs"), QString::number(captureOffsetMilliseconds));
    if (recordingSessionID)
        query.addQueryItem(QStringLiteral("recordingSessionId"),
                           KestraneFoundation::lowerUUIDString(*recordingSessionID));
    // Replaces any query the URL already had. A microphone stream that starts 1.5 s into the
    // capture gets source=microphone&sampleRate=48000&captureOffsetMs=1500, followed by
    // recordingSessionId only when a session is given.
    url.setQuery(query);
    if (!url.isValid())
        throw KestraneAPIError::invalidResponse();
    request.url = url;
    request.timeout = std::chrono::milliseconds(0);
    co_return request;
}

} // namespace KestraneMac
