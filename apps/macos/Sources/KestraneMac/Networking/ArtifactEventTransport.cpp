#include <KestraneMac/Networking/ArtifactEventTransport.h>

#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestranePlatform/NetworkByteStream.h>

#include <QPointer>

namespace KestraneMac {

KestraneFoundation::HTTPStreamRequest streamRequest(const APIRequest& request)
{
    KestraneFoundation::HTTPStreamRequest stream;
    stream.url = request.url;
    stream.method = request.method;
    stream.headers = request.headers;
    stream.idleTimeout = request.timeout;
    return stream;
}

KestraneDocuments::ArtifactEventRequestOperation artifactEventRequestOperation(KestraneAPIClient* client)
{
    QPointer<KestraneAPIClient> guard(client);
    return [guard](QString accountID, QString artifactID, std::optional<std::int64_t> after, bool refresh,
                   KestraneFoundation::RequestContext context) -> QCoro::Task<KestraneFoundation::HTTPStreamRequest> {
        if (!guard)
            throw KestraneFoundation::CancellationError();
        const APIRequest request = co_await guard->artifactEventRequest(std::move(accountID), std::move(artifactID),
                                                                         after, refresh, std::move(context));
        co_return streamRequest(request);
    };
}

KestraneDocuments::ArtifactEventStream artifactEventStream(KestraneAPIClient* client, QNetworkAccessManager* session,
                                                           QString accountID, QString artifactID)
{
    return KestraneDocuments::ArtifactEventStream(
        std::move(accountID), std::move(artifactID), artifactEventRequestOperation(client),
        KestranePlatform::networkByteStreamOpener(session, KestranePlatform::NetworkByteStreamMode::serviceFeed));
}

} // namespace KestraneMac
