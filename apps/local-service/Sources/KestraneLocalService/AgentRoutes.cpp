// The assistant's threads and runs, per account, answered by a fixed stand-in
// assistant:
//   GET    /api/v4/agent/capabilities                 the account's switches
//   GET    /api/v4/agent/threads                      newest "updatedAt" first
//   POST   /api/v4/agent/threads                      {source?, privateToMeeting?, title?}
//   GET    /api/v4/agent/threads/{id}                 the full view with its turns
//   DELETE /api/v4/agent/threads/{id}                 204
//   POST   /api/v4/agent/threads/{id}/runs            a new turn (Idempotency-Key replays)
//   POST   .../runs/{run}/approvals                   {decisions}
//   POST   .../runs/{run}/continue                    409 when not paused, 404 unknown
//   GET    .../turns/{turn}/events                    the turn's events after Last-Event-ID
//   POST   /api/v4/agent/conversations/start          a thread about a note, a run in text mode
//   GET|POST /api/v3/artifacts/{id}/assistant-suggestions
//
// The stand-in assistant reads the lower-cased words of the message, first
// rule that matches:
//   "fail"                 the turn fails (turn_failed, no reply)
//   "approve"/"approval"   one call waits for approval ("both": two calls);
//                          once every call is decided the reply follows
//   "pause"                one call runs, then the run pauses for a continue;
//                          continuing streams the reply
//   "timeout"              one call times out (FAILED, code TIMEOUT), then the reply
//   "search"/"tool"        one call runs and completes, then the reply
//   anything else          the reply alone
// The reply is "You said: <message>" streamed a word per delta, then the
// finished message. A turn's events are numbered from 1 across its runs; its
// stream ends after turn_completed/turn_failed or where the run paused.
//
// Controls:
//   POST /__local/agent/capabilities {userId?, skillsEnabled? (null: left out of
//        the answer), voiceModeEnabled?, assistantAvailable?}; without a user,
//        the switches of every account that has none of its own
//   POST /__local/agent/pacing {delayMs}          pause between streamed events
//   POST /__local/agent/hold-replies {hold}
//        true: every reply streamed stops after its first text delta; false
//        lets the held streams go on
//   POST /__local/agent/end-streams-early {afterEvents}
//        the next stream closes after that many events
//   POST /__local/agent/suggestions {pendingReads} reads answered "pending"
//        after a POST before the suggestions are ready (default 2)
#include <KestraneLocalService/AccountData.h>
#include <KestraneLocalService/ArtifactStore.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace KestraneLocalService {

using namespace KestraneFoundation;

namespace AgentRoutesDetail {

using Status = QHttpServerResponder::StatusCode;

struct RouteRefusal {
    Status status;
    QString message;
};

// Instants with milliseconds, so that quick turns still order.
QString nowMillisecondsText()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

std::string utf8(const QString& text) { return text.toStdString(); }

Json textParts(const QString& text) { return Json::array({Json{{"type", "text"}, {"text", utf8(text)}}}); }

struct Settings {
    int delayMs = 0;
    bool holdReplies = false;
    int endEarlyAfter = -1;
    int pendingReads = 2;
};

// The plan of a run, chosen from the message's words.
enum class Plan { reply, tool, timeout, approval, pause, fail };

Plan planFor(const QString& message)
{
    const QString lower = message.toLower();
    static const QRegularExpression words(QStringLiteral("[^a-z]+"));
    const QStringList list = lower.split(words, Qt::SkipEmptyParts);
    const auto has = [&](const char* word) { return list.contains(QLatin1String(word)); };
    if (has("fail"))
        return Plan::fail;
    if (has("approve") || has("approval"))
        return Plan::approval;
    if (has("pause"))
        return Plan::pause;
    if (has("timeout"))
        return Plan::timeout;
    if (has("search") || has("tool"))
        return Plan::tool;
    return Plan::reply;
}

class AgentService {
public:
    explicit AgentService(LocalService& service) : m_service(service) {}

    LocalService& service() { return m_service; }
    ServiceDatabase& db() { return m_service.database(); }
    Settings settings;

    void ensureSchema()
    {
        QString error;
        const bool ok = db().ensureSchema(
            {
                QStringLiteral("CREATE TABLE IF NOT EXISTS agent_switches (user_id TEXT PRIMARY KEY, skills INTEGER, "
                               "voice INTEGER NOT NULL DEFAULT 1, assistant INTEGER NOT NULL DEFAULT 1)"),
                QStringLiteral("CREATE TABLE IF NOT EXISTS agent_threads (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "thread_id TEXT NOT NULL UNIQUE, user_id TEXT NOT NULL, title TEXT, source TEXT NOT NULL, "
                               "private INTEGER NOT NULL, context TEXT, artifact_context TEXT, created_at TEXT NOT NULL, "
                               "updated_at TEXT NOT NULL)"),
                QStringLiteral("CREATE TABLE IF NOT EXISTS agent_turns (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "turn_id TEXT NOT NULL UNIQUE, thread_id TEXT NOT NULL, view TEXT NOT NULL, "
                               "next_item INTEGER NOT NULL, message TEXT NOT NULL)"),
                QStringLiteral("CREATE TABLE IF NOT EXISTS agent_runs (run_id TEXT PRIMARY KEY, turn_id TEXT NOT NULL, "
                               "thread_id TEXT NOT NULL, status TEXT NOT NULL)"),
                QStringLiteral("CREATE TABLE IF NOT EXISTS agent_events (turn_id TEXT NOT NULL, event_id INTEGER NOT NULL, "
                               "type TEXT NOT NULL, data TEXT NOT NULL, PRIMARY KEY (turn_id, event_id))"),
                QStringLiteral("CREATE TABLE IF NOT EXISTS agent_replays (user_id TEXT NOT NULL, route TEXT NOT NULL, "
                               "idempotency_key TEXT NOT NULL, status INTEGER NOT NULL, body TEXT NOT NULL, "
                               "PRIMARY KEY (user_id, route, idempotency_key))"),
                QStringLiteral("CREATE TABLE IF NOT EXISTS agent_suggestions (user_id TEXT NOT NULL, artifact_id TEXT NOT NULL, "
                               "remaining INTEGER NOT NULL, PRIMARY KEY (user_id, artifact_id))"),
            },
            &error);
        if (!ok)
            qFatal("local service agent schema failed; error=%s", qPrintable(error));
    }

    // ---- Capabilities

    Json capabilities(const QString& userId)
    {
        QSqlQuery q = db().run(QStringLiteral("SELECT skills, voice FROM agent_switches WHERE user_id IN (?, '*') "
                                              "ORDER BY user_id = '*' LIMIT 1"),
                               {userId});
        Json answer = Json::object();
        if (!q.next()) {
            answer["skillsEnabled"] = true;
            answer["voiceModeEnabled"] = true;
            return answer;
        }
        if (!q.value(0).isNull())
            answer["skillsEnabled"] = q.value(0).toInt() != 0;
        answer["voiceModeEnabled"] = q.value(1).toInt() != 0;
        return answer;
    }

    void setSwitches(const QString& userId, const Json& body)
    {
        db().run(QStringLiteral("INSERT OR IGNORE INTO agent_switches (user_id, skills) VALUES (?, 1)"), {userId});
        if (body.contains("skillsEnabled")) {
            const auto skills = decodeOptionalMember<bool>(body, "skillsEnabled", {});
            db().run(QStringLiteral("UPDATE agent_switches SET skills = ? WHERE user_id = ?"),
                     {skills ? QVariant(*skills ? 1 : 0) : QVariant(QMetaType(QMetaType::Int)), userId});
        }
        if (const auto voice = decodeOptionalMember<bool>(body, "voiceModeEnabled", {}))
            db().run(QStringLiteral("UPDATE agent_switches SET voice = ? WHERE user_id = ?"), {*voice ? 1 : 0, userId});
        if (const auto assistant = decodeOptionalMember<bool>(body, "assistantAvailable", {}))
            db().run(QStringLiteral("UPDATE agent_switches SET assistant = ? WHERE user_id = ?"), {*assistant ? 1 : 0, userId});
    }

    // ---- Threads

    std::optional<Json> thread(const QString& userId, const QString& threadId)
    {
        QSqlQuery q = db().run(QStringLiteral("SELECT thread_id, title, source, context, artifact_context, created_at, updated_at "
                                              "FROM agent_threads WHERE thread_id = ? AND user_id = ?"),
                               {threadId, userId});
        if (!q.next())
            return std::nullopt;
        return threadJSON(q);
    }

    static Json threadJSON(const QSqlQuery& q)
    {
        Json json = Json::object();
        if (!q.value(3).isNull())
            json["context"] = parseJSON(q.value(3).toByteArray());
        if (!q.value(4).isNull())
            json["artifactContext"] = parseJSON(q.value(4).toByteArray());
        json["id"] = utf8(q.value(0).toString());
        if (!q.value(1).isNull())
            json["title"] = utf8(q.value(1).toString());
        json["status"] = "ACTIVE";
        json["source"] = utf8(q.value(2).toString());
        json["createdAt"] = utf8(q.value(5).toString());
        json["updatedAt"] = utf8(q.value(6).toString());
        return json;
    }

    Json threadList(const QString& userId)
    {
        QSqlQuery q = db().run(QStringLiteral("SELECT thread_id, title, source, context, artifact_context, created_at, updated_at "
                                              "FROM agent_threads WHERE user_id = ? ORDER BY updated_at DESC, seq DESC"),
                               {userId});
        Json threads = Json::array();
        while (q.next())
            threads.push_back(threadJSON(q));
        return Json{{"threads", std::move(threads)}};
    }

    Json createThread(const QString& userId, const QString& source, bool privateToMeeting, const std::optional<QString>& title,
                      const std::optional<Json>& context = std::nullopt, const std::optional<Json>& artifactContext = std::nullopt)
    {
        const QString id = newIdentifier();
        const QString now = nowMillisecondsText();
        db().run(QStringLiteral("INSERT INTO agent_threads (thread_id, user_id, title, source, private, context, artifact_context, "
                                "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {id, userId, nullableText(title), source, privateToMeeting ? 1 : 0,
                  context ? QVariant(serializeJSON(*context)) : QVariant(QMetaType(QMetaType::QString)),
                  artifactContext ? QVariant(serializeJSON(*artifactContext)) : QVariant(QMetaType(QMetaType::QString)), now, now});
        return *thread(userId, id);
    }

    Json threadView(const QString& userId, const QString& threadId)
    {
        Json turns = Json::array();
        QSqlQuery q = db().run(QStringLiteral("SELECT view FROM agent_turns WHERE thread_id = ? ORDER BY seq"), {threadId});
        while (q.next())
            turns.push_back(parseJSON(q.value(0).toByteArray()));
        return Json{{"thread", *thread(userId, threadId)}, {"turns", std::move(turns)}};
    }

    void deleteThread(const QString& threadId)
    {
        db().run(QStringLiteral("DELETE FROM agent_events WHERE turn_id IN (SELECT turn_id FROM agent_turns WHERE thread_id = ?)"),
                 {threadId});
        db().run(QStringLiteral("DELETE FROM agent_runs WHERE thread_id = ?"), {threadId});
        db().run(QStringLiteral("DELETE FROM agent_turns WHERE thread_id = ?"), {threadId});
        db().run(QStringLiteral("DELETE FROM agent_threads WHERE thread_id = ?"), {threadId});
    }

    void touch(const QString& threadId)
    {
        db().run(QStringLiteral("UPDATE agent_threads SET updated_at = ? WHERE thread_id = ?"), {nowMillisecondsText(), threadId});
    }

    // ---- Turns and runs

    struct Turn {
        QString id;
        QString threadId;
        Json view;
        qint64 nextItem = 1;
        QString message;
    };

    std::optional<Turn> turn(const QString& turnId)
    {
        QSqlQuery q = db().run(QStringLiteral("SELECT thread_id, view, next_item, message FROM agent_turns WHERE turn_id = ?"),
                               {turnId});
        if (!q.next())
            return std::nullopt;
        return Turn{turnId, q.value(0).toString(), parseJSON(q.value(1).toByteArray()), q.value(2).toLongLong(),
                    q.value(3).toString()};
    }

    void save(const Turn& turn)
    {
        db().run(QStringLiteral("UPDATE agent_turns SET view = ?, next_item = ? WHERE turn_id = ?"),
                 {serializeJSON(turn.view), turn.nextItem, turn.id});
        touch(turn.threadId);
    }

    void event(const QString& turnId, const char* type, Json data)
    {
        data["turnId"] = utf8(turnId);
        const qint64 next = db().scalar(QStringLiteral("SELECT COALESCE(MAX(event_id), 0) + 1 FROM agent_events WHERE turn_id = ?"),
                                        {turnId})
                                ->toLongLong();
        db().run(QStringLiteral("INSERT INTO agent_events (turn_id, event_id, type, data) VALUES (?, ?, ?, ?)"),
                 {turnId, next, QString::fromLatin1(type), serializeJSON(data)});
        m_onEvent(turnId);
    }

    Json itemCompleted(Turn& turn, const char* kind, const QString& id, Json parts, std::optional<Json> tool = std::nullopt,
                       const char* role = nullptr)
    {
        Json item{{"id", utf8(id)}, {"seq", turn.nextItem++}, {"kind", kind}, {"status", "COMPLETED"}, {"parts", std::move(parts)}};
        if (role)
            item["role"] = role;
        if (tool)
            item["tool"] = std::move(*tool);
        return item;
    }

    static Json toolCard(const QString& callId, const char* status, const char* summary)
    {
        Json card{{"toolCallId", utf8(callId)},
                  {"namespace", "notes"},
                  {"name", "search_notes"},
                  {"displayName", "Search notes"},
                  {"userSummary", summary},
                  {"status", status},
                  {"schemaVersion", 1}};
        return card;
    }

    void storeTool(Turn& turn, const Json& card)
    {
        Json& steps = turn.view["steps"];
        bool replaced = false;
        for (auto& step : steps) {
            if (step.contains("tool") && step["tool"]["toolCallId"] == card["toolCallId"]) {
                step["tool"] = card;
                replaced = true;
            }
        }
        if (!replaced)
            steps.push_back(Json{{"type", "tool"}, {"tool", card}});
        event(turn.id, "item_completed", Json{{"item", itemCompleted(turn, "TOOL_CALL", QStringLiteral("item-") + newIdentifier(),
                                                                     Json::array(), card)}});
    }

    void reply(Turn& turn)
    {
        const QString text = QStringLiteral("You said: ") + turn.message;
        const QStringList words = text.split(QLatin1Char(' '));
        for (qsizetype i = 0; i < words.size(); ++i)
            event(turn.id, "item_delta",
                  Json{{"textDelta", utf8(words[i] + (i + 1 < words.size() ? QStringLiteral(" ") : QString()))}});
        const QString messageId = QStringLiteral("msg-") + newIdentifier();
        turn.view["assistantMessage"] = Json{{"id", utf8(messageId)}, {"role", "assistant"}, {"parts", textParts(text)},
                                             {"status", "COMPLETED"}, {"createdAt", utf8(nowMillisecondsText())}};
        event(turn.id, "item_completed",
              Json{{"item", itemCompleted(turn, "ASSISTANT_MESSAGE", messageId, textParts(text), std::nullopt, "assistant")}});
        complete(turn);
    }

    void complete(Turn& turn)
    {
        turn.view["status"] = "COMPLETED";
        turn.view.erase("pendingApproval");
        turn.view.erase("pendingContinuation");
        save(turn);
        event(turn.id, "turn_completed", Json::object());
    }

    QString newRun(const Turn& turn, const QString& status)
    {
        const QString runId = newIdentifier();
        db().run(QStringLiteral("INSERT INTO agent_runs (run_id, turn_id, thread_id, status) VALUES (?, ?, ?, ?)"),
                 {runId, turn.id, turn.threadId, status});
        return runId;
    }

    void setRunStatus(const QString& runId, const QString& status)
    {
        db().run(QStringLiteral("UPDATE agent_runs SET status = ? WHERE run_id = ?"), {status, runId});
    }

    // Starts a turn on the thread and plays its first run.
    Json startRun(const QString& threadId, const QString& text)
    {
        Turn turn;
        turn.id = newIdentifier();
        turn.threadId = threadId;
        turn.message = text;
        const QString userMessageId = QStringLiteral("msg-") + newIdentifier();
        turn.view = Json{{"id", utf8(turn.id)},
                         {"status", "RUNNING"},
                         {"userMessage",
                          {{"id", utf8(userMessageId)}, {"role", "user"}, {"parts", textParts(text)}, {"status", "COMPLETED"},
                           {"createdAt", utf8(nowMillisecondsText())}}},
                         {"steps", Json::array()}};
        db().run(QStringLiteral("INSERT INTO agent_turns (turn_id, thread_id, view, next_item, message) VALUES (?, ?, ?, 1, ?)"),
                 {turn.id, threadId, serializeJSON(turn.view), text});
        db().run(QStringLiteral("UPDATE agent_threads SET title = COALESCE(title, ?) WHERE thread_id = ?"), {text.left(60), threadId});
        const QString runId = newRun(turn, QStringLiteral("RUNNING"));
        event(turn.id, "turn_started", Json{{"runId", utf8(runId)}});
        event(turn.id, "item_completed",
              Json{{"item", itemCompleted(turn, "USER_MESSAGE", userMessageId, textParts(text), std::nullopt, "user")}});

        QString status = QStringLiteral("RUNNING");
        switch (planFor(text)) {
        case Plan::fail:
            turn.view["status"] = "FAILED";
            save(turn);
            event(turn.id, "turn_failed", Json{{"error", {{"code", "STAND_IN_FAILURE"}, {"message", "The assistant failed."}}}});
            status = QStringLiteral("FAILED");
            break;
        case Plan::approval: {
            const int count = planWantsTwoCalls(text) ? 2 : 1;
            Json calls = Json::array();
            for (int i = 0; i < count; ++i) {
                const Json card = toolCard(QStringLiteral("call-") + newIdentifier(), "AWAITING_APPROVAL",
                                           i == 0 ? "Search your notes" : "Search your tasks");
                storeTool(turn, card);
                calls.push_back(card);
            }
            turn.view["status"] = "AWAITING_APPROVAL";
            turn.view["pendingApproval"] = Json{{"runId", utf8(runId)}, {"toolCalls", std::move(calls)}};
            save(turn);
            event(turn.id, "approval_required", Json{{"runId", utf8(runId)}});
            status = QStringLiteral("AWAITING_APPROVAL");
            break;
        }
        case Plan::pause:
            storeTool(turn, toolCard(QStringLiteral("call-") + newIdentifier(), "COMPLETED", "Search your notes"));
            turn.view["status"] = "PAUSED";
            turn.view["pendingContinuation"] = Json{{"runId", utf8(runId)},
                                                    {"reason", "STEP_LIMIT"},
                                                    {"message", "I paused after several steps. Continue?"}};
            save(turn);
            event(turn.id, "run_paused", Json{{"runId", utf8(runId)}});
            status = QStringLiteral("PAUSED");
            break;
        case Plan::timeout: {
            Json card = toolCard(QStringLiteral("call-") + newIdentifier(), "FAILED", "Search your notes");
            card["error"] = Json{{"code", "TIMEOUT"}, {"message", "The tool call timed out."}};
            storeTool(turn, card);
            reply(turn);
            status = QStringLiteral("COMPLETED");
            break;
        }
        case Plan::tool:
            storeTool(turn, toolCard(QStringLiteral("call-") + newIdentifier(), "COMPLETED", "Search your notes"));
            reply(turn);
            status = QStringLiteral("COMPLETED");
            break;
        case Plan::reply:
            reply(turn);
            status = QStringLiteral("COMPLETED");
            break;
        }
        setRunStatus(runId, status);
        return Json{{"threadId", utf8(threadId)}, {"turnId", utf8(turn.id)}, {"runId", utf8(runId)}, {"status", "RUNNING"}};
    }

    static bool planWantsTwoCalls(const QString& text) { return text.toLower().contains(QLatin1String("both")); }

    std::optional<std::pair<QString, QString>> run(const QString& threadId, const QString& runId)
    {
        QSqlQuery q = db().run(QStringLiteral("SELECT turn_id, status FROM agent_runs WHERE run_id = ? AND thread_id = ?"),
                               {runId, threadId});
        if (!q.next())
            return std::nullopt;
        return std::pair{q.value(0).toString(), q.value(1).toString()};
    }

    Json approve(const QString& threadId, const QString& runId, const Json& body)
    {
        const auto found = run(threadId, runId);
        if (!found)
            throw RouteRefusal{Status::NotFound, QStringLiteral("Run not found.")};
        if (found->second != QLatin1String("AWAITING_APPROVAL"))
            throw RouteRefusal{Status::Conflict, QStringLiteral("This run is not waiting for approval.")};
        Turn turn = *this->turn(found->first);
        Json& pending = turn.view["pendingApproval"];
        for (const auto& decision : decodeMember<std::vector<Json>>(body, "decisions", {})) {
            const std::string callId = decodeMember<std::string>(decision, "toolCallId", {});
            const bool approved = decodeMember<std::string>(decision, "decision", {}) == "approve";
            for (auto& card : pending["toolCalls"]) {
                if (card["toolCallId"] == callId && card["status"] == "AWAITING_APPROVAL") {
                    card["status"] = approved ? "APPROVED" : "DENIED";
                    storeTool(turn, card);
                }
            }
        }
        Json waiting = Json::array();
        for (const auto& card : pending["toolCalls"])
            if (card["status"] == "AWAITING_APPROVAL")
                waiting.push_back(card);
        if (!waiting.empty()) {
            pending["toolCalls"] = std::move(waiting);
            save(turn);
            return Json{{"newRunId", utf8(runId)}, {"status", "AWAITING_APPROVAL"}};
        }
        setRunStatus(runId, QStringLiteral("COMPLETED"));
        const QString next = newRun(turn, QStringLiteral("COMPLETED"));
        turn.view.erase("pendingApproval");
        turn.view["status"] = "RUNNING";
        reply(turn);
        return Json{{"newRunId", utf8(next)}, {"status", "RUNNING"}};
    }

    Json continueRun(const QString& threadId, const QString& runId)
    {
        const auto found = run(threadId, runId);
        if (!found)
            throw RouteRefusal{Status::NotFound, QStringLiteral("Run not found.")};
        if (found->second != QLatin1String("PAUSED"))
            throw RouteRefusal{Status::Conflict, QStringLiteral("This run is not paused.")};
        Turn turn = *this->turn(found->first);
        setRunStatus(runId, QStringLiteral("CONTINUED"));
        const QString next = newRun(turn, QStringLiteral("COMPLETED"));
        turn.view.erase("pendingContinuation");
        turn.view["status"] = "RUNNING";
        reply(turn);
        return Json{{"threadId", utf8(threadId)}, {"turnId", utf8(turn.id)}, {"runId", utf8(next)}, {"status", "RUNNING"}};
    }

    // The events after `after`, and whether the turn has stopped (ended or paused).
    std::vector<std::tuple<qint64, QString, QByteArray>> events(const QString& turnId, qint64 after)
    {
        QSqlQuery q = db().run(
            QStringLiteral("SELECT event_id, type, data FROM agent_events WHERE turn_id = ? AND event_id > ? ORDER BY event_id"),
            {turnId, after});
        std::vector<std::tuple<qint64, QString, QByteArray>> events;
        while (q.next())
            events.emplace_back(q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toByteArray());
        return events;
    }

    bool turnOfUser(const QString& userId, const QString& threadId, const QString& turnId)
    {
        return thread(userId, threadId)
               && db().scalar(QStringLiteral("SELECT 1 FROM agent_turns WHERE turn_id = ? AND thread_id = ?"), {turnId, threadId});
    }

    // ---- Replays

    std::optional<QHttpServerResponse> replay(const QString& userId, const QString& route, const QString& key)
    {
        if (key.isEmpty())
            return std::nullopt;
        QSqlQuery q = db().run(
            QStringLiteral("SELECT status, body FROM agent_replays WHERE user_id = ? AND route = ? AND idempotency_key = ?"),
            {userId, route, key});
        if (!q.next())
            return std::nullopt;
        return jsonResponse(q.value(1).toByteArray(), static_cast<Status>(q.value(0).toInt()));
    }

    QHttpServerResponse remember(const QString& userId, const QString& route, const QString& key, const Json& body,
                                 Status status = Status::Ok)
    {
        const QByteArray bytes = serializeJSON(body);
        if (!key.isEmpty())
            db().run(QStringLiteral("INSERT INTO agent_replays (user_id, route, idempotency_key, status, body) VALUES (?, ?, ?, ?, ?)"),
                     {userId, route, key, static_cast<int>(status), bytes});
        return jsonResponse(bytes, status);
    }

    // ---- Conversations about a note

    Json startConversation(const AccountUser& user, const Json& body)
    {
        const auto artifactId = decodeOptionalMember<QString>(body, "artifactId", {});
        const QString mode = decodeMember<QString>(body, "mode", {});
        const auto text = decodeOptionalMember<QString>(body, "text", {});
        if (mode != QLatin1String("text") && mode != QLatin1String("voice"))
            throw RouteRefusal{Status::UnprocessableEntity, QStringLiteral("Unknown mode.")};
        std::optional<Json> artifactContext;
        std::optional<Json> context;
        if (artifactId) {
            const auto artifact = ArtifactStore(m_service).artifact(user.userId, *artifactId);
            if (!artifact)
                throw RouteRefusal{Status::NotFound, QStringLiteral("Note not found.")};
            artifactContext = Json{{"artifactId", utf8(*artifactId)}, {"title", (*artifact)["title"]}, {"available", true}};
            QSqlQuery q = db().run(QStringLiteral("SELECT p.project_id, p.name, p.status FROM project_artifact_links l "
                                                  "JOIN projects p ON p.project_id = l.project_id WHERE l.artifact_id = ? "
                                                  "ORDER BY l.seq LIMIT 1"),
                                   {*artifactId});
            if (q.next())
                context = Json{{"contextType", "PROJECT"},
                               {"projectId", utf8(q.value(0).toString())},
                               {"projectName", utf8(q.value(1).toString())},
                               {"projectStatus", utf8(q.value(2).toString())}};
        }
        const Json created = createThread(user.userId, QStringLiteral("MACOS_ASSISTANT"), false, std::nullopt, context, artifactContext);
        Json answer{{"thread", created}};
        if (mode == QLatin1String("text")) {
            answer["run"] = startRun(QString::fromStdString(created["id"].get<std::string>()), text.value_or(QString()));
            answer["thread"] = *thread(user.userId, QString::fromStdString(created["id"].get<std::string>()));
        }
        return answer;
    }

    Json suggestions(const AccountUser& user, const QString& artifactId, bool ensure)
    {
        const auto artifact = ArtifactStore(m_service).artifact(user.userId, artifactId);
        if (!artifact)
            throw RouteRefusal{Status::NotFound, QStringLiteral("Note not found.")};
        const auto remaining = db().scalar(
            QStringLiteral("SELECT remaining FROM agent_suggestions WHERE user_id = ? AND artifact_id = ?"), {user.userId, artifactId});
        if (!remaining) {
            if (!ensure)
                return Json{{"status", "none"}, {"suggestions", Json::array()}};
            db().run(QStringLiteral("INSERT INTO agent_suggestions (user_id, artifact_id, remaining) VALUES (?, ?, ?)"),
                     {user.userId, artifactId, settings.pendingReads});
        }
        const qint64 left = remaining ? remaining->toLongLong() : settings.pendingReads;
        if (left > 0) {
            db().run(QStringLiteral("UPDATE agent_suggestions SET remaining = ? WHERE user_id = ? AND artifact_id = ?"),
                     {left - 1, user.userId, artifactId});
            return Json{{"status", "pending"}, {"suggestions", Json::array()}};
        }
        const std::string title = (*artifact)["title"].is_string() ? (*artifact)["title"].get<std::string>() : std::string("this note");
        Json list = Json::array();
        for (const char* lead : {"What are the key points of “", "What was decided in “", "What should I follow up on from “"})
            list.push_back(Json{{"text", lead + title + "”?"}});
        return Json{{"status", "ready"}, {"suggestions", std::move(list)}};
    }

    bool assistantAvailable(const QString& userId)
    {
        const auto value = db().scalar(
            QStringLiteral("SELECT assistant FROM agent_switches WHERE user_id IN (?, '*') ORDER BY user_id = '*' LIMIT 1"), {userId});
        return !value || value->toInt() != 0;
    }

    std::function<void(const QString&)> m_onEvent = [](const QString&) {};

private:
    LocalService& m_service;
};

// One open turn stream: writes the stored events after its resume point,
// paced, and closes once the turn has stopped.
class TurnStream : public std::enable_shared_from_this<TurnStream> {
public:
    TurnStream(AgentService& agent, QString turnId, qint64 after, QHttpServerResponder&& responder)
        : m_agent(agent), m_turnId(std::move(turnId)), m_after(after),
          m_responder(std::make_shared<QHttpServerResponder>(std::move(responder))), m_socket(m_responder->socket())
    {
        m_endAfter = std::exchange(agent.settings.endEarlyAfter, -1);
    }

    void open()
    {
        // A held stream's client may have left before its release.
        if (!isOpen())
            return;
        m_responder->writeStatusLine(Status::Ok);
        m_responder->writeHeaders({{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}, {"Connection", "close"}});
        pump();
    }

    void pump()
    {
        if (m_held || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        const auto pending = m_agent.events(m_turnId, m_after);
        for (const auto& [id, type, data] : pending) {
            if (m_endAfter == 0)
                return close();
            m_after = id;
            m_responder->writeBody(QByteArray("id: ") + QByteArray::number(id) + "\nevent: " + type.toUtf8() + "\ndata: " + data
                                   + "\n\n");
            if (m_endAfter > 0)
                --m_endAfter;
            if (type == QLatin1String("item_delta") && m_agent.settings.holdReplies) {
                m_held = true;
                return;
            }
            if (type == QLatin1String("turn_completed") || type == QLatin1String("turn_failed"))
                return close();
            // A pause ends the stream only while the run still waits there.
            if ((type == QLatin1String("approval_required") || type == QLatin1String("run_paused"))
                && id == std::get<0>(pending.back()))
                return close();
            if (m_agent.settings.delayMs > 0) {
                std::weak_ptr<TurnStream> weak = weak_from_this();
                QTimer::singleShot(m_agent.settings.delayMs, m_socket.data(), [weak] {
                    if (auto self = weak.lock())
                        self->pump();
                });
                return;
            }
        }
        if (m_endAfter == 0)
            close();
        // Otherwise the turn is still running: a new event pumps again.
    }

    // A held stream goes on from where it stopped.
    void release()
    {
        if (!std::exchange(m_held, false))
            return;
        pump();
    }

    bool isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }
    const QString& turnId() const { return m_turnId; }

private:
    void close()
    {
        if (m_socket)
            m_socket->disconnectFromHost();
        m_socket.clear();
    }

    AgentService& m_agent;
    QString m_turnId;
    qint64 m_after = 0;
    int m_endAfter = -1;
    bool m_held = false;
    std::shared_ptr<QHttpServerResponder> m_responder;
    QPointer<QTcpSocket> m_socket;
};

template <typename Produce>
QHttpServerResponse refusing(Produce produce)
{
    try {
        return produce();
    } catch (const RouteRefusal& refusal) {
        return errorResponse(refusal.status, refusal.message);
    }
}

} // namespace AgentRoutesDetail

QHttpServerResponse controlAnswer(const std::function<QHttpServerResponse()>& produce)
{
    try {
        return produce();
    } catch (const std::exception& e) {
        return errorResponse(QHttpServerResponder::StatusCode::BadRequest, QString::fromUtf8(e.what()));
    }
}

bool agentAssistantAvailable(LocalService& service, const QString& userId)
{
    return AgentRoutesDetail::AgentService(service).assistantAvailable(userId);
}

void registerAgentRoutes(LocalService& service)
{
    using namespace AgentRoutesDetail;
    using Method = QHttpServerRequest::Method;
    auto agent = std::make_shared<AgentService>(service);
    agent->ensureSchema();
    auto streams = std::make_shared<std::vector<std::shared_ptr<TurnStream>>>();
    agent->m_onEvent = [streams](const QString& turnId) {
        std::erase_if(*streams, [](const auto& stream) { return !stream->isOpen(); });
        for (const auto& stream : std::vector(*streams))
            if (stream->turnId() == turnId)
                stream->pump();
    };

    const QString threads = QStringLiteral("/api/v4/agent/threads");
    userRoute<>(service, QStringLiteral("/api/v4/agent/capabilities"), Method::Get,
                [agent](const AccountUser& user, const QHttpServerRequest&) {
                    return jsonResponse(serializeJSON(agent->capabilities(user.userId)));
                });
    userRoute<>(service, threads, Method::Get, [agent](const AccountUser& user, const QHttpServerRequest&) {
        return jsonResponse(serializeJSON(agent->threadList(user.userId)));
    });
    userRoute<>(service, threads, Method::Post, [agent](const AccountUser& user, const QHttpServerRequest& request) {
        const Json body = request.body().isEmpty() ? Json::object() : parseJSON(request.body());
        const QString source = decodeOptionalMember<QString>(body, "source", {}).value_or(QStringLiteral("MACOS_ASSISTANT"));
        const bool privateToMeeting = decodeOptionalMember<bool>(body, "privateToMeeting", {}).value_or(false);
        return jsonResponse(serializeJSON(agent->createThread(user.userId, source, privateToMeeting,
                                                              decodeOptionalMember<QString>(body, "title", {}))),
                            Status::Created);
    });
    userRoute<QString>(service, threads + QStringLiteral("/<arg>"), Method::Get | Method::Delete,
                       [agent](const AccountUser& user, const QString& threadId, const QHttpServerRequest& request) {
                           if (!agent->thread(user.userId, threadId))
                               return errorResponse(Status::NotFound, QStringLiteral("Thread not found."));
                           if (request.method() == Method::Delete) {
                               agent->deleteThread(threadId);
                               return QHttpServerResponse(Status::NoContent);
                           }
                           return jsonResponse(serializeJSON(agent->threadView(user.userId, threadId)));
                       });
    userRoute<QString>(service, threads + QStringLiteral("/<arg>/runs"), Method::Post,
                       [agent](const AccountUser& user, const QString& threadId, const QHttpServerRequest& request) {
                           if (!agent->thread(user.userId, threadId))
                               return errorResponse(Status::NotFound, QStringLiteral("Thread not found."));
                           const QString key = QString::fromUtf8(request.value("Idempotency-Key"));
                           const QString route = QStringLiteral("runs:") + threadId;
                           if (auto replayed = agent->replay(user.userId, route, key))
                               return std::move(*replayed);
                           const Json body = parseJSON(request.body());
                           QString text;
                           for (const auto& part : decodeMember<std::vector<Json>>(decodeMember<Json>(body, "message", {}), "parts", {}))
                               text += decodeOptionalMember<QString>(part, "text", {}).value_or(QString());
                           return agent->remember(user.userId, route, key, agent->startRun(threadId, text));
                       });
    userRoute<QString, QString>(service, threads + QStringLiteral("/<arg>/runs/<arg>/approvals"), Method::Post,
                                [agent](const AccountUser& user, const QString& threadId, const QString& runId,
                                        const QHttpServerRequest& request) {
                                    return refusing([&] {
                                        if (!agent->thread(user.userId, threadId))
                                            throw RouteRefusal{Status::NotFound, QStringLiteral("Thread not found.")};
                                        return jsonResponse(serializeJSON(agent->approve(threadId, runId, parseJSON(request.body()))));
                                    });
                                });
    userRoute<QString, QString>(service, threads + QStringLiteral("/<arg>/runs/<arg>/continue"), Method::Post,
                                [agent](const AccountUser& user, const QString& threadId, const QString& runId,
                                        const QHttpServerRequest& request) {
                                    return refusing([&] {
                                        if (!agent->thread(user.userId, threadId))
                                            throw RouteRefusal{Status::NotFound, QStringLiteral("Thread not found.")};
                                        const QString key = QString::fromUtf8(request.value("Idempotency-Key"));
                                        const QString route = QStringLiteral("continue:") + runId;
                                        if (auto replayed = agent->replay(user.userId, route, key))
                                            return std::move(*replayed);
                                        return agent->remember(user.userId, route, key, agent->continueRun(threadId, runId));
                                    });
                                });
    userRoute<>(service, QStringLiteral("/api/v4/agent/conversations/start"), Method::Post,
                [agent](const AccountUser& user, const QHttpServerRequest& request) {
                    return refusing([&] {
                        const QString key = QString::fromUtf8(request.value("Idempotency-Key"));
                        const QString route = QStringLiteral("conversations/start");
                        if (auto replayed = agent->replay(user.userId, route, key))
                            return std::move(*replayed);
                        return agent->remember(user.userId, route, key, agent->startConversation(user, parseJSON(request.body())));
                    });
                });
    userRoute<QString>(service, QStringLiteral("/api/v3/artifacts/<arg>/assistant-suggestions"), Method::Get | Method::Post,
                       [agent](const AccountUser& user, const QString& artifactId, const QHttpServerRequest& request) {
                           return refusing([&] {
                               return jsonResponse(serializeJSON(
                                   agent->suggestions(user, artifactId, request.method() == Method::Post)));
                           });
                       });

    // The stream keeps its responder, so it is routed on the server directly.
    service.http().route(
        threads + QStringLiteral("/<arg>/turns/<arg>/events"), Method::Get,
        [agent, streams, &service](const QString& threadId, const QString& turnId, const QHttpServerRequest& request,
                                   QHttpServerResponder&& responder) {
            std::optional<LocalService::InjectedFailure> failure;
            if (service.answerInjectedFailure(request, responder, failure))
                return;
            const auto user = requestUser(service, request);
            if (!user || !agent->turnOfUser(user->userId, threadId, turnId)) {
                const auto status = user ? Status::NotFound : Status::Unauthorized;
                LocalService::logRequest(request, static_cast<int>(status));
                errorResponse(status, user ? QStringLiteral("Turn not found.") : QStringLiteral("Authentication required."))
                    .write(std::move(responder));
                return;
            }
            LocalService::logRequest(request, 200);
            bool resumed = false;
            const qint64 after = request.value("Last-Event-ID").toLongLong(&resumed);
            auto stream = std::make_shared<TurnStream>(*agent, turnId, resumed ? after : 0, std::move(responder));
            streams->push_back(stream);
            if (failure && failure->hold)
                service.holdUntilRelease([stream] { stream->open(); });
            else
                stream->open();
        });

    service.route<>(QStringLiteral("/__local/agent/capabilities"), Method::Post, [agent](const QHttpServerRequest& request) {
        return controlAnswer([&] {
            const Json body = parseJSON(request.body());
            agent->setSwitches(decodeOptionalMember<QString>(body, "userId", {}).value_or(QStringLiteral("*")), body);
            return jsonResponse(R"({"success":true})");
        });
    });
    service.route<>(QStringLiteral("/__local/agent/pacing"), Method::Post, [agent](const QHttpServerRequest& request) {
        return controlAnswer([&] {
            agent->settings.delayMs = decodeMember<int>(parseJSON(request.body()), "delayMs", {});
            return jsonResponse(R"({"success":true})");
        });
    });
    service.route<>(QStringLiteral("/__local/agent/hold-replies"), Method::Post, [agent, streams](const QHttpServerRequest& request) {
        return controlAnswer([&] {
            agent->settings.holdReplies = decodeMember<bool>(parseJSON(request.body()), "hold", {});
            if (!agent->settings.holdReplies)
                for (const auto& stream : std::vector(*streams))
                    stream->release();
            return jsonResponse(R"({"success":true})");
        });
    });
    service.route<>(QStringLiteral("/__local/agent/end-streams-early"), Method::Post, [agent](const QHttpServerRequest& request) {
        return controlAnswer([&] {
            agent->settings.endEarlyAfter = decodeMember<int>(parseJSON(request.body()), "afterEvents", {});
            return jsonResponse(R"({"success":true})");
        });
    });
    service.route<>(QStringLiteral("/__local/agent/suggestions"), Method::Post, [agent](const QHttpServerRequest& request) {
        return controlAnswer([&] {
            agent->settings.pendingReads = decodeMember<int>(parseJSON(request.body()), "pendingReads", {});
            return jsonResponse(R"({"success":true})");
        });
    });
}

} // namespace KestraneLocalService
