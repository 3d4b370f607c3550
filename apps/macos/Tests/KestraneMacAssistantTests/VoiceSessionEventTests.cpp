/*
 * Feeds server events through the scripted page into a voice session model and checks the state,
 * transcript, approval card and outgoing commands that result. Most tests begin with connected(),
 * which leaves the model listening, and then send events one by one; since the model keeps its
 * state between them, the order within a test matters. Timed behaviour is checked without real
 * delays: hasWait tells whether a wait of a given length is pending, and elapse lets it run out.
 * Where the model answers asynchronously, the test polls with QTest::qWaitFor before looking at
 * the result.
 */
#include "VoiceSessionTestFixture.h"

using KestraneMac::VoiceBridgeEvent;
using KestraneMac::VoiceToolApproval;
using KestraneMac::VoiceTranscriptLine;
using KestraneMacTests::VoiceSessionModelTest;
using namespace std::chrono_literals;

using VoiceRealtimeEvents = VoiceSessionModelTest;

TEST_F(VoiceRealtimeEvents, MalformedEventsAreIgnored)
{
    connected();
    // Taken after connecting, so the comparison at the end shows that the bad events caused no
    // page command, not even a repeated mute.
    const auto commands = page->commands;
    for (const QByteArray& bytes : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray("{}"), QByteArray(R"({"type":5})"),
                                   QByteArray(R"({"delta":"x"})"), QByteArray(R"({"type":"something.else"})")}) {
        page->deliver(VoiceBridgeEvent::realtime(bytes));
        EXPECT_EQ(model->state(), State::listening()) << bytes.constData();
    }
    EXPECT_EQ(page->commands, commands);
    EXPECT_TRUE(model->transcript().empty());
}

TEST_F(VoiceRealtimeEvents, SpeechAndResponsesMoveTheState)
{
    connected();
    // The rows run in order on one model, so an expected state may depend on the rows above it.
    // The tool name is announced once with item "m1", shown with its underscore as a space, and
    // found again by that id in the next row. The id "other" was never announced, so the tool has
    // no name. The closing response.done leaves that tool state standing instead of returning to
    // listening.
    const std::vector<std::pair<Json, State>> steps = {
        {{{"type", "input_audio_buffer.speech_started"}}, State::userSpeaking()},
        {{{"type", "input_audio_buffer.speech_stopped"}}, State::listening()},
        {{{"type", "response.created"}, {"response", {{"id", "r1"}}}}, State::thinking()},
        {{{"type", "response.output_audio.delta"}}, State::assistantSpeaking()},
        {{{"type", "response.output_audio_transcript.done"}, {"item_id", "a1"}, {"transcript", "Hi"}}, State::listening()},
        {{{"type", "response.output_item.added"}, {"item", {{"type", "mcp_call"}, {"id", "m1"}, {"name", "search_notes"}}}},
         State::usingTool(QStringLiteral("search notes"))},
        {{{"type", "response.mcp_call.in_progress"}, {"item_id", "m1"}}, State::usingTool(QStringLiteral("search notes"))},
        {{{"type", "response.mcp_call.in_progress"}, {"item_id", "other"}}, State::usingTool(std::nullopt)},
        {{{"type", "response.done"}, {"response", {{"id", "r1"}}}}, State::usingTool(std::nullopt)},
    };
    for (const auto& [event, state] : steps) {
        server(event);
        EXPECT_EQ(model->state(), state) << event.dump();
    }
}

TEST_F(VoiceRealtimeEvents, TranscriptLinesGrowFinalizeAndKeepTheirFirstOrder)
{
    connected();
    // The assistant's line is opened first and stays at index 0 while the user's line grows behind
    // it. The deltas of "u1" are joined as they come, "What " and "is up" giving "What is up", so
    // no separator is added.
    server({{"type", "response.output_audio_transcript.delta"}, {"item_id", "a1"}, {"delta", "Hello"}});
    server({{"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", "u1"}, {"delta", "What "}});
    server({{"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", "u1"}, {"delta", "is up"}});
    EXPECT_EQ(model->transcript(),
              (std::vector<VoiceTranscriptLine>{{QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("Hello"), false},
                                                {QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("What is up"), false}}));
    // The completed text replaces the collected deltas rather than extending them, and marks the
    // line final. A delta that arrives afterwards is ignored; otherwise the line would read
    // "What's up? late".
    server({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "u1"}, {"transcript", "What's up?"}});
    server({{"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", "u1"}, {"delta", " late"}});
    EXPECT_EQ(model->transcript()[1],
              (VoiceTranscriptLine{QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("What's up?"), true}));
    // An item given by its "item" object's id.
    server({{"type", "conversation.item.input_audio_transcription.delta"}, {"item", {{"id", "u2"}}}, {"delta", "x"}});
    EXPECT_EQ(model->transcript().size(), 3u);
}

TEST_F(VoiceRealtimeEvents, SessionLevelTranscriptsNeedTheSessionID)
{
    // The model is started but has no offer yet, hence no session ID. These deltas carry no item
    // id, and their line ids are built from the session ID, as in "s1:user", so "early" moves the
    // state but has no line to go to. It is not kept for later either: the user's line starts with
    // " words".
    make();
    model->start();
    server({{"type", "session.input_transcript.delta"}, {"delta", "early"}});
    EXPECT_TRUE(model->transcript().empty());
    EXPECT_EQ(model->state(), State::userSpeaking());
    page->deliver(VoiceBridgeEvent::offer(QStringLiteral("v=0")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->sessionID().has_value(); }, 5000));
    server({{"type", "session.input_transcript.delta"}, {"delta", " words"}});
    server({{"type", "session.output_transcript.delta"}, {"delta", "Sure"}});
    EXPECT_EQ(model->transcript(),
              (std::vector<VoiceTranscriptLine>{{QStringLiteral("s1:user"), QStringLiteral("user"), QStringLiteral(" words"), false},
                                                {QStringLiteral("s1:assistant"), QStringLiteral("assistant"), QStringLiteral("Sure"), false}}));
    EXPECT_EQ(model->state(), State::assistantSpeaking());
}

TEST_F(VoiceRealtimeEvents, WrappedEventsPassOnlyOutputItemsAndErrors)
{
    connected();
    server({{"type", "response.created"}, {"response", {{"id", "r1"}}}});
    // The 15 s wait is the recovery for a response that produces nothing. It is armed by
    // response.created and serves below as the sign of whether a wrapped event was let through.
    ASSERT_TRUE(hasWait(15s));
    // A wrapped "response.created" is dropped: the recovery it would re-arm stays.
    server({{"type", "response.event"}, {"event", {{"type", "response.created"}, {"response", {{"id", "r2"}}}}}});
    EXPECT_TRUE(hasWait(15s));
    // A wrapped message item counts as output and cancels the recovery.
    server({{"type", "response.event"}, {"event", {{"type", "response.output_item.done"}, {"item", {{"type", "message"}}}}}});
    EXPECT_FALSE(hasWait(15s));
    server({{"type", "response.event"}, {"event", {{"type", "error"}, {"error", {{"message", "x"}}}}}});
    EXPECT_EQ(model->state(), State::failed(QStringLiteral("The voice session encountered an error. Please try again.")));
}

TEST_F(VoiceRealtimeEvents, AnApprovalRequestInAnItemShowsTheCardWithDefaults)
{
    connected();
    // Neither a server label nor arguments are given, so the card falls back to "Kestrane" and
    // "{}". The page is muted along with it, so that speech does not reach the server while the
    // decision is open.
    server({{"type", "conversation.item.added"}, {"item", {{"type", "mcp_approval_request"}, {"id", "ap1"}, {"name", "edit_note"}}}});
    EXPECT_EQ(model->approval(), (VoiceToolApproval{QStringLiteral("ap1"), QStringLiteral("Kestrane"), QStringLiteral("edit_note"),
                                                    QStringLiteral("{}")}));
    EXPECT_EQ(model->state(), State::awaitingApproval());
    EXPECT_EQ(page->commands.back(), QStringLiteral("setMuted true"));

    // The same request may also come as a top-level event, with its id under approval_request_id.
    // It replaces the card already showing, and a missing name becomes "Proposed change".
    server({{"type", "mcp_approval_request"}, {"approval_request_id", "ap2"}, {"server_label", "Notes"}, {"arguments", "{\"a\":1}"}});
    EXPECT_EQ(model->approval(), (VoiceToolApproval{QStringLiteral("ap2"), QStringLiteral("Notes"), QStringLiteral("Proposed change"),
                                                    QStringLiteral("{\"a\":1}")}));
    // Without any id the request is dropped.
    server({{"type", "mcp_approval_request"}, {"name", "x"}});
    EXPECT_EQ(model->approval()->id, QStringLiteral("ap2"));
    // Other item types of an added or finished item change nothing.
    server({{"type", "conversation.item.done"}, {"item", {{"type", "function_call"}, {"call_id", "c"}, {"name", "n"}}}});
    EXPECT_TRUE(api.toolRequests.empty());
}

TEST_F(VoiceRealtimeEvents, AResponseEndIsJudgedByItsStatusAndOutput)
{
    connected();
    server({{"type", "input_audio_buffer.speech_started"}});
    // The response "r0" was never announced as created, so its end must not disturb the user who
    // is speaking, nor arm the short 100 ms wait.
    server({{"type", "response.done"}, {"response", {{"id", "r0"}}}});
    EXPECT_EQ(model->state(), State::userSpeaking());
    EXPECT_FALSE(hasWait(100ms));

    server({{"type", "response.created"}, {"response", {{"id", "r1"}}}});
    // A known response that ends with neither a status nor output is not yet a failure: the model
    // goes on thinking and arms a 100 ms wait.
    server({{"type", "response.done"}, {"response", {{"id", "r1"}}}});
    EXPECT_EQ(model->state(), State::thinking());
    EXPECT_TRUE(hasWait(100ms));

    server({{"type", "response.created"}, {"response", {{"id", "r2"}}}});
    server({{"type", "response.output_audio.delta"}});
    // Audio was heard for "r2", yet the status "incomplete" outweighs it and the session fails.
    server({{"type", "response.done"}, {"response", {{"id", "r2"}, {"status", "incomplete"}}}});
    EXPECT_EQ(model->state(), State::failed(QStringLiteral("Kestrane could not finish that response. Please try again.")));
}

TEST_F(VoiceRealtimeEvents, ErrorsAnsweringTheModelsOwnCancelAreSwallowedOnce)
{
    connected();
    server({{"type", "response.created"}, {"response", {{"id", "r1"}}}});
    // Letting the recovery wait run out makes the model cancel the silent response itself. The
    // cancel is sent asynchronously, so its event_id can be read only after polling.
    elapse(15s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentOfType("response.cancel").empty(); }, 5000));
    const Json cancelID = sentOfType("response.cancel")[0]["event_id"];
    server({{"type", "error"}, {"error", {{"event_id", cancelID}}}});
    EXPECT_TRUE(model->isActive());
    // The id is forgotten once it has been matched, so a second error with the same event_id
    // counts as a real one and fails the session.
    server({{"type", "error"}, {"error", {{"event_id", cancelID}}}});
    EXPECT_EQ(model->state(), State::failed(QStringLiteral("The voice session encountered an error. Please try again.")));
}
