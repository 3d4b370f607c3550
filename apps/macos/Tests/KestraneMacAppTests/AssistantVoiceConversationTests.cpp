// A voice conversation from the assistant against the local service: the
// page is scripted, everything else is the application's own.
#include <KestraneMacTestSupport/AssistantTestSupport.h>

#include <KestraneMac/Models/AgentThreads.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QTest>

using KestraneFoundation::Json;
using KestraneMac::VoiceAssistantState;
using KestraneMac::VoiceBridgeEvent;
using KestraneTestSupport::runTask;

namespace {

// Drives voice conversations through the assistant model and checks what is saved on the thread,
// also when saves fail, the service ends the session or the application goes away. Starting a
// session leaves a probe that holds the session model, its settings and the scripted page. The
// page delivers an offer, the service assigns a session id, and realtime events then play the
// parts of the user, the model and the server. The steps must keep that order: tests wait for the
// session id before reporting the session as started. Results are read from the client, the
// model's entries or the service log.
class AssistantVoiceConversationTest : public KestraneMacTests::AssistantLocalServiceTest {
protected:
    // A conversation started from the model and told by the server that it runs.
    KestraneMacTests::VoiceSessionProbe* runningConversation(KestraneMac::AssistantModel& model)
    {
        runTask(model.startVoiceSession());
        // Returns null on failure because the fatal ASSERT macros only work in functions returning
        // void; the callers assert on the pointer.
        if (voiceSessions.size() != 1u)
            return nullptr;
        auto& probe = *voiceSessions[0];
        probe.model->start();
        probe.page->deliver(VoiceBridgeEvent::offer(QStringLiteral("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n")));
        // The id comes back from the service asynchronously, so the start event is held until it
        // is there.
        if (!KestraneMacTests::eventually([&] { return probe.model->sessionID().has_value(); }))
            return nullptr;
        probe.page->realtime({{"type", "session.started"}});
        return &probe;
    }
    QString exchangesPath(const QString& threadID) const
    {
        // Names one thread, so a failure armed on this path leaves requests for other threads
        // alone.
        return QStringLiteral("/api/v4/agent/threads/") + threadID + QStringLiteral("/realtime/exchanges");
    }
};

bool hasEvent(const KestraneMacTests::ScriptedVoiceTransport::Log& page, const char* type)
{
    // Looks through all events sent so far, not just the newest, so polling cannot miss one that
    // others have followed.
    const auto types = page.eventTypes();
    return std::find(types.begin(), types.end(), QString::fromLatin1(type)) != types.end();
}

} // namespace

TEST_F(AssistantVoiceConversationTest, ASpokenExchangeWithAnApprovedToolIsSavedOnTheThread)
{
    KestraneMac::AssistantModel& model = makeModel();
    // Sets up the tool on the service before the session starts. The approval shows the display
    // name, and the output is the exact text that must come back to the page.
    control(QStringLiteral("/__local/voice/tools"), {{"name", "move_meeting"},
                                                     {"approvalRequired", true},
                                                     {"displayName", "Move meeting"},
                                                     {"output", R"({"moved":true})"}});
    runTask(model.startVoiceSession());
    ASSERT_EQ(voiceSessions.size(), 1u);
    auto& probe = *voiceSessions[0];
    KestraneMac::VoiceAssistantSessionModel& session = *probe.model;
    const QString threadID = probe.settings.threadID;
    EXPECT_EQ(probe.settings.accountID, account);

    session.start();
    probe.page->deliver(VoiceBridgeEvent::offer(QStringLiteral("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n")));
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return session.sessionID().has_value(); }));
    // The latest command sent to the page must carry the id the service assigned, tying the page's
    // connection to that session.
    EXPECT_TRUE(probe.page->commands.back().contains(QStringLiteral("a=kestrane-session:") + *session.sessionID()));
    probe.page->realtime({{"type", "session.started"}});
    EXPECT_EQ(session.state(), VoiceAssistantState::listening());

    // The user asks; the model calls a tool that needs the user's approval.
    probe.page->realtime({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "u1"},
                          {"transcript", "Move the budget review to eleven"}});
    probe.page->realtime({{"type", "response.output_item.done"},
                          {"item", {{"type", "function_call"}, {"call_id", "c1"}, {"name", "move_meeting"}, {"arguments", R"({"to":"11:00"})"}}}});
    // The tool call waits at this point: the approval has to appear before it can be decided, and
    // the output is sent only after the decision.
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return session.approval().has_value(); }));
    EXPECT_EQ(session.approval()->name, QStringLiteral("Move meeting"));
    session.decideApproval(true);
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return hasEvent(*probe.page, "response.item.create"); }));
    // The tool's output is the first event sent to the page, passed on as the unparsed JSON
    // string.
    EXPECT_EQ(probe.page->events.front()["item"]["output"], R"({"moved":true})");
    probe.page->realtime({{"type", "response.output_audio_transcript.done"}, {"item_id", "a1"},
                          {"transcript", "Done, the budget review is at eleven."}});

    // The thanks goes unanswered; its save fails once and is retried under the same key.
    const QString exchanges = QStringLiteral("/api/v4/agent/threads/") + threadID + QStringLiteral("/realtime/exchanges");
    // The question and its answer form one turn. Waiting until it is stored keeps the 503 armed
    // next from hitting this save instead of the one for "Thanks".
    ASSERT_TRUE(KestraneMacTests::eventually([&] {
        return runTask(client->agentGetThread(threadID)).turns.size() == 1;
    }));
    failNext("POST", exchanges, 503);
    probe.page->realtime({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "u2"}, {"transcript", "Thanks"}});
    // Dismissing also has to save the unanswered "Thanks" and see its retry through, because the
    // thread is read right afterwards.
    runTask(model.dismissVoiceSession());
    EXPECT_TRUE(probe.endedByUser());
    EXPECT_FALSE(model.voiceSession());

    const KestraneMac::AgentThreadView view = runTask(client->agentGetThread(threadID));
    // Exactly two turns: the spoken exchange and the thanks. A retry stored as a new exchange
    // would make three.
    ASSERT_EQ(view.turns.size(), 2u);
    const auto& reloaded = model.entries();
    // Compares whole texts with the model's entries, so this checks what the conversation view
    // shows after the dismissal, not only what the service holds.
    const auto shows = [&](const QString& text) {
        return std::any_of(reloaded.begin(), reloaded.end(), [&](const auto& entry) { return entry.text == text; });
    };
    EXPECT_TRUE(shows(QStringLiteral("Move the budget review to eleven")));
    EXPECT_TRUE(shows(QStringLiteral("Done, the budget review is at eleven.")));
    EXPECT_TRUE(shows(QStringLiteral("Thanks")));
}

// The service ends the conversation while the last words are still being
// saved (their first attempt failed): the refreshes asked for when the
// conversation is over and when its sheet goes wait for that save.
TEST_F(AssistantVoiceConversationTest, TheRefreshAfterTheConversationWaitsForItsSaves)
{
    KestraneMac::AssistantModel& model = makeModel();
    KestraneMacTests::VoiceSessionProbe* running = runningConversation(model);
    ASSERT_TRUE(running);
    auto& probe = *running;
    KestraneMac::VoiceAssistantSessionModel& session = *probe.model;
    const QString threadID = probe.settings.threadID;
    probe.page->realtime({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "u1"}, {"transcript", "Thanks"}});

    // Armed before the close event, so the save of the unanswered words meets the 503 on its first
    // attempt.
    failNext("POST", exchangesPath(threadID), 503);
    probe.page->realtime({{"type", "session.closed"}});
    // The session is already finished while its save is still outstanding, so a finished state
    // alone does not mean the thread is complete.
    ASSERT_TRUE(session.state().isFinished());
    // Both refreshes are requested before either is run to its end, so they overlap as they do
    // when the conversation ends and its sheet closes.
    auto refreshing = model.refreshAfterVoice();
    auto dismissing = model.dismissVoiceSession();
    runTask(std::move(refreshing));
    runTask(std::move(dismissing));
    EXPECT_FALSE(model.voiceSession());
    const auto& entries = model.entries();
    // The text shows up only if the reload came after the successful retry; a refresh that did not
    // wait would load the thread without it.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& entry) { return entry.text == QStringLiteral("Thanks"); }));
}

// The application goes away (its assistant and then its service client) while
// a save waits to try again: the save gives up instead of calling the client
// that is gone, and nothing more reaches the service.
TEST_F(AssistantVoiceConversationTest, ASaveWaitingToRetryWhenTheClientGoesAwayGivesUp)
{
    KestraneMac::AssistantModel& model = makeModel();
    KestraneMacTests::VoiceSessionProbe* running = runningConversation(model);
    ASSERT_TRUE(running);
    auto& probe = *running;
    KestraneMac::VoiceAssistantSessionModel& session = *probe.model;
    const QString threadID = probe.settings.threadID;

    // Ends at "status=" so that it serves twice: with "503" added it counts the failed attempt,
    // and alone it counts every attempt whatever the answer.
    const QByteArray saves = "request method=POST path=/api/v4/agent/threads/" + threadID.toUtf8() + "/realtime/exchanges status=";
    failNext("POST", exchangesPath(threadID), 503);
    probe.page->realtime({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "u1"}, {"transcript", "Thanks"}});
    // The answer completes the exchange, which starts its save without the conversation having to
    // end.
    probe.page->realtime({{"type", "response.output_audio_transcript.done"}, {"item_id", "a1"}, {"transcript", "You're welcome."}});
    // Seeing the 503 in the log proves that the first attempt is over and the save is now between
    // attempts when everything is taken down.
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return service->log().count(saves + "503") == 1; }));

    // Taken while the session still exists; the references to the model and the session must not
    // be used once the models are cleared.
    auto finished = session.savesFinished();
    models.clear();
    // The session model went away with the assistant, while the probe itself is still there to be
    // asked.
    EXPECT_FALSE(probe.model);
    // Goes after the models, in the order the application takes them down, so a retry from here on
    // would have no client to call.
    client.reset();
    // The pending save must still complete its future; giving up without doing so would leave
    // anyone waiting on it stuck. The wait gets a larger limit than the others in this test.
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return finished.isReady(); }, 30000));
    // The one request is the failed attempt from before the teardown.
    EXPECT_EQ(service->log().count(saves), 1);
}
