/*
 * Exercises the voice endpoints of the local service over HTTP and the realtime simulator over
 * WebSocket. Tests sign in, create a thread and, for realtime work, open a live session whose id
 * names the socket path. Control posts to `/__local/...` set up answers, failures and scripted
 * events, and the tests then check what the socket received or what the service recorded. Control
 * state lasts from one request to the next within a test, so the order of the calls is part of
 * what is being tested.
 */
#include "LocalServiceTestClient.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

using namespace KestraneLocalServiceTests;
using KestraneFoundation::Json;

namespace {

// The failure rules in the exchange test spell this path out again with a wildcard, so a change
// here has to be made there too.
const QString voiceThreadsPath = QStringLiteral("/api/v4/agent/threads");

// Helpers that return a value check with EXPECT, because the ASSERT macros of GoogleTest only work
// in functions returning void. A failed check is therefore recorded and the helper carries on.
class VoiceServiceTest : public LocalServiceTest {
protected:
    QString newThread()
    {
        const auto reply = client().post(voiceThreadsPath, Json{{"source", "MACOS_ASSISTANT"}});
        EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
        return QString::fromStdString(reply.json["id"].get<std::string>());
    }
    // A live session on a new thread; its id.
    QString newSession()
    {
        // Makes its own thread on each call, so two sessions from this helper never share a
        // history. Tests that need a second session on the same thread post to the sessions path
        // themselves.
        const auto reply = client().post(voiceThreadsPath + "/" + newThread() + "/live/sessions", Json{{"offerSdp", "v=0\r\n"}});
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        // An object without `sessionId` gives an empty id instead of an exception.
        return QString::fromStdString(reply.json.value("sessionId", std::string()));
    }
    // The same path serves two purposes: a socket connects to it as the page, and a GET on it
    // reads back what the simulator received and whether it is connected.
    QString realtimePath(const QString& sessionId) { return QStringLiteral("/__local/realtime/") + sessionId; }
    // Insists on 200, so controls that should be refused are posted through `client()` directly.
    Json realtimeControl(const Json& body)
    {
        const auto reply = client().post("/__local/realtime", body);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.json;
    }
    // The types of the messages a socket received, in order.
    static std::vector<std::string> types(const ServiceSocket& socket)
    {
        std::vector<std::string> all;
        // A message without a type still adds an empty string, which keeps positions in this list
        // equal to positions in `socket.messages`.
        for (const Json& message : socket.messages)
            all.push_back(message.value("type", std::string()));
        return all;
    }
    // The key travels as a header, not in the body. Sending the same key again is what makes a
    // save a replay.
    ServiceReply saveExchange(const QString& thread, const Json& body, const QByteArray& key)
    {
        return client().send("POST", voiceThreadsPath + "/" + thread + "/realtime/exchanges", body, std::nullopt,
                             {{"Idempotency-Key", key}});
    }
};

} // namespace

TEST_F(VoiceServiceTest, ALiveSessionAnswersTheOfferWithTheThreadsHistoryAndLimit)
{
    signIn();
    const QString thread = newThread();
    const QString sessions = voiceThreadsPath + "/" + thread + "/live/sessions";
    const auto first = client().post(sessions, Json{{"offerSdp", "v=0\r\n"}});
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    const std::string sessionId = first.json["sessionId"];
    // The answer carries the session id in an attribute line of its own, so it can be matched to
    // the session it belongs to.
    EXPECT_NE(first.json["answerSdp"].get<std::string>().find("a=kestrane-session:" + sessionId), std::string::npos);
    EXPECT_EQ(first.json["maxDurationSeconds"], 900);
    EXPECT_TRUE(first.json["history"].empty());

    // The exchange saved here is the one entry the second session must report as history. It has
    // only a user side, hence one entry and not two.
    ASSERT_EQ(saveExchange(thread, Json{{"sessionId", sessionId}, {"user", {{"itemId", "u1"}, {"transcript", "Hello"}}}}, "K1").status, 200);
    // The limit is read when a session opens: the first one said 900, and the next one on the same
    // thread says 60.
    EXPECT_EQ(client().post("/__local/voice/settings", Json{{"maxDurationSeconds", 60}}).status, 200);
    const auto second = client().post(sessions, Json{{"offerSdp", "v=0\r\n"}});
    EXPECT_EQ(second.json["maxDurationSeconds"], 60);
    ASSERT_EQ(second.json["history"].size(), 1u);
    EXPECT_EQ(second.json["history"][0]["text"], "Hello");
    EXPECT_EQ(second.json["history"][0]["role"], "user");

    // An unknown thread is 404, while a known thread with a body that lacks `offerSdp` is 400.
    EXPECT_EQ(client().post(voiceThreadsPath + "/missing/live/sessions", Json{{"offerSdp", "v=0"}}).status, 404);
    EXPECT_EQ(client().post(sessions, Json{{"offer", "v=0"}}).status, 400);
}

TEST_F(VoiceServiceTest, ToolsAnswerTheirOutputOrWaitForApprovalAndRepeatsAreReplays)
{
    signIn();
    const QString tools = voiceThreadsPath + "/" + newThread() + "/live/tools";
    EXPECT_EQ(client().post("/__local/voice/tools", Json{{"name", "search_notes"}, {"output", R"({"hits":2})"}}).status, 200);
    // This tool has to be approved, so its first pending call must return the display name and
    // arguments given here and hold back the output.
    EXPECT_EQ(client().post("/__local/voice/tools", Json{{"name", "move_meeting"}, {"output", R"({"moved":true})"},
                                                         {"approvalRequired", true}, {"displayName", "Move meeting"},
                                                         {"arguments", R"({"to":"11:00"})"}}).status, 200);
    // Sends empty arguments every time. The `{"to":"11:00"}` expected in the approval answer can
    // therefore only come from the tool's setup.
    const auto call = [&](const char* callId, const char* name, const char* approval) {
        return client().post(tools, Json{{"sessionId", "rt_1"}, {"callId", callId}, {"name", name},
                                         {"arguments", Json::object()}, {"approval", approval}});
    };
    // The rows run in order and depend on each other. The second c1 row is a replay only because
    // the first completed. The approved c2 row is not a replay although c2 was asked before, since
    // waiting for approval is not a finished result. c3 is rejected without a pending call first.
    const struct {
        const char* callId;
        const char* name;
        const char* approval;
        Json expected;
    } cases[] = {
        {"c1", "search_notes", "pending", {{"status", "completed"}, {"output", R"({"hits":2})"}, {"replayed", false}}},
        {"c1", "search_notes", "pending", {{"status", "completed"}, {"output", R"({"hits":2})"}, {"replayed", true}}},
        {"c2", "move_meeting", "pending",
         {{"status", "approval_required"}, {"approvalId", "c2"}, {"displayName", "Move meeting"},
          {"arguments", R"({"to":"11:00"})"}, {"replayed", false}}},
        {"c2", "move_meeting", "approved", {{"status", "completed"}, {"output", R"({"moved":true})"}, {"replayed", false}}},
        {"c3", "move_meeting", "rejected",
         {{"status", "rejected"}, {"output", R"({"error":"The user rejected this change."})"}, {"replayed", false}}},
    };
    for (const auto& c : cases) {
        const auto reply = call(c.callId, c.name, c.approval);
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        // Compares the whole object, so an unexpected extra field fails as well as a missing one.
        EXPECT_EQ(reply.json, c.expected) << c.callId << " " << c.approval;
    }
}

TEST_F(VoiceServiceTest, ExchangesBecomeTurnsOnceUnderTheirKey)
{
    signIn();
    const QString thread = newThread();
    const Json exchange{{"sessionId", "rt_1"},
                        {"user", {{"itemId", "u1"}, {"transcript", "What is on today?"}}},
                        {"assistant", {{"itemId", "a1"}, {"transcript", "Two meetings."}}}};
    const auto saved = saveExchange(thread, exchange, "rt_1:u1");
    ASSERT_EQ(saved.status, 200) << saved.body.toStdString();
    EXPECT_EQ(saved.json["replayed"], false);
    const auto again = saveExchange(thread, exchange, "rt_1:u1");
    EXPECT_EQ(again.json["replayed"], true);
    // A replay has to name the turn of the first save, not a new one.
    EXPECT_EQ(again.json["turnId"], saved.json["turnId"]);
    ASSERT_EQ(saveExchange(thread, Json{{"sessionId", "rt_1"}, {"user", {{"itemId", "u2"}, {"transcript", "Thanks"}}}}, "rt_1:u2").status,
              200);

    const Json turns = client().get(voiceThreadsPath + "/" + thread).json["turns"];
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0]["userMessage"]["parts"][0]["text"], "What is on today?");
    EXPECT_EQ(turns[0]["assistantMessage"]["parts"][0]["text"], "Two meetings.");
    // An exchange without an assistant side leaves the member out entirely; it is not stored as an
    // empty message.
    EXPECT_FALSE(turns[1].contains("assistantMessage"));
    EXPECT_EQ(turns[0]["status"], "COMPLETED");
    EXPECT_TRUE(turns[0]["userMessage"].contains("createdAt"));

    // The refusals: an exchange with neither side, one without a key, and one for an unknown
    // thread. None may add a turn, which the count at the end of the test relies on.
    EXPECT_EQ(saveExchange(thread, Json{{"sessionId", "rt_1"}}, "rt_1:u3").status, 400);
    EXPECT_EQ(client().post(voiceThreadsPath + "/" + thread + "/realtime/exchanges", exchange).status, 400) << "no key";
    EXPECT_EQ(saveExchange(QStringLiteral("missing"), exchange, "k").status, 404);
    // A failure rule is used up by one matching request: the first save under u9 gets the 503 and
    // the second, under the same key, gets through.
    EXPECT_EQ(client().post("/__local/failures", {{"method", "POST"}, {"path", "/api/v4/agent/threads/*"}, {"status", 503}}).status, 200);
    EXPECT_EQ(saveExchange(thread, exchange, "rt_1:u9").status, 503);
    EXPECT_EQ(saveExchange(thread, exchange, "rt_1:u9").status, 200);

    // An answer lost after the save: the retry under the same key finds the turn.
    EXPECT_EQ(client().post("/__local/failures", {{"method", "POST"}, {"path", "/api/v4/agent/threads/*"}, {"status", 502},
                                                  {"handled", true}}).status, 200);
    EXPECT_EQ(saveExchange(thread, exchange, "rt_1:u10").status, 502);
    const auto retried = saveExchange(thread, exchange, "rt_1:u10");
    EXPECT_EQ(retried.json["replayed"], true);
    // Four turns: u1, u2, u9 and u10. The replays of u1 and u10 and the refused saves add nothing.
    EXPECT_EQ(client().get(voiceThreadsPath + "/" + thread).json["turns"].size(), 4u);
    // A rule with `handled` but neither a method nor a status is refused.
    EXPECT_EQ(client().post("/__local/failures", {{"path", "/x"}, {"handled", true}}).status, 400);
}

TEST_F(VoiceServiceTest, TheRealtimeSimulatorStartsAnswersSpeaksAfterAToolAndListsWhatItReceived)
{
    signIn();
    const QString sessionId = newSession();
    // Sets the text the simulator will speak. No socket is connected yet and no session is named,
    // which is accepted for an answer, whereas events sent that way get 409.
    realtimeControl(Json{{"answer", "Moved to eleven."}});
    ServiceSocket page(service().url(), realtimePath(sessionId));
    EXPECT_EQ(page.waitFor("session.started")["session"]["id"], sessionId.toStdString());

    // Scripted events go to the session connected last, in order.
    EXPECT_EQ(realtimeControl(Json{{"events", {{{"type", "input_audio_buffer.speech_started"}},
                                               {{"type", "conversation.item.input_audio_transcription.completed"},
                                                {"item_id", "u1"}, {"transcript", "Move it"}}}}})["sessionId"],
              sessionId.toStdString());
    // Waiting for the last scripted event puts both of them ahead of anything the page triggers
    // below, so the full order can be compared.
    page.waitFor("conversation.item.input_audio_transcription.completed");

    // A response.create without a function output before it says nothing; one
    // after a function output is answered by speech.
    page.send(Json{{"type", "response.create"}});
    page.send(Json{{"type", "response.item.create"}, {"item", {{"type", "function_call_output"}, {"call_id", "c1"}, {"output", "{}"}}}});
    page.send(Json{{"type", "response.create"}});
    const Json done = page.waitFor("response.output_audio_transcript.done");
    EXPECT_EQ(done["transcript"], "Moved to eleven.");
    page.waitFor("response.done");
    page.send(Json{{"type", "response.create"}}); // the output is used up
    page.send(Json{{"type", "session.close"}});
    // The socket delivers in order, so once this arrives the simulator has dealt with the
    // `response.create` sent before the close. Only then does the absence of a second response
    // below mean anything.
    page.waitFor("session.closed");
    // Three `response.create` messages were sent, but just the middle one followed an unused
    // function output, so a single response appears.
    EXPECT_EQ(types(page), (std::vector<std::string>{"session.started", "input_audio_buffer.speech_started",
                                                     "conversation.item.input_audio_transcription.completed",
                                                     "response.created", "response.output_item.added",
                                                     "response.output_audio_transcript.delta",
                                                     "response.output_audio_transcript.done", "response.output_item.done",
                                                     "response.done", "session.closed"}));
    // Index 5 is the transcript delta, which must belong to the same item as the finished
    // transcript.
    EXPECT_EQ(page.messages[5]["item_id"], done["item_id"]);
    // Either way of adding the output counts.
    page.send(Json{{"type", "conversation.item.create"}, {"item", {{"type", "function_call_output"}, {"call_id", "c2"}, {"output", "{}"}}}});
    page.send(Json{{"type", "response.create"}});
    // Index 8 is the first `response.done`. The new one needs an id of its own. This also shows
    // that `session.close` leaves the socket usable.
    EXPECT_NE(page.waitFor("response.done")["response"]["id"], page.messages[8]["response"]["id"]);

    page.socket.sendTextMessage(QStringLiteral("not json"));
    // Nothing is sent back for unparsable text, so the test polls the record until it holds all
    // eight messages.
    EXPECT_TRUE(QTest::qWaitFor([&] { return client().get(realtimePath(sessionId)).json["events"].size() == 8; }, 10000));
    const auto read = client().get(realtimePath(sessionId));
    EXPECT_EQ(read.json["connected"], true);
    std::vector<std::string> received;
    for (const Json& event : read.json["events"])
        received.push_back(event.is_object() ? event["type"].get<std::string>() : event.get<std::string>());
    // The record keeps messages that got no answer too, and text that is not JSON is kept as a
    // plain string.
    EXPECT_EQ(received, (std::vector<std::string>{"response.create", "response.item.create", "response.create", "response.create",
                                                  "session.close", "conversation.item.create", "response.create", "not json"}));
    EXPECT_EQ(read.json["events"][1]["item"]["call_id"], "c1");

    // The stand-in's own messages and a dropped connection.
    realtimeControl(Json{{"standIn", "connectionError"}, {"reason", "peer_failed"}});
    // The control's fields arrive wrapped: the `standIn` value becomes the inner `type`, and
    // `reason` is passed along beside it.
    EXPECT_EQ(page.waitFor("kestrane.standIn")["message"], (Json{{"type", "connectionError"}, {"reason", "peer_failed"}}));
    realtimeControl(Json{{"sessionId", sessionId.toStdString()}, {"drop", true}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
    // The page and the service notice the drop independently, so each side is polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return client().get(realtimePath(sessionId)).json["connected"] == false; }, 10000));
}

TEST_F(VoiceServiceTest, AWithheldStartAndEventsScriptedBeforeTheConnectionComeInOrderOnConnect)
{
    signIn();
    // Per session, before it connects.
    const QString held = newSession();
    // Both events are queued for a session that has no socket yet and must be delivered when it
    // connects.
    realtimeControl(Json{{"sessionId", held.toStdString()}, {"withholdStart", true},
                         {"events", {{{"type", "response.created"}}, {{"type", "response.done"}}}}});
    ServiceSocket first(service().url(), realtimePath(held));
    first.waitFor("response.done");
    // No session is named, so this goes to the one connected last, which is `first`. The start the
    // simulator withheld is now supplied by script.
    realtimeControl(Json{{"events", {{{"type", "session.started"}}}}});
    first.waitFor("session.started");
    EXPECT_EQ(types(first), (std::vector<std::string>{"response.created", "response.done", "session.started"}));

    // For every session connecting from now on, until lifted.
    realtimeControl(Json{{"withholdStart", true}});
    const QString quiet = newSession();
    ServiceSocket second(service().url(), realtimePath(quiet));
    // Lifted only after `second` has been opened, since the setting applies to sessions as they
    // connect.
    realtimeControl(Json{{"withholdStart", false}});
    const QString normal = newSession();
    ServiceSocket third(service().url(), realtimePath(normal));
    third.waitFor("session.started");
    // Has to name the session, because `third` is now the one connected last.
    realtimeControl(Json{{"sessionId", quiet.toStdString()}, {"events", {{{"type", "marker"}}}}});
    second.waitFor("marker");
    // A start sent on connect would have come before the marker, so a list with the marker alone
    // shows there was none.
    EXPECT_EQ(types(second), std::vector<std::string>{"marker"});
}

TEST_F(VoiceServiceTest, TheRealtimeSimulatorRefusesUnknownSessionsAndBadControls)
{
    signIn();
    EXPECT_EQ(client().post("/__local/realtime", Json{{"events", Json::array()}}).status, 409) << "no session connected yet";
    const QString sessionId = newSession();

    QWebSocket stranger;
    bool closed = false;
    // Connected before `open`, so the signal cannot be missed.
    QObject::connect(&stranger, &QWebSocket::disconnected, [&] { closed = true; });
    QUrl url = service().url();
    url.setScheme(QStringLiteral("ws"));
    url.setPath(realtimePath(QStringLiteral("rt_unknown")));
    stranger.open(url);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, 10000));

    // The bad bodies are an unknown session, `events` as an object instead of a list, events that
    // are not objects, a `standIn` of `log` with nothing else, and a string where a boolean
    // belongs. The last row shows that the same session accepts a proper control.
    const struct {
        Json body;
        int status;
    } cases[] = {
        {{{"sessionId", "rt_unknown"}, {"events", Json::array()}}, 404},
        {{{"sessionId", sessionId.toStdString()}, {"events", {{"type", "x"}}}}, 400},
        {{{"sessionId", sessionId.toStdString()}, {"events", {1, 2}}}, 400},
        {{{"sessionId", sessionId.toStdString()}, {"standIn", "log"}}, 400},
        {{{"sessionId", sessionId.toStdString()}, {"withholdStart", "yes"}}, 400},
        {{{"sessionId", sessionId.toStdString()}, {"withholdStart", true}}, 200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client().post("/__local/realtime", c.body).status, c.status) << c.body.dump();
    EXPECT_EQ(client().get(realtimePath(QStringLiteral("rt_unknown"))).status, 404);
    // The session exists but no page has connected, so its record is an empty list and not a 404.
    EXPECT_EQ(client().get(realtimePath(sessionId)).json["events"], Json::array());
}

TEST_F(VoiceServiceTest, TheStandInVoicePageIsWrittenWithTheSimulatorsAddress)
{
    QFile page(QDir(service().options().dataDirectory)
                   .filePath(QStringLiteral("voice-bridge-resources/KestraneMac_KestraneMac.bundle/VoiceBridge/voice-bridge.html")));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    QUrl expected = service().url();
    expected.setScheme(QStringLiteral("ws"));
    expected.setPath(QStringLiteral("/__local/realtime/"));
    // The surrounding quotes make the match exact: the address must be a complete string literal
    // ending in the slash after which a session id goes.
    EXPECT_TRUE(text.contains(QLatin1Char('"') + expected.toString() + QLatin1Char('"'))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("@SERVICE_WS@")));
}
