// The push channel's request and the incremental sync calls.
#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Models/LiveSyncSnapshot.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>

namespace KestraneMac {

using KestraneFoundation::RequestContext;

// Hands the request back unsent. A wanted refresh runs first, so that the request is built after
// it.
QCoro::Task<APIRequest> KestraneAPIClient::appUpdateRequest(bool refresh, RequestContext context)
{
    if (refresh)
        co_await refreshSession(context);
    const QString path = QStringLiteral("/api/v4/events");
    APIRequest request = co_await makeRequest(path, "GET", true, context);
    request.setHeader("Accept", "text/event-stream");
    // Replaces the timeout set by makeRequest, and is shorter than the 120 seconds of the artifact
    // and capture guide streams.
    request.timeout = std::chrono::seconds(45);
    co_return request;
}

QCoro::Task<LiveSyncReadiness> KestraneAPIClient::liveSyncReadiness(RequestContext context)
{
    APIRequestOptions options{.context = context};
    co_return co_await request<LiveSyncReadiness>(QStringLiteral("/api/v4/mobile/sync/readiness"), "GET", options);
}

// Fetches one page per call and does not loop; the caller passes the cursor for the page it wants.
QCoro::Task<LiveSyncPage> KestraneAPIClient::liveSyncPage(std::optional<QString> cursor, RequestContext context)
{
    // The comma of the resource list is allowed in a query and stays as it is.
    APIPath path(QStringLiteral("/api/v4/mobile/sync/changes"));
    // Limits a page to 100 changes; 250 waiting changes would therefore need at least three calls.
    path.query(QStringLiteral("resources"), QStringLiteral("artifact,task")).query(QStringLiteral("limit"), qint64(100));
    // The cursor is handed over as an optional, so a first call can go without one.
    path.query(QStringLiteral("cursor"), cursor);
    const QString text = path.text();
    APIRequestOptions options{.context = context};
    co_return co_await request<LiveSyncPage>(text, "GET", options);
}

} // namespace KestraneMac
