// The telephony peer of the stand-in call page: one WebSocket per page at
// /__local/telephony. The page forwards each command it is given as
// {"command", "payload"}; the peer answers with the page's own messages
// ("connection", "heartbeat", "callUpdate", "muteState", "callError"), which
// the page posts on unchanged. Everything happens at once and in order, so a
// test sees the same sequence every time; controls hold or trigger the steps
// a test needs to see separately.

#include <KestraneLocalService/AccountData.h>
#include <KestraneLocalService/ArtifactStore.h>
#include <KestraneLocalService/TelephonyStore.h>

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimer>
#include <QWebSocket>

#include <memory>
#include <vector>

namespace KestraneLocalService {

using namespace KestraneFoundation;
using Status = QHttpServerResponder::StatusCode;

namespace TelephonyPeerDetail {

// The timer starts at login, not when the socket opens, and runs until the page disconnects, drops
// or is told to stop by a control.
constexpr int heartbeatIntervalMs = 5000;

// A number as the client's Recents shows it: ten digits, or eleven after a
// leading 1, as "(xxx) xxx-xxxx", digits of any script kept as written; any
// other number as it is.
QString displayedPhoneNumber(const QString& number)
{
    // Counted by code point, so a digit outside the basic plane is one digit and not two halves.
    QList<char32_t> digits;
    for (const char32_t c : number.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Number_DecimalDigit || category == QChar::Number_Letter || category == QChar::Number_Other)
            digits.append(c);
    }
    // "12345678901" has eleven digits and loses its 1, giving "(234) 567-8901". Eleven digits with
    // another first digit fall to the next test and come back unchanged.
    if (digits.size() == 11 && digits.first() == U'1')
        digits.removeFirst();
    else if (digits.size() != 10)
        return number;
    const auto part = [&](qsizetype from, qsizetype count) { return QString::fromUcs4(digits.mid(from, count).constData(), count); };
    return QStringLiteral("(%1) %2-%3").arg(part(0, 3), part(3, 3), part(6, 4));
}

// One WebSocket connection and what it has done so far. Signal handlers keep plain pointers to it,
// so it lives behind a unique_ptr and keeps its address when the list of pages grows.
struct Page {
    std::unique_ptr<QWebSocket> socket;
    std::unique_ptr<QTimer> heartbeat;
    std::optional<QString> userId; // once logged in
    QString sipUsername;
    // Good for one transferred leg: whichever of transfer and setAutoAnswer answers that leg
    // clears it.
    bool autoAnswerNext = false;
    // At most one leg at a time; placing, ringing and transferring all refuse a page that has one.
    std::optional<QString> callControlId; // the leg this page is on
};

// Holds the live connections and the holds set by tests, while the legs themselves are JSON
// records in TelephonyStore. A step reads the leg by its id, changes it, saves it and then tells
// the page, so a change that is not saved is lost at the next step. A leg starts in placeCall or
// ringInbound and ends in endCall, which also files it as an artifact.
class Peer {
public:
    explicit Peer(LocalService& service) : m_service(service) {}

    LocalService& m_service;
    std::vector<std::unique_ptr<Page>> pages;
    // Per account: outbound calls stop at "requesting" until released.
    std::map<QString, bool> holdRequesting;
    // Ids of the legs waiting at "requesting", in the order they were placed.
    std::map<QString, std::vector<QString>> heldCalls;

    void accept(std::unique_ptr<QWebSocket> socket)
    {
        LocalService::logRequest("GET", QStringLiteral("/__local/telephony"), 101);
        auto page = std::make_unique<Page>();
        // Taken before the page is moved into the list; the object itself stays where it is, so
        // the handlers can keep this pointer.
        Page* p = page.get();
        p->socket = std::move(socket);
        p->heartbeat = std::make_unique<QTimer>();
        p->heartbeat->setInterval(heartbeatIntervalMs);
        // The socket is the context of all three connections, so they end when it is destroyed.
        QObject::connect(p->heartbeat.get(), &QTimer::timeout, p->socket.get(), [this, p] { sendHeartbeat(*p); });
        QObject::connect(p->socket.get(), &QWebSocket::textMessageReceived, p->socket.get(),
                         [this, p](const QString& text) { receive(*p, text); });
        QObject::connect(p->socket.get(), &QWebSocket::disconnected, p->socket.get(), [this, p] { dropLater(p); });
        pages.push_back(std::move(page));
    }

    // Runs inside the socket's own "disconnected" signal. Erasing the page at once would destroy
    // the socket while it is still emitting, so that waits for the next turn of the event loop.
    // The call is ended right away, without a message, as nobody is left to read it.
    void dropLater(Page* page)
    {
        page->heartbeat->stop();
        if (page->callControlId)
            endCall(*page, QStringLiteral("socket_closed"), false);
        QTimer::singleShot(0, &m_service, [this, page] {
            std::erase_if(pages, [page](const auto& p) { return p.get() == page; });
        });
    }

    void send(Page& page, const Json& message)
    {
        // A message for a socket that is not connected is dropped, not queued; the store still has
        // the state it would have told.
        if (page.socket->state() == QAbstractSocket::ConnectedState)
            page.socket->sendTextMessage(QString::fromUtf8(serializeJSON(message)));
    }

    void sendHeartbeat(Page& page) { send(page, Json{{"type", "heartbeat"}, {"connected", true}}); }

    // The first connected page of the account in order of arrival. A page that has not logged in
    // has no userId and so matches none.
    Page* pageOf(const QString& userId)
    {
        for (auto& page : pages) {
            if (page->userId == userId && page->socket->state() == QAbstractSocket::ConnectedState)
                return page.get();
        }
        return nullptr;
    }

    Page* pageOnCall(const QString& callControlId)
    {
        for (auto& page : pages) {
            if (page->callControlId == callControlId)
                return page.get();
        }
        return nullptr;
    }

    // Sends each command to its method. Text that is not JSON or has no "command" string is
    // ignored without an answer, and so is a command whose payload has the wrong type, such as
    // setMute with a string.
    void receive(Page& page, const QString& text)
    {
        Json message;
        try {
            message = parseJSON(text.toUtf8());
        } catch (const std::exception&) {
            return;
        }
        if (!message.is_object() || !message.contains("command") || !message["command"].is_string())
            return;
        const std::string command = message["command"].get<std::string>();
        const Json payload = message.value("payload", Json());
        // Until a login succeeds, "connect" is the one command carried out. The methods below rely
        // on this when they dereference page.userId unchecked.
        if (command == "connect")
            login(page, payload);
        else if (!page.userId)
            send(page, Json{{"type", "callError"}, {"reason", "not_connected"}});
        else if (command == "call")
            placeCall(page, payload);
        else if (command == "answer")
            answer(page);
        else if (command == "hangup")
            endCall(page, QStringLiteral("local"), true);
        else if (command == "disconnect")
            disconnect(page);
        else if (command == "setMute" && payload.is_boolean())
            setMute(page, payload.get<bool>());
        else if (command == "setAutoAnswerNext" && payload.is_boolean())
            setAutoAnswer(page, payload.get<bool>());
        else if (command == "dtmf" && payload.is_string())
            dtmf(page, QString::fromStdString(payload.get<std::string>()));
    }

    void login(Page& page, const Json& payload)
    {
        // Sent before the credentials are looked at, so a failed attempt also shows "connecting"
        // and then "error".
        send(page, Json{{"type", "connection"}, {"state", "connecting"}});
        const QString login = payload.is_object() ? QString::fromStdString(payload.value("login", std::string())) : QString();
        const QString password = payload.is_object() ? QString::fromStdString(payload.value("password", std::string())) : QString();
        TelephonyStore store(m_service);
        const auto userId = store.loginUser(login, password);
        if (!userId) {
            send(page, Json{{"type", "connection"}, {"state", "error"}, {"reason", "login_failed"}});
            return;
        }
        page.userId = userId;
        // Kept because placeCall compares it with the user part of each destination.
        page.sipUsername = login;
        store.record(*userId, QStringLiteral("sip-login"), Json{{"login", login.toStdString()}});
        send(page, Json{{"type", "connection"}, {"state", "connected"}});
        // The first heartbeat goes out at once; the timer alone would bring it only after a full
        // interval.
        sendHeartbeat(page);
        page.heartbeat->start();
    }

    // Logs the account out but leaves the socket open, so the page can connect again on it. The
    // call ends and the event is recorded first, as the record needs the userId that is reset
    // afterwards.
    void disconnect(Page& page)
    {
        if (page.callControlId)
            endCall(page, QStringLiteral("local"), true);
        TelephonyStore(m_service).record(*page.userId, QStringLiteral("sip-disconnect"), Json::object());
        page.heartbeat->stop();
        page.userId.reset();
        page.autoAnswerNext = false;
        send(page, Json{{"type", "connection"}, {"state", "disconnected"}});
    }

    // The leg as the page reports it.
    static Json update(const Json& call)
    {
        // Members read with at() must be in every leg and throw otherwise. Those read with value()
        // may be absent: an outbound leg has no sipFirst, candidateId or parentCallControlId, and
        // the page then gets false or an empty string.
        return Json{{"type", "callUpdate"},
                    {"callId", call.at("callId")},
                    {"callControlId", call.at("callControlId")},
                    {"state", call.at("state")},
                    {"direction", call.at("direction")},
                    {"isMuted", call.value("muted", false)},
                    {"callerNumber", call.value("callerNumber", std::string())},
                    {"callerName", call.value("callerName", std::string())},
                    {"sipFirst", call.value("sipFirst", false)},
                    {"candidateId", call.value("candidateId", std::string())},
                    {"parentCallControlId", call.value("parentCallControlId", std::string())}};
    }

    // Moves a leg to its next state, saving it before the page hears of it, so whoever reacts to
    // the message finds that state stored. The leg is changed in place, so several calls in a row
    // build on each other.
    void setState(Page& page, Json& call, const char* state)
    {
        call["state"] = state;
        // Stamped the first time only. recordArtifact takes an absent stamp to mean the call was
        // not answered, and otherwise counts the duration from it.
        if (std::string_view(state) == "active" && !call.contains("activeAtMs"))
            call["activeAtMs"] = QDateTime::currentMSecsSinceEpoch();
        TelephonyStore(m_service).saveCall(*page.userId, call);
        send(page, update(call));
    }

    // Reads a copy from the store; changes to it count only once saved. None when the page has no
    // leg or the store does not know it.
    std::optional<Json> currentCall(Page& page)
    {
        if (!page.callControlId)
            return std::nullopt;
        return TelephonyStore(m_service).call(*page.callControlId);
    }

    // Checks the destination, stores a new outbound leg and brings it to "active" in one go,
    // unless the account's calls are held at "requesting".
    void placeCall(Page& page, const Json& payload)
    {
        if (page.callControlId) {
            send(page, Json{{"type", "callError"}, {"reason", "busy"}});
            return;
        }
        TelephonyStore store(m_service);
        const QString destination = payload.is_object() ? QString::fromStdString(payload.value("destination", std::string())) : QString();
        Json headers = Json::object();
        if (payload.contains("customHeaders") && payload["customHeaders"].is_array()) {
            for (const Json& header : payload["customHeaders"]) {
                // An entry whose name or value is not a string is skipped, and a name given twice
                // keeps its last value.
                if (header.is_object() && header.value("name", Json()).is_string() && header.value("value", Json()).is_string())
                    headers[header["name"].get<std::string>()] = header["value"];
            }
        }
        // sip:<the page's SIP user>@<the account's routing subdomain>.<domain>;
        // the number dialled travels in X-Destination.
        static const QRegularExpression pattern(QStringLiteral("^sip:([^@]+)@([A-Za-z0-9-]+)\\.[A-Za-z0-9.-]+$"));
        // A plus sign and 2 to 15 digits, with no spaces or punctuation.
        static const QRegularExpression number(QStringLiteral("^\\+[0-9]{2,15}$"));
        const auto match = pattern.match(destination);
        const QString dialled = QString::fromStdString(headers.value("X-Destination", std::string()));
        const auto routing = m_service.database().scalar(
            QStringLiteral("SELECT routing_subdomain FROM telephony_lines WHERE user_id = ?"), {*page.userId});
        // The user part must be the login this page used, the first host label the routing
        // subdomain stored for the account, and X-Destination a full number. A payload that is not
        // an object has an empty destination and ends here too, so the payload.value calls below
        // run on objects only.
        if (!match.hasMatch() || match.captured(1) != page.sipUsername || !routing || routing->isNull()
            || match.captured(2) != routing->toString() || !number.match(dialled).hasMatch()) {
            store.record(*page.userId, QStringLiteral("call-refused"), Json{{"destination", destination.toStdString()}});
            send(page, Json{{"type", "callError"}, {"reason", "invalid_destination"}});
            return;
        }
        const QString id = QStringLiteral("v3:out-") + newIdentifier();
        Json call{{"callControlId", id.toStdString()},
                  {"callId", newIdentifier().toStdString()},
                  {"userId", page.userId->toStdString()},
                  {"direction", "outbound"},
                  {"destination", destination.toStdString()},
                  {"remoteNumber", dialled.toStdString()},
                  {"callerName", payload.value("callerName", std::string())},
                  {"callerNumber", payload.value("callerNumber", std::string())},
                  {"headers", headers},
                  {"aiEnabled", headers.value("X-AI-Analysis", std::string()) == "true"},
                  {"recordCall", headers.value("X-Record-Call", std::string()) == "true"},
                  {"dtmf", ""},
                  {"muted", false},
                  {"startedAtMs", QDateTime::currentMSecsSinceEpoch()}};
        // Set before the first update goes out, so that a hangup sent in reply finds the leg.
        page.callControlId = id;
        store.record(*page.userId, QStringLiteral("call"), Json{{"callControlId", id.toStdString()},
                                                               {"destination", destination.toStdString()},
                                                               {"headers", headers}});
        // Saved even when the call is then held: releaseHeld knows just the id and reads the leg
        // back from the store.
        setState(page, call, "requesting");
        if (holdRequesting[*page.userId]) {
            heldCalls[*page.userId].push_back(id);
            return;
        }
        connectOutbound(page, call);
    }

    // No other party is involved: the leg passes through the three states at once, each saved and
    // sent in turn, so the page gets three updates in a fixed order.
    void connectOutbound(Page& page, Json& call)
    {
        setState(page, call, "trying");
        setState(page, call, "ringing");
        setState(page, call, "active");
    }

    // Lifts the hold and connects the waiting legs in the order they were placed. The list is
    // emptied before the loop starts, so no leg is released twice.
    void releaseHeld(const QString& userId)
    {
        holdRequesting[userId] = false;
        for (const QString& id : std::exchange(heldCalls[userId], {})) {
            Page* page = pageOnCall(id);
            auto call = TelephonyStore(m_service).call(id);
            // A leg hung up while it was held has no page any more and is passed over.
            if (page && call && call->at("state") == "requesting")
                connectOutbound(*page, *call);
        }
    }

    void answer(Page& page)
    {
        auto call = currentCall(page);
        // Only a ringing inbound leg can be answered; a repeated "answer", or one during an
        // outbound call, does nothing.
        if (!call || call->at("direction") != "inbound" || call->at("state") != "ringing")
            return;
        setState(page, *call, "active");
    }

    // The page gets its "muteState" even without a call. With one, the flag is saved on the leg
    // and a "callUpdate" carrying the same value follows.
    void setMute(Page& page, bool muted)
    {
        auto call = currentCall(page);
        if (call) {
            (*call)["muted"] = muted;
            TelephonyStore(m_service).saveCall(*page.userId, *call);
        }
        send(page, Json{{"type", "muteState"}, {"isMuted", muted}});
        if (call)
            send(page, update(*call));
    }

    // Together with transfer this covers both orders of arrival: if the leg is already ringing it
    // is answered here, otherwise the flag stays set until transfer brings one.
    void setAutoAnswer(Page& page, bool enabled)
    {
        page.autoAnswerNext = enabled;
        TelephonyStore(m_service).record(*page.userId, QStringLiteral("auto-answer"), Json{{"enabled", enabled}});
        // The claim may reach the service before the page's word does: a
        // transferred leg already ringing is answered now.
        auto call = currentCall(page);
        // parentCallControlId marks a transferred leg. A call rung directly does not have it and
        // keeps ringing, with the flag left set.
        if (enabled && call && call->contains("parentCallControlId") && call->at("state") == "ringing") {
            page.autoAnswerNext = false;
            setState(page, *call, "active");
        }
    }

    // Takes one key at a time and adds it to those the leg already has: "1" and then "#" are
    // stored as "1#". Longer text, other characters and keys without a call are ignored.
    void dtmf(Page& page, const QString& digit)
    {
        auto call = currentCall(page);
        if (!call || digit.size() != 1 || !QStringLiteral("0123456789*#").contains(digit))
            return;
        (*call)["dtmf"] = call->value("dtmf", std::string()) + digit.toStdString();
        TelephonyStore store(m_service);
        store.saveCall(*page.userId, *call);
        store.record(*page.userId, QStringLiteral("dtmf"),
                     Json{{"callControlId", call->at("callControlId")}, {"digit", digit.toStdString()}});
    }

    // Ends the page's leg; `report` sends the "hangup" update to the page.
    void endCall(Page& page, const QString& cause, bool report)
    {
        // Read before the page lets go of the leg, as currentCall finds it by the id reset on the
        // next line.
        auto call = currentCall(page);
        page.callControlId.reset();
        // The page is free by now even if there is nothing to end. A leg already at "hangup" stops
        // here, so a second end does not file a second artifact.
        if (!call || call->at("state") == "hangup")
            return;
        (*call)["endedAtMs"] = QDateTime::currentMSecsSinceEpoch();
        (*call)["hangupCause"] = cause.toStdString();
        // The account comes from the leg and not from the page, so this step does not depend on
        // the page's login.
        const QString userId = QString::fromStdString(call->at("userId").get<std::string>());
        (*call)["state"] = "hangup";
        TelephonyStore(m_service).saveCall(userId, *call);
        if (report)
            send(page, update(*call));
        // A transferred leg takes its parked call along, which is marked "ended" under its own id.
        if (call->contains("parentCallControlId"))
            TelephonyStore(m_service).setParkedState(QString::fromStdString(call->at("parentCallControlId").get<std::string>()),
                                                     QStringLiteral("ended"));
        // Comes last because the artifact's duration needs the endedAtMs set above.
        recordArtifact(userId, *call);
    }

    // Finds the account's contact by the last ten digits, so a country code or punctuation makes
    // no difference: "+1 (234) 567-8901" and "2345678901" match. With several matches the lowest
    // seq wins.
    std::optional<Json> contactFor(const QString& userId, const QString& number)
    {
        auto lastTen = [](const QString& text) {
            QString digits;
            for (QChar c : text) {
                if (c.isDigit())
                    digits.append(c);
            }
            return digits.right(10);
        };
        const QString wanted = lastTen(number);
        // A shorter number matches nobody; without this an empty one would match every contact
        // that has no number.
        if (wanted.size() < 10)
            return std::nullopt;
        QSqlQuery q = m_service.database().run(QStringLiteral("SELECT contact_json FROM telephony_contacts WHERE user_id = ? ORDER BY seq"),
                                               {userId});
        while (q.next()) {
            Json contact = parseJSON(q.value(0).toByteArray());
            if (lastTen(QString::fromStdString(contact.value("phoneNumber", std::string()))) == wanted)
                return contact;
        }
        return std::nullopt;
    }

    // Every ended call becomes a "call_recording" artifact of the account, the
    // account's list of calls; its recording is kept only when the call asked.
    void recordArtifact(const QString& userId, const Json& call)
    {
        const bool outbound = call.at("direction") == "outbound";
        // The other party's number. An outbound leg has a callerNumber too, but that is the one
        // the page sent along for itself.
        const QString number = QString::fromStdString(outbound ? call.value("remoteNumber", std::string())
                                                                : call.value("callerNumber", std::string()));
        const auto contact = contactFor(userId, number);
        const QString who = contact ? QString::fromStdString(contact->at("name").get<std::string>()) : displayedPhoneNumber(number);
        Json request{{"type", "call_recording"},
                     {"source", outbound ? "outbound_call" : "inbound_call"},
                     {"title", (QStringLiteral("Call with ") + who).toStdString()},
                     {"deferProcessing", true},
                     {"shouldSaveRecording", call.value("recordCall", false)},
                     {"tags", Json::array()},
                     {"titleSource", "call"}};
        ArtifactStore store(m_service);
        // Created from the request first, then completed with the call's own members and saved
        // again below.
        Json artifact = store.createArtifact(userId, request);
        const qint64 activeAt = call.value("activeAtMs", qint64(0));
        // An outbound call that never became active also counts as "missed". An answered one gets
        // its length in seconds: active at 1000 ms and ended at 4500 ms gives 3.5.
        const bool answered = activeAt > 0;
        artifact["status"] = answered ? "ready" : "missed";
        if (answered)
            artifact["duration"] = double(call.at("endedAtMs").get<qint64>() - activeAt) / 1000.0;
        artifact["phoneNumber"] = number.toStdString();
        if (contact) {
            artifact["contactId"] = contact->at("contactId");
            artifact["contactName"] = contact->at("name");
        }
        // Inbound legs are created with aiEnabled false, so in practice this is for answered
        // outbound calls sent with X-AI-Analysis "true".
        if (answered && call.value("aiEnabled", false))
            artifact["processing"] = Json{{"summary", (QStringLiteral("A call with ") + who + QStringLiteral(".")).toStdString()}};
        store.saveArtifact(artifact);
    }

    // The leg a parked call arrives on once a desktop claimed it.
    void transfer(const QString& userId, const QString& parkedId)
    {
        Page* page = pageOf(userId);
        const auto parked = TelephonyStore(m_service).parkedCall(userId, parkedId);
        if (!page || !parked || page->callControlId)
            return; // the desktop's take-over times out and aborts
        TelephonyStore(m_service).setParkedState(parkedId, QStringLiteral("transferred"));
        ringInbound(*page, QString::fromStdString(parked->value("from", std::string())), QString(), parkedId, false);
        // The page asked for this before the leg came. The leg still goes through "ringing" first
        // and is read back from the store, since ringInbound keeps its own copy.
        if (page->autoAnswerNext) {
            page->autoAnswerNext = false;
            auto call = currentCall(*page);
            setState(*page, *call, "active");
        }
    }

    // Stores a new inbound leg and rings the page with it. The caller must have checked that the
    // page is logged in and has no leg, because the page's current id is overwritten here.
    void ringInbound(Page& page, const QString& from, const QString& callerName, const QString& parentId, bool sipFirst)
    {
        const QString id = QStringLiteral("v3:in-") + newIdentifier();
        Json call{{"callControlId", id.toStdString()},
                  {"callId", newIdentifier().toStdString()},
                  {"userId", page.userId->toStdString()},
                  {"direction", "inbound"},
                  {"callerNumber", from.toStdString()},
                  {"callerName", callerName.toStdString()},
                  {"sipFirst", sipFirst},
                  {"candidateId", sipFirst ? newIdentifier().toStdString() : std::string()},
                  {"recordCall", true},
                  {"aiEnabled", false},
                  {"dtmf", ""},
                  {"muted", false},
                  {"startedAtMs", QDateTime::currentMSecsSinceEpoch()}};
        // Left out for a direct call and not stored empty: setAutoAnswer and endCall test whether
        // the member is there, not what it holds.
        if (!parentId.isEmpty())
            call["parentCallControlId"] = parentId.toStdString();
        page.callControlId = id;
        setState(page, call, "ringing");
    }

    // Carries out one control action for an account. A body member of the wrong type throws from
    // the decoding, and a state that does not allow the action throws a RouteError with its
    // status.
    QHttpServerResponse control(const Json& body)
    {
        const QString userId = decodeMember<QString>(body, "userId", {});
        const QString action = decodeMember<QString>(body, "action", {});
        // Handled before a page is looked for, so a test can set the hold before the page has
        // connected.
        if (action == QLatin1String("holdRequesting")) {
            if (decodeMember<bool>(body, "hold", {}))
                holdRequesting[userId] = true;
            else
                releaseHeld(userId);
            return jsonAnswer(Json{{"success", true}});
        }
        Page* page = pageOf(userId);
        if (!page)
            throw RouteError(Status::Conflict, QStringLiteral("No page of that account is connected."));
        if (action == QLatin1String("stopHeartbeat")) {
            // The socket and login stay as they are, so the page sees a connection that has gone
            // quiet; a new login starts the timer again.
            page->heartbeat->stop();
        } else if (action == QLatin1String("closeSocket")) {
            // The call is not ended here: the socket's "disconnected" signal leads to dropLater,
            // which ends it with the cause "socket_closed".
            page->socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Closed by control"));
        } else if (action == QLatin1String("ringDirect")) {
            if (page->callControlId)
                throw RouteError(Status::Conflict, QStringLiteral("The page is on a call."));
            ringInbound(*page, decodeMember<QString>(body, "from", {}),
                        decodeOptionalMember<QString>(body, "callerName", {}).value_or(QString()), QString(), true);
            // ringInbound has just set the id, so it is there to be given back to the test.
            return jsonAnswer(Json{{"callControlId", page->callControlId->toStdString()}});
        } else if (action == QLatin1String("callError")) {
            send(*page, Json{{"type", "callError"}, {"reason", decodeMember<std::string>(body, "reason", {})}});
        } else if (action == QLatin1String("hangup")) {
            // Ends the leg as if the other side had hung up. Without a call this does nothing and
            // the answer is still a success.
            endCall(*page, QStringLiteral("remote"), true);
        } else {
            throw RouteError(Status::BadRequest, QStringLiteral("Unknown action."));
        }
        return jsonAnswer(Json{{"success", true}});
    }
};

// One peer for each service, found by the service's address. The entry must go when the service
// does, or a later service at the same address would find the old peer.
std::map<const LocalService*, std::shared_ptr<Peer>>& telephonyPeers()
{
    static std::map<const LocalService*, std::shared_ptr<Peer>> peers;
    return peers;
}

// Null when no peer was registered for this service; both callers then do nothing.
Peer* peerOf(LocalService& service)
{
    const auto it = telephonyPeers().find(&service);
    return it == telephonyPeers().end() ? nullptr : it->second.get();
}

// The page opens its socket at the first command and keeps commands in `outbox` until it is open,
// so "connect" can be sent right away. When the socket closes, the page itself posts the lost
// heartbeat and the "socket_closed" error, as the peer can no longer send them. A later command
// opens a new socket, which the peer sees as a new page that has to log in again.
const char* standInPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Call bridge (local stand-in)</title></head>
<body><script>
(function () {
  "use strict";
  var peerURL = "@SERVICE_WS@/__local/telephony";
  var socket = null;
  var outbox = [];
  function post(message) { window.kestraneHost.postMessage("kestrane", message); }
  function open() {
    socket = new WebSocket(peerURL);
    socket.onopen = function () { while (outbox.length) socket.send(outbox.shift()); };
    socket.onmessage = function (event) {
      try { post(JSON.parse(event.data)); } catch (e) { post({type: "log", level: "error", message: "bad peer message"}); }
    };
    socket.onclose = function () {
      socket = null;
      post({type: "heartbeat", connected: false});
      post({type: "connection", state: "error", reason: "socket_closed"});
    };
  }
  function send(command, payload) {
    if (!socket) open();
    var text = JSON.stringify(payload === undefined ? {command: command} : {command: command, payload: payload});
    if (socket.readyState === WebSocket.OPEN) socket.send(text); else outbox.push(text);
  }
  window.KestraneCallBridge = {
    connect: function (p) { send("connect", p); },
    call: function (p) { send("call", p); },
    answer: function () { send("answer"); },
    hangup: function () { send("hangup"); },
    disconnect: function () { send("disconnect"); },
    setMute: function (m) { send("setMute", m); },
    setAutoAnswerNext: function (b) { send("setAutoAnswerNext", b); },
    dtmf: function (d) { send("dtmf", d); }
  };
  post({type: "ready"});
})();
</script></body></html>
)HTML";

} // namespace TelephonyPeerDetail

void telephonyStartTransfer(LocalService& service, const QString& userId, const QString& parkedCallControlId)
{
    if (auto* peer = TelephonyPeerDetail::peerOf(service))
        peer->transfer(userId, parkedCallControlId);
}

// Finds the page by the leg alone, whatever its account, and tells it of the hangup. A leg no page
// is on is left as it is.
void telephonyPeerHangUp(LocalService& service, const QString& callControlId, const QString& cause)
{
    auto* peer = TelephonyPeerDetail::peerOf(service);
    if (auto* page = peer ? peer->pageOnCall(callControlId) : nullptr)
        peer->endCall(*page, cause, true);
}

// Creates the peer and ties it to the service: its WebSocket, its control route and the page's
// file. The routes share ownership of the peer, while telephonyPeers makes it reachable for the
// two functions above.
void registerTelephonyPeer(LocalService& service)
{
    using TelephonyPeerDetail::Peer;
    auto peer = std::make_shared<Peer>(service);
    TelephonyPeerDetail::telephonyPeers()[&service] = peer;
    QObject::connect(&service, &QObject::destroyed, [key = &service] {
        // The service's database is gone by now: the pages' sockets go quietly.
        if (auto it = TelephonyPeerDetail::telephonyPeers().find(key); it != TelephonyPeerDetail::telephonyPeers().end()) {
            for (auto& page : it->second->pages) {
                page->heartbeat->stop();
                // This is QObject's disconnect, which removes the signal handlers and does not
                // close the socket. With them gone, a socket closing later no longer reaches
                // dropLater, which would use the service and its store.
                page->socket->disconnect();
            }
            TelephonyPeerDetail::telephonyPeers().erase(it);
        }
    });
    // Qt hands an upgrade over only when a route takes the request.
    service.http().route(QStringLiteral("/__local/telephony"), QHttpServerRequest::Method::Get,
                         [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                             // Returns without writing an answer, which leaves the upgrade to the
                             // WebSocket route registered below; a plain GET gets a 426.
                             if (LocalService::isWebSocketUpgrade(request))
                                 return;
                             LocalService::logRequest(request, 426);
                             responder.write(QByteArrayLiteral(R"({"error":"Expected a WebSocket upgrade"})"),
                                             "application/json", QHttpServerResponder::StatusCode::UpgradeRequired);
                         });
    service.routeWebSocket(QStringLiteral("/__local/telephony"),
                           [peer](std::unique_ptr<QWebSocket> socket) { peer->accept(std::move(socket)); });
    // POST /__local/telephony/peer {userId, action, ...}: holdRequesting {hold},
    // stopHeartbeat, closeSocket, ringDirect {from, callerName?}, callError {reason}, hangup.
    service.route<>(QStringLiteral("/__local/telephony/peer"), QHttpServerRequest::Method::Post,
                    [peer](const QHttpServerRequest& request) { return guarded([&] { return peer->control(requestObject(request)); }); });
    // The page is written when the service reports that it is listening, not during registration.
    QObject::connect(&service, &LocalService::listening, &service,
                     [&service] {
                         service.writeStandInPage(QStringLiteral("call-bridge-resources"), QStringLiteral("CallBridge/call-bridge.html"),
                                                  QString::fromUtf8(TelephonyPeerDetail::standInPage));
                     });
}

} // namespace KestraneLocalService
