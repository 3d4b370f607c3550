// The realtime side of a voice session: one WebSocket per live session at
// /__local/realtime/<sessionId>, which the stand-in voice page uses as its event
// channel. It is deterministic: on connect it sends "session.started" (unless
// withheld), then whatever a test scripted; it answers "session.close" with
// "session.closed", and a "response.create" that follows a function output
// (an item "response.item.create" or "conversation.item.create" adds) with one
// spoken answer. Nothing else happens on its own.
//
//   GET  /__local/realtime/<sessionId>   {sessionId, connected, events}: the client
//        events received, in order
//   POST /__local/realtime {sessionId?, withholdStart?, answer?, events?, standIn?, reason?, drop?}
//        withholdStart and answer set a session's behaviour (without a
//        sessionId: of the sessions connecting from now on); events are sent
//        in order (kept until the session connects); standIn ("mediaError",
//        "sendError" or "connectionError" with reason) makes the page post that
//        message; drop closes the session's socket. events, standIn and drop
//        without a sessionId go to the session connected last.
//
// The stand-in voice page is written to <data>/voice-bridge-resources.
#include <KestraneLocalService/ArtifactStore.h>

#include <QSqlQuery>
#include <QWebSocket>

#include <deque>
#include <memory>

namespace KestraneLocalService {

using namespace KestraneFoundation;

namespace RealtimeSimulatorDetail {

using Status = QHttpServerResponder::StatusCode;

// Shared by the GET route, the WebSocket route and accept(), which cuts it off the path to get the
// session id. The final slash is part of it, so the cut leaves the bare id.
const QString socketPrefix = QStringLiteral("/__local/realtime/");

// How a session acts towards its client. A copy is taken when the session's record is made, so
// later changes to the defaults do not reach sessions that already have a record.
struct Behaviour {
    bool withholdStart = false;
    QString answer = QStringLiteral("It is done.");
};

// What is kept for one session. It outlives its socket: after a drop or a reconnect, the received
// events, the queue and the answer count carry on where they were.
struct Session {
    QString id;
    Behaviour behaviour;
    std::unique_ptr<QWebSocket> socket;
    // Text that is not a JSON object is kept here too, as a plain string, so a test can see it.
    Json received = Json::array();
    // Events sent while no socket was connected, oldest first; accept() empties it.
    std::deque<Json> queued;
    // Set by a function output item and cleared by the next "response.create", which is then
    // answered.
    bool functionOutputPending = false;
    // Numbers the answers, so ids stay distinct across reconnects of the same session.
    int answers = 0;
};

// Holds the session records and does the work behind the routes. Records are made on demand by
// session() and are not removed while the simulator lives, which lets socket handlers keep plain
// pointers to them.
class Simulator {
public:
    explicit Simulator(LocalService& service) : m_service(service) {}

    ~Simulator()
    {
        // The service is going away: its sockets close without reporting back.
        for (auto& [id, session] : m_sessions) {
            // Destroying a connected socket can emit disconnected, and the handler from accept()
            // would then reach into a session that is itself being torn down. Dropping the
            // handlers first prevents that.
            if (session->socket)
                session->socket->disconnect();
        }
    }

    bool sessionExists(const QString& id)
    {
        return m_service.database().run(QStringLiteral("SELECT 1 FROM voice_sessions WHERE session_id = ?"), {id}).next();
    }

    // The session's record, made on first use; nothing for an id no live session has.
    Session* session(const QString& id)
    {
        // A session with a record is returned without asking the database again, so it stays
        // usable here even if its row has gone.
        if (const auto found = m_sessions.find(id); found != m_sessions.end())
            return found->second.get();
        if (!sessionExists(id))
            return nullptr;
        auto made = std::make_unique<Session>();
        made->id = id;
        // The defaults are fixed for the session at this moment, which may be before it connects:
        // a read() or a control() naming the id makes the record as well.
        made->behaviour = m_defaults;
        return m_sessions.emplace(id, std::move(made)).first->second.get();
    }

    // A socket that is still closing does not count as connected, so events sent in that time go
    // to the queue.
    static bool connected(const Session& session)
    {
        return session.socket && session.socket->state() == QAbstractSocket::ConnectedState;
    }

    // Sends at once or queues. An event sent now is not held behind queued ones, as accept()
    // drains the queue right after connecting.
    void send(Session& session, const Json& event)
    {
        if (connected(session))
            session.socket->sendTextMessage(QString::fromUtf8(serializeJSON(event)));
        else
            session.queued.push_back(event);
    }

    // Takes ownership of a socket and hands its deletion to the event loop. It may be called from
    // one of the socket's own signals, where deleting it directly would destroy the sender while
    // it is still emitting.
    static void closeLater(std::unique_ptr<QWebSocket> socket)
    {
        QWebSocket* raw = socket.release();
        // Must come before the connect below, which it would otherwise undo. It also removes the
        // handlers from accept(), so a replaced socket can't report back to its session.
        raw->disconnect();
        QObject::connect(raw, &QWebSocket::disconnected, raw, &QObject::deleteLater);
        // An unconnected socket emits no further disconnected signal, so waiting for one would
        // leak it.
        if (raw->state() == QAbstractSocket::UnconnectedState)
            raw->deleteLater();
        else
            raw->close();
    }

    // Attaches a new socket to its session. The order matters: an older socket is put away first,
    // then the handlers are connected, then "session.started" goes out, and the queued events
    // follow it.
    void accept(std::unique_ptr<QWebSocket> socket)
    {
        const QString path = socket->requestUrl().path();
        // For the path /__local/realtime/abc this looks up "abc".
        Session* s = session(path.mid(socketPrefix.size()));
        LocalService::logRequest("GET", path, s ? 101 : 404);
        if (!s) {
            // Closed here with a code and a reason for the client, since closeLater() closes
            // without either.
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("No such session"));
            closeLater(std::move(socket));
            return;
        }
        // The newest connection wins. The session keeps a single socket, and the older one is
        // closed without touching the record.
        if (s->socket)
            closeLater(std::move(s->socket));
        s->socket = std::move(socket);
        m_latest = s->id;
        QWebSocket* ws = s->socket.get();
        // The socket is the context object, so the connection ends with it. The captured session
        // pointer stays valid because records are held by unique_ptr and are not erased.
        QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [this, s](const QString& text) { receive(*s, text); });
        QObject::connect(ws, &QWebSocket::disconnected, ws, [s, ws] {
            // Acts only if the session still holds this very socket, so a late signal can't remove
            // a successor.
            if (s->socket.get() == ws)
                closeLater(std::move(s->socket));
        });
        if (!s->behaviour.withholdStart)
            send(*s, Json{{"type", "session.started"}, {"session", {{"id", s->id.toStdString()}}}});
        // The connection is tested on each round because send() puts an event back in the queue
        // when the socket is gone; without the test the loop would pop and requeue the same events
        // forever.
        while (!s->queued.empty() && connected(*s)) {
            const Json next = s->queued.front();
            s->queued.pop_front();
            send(*s, next);
        }
    }

    // Records what the client sent, then reacts to the few event types that call for it. Recording
    // comes first, so events without a reaction show up in read() as well.
    void receive(Session& session, const QString& text)
    {
        // With exceptions turned off, broken JSON gives a discarded value, which is recorded as
        // raw text below.
        Json event = Json::parse(text.toStdString(), nullptr, false);
        if (event.is_discarded() || !event.is_object()) {
            session.received.push_back(text.toStdString());
            return;
        }
        session.received.push_back(event);
        // A missing or non-string type becomes an empty string, which matches no branch, so get()
        // is not called on the wrong kind of value.
        const std::string type = event.value("type", Json()).is_string() ? event["type"].get<std::string>() : std::string();
        if (type == "session.close") {
            send(session, Json{{"type", "session.closed"}});
        } else if (type == "response.item.create" || type == "conversation.item.create") {
            const Json item = event.value("item", Json());
            // The object test must come first, since value() throws on anything that is not an
            // object, such as the null used when "item" is missing.
            if (item.is_object() && item.value("type", Json()) == "function_call_output")
                session.functionOutputPending = true;
        } else if (type == "response.create" && std::exchange(session.functionOutputPending, false)) {
            // The flag was cleared in the condition, so one function output earns one answer: a
            // second "response.create" without new output is recorded and left unanswered. Other
            // event types do not clear it, because the type is compared first.
            speak(session);
        }
    }

    // One spoken answer, as the realtime service reports it.
    void speak(Session& session)
    {
        // Incremented before use, so the first answer has the ids sim_resp_1 and sim_item_1.
        const int n = ++session.answers;
        const std::string responseId = "sim_resp_" + std::to_string(n);
        const std::string itemId = "sim_item_" + std::to_string(n);
        const std::string text = session.behaviour.answer.toStdString();
        const Json message{{"id", itemId}, {"type", "message"}, {"role", "assistant"}};
        // The full text travels as a single delta and is repeated in the done event. The shared
        // ids let a client tie the events of one answer together, from "response.created" to
        // "response.done".
        for (const Json& event : {
                 Json{{"type", "response.created"}, {"response", {{"id", responseId}, {"status", "in_progress"}}}},
                 Json{{"type", "response.output_item.added"}, {"response_id", responseId}, {"item", message}},
                 Json{{"type", "response.output_audio_transcript.delta"}, {"response_id", responseId}, {"item_id", itemId},
                      {"delta", text}},
                 Json{{"type", "response.output_audio_transcript.done"}, {"response_id", responseId}, {"item_id", itemId},
                      {"transcript", text}},
                 Json{{"type", "response.output_item.done"}, {"response_id", responseId}, {"item", message}},
                 Json{{"type", "response.done"},
                      {"response", {{"id", responseId}, {"status", "completed"}, {"output", Json::array({message})}}}},
             })
            send(session, event);
    }

    // Reports a session's state to a test. Asking about a live session that has not connected yet
    // succeeds, with connected false and an empty event list.
    QHttpServerResponse read(const QString& id)
    {
        Session* s = session(id);
        if (!s)
            throw RouteError(Status::NotFound, QStringLiteral("No such session."));
        return jsonAnswer(Json{{"sessionId", id.toStdString()}, {"connected", connected(*s)}, {"events", s->received}});
    }

    QHttpServerResponse control(const Json& body)
    {
        const std::optional<QString> id = decodeOptionalMember<QString>(body, "sessionId", {});
        const std::optional<bool> withhold = decodeOptionalMember<bool>(body, "withholdStart", {});
        const std::optional<QString> answer = decodeOptionalMember<QString>(body, "answer", {});
        const std::optional<Json> events = decodeOptionalMember<Json>(body, "events", {});
        const std::optional<QString> standIn = decodeOptionalMember<QString>(body, "standIn", {});
        const std::optional<QString> reason = decodeOptionalMember<QString>(body, "reason", {});
        const bool drop = decodeOptionalMember<bool>(body, "drop", {}).value_or(false);
        // An empty array passes, as all_of holds for no elements. It still counts as events below,
        // so it needs a session to go to.
        if (events && (!events->is_array() || !std::all_of(events->begin(), events->end(), [](const Json& e) { return e.is_object(); })))
            throw RouteError(Status::BadRequest, QStringLiteral("events must be an array of objects."));
        static const QStringList standInMessages{QStringLiteral("mediaError"), QStringLiteral("sendError"),
                                                 QStringLiteral("connectionError")};
        if (standIn && !standInMessages.contains(*standIn))
            throw RouteError(Status::BadRequest, QStringLiteral("Unknown stand-in message."));

        // Without an id these two change the defaults alone, even when events in the same request
        // go to the latest session.
        if (!id) {
            if (withhold)
                m_defaults.withholdStart = *withhold;
            if (answer)
                m_defaults.answer = *answer;
        }
        // The optionals are tested for presence, not content; drop is a plain bool, so an explicit
        // false counts as absent.
        const bool toSession = events || standIn || drop;
        if (!id && !toSession)
            return jsonAnswer(Json{{"success", true}});
        // The latest session stays the target after its socket has closed, in which case events
        // are queued for its next connection.
        Session* s = id ? session(*id) : (m_latest.isEmpty() ? nullptr : session(m_latest));
        // A named session that doesn't exist is a 404; with no name given and no connection made
        // so far it is a 409.
        if (!s)
            throw RouteError(id ? Status::NotFound : Status::Conflict, QStringLiteral("No such session."));
        // Read only in accept(), so it takes effect at the session's next connection and not on
        // the one that is open.
        if (id && withhold)
            s->behaviour.withholdStart = *withhold;
        if (id && answer)
            s->behaviour.answer = *answer;
        if (events) {
            for (const Json& event : *events)
                send(*s, event);
        }
        if (standIn) {
            Json message{{"type", standIn->toStdString()}};
            if (reason)
                message["reason"] = reason->toStdString();
            // The page recognises this type, unwraps the message and posts it as its own. With
            // standIn "connectionError" and reason "peer_failed" it posts {type:
            // "connectionError", reason: "peer_failed"}.
            send(*s, Json{{"type", "kestrane.standIn"}, {"message", message}});
        }
        // Closes the socket but keeps the record, so later events wait for a reconnect. A session
        // without a socket is left as it is.
        if (drop && s->socket)
            closeLater(std::move(s->socket));
        return jsonAnswer(Json{{"success", true}, {"sessionId", s->id.toStdString()}});
    }

private:
    LocalService& m_service;
    Behaviour m_defaults;
    std::map<QString, std::unique_ptr<Session>> m_sessions;
    // The id of the session that connected last, empty until the first one does.
    QString m_latest;
};

// The voice page with the same functions and messages as the shipped one,
// its event channel a WebSocket to the simulator instead of a peer
// connection. window.KestraneVoiceStandIn lets a test make it post
// "mediaError" (now, or instead of the next offer), "sendError" or
// "connectionError".
const char* standInPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Voice bridge (local stand-in)</title></head>
<body><script>
(function () {
  "use strict";
  var realtimeURL = "@SERVICE_WS@/__local/realtime/";
  function post(message) { window.webkit.messageHandlers.kestraneVoice.postMessage(message); }
  var started = false;
  var socket = null;
  var microphone = null;
  var muted = false;
  var active = false;
  var failNextStart = false;
  // Raised by every start, close and end: a microphone that arrives for an
  // earlier attempt, or once the conversation ended, is let go.
  var attempt = 0;

  function applyMute() {
    if (microphone) microphone.getAudioTracks().forEach(function (track) { track.enabled = active && !muted; });
  }
  function closeAll() {
    if (socket) { socket.onclose = null; socket.onmessage = null; try { socket.close(); } catch (e) {} }
    if (microphone) microphone.getTracks().forEach(function (track) { track.stop(); });
    socket = null;
    microphone = null;
    started = false;
  }

  window.KestraneVoiceBridge = {
    start: function () {
      closeAll();
      if (failNextStart) { failNextStart = false; post({type: "mediaError"}); return; }
      var current = ++attempt;
      navigator.mediaDevices.getUserMedia({audio: true, video: false}).then(function (stream) {
        if (current !== attempt) { stream.getTracks().forEach(function (track) { track.stop(); }); return; }
        microphone = stream;
        started = true;
        applyMute();
        post({type: "offer", sdp: "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=kestrane-stand-in\r\nt=0 0\r\n"});
      }, function (error) {
        if (current !== attempt) return;
        post({type: "log", level: "error", message: "microphone: " + error});
        post({type: "mediaError"});
      });
    },
    applyAnswer: function (sdp) {
      if (!started) { post({type: "connectionError", reason: "no_peer"}); return; }
      var marker = /a=kestrane-session:([A-Za-z0-9_-]+)/.exec(String(sdp));
      if (!marker) { post({type: "connectionError", reason: "answer_rejected"}); return; }
      var opened = false;
      var current = new WebSocket(realtimeURL + marker[1]);
      socket = current;
      post({type: "connectionState", state: "connecting"});
      current.onopen = function () {
        opened = true;
        post({type: "connectionState", state: "connected"});
        post({type: "dataChannelOpen"});
      };
      current.onmessage = function (event) {
        if (typeof event.data !== "string") return;
        var parsed = null;
        try { parsed = JSON.parse(event.data); } catch (e) {}
        if (parsed && parsed.type === "kestrane.standIn" && parsed.message) post(parsed.message);
        else post({type: "realtimeEvent", eventJSON: event.data});
      };
      current.onclose = function () {
        if (socket !== current) return;
        socket = null;
        if (opened) { post({type: "closed"}); return; }
        post({type: "connectionState", state: "failed"});
        post({type: "connectionError", reason: "peer_failed"});
      };
    },
    activateMicrophone: function () { active = true; applyMute(); },
    setMuted: function (value) {
      muted = !!value;
      applyMute();
      post({type: "muteState", muted: muted});
    },
    releaseMicrophone: function () {
      attempt++;
      active = false;
      if (microphone) microphone.getTracks().forEach(function (track) { track.stop(); });
      microphone = null;
    },
    sendEvent: function (event) {
      if (!socket || socket.readyState !== WebSocket.OPEN) { post({type: "sendError"}); return; }
      try { socket.send(JSON.stringify(event)); } catch (e) { post({type: "sendError"}); }
    },
    close: function () {
      var hadPeer = started || !!socket;
      attempt++;
      active = false;
      closeAll();
      if (hadPeer) post({type: "closed"});
    }
  };
  window.KestraneVoiceStandIn = {
    failNextStart: function () { failNextStart = true; },
    mediaError: function () { post({type: "mediaError"}); },
    sendError: function () { post({type: "sendError"}); },
    connectionError: function (reason) { post({type: "connectionError", reason: String(reason || "peer_failed")}); }
  };
  post({type: "ready"});
})();
</script></body></html>
)HTML";

} // namespace RealtimeSimulatorDetail

// Connects one simulator to the HTTP and WebSocket routes. The handlers share its ownership, so it
// lives as long as any of them and they all see the same sessions.
void registerRealtimeSimulator(LocalService& service)
{
    using namespace RealtimeSimulatorDetail;
    using Method = QHttpServerRequest::Method;
    auto simulator = std::make_shared<Simulator>(service);
    service.http().route(socketPrefix + QStringLiteral("<arg>"), Method::Get,
                         [&service, simulator](const QString& id, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                             // Plain reads and WebSocket upgrades use the same path. An upgrade is
                             // left unanswered here and belongs to the WebSocket route below.
                             if (LocalService::isWebSocketUpgrade(request))
                                 return;
                             // guarded() wraps the call because read() reports an unknown session
                             // by throwing a RouteError.
                             service.answer(request, std::move(responder), [&] { return guarded([&] { return simulator->read(id); }); });
                         });
    service.routeWebSocket(socketPrefix, [simulator](std::unique_ptr<QWebSocket> socket) { simulator->accept(std::move(socket)); });
    service.route<>(QStringLiteral("/__local/realtime"), Method::Post, [simulator](const QHttpServerRequest& request) {
        return guarded([&] { return simulator->control(requestObject(request)); });
    });
    // The page is written when the service signals that it is listening, not at registration.
    QObject::connect(&service, &LocalService::listening, &service, [&service] {
        service.writeStandInPage(QStringLiteral("voice-bridge-resources"), QStringLiteral("VoiceBridge/voice-bridge.html"),
                                 QString::fromUtf8(standInPage));
    });
}

} // namespace KestraneLocalService
