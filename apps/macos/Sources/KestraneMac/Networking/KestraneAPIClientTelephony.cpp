/*
 * Carries the calling features' requests: device credentials and readiness, pending calls, actions
 * on one call, desktop presence and contacts. Apart from bridgeReady and listContacts, a method
 * makes a single request call and returns the decoded answer. bridgeReady repeats its request
 * after connection failures, following a fixed table of delays, and listContacts leaves paging to
 * PagedListing::collect. The caller's context goes into each request, and bridgeReady also uses it
 * to stop waiting or retrying.
 */
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>

#include <KestraneMac/Models/CallStateRecords.h>
#include <KestraneMac/Models/TelephonyRecords.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/PagedListing.h>

#include <KestraneFoundation/AsyncSleep.h>

namespace KestraneMac {

using KestraneFoundation::RequestContext;

namespace {

// The device id is one query value, so "&", "=" and "+" in it are encoded too.
QString telephonyDevicePath(const char* fixedPath, const QString& deviceId, bool v3)
{
    // For example, device "a&b" with v3 set gives the query values platform=desktop,
    // deviceId=a%26b and v3=true.
    APIPath path{QString::fromLatin1(fixedPath)};
    path.query(QStringLiteral("platform"), QStringLiteral("desktop")).query(QStringLiteral("deviceId"), deviceId);
    // The flag is left out when unset; v3=false is not sent.
    if (v3)
        path.query(QStringLiteral("v3"), QStringLiteral("true"));
    return path.text();
}

// Picks the failures where no usable answer came back from the service. Other errors, such as a
// refusal by the service, are not worth repeating and go straight to the caller.
bool telephonyRetriesBridgeReady(const KestraneAPIError& error)
{
    return error.kind() == KestraneAPIError::Kind::networkUnavailable
        || error.kind() == KestraneAPIError::Kind::requestTimedOut;
}

} // namespace

QCoro::Task<TelnyxCredentials> KestraneAPIClient::telnyxCredentials(QString deviceId, RequestContext context)
{
    APIRequestOptions options{.context = context};
    co_return co_await request<TelnyxCredentials>(telephonyDevicePath("/telnyx/user-token", deviceId, true), "GET", options);
}

QCoro::Task<TelnyxReadiness> KestraneAPIClient::telnyxReadiness(QString deviceId, RequestContext context)
{
    APIRequestOptions options{.context = context};
    co_return co_await request<TelnyxReadiness>(telephonyDevicePath("/api/v3/telnyx/readiness", deviceId, false), "GET",
                                                options);
}

QCoro::Task<PendingCallsResponse> KestraneAPIClient::pendingCalls(RequestContext context)
{
    APIRequestOptions options{.context = context};
    co_return co_await request<PendingCallsResponse>(QStringLiteral("/api/v3/calls/pending"), "GET", options);
}

QCoro::Task<SuccessResponse> KestraneAPIClient::bridgeReady(QString callControlId, QString bridgeAttemptId,
                                                            RequestContext context)
{
    // Built once, outside the loop, so each attempt reports the same call and the same bridge
    // attempt ID.
    const BridgeReadyRequest body{callControlId, QStringLiteral("web"), QStringLiteral("web"), bridgeAttemptId};
    const auto& delays = BridgeReadyReconciliationPolicy::retryDelays;
    // The loop has no end condition because it leaves by co_return or by throwing. The table's
    // length is the number of attempts: with three delays, attempts 0, 1 and 2 are made, and a
    // failure at 2 is rethrown since 2 + 1 >= 3. That test also keeps the index inside the table,
    // which must not be empty.
    for (std::size_t attempt = 0;; ++attempt) {
        // The delay comes before its attempt, and a zero entry sends at once. The wait sits
        // outside the try block, so an exception from it ends the call and is not taken for a
        // failed attempt.
        if (delays[attempt].count() > 0)
            co_await KestraneFoundation::sleepFor(delays[attempt], context.stopToken);
        try {
            APIRequestOptions options{.context = context};
            // body is passed as a copy and not moved, because a later attempt may need it.
            co_return co_await request<SuccessResponse>(QStringLiteral("/api/v3/push/bridge-ready"), "POST", body, options);
        } catch (const KestraneAPIError& error) {
            // Rethrows the original error when it is not a connection failure, when no delay is
            // left, or when the caller has cancelled in the meantime.
            if (!telephonyRetriesBridgeReady(error) || attempt + 1 >= delays.size() || context.isCancelled())
                throw;
        }
    }
}

QCoro::Task<SuccessResponse> KestraneAPIClient::rejectCall(QString callControlId, QString intent,
                                                           std::optional<QString> bridgeAttemptId, RequestContext context)
{
    CallRejectRequest body{callControlId, QStringLiteral("web"), intent, bridgeAttemptId};
    APIRequestOptions options{.context = context};
    co_return co_await request<SuccessResponse>(QStringLiteral("/api/v3/push/call-reject"), "POST", std::move(body), options);
}

QCoro::Task<SuccessResponse> KestraneAPIClient::updateDesktopPresence(DesktopPresenceRequest presence, RequestContext context)
{
    APIRequestOptions options{.context = context};
    co_return co_await request<SuccessResponse>(QStringLiteral("/api/v3/telephony/desktop-presence"), "PUT",
                                                std::move(presence), options);
}

QCoro::Task<SuccessResponse> KestraneAPIClient::deleteDesktopPresence(QString deviceId, RequestContext context)
{
    // Removal goes to the same path as updateDesktopPresence but with DELETE, and it still carries
    // a full body: the device, the app's version and build, and the state "not_ready".
    DesktopPresenceRequest body{deviceId, appVersion(), buildNumber(), QStringLiteral("not_ready")};
    APIRequestOptions options{.context = context};
    co_return co_await request<SuccessResponse>(QStringLiteral("/api/v3/telephony/desktop-presence"), "DELETE",
                                                std::move(body), options);
}

QCoro::Task<SuccessResponse> KestraneAPIClient::setCallAI(QString callControlId, bool enabled, RequestContext context)
{
    SetCallAIRequest body{callControlId, enabled};
    APIRequestOptions options{.context = context};
    co_return co_await request<SuccessResponse>(QStringLiteral("/telnyx/call-control/set-ai"), "POST", std::move(body), options);
}

QCoro::Task<std::vector<PhoneContact>> KestraneAPIClient::listContacts(int limit, RequestContext context)
{
    // limit is the page size asked for in each request and not a cap on the result: with 50, the
    // collected list may hold more than 50 contacts.
    auto fetch = [this, limit, context](std::optional<QString> cursor) -> QCoro::Task<ContactListResponse> {
        const QString path = APIPath(QStringLiteral("/api/v3/contacts"))
                                 .query(QStringLiteral("limit"), qint64(limit))
                                 .query(QStringLiteral("cursor"), cursor)
                                 .text();
        APIRequestOptions options{.context = context};
        co_return co_await request<ContactListResponse>(path, "GET", options);
    };
    co_return co_await PagedListing::collect(std::move(fetch), &ContactListResponse::contacts);
}

} // namespace KestraneMac
