// The voice calls on an account's assistant threads:
//   POST .../threads/{id}/live/sessions       {offerSdp} -> {sessionId, answerSdp, history, maxDurationSeconds}
//   POST .../threads/{id}/live/tools          {sessionId, callId, name, arguments, approval}
//   POST .../threads/{id}/realtime/exchanges  {sessionId, user, assistant?} with an Idempotency-Key;
//        each new key becomes a turn of the thread, a repeated key answers the
//        same turn with "replayed" true
// Another account's thread answers 404. The answer SDP carries the session id
// on an "a=kestrane-session:" line.
//
// Controls:
//   POST /__local/voice/settings {userId?, maxDurationSeconds}   the live session's limit (900 by default)
//   POST /__local/voice/tools {name, output?, approvalRequired?, displayName?, arguments?}
//        what a tool answers: its output at once, or "approval_required"
//        until a request says "approved" (the output) or "rejected"
// The realtime side of a session is the simulator (RealtimeSimulator.cpp).
#include <KestraneLocalService/AccountData.h>

#include <QDateTime>
#include <QSqlQuery>

namespace KestraneLocalService {

using namespace KestraneFoundation;

// Declared here so that registerVoiceRoutes can call it as its last step.
void registerRealtimeSimulator(LocalService& service);

namespace VoiceRoutesDetail {

using Status = QHttpServerResponder::StatusCode;

// The defaults are also the behaviour of a tool that was never configured: it completes at once
// with the output "{}".
struct ToolRule {
    QString output = QStringLiteral("{}");
    bool approvalRequired = false;
    std::optional<QString> displayName;
    std::optional<QString> arguments;
};

// One instance is shared by the route handlers. Sessions, tool answers, exchanges and limits go to
// the database, while tool rules live in memory, so recorded answers can outlast the rules that
// produced them.
class VoiceService {
public:
    explicit VoiceService(LocalService& service) : m_service(service) {}

    ServiceDatabase& db() { return m_service.database(); }

    // The approval value is part of the tool call key, so one call can hold an answer for
    // "pending" and another for "approved". The agent_threads and agent_turns tables used below
    // are not created here and must exist before a thread is served.
    void ensureSchema()
    {
        QString error;
        const bool ok = db().ensureSchema(
            {
                QStringLiteral("CREATE TABLE IF NOT EXISTS voice_settings (user_id TEXT PRIMARY KEY, max_duration INTEGER NOT NULL)"),
                QStringLiteral("CREATE TABLE IF NOT EXISTS voice_sessions (session_id TEXT PRIMARY KEY, thread_id TEXT NOT NULL, "
                               "user_id TEXT NOT NULL)"),
                QStringLiteral("CREATE TABLE IF NOT EXISTS voice_tool_calls (session_id TEXT NOT NULL, call_id TEXT NOT NULL, "
                               "approval TEXT NOT NULL, answer TEXT NOT NULL, PRIMARY KEY (session_id, call_id, approval))"),
                QStringLiteral("CREATE TABLE IF NOT EXISTS voice_exchanges (user_id TEXT NOT NULL, thread_id TEXT NOT NULL, "
                               "idempotency_key TEXT NOT NULL, turn_id TEXT NOT NULL, "
                               "PRIMARY KEY (user_id, thread_id, idempotency_key))"),
            },
            &error);
        if (!ok)
            qFatal("local service voice schema failed; error=%s", qPrintable(error));
    }

    // A thread that does not exist and one that belongs to someone else both give false, so
    // callers cannot tell them apart.
    bool ownsThread(const QString& userId, const QString& threadId)
    {
        return db().run(QStringLiteral("SELECT 1 FROM agent_threads WHERE thread_id = ? AND user_id = ?"), {threadId, userId}).next();
    }

    qint64 maxDuration(const QString& userId)
    {
        // The comparison with '*' sorts as 0 for the user's own row and 1 for the shared one, so
        // the own row wins. With 60 stored for the user and 300 for '*' the answer is 60, without
        // the user's row it is 300, and with neither it is 900.
        QSqlQuery q = db().run(QStringLiteral("SELECT max_duration FROM voice_settings WHERE user_id IN (?, '*') "
                                              "ORDER BY user_id = '*' LIMIT 1"),
                               {userId});
        return q.next() ? q.value(0).toLongLong() : 900;
    }

    // Flattens the stored turns into single messages, the user's before the assistant's within
    // each turn. A turn without an assistant message adds one entry, and the text parts of a
    // message are joined without a separator.
    Json history(const QString& threadId)
    {
        Json items = Json::array();
        QSqlQuery q = db().run(QStringLiteral("SELECT view FROM agent_turns WHERE thread_id = ? ORDER BY seq"), {threadId});
        while (q.next()) {
            const Json view = parseJSON(q.value(0).toByteArray());
            for (const char* key : {"userMessage", "assistantMessage"}) {
                if (!view.contains(key))
                    continue;
                const Json& message = view[key];
                std::string text;
                for (const auto& part : message.value("parts", Json::array()))
                    text += part.value("text", std::string());
                items.push_back(Json{{"id", message.value("id", std::string())}, {"role", message.value("role", std::string())},
                                     {"text", text}});
            }
        }
        return items;
    }

    // Expects the caller to have checked the thread's owner, as onOwnThread does. The session row
    // ties the new id to both thread and user.
    Json openSession(const QString& userId, const QString& threadId)
    {
        const QString sessionId = QStringLiteral("rt_") + newIdentifier();
        db().run(QStringLiteral("INSERT INTO voice_sessions (session_id, thread_id, user_id) VALUES (?, ?, ?)"),
                 {sessionId, threadId, userId});
        // SDP lines end in CRLF. The description has no media lines; what varies is the session id
        // on the last line.
        const std::string answer = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=kestrane-session:" + sessionId.toStdString() + "\r\n";
        return Json{{"sessionId", sessionId.toStdString()},
                    {"answerSdp", answer},
                    {"history", history(threadId)},
                    {"maxDurationSeconds", maxDuration(userId)}};
    }

    // Answers a tool call once per session, call id and approval value, and repeats the recorded
    // answer after that. A call that needs approval therefore passes through twice, first as
    // "pending" and then with the user's decision.
    Json runTool(const Json& body)
    {
        const QString sessionId = decodeMember<QString>(body, "sessionId", {});
        const QString callId = decodeMember<QString>(body, "callId", {});
        const QString name = decodeMember<QString>(body, "name", {});
        const QString approval = decodeMember<QString>(body, "approval", {});
        QSqlQuery seen = db().run(QStringLiteral("SELECT answer FROM voice_tool_calls WHERE session_id = ? AND call_id = ? AND approval = ?"),
                                  {sessionId, callId, approval});
        // A recorded answer wins over the current rule, so changing a tool through the control
        // route does not alter calls already answered. The stored copy says replayed false and is
        // corrected on the way out.
        if (seen.next()) {
            Json answer = parseJSON(seen.value(0).toByteArray());
            answer["replayed"] = true;
            return answer;
        }
        // The lookup tests contains() first so that an unknown name gets the default rule without
        // adding an entry to the map.
        const ToolRule rule = tools.contains(name) ? tools.at(name) : ToolRule{};
        Json answer = Json::object();
        // Approval is asked for when the rule demands it and the request says "pending".
        // "rejected" is honoured even for a tool without approval, and any other value completes
        // the call, including "pending" for a tool that needs none.
        if (rule.approvalRequired && approval == QLatin1String("pending")) {
            answer["status"] = "approval_required";
            // The call id doubles as the approval id, so no separate identifier has to be stored.
            answer["approvalId"] = callId.toStdString();
            if (rule.displayName)
                answer["displayName"] = rule.displayName->toStdString();
            if (rule.arguments)
                answer["arguments"] = rule.arguments->toStdString();
        } else if (approval == QLatin1String("rejected")) {
            answer["status"] = "rejected";
            answer["output"] = R"({"error":"The user rejected this change."})";
        } else {
            answer["status"] = "completed";
            answer["output"] = rule.output.toStdString();
        }
        answer["replayed"] = false;
        // The plain INSERT relies on the lookup above having found no row with this key.
        db().run(QStringLiteral("INSERT INTO voice_tool_calls (session_id, call_id, approval, answer) VALUES (?, ?, ?, ?)"),
                 {sessionId, callId, approval, serializeJSON(answer)});
        return answer;
    }

    // Builds a message in the shape that history() reads back, with the transcript as a single
    // text part. A missing transcript becomes empty text, the id is derived from the item id, and
    // createdAt is the time of saving.
    static Json message(const Json& item, const char* role)
    {
        const std::string text = item.value("transcript", std::string());
        return Json{{"id", "msg-" + item.value("itemId", std::string())},
                    {"role", role},
                    {"parts", Json::array({Json{{"type", "text"}, {"text", text}}})},
                    {"status", "COMPLETED"},
                    {"createdAt", QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString()}};
    }

    // Stores one spoken exchange as a finished turn of the thread, so a session opened later gets
    // it in its history. The idempotency key counts per user and thread; the same key on another
    // thread makes a new turn.
    Json saveExchange(const QString& userId, const QString& threadId, const QString& key, const Json& body)
    {
        QSqlQuery seen = db().run(QStringLiteral("SELECT turn_id FROM voice_exchanges WHERE user_id = ? AND thread_id = ? "
                                                 "AND idempotency_key = ?"),
                                  {userId, threadId, key});
        // A repeated key returns the first turn's id without looking at the body, so a changed
        // transcript under the same key is not saved.
        if (seen.next())
            return Json{{"turnId", seen.value(0).toString().toStdString()}, {"status", "saved"}, {"replayed", true}};
        const Json user = decodeMember<Json>(body, "user", {});
        decodeMember<QString>(user, "itemId", {});
        decodeMember<QString>(user, "transcript", {});
        const QString turnId = newIdentifier();
        Json view{{"id", turnId.toStdString()}, {"status", "COMPLETED"}, {"userMessage", message(user, "user")}, {"steps", Json::array()}};
        // An assistant member that is absent, null or not an object leaves the turn with the
        // user's message alone, which history() allows for.
        if (body.contains("assistant") && body["assistant"].is_object())
            view["assistantMessage"] = message(body["assistant"], "assistant");
        db().run(QStringLiteral("INSERT INTO agent_turns (turn_id, thread_id, view, next_item, message) VALUES (?, ?, ?, 1, ?)"),
                 {turnId, threadId, serializeJSON(view), QString::fromStdString(user.value("transcript", std::string()))});
        // Links the key to the turn just written; this row is what the lookup at the top finds
        // when the request is repeated.
        db().run(QStringLiteral("INSERT INTO voice_exchanges (user_id, thread_id, idempotency_key, turn_id) VALUES (?, ?, ?, ?)"),
                 {userId, threadId, key, turnId});
        return Json{{"turnId", turnId.toStdString()}, {"status", "saved"}, {"replayed", false}};
    }

    // Filled by the tools control route and read by runTool.
    std::map<QString, ToolRule> tools;

private:
    LocalService& m_service;
};

// Runs produce after the owner check has passed. Handlers parse the body inside produce, so a
// request for a foreign thread gets its 404 whatever the body holds, and nothing is written.
QHttpServerResponse onOwnThread(const std::shared_ptr<VoiceService>& voice, const AccountUser& user, const QString& threadId,
                                const std::function<Json()>& produce)
{
    if (!voice->ownsThread(user.userId, threadId))
        return errorResponse(Status::NotFound, QStringLiteral("Thread not found."));
    return jsonResponse(serializeJSON(produce()));
}

} // namespace VoiceRoutesDetail

// Creates the tables first, then adds the account routes, the control routes and finally the
// simulator.
void registerVoiceRoutes(LocalService& service)
{
    using namespace VoiceRoutesDetail;
    using Method = QHttpServerRequest::Method;
    // Each handler captures this pointer by value, which keeps the instance alive after this
    // function returns. The instance itself holds the LocalService by reference, so that must live
    // longer.
    auto voice = std::make_shared<VoiceService>(service);
    voice->ensureSchema();
    const QString threads = QStringLiteral("/api/v4/agent/threads/<arg>");

    userRoute<QString>(service, threads + QStringLiteral("/live/sessions"), Method::Post,
                       [voice](const AccountUser& user, const QString& threadId, const QHttpServerRequest& request) {
                           return onOwnThread(voice, user, threadId, [&] {
                               // The offer is read but its value is not used; openSession builds
                               // the answer without it.
                               decodeMember<QString>(parseJSON(request.body()), "offerSdp", {});
                               return voice->openSession(user.userId, threadId);
                           });
                       });
    userRoute<QString>(service, threads + QStringLiteral("/live/tools"), Method::Post,
                       [voice](const AccountUser& user, const QString& threadId, const QHttpServerRequest& request) {
                           return onOwnThread(voice, user, threadId, [&] { return voice->runTool(parseJSON(request.body())); });
                       });
    userRoute<QString>(service, threads + QStringLiteral("/realtime/exchanges"), Method::Post,
                       [voice](const AccountUser& user, const QString& threadId, const QHttpServerRequest& request) {
                           const QString key = QString::fromUtf8(request.value("Idempotency-Key"));
                           // Checked before the thread's owner, so a request without a key gets
                           // 400 even for a thread that would answer 404.
                           if (key.isEmpty())
                               return errorResponse(Status::BadRequest, QStringLiteral("Idempotency-Key is required."));
                           return onOwnThread(voice, user, threadId, [&] {
                               return voice->saveExchange(user.userId, threadId, key, parseJSON(request.body()));
                           });
                       });

    service.route<>(QStringLiteral("/__local/voice/settings"), Method::Post, [voice](const QHttpServerRequest& request) {
        return controlAnswer([&] {
        const Json body = parseJSON(request.body());
        // Without a userId the limit is stored under '*', the row maxDuration falls back to.
        // Posting again for the same user replaces the earlier limit.
        voice->db().run(QStringLiteral("INSERT OR REPLACE INTO voice_settings (user_id, max_duration) VALUES (?, ?)"),
                        {decodeOptionalMember<QString>(body, "userId", {}).value_or(QStringLiteral("*")),
                         decodeMember<qint64>(body, "maxDurationSeconds", {})});
        return jsonResponse(R"({"success":true})");
        });
    });
    service.route<>(QStringLiteral("/__local/voice/tools"), Method::Post, [voice](const QHttpServerRequest& request) {
        return controlAnswer([&] {
        const Json body = parseJSON(request.body());
        // Starts from the defaults rather than the tool's present rule, so a member left out of
        // the request is reset. Posting just a name and an output, for example, removes an earlier
        // approval requirement.
        ToolRule rule;
        rule.output = decodeOptionalMember<QString>(body, "output", {}).value_or(rule.output);
        rule.approvalRequired = decodeOptionalMember<bool>(body, "approvalRequired", {}).value_or(false);
        rule.displayName = decodeOptionalMember<QString>(body, "displayName", {});
        rule.arguments = decodeOptionalMember<QString>(body, "arguments", {});
        voice->tools[decodeMember<QString>(body, "name", {})] = rule;
        return jsonResponse(R"({"success":true})");
        });
    });
    registerRealtimeSimulator(service);
}

} // namespace KestraneLocalService
