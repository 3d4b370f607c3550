// The live-transcription socket: GET /api/v3/artifacts/{id}/live-transcription
// ?source=&sampleRate=48000&captureOffsetMs=[&recordingSessionId=] upgraded to a
// WebSocket. The service answers "ready", transcribes the binary audio with
// the deterministic transcriber ("partial" per second of an open segment,
// "state" when a segment closes) and answers "end" with "complete".
//
// Test controls:
//   POST /__local/live-transcription/failures {source?, count?, refuse?,
//        readyDelayMs?, withholdReady?, completeDelayMs?, withholdComplete?,
//        dropAfterFrames?}: what the next sockets (of a source) get;
//   GET  /__local/live-transcription: every socket with its frames and their
//        arrival times, the remainder, "end" and the close code.
#include <KestraneLocalService/ArtifactStore.h>
#include <KestraneLocalService/LiveMeetingStateStore.h>
#include <KestraneLocalService/LiveTranscriber.h>
#include <KestraneLocalService/LocalAuth.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>

#include <memory>
#include <vector>

namespace KestraneLocalService {

namespace LiveTranscriptionRoutesDetail {

using KestraneFoundation::Json;

// What the next sockets get instead of the ordinary exchange.
struct SocketFailure {
    QString source; // empty: either source
    bool refuse = false;           // closed at once with 1013, before "ready"
    // Milliseconds counted from the end of accept's setup; zero or less sends "ready" at once.
    int readyDelayMs = 0;
    bool withholdReady = false;
    // Milliseconds counted from the arrival of "end"; zero or less sends "complete" at once.
    int completeDelayMs = 0;
    bool withholdComplete = false;
    int dropAfterFrames = -1;      // the connection is cut after this many binary frames
    // How many more sockets a queued entry serves; the route that queues entries keeps it at 1 or
    // more.
    int remaining = 1;
};

// One accepted socket together with the record of its exchange. The record outlives the socket:
// when the connection ends the socket pointer becomes null, and the rest stays for the report.
struct Connection {
    int id = 0;
    QString artifactID;
    QString session;
    QString source;
    qint64 captureOffsetMs = 0;
    std::unique_ptr<QWebSocket> socket;
    std::unique_ptr<LiveTranscriber> transcriber;
    // Started on acceptance; the arrival times of frames are measured from there.
    QElapsedTimer clock;
    SocketFailure failure; // remaining 0: none
    Json frames = Json::array();
    int binaryFrames = 0;
    // Size of the latest binary frame, kept because only "end" shows that it was the last one.
    qint64 lastBinaryBytes = 0;
    std::optional<qint64> remainderBytes;
    bool endReceived = false;
    bool readySent = false;
    bool completeSent = false;
    bool dropped = false;
    // Empty while the connection is open, and also after a deliberate cut, which has no close
    // code.
    std::optional<int> closeCode;
    QString closedBy; // "policy", "refused", "client", "dropped"
};

// Runs the exchange for all sockets and keeps the queued failures. A socket is checked first, then
// gets a Connection, and its signal handlers drive the transcriber from there. The handlers hold
// references to the Connection, so an entry must not be erased or replaced while its socket can
// still signal. Holding entries by unique_ptr keeps their addresses fixed when the vector grows.
struct Hub {
    LocalService* service = nullptr;
    std::shared_ptr<ArtifactStore> store;
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<SocketFailure> failures;
    int nextID = 1;

    // Lists connections in order of acceptance, ended ones included. Sockets closed by the policy
    // check do not appear, as they never get a Connection.
    Json describe() const
    {
        Json list = Json::array();
        for (const auto& c : connections) {
            Json entry = Json::object();
            entry["id"] = c->id;
            entry["artifactId"] = c->artifactID.toStdString();
            entry["source"] = c->source.toStdString();
            entry["captureOffsetMs"] = c->captureOffsetMs;
            // The "-" that accept stores for an absent session id is turned back into null here.
            entry["recordingSessionId"] = c->session == QLatin1String("-") ? Json(nullptr) : Json(c->session.toStdString());
            entry["frames"] = c->frames;
            entry["binaryFrames"] = c->binaryFrames;
            entry["remainderBytes"] = c->remainderBytes ? Json(*c->remainderBytes) : Json(nullptr);
            entry["endReceived"] = c->endReceived;
            entry["readySent"] = c->readySent;
            entry["completeSent"] = c->completeSent;
            entry["open"] = c->socket != nullptr;
            entry["closeCode"] = c->closeCode ? Json(*c->closeCode) : Json(nullptr);
            entry["closedBy"] = c->closedBy.isEmpty() ? Json(nullptr) : Json(c->closedBy.toStdString());
            list.push_back(std::move(entry));
        }
        Json answer = Json::object();
        answer["sockets"] = std::move(list);
        return answer;
    }

    // Takes the oldest entry that fits the source, so one queued for "system" does not hold up a
    // microphone socket. An entry with count 2 serves two sockets and is then erased.
    SocketFailure takeFailure(const QString& source)
    {
        for (auto it = failures.begin(); it != failures.end(); ++it) {
            if (!it->source.isEmpty() && it->source != source)
                continue;
            // Copied before the count goes down, so the copy has a remaining count of at least 1
            // and reads as active even on the last use.
            SocketFailure taken = *it;
            if (--it->remaining <= 0)
                failures.erase(it);
            return taken;
        }
        SocketFailure none;
        none.remaining = 0;
        return none;
    }

    static void sendJSON(Connection& c, const Json& message)
    {
        // Delayed answers and later updates may find the socket already released; the message is
        // then dropped.
        if (c.socket)
            c.socket->sendTextMessage(QString::fromUtf8(KestraneFoundation::serializeJSON(message)));
    }

    // A closed segment enters the live meeting document, which goes out whole.
    void publishClosed(Connection& c, const LiveTranscriber::Segment& segment)
    {
        // Load, change and save run on the stored document for this artifact and session, so
        // sockets that share both add to the same transcript. Both sources without a session id
        // meet under "-".
        Json state = loadLiveMeetingState(service->database(), c.artifactID, c.session);
        state["transcriptSegments"].push_back(segment.json());
        state["revision"] = state["revision"].get<std::int64_t>() + 1;
        state["updatedAt"] = ArtifactStore::now().toStdString();
        // Saved before sending, so the client is not told of a state that is not yet stored, and
        // before the move below empties the local copy.
        saveLiveMeetingState(service->database(), c.artifactID, c.session, state);
        Json message = Json::object();
        message["type"] = "state";
        message["state"] = std::move(state);
        sendJSON(c, message);
    }

    // Ends the record's hold on its socket. A second call finds no socket and changes nothing, so
    // the first recorded ending stands.
    void release(Connection& c, std::optional<int> code, const QString& by)
    {
        if (!c.socket)
            return;
        c.closeCode = code;
        if (c.closedBy.isEmpty())
            c.closedBy = by;
        // Cuts off the handlers first, so that nothing the socket still emits reaches this
        // Connection. Deletion is deferred because this runs inside the socket's own signals.
        c.socket->disconnect();
        c.socket.release()->deleteLater();
    }

    // Turns away a socket that has no Connection, with 1008 both in the log and on the wire.
    void closeWithPolicy(std::unique_ptr<QWebSocket> socket, const QString& reason)
    {
        LocalService::logRequest("GET", socket->requestUrl().path(), 1008);
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
        // The closing handshake needs the socket to outlive this call, so ownership passes to the
        // two deletions below: on disconnect, or after five seconds if the peer does not finish
        // the close.
        QWebSocket* raw = socket.release();
        QObject::connect(raw, &QWebSocket::disconnected, raw, &QObject::deleteLater);
        QTimer::singleShot(5000, raw, &QObject::deleteLater);
    }

    void accept(std::unique_ptr<QWebSocket> socket)
    {
        const QUrl url = socket->requestUrl();
        static const QRegularExpression pathPattern(QStringLiteral("^/api/v3/artifacts/([^/]+)/live-transcription$"));
        // Matched while still encoded, so an id such as "a%2Fb" stays one path segment; it is
        // decoded only after the match.
        const auto match = pathPattern.match(url.path(QUrl::FullyEncoded));
        const QUrlQuery query(url);
        const QString source = query.queryItemValue(QStringLiteral("source"), QUrl::FullyDecoded);
        bool offsetOK = false;
        const qint64 offset = query.queryItemValue(QStringLiteral("captureOffsetMs")).toLongLong(&offsetOK);
        // Lower case gives one session one key, however the client spells its UUID.
        QString session = query.queryItemValue(QStringLiteral("recordingSessionId"), QUrl::FullyDecoded).toLower();
        // The source must be named exactly, the rate must be the text "48000", and a missing or
        // non-numeric offset fails through offsetOK. The session id may be absent, but if present
        // it must parse as a non-null UUID.
        if (!match.hasMatch() || (source != QLatin1String("microphone") && source != QLatin1String("system"))
            || query.queryItemValue(QStringLiteral("sampleRate")) != QLatin1String("48000") || !offsetOK || offset < 0
            || (!session.isEmpty() && QUuid::fromString(session).isNull())) {
            closeWithPolicy(std::move(socket), QStringLiteral("Invalid live transcription request"));
            return;
        }
        if (session.isEmpty())
            session = QStringLiteral("-");
        const QByteArray authorization = socket->request().rawHeader("Authorization");
        std::optional<QString> account;
        if (authorization.startsWith("Bearer "))
            account = verifyIDToken(*service, QString::fromUtf8(authorization.mid(7)));
        const QString artifactID = QUrl::fromPercentEncoding(match.captured(1).toUtf8());
        // A missing or rejected token and an artifact the account cannot get end with the same
        // reason, so the client cannot tell which it was.
        if (!account || !store->artifact(*account, artifactID)) {
            closeWithPolicy(std::move(socket), QStringLiteral("Not allowed"));
            return;
        }
        LocalService::logRequest("GET", url.path(), 101);

        auto connection = std::make_unique<Connection>();
        Connection& c = *connection;
        c.id = nextID++;
        c.artifactID = artifactID;
        c.session = session;
        c.source = source;
        c.captureOffsetMs = offset;
        c.transcriber = std::make_unique<LiveTranscriber>(source, offset);
        // Taken only after all checks, so a socket closed by policy does not use up a queued
        // failure.
        c.failure = takeFailure(source);
        c.clock.start();
        c.socket = std::move(socket);
        connections.push_back(std::move(connection));

        QWebSocket* ws = c.socket.get();
        // The socket is also the context object of its handlers, so they go away with it.
        QObject::connect(ws, &QWebSocket::binaryMessageReceived, ws, [this, &c](const QByteArray& data) {
            Json frame = Json::object();
            frame["type"] = "binary";
            frame["bytes"] = data.size();
            frame["atMs"] = c.clock.elapsed();
            c.frames.push_back(std::move(frame));
            ++c.binaryFrames;
            c.lastBinaryBytes = data.size();
            // A frame may complete no second, one or several. With frames of 9600 bytes, a tenth
            // of a second each, every tenth frame yields an update if there is a segment to extend
            // or close.
            for (const LiveTranscriber::Update& update : c.transcriber->feed(data)) {
                if (update.kind == LiveTranscriber::Update::Kind::partial) {
                    Json message = Json::object();
                    message["type"] = "partial";
                    message["segment"] = update.segment.json();
                    sendJSON(c, message);
                } else {
                    publishClosed(c, update.segment);
                }
            }
            // Checked after the frame is recorded and transcribed, so with a limit of 3 the third
            // frame still counts and its updates are sent before the cut. A limit of 0 cuts at the
            // first frame too, since nothing is checked before one arrives.
            if (c.failure.remaining > 0 && c.failure.dropAfterFrames >= 0 && c.binaryFrames >= c.failure.dropAfterFrames) {
                c.dropped = true;
                // The raw pointer is kept because release empties c.socket. Releasing before the
                // abort detaches the disconnected handler, so the ending is recorded as "dropped"
                // and not "client".
                QWebSocket* cut = c.socket.get();
                release(c, std::nullopt, QStringLiteral("dropped"));
                cut->abort();
            }
        });
        QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [this, &c](const QString& text) {
            Json frame = Json::object();
            frame["type"] = "text";
            frame["text"] = text.toStdString();
            frame["atMs"] = c.clock.elapsed();
            c.frames.push_back(std::move(frame));
            // Other texts and a repeated "end" are recorded as frames but have no further effect.
            if (text != QLatin1String("end") || c.endReceived)
                return;
            c.endReceived = true;
            // A full frame is 9600 bytes, 100 ms of audio. A last frame of 4000 bytes is reported
            // as a remainder of 4000; a full last frame, or no audio at all, leaves the value
            // null.
            if (c.binaryFrames > 0 && c.lastBinaryBytes != 9600)
                c.remainderBytes = c.lastBinaryBytes;
            // The open segment is published before "complete" is considered, so its "state"
            // message comes first and goes out even when "complete" is withheld.
            if (auto last = c.transcriber->finish())
                publishClosed(c, *last);
            if (c.failure.remaining > 0 && c.failure.withholdComplete)
                return;
            auto complete = [this, &c] {
                Json message = Json::object();
                message["type"] = "complete";
                sendJSON(c, message);
                c.completeSent = c.socket != nullptr;
            };
            // With the socket as context, the timer does not fire once the socket has been
            // destroyed.
            if (c.failure.remaining > 0 && c.failure.completeDelayMs > 0)
                QTimer::singleShot(c.failure.completeDelayMs, c.socket.get(), complete);
            else
                complete();
        });
        QObject::connect(ws, &QWebSocket::disconnected, ws, [this, &c] {
            // The close code is read while the socket is still held, since release gives it up.
            release(c, c.socket ? std::optional<int>(int(c.socket->closeCode())) : std::nullopt, QStringLiteral("client"));
        });

        if (c.failure.remaining > 0 && c.failure.refuse) {
            c.closedBy = QStringLiteral("refused");
            c.closeCode = 1013; // try again later
            QWebSocket* refused = c.socket.get();
            // Detaches the handlers connected above, so the close cannot overwrite the refusal
            // just recorded.
            refused->disconnect();
            refused->close(static_cast<QWebSocketProtocol::CloseCode>(1013), QStringLiteral("Refused"));
            // The record lets go without deleting: the socket must live on until its close is
            // through, and the two deletions below then take care of it.
            c.socket.release();
            QObject::connect(refused, &QWebSocket::disconnected, refused, &QObject::deleteLater);
            QTimer::singleShot(5000, refused, &QObject::deleteLater);
            return;
        }
        // Only the answer is left out. The handlers are already connected, so audio sent without
        // waiting for "ready" is still transcribed.
        if (c.failure.remaining > 0 && c.failure.withholdReady)
            return;
        auto ready = [this, &c] {
            Json message = Json::object();
            message["type"] = "ready";
            sendJSON(c, message);
            // Set by whether a socket was there to send on, so a delayed answer that comes too
            // late is not reported as sent.
            c.readySent = c.socket != nullptr;
        };
        if (c.failure.remaining > 0 && c.failure.readyDelayMs > 0)
            QTimer::singleShot(c.failure.readyDelayMs, ws, ready);
        else
            ready();
    }
};

} // namespace LiveTranscriptionRoutesDetail

// Sets up the plain-request answer, the socket handler and the two test controls around one shared
// hub. The handlers that capture the hub keep it alive after this function returns.
void registerLiveTranscriptionRoutes(LocalService& service)
{
    using LiveTranscriptionRoutesDetail::Hub;
    using LiveTranscriptionRoutesDetail::SocketFailure;
    auto hub = std::make_shared<Hub>();
    // A plain pointer, so the service must outlive each use of the hub.
    hub->service = &service;
    hub->store = std::make_shared<ArtifactStore>(service);

    // Qt hands over an upgrade only when a route takes the request, and then
    // unchecked: the route answers only plain requests, and each accepted socket
    // is checked here and closed with 1008 when it is not one the service serves.
    service.http().route(QStringLiteral("/api/v3/artifacts/<arg>/live-transcription"), QHttpServerRequest::Method::Get,
                         [](const QString&, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                             if (LocalService::isWebSocketUpgrade(request))
                                 return;
                             LocalService::logRequest(request, 426);
                             responder.write(QByteArrayLiteral(R"({"error":"Expected a WebSocket upgrade"})"),
                                             "application/json", QHttpServerResponder::StatusCode::UpgradeRequired);
                         });
    service.setFallbackWebSocketHandler([hub](std::unique_ptr<QWebSocket> socket) { hub->accept(std::move(socket)); });

    service.http().route(QStringLiteral("/__local/live-transcription"), QHttpServerRequest::Method::Get,
                         [hub](const QHttpServerRequest&) { return jsonAnswer(hub->describe()); });

    service.http().route(
        QStringLiteral("/__local/live-transcription/failures"), QHttpServerRequest::Method::Post,
        [hub](const QHttpServerRequest& request) {
            return guarded([&] {
                const Json body = requestObject(request);
                using KestraneFoundation::decodeOptionalMember;
                // Members left out of the body fall back to the ordinary exchange, with a count of
                // 1 and -1 for no cut.
                SocketFailure failure;
                failure.source = decodeOptionalMember<QString>(body, "source", {}).value_or(QString());
                failure.remaining = decodeOptionalMember<int>(body, "count", {}).value_or(1);
                failure.refuse = decodeOptionalMember<bool>(body, "refuse", {}).value_or(false);
                failure.readyDelayMs = decodeOptionalMember<int>(body, "readyDelayMs", {}).value_or(0);
                failure.withholdReady = decodeOptionalMember<bool>(body, "withholdReady", {}).value_or(false);
                failure.completeDelayMs = decodeOptionalMember<int>(body, "completeDelayMs", {}).value_or(0);
                failure.withholdComplete = decodeOptionalMember<bool>(body, "withholdComplete", {}).value_or(false);
                failure.dropAfterFrames = decodeOptionalMember<int>(body, "dropAfterFrames", {}).value_or(-1);
                // Zero is the mark for no failure, so a lower count would queue an entry without
                // effect. The throw comes before the push and leaves the queue as it was.
                if (failure.remaining < 1)
                    throw RouteError(QHttpServerResponder::StatusCode::BadRequest, QStringLiteral("count must be at least 1"));
                // Added at the back while takeFailure searches from the front, so entries for the
                // same source are used in the order they were posted.
                hub->failures.push_back(failure);
                return jsonAnswer(Json{{"success", true}});
            });
        });
}

} // namespace KestraneLocalService
