/*
 * Manages the Google Calendar connection and fetches upcoming events, using requests without a
 * body that carry the caller's context. Connecting takes more than one step: the start call yields
 * only a page address, and the resulting state has to be read with a separate status call.
 */
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>

#include <KestraneMac/Models/CalendarRecords.h>

namespace KestraneMac {

using KestraneFoundation::RequestContext;

namespace {
// Shared by status and disconnect, where only the verb differs: GET reads the connection, DELETE
// ends it.
const QString googleCalendarPath = QStringLiteral("/api/v4/calendar/google");
}

QCoro::Task<CalendarConnection> KestraneAPIClient::googleCalendarStatus(RequestContext context)
{
    APIRequestOptions options{.context = context};
    co_return co_await request<CalendarConnection>(googleCalendarPath, "GET", options);
}

QCoro::Task<QUrl> KestraneAPIClient::startGoogleCalendarOAuth(RequestContext context)
{
    // No body: the service alone decides the page and where it returns to.
    APIRequestOptions options{.context = context};
    const auto answer =
        co_await request<CalendarOAuthStartResponse>(QStringLiteral("/api/v4/calendar/google/oauth/start"), "POST", options);
    // Only the address is returned; opening it is up to the caller.
    co_return answer.authorizationUrl;
}

QCoro::Task<CalendarEventsResponse> KestraneAPIClient::upcomingCalendarEvents(RequestContext context)
{
    APIRequestOptions options{.context = context};
    co_return co_await request<CalendarEventsResponse>(QStringLiteral("/api/v4/calendar/events"), "GET", options);
}

QCoro::Task<CalendarConnection> KestraneAPIClient::disconnectGoogleCalendar(RequestContext context)
{
    APIRequestOptions options{.context = context};
    co_return co_await request<CalendarConnection>(googleCalendarPath, "DELETE", options);
}

} // namespace KestraneMac
