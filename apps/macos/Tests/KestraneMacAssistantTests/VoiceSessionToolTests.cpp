/*
 * Checks how a voice session model handles tools: function calls it runs through the service
 * double, MCP calls and approvals it follows on the realtime channel, and the recovery that nudges
 * a response which stays silent. Server events go in through server(); requests to the service are
 * read from api.toolRequests, messages to the page from page->events, and the outcome from the
 * model's state and approval card. Two controls fix the timing: api.toolGate holds a tool's answer
 * back, and the sleeper holds delays until elapse() releases them. The later tests use both to
 * place an answer, a call or a decision during or after the end of a session and check that it has
 * no effect.
 */
#include "VoiceSessionTestFixture.h"

#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneTestSupport/QueuedEvents.h>

using KestraneMac::LiveToolCallResponse;
using KestraneMac::VoiceToolApproval;
using KestraneMacTests::VoiceSessionModelTest;
using namespace std::chrono_literals;

using VoiceLiveTools = VoiceSessionModelTest;

namespace {

// The arguments travel as a string holding JSON, not as a nested object, so a test can also pass
// text that does not parse.
KestraneFoundation::Json functionCall(const char* callID, const char* name, const char* arguments)
{
    return {{"type", "response.output_item.done"},
            {"item", {{"type", "function_call"}, {"call_id", callID}, {"name", name}, {"arguments", arguments}}}};
}

// The status picks the model's path: "completed" sends the output to the page, "approval_required"
// puts up a card. The output may be left out.
LiveToolCallResponse toolAnswer(const char* status, std::optional<QString> output = std::nullopt)
{
    LiveToolCallResponse answer;
    answer.status = QString::fromLatin1(status);
    answer.output = std::move(output);
    return answer;
}

} // namespace

TEST_F(VoiceLiveTools, AFunctionCallRunsOnceAndItsOutputGoesBackWithAContinuation)
{
    connected();
    server(functionCall("c1", "search_notes", R"({"query":"budget"})"));
    // The server repeats the call with the same call_id; the model recognises it and makes a
    // single request.
    server(functionCall("c1", "search_notes", R"({"query":"budget"})"));
    // The model returns to thinking once the tool's output has gone out, so the requests and page
    // events can be read after this.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state() == State::thinking(); }, 5000));
    ASSERT_EQ(api.toolRequests.size(), 1u);
    const auto& request = api.toolRequests[0];
    EXPECT_EQ(request.sessionId, QStringLiteral("s1"));
    EXPECT_EQ(request.callId, QStringLiteral("c1"));
    EXPECT_EQ(request.name, QStringLiteral("search_notes"));
    EXPECT_EQ(request.approval, QStringLiteral("pending"));
    EXPECT_EQ(request.arguments.at(QStringLiteral("query")), KestraneMac::JSONValue::string(QStringLiteral("budget")));
    // The output has to precede response.create, or the continuation would be asked for without
    // the result. Both event ids are built from the call id: c1 gives tool_c1 and continue_c1.
    ASSERT_EQ(page->events.size(), 2u);
    EXPECT_EQ(page->events[0], (Json{{"type", "response.item.create"},
                                     {"event_id", "tool_c1"},
                                     {"item", {{"type", "function_call_output"}, {"call_id", "c1"}, {"output", R"({"ok":true})"}}}}));
    EXPECT_EQ(page->events[1], (Json{{"type", "response.create"}, {"event_id", "continue_c1"}}));
    // The observer passed in make() sees the same events in the same order as the page.
    EXPECT_EQ(observed, page->events);
}

TEST_F(VoiceLiveTools, AFailedOrEmptyToolAnswerStillLetsTheModelGoOn)
{
    const struct {
        const char* name;
        std::function<LiveToolCallResponse(const KestraneMac::LiveToolCallRequest&)> answer;
        std::string output;
    } cases[] = {
        {"request fails",
         [](const KestraneMac::LiveToolCallRequest&) -> LiveToolCallResponse {
             throw KestraneMac::KestraneAPIError::requestTimedOut();
         },
         R"({"error":"Tool execution failed; the outcome is unconfirmed"})"},
        {"no output", [](const KestraneMac::LiveToolCallRequest&) { return toolAnswer("completed"); }, "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A session writes to the log that was current when make() built its transport, so each
        // pass installs a fresh one before connected(). Otherwise the event counts would include
        // the previous case.
        page = std::make_shared<KestraneMacTests::ScriptedVoiceTransport::Log>();
        api.toolAnswer = c.answer;
        connected();
        // Arguments that do not parse do not stop the call: it is still sent to the service, with
        // an empty argument map.
        server(functionCall("c1", "lookup", "not json"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->events.size() == 2; }, 5000));
        EXPECT_EQ(page->events[0]["item"]["output"], c.output);
        EXPECT_EQ(model->state(), State::thinking());
        EXPECT_TRUE(api.toolRequests.back().arguments.empty());
    }
}

TEST_F(VoiceLiveTools, AFunctionNeedingApprovalRunsAgainWithTheUsersDecision)
{
    for (const bool approve : {true, false}) {
        SCOPED_TRACE(approve);
        page = std::make_shared<KestraneMacTests::ScriptedVoiceTransport::Log>();
        api.toolRequests.clear();
        // Answers by the approval word in the request: "pending" asks for a decision, and the
        // second run returns the word itself as output. The text that reaches the page therefore
        // proves which decision the service was given.
        api.toolAnswer = [](const KestraneMac::LiveToolCallRequest& request) {
            if (request.approval == QLatin1String("pending"))
                return toolAnswer("approval_required");
            return toolAnswer("completed", request.approval);
        };
        connected();
        // With the user already muted, the card's own muting and the restored choice look the
        // same: setMuted true both times. The MCP approval test covers the unmuted case, where the
        // last command is setMuted false.
        model->toggleMute(); // the user's own choice: muted
        server(functionCall("c7", "update_task_list", "{}"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->approval().has_value(); }, 5000));
        // The card shows the function name with its underscores turned into spaces, and the
        // arguments as raw text.
        EXPECT_EQ(model->approval(), (VoiceToolApproval{QStringLiteral("c7"), QStringLiteral("Kestrane"),
                                                        QStringLiteral("update task list"), QStringLiteral("{}")}));
        EXPECT_EQ(model->state(), State::awaitingApproval());
        EXPECT_EQ(page->commands.back(), QStringLiteral("setMuted true"));
        EXPECT_TRUE(page->events.empty());

        // Closed before the decision so that the second request is held; the thinking state can
        // then be checked before any answer arrives.
        api.toolGate.open = false;
        model->decideApproval(approve);
        EXPECT_FALSE(model->approval());
        EXPECT_EQ(model->state(), State::thinking());
        EXPECT_EQ(page->commands.back(), QStringLiteral("setMuted true")); // the user's choice again
        api.toolGate.open = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->events.size() == 2; }, 5000));
        // A rejection goes to the service as well: both passes make one pending request and one
        // carrying the decision.
        ASSERT_EQ(api.toolRequests.size(), 2u);
        const QString word = approve ? QStringLiteral("approved") : QStringLiteral("rejected");
        EXPECT_EQ(api.toolRequests[1].approval, word);
        EXPECT_EQ(page->events[0]["item"]["output"], word.toStdString());
    }
}

TEST_F(VoiceLiveTools, AnMCPApprovalIsAnsweredOnTheChannel)
{
    connected();
    // With no card up, a decision sends nothing.
    model->decideApproval(true);
    EXPECT_TRUE(page->events.empty());
    server({{"type", "mcp_approval_request"}, {"approval_request_id", "ap1"}, {"name", "edit_note"}});
    // Unlike a function's approval, this one goes straight to the page as a conversation item and
    // makes no tool request. The item's id is built from the request's: ap1 gives
    // mcp_approval_ap1.
    model->decideApproval(true);
    ASSERT_EQ(page->events.size(), 1u);
    EXPECT_EQ(page->events[0], (Json{{"type", "conversation.item.create"},
                                     {"item",
                                      {{"id", "mcp_approval_ap1"},
                                       {"type", "mcp_approval_response"},
                                       {"approval_request_id", "ap1"},
                                       {"approve", true}}}}));
    EXPECT_EQ(model->state(), State::listening());
    EXPECT_EQ(page->commands.back(), QStringLiteral("setMuted false"));
}

TEST_F(VoiceLiveTools, ASilentResponseIsCancelledAndContinuedAndTheContinuationHasADeadline)
{
    for (const bool usedMCP : {false, true}) {
        SCOPED_TRACE(usedMCP);
        page = std::make_shared<KestraneMacTests::ScriptedVoiceTransport::Log>();
        connected();
        server({{"type", "response.created"}, {"response", {{"id", "r1"}}}});
        if (usedMCP)
            server({{"type", "response.mcp_call.in_progress"}, {"item_id", "m1"}});
        // A silent response gets 15 s, or 12 s once an MCP call has been in progress. elapse()
        // looks for the exact length, so a wrong limit fails here.
        elapse(usedMCP ? 12s : 15s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sentOfType("response.cancel").empty(); }, 5000));
        const Json cancel = sentOfType("response.cancel")[0];
        EXPECT_EQ(cancel["response_id"], "r1");
        // The ids come from the counter in make(): the cancel takes 1 and the continuation 2. Each
        // make() starts again from zero, so both passes expect the same values.
        EXPECT_EQ(cancel["event_id"], "kestrane_tool_cancel_00000000-0000-0000-0000-000000000001");
        // The cancel goes out alone; the new response is requested 250 ms later, once the old one
        // has had time to stop.
        EXPECT_TRUE(sentOfType("response.create").empty());
        elapse(250ms);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sentOfType("response.create").empty(); }, 5000));
        const Json create = sentOfType("response.create")[0];
        EXPECT_EQ(create["event_id"], "kestrane_tool_continue_00000000-0000-0000-0000-000000000002");
        EXPECT_EQ(create["response"]["instructions"],
                  usedMCP ? "The previous tool call is complete. Answer the user's request now using its result. Do not wait for more input."
                          : "Finish answering the user's last request now. Do not wait for more input.");
        EXPECT_EQ(model->state(), State::thinking());
        // The continuation has 20 s to produce output. None comes here, so the session fails
        // instead of being nudged again.
        elapse(20s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isActive(); }, 5000));
        EXPECT_EQ(model->state(), State::failed(QStringLiteral("Kestrane did not finish after using a tool. Please try again.")));
    }
}

TEST_F(VoiceLiveTools, SpeechPostponesARecoveryAndOutputEndsTheWait)
{
    connected();
    server({{"type", "response.created"}, {"response", {{"id", "r1"}}}});
    server({{"type", "input_audio_buffer.speech_started"}});
    // While the user speaks, the expired 15 s limit sends nothing and the model looks again every
    // 2 s. After speech_stopped the next 2 s check cancels r1, 250 ms later the continuation is
    // requested, and its 20 s deadline starts.
    elapse(15s);
    elapse(2s);
    elapse(2s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasWait(2s); }, 5000));
    EXPECT_TRUE(page->events.empty());
    server({{"type", "input_audio_buffer.speech_stopped"}});
    elapse(2s);
    elapse(250ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasWait(20s); }, 5000));
    // The continuation's response arms no silence recovery; its audio ends
    // the wait and the deadline.
    server({{"type", "response.created"}, {"response", {{"id", "r2"}}}});
    EXPECT_FALSE(hasWait(15s));
    // The first audio lifts the deadline at once, before response.done.
    server({{"type", "response.output_audio.delta"}});
    EXPECT_FALSE(hasWait(20s));
    server({{"type", "response.done"}, {"response", {{"id", "r2"}}}});
    EXPECT_EQ(model->state(), State::listening());
}

TEST_F(VoiceLiveTools, AnMCPResultAfterTheResponseEndedContinuesAtOnceWithoutCancelling)
{
    connected();
    server({{"type", "response.created"}, {"response", {{"id", "r1"}}}});
    server({{"type", "response.output_item.added"}, {"item", {{"type", "mcp_call"}, {"id", "m1"}, {"name", "search"}}}});
    // The response is over but the MCP call has no result yet, so the model still shows a tool at
    // work.
    server({{"type", "response.done"}, {"response", {{"id", "r1"}}}});
    EXPECT_EQ(model->state(), State::usingTool(std::nullopt));
    server({{"type", "response.mcp_call.completed"}});
    server({{"type", "response.mcp_call.failed"}}); // a second result before the answer is ignored
    // With no response running there is nothing to cancel or to let stop, so the continuation
    // waits 0 ms: a turn of the event loop, not a delay.
    elapse(0ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentOfType("response.create").empty(); }, 5000));
    EXPECT_TRUE(sentOfType("response.cancel").empty());
    EXPECT_EQ(sentOfType("response.create").size(), 1u);
    // The failed result that followed the completed one armed no second continuation.
    EXPECT_FALSE(hasWait(0ms));
}

TEST_F(VoiceLiveTools, ARecoveryStandsDownWhileACardIsShown)
{
    connected();
    server({{"type", "response.created"}, {"response", {{"id", "r1"}}}});
    // Here the request is named by "id" instead of "approval_request_id"; the card comes up all
    // the same.
    server({{"type", "mcp_approval_request"}, {"id", "ap1"}});
    elapse(15s);
    // The newest wait is the 15 s one just released. If the recovery had armed another, that would
    // be the newest and would not have ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sleeper.waits.back()->ended; }, 5000));
    // What the ended wait queued has run.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_TRUE(page->events.empty());
    EXPECT_EQ(model->state(), State::awaitingApproval());
}

TEST_F(VoiceLiveTools, ErrorsOnTheModelsOwnContinuationAreJudgedByWhetherAResponseRuns)
{
    connected();
    server({{"type", "response.created"}}); // no id: the continuation is requested at once
    // Without a response id no cancel can name the response, so the continuation follows the 15 s
    // limit directly, with no 250 ms pause.
    elapse(15s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentOfType("response.create").empty(); }, 5000));
    EXPECT_TRUE(sentOfType("response.cancel").empty());
    // Kept because the same id is sent back twice, with a different result each time.
    const Json createID = sentOfType("response.create")[0]["event_id"];
    // The stalled response is still running while the continuation is awaited: ignored.
    server({{"type", "error"}, {"error", {{"event_id", createID}}}});
    EXPECT_TRUE(model->isActive());
    // The same id again is no longer the model's own.
    server({{"type", "error"}, {"error", {{"event_id", createID}}}});
    EXPECT_EQ(model->state(), State::failed(QStringLiteral("The voice session encountered an error. Please try again.")));

    page = std::make_shared<KestraneMacTests::ScriptedVoiceTransport::Log>();
    connected();
    server({{"type", "response.created"}});
    server({{"type", "response.done"}});
    // A response that ended without any output is continued after 100 ms. No response is running
    // then, so a refused continuation leaves nothing that could still answer, and the session
    // fails with its own message.
    elapse(100ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentOfType("response.create").empty(); }, 5000));
    server({{"type", "error"}, {"error", {{"event_id", sentOfType("response.create")[0]["event_id"]}}}});
    EXPECT_EQ(model->state(), State::failed(QStringLiteral("Kestrane could not resume after using a tool. Please try again.")));
}

TEST_F(VoiceLiveTools, AToolAnswerArrivingAfterTheEndLeavesTheSessionEnded)
{
    const struct {
        const char* name;
        const char* status;
        const char* reason;
    } cases[] = {
        {"approval after navigation", "approval_required", "navigation"},
        {"output after an incoming call", "completed", "interrupted"},
        {"approval after the time limit", "approval_required", "timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page = std::make_shared<KestraneMacTests::ScriptedVoiceTransport::Log>();
        api.toolRequests.clear();
        api.toolAnswer = [status = c.status](const KestraneMac::LiveToolCallRequest&) {
            return toolAnswer(status, QStringLiteral(R"({"ok":true})"));
        };
        connected();
        // Closed after connected() and before the call, so the tool's answer is still outstanding
        // when the session ends.
        api.toolGate.open = false;
        server(functionCall("c1", "update_task_list", "{}"));
        // One waiter means the request has reached the service; ending earlier would test a call
        // that was never made.
        ASSERT_TRUE(QTest::qWaitFor([&] { return api.toolGate.waiting == 1; }, 5000));
        // The end's short checks sleep for real here under SetUp's rule, so the end returns
        // without any elapse().
        endAndWait(QString::fromLatin1(c.reason));
        ASSERT_EQ(model->state(), State::ended());
        const auto sentAtEnd = page->events.size();

        api.toolGate.open = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return api.toolGate.waiting == 0; }, 5000));
        // The count drops as the held request resumes; this turn of the event loop lets the model
        // receive the answer before its state is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(model->state(), State::ended());
        EXPECT_FALSE(model->isActive());
        EXPECT_FALSE(model->approval());
        EXPECT_EQ(page->events.size(), sentAtEnd) << "nothing goes to a closed page";
    }
}

// A card still shown when the conversation ends, or a tool's answer that
// arrives while the end waits for the server's close, leaves nothing to
// decide: a late Approve neither runs the tool nor brings the session back.
TEST_F(VoiceLiveTools, NoDecisionRevivesAnEndedConversation)
{
    // Covers a card of either kind that is up when the end begins, and a function whose answer
    // asks for approval while the end is waiting.
    enum class Card { functionShownAtEnd, mcpShownAtEnd, functionAnsweredDuringTheEnd };
    for (const Card card : {Card::functionShownAtEnd, Card::mcpShownAtEnd, Card::functionAnsweredDuringTheEnd}) {
        SCOPED_TRACE(static_cast<int>(card));
        page = std::make_shared<KestraneMacTests::ScriptedVoiceTransport::Log>();
        api.toolRequests.clear();
        api.toolAnswer = [](const KestraneMac::LiveToolCallRequest&) { return toolAnswer("approval_required"); };
        connected();
        // The end's waits for the server's close last until the test ends them.
        sleeper.holds = [](std::chrono::milliseconds) { return true; };
        // The third case holds the answer back until the end is waiting; in the others it passes
        // through at once and puts the card up.
        api.toolGate.open = card != Card::functionAnsweredDuringTheEnd;
        if (card == Card::mcpShownAtEnd)
            server({{"type", "mcp_approval_request"}, {"approval_request_id", "ap1"}, {"name", "edit_note"}});
        else
            server(functionCall("c1", "update_task_list", "{}"));
        if (card == Card::functionAnsweredDuringTheEnd) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return api.toolGate.waiting == 1; }, 5000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->approval().has_value(); }, 5000));
        }

        auto ending = endTask(QStringLiteral("user"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasWait(Model::endWaitInterval); }, 5000));
        ASSERT_TRUE(model->isActive()) << "still waiting for the close";
        if (card == Card::functionAnsweredDuringTheEnd) {
            api.toolGate.open = true;
            ASSERT_TRUE(QTest::qWaitFor([&] { return api.toolGate.waiting == 0; }, 5000));
            ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
            EXPECT_FALSE(model->approval()) << "no card for a conversation being ended";
        }
        // The close moves the model to ended straight away, but end() itself is still suspended in
        // its current check. That wait has to be released before the task can finish.
        server({{"type", "session.closed"}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->state() == State::ended(); }, 5000));
        EXPECT_FALSE(model->approval());
        elapse(Model::endWaitInterval);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ending.isReady(); }, 5000));

        const auto sent = page->events.size();
        model->decideApproval(true);
        ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
        EXPECT_EQ(model->state(), State::ended());
        EXPECT_FALSE(model->isActive());
        // Function cards leave the one pending request that asked for approval; a late Approve
        // would have made it two. An MCP approval makes no tool request, hence zero.
        EXPECT_EQ(api.toolRequests.size(), card == Card::mcpShownAtEnd ? 0u : 1u) << "the tool does not run";
        EXPECT_EQ(page->events.size(), sent);
        model.reset();
        // SetUp runs once per test, not once per pass, so its rule is put back here for the next
        // connected().
        sleeper.holds = [](std::chrono::milliseconds duration) { return duration != Model::endWaitInterval; };
    }
}

// A function call that arrives while the end waits for the server's close
// runs nothing on the service and shows no tool at work: the user pressed End.
TEST_F(VoiceLiveTools, AFunctionCallDuringTheEndsCloseWaitRunsNoTool)
{
    api.toolAnswer = [](const KestraneMac::LiveToolCallRequest&) { return toolAnswer("completed", QStringLiteral(R"({"ok":true})")); };
    connected();
    // Set after connected(), once the session runs, so that the end stops at its first check with
    // the model still active.
    sleeper.holds = [](std::chrono::milliseconds) { return true; };
    auto ending = endTask(QStringLiteral("user"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasWait(Model::endWaitInterval); }, 5000));
    ASSERT_TRUE(model->isActive()) << "still waiting for the close";
    // Compared with later instead of a named state, so the test asks just that the call changes
    // nothing.
    const auto stateAtEnd = model->state();
    server(functionCall("c1", "update_task_list", "{}"));
    // Lets queued work run first; a request started by the call would be recorded by now.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_TRUE(api.toolRequests.empty()) << "no tool runs on the service";
    EXPECT_EQ(model->state(), stateAtEnd) << "no \"Using tool…\" while ending";
    server({{"type", "session.closed"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state() == State::ended(); }, 5000));
    elapse(Model::endWaitInterval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ending.isReady(); }, 5000));
    // Checked again after the end has returned: the call was dropped, not put off until the close.
    EXPECT_TRUE(api.toolRequests.empty());
    sleeper.holds = [](std::chrono::milliseconds duration) { return duration != Model::endWaitInterval; };
}

// The service's own tools while the end waits for the server's close show
// no tool at work and no card: nothing could be decided any more. A card
// already up when End is pressed goes.
TEST_F(VoiceLiveTools, TheServicesToolsDuringTheEndsCloseWaitShowNothing)
{
    connected();
    // Puts a card up before the end begins, so its removal can be told apart from the refusal of
    // the new card requested as ap1 below.
    server({{"type", "mcp_approval_request"}, {"approval_request_id", "ap0"}, {"name", "edit_note"}});
    ASSERT_TRUE(model->approval().has_value());
    sleeper.holds = [](std::chrono::milliseconds) { return true; };
    auto ending = endTask(QStringLiteral("user"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasWait(Model::endWaitInterval); }, 5000));
    ASSERT_TRUE(model->isActive()) << "still waiting for the close";
    EXPECT_FALSE(model->approval()) << "the card shown before End goes";
    const auto stateAtEnd = model->state();
    // Outside an ending session this event switches the model to its using-tool state. The state
    // is compared after each event below, so a failure points to the one that changed it.
    server({{"type", "response.output_item.added"}, {"item", {{"type", "mcp_call"}, {"id", "m1"}, {"name", "search_notes"}}}});
    EXPECT_EQ(model->state(), stateAtEnd) << "no \"Using tool…\" while ending";
    server({{"type", "response.mcp_call.in_progress"}, {"item_id", "m1"}});
    EXPECT_EQ(model->state(), stateAtEnd);
    server({{"type", "response.mcp_call_arguments.done"}, {"item_id", "m1"}});
    EXPECT_EQ(model->state(), stateAtEnd);
    // A different id from the first card's, so it cannot be passed over as a repeat of ap0.
    server({{"type", "mcp_approval_request"}, {"approval_request_id", "ap1"}, {"name", "edit_note"}});
    EXPECT_FALSE(model->approval()) << "no card whose buttons would do nothing";
    EXPECT_EQ(model->state(), stateAtEnd);
    server({{"type", "session.closed"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state() == State::ended(); }, 5000));
    elapse(Model::endWaitInterval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ending.isReady(); }, 5000));
    sleeper.holds = [](std::chrono::milliseconds duration) { return duration != Model::endWaitInterval; };
}
