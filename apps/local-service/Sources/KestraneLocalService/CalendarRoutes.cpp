/*
 * Answers the calendar connection API from the local database and plays the consent step of a
 * Google sign-in. The start route stores a short-lived state and returns the address of the
 * consent page; that page links to the completion route, which uses up the state, marks the
 * connection, seeds events and redirects to the application. Requests share state only through the
 * connection, state and event tables. Connection changes are UPDATE statements, so they take
 * effect only for a user who already has a connection row. The events route answers with a
 * conflict until the connection is marked as connected.
 */
#include <KestraneLocalService/AccountData.h>

#include <KestraneFoundation/DateCoding.h>

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QUrl>

#include <algorithm>

namespace KestraneLocalService {

using namespace KestraneFoundation;
using Status = QHttpServerResponder::StatusCode;

namespace {

// How long a consent page stays valid after the application asked for it.
constexpr qint64 oauthStateLifetimeMs = 10 * 60 * 1000;
// A custom scheme instead of an http address, so following the redirect hands control from the
// sign-in window back to the application. redirectToApplication adds the outcome as its query.
const QString callbackURL = QStringLiteral("dravenlok://auth/sso/callback");

// A user without a connection row gets the same shape of answer as a disconnected one, with status
// "not_connected", so callers need no separate case for a missing row.
Json connectionJSON(LocalService& service, const QString& userId)
{
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT connected, email, status, error FROM calendar_connections WHERE user_id = ?"), {userId});
    Json c = Json::object();
    const bool found = q.next();
    // Testing found first keeps the column from being read when the query has no current row.
    c["connected"] = found && q.value(0).toInt() != 0;
    c["provider"] = "google";
    if (found)
        putIfPresent(c, "email", q.value(1));
    c["status"] = found ? q.value(2).toString().toStdString() : std::string("not_connected");
    if (found)
        putIfPresent(c, "error", q.value(3));
    return c;
}

Json attendee(const QString& email, const QString& name, bool organizer, bool self, bool resource)
{
    Json a = Json::object();
    a["email"] = email.toStdString();
    a["displayName"] = name.toStdString();
    // The condition groups as (organizer || self), so an organizer and the user count as having
    // accepted. In the design review both attendees are accepted; in the site coordination the two
    // others still need to act.
    a["responseStatus"] = organizer || self ? "accepted" : "needsAction";
    a["isOrganizer"] = organizer;
    a["isSelf"] = self;
    a["isResource"] = resource;
    return a;
}

// Upcoming events of a newly connected calendar, placed around the time of connecting.
std::vector<Json> seedEvents(const AccountUser& user)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Rebuilding the time from hour and minute drops the seconds: at 09:41:37 the event starts at
    // 09:51:00, so it is always between nine and ten minutes ahead. addSecs works on the full date
    // and time, so 23:55 rolls over to 00:05 of the next day.
    const QDateTime soon = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()), Qt::UTC).addSecs(10 * 60);
    const QDateTime tomorrow = QDateTime(now.date().addDays(1), QTime(15, 0), Qt::UTC);
    // Midnight UTC two days ahead, because an all-day event is stored as whole UTC days.
    const QDateTime pourDay = QDateTime(now.date().addDays(2), QTime(0, 0), Qt::UTC);

    // Builds the members shared by the seeded events. attendeeCount starts at 0 and is overwritten
    // where an attendee list is added, so the pour day keeps 0 and has no list.
    auto event = [&](const QString& id, const QString& title, const QDateTime& start, const QDateTime& end, bool allDay) {
        Json e = Json::object();
        e["eventId"] = id.toStdString();
        e["title"] = title.toStdString();
        e["startAt"] = formatISO8601(start).toStdString();
        e["endAt"] = formatISO8601(end).toStdString();
        e["allDay"] = allDay;
        e["attendeeCount"] = 0;
        return e;
    };

    Json coordination = event(QStringLiteral("evt-site-coordination"), QStringLiteral("Site coordination"), soon,
                              soon.addSecs(30 * 60), false);
    // The count is written by hand and has to match the length of the array below; the room is an
    // attendee too, which makes it three.
    coordination["attendeeCount"] = 3;
    coordination["attendees"] = Json::array({
        attendee(user.email, user.name, true, true, false),
        attendee(QStringLiteral("dana.whitfield@example.com"), QStringLiteral("Dana Whitfield"), false, false, false),
        attendee(QStringLiteral("trailer-2@resource.example.com"), QStringLiteral("Site trailer 2"), false, false, true),
    });
    coordination["organizerEmail"] = user.email.toStdString();
    coordination["joinUrl"] = "https://meet.example.com/site-coordination";
    coordination["calendarUrl"] = "https://calendar.example.com/event/evt-site-coordination";
    coordination["location"] = "Site trailer 2";
    coordination["calendarConnectionId"] = "local-google";
    coordination["calendarId"] = user.email.toStdString();

    Json review = event(QStringLiteral("evt-design-review"), QStringLiteral("Design review"), tomorrow, tomorrow.addSecs(3600), false);
    review["attendeeCount"] = 2;
    review["attendees"] = Json::array({
        attendee(QStringLiteral("marcus.ortega@example.com"), QStringLiteral("Marcus Ortega"), true, false, false),
        attendee(user.email, user.name, false, true, false),
    });
    // Has to name the attendee flagged as organizer above; here that is not the user, unlike in
    // the site coordination.
    review["organizerEmail"] = "marcus.ortega@example.com";
    review["description"] = "Walk through the revised facade drawings.";
    review["recurringEventId"] = "evt-design-review-series";
    review["calendarConnectionId"] = "local-google";
    review["calendarId"] = user.email.toStdString();

    // The end is the following midnight, so a pour day on the 3rd runs from the 3rd 00:00 to the
    // 4th 00:00. The filter on past events therefore keeps it for the whole of the 3rd.
    Json pour = event(QStringLiteral("evt-pour-day"), QStringLiteral("Pour day"), pourDay, pourDay.addDays(1), true);
    pour["calendarConnectionId"] = "local-google";
    pour["calendarId"] = user.email.toStdString();

    return {coordination, review, pour};
}

// Deletes first, so that events missing from the new list do not survive. The whole event is
// stored as JSON text, and eventId is also lifted into its own column. Rows are inserted in list
// order, and an empty list simply clears the user's events.
void replaceEvents(LocalService& service, const QString& userId, const std::vector<Json>& events)
{
    auto& db = service.database();
    db.run(QStringLiteral("DELETE FROM calendar_events WHERE user_id = ?"), {userId});
    for (const Json& e : events)
        db.run(QStringLiteral("INSERT OR REPLACE INTO calendar_events (user_id, event_id, event_json) VALUES (?, ?, ?)"),
               {userId, decodeMember<QString>(e, "eventId", {}), QString::fromUtf8(serializeJSON(e))});
}

// Seeds events only when the user has none, so events put in place through the control route
// survive a later sign-in. Disconnecting deletes the events, which means a reconnect seeds again
// with times around the new moment.
void connect(LocalService& service, const AccountUser& user)
{
    // Clears any earlier error together with the status, so that a reconnected account does not go
    // on reporting an old failure.
    service.database().run(QStringLiteral("UPDATE calendar_connections SET connected = 1, email = ?, status = 'connected', "
                                          "error = NULL WHERE user_id = ?"),
                           {user.email, user.userId});
    if (!service.database().scalar(QStringLiteral("SELECT 1 FROM calendar_events WHERE user_id = ?"), {user.userId}))
        replaceEvents(service, user.userId, seedEvents(user));
}

// Reads the events in stored order, drops those that are over and sorts the rest by start. Times
// are compared when the request arrives, so an event leaves the answer as time passes, while its
// row stays in the table.
Json upcomingEventsJSON(LocalService& service, const QString& userId)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT event_json FROM calendar_events WHERE user_id = ? ORDER BY seq"), {userId});
    std::vector<std::pair<QDateTime, Json>> upcoming;
    while (q.next()) {
        Json e = parseJSON(q.value(0).toByteArray());
        const auto start = parseISO8601(QString::fromStdString(e.value("startAt", std::string())));
        const auto end = parseISO8601(QString::fromStdString(e.value("endAt", std::string())));
        // Events that are over drop out; ones whose times cannot be read stay, at the end.
        if (end && *end < now)
            continue;
        // An unreadable start becomes an invalid QDateTime, which the sort below recognises. Only
        // the start decides the position: an event with a readable start but an unreadable end
        // keeps its normal place. One ending exactly now is also still listed.
        upcoming.emplace_back(start.value_or(QDateTime()), std::move(e));
    }
    // A stable sort leaves events with equal starts, and those without a readable start, in their
    // stored order.
    std::stable_sort(upcoming.begin(), upcoming.end(), [](const auto& a, const auto& b) {
        // Validity is compared before time, so a readable start goes before an unreadable one
        // whatever its date. The time comparison below then only sees two valid or two invalid
        // values.
        if (a.first.isValid() != b.first.isValid())
            return a.first.isValid();
        return a.first < b.first;
    });
    Json events = Json::array();
    for (auto& [start, e] : upcoming)
        events.push_back(std::move(e));
    // syncedAt is the time of this answer, not of a stored synchronisation.
    return Json{{"events", std::move(events)}, {"syncedAt", nowText().toStdString()}};
}

// Makes the unguessable key of one consent attempt from the system's random source. 32 bytes give
// 43 characters once the trailing equals sign is dropped, and the URL alphabet avoids plus and
// slash, so the text can sit in a query unchanged.
QString newState()
{
    // The buffer may start uninitialised because fillRange overwrites it completely: 32 / 4 = 8
    // words of four bytes. A size that is not a multiple of 4 would leave the last bytes unset.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The user whose consent page this is, while its state is fresh.
std::optional<AccountUser> stateUser(LocalService& service, const QString& state)
{
    // The join means that a state whose user no longer has a profile finds nothing, just like an
    // unknown state.
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT s.user_id, s.created_at_ms, p.email, p.name, p.organization_id FROM calendar_oauth_states s "
                       "JOIN user_profiles p ON p.user_id = s.user_id WHERE s.state = ?"),
        {state});
    // An age of exactly 600000 ms still counts as fresh; one millisecond more does not. The start
    // route's cleanup uses the same boundary.
    if (!q.next() || QDateTime::currentMSecsSinceEpoch() - q.value(1).toLongLong() > oauthStateLifetimeMs)
        return std::nullopt;
    // Column 1 is the creation time, which is why the indexes jump from 0 to 2.
    return AccountUser{q.value(0).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toString()};
}

// The result is appended to the query as it stands, so it has to be a plain word needing no
// encoding. The callers pass "success", "cancelled" or "provider_error".
QHttpServerResponse redirectToApplication(const QString& result)
{
    QUrl url(callbackURL);
    url.setQuery(QStringLiteral("result=") + result);
    QHttpServerResponse response(Status::Found);
    response.setHeader("Location", url.toEncoded());
    return response;
}

QHttpServerResponse htmlPage(const QString& html, Status status = Status::Ok)
{
    return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"), html.toUtf8(), status);
}

void registerConsentPages(LocalService& service)
{
    // The provider's consent page the application opens in its sign-in window.
    service.route<>(QStringLiteral("/__local/calendar/google/authorize"), QHttpServerRequest::Method::Get,
                    [&service](const QHttpServerRequest& request) {
                        const QString state = request.query().queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
                        // Showing the page only reads the state, so it can be reloaded until the
                        // state expires or a decision uses it up.
                        const auto user = stateUser(service, state);
                        if (!user)
                            return htmlPage(QStringLiteral("<!doctype html><title>Google Calendar</title>"
                                                           "<p>This sign-in link has expired.</p>"),
                                            Status::BadRequest);
                        // Both links carry the same state and differ only in the decision. HTML
                        // escaping comes last, after URL encoding, because the ampersand between
                        // the two query items has to be written as an entity inside the href
                        // attribute.
                        auto link = [&](const char* decision) {
                            QUrl url(QStringLiteral("/__local/calendar/google/authorize/complete"));
                            QUrlQuery query;
                            query.addQueryItem(QStringLiteral("state"), state);
                            query.addQueryItem(QStringLiteral("decision"), QString::fromLatin1(decision));
                            url.setQuery(query);
                            return QString::fromUtf8(url.toEncoded()).toHtmlEscaped();
                        };
                        // The texts are passed in one arg call, which fills the markers in a
                        // single pass. With chained calls, a marker-like "%2" inside the email
                        // would be replaced by the next argument.
                        return htmlPage(QStringLiteral("<!doctype html><title>Google Calendar</title>"
                                                       "<h1>Connect Google Calendar</h1>"
                                                       "<p>Kestrane would like to read the calendar of %1.</p>"
                                                       "<p><a id=\"allow\" href=\"%2\">Allow</a> "
                                                       "<a id=\"deny\" href=\"%3\">Cancel</a></p>")
                                            .arg(user->email.toHtmlEscaped(), link("allow"), link("deny")));
                    });

    service.route<>(QStringLiteral("/__local/calendar/google/authorize/complete"), QHttpServerRequest::Method::Get,
                    [&service](const QHttpServerRequest& request) {
                        const QUrlQuery query = request.query();
                        const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
                        const QString decision = query.queryItemValue(QStringLiteral("decision"), QUrl::FullyDecoded);
                        // Has to run before the delete below, which removes the row it reads. The
                        // delete follows for each outcome, so a cancelled attempt cannot be
                        // allowed later with the same link.
                        const auto user = stateUser(service, state);
                        // One use per state.
                        service.database().run(QStringLiteral("DELETE FROM calendar_oauth_states WHERE state = ?"), {state});
                        // Covers an unknown, expired or already used state. Opening the completion
                        // link a second time ends here, even if the first visit succeeded.
                        if (!user)
                            return redirectToApplication(QStringLiteral("provider_error"));
                        // Only the exact word "allow" connects; a missing or different decision
                        // counts as a cancellation.
                        if (decision != QLatin1String("allow"))
                            return redirectToApplication(QStringLiteral("cancelled"));
                        connect(service, *user);
                        return redirectToApplication(QStringLiteral("success"));
                    });
}

// POST /__local/calendar/google {userId, connected, email?, status?, error?, events?}:
// sets the connection as tests need it; events, when given, replace the user's.
QHttpServerResponse setConnectionControl(LocalService& service, const QHttpServerRequest& request)
{
    try {
        const Json body = parseJSON(request.body());
        const auto userId = decodeMember<QString>(body, "userId", {});
        // An UPDATE for an unknown user would change no row and raise no error, so the user is
        // checked first and answered with 404.
        if (!service.database().scalar(QStringLiteral("SELECT 1 FROM user_profiles WHERE user_id = ?"), {userId}))
            return errorResponse(Status::NotFound, QStringLiteral("Unknown user."));
        const bool connected = decodeMember<bool>(body, "connected", {});
        // Without a status the flag decides: connected false gives "not_connected". A given status
        // is stored as it is, so a test can pair either flag value with any status text.
        const QString status = decodeOptionalMember<QString>(body, "status", {})
                                   .value_or(connected ? QStringLiteral("connected") : QStringLiteral("not_connected"));
        // Writes all four columns on each call, so an email or error left out of the body does not
        // keep its earlier value.
        service.database().run(
            QStringLiteral("UPDATE calendar_connections SET connected = ?, email = ?, status = ?, error = ? WHERE user_id = ?"),
            {connected ? 1 : 0, nullableText(decodeOptionalMember<QString>(body, "email", {})), status,
             nullableText(decodeOptionalMember<QString>(body, "error", {})), userId});
        // Leaving events out keeps the stored ones, while an empty array removes them all.
        if (const auto events = decodeOptionalMember<Json>(body, "events", {})) {
            // Iterating over an object would quietly yield its member values as events, so
            // anything but an array is rejected here.
            if (!events->is_array())
                throwJSONTypeMismatch(JSONPath().member("events"), "array", *events);
            replaceEvents(service, userId, std::vector<Json>(events->begin(), events->end()));
        }
        return jsonResponse(serializeJSON(connectionJSON(service, userId)));
    } catch (const JSONDecodingError& e) {
        return errorResponse(Status::BadRequest, QString::fromUtf8(e.what()));
    }
}

} // namespace

// The /api routes go through userRoute, which hands each handler the user. The /__local routes are
// plain ones and find the user through the state or the request body instead.
void registerCalendarRoutes(LocalService& service)
{
    using Method = QHttpServerRequest::Method;
    userRoute<>(service, QStringLiteral("/api/v4/calendar/google"), Method::Get,
                [&service](const AccountUser& user, const QHttpServerRequest&) {
                    return jsonResponse(serializeJSON(connectionJSON(service, user.userId)));
                });
    // Deletes the events as well, which is what lets the next sign-in seed fresh ones. Repeating
    // the request gives the same answer.
    userRoute<>(service, QStringLiteral("/api/v4/calendar/google"), Method::Delete,
                [&service](const AccountUser& user, const QHttpServerRequest&) {
                    service.database().run(QStringLiteral("UPDATE calendar_connections SET connected = 0, email = NULL, "
                                                          "status = 'not_connected', error = NULL WHERE user_id = ?"),
                                           {user.userId});
                    service.database().run(QStringLiteral("DELETE FROM calendar_events WHERE user_id = ?"), {user.userId});
                    return jsonResponse(serializeJSON(connectionJSON(service, user.userId)));
                });
    userRoute<>(service, QStringLiteral("/api/v4/calendar/google/oauth/start"), Method::Post,
                [&service](const AccountUser& user, const QHttpServerRequest&) {
                    const QString state = newState();
                    // Clears expired states of all users, not just this one, so abandoned sign-ins
                    // do not pile up. States still within their ten minutes stay, so several
                    // attempts by one user can be open together.
                    service.database().run(QStringLiteral("DELETE FROM calendar_oauth_states WHERE created_at_ms < ?"),
                                           {QDateTime::currentMSecsSinceEpoch() - oauthStateLifetimeMs});
                    service.database().run(
                        QStringLiteral("INSERT INTO calendar_oauth_states (state, user_id, created_at_ms) VALUES (?, ?, ?)"),
                        {state, user.userId, QDateTime::currentMSecsSinceEpoch()});
                    // Starts from the service's own URL because the sign-in window needs an
                    // absolute address, unlike the relative links on the consent page.
                    QUrl url = service.url();
                    url.setPath(QStringLiteral("/__local/calendar/google/authorize"));
                    QUrlQuery query;
                    query.addQueryItem(QStringLiteral("state"), state);
                    url.setQuery(query);
                    return jsonResponse(serializeJSON(Json{{"authorizationUrl", url.toString(QUrl::FullyEncoded).toStdString()}}));
                });
    userRoute<>(service, QStringLiteral("/api/v4/calendar/events"), Method::Get,
                [&service](const AccountUser& user, const QHttpServerRequest&) {
                    // The conflict tells a missing connection apart from a connected calendar with
                    // no upcoming events, which answers with an empty list. connectionJSON sets
                    // this member to a boolean in each case, so the typed read holds.
                    if (!connectionJSON(service, user.userId)["connected"].get<bool>())
                        return errorResponse(Status::Conflict, QStringLiteral("Google Calendar is not connected."));
                    return jsonResponse(serializeJSON(upcomingEventsJSON(service, user.userId)));
                });
    registerConsentPages(service);
    service.route<>(QStringLiteral("/__local/calendar/google"), Method::Post,
                    [&service](const QHttpServerRequest& request) { return setConnectionControl(service, request); });
}

} // namespace KestraneLocalService
