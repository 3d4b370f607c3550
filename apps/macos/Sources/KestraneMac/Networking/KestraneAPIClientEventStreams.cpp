// The requests of the service's event streams.
#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/CaptureRequestScope.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

namespace KestraneMac {

using KestraneFoundation::RequestContext;

// Builds the stream request for one account and checks the signed-in account both before and after
// the awaited steps, because it can change while they are suspended. The request is returned
// unsent.
QCoro::Task<APIRequest> KestraneAPIClient::artifactEventRequest(QString accountID, QString artifactID,
                                                                std::optional<qint64> after, bool refresh,
                                                                RequestContext context)
{
    // The refresh, the building of the request and both account checks use this bound context
    // rather than the caller's own.
    const RequestContext scoped = CaptureRequestScope::bind(context, accountID);
    const std::optional<QString> before = co_await accountIdentifier();
    CaptureRequestScope::validate(scoped, before);
    // With no account signed in the call ends as a cancellation, before any session is refreshed.
    if (!before)
        throw KestraneFoundation::CancellationError();

    if (refresh)
        co_await refreshSession(scoped);

    QString path = APIPath(QStringLiteral("/api/v4/artifacts")).segment(artifactID).literal(QStringLiteral("events")).text();
    QByteArray method = "GET";
    APIRequest request = co_await makeRequest(std::move(path), std::move(method), true, scoped);
    request.setHeader("Accept", "text/event-stream");
    // Resumes the stream after a known event: 41 is sent as "Last-Event-ID: 41". Without a value
    // the header is left out.
    if (after)
        request.setHeader("Last-Event-ID", QByteArray::number(*after));
    request.timeout = std::chrono::seconds(120);

    // A sign-out or a change of user while the request was built drops it.
    const std::optional<QString> afterwards = co_await accountIdentifier();
    CaptureRequestScope::validate(scoped, afterwards);
    if (!afterwards)
        throw KestraneFoundation::CancellationError();
    co_return request;
}

} // namespace KestraneMac
