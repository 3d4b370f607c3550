/*
 * Follows a voice session from construction to its end: offer, service answer, data channel,
 * session.started, then the many ways it can stop. The service's answer can be held at
 * api.sessionGate and timed waits can be held by the sleeper, which lets the tests put an end, an
 * answer and a channel opening in a chosen order. What the model did is read from the page's
 * command log, from the events it sent and from its state. Tests that loop over cases give each
 * round a new page log, so counts and last commands belong to that round alone. The reason passed
 * to an end matters afterwards: the user's own end rules out a retry, while a lost network, a call
 * or the time limit allows one.
 */
#include "VoiceSessionTestFixture.h"

#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneTestSupport/QueuedEvents.h>

using KestraneMac::VoiceBridgeEvent;
using KestraneMacTests::ScriptedVoiceTransport;
using KestraneMacTests::VoiceSessionModelTest;
using namespace std::chrono_literals;

using VoiceSessionLifecycle = VoiceSessionModelTest;

TEST_F(VoiceSessionLifecycle, ConnectsWithTheOfferAsSentAndListensOnceTheServerStarted)
{
    make();
    EXPECT_EQ(model->state(), State::connecting());
    model->start();
    // The second call must do nothing; a second "start" would make the page set up another
    // connection.
    model->start();
    EXPECT_EQ(page->count(QStringLiteral("start")), 1);

    // The leading blanks and the trailing line break are deliberate. The offer is accepted
    // although "v=0" is not its very first text, and it must reach the service unchanged, so the
    // model may skip blanks when checking but must not send a trimmed copy.
    const QString offer = QStringLiteral("  \nv=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n");
    page->deliver(VoiceBridgeEvent::offer(offer));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasWait(Model::connectDeadline); }, 5000));
    ASSERT_EQ(api.offers.size(), 1u);
    EXPECT_EQ(api.offers[0], std::make_pair(QStringLiteral("thread-1"), offer));
    EXPECT_EQ(model->sessionID(), QStringLiteral("s1"));
    EXPECT_EQ(page->commands.back(), QStringLiteral("applyAnswer v=0 answer"));

    // An open channel is not enough to listen. Only session.started ends the connecting state; it
    // also cancels the connect deadline and arms the conversation's limit, the 900 s given with
    // the answer.
    page->deliver(VoiceBridgeEvent::of(VoiceBridgeEvent::Kind::dataChannelOpen));
    EXPECT_EQ(model->state(), State::connecting());
    server({{"type", "session.started"}});
    EXPECT_EQ(model->state(), State::listening());
    EXPECT_FALSE(hasWait(Model::connectDeadline));
    EXPECT_TRUE(hasWait(900s));
    // The microphone has to be activated before it is unmuted, so the last two commands are
    // compared in order.
    const std::vector<QString> tail(page->commands.end() - 2, page->commands.end());
    EXPECT_EQ(tail, (std::vector<QString>{QStringLiteral("activateMicrophone"), QStringLiteral("setMuted false")}));
}

TEST_F(VoiceSessionLifecycle, PageAndServiceFailuresShowTheirMessageAndAllowARetry)
{
    using Kind = VoiceBridgeEvent::Kind;
    // Each cause acts on a session that has just been started. Some fail within the call, such as
    // an unusable offer or a page error, while a refused request and the deadline fail later,
    // which is why the loop polls isActive before it compares messages.
    const struct {
        const char* name;
        std::function<void(VoiceSessionLifecycle&)> cause;
        QString message;
    } cases[] = {
        {"empty offer", [](auto& t) { t.page->deliver(VoiceBridgeEvent::offer(QString())); },
         QStringLiteral("Kestrane could not start voice mode. Please try again.")},
        {"offer without v=0", [](auto& t) { t.page->deliver(VoiceBridgeEvent::offer(QStringLiteral("o=- v=0"))); },
         QStringLiteral("Kestrane could not start voice mode. Please try again.")},
        {"connection error", [](auto& t) { t.page->deliver(VoiceBridgeEvent::connectionError(QStringLiteral("ice"))); },
         QStringLiteral("The voice connection ended. Please try again.")},
        {"microphone", [](auto& t) { t.page->deliver(VoiceBridgeEvent::of(Kind::mediaError)); },
         QStringLiteral("Microphone access is unavailable. Check System Settings and try again.")},
        {"send", [](auto& t) { t.page->deliver(VoiceBridgeEvent::of(Kind::sendError)); },
         QStringLiteral("Kestrane could not continue the voice conversation. Please try again.")},
        {"live session refused",
         [](auto& t) {
             // The answer is a callback, so throwing from it stands for a request that fails. The
             // error's own description is then shown instead of one of the model's general
             // messages.
             t.api.sessionAnswer = []() -> KestraneMac::RealtimeSessionResponse {
                 throw KestraneMac::KestraneAPIError::networkUnavailable();
             };
             t.page->deliver(VoiceBridgeEvent::offer(QStringLiteral("v=0")));
         },
         KestraneMac::KestraneAPIError::networkUnavailable().errorDescription()},
        {"no session.started within 30 s",
         [](auto& t) {
             t.page->deliver(VoiceBridgeEvent::offer(QStringLiteral("v=0")));
             t.elapse(Model::connectDeadline);
         },
         QStringLiteral("Voice mode could not finish connecting. Please try again.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page = std::make_shared<ScriptedVoiceTransport::Log>();
        // The refused case replaces this callback, so the good answer is put back for each round;
        // without that, the deadline case after it would fail with the network message.
        api.sessionAnswer = [] {
            return KestraneMac::RealtimeSessionResponse{QStringLiteral("s1"), QStringLiteral("v=0 answer"), {}, 900};
        };
        make();
        model->start();
        c.cause(*this);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isActive(); }, 5000));
        EXPECT_EQ(model->state(), State::failed(c.message));
        EXPECT_TRUE(model->canRetry());
        EXPECT_EQ(page->commands.back(), QStringLiteral("close"));
        // The first failure wins.
        page->deliver(VoiceBridgeEvent::of(Kind::mediaError));
        EXPECT_EQ(model->state(), State::failed(c.message));
    }
}

TEST_F(VoiceSessionLifecycle, AMissingPageFailsAtConstructionAndStartDoesNotRevive)
{
    // The event is already pending when the transport is created, so the failure arrives while the
    // model is being made, before start was called. The later start must notice this and send
    // nothing to the page.
    page->pendingEvent = VoiceBridgeEvent::connectionError(QStringLiteral("harness_missing"));
    make();
    EXPECT_EQ(model->state(), State::failed(QStringLiteral("The voice connection ended. Please try again.")));
    model->start();
    EXPECT_EQ(page->count(QStringLiteral("start")), 0);
    EXPECT_TRUE(model->state().isFinished());
}

TEST_F(VoiceSessionLifecycle, ASessionEndedBeforeItsStartNeverConnects)
{
    make();
    // No offer was sent and start was never called, so the end has no live session to close. The
    // state it leaves is final: start afterwards neither changes it nor reaches the page.
    endAndWait(QStringLiteral("navigation"));
    EXPECT_EQ(model->state(), State::ended());
    model->start();
    EXPECT_EQ(model->state(), State::ended());
    EXPECT_EQ(page->count(QStringLiteral("start")), 0);
}

// The live session the service is still creating when the user ends the
// conversation is not waited for beyond the end's few checks: the end
// finishes, and the page, handed over, connects what the service created
// whenever its answer comes, sends the close once the channel opens, however
// late, and closes once the server confirms; nothing of the conversation
// comes back meanwhile. A second end during the user's wait (the network
// gone, a call) finishes at once and leaves it to be closed the same way.
TEST_F(VoiceSessionLifecycle, ALiveSessionCreatedDuringTheEndIsClosedWheneverItConnects)
{
    // The rounds differ in when the held answer is let go and in what finishes the first end: its
    // checks running out, or a second end with another reason. In all four the channel opens after
    // the conversation has ended.
    enum class When { answerAfterTheEnd, answerDuringTheWaitChannelAfter, secondEndNetwork, secondEndInterrupted };
    for (const When when : {When::answerAfterTheEnd, When::answerDuringTheWaitChannelAfter, When::secondEndNetwork,
                            When::secondEndInterrupted}) {
        SCOPED_TRACE(static_cast<int>(when));
        page = std::make_shared<ScriptedVoiceTransport::Log>();
        offeredWithTheAnswerHeld();
        // Holding waits of every length stops the end at its first check until elapse is called,
        // so the test decides what happens during the wait.
        sleeper.holds = [](std::chrono::milliseconds) { return true; };
        auto ending = endTask(QStringLiteral("user"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasWait(Model::endWaitInterval); }, 5000));
        ASSERT_EQ(sentOfType("session.close").size(), 1u);

        if (when == When::secondEndNetwork || when == When::secondEndInterrupted) {
            // The second end does not wait for the server and is ready at once. The first one is
            // still inside its held interval, so a single elapse is enough for it to notice and
            // finish.
            auto second = endTask(when == When::secondEndNetwork ? QStringLiteral("network") : QStringLiteral("interrupted"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return second.isReady(); }, 5000));
            elapse(Model::endWaitInterval);
        } else {
            if (when == When::answerDuringTheWaitChannelAfter) {
                // Opening the gate lets the service's answer through. waiting falling to 0 shows
                // only that the request has left the gate; the queued events must also run before
                // the model has handled the answer.
                api.sessionGate.open = true;
                ASSERT_TRUE(QTest::qWaitFor([&] { return api.sessionGate.waiting == 0; }, 5000));
                ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
            }
            // The end's checks run out: it does not wait for the service.
            for (int check = 0; check < Model::endWaitChecks; ++check)
                elapse(Model::endWaitInterval);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return ending.isReady(); }, 5000)) << "the sheet can close";
        EXPECT_EQ(model->state(), State::ended());
        // The first end was the user's, and its reason stands even in the rounds where a network
        // loss or a call finished it. Taking over the second reason would offer a retry.
        EXPECT_FALSE(model->canRetry());
        EXPECT_NE(page->commands.back(), QStringLiteral("close")) << "the page waits for what the service creates";

        if (when != When::answerDuringTheWaitChannelAfter) {
            api.sessionGate.open = true;
            ASSERT_TRUE(QTest::qWaitFor([&] { return api.sessionGate.waiting == 0; }, 5000));
            ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
        }
        // The answer is applied although the conversation has ended: without it the page could
        // never connect, and the session on the service could not be told to close.
        EXPECT_EQ(std::count(page->commands.begin(), page->commands.end(), QStringLiteral("applyAnswer v=0 answer")), 1);
        EXPECT_EQ(sentOfType("session.close").size(), 1u) << "no close before the channel opens";
        EXPECT_FALSE(model->isActive());

        // The channel opens long after the end.
        page->deliver(VoiceBridgeEvent::of(VoiceBridgeEvent::Kind::dataChannelOpen));
        // The first session.close was issued when the end began, before any channel was open, so
        // it has to be repeated now. Its event_id is "close_" followed by the session ID, here
        // "s1", which the model learned only from the late answer.
        ASSERT_EQ(sentOfType("session.close").size(), 2u) << "the close goes over the channel just opened";
        EXPECT_EQ(sentOfType("session.close").back()["event_id"], "close_s1");
        EXPECT_EQ(observed.back(), sentOfType("session.close").back());
        server({{"type", "session.started"}});
        EXPECT_EQ(model->state(), State::ended()) << "the session's start brings nothing back";
        EXPECT_EQ(std::count(page->commands.begin(), page->commands.end(), QStringLiteral("activateMicrophone")), 0);
        EXPECT_NE(page->commands.back(), QStringLiteral("close"));
        server({{"type", "session.closed"}});
        EXPECT_EQ(page->commands.back(), QStringLiteral("close"));
        EXPECT_EQ(std::count(page->commands.begin(), page->commands.end(), QStringLiteral("close")), 1);
        // The model is dropped and its queued work drained before the next round replaces the
        // page, so nothing left over from this round lands in the next log.
        model.reset();
        ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
        // From here the sleeper again holds all waits except the end's own interval, so an end in
        // the next round's setup would pass its checks without elapse.
        sleeper.holds = [](std::chrono::milliseconds duration) { return duration != Model::endWaitInterval; };
    }
}

// A page handed over closes at its limit when the channel never opens, and at
// once when the live session's request fails; with nothing left to close,
// the end closes the page itself.
TEST_F(VoiceSessionLifecycle, AnEndedConversationsPageClosesOnceNothingIsLeftToClose)
{
    enum class Then { channelNeverOpens, requestFails, answeredBeforeAndConnected };
    for (const Then then : {Then::channelNeverOpens, Then::requestFails, Then::answeredBeforeAndConnected}) {
        SCOPED_TRACE(static_cast<int>(then));
        page = std::make_shared<ScriptedVoiceTransport::Log>();
        // The callback captures the case by value because it stays stored in api and is called
        // later. When the request is held, the failure is to show only after the gate opens, which
        // is after the end.
        api.sessionAnswer = [then]() -> KestraneMac::RealtimeSessionResponse {
            if (then == Then::requestFails)
                throw KestraneMac::KestraneAPIError::networkUnavailable();
            return KestraneMac::RealtimeSessionResponse{QStringLiteral("s1"), QStringLiteral("v=0 answer"), {}, 900};
        };
        if (then == Then::answeredBeforeAndConnected) {
            connected();
        } else {
            offeredWithTheAnswerHeld();
        }
        endAndWait(QStringLiteral("user"));
        ASSERT_EQ(model->state(), State::ended());
        if (then == Then::answeredBeforeAndConnected) {
            // This session was already connected, so the close went over its open channel during
            // the end. Nothing is left for the page to do and it is closed without being handed
            // over.
            EXPECT_EQ(page->commands.back(), QStringLiteral("close"));
            continue;
        }
        EXPECT_NE(page->commands.back(), QStringLiteral("close"));
        api.sessionGate.open = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return api.sessionGate.waiting == 0; }, 5000));
        ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
        if (then == Then::channelNeverOpens) {
            EXPECT_NE(page->commands.back(), QStringLiteral("close"));
            // The answer was applied but the channel stays shut, so only this limit can release
            // the page. Without it the page would stay open for as long as the model exists.
            elapse(Model::unconnectedCloseLimit);
            ASSERT_TRUE(QTest::qWaitFor([&] { return page->commands.back() == QStringLiteral("close"); }, 5000));
        } else {
            EXPECT_EQ(page->commands.back(), QStringLiteral("close"));
            EXPECT_EQ(model->state(), State::ended()) << "the ended conversation does not turn into a failure";
        }
        model.reset();
        ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    }
}

// The microphone goes as the user's end begins, before its wait for the
// server, whatever the conversation was doing; the page may stay afterwards
// only to close a live session the service is still creating or connecting.
TEST_F(VoiceSessionLifecycle, TheEndReleasesTheMicrophoneAtOnceInEveryState)
{
    // The four points differ in what exists on the service: nothing yet, a request under way, a
    // session whose channel is still shut, and a running conversation. The two in the middle are
    // the ones where the page outlives the end.
    enum class At { beforeTheOffer, sessionBeingCreated, channelNotOpen, connected };
    for (const At at : {At::beforeTheOffer, At::sessionBeingCreated, At::channelNotOpen, At::connected}) {
        SCOPED_TRACE(static_cast<int>(at));
        page = std::make_shared<ScriptedVoiceTransport::Log>();
        switch (at) {
        case At::beforeTheOffer:
            make();
            model->start();
            break;
        case At::sessionBeingCreated:
            offeredWithTheAnswerHeld();
            break;
        case At::channelNotOpen:
            make();
            model->start();
            page->deliver(VoiceBridgeEvent::offer(QStringLiteral("v=0")));
            // The session ID is set once the answer has been handled, and dataChannelOpen is not
            // delivered, so the end begins between the two.
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->sessionID().has_value(); }, 5000));
            break;
        case At::connected:
            connected();
            break;
        }
        // Clearing the log makes the end's own commands the first ones. They are checked before
        // anything is polled, so muting and releasing must happen within the call that starts the
        // end, not in a later step.
        page->commands.clear();
        auto ending = endTask(QStringLiteral("user"));
        ASSERT_GE(page->commands.size(), 2u);
        EXPECT_EQ(page->commands[0], QStringLiteral("setMuted true"));
        EXPECT_EQ(page->commands[1], QStringLiteral("releaseMicrophone"));
        EXPECT_TRUE(model->isActive()) << "released before the end's wait";
        ASSERT_TRUE(QTest::qWaitFor([&] { return ending.isReady(); }, 5000));
        // The end finishing must not release the microphone a second time.
        EXPECT_EQ(page->count(QStringLiteral("releaseMicrophone")), 1);

        if (at == At::sessionBeingCreated) {
            api.sessionGate.open = true;
            ASSERT_TRUE(QTest::qWaitFor([&] { return api.sessionGate.waiting == 0; }, 5000));
            ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
        }
        if (at == At::sessionBeingCreated || at == At::channelNotOpen) {
            // The live session is still connected, only to be closed.
            EXPECT_NE(page->commands.back(), QStringLiteral("close"));
            page->deliver(VoiceBridgeEvent::of(VoiceBridgeEvent::Kind::dataChannelOpen));
            EXPECT_EQ(sentOfType("session.close").back()["event_id"], "close_s1");
            server({{"type", "session.closed"}});
        }
        // All four paths meet here. Before the offer no session was requested, and when connected
        // the channel carried the close, so in those two the end itself closed the page; in the
        // others session.closed did.
        EXPECT_EQ(page->commands.back(), QStringLiteral("close"));
        model.reset();
        ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    }
}

TEST_F(VoiceSessionLifecycle, TheServersLimitEndsTheConversationAndANonPositiveOneKeepsTheDefault)
{
    // The first number is the duration in the service's answer, the second the limit the model
    // should use. 60 is taken as it is; 0 and -5 would end the conversation at once or make no
    // sense, so 900 s applies.
    const struct {
        std::int64_t answered;
        std::chrono::seconds limit;
    } cases[] = {{60, 60s}, {0, 900s}, {-5, 900s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answered);
        page = std::make_shared<ScriptedVoiceTransport::Log>();
        api.sessionAnswer = [&c] {
            return KestraneMac::RealtimeSessionResponse{QStringLiteral("s1"), QStringLiteral("v=0 answer"), {}, c.answered};
        };
        connected();
        EXPECT_EQ(model->maxDurationSeconds(), c.limit.count());
        // Letting the limit run out is an ordinary end, not a failure: the server is asked to
        // close once, and as the user did not ask for this end, a retry is offered.
        elapse(c.limit);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->state() == State::ended(); }, 5000));
        EXPECT_TRUE(model->canRetry());
        EXPECT_EQ(sentOfType("session.close").size(), 1u);
    }
}

TEST_F(VoiceSessionLifecycle, AStartedSessionArmsNoConnectDeadlineWhenTheAnswerComesLater)
{
    make();
    model->start();
    api.sessionGate.open = false;
    page->deliver(VoiceBridgeEvent::offer(QStringLiteral("v=0")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.sessionGate.waiting == 1; }, 5000));
    // The server's start overtakes the answer to the request that created the session. If handling
    // the answer then armed the connect deadline regardless, nothing would cancel it any more and
    // a working conversation would fail 30 s later.
    server({{"type", "session.started"}});
    api.sessionGate.open = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->sessionID().has_value(); }, 5000));
    EXPECT_FALSE(hasWait(Model::connectDeadline));
    EXPECT_EQ(model->state(), State::listening());
}

TEST_F(VoiceSessionLifecycle, TheUsersEndAsksTheServerToCloseAndWaitsForItBriefly)
{
    // Without a confirmation the end still finishes after its few checks, whose intervals are not
    // held here; with one it finishes through session.closed. The outcome must be the same in both
    // rounds.
    for (const bool serverConfirms : {false, true}) {
        SCOPED_TRACE(serverConfirms);
        page = std::make_shared<ScriptedVoiceTransport::Log>();
        connected();
        page->commands.clear();
        auto ending = endTask(QStringLiteral("user"));
        ASSERT_GE(page->commands.size(), 2u);
        EXPECT_EQ(page->commands[0], QStringLiteral("setMuted true"));
        ASSERT_EQ(sentOfType("session.close").size(), 1u);
        EXPECT_EQ(sentOfType("session.close")[0], (Json{{"type", "session.close"}, {"event_id", "close_s1"}}));
        EXPECT_EQ(observed.back(), sentOfType("session.close")[0]);
        // The close has been sent but the session is still active, because the end is waiting for
        // the server's confirmation.
        EXPECT_TRUE(model->isActive());
        if (serverConfirms) {
            server({{"type", "session.closed"}});
            // The end started for the confirmation finishes at once with the user's reason.
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->state() == State::ended(); }, 5000));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return ending.isReady(); }, 5000));
        EXPECT_EQ(model->state(), State::ended());
        EXPECT_FALSE(model->canRetry());
        EXPECT_EQ(page->commands.back(), QStringLiteral("close"));
    }
}

TEST_F(VoiceSessionLifecycle, OverlappingEndsFinishOnceWithTheFirstReason)
{
    connected();
    auto user = endTask(QStringLiteral("user"));
    // The second end starts while the first is waiting. It must not send another close, and
    // canRetry staying false shows that the user's reason was kept, since an end for the network
    // alone allows a retry.
    auto network = endTask(QStringLiteral("network"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return user.isReady() && network.isReady(); }, 5000));
    EXPECT_EQ(sentOfType("session.close").size(), 1u);
    EXPECT_EQ(model->state(), State::ended());
    EXPECT_FALSE(model->canRetry());
}

TEST_F(VoiceSessionLifecycle, TheServerClosingOnItsOwnSendsNoCloseAndAllowsARetry)
{
    connected();
    server({{"type", "session.closed"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state() == State::ended(); }, 5000));
    // The server has already closed the session, so a close from this side would have nothing to
    // act on. The user did not ask for the end, hence the retry.
    EXPECT_TRUE(sentOfType("session.close").empty());
    EXPECT_TRUE(model->canRetry());
}

TEST_F(VoiceSessionLifecycle, EventsAfterTheEndChangeNothing)
{
    connected();
    endAndWait(QStringLiteral("user"));
    const auto commands = page->commands;
    // Each of these would have an effect on a live session: activating the microphone and arming
    // the 900 s limit, showing the user as speaking, and failing the conversation.
    server({{"type", "session.started"}});
    server({{"type", "input_audio_buffer.speech_started"}});
    server({{"type", "response.done"}, {"response", {{"status", "failed"}}}});
    EXPECT_EQ(model->state(), State::ended());
    EXPECT_EQ(page->commands, commands);
    EXPECT_FALSE(hasWait(900s));
}

TEST_F(VoiceSessionLifecycle, EndingAFailedSessionKeepsItsMessage)
{
    connected();
    page->deliver(VoiceBridgeEvent::of(VoiceBridgeEvent::Kind::sendError));
    // The failure came first, so the later end must not replace its message with a plain ended
    // state, nor ask the server to close.
    const auto failed = model->state();
    endAndWait(QStringLiteral("user"));
    EXPECT_EQ(model->state(), failed);
    EXPECT_TRUE(sentOfType("session.close").empty());
}

TEST_F(VoiceSessionLifecycle, MutingFollowsTheUserButStaysOnWhileAnApprovalWaits)
{
    connected();
    model->toggleMute();
    EXPECT_TRUE(model->isMuted());
    EXPECT_EQ(page->commands.back(), QStringLiteral("setMuted true"));
    // Two things mute the page: the user's choice and a waiting approval. The toggle below clears
    // the user's choice, so isMuted is false, but the page is told "setMuted true" again because
    // the approval still stands. Once it is decided, the user's latest choice applies and the page
    // is unmuted.
    server({{"type", "mcp_approval_request"}, {"id", "ap1"}, {"name", "edit_note"}});
    model->toggleMute();
    EXPECT_FALSE(model->isMuted());
    EXPECT_EQ(page->commands.back(), QStringLiteral("setMuted true"));
    model->decideApproval(true);
    EXPECT_EQ(page->commands.back(), QStringLiteral("setMuted false"));
}

TEST_F(VoiceSessionLifecycle, LosingTheNetworkEndsTheConversation)
{
    // The current path is the first report: offline at the start ends at once.
    network->deliverPathUpdate(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !network->isOnline(); }, 5000));
    make();
    model->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state() == State::ended(); }, 5000));
    EXPECT_TRUE(model->canRetry());

    // Back online, a new page and model are used, since a session that has ended cannot be started
    // again. This time the loss hits a connected session, so a close is sent before it ends.
    network->deliverPathUpdate(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return network->isOnline(); }, 5000));
    page = std::make_shared<ScriptedVoiceTransport::Log>();
    connected();
    network->deliverPathUpdate(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state() == State::ended(); }, 5000));
    EXPECT_EQ(sentOfType("session.close").size(), 1u);
}

TEST_F(VoiceSessionLifecycle, BackgroundingChangesNothingAndAnInterruptionEnds)
{
    connected();
    const auto commands = page->commands;
    // Going to the background must leave the conversation running without even a mute command,
    // while a call or another capture needs the microphone and so ends it.
    model->handleAppBackgrounding();
    EXPECT_EQ(model->state(), State::listening());
    EXPECT_EQ(page->commands, commands);
    model->handleCallOrCaptureStarted();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state() == State::ended(); }, 5000));
    EXPECT_TRUE(model->canRetry());
}

// The page's offer reaches the model while the end waits for the server's
// close: no live session is opened on the service for a conversation that
// is going, whose answer nobody would apply or close.
TEST_F(VoiceSessionLifecycle, AnOfferDuringTheEndsCloseWaitOpensNoLiveSession)
{
    make();
    model->start();
    // The session has been started but has made no offer yet. Holding all waits keeps the end in
    // its close wait, still active, so the offer arrives at a moment when the active flag alone
    // would let it pass.
    sleeper.holds = [](std::chrono::milliseconds) { return true; };
    auto ending = endTask(QStringLiteral("user"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasWait(Model::endWaitInterval); }, 5000));
    ASSERT_TRUE(model->isActive());
    page->deliver(VoiceBridgeEvent::offer(QStringLiteral("v=0 offer")));
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_TRUE(api.offers.empty());
    for (int check = 0; check < Model::endWaitChecks; ++check)
        elapse(Model::endWaitInterval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ending.isReady(); }, 5000));
    EXPECT_EQ(model->state(), State::ended());
    // Checked again after the end, because an offer put aside during the wait must not be sent to
    // the service once the wait is over.
    EXPECT_TRUE(api.offers.empty());
    EXPECT_FALSE(model->sessionID());
}
