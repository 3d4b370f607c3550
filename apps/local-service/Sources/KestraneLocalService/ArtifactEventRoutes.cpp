// GET /api/v4/artifacts/{id}/events: the artifact's change feed as
// server-sent events, written as changes happen.
// POST /__local/artifacts/{id}/events: raises the artifact's sequence.
// POST /__local/artifacts/{id}/events/revoke {userId?}: the account (or every
// account) loses access: open feeds get "access_revoked" and close, later
// ones are refused with 403.
#include <KestraneLocalService/ArtifactEventFeed.h>
#include <KestraneLocalService/ArtifactStore.h>
#include <KestraneLocalService/EventStreamSet.h>
#include <KestraneLocalService/LocalAuth.h>
#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QTimer>

#include <memory>


namespace KestraneLocalService {

namespace ArtifactEventRoutesDetail {

using Status = QHttpServerResponder::StatusCode;

// Comment frames keep idle feeds well inside the client's 120 s.
constexpr int keepAliveIntervalMs = 15000;

// Gives the one form under which the tables and streams know an artifact: a UUID loses its braces
// and goes to lower case, so differently written copies of an id meet on one key. Text that QUuid
// reads as null stays as it is. Applying it twice changes nothing, which raise() relies on when it
// hands its key to sequence().
QString artifactKey(const QString& id)
{
    const QUuid uuid(id);
    return uuid.isNull() ? id : uuid.toString(QUuid::WithoutBraces).toLower();
}

// Keeps the sequences and revocations in the service's database and the open streams in memory. It
// is a child of the service, which therefore deletes it, and feed() finds it again among the
// service's children.
class ArtifactEventFeed : public QObject {
public:
    explicit ArtifactEventFeed(LocalService& service) : QObject(&service), m_service(service)
    {
        // feed() looks the object up by this name. Without it each call would build another feed
        // with its own empty stream set, and raised events would miss the clients connected to an
        // earlier one.
        setObjectName(QStringLiteral("ArtifactEventFeed"));
        QString error;
        // Every query below needs these two tables, so a failure here ends the process instead of
        // surfacing later in a request.
        if (!m_service.database().ensureSchema(
                {QStringLiteral("CREATE TABLE IF NOT EXISTS artifact_event_sequences ("
                                "artifact TEXT PRIMARY KEY, sequence INTEGER NOT NULL)"),
                 QStringLiteral("CREATE TABLE IF NOT EXISTS artifact_event_revocations ("
                                "account TEXT NOT NULL, artifact TEXT NOT NULL, PRIMARY KEY (account, artifact))")},
                &error))
            qFatal("cannot create the artifact event tables; error=%s", qPrintable(error));
        m_keepAlive.setInterval(keepAliveIntervalMs);
        // A line that starts with a colon is a comment in the event-stream format: clients drop
        // it, but the bytes keep the connection from looking idle.
        connect(&m_keepAlive, &QTimer::timeout, this, [this] { m_streams.writeToAll(": keep-alive\n\n"); });
        m_keepAlive.start();
    }

    qint64 sequence(const QString& artifactID)
    {
        const auto value = m_service.database().scalar(
            QStringLiteral("SELECT sequence FROM artifact_event_sequences WHERE artifact = ?"), {artifactKey(artifactID)});
        return value ? value->toLongLong() : 0;
    }

    qint64 raise(const QString& artifactID)
    {
        const QString key = artifactKey(artifactID);
        // An artifact without a row reads as 0, so its first change gets 1, the next one 2, and so
        // on.
        const qint64 next = sequence(key) + 1;
        m_service.database().run(QStringLiteral("INSERT INTO artifact_event_sequences (artifact, sequence) VALUES (?, ?) "
                                                "ON CONFLICT(artifact) DO UPDATE SET sequence = excluded.sequence"),
                                 {key, next});
        // The new number is stored before the streams hear of it, so a client that reconnects on
        // seeing the frame finds at least that number in the table.
        m_streams.writeWhere(changedFrame(next), [&](const EventStreamSet::Stream& s) { return s.artifact == key; });
        return next;
    }

    // Without an account the row is stored under '*', which isRevoked() matches for everyone.
    // Revoking twice is harmless, since the pair is the primary key and the second insert is
    // ignored.
    void revoke(const QString& artifactID, const std::optional<QString>& account)
    {
        const QString key = artifactKey(artifactID);
        if (account)
            m_service.database().run(
                QStringLiteral("INSERT OR IGNORE INTO artifact_event_revocations (account, artifact) VALUES (?, ?)"),
                {*account, key});
        else
            m_service.database().run(
                QStringLiteral("INSERT OR IGNORE INTO artifact_event_revocations (account, artifact) VALUES ('*', ?)"), {key});
        // The row is in place before the streams close, so a client that reconnects at once is
        // already refused by decide(). Without an account, all streams of the artifact are closed.
        m_streams.closeWhere(
            [&](const EventStreamSet::Stream& s) { return s.artifact == key && (!account || s.account == *account); },
            "event: access_revoked\ndata: {}\n\n");
    }

    bool isRevoked(const QString& artifactID, const QString& account)
    {
        // COUNT(*) yields a row even when nothing matches, so the result can be dereferenced
        // without a test.
        return m_service.database()
            .scalar(QStringLiteral("SELECT COUNT(*) FROM artifact_event_revocations WHERE artifact = ? AND account IN (?, '*')"),
                    {artifactKey(artifactID), account})
            ->toLongLong()
            > 0;
    }

    // Opens a feed on the responder and catches the client up after `after`.
    void open(QHttpServerResponder&& responder, const QString& artifactID, const QString& account,
              std::optional<qint64> after)
    {
        EventStreamSet::Stream& stream = m_streams.open(std::move(responder), account, artifactKey(artifactID));
        const qint64 current = sequence(artifactID);
        // Catching up takes one frame with the current number, not a replay of each missed change.
        // With the client at 3 and the artifact at 7 it gets a single frame with id 7; with the
        // client at 7 it gets only the comment. A client that names no number counts as 0, so it
        // hears at once of an artifact that has ever changed.
        EventStreamSet::write(stream, current > after.value_or(0) ? changedFrame(current) : QByteArray(": connected\n\n"));
    }

    int openCount(const QString& artifactID)
    {
        const QString key = artifactKey(artifactID);
        return m_streams.countWhere([&](const EventStreamSet::Stream& s) { return s.artifact == key; });
    }

private:
    // The id line is what a client sends back as Last-Event-ID when it reconnects, so it carries
    // the same number as the data. The empty line at the end completes the event.
    static QByteArray changedFrame(qint64 sequence)
    {
        return "id: " + QByteArray::number(sequence) + "\nevent: artifact_event\ndata: {\"contractVersion\":1,\"sequence\":"
            + QByteArray::number(sequence) + "}\n\n";
    }

    LocalService& m_service;
    EventStreamSet m_streams;
    QTimer m_keepAlive;
};

// Creates the feed on first use and returns the same object afterwards. The new object is not
// leaked: its constructor makes the service its parent.
ArtifactEventFeed& feed(LocalService& service)
{
    if (auto* existing = service.findChild<ArtifactEventFeed*>(QStringLiteral("ArtifactEventFeed"), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new ArtifactEventFeed(service);
}

// The artifact belongs to the account: one of its living artifacts, one
// with documents of its own, or one it uploaded. Another account's is forbidden.
Status ownership(LocalService& service, const QString& account, const QString& artifactID)
{
    const QString key = artifactKey(artifactID);
    QSqlQuery owners = service.database().run(
        QStringLiteral("SELECT account FROM lifecycle_records WHERE kind = 'artifact' AND id = ?"), {key});
    // Remembers that some other account has the artifact. It must not end the search, because a
    // later source may still show that this account has it too; it only decides between 403 and
    // 404 at the end.
    bool foreign = false;
    while (owners.next()) {
        if (owners.value(0).toString() == account)
            return Status::Ok;
        foreign = true;
    }
    QSqlQuery documents = service.database().run(
        QStringLiteral("SELECT DISTINCT account FROM artifact_documents WHERE artifact = ?"), {key});
    while (documents.next()) {
        if (documents.value(0).toString() == account)
            return Status::Ok;
        foreign = true;
    }
    ArtifactStore store(service);
    if (store.artifact(account, artifactID))
        return Status::Ok;
    return foreign ? Status::Forbidden : Status::NotFound;
}

// What a feed request gets: its status and, for 200, whose feed from where.
struct FeedDecision {
    Status status = Status::Ok;
    QString account;
    std::optional<qint64> after;
};

// Checks in a fixed order: who is asking (401), whether the artifact is theirs (403 or 404), then
// whether access was revoked (403). The account stays empty when the request is unauthorized.
FeedDecision decide(LocalService& service, const QString& artifactID, const QHttpServerRequest& request)
{
    FeedDecision decision;
    const auto account = authorizedUserID(service, request);
    if (!account) {
        decision.status = Status::Unauthorized;
        return decision;
    }
    decision.account = *account;
    decision.status = ownership(service, *account, artifactID);
    if (decision.status == Status::Ok && feed(service).isRevoked(artifactID, *account))
        decision.status = Status::Forbidden;
    // A header that is not a whole number is ignored and the feed starts as if none had been sent;
    // it does not make the request fail.
    const QByteArray lastEventID = request.value("Last-Event-ID");
    if (!lastEventID.isEmpty()) {
        bool ok = false;
        const qint64 value = lastEventID.toLongLong(&ok);
        if (ok)
            decision.after = value;
    }
    return decision;
}

// Uses up the responder in each case: an accepted feed moves it into the stream set, where it
// stays open, and the refusals write one response and finish. The default branch serves NotFound,
// the remaining status that ownership() gives.
void answerEvents(LocalService& service, const QString& artifactID, const QString& path, const FeedDecision& decision,
                  QHttpServerResponder&& responder)
{
    LocalService::logRequest("GET", path, static_cast<int>(decision.status));
    switch (decision.status) {
    case Status::Ok:
        feed(service).open(std::move(responder), artifactID, decision.account, decision.after);
        return;
    case Status::Unauthorized:
        unauthorizedResponse().write(std::move(responder));
        return;
    case Status::Forbidden:
        errorResponse(decision.status, QStringLiteral("Access denied")).write(std::move(responder));
        return;
    default:
        errorResponse(decision.status, QStringLiteral("Artifact not found")).write(std::move(responder));
        return;
    }
}

} // namespace ArtifactEventRoutesDetail

qint64 raiseArtifactEvent(LocalService& service, const QString& artifactID)
{
    return ArtifactEventRoutesDetail::feed(service).raise(artifactID);
}

qint64 artifactEventSequence(LocalService& service, const QString& artifactID)
{
    return ArtifactEventRoutesDetail::feed(service).sequence(artifactID);
}

void registerArtifactEventRoutes(LocalService& service)
{
    using namespace ArtifactEventRoutesDetail;
    // Builds the feed during registration, so its tables exist and its keep-alive timer runs
    // before the first request arrives.
    feed(service);

    service.http().route(
        QStringLiteral("/api/v4/artifacts/<arg>/events"), QHttpServerRequest::Method::Get,
        [&service](const QString& artifactID, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            std::optional<LocalService::InjectedFailure> failure;
            // A true result means the request has been dealt with, so the handler must not touch
            // the responder again. Otherwise `failure` may still ask for a delay.
            if (service.answerInjectedFailure(request, responder, failure))
                return;
            const FeedDecision decision = decide(service, artifactID, request);
            const QString path = request.url().path();
            if (failure && failure->delayMs > 0) {
                // The responder can only be moved, so the delayed call shares it through a
                // pointer. The status in `decision` is settled before the wait, while the sequence
                // is read when the feed opens after it.
                auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
                // The client may leave during the delay. The QPointer turns null if the socket is
                // destroyed, and the state test below covers a socket that still exists but is no
                // longer connected.
                QPointer<QTcpSocket> socket = held->socket();
                QTimer::singleShot(failure->delayMs, &service, [&service, held, socket, artifactID, path, decision] {
                    if (socket && socket->state() == QAbstractSocket::ConnectedState)
                        answerEvents(service, artifactID, path, decision, std::move(*held));
                });
                return;
            }
            answerEvents(service, artifactID, path, decision, std::move(responder));
        });

    service.route<QString>(QStringLiteral("/__local/artifacts/<arg>/events"), QHttpServerRequest::Method::Post,
                           [&service](const QString& artifactID, const QHttpServerRequest&) {
                               KestraneFoundation::Json body = KestraneFoundation::Json::object();
                               body["sequence"] = feed(service).raise(artifactID);
                               return jsonResponse(KestraneFoundation::serializeJSON(body));
                           });

    service.route<QString>(QStringLiteral("/__local/artifacts/<arg>/events/revoke"), QHttpServerRequest::Method::Post,
                           [&service](const QString& artifactID, const QHttpServerRequest& request) {
                               std::optional<QString> account;
                               try {
                                   // An empty body leaves the account unset, which revokes access
                                   // for everyone. A body that cannot be parsed is answered with
                                   // 400 before anything is revoked.
                                   if (!request.body().trimmed().isEmpty())
                                       account = KestraneFoundation::decodeOptionalMember<QString>(
                                           KestraneFoundation::parseJSON(request.body()), "userId", {});
                               } catch (const std::exception& e) {
                                   return errorResponse(Status::BadRequest, QString::fromUtf8(e.what()));
                               }
                               feed(service).revoke(artifactID, account);
                               return jsonResponse(R"({"success":true})");
                           });
}

} // namespace KestraneLocalService
