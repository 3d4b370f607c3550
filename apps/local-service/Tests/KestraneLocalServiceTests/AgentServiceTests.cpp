/*
 * Checks the agent endpoints over HTTP: threads, runs, the event stream of a turn, approvals,
 * continued runs and conversations about a note. A test creates a thread, starts a run with a
 * message whose words choose the scripted behaviour, and then looks at the outcome in two ways: as
 * streamed events and as the stored thread. The helpers in the fixture send these requests and
 * parse the stream. Requests that start work carry an idempotency key, and a repeated key brings
 * back the earlier answer, so a test that wants new work has to pass a new key.
 */
#include "LocalServiceTestClient.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace KestraneLocalServiceTests;
using KestraneFoundation::Json;

namespace {

const QString threadsPath = QStringLiteral("/api/v4/agent/threads");

// One event of the stream. The id counts from one within its turn, so 0 means that no id line was
// read.
struct StreamedEvent {
    qint64 id = 0;
    std::string type;
    Json data;
};

// Splits a server-sent event body into events. The fields of an event collect in current until a
// blank line ends it: "id: 1", "event: turn_started", a data line and a blank line give one event.
// An event without its closing blank line is not returned.
std::vector<StreamedEvent> parseEvents(const QByteArray& body)
{
    std::vector<StreamedEvent> events;
    StreamedEvent current;
    for (const QByteArray& line : body.split('\n')) {
        if (line.startsWith("id: "))
            current.id = line.mid(4).toLongLong();
        else if (line.startsWith("event: "))
            current.type = line.mid(7).toStdString();
        else if (line.startsWith("data: "))
            current.data = KestraneFoundation::parseJSON(line.mid(6));
        else if (line.isEmpty() && !current.type.empty()) {
            // The reset keeps the id and data of this event out of the next one. It also clears
            // the type, so a further blank line, such as the one that split gives after the final
            // newline, adds nothing.
            events.push_back(current);
            current = {};
        }
    }
    return events;
}

// Reduces a stream to its event types, so that a test can compare the whole sequence at once.
std::vector<std::string> typesOf(const std::vector<StreamedEvent>& events)
{
    std::vector<std::string> types;
    for (const auto& event : events)
        types.push_back(event.type);
    return types;
}

class AgentServiceTest : public LocalServiceTest {
protected:
    QString newThread(const Json& body = Json{{"source", "MACOS_ASSISTANT"}})
    {
        const auto reply = client().post(threadsPath, body);
        // A failed EXPECT does not stop the helper. ASSERT cannot be used here, since it returns
        // without a value from a function that has to return one.
        EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
        return QString::fromStdString(reply.json["id"].get<std::string>());
    }
    // The key has a default, so two calls with the same thread and text are a repeat and not two
    // runs. Pass a key of its own for each further run. The status is left for the caller to
    // check.
    ServiceReply startRun(const QString& thread, const std::string& text, const QByteArray& key = "KEY-1")
    {
        return client().send("POST", threadsPath + "/" + thread + "/runs",
                             Json{{"message", {{"parts", Json::array({Json{{"type", "text"}, {"text", text}}})}}}}, std::nullopt,
                             {{"Idempotency-Key", key}});
    }
    // Reads the stream of a turn to its end, so it relies on the service closing the stream when
    // the turn ends or waits. With lastEventID the header asks for the events after that number. A
    // value of 0 does send the header, which is not the same as passing none.
    std::vector<StreamedEvent> events(const QString& thread, const std::string& turn, std::optional<int> lastEventID = std::nullopt)
    {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (lastEventID)
            headers.append({"Last-Event-ID", QByteArray::number(*lastEventID)});
        const auto reply = client().send("GET", threadsPath + "/" + thread + "/turns/" + QString::fromStdString(turn) + "/events",
                                         nullptr, std::nullopt, headers);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        EXPECT_EQ(reply.header("content-type"), "text/event-stream");
        return parseEvents(reply.body);
    }
    // The stored thread with its turns, fetched anew on each call, so it shows the state after the
    // latest request.
    Json view(const QString& thread) { return client().get(threadsPath + "/" + thread).json; }
    QString createNote(const char* title)
    {
        const auto created = client().post("/api/v3/artifacts", Json{{"type", "note"}, {"source", "desktop_capture"}, {"title", title},
                                                                     {"tags", Json::array()}, {"shouldSaveRecording", false},
                                                                     {"titleSource", "user"}, {"deferProcessing", true}});
        EXPECT_EQ(created.status, 201) << created.body.toStdString();
        return QString::fromStdString(created.json["artifact"]["artifactId"].get<std::string>());
    }
};

TEST_F(AgentServiceTest, CapabilitySwitchesAnswerPerAccountAndSetTheNotesAssistantFlag)
{
    const QString note = createNote("Budget review");
    // The whole object is compared: both switches are on for an account that nobody has changed.
    EXPECT_EQ(client().get("/api/v4/agent/capabilities").json, (Json{{"skillsEnabled", true}, {"voiceModeEnabled", true}}));
    EXPECT_EQ(client().get("/api/v3/artifacts/" + note).json["assistantAvailable"], true);

    ASSERT_EQ(client().send("POST", "/__local/agent/capabilities",
                            {{"userId", userId().toStdString()}, {"skillsEnabled", nullptr}, {"voiceModeEnabled", false},
                             {"assistantAvailable", false}})
                  .status,
              200);
    EXPECT_EQ(client().get("/api/v4/agent/capabilities").json, (Json{{"voiceModeEnabled", false}}))
        << "a null switch leaves skills out of the answer";
    EXPECT_EQ(client().get("/api/v3/artifacts/" + note).json["assistantAvailable"], false);
    EXPECT_EQ(client().send("GET", "/api/v4/agent/capabilities", nullptr, QString()).status, 401);
    // Without a userId the switch applies to every account. The signed-in account set
    // skillsEnabled to null before, and that counts as a choice of its own: the answer still
    // leaves skills out and does not turn to false.
    ASSERT_EQ(client().post("/__local/agent/capabilities", {{"skillsEnabled", false}}).status, 200);
    EXPECT_EQ(client().get("/api/v4/agent/capabilities").json, (Json{{"voiceModeEnabled", false}}))
        << "an account's own switches win over those of every account";
}

TEST_F(AgentServiceTest, ThreadsAreCreatedListedNewestFirstReadAndDeleted)
{
    const QString first = newThread();
    const QString second = newThread({{"source", "INTERNAL"}, {"privateToMeeting", true}});
    // The second thread is newer by creation, so without this run it would be listed first. The
    // run updates the first thread and moves it to the top.
    ASSERT_EQ(startRun(first, "hello there").status, 200);

    const Json listed = client().get(threadsPath).json["threads"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], first.toStdString()) << "the run made it the most recently updated";
    EXPECT_EQ(listed[1]["source"], "INTERNAL");
    // Times must carry exactly three digits of milliseconds and a Z, as in
    // 2025-03-14T09:26:53.120Z. A time in whole seconds does not match.
    static const QRegularExpression milliseconds(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
    EXPECT_TRUE(milliseconds.match(QString::fromStdString(listed[0]["updatedAt"])).hasMatch());

    const Json full = view(first);
    EXPECT_EQ(full["thread"]["id"], first.toStdString());
    ASSERT_EQ(full["turns"].size(), 1u);
    EXPECT_EQ(full["turns"][0]["userMessage"]["parts"][0]["text"], "hello there");
    // A message that none of the scripted words applies to is echoed back, which gives the tests a
    // fixed answer to expect.
    EXPECT_EQ(full["turns"][0]["assistantMessage"]["parts"][0]["text"], "You said: hello there");

    EXPECT_EQ(client().send("DELETE", threadsPath + "/" + second).status, 204);
    EXPECT_EQ(client().get(threadsPath + "/" + second).status, 404);
    EXPECT_EQ(client().get(threadsPath).json["threads"].size(), 1u);
}

TEST_F(AgentServiceTest, ARunReplaysItsIdempotencyKeyAndStreamsDeltasNumberedFromOne)
{
    const QString thread = newThread();
    const auto started = startRun(thread, "hello there");
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    const auto again = startRun(thread, "hello there");
    EXPECT_EQ(again.json, started.json) << "the same key gives the same answer";
    EXPECT_EQ(view(thread)["turns"].size(), 1u) << "and starts nothing new";
    // The text is the same and only the key differs, so it is the key and not the content that
    // decides whether a run is new.
    EXPECT_NE(startRun(thread, "hello there", "KEY-2").json["turnId"], started.json["turnId"]);

    const std::string turn = started.json["turnId"];
    const auto streamed = events(thread, turn);
    // The answer "You said: hello there" has four words and comes in four deltas. With the start,
    // the two completed messages and the end that makes eight events.
    EXPECT_EQ(typesOf(streamed), (std::vector<std::string>{"turn_started", "item_completed", "item_delta", "item_delta", "item_delta",
                                                          "item_delta", "item_completed", "turn_completed"}));
    for (size_t i = 0; i < streamed.size(); ++i)
        EXPECT_EQ(streamed[i].id, qint64(i + 1));
    EXPECT_EQ(streamed[1].data["item"]["kind"], "USER_MESSAGE");
    // The seq numbers the items of the turn and not its events: the user message is item 1 in
    // event 2, and the assistant message is item 2 in event 7.
    EXPECT_EQ(streamed[1].data["item"]["seq"], 1);
    EXPECT_EQ(streamed[2].data["textDelta"], "You ");
    EXPECT_EQ(streamed[6].data["item"]["kind"], "ASSISTANT_MESSAGE");
    EXPECT_EQ(streamed[6].data["item"]["seq"], 2);

    // The header names the last event already received, so 5 brings events 6, 7 and 8 and does not
    // repeat the fifth.
    const auto resumed = events(thread, turn, 5);
    ASSERT_EQ(resumed.size(), 3u) << "resumed after Last-Event-ID";
    EXPECT_EQ(resumed.front().id, 6);
}

TEST_F(AgentServiceTest, FixedRulesChooseToolCallsTimeoutsAndFailures)
{
    // The expected outcome of one message: the status of each tool call in order, the status of
    // the stored turn and the type of the event that closes the stream.
    struct Case {
        std::string message;
        std::vector<std::string> toolStatuses;
        std::string turnStatus;
        std::string lastEvent;
    };
    // Words in the message choose the script. A tool call that times out fails alone and the turn
    // still completes, while "fail" ends the turn itself without a tool call. The message without
    // such a word runs no tool.
    const std::vector<Case> cases = {
        {"search my notes", {"COMPLETED"}, "COMPLETED", "turn_completed"},
        {"this will timeout", {"FAILED"}, "COMPLETED", "turn_completed"},
        {"please fail now", {}, "FAILED", "turn_failed"},
        {"just chat", {}, "COMPLETED", "turn_completed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const QString thread = newThread();
        // The message doubles as the key, which makes the key different for each case, so that no
        // case gets the answer of another.
        const auto started = startRun(thread, c.message, QByteArray::fromStdString(c.message));
        const auto streamed = events(thread, started.json["turnId"]);
        ASSERT_FALSE(streamed.empty());
        EXPECT_EQ(streamed.back().type, c.lastEvent);
        // The stored turn must agree with the stream: the loop checks the last event first and
        // then the status that was kept.
        const Json turn = view(thread)["turns"][0];
        EXPECT_EQ(turn["status"], c.turnStatus);
        std::vector<std::string> statuses;
        for (const auto& step : turn["steps"])
            statuses.push_back(step["tool"]["status"]);
        EXPECT_EQ(statuses, c.toolStatuses);
    }
    const QString thread = newThread();
    startRun(thread, "timeout", "T");
    EXPECT_EQ(view(thread)["turns"][0]["steps"][0]["tool"]["error"]["code"], "TIMEOUT");
}

TEST_F(AgentServiceTest, ApprovalsResumeTheTurnOnceNoCallWaits)
{
    const QString thread = newThread();
    const auto started = startRun(thread, "approve both please");
    const std::string turn = started.json["turnId"];
    const auto paused = events(thread, turn);
    // The stream closes at the pause although the turn is not finished. That is what lets the
    // helper return here and leaves the test free to send its decisions.
    EXPECT_EQ(paused.back().type, "approval_required") << "the stream ends where the run waits";

    const Json pending = view(thread)["turns"][0]["pendingApproval"];
    ASSERT_EQ(pending["toolCalls"].size(), 2u);
    const std::string run = pending["runId"];
    const QString approvals = threadsPath + "/" + thread + "/runs/" + QString::fromStdString(run) + "/approvals";

    // Decides the first of the two calls only. The run goes on waiting, and the decided call
    // leaves the pending list, which shrinks from 2 to 1.
    const auto one = client().post(approvals, {{"decisions", {{{"toolCallId", pending["toolCalls"][0]["toolCallId"]}, {"decision", "approve"}}}}});
    ASSERT_EQ(one.status, 200) << one.body.toStdString();
    EXPECT_EQ(one.json["status"], "AWAITING_APPROVAL");
    EXPECT_EQ(view(thread)["turns"][0]["pendingApproval"]["toolCalls"].size(), 1u);

    // The ids come from the pending list read before the first decision, so index 1 is still the
    // second call. A denial counts as a decision too, and with it no call is left waiting.
    const auto all = client().post(approvals, {{"decisions", {{{"toolCallId", pending["toolCalls"][1]["toolCallId"]}, {"decision", "deny"}}}}});
    EXPECT_NE(all.json["status"], "AWAITING_APPROVAL");
    // Events count from one, so 0 asks for the whole stream. It now contains the earlier
    // approval_required event and has to run on past it to the end of the turn.
    const auto rest = events(thread, turn, 0);
    EXPECT_EQ(rest.back().type, "turn_completed") << "read from the start, the stream goes past the old pause";
    const Json done = view(thread)["turns"][0];
    EXPECT_FALSE(done.contains("pendingApproval"));
    // The steps keep the order of the tool calls: the first was approved and the second denied,
    // and the turn completes with both.
    EXPECT_EQ(done["steps"][0]["tool"]["status"], "APPROVED");
    EXPECT_EQ(done["steps"][1]["tool"]["status"], "DENIED");
    // With nothing left to decide, the run refuses further approvals with 409, even an empty list.
    EXPECT_EQ(client().post(approvals, {{"decisions", Json::array()}}).status, 409);
}

TEST_F(AgentServiceTest, APausedRunContinuesOnceAndRefusesOtherwise)
{
    const QString thread = newThread();
    const auto started = startRun(thread, "pause after a step");
    const std::string turn = started.json["turnId"];
    EXPECT_EQ(events(thread, turn).back().type, "run_paused");
    const Json continuation = view(thread)["turns"][0]["pendingContinuation"];
    const QString run = QString::fromStdString(continuation["runId"]);
    // The run to continue is named by the pendingContinuation of the turn, so the thread has to be
    // read after the pause.
    const QString path = threadsPath + "/" + thread + "/runs/" + run + "/continue";

    const auto continued = client().send("POST", path, nullptr, std::nullopt, {{"Idempotency-Key", "C-1"}});
    ASSERT_EQ(continued.status, 200) << continued.body.toStdString();
    // Continuing goes on within the same turn. It does not open a new one, so the stream address
    // stays the same.
    EXPECT_EQ(continued.json["turnId"], turn);
    EXPECT_EQ(client().send("POST", path, nullptr, std::nullopt, {{"Idempotency-Key", "C-1"}}).json, continued.json)
        << "a repeated key replays";
    // The order of these calls matters. C-1 has used up the pause, so repeating it replays the
    // answer, while a new key is a new request to a run that no longer waits and gets 409.
    EXPECT_EQ(client().send("POST", path, nullptr, std::nullopt, {{"Idempotency-Key", "C-2"}}).status, 409);
    EXPECT_EQ(client().send("POST", threadsPath + "/" + thread + "/runs/nope/continue", nullptr, std::nullopt,
                            {{"Idempotency-Key", "C-3"}})
                  .status,
              404);
    EXPECT_EQ(events(thread, turn).back().type, "turn_completed");
    EXPECT_FALSE(view(thread)["turns"][0].contains("pendingContinuation"));
}

TEST_F(AgentServiceTest, StreamControlsEndAStreamEarlyAndFailuresApply)
{
    const QString thread = newThread();
    const std::string turn = startRun(thread, "hello there").json["turnId"];
    // The limit is used up by the next stream: the first read stops after 2 events, and the second
    // brings all 8 events of the "hello there" script.
    client().post("/__local/agent/end-streams-early", {{"afterEvents", 2}});
    EXPECT_EQ(events(thread, turn).size(), 2u);
    EXPECT_EQ(events(thread, turn).size(), 8u) << "only the next stream ends early";
    // The star stands for the rest of the path, so the pattern also covers the longer address of
    // the event stream below.
    EXPECT_EQ(client().post("/__local/failures", {{"method", "GET"}, {"path", "/api/v4/agent/threads/*"}, {"status", 500}}).status, 200);
    // Sent directly, because the events helper expects a status of 200.
    const auto refused = client().send("GET", threadsPath + "/" + thread + "/turns/" + QString::fromStdString(turn) + "/events");
    EXPECT_EQ(refused.status, 500);
}

TEST_F(AgentServiceTest, AConversationAboutANoteStartsOnceWithItsContextAndSuggestionsFollow)
{
    const QString note = createNote("Budget review");
    const QString project = QString::fromStdString(client().post("/api/v3/projects", {{"name", "Harbour"}}).json["project"]["projectId"]);
    // The note has to be in the project before the conversation starts, since the thread takes its
    // projectId from this link.
    client().send("PUT", "/api/v3/projects/" + project + "/artifacts", {{"useProjectPreferences", true}, {"artifactId", note.toStdString()}});

    const auto start = [&](const Json& body, const QByteArray& key) {
        return client().send("POST", "/api/v4/agent/conversations/start", body, std::nullopt, {{"Idempotency-Key", key}});
    };
    const auto text = start({{"artifactId", note.toStdString()}, {"mode", "text"}, {"text", "What changed?"}}, "S-1");
    ASSERT_EQ(text.status, 200) << text.body.toStdString();
    EXPECT_EQ(text.json["thread"]["artifactContext"]["artifactId"], note.toStdString());
    EXPECT_EQ(text.json["thread"]["artifactContext"]["title"], "Budget review");
    EXPECT_EQ(text.json["thread"]["context"]["projectId"], project.toStdString());
    ASSERT_TRUE(text.json.contains("run"));
    // The repeated key gives back the thread and the run of the first call. The count of threads
    // below shows that no second thread was made.
    EXPECT_EQ(start({{"artifactId", note.toStdString()}, {"mode", "text"}, {"text", "What changed?"}}, "S-1").json, text.json);
    EXPECT_EQ(client().get(threadsPath).json["threads"].size(), 1u);

    // No note is named here, so the thread has no artifactContext either. Text mode above returned
    // a run because it came with a message to answer.
    const auto voice = start({{"mode", "voice"}}, "S-2");
    EXPECT_FALSE(voice.json.contains("run")) << "voice starts no run";
    EXPECT_FALSE(voice.json["thread"].contains("artifactContext"));
    EXPECT_EQ(start({{"artifactId", "missing"}, {"mode", "text"}, {"text", "x"}}, "S-3").status, 404);

    const QString suggestions = "/api/v3/artifacts/" + note + "/assistant-suggestions";
    EXPECT_EQ(client().get(suggestions).json["status"], "none");
    // Asking for suggestions only starts the work. The first read after it still says pending and
    // the second says ready. The change comes with the reads and not with time, so an extra read
    // in between would break this sequence.
    EXPECT_EQ(client().post(suggestions, nullptr).json["status"], "pending");
    EXPECT_EQ(client().get(suggestions).json["status"], "pending");
    const Json ready = client().get(suggestions).json;
    EXPECT_EQ(ready["status"], "ready");
    ASSERT_EQ(ready["suggestions"].size(), 3u);
    // The title of the note is put into the text, so this line depends on the name given to
    // createNote at the top of the test.
    EXPECT_EQ(ready["suggestions"][0]["text"], "What are the key points of “Budget review”?");
}

} // namespace
