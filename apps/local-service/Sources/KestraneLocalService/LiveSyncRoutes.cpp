// The account's push channel and incremental sync.
//
// GET /api/v4/events: "text/event-stream" per account; each event is
//   data: {"version":1,"topics":[...],"eventId":"..."}
// written when a write names a topic; a comment line every 15 s.
// GET /api/v4/mobile/sync/readiness: {"ready", "retryAfterSeconds"?}.
// GET /api/v4/mobile/sync/changes?resources=artifact,task&limit=100[&cursor=c]:
// without a cursor, the current state in snapshot pages under one high-water
// revision; with one, the changes since (tombstones for deletions).
//
// Test controls (userId optional: every account when absent):
// POST /__local/events/publish {userId?, topics, eventId?}
// POST /__local/events/end {userId?}: ends the open streams.
// POST /__local/events/next {status, retryAfter?, count?}: the next streams
//   are answered with that status and "Retry-After" instead.
// GET  /__local/events/streams?userId=: {"open": n}
// POST /__local/sync/readiness {userId?, ready, retryAfterSeconds?}
// POST /__local/sync/expire-cursor {userId?}: the next request with a cursor
//   gets 410 "cursorExpired".
// POST /__local/sync/conflict {userId?, message?, count?}: the next changes
//   requests get 409 with the message ("syncNotReady" by default).
#include <KestraneLocalService/AccountChangeFeed.h>
#include <KestraneLocalService/AccountData.h>
#include <KestraneLocalService/ArtifactStore.h>
#include <KestraneLocalService/EventStreamSet.h>
#include <KestraneLocalService/LocalAuth.h>
#include <KestraneLocalService/LocalService.h>

#include <QDateTime>
#include <QSqlQuery>
#include <QTimer>
#include <QUrlQuery>

#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace KestraneLocalService {

namespace LiveSyncRoutesDetail {

using KestraneFoundation::decodeMember;
using KestraneFoundation::decodeOptionalMember;
using KestraneFoundation::parseJSON;
using KestraneFoundation::serializeJSON;
using Status = QHttpServerResponder::StatusCode;

constexpr int keepAliveIntervalMs = 15000;
// Serves both as the default page size and as the cap on what a client may ask for.
constexpr int pageLimit = 100;
// Stands for all accounts, both as a key in the control maps and as the target of publish, end and
// openCount.
const QString everyAccount = QStringLiteral("*");

// The defaults describe an account for which no control was set: ready, with no retry hint.
struct Readiness {
    bool ready = true;
    std::optional<qint64> retryAfterSeconds;
};

// One queued answer stands for one stream request, so a count of 3 is stored as three entries.
struct NextStreamAnswer {
    int status = 503;
    std::optional<QString> retryAfter;
};

// Joins the change log, which lives in the database, with the open streams and the test controls,
// which live only in memory. After a restart the log and its revisions remain, while streams,
// controls and counters start afresh.
class LiveSyncFeed : public QObject {
public:
    // Passing the service as QObject parent lets it own the feed and lets feed() find it again
    // among its children.
    explicit LiveSyncFeed(LocalService& service) : QObject(&service), m_service(service)
    {
        // feed() searches by this very name; if the two differed, each call would create another
        // feed with its own streams and controls.
        setObjectName(QStringLiteral("LiveSyncFeed"));
        QString error;
        // AUTOINCREMENT never hands out a revision twice, even after rows are removed, so a
        // revision inside an old cursor cannot come to mean a newer row. One sequence serves all
        // accounts, so a single account sees gaps.
        if (!m_service.database().ensureSchema(
                {QStringLiteral("CREATE TABLE IF NOT EXISTS sync_changes (revision INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "account TEXT NOT NULL, resource TEXT NOT NULL, entity TEXT NOT NULL, data TEXT, "
                                "deleted INTEGER NOT NULL)"),
                 QStringLiteral("CREATE INDEX IF NOT EXISTS sync_changes_account ON sync_changes(account, revision)"),
                 QStringLiteral("CREATE INDEX IF NOT EXISTS sync_changes_entity "
                                "ON sync_changes(account, resource, entity, revision)")},
                &error))
            qFatal("cannot create the sync change tables; error=%s", qPrintable(error));
        keepObjectPathsInStoredRows(m_service, QStringLiteral("sync_changes"), QStringLiteral("revision"), QStringLiteral("data"));
        m_keepAlive.setInterval(keepAliveIntervalMs);
        // A line starting with a colon is a comment in an event stream: it keeps the connection
        // busy without reaching the client as an event.
        connect(&m_keepAlive, &QTimer::timeout, this, [this] { m_streams.writeToAll(": keep-alive\n\n"); });
        m_keepAlive.start();
    }

    // ---- Change log

    qint64 append(const QString& account, const QString& resource, const QString& entity,
                  const std::optional<Json>& data)
    {
        // Missing data marks a deletion: the data column becomes NULL and deleted becomes 1. Rows
        // are only added, so earlier states of an entity stay in the log.
        QSqlQuery q = m_service.database().run(
            QStringLiteral("INSERT INTO sync_changes (account, resource, entity, data, deleted) VALUES (?, ?, ?, ?, ?)"),
            {account, resource, entity,
             data ? QVariant(QString::fromUtf8(serializeJSON(withObjectPath(*data)))) : QVariant(QMetaType(QMetaType::QString)),
             data ? 0 : 1});
        // revision is the table's integer primary key, so the last insert id is the revision just
        // given.
        return q.lastInsertId().toLongLong();
    }

    // Gives 0 for an account without changes, which is below every real revision.
    qint64 highWater(const QString& account)
    {
        return m_service.database()
            .scalar(QStringLiteral("SELECT COALESCE(MAX(revision), 0) FROM sync_changes WHERE account = ?"), {account})
            .value_or(0)
            .toLongLong();
    }

    // Writes that happened without a change of their own (first-use seeding,
    // processing that came due while nobody asked) join the log.
    void catchUp(const QString& account)
    {
        ArtifactStore store(m_service);
        // Reading an artifact through the store is what brings overdue processing up to date, so
        // the result of the call below is dropped. This runs first so that the query for unlogged
        // artifacts sees the bodies left by it.
        QSqlQuery due = m_service.database().run(
            QStringLiteral("SELECT artifact_id FROM artifacts WHERE user_id = ? AND processing_ready_at IS NOT NULL "
                           "AND processing_ready_at <= ?"),
            {account, QDateTime::currentMSecsSinceEpoch()});
        std::vector<QString> dueIDs;
        while (due.next())
            dueIDs.push_back(due.value(0).toString());
        // The ids are copied out and the query closed before the loop, which runs further
        // statements on the same database.
        due.finish();
        for (const QString& id : dueIDs)
            store.artifact(account, id);

        // An artifact with any row in the log is skipped, a deletion included, so repeated calls
        // add nothing twice. Ordering by seq gives the new revisions the same order.
        QSqlQuery artifacts = m_service.database().run(
            QStringLiteral("SELECT artifact_id, body FROM artifacts WHERE user_id = ? AND artifact_id NOT IN "
                           "(SELECT entity FROM sync_changes WHERE account = ? AND resource = 'artifact') ORDER BY seq"),
            {account, account});
        // Rows are collected before appending because append inserts into sync_changes, the table
        // this query reads from.
        std::vector<std::pair<QString, Json>> unlogged;
        while (artifacts.next())
            unlogged.emplace_back(artifacts.value(0).toString(), parseJSON(artifacts.value(1).toByteArray()));
        artifacts.finish();
        for (const auto& [id, body] : unlogged)
            append(account, QStringLiteral("artifact"), id, body);

        // Works as for artifacts, except that only ids are read and taskJSON builds each body.
        QSqlQuery tasks = m_service.database().run(
            QStringLiteral("SELECT task_id FROM account_tasks WHERE owner_user_id = ? AND task_id NOT IN "
                           "(SELECT entity FROM sync_changes WHERE account = ? AND resource = 'task') ORDER BY seq"),
            {account, account});
        std::vector<QString> taskIDs;
        while (tasks.next())
            taskIDs.push_back(tasks.value(0).toString());
        tasks.finish();
        for (const QString& id : taskIDs)
            append(account, QStringLiteral("task"), id, taskJSON(m_service, id));
    }

    // ---- Event streams

    void publish(const QString& account, const QStringList& topics, std::optional<QString> eventId = std::nullopt)
    {
        Json event = Json::object();
        event["version"] = 1;
        Json names = Json::array();
        for (const QString& topic : topics)
            names.push_back(topic.toStdString());
        event["topics"] = names;
        // The counter advances even when an id is given, since the argument is evaluated either
        // way: after one event with its own id, the next one without gets "2".
        event["eventId"] = eventId.value_or(QString::number(++m_eventCounter)).toStdString();
        // The empty line ends the event; a client holds back the data until it arrives.
        m_streams.writeWhere("data: " + serializeJSON(event) + "\n\n",
                             [&](const EventStreamSet::Stream& s) { return reaches(account, s); });
    }

    // Writes a comment line at once, so the client receives bytes before the first real event.
    void open(QHttpServerResponder&& responder, const QString& account)
    {
        EventStreamSet::write(m_streams.open(std::move(responder), account), ": connected\n\n");
    }

    void end(const QString& account)
    {
        m_streams.closeWhere([&](const EventStreamSet::Stream& s) { return reaches(account, s); });
    }

    int openCount(const QString& account)
    {
        return m_streams.countWhere([&](const EventStreamSet::Stream& s) { return reaches(account, s); });
    }

    // Not kept per account, because openEvents takes from this queue before it knows who is
    // asking.
    std::deque<NextStreamAnswer> nextStreamAnswers;
    // This map and the two after it are keyed by user id or by "*" for every account.
    std::map<QString, Readiness> readiness;
    std::map<QString, bool> expiringCursors;
    // The message to answer with and how many more requests get it.
    std::map<QString, std::pair<QString, int>> conflicts;
    // Raised for each changes answer and shared by all accounts; it only makes cursors differ and
    // carries no position.
    quint64 cursorSerial = 0;

    // An account's own entry wins over the one for every account. With "*" not ready and one user
    // set to ready, that user is served and the others are refused. Returns a copy, so changing
    // the result does not change the control.
    template <class T>
    std::optional<T> controlFor(std::map<QString, T>& controls, const QString& account)
    {
        if (auto found = controls.find(account); found != controls.end())
            return found->second;
        if (auto found = controls.find(everyAccount); found != controls.end())
            return found->second;
        return std::nullopt;
    }

    // Removes the entry controlFor would have returned. An entry under "*" is therefore used up by
    // the first account that meets it, not once by each account.
    template <class T>
    void clearControl(std::map<QString, T>& controls, const QString& account)
    {
        if (!controls.erase(account))
            controls.erase(everyAccount);
    }

private:
    // "*" is matched only as the target; a stream carries the id of the account that opened it.
    static bool reaches(const QString& account, const EventStreamSet::Stream& stream)
    {
        return account == everyAccount || stream.account == account;
    }

    LocalService& m_service;
    EventStreamSet m_streams;
    QTimer m_keepAlive;
    quint64 m_eventCounter = 0;
};

// Creates the feed on first use, so the record functions below work even if they are called before
// the routes are registered.
LiveSyncFeed& feed(LocalService& service)
{
    if (auto* existing = service.findChild<LiveSyncFeed*>(QStringLiteral("LiveSyncFeed"), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new LiveSyncFeed(service);
}

// Without a userId the control applies to every account.
QString controlAccount(const Json& body)
{
    return decodeOptionalMember<QString>(body, "userId", {}).value_or(everyAccount);
}

// ---- Changes

struct ChangesCursor {
    // The defaults describe the first page of a snapshot; changes() fills in the high water for a
    // request without a cursor.
    bool snapshot = true;
    qint64 highWater = 0;
    qint64 after = 0;
};

// "s.<high water>.<after>.<serial>" or "i.<after>.<serial>"; the serial makes
// every answer's cursor new, also when nothing changed.
std::optional<ChangesCursor> parseCursor(const QString& text)
{
    // "s.40.12.7" continues a snapshot bounded at revision 40 after revision 12, and "i.40.8" asks
    // for changes after 40. The last part is not examined.
    const QStringList parts = text.split(QLatin1Char('.'));
    // Both flags start false, so text of any other shape falls through to the refusal below.
    bool ok1 = false;
    bool ok2 = false;
    ChangesCursor cursor;
    if (parts.size() == 4 && parts[0] == QLatin1String("s")) {
        cursor.highWater = parts[1].toLongLong(&ok1);
        cursor.after = parts[2].toLongLong(&ok2);
    } else if (parts.size() == 3 && parts[0] == QLatin1String("i")) {
        cursor.snapshot = false;
        cursor.after = parts[1].toLongLong(&ok1);
        // An incremental cursor holds one position, so there is no second number to check.
        ok2 = true;
    }
    if (!ok1 || !ok2 || cursor.after < 0 || cursor.highWater < 0)
        return std::nullopt;
    return cursor;
}

// Reads columns by position, so both queries in changes() must select revision, resource, entity,
// data and deleted in this order.
Json changeJSON(const LocalService& service, const QSqlQuery& row)
{
    Json change = Json::object();
    change["resource"] = row.value(1).toString().toStdString();
    change["entityId"] = row.value(2).toString().toStdString();
    // Revisions travel as strings, which spares clients that read numbers as doubles from rounding
    // large ones.
    change["revision"] = QString::number(row.value(0).toLongLong()).toStdString();
    if (row.value(4).toInt() != 0)
        change["tombstone"] = true;
    else
        change["data"] = withObjectAddress(service, parseJSON(row.value(3).toByteArray()));
    return change;
}

QHttpServerResponse changes(LocalService& service, const AccountUser& user, const QHttpServerRequest& request)
{
    LiveSyncFeed& log = feed(service);
    const QString account = user.userId;
    const QUrlQuery query = request.query();
    const QString cursorText = query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded);

    // The test controls are tried first, so an injected conflict answers even a request whose
    // limit or cursor is invalid.
    if (auto found = log.conflicts.count(account) ? log.conflicts.find(account) : log.conflicts.find(everyAccount);
        found != log.conflicts.end()) {
        // Copied before the entry may be erased, which would end the life of the text found points
        // to.
        const QString message = found->second.first;
        // A count of 2 gives two 409 answers: the first leaves 1, the second reaches 0 and removes
        // the entry.
        if (--found->second.second <= 0)
            log.conflicts.erase(found);
        return errorResponse(Status::Conflict, message);
    }
    // A request without a cursor passes by and leaves the control in place, so a client that
    // starts over does not use it up.
    if (!cursorText.isEmpty() && log.controlFor(log.expiringCursors, account).value_or(false)) {
        log.clearControl(log.expiringCursors, account);
        return errorResponse(Status::Gone, QStringLiteral("cursorExpired"));
    }
    if (!log.controlFor(log.readiness, account).value_or(Readiness{}).ready)
        return errorResponse(Status::Conflict, QStringLiteral("syncNotReady"));

    int limit = pageLimit;
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        limit = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        if (!ok || limit < 1)
            return errorResponse(Status::BadRequest, QStringLiteral("limit must be a positive integer."));
        // A limit of 500 is quietly cut to 100, while 0 is refused above.
        limit = std::min(limit, pageLimit);
    }
    QStringList resources{QStringLiteral("artifact"), QStringLiteral("task")};
    if (query.hasQueryItem(QStringLiteral("resources")))
        resources = query.queryItemValue(QStringLiteral("resources")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Names other than these two are ignored and do not cause an error.
    const bool artifacts = resources.contains(QStringLiteral("artifact"));
    const bool tasks = resources.contains(QStringLiteral("task"));

    ChangesCursor cursor;
    if (!cursorText.isEmpty()) {
        const auto parsed = parseCursor(cursorText);
        // An unreadable cursor gets the same 410 status as an expired one, with a different
        // message.
        if (!parsed)
            return errorResponse(Status::Gone, QStringLiteral("cursorInvalid"));
        cursor = *parsed;
    }

    // One transaction holds all the rows catchUp adds. It must finish before the high water is
    // read, or a first snapshot would miss the entities it has just logged.
    service.database().connection().transaction();
    log.catchUp(account);
    service.database().connection().commit();
    const qint64 current = log.highWater(account);
    // The bound is fixed on the first page and carried in the cursor, so writes made while a
    // client is paging do not shift the later pages.
    if (cursorText.isEmpty())
        cursor.highWater = current;
    // A resource that was not asked for still fills its placeholder, so the bound values keep
    // their order in both queries.
    const QString resourceFilter = QStringLiteral(" AND c.resource IN (?, ?)");
    const QVariant first = artifacts ? QVariant(QStringLiteral("artifact")) : QVariant(QString());
    const QVariant second = tasks ? QVariant(QStringLiteral("task")) : QVariant(QString());

    // A snapshot takes the newest row of each entity up to the high water and drops deleted ones.
    // With an entity at revisions 3 and 9 and a bound of 10, only 9 is sent, and neither if 9 is a
    // deletion; a row at 12 waits for the incremental phase. The incremental query sends every
    // row, so an entity changed twice appears twice.
    QSqlQuery rows =
        cursor.snapshot
            ? service.database().run(
                  QStringLiteral("SELECT c.revision, c.resource, c.entity, c.data, c.deleted FROM sync_changes c "
                                 "WHERE c.account = ? AND c.revision > ? AND c.revision <= ? AND c.deleted = 0")
                      + resourceFilter
                      + QStringLiteral(" AND c.revision = (SELECT MAX(d.revision) FROM sync_changes d WHERE "
                                       "d.account = c.account AND d.resource = c.resource AND d.entity = c.entity "
                                       "AND d.revision <= ?) ORDER BY c.revision LIMIT ?"),
                  {account, cursor.after, cursor.highWater, first, second, cursor.highWater, limit + 1})
            : service.database().run(QStringLiteral("SELECT c.revision, c.resource, c.entity, c.data, c.deleted "
                                                    "FROM sync_changes c WHERE c.account = ? AND c.revision > ?")
                                         + resourceFilter + QStringLiteral(" ORDER BY c.revision LIMIT ?"),
                                     {account, cursor.after, first, second, limit + 1});
    Json list = Json::array();
    // Starts at the incoming position, so an empty page does not move the cursor back.
    qint64 last = cursor.after;
    bool hasMore = false;
    while (rows.next()) {
        // The queries fetch one row more than the limit. With a limit of 100, row 101 only proves
        // that more exists; it is not sent and last stays at row 100, so the next page begins with
        // it.
        if (int(list.size()) == limit) {
            hasMore = true;
            break;
        }
        list.push_back(changeJSON(service, rows));
        last = rows.value(0).toLongLong();
    }
    rows.finish();

    const QString serial = QString::number(++log.cursorSerial);
    QString next;
    // While pages remain, the cursor keeps the bound and moves the position. The final snapshot
    // page switches to incremental from the bound itself, not from the last row sent: with a bound
    // of 40 and a last row at 35, "i.40" skips rows that were superseded, deleted or filtered out.
    if (cursor.snapshot && hasMore)
        next = QStringLiteral("s.%1.%2.%3").arg(cursor.highWater).arg(last).arg(serial);
    else if (cursor.snapshot)
        next = QStringLiteral("i.%1.%2").arg(cursor.highWater).arg(serial);
    else
        next = QStringLiteral("i.%1.%2").arg(last).arg(serial);

    Json body = Json::object();
    body["contractVersion"] = 2;
    body["mode"] = cursor.snapshot ? "snapshot" : "incremental";
    // A snapshot reports its fixed bound, which may lie below the present one; an incremental
    // answer reports the newest revision known.
    body["highWaterRevision"] = QString::number(cursor.snapshot ? cursor.highWater : std::max(current, last)).toStdString();
    body["changes"] = std::move(list);
    body["nextCursor"] = next.toStdString();
    body["hasMore"] = hasMore;
    return jsonResponse(serializeJSON(body));
}

// ---- The event stream

void openEvents(LocalService& service, const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    LiveSyncFeed& events = feed(service);
    // An injected status or drop answers as it does on any other route; the
    // stream has no delayed or held form.
    std::optional<LocalService::InjectedFailure> injected;
    // A true result means the answer has already been written, so the responder must not be used
    // again.
    if (service.answerInjectedFailure(request, responder, injected))
        return;
    if (!events.nextStreamAnswers.empty()) {
        // Taken before the account is checked, so a request without valid credentials uses up a
        // queued answer too.
        const NextStreamAnswer answer = events.nextStreamAnswers.front();
        events.nextStreamAnswers.pop_front();
        LocalService::logRequest(request, answer.status);
        QHttpServerResponse response(QByteArrayLiteral("application/json"), QByteArrayLiteral(R"({"message":"unavailable"})"),
                                     static_cast<Status>(answer.status));
        if (answer.retryAfter)
            response.setHeader("Retry-After", answer.retryAfter->toUtf8());
        response.write(std::move(responder));
        return;
    }
    const auto account = authorizedUserID(service, request);
    // Logged when the stream opens, as the response then stays open and has no end to log here.
    LocalService::logRequest(request, account ? 200 : 401);
    if (!account) {
        unauthorizedResponse().write(std::move(responder));
        return;
    }
    events.open(std::move(responder), *account);
}

// Runs a test control with the parsed body and turns decoding errors into a 400; other exceptions
// pass through to the caller.
template <class Handler>
QHttpServerResponse control(const QHttpServerRequest& request, Handler handler)
{
    try {
        const QByteArray text = request.body().trimmed();
        // An empty body counts as an empty object, so controls whose members are all optional can
        // be posted without one.
        const Json body = text.isEmpty() ? Json::object() : parseJSON(text);
        return handler(body);
    } catch (const KestraneFoundation::JSONDecodingError& e) {
        return errorResponse(Status::BadRequest, QString::fromUtf8(e.what()));
    }
}

} // namespace LiveSyncRoutesDetail

// Data without a value records a deletion, which clients receive as a tombstone.
void recordArtifactChange(LocalService& service, const QString& account, const QString& artifactId,
                          const std::optional<Json>& data)
{
    auto& log = LiveSyncRoutesDetail::feed(service);
    // The row is written before the event goes out, so a client that asks for changes as soon as
    // it is notified finds it.
    log.append(account, QStringLiteral("artifact"), artifactId, data);
    log.publish(account, {QStringLiteral("artifact")});
}

// The task is read here and not passed in, so the caller must have stored its new state before
// calling.
void recordTaskChange(LocalService& service, const QString& account, const QString& taskId)
{
    auto& log = LiveSyncRoutesDetail::feed(service);
    log.append(account, QStringLiteral("task"), taskId, taskJSON(service, taskId));
    log.publish(account, {QStringLiteral("task")});
}

// Only notifies the open streams; nothing enters the change log, so the changes route shows no
// trace of it.
void publishAccountTopics(LocalService& service, const QString& account, const QStringList& topics)
{
    LiveSyncRoutesDetail::feed(service).publish(account, topics);
}

void registerLiveSyncRoutes(LocalService& service)
{
    using namespace LiveSyncRoutesDetail;
    using Method = QHttpServerRequest::Method;
    // Creating the feed now prepares its tables and starts the keep-alive timer before the first
    // request.
    feed(service);

    // Registered on the HTTP server with a responder because the answer stays open. openEvents
    // therefore handles injected failures and request logging itself.
    service.http().route(QStringLiteral("/api/v4/events"), Method::Get,
                         [&service](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                             openEvents(service, request, std::move(responder));
                         });

    // Not being ready is reported in the body of a normal answer here, while the changes route
    // turns the same control into a 409.
    userRoute<>(service, QStringLiteral("/api/v4/mobile/sync/readiness"), Method::Get,
                [&service](const AccountUser& user, const QHttpServerRequest&) {
                    LiveSyncFeed& log = feed(service);
                    const Readiness state = log.controlFor(log.readiness, user.userId).value_or(Readiness{});
                    Json body = Json::object();
                    body["ready"] = state.ready;
                    if (state.retryAfterSeconds)
                        body["retryAfterSeconds"] = *state.retryAfterSeconds;
                    return jsonResponse(serializeJSON(body));
                });
    userRoute<>(service, QStringLiteral("/api/v4/mobile/sync/changes"), Method::Get,
                [&service](const AccountUser& user, const QHttpServerRequest& request) {
                    return changes(service, user, request);
                });

    service.route<>(QStringLiteral("/__local/events/publish"), Method::Post, [&service](const QHttpServerRequest& request) {
        return control(request, [&service](const Json& body) {
            QStringList topics;
            // topics is required; without it decoding fails and control() answers 400.
            for (const QString& topic : decodeMember<std::vector<QString>>(body, "topics", {}))
                topics << topic;
            feed(service).publish(controlAccount(body), topics, decodeOptionalMember<QString>(body, "eventId", {}));
            return jsonResponse(R"({"success":true})");
        });
    });
    service.route<>(QStringLiteral("/__local/events/end"), Method::Post, [&service](const QHttpServerRequest& request) {
        return control(request, [&service](const Json& body) {
            feed(service).end(controlAccount(body));
            return jsonResponse(R"({"success":true})");
        });
    });
    service.route<>(QStringLiteral("/__local/events/next"), Method::Post, [&service](const QHttpServerRequest& request) {
        return control(request, [&service](const Json& body) {
            NextStreamAnswer answer;
            answer.status = int(decodeMember<qint64>(body, "status", {}));
            answer.retryAfter = decodeOptionalMember<QString>(body, "retryAfter", {});
            const qint64 count = decodeOptionalMember<qint64>(body, "count", {}).value_or(1);
            // Entries join the end of the queue, so several posts play back in order. A count of 0
            // or less adds nothing.
            for (qint64 i = 0; i < count; ++i)
                feed(service).nextStreamAnswers.push_back(answer);
            return jsonResponse(R"({"success":true})");
        });
    });
    service.route<>(QStringLiteral("/__local/events/streams"), Method::Get, [&service](const QHttpServerRequest& request) {
        const QString userId = request.query().queryItemValue(QStringLiteral("userId"), QUrl::FullyDecoded);
        Json body = Json::object();
        // An absent or empty userId counts the streams of all accounts.
        body["open"] = feed(service).openCount(userId.isEmpty() ? everyAccount : userId);
        return jsonResponse(serializeJSON(body));
    });
    service.route<>(QStringLiteral("/__local/sync/readiness"), Method::Post, [&service](const QHttpServerRequest& request) {
        return control(request, [&service](const Json& body) {
            Readiness state;
            state.ready = decodeMember<bool>(body, "ready", {});
            state.retryAfterSeconds = decodeOptionalMember<qint64>(body, "retryAfterSeconds", {});
            // Stays in force until another post replaces it; serving a request does not use it up.
            feed(service).readiness[controlAccount(body)] = state;
            return jsonResponse(R"({"success":true})");
        });
    });
    service.route<>(QStringLiteral("/__local/sync/expire-cursor"), Method::Post, [&service](const QHttpServerRequest& request) {
        return control(request, [&service](const Json& body) {
            // Set once and removed by the first matching request that carries a cursor.
            feed(service).expiringCursors[controlAccount(body)] = true;
            return jsonResponse(R"({"success":true})");
        });
    });
    service.route<>(QStringLiteral("/__local/sync/conflict"), Method::Post, [&service](const QHttpServerRequest& request) {
        return control(request, [&service](const Json& body) {
            const QString message = decodeOptionalMember<QString>(body, "message", {}).value_or(QStringLiteral("syncNotReady"));
            const int count = int(decodeOptionalMember<qint64>(body, "count", {}).value_or(1));
            // Replaces an earlier entry for the same account, so the counts of two posts do not
            // add up.
            feed(service).conflicts[controlAccount(body)] = {message, count};
            return jsonResponse(R"({"success":true})");
        });
    });
}

} // namespace KestraneLocalService
