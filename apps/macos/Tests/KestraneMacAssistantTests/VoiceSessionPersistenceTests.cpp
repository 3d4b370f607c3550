/*
 * Plays a conversation into a voice session model and checks which user and assistant transcripts
 * reach the recording service double, when, and under which key. Events go in through the
 * fixture's server(), the model pairs and trims them, and every attempt to save shows up in
 * api.saves, failed ones included. Retry delays stand still until elapse() releases them, so
 * api.saveOutcome has to be set before the event or wait that leads to an attempt. Ending the
 * session then shows what is still sent, waited for or dropped.
 */
#include "VoiceSessionTestFixture.h"

#include <KestraneMac/Models/KestraneAPIError.h>

using KestraneMac::RealtimeExchangeRequest;
using KestraneMac::RealtimeTranscriptItem;
using KestraneMacTests::RecordingVoiceAPI;
using KestraneMacTests::VoiceSessionModelTest;
using namespace std::chrono_literals;

using VoiceTranscriptSaving = VoiceSessionModelTest;

namespace {

// The item id given here ends up in the save's key: in session s1, item u1 is saved under s1:u1.
KestraneFoundation::Json userSaid(const char* id, const char* text)
{
    return {{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", id}, {"transcript", text}};
}

KestraneFoundation::Json assistantSaid(const char* id, const char* text)
{
    return {{"type", "response.output_audio_transcript.done"}, {"item_id", id}, {"transcript", text}};
}

RealtimeTranscriptItem item(const char* id, const char* text)
{
    return {QString::fromLatin1(id), QString::fromLatin1(text)};
}

} // namespace

TEST_F(VoiceTranscriptSaving, ExchangesArePairedByPositionAndSavedOnceUnderTheirKey)
{
    connected();
    // The answer arrives before its question, yet a1 is paired with u1, since both come first on
    // their side. The surrounding spaces are gone in the saved text.
    server(assistantSaid("a1", " Hello there "));
    server(userSaid("u1", "What is on today?"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.saves.size() == 1; }, 5000));
    server(userSaid("u2", "And tomorrow?"));
    // A blank utterance takes no place in the pairing: a2 still goes to u2, and u3 is not saved at
    // the end either.
    server(userSaid("u3", "   "));
    QTest::qWait(0);
    EXPECT_EQ(api.saves.size(), 1u);
    server(assistantSaid("a2", "Two meetings."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.saves.size() == 2; }, 5000));
    // A transcript replaced after its pair was saved is not sent again.
    server(userSaid("u1", "What is on today, please?"));

    EXPECT_EQ(api.saves[0].threadID, QStringLiteral("thread-1"));
    EXPECT_EQ(api.saves[0].key, QStringLiteral("s1:u1"));
    EXPECT_EQ(api.saves[0].boundAccountID, QStringLiteral("account-1"));
    EXPECT_EQ(api.saves[0].exchange, (RealtimeExchangeRequest{QStringLiteral("s1"), item("u1", "What is on today?"),
                                                              item("a1", "Hello there")}));
    EXPECT_EQ(api.saves[1].exchange, (RealtimeExchangeRequest{QStringLiteral("s1"), item("u2", "And tomorrow?"),
                                                              item("a2", "Two meetings.")}));
    endAndWait(QStringLiteral("user"));
    EXPECT_EQ(api.saves.size(), 2u);
}

TEST_F(VoiceTranscriptSaving, TheEndSavesOpenAndUnansweredUtterancesAndWaitsForThem)
{
    connected();
    server(userSaid("u1", "Remind me at five"));
    // Partial text with no item id and no completed event. The end saves it as item s1:user, with
    // its length held to liveTranscriptLimit.
    server({{"type", "session.input_transcript.delta"}, {"delta", std::string(20000, 'w')}});
    api.saveOutcome = [](const RecordingVoiceAPI::Save&) { throw KestraneMac::KestraneAPIError::networkUnavailable(); };
    auto ending = endTask(QStringLiteral("timeout"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.saves.size() == 2; }, 5000));
    for (const auto& save : api.saves)
        EXPECT_FALSE(save.exchange.assistant.has_value());
    EXPECT_EQ(api.saves[0].exchange.user, item("u1", "Remind me at five"));
    EXPECT_EQ(api.saves[1].exchange.user.itemId, QStringLiteral("s1:user"));
    EXPECT_EQ(api.saves[1].exchange.user.transcript.size(), Model::liveTranscriptLimit);
    // The end returns only once the saves are over: here after their retries.
    api.saveOutcome = [](const RecordingVoiceAPI::Save&) {};
    // Both failed saves have a 2 s wait of their own. waitOf() skips a wait already released, so
    // the second call finds the other one; two first attempts and two retries make four saves.
    elapse(2s);
    elapse(2s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ending.isReady(); }, 5000));
    EXPECT_EQ(api.saves.size(), 4u);
    EXPECT_EQ(api.saves[2].key, api.saves[0].key);
    EXPECT_EQ(api.saves[2].exchange, api.saves[0].exchange);
}

TEST_F(VoiceTranscriptSaving, AFailingSaveIsRetriedFourTimesUnderTheSameKeyThenGivenUp)
{
    connected();
    api.saveOutcome = [](const RecordingVoiceAPI::Save&) { throw KestraneMac::KestraneAPIError::httpError(500, QString()); };
    server(userSaid("u1", "Hi"));
    server(assistantSaid("a1", "Hello"));
    // The delay doubles from 2 s and stays at 8 s: one first attempt plus these four retries gives
    // five saves.
    for (const auto delay : {2s, 4s, 8s, 8s})
        elapse(delay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.saves.size() == 5; }, 5000));
    QTest::qWait(0);
    // The two 8 s waits already released no longer count, so a match here would mean a fifth
    // retry.
    EXPECT_FALSE(hasWait(8s));
    for (const auto& save : api.saves)
        EXPECT_EQ(save.key, QStringLiteral("s1:u1"));
    EXPECT_EQ(api.refreshes, 0);
    // Given up for good: the end sends nothing more for it.
    endAndWait(QStringLiteral("user"));
    EXPECT_EQ(api.saves.size(), 5u);
}

TEST_F(VoiceTranscriptSaving, ASaveRefusedForItsTokenRenewsTheSessionBeforeTryingAgain)
{
    connected();
    int attempts = 0;
    api.saveOutcome = [&attempts](const RecordingVoiceAPI::Save&) {
        if (++attempts == 1)
            throw KestraneMac::KestraneAPIError::httpError(401, QString());
    };
    server(userSaid("u1", "Hi"));
    server(assistantSaid("a1", "Hello"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.saves.size() == 1; }, 5000));
    // The refusal alone renews nothing; the refresh comes after the 2 s wait and before the second
    // attempt.
    EXPECT_EQ(api.refreshes, 0);
    elapse(2s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.saves.size() == 2; }, 5000));
    EXPECT_EQ(api.refreshes, 1);
    EXPECT_EQ(api.saves[1].key, api.saves[0].key);
}

TEST_F(VoiceTranscriptSaving, SavesOfASignedOutAccountAreDroppedAndTheLogoutDoesNotWait)
{
    connected();
    // The client refuses a request bound to an account that is no longer signed in.
    api.saveOutcome = [](const RecordingVoiceAPI::Save&) { throw KestraneFoundation::CancellationError(); };
    server(userSaid("u1", "Hi"));
    server(assistantSaid("a1", "Hello"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.saves.size() == 1; }, 5000));
    QTest::qWait(0);
    // A cancelled save is dropped, not retried, so no delay was armed.
    EXPECT_FALSE(hasWait(2s));

    // make() hands the current log to the new transport, so it is replaced before connected().
    // Clearing the saves lets the count below start at zero.
    page = std::make_shared<KestraneMacTests::ScriptedVoiceTransport::Log>();
    api.saves.clear();
    api.saveOutcome = [](const RecordingVoiceAPI::Save&) { throw KestraneMac::KestraneAPIError::networkUnavailable(); };
    connected();
    server(userSaid("u2", "Unanswered"));
    auto ending = endTask(QStringLiteral("logout"));
    // The save of the unanswered utterance waits to retry; the end does not wait for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ending.isReady(); }, 5000));
    EXPECT_EQ(model->state(), State::ended());
    EXPECT_EQ(api.saves.size(), 1u);
    EXPECT_TRUE(hasWait(2s));
}

TEST_F(VoiceTranscriptSaving, NothingIsSavedWithoutALiveSession)
{
    make();
    model->start();
    // Set before the offer is delivered, because the offer is what makes the model ask for a
    // session.
    api.sessionAnswer = []() -> KestraneMac::RealtimeSessionResponse { throw KestraneMac::KestraneAPIError::requestTimedOut(); };
    server(userSaid("u1", "Hello?"));
    page->deliver(KestraneMac::VoiceBridgeEvent::offer(QStringLiteral("v=0")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isActive(); }, 5000));
    QTest::qWait(0);
    EXPECT_TRUE(api.saves.empty());
}

// The end a sign-out leaves running may outlast the client (the application
// quits while it waits for the server's close): what it would save then is
// not sent through a client that is gone.
TEST_F(VoiceTranscriptSaving, AnEndThatOutlivesTheClientStartsNoSaveThroughIt)
{
    // Owned by the test so it can be destroyed while the model that refers to it lives on; make()
    // would have bound the fixture's api.
    auto client = std::make_unique<RecordingVoiceAPI>();
    model = std::make_unique<Model>(QStringLiteral("thread-1"), *client, std::make_unique<KestraneMacTests::ScriptedVoiceTransport>(page),
                                    Model::EventObserver(), Model::Timings{}, QStringLiteral("account-1"),
                                    Model::Environment{clock.clock(), sleeper.sleeper(), {}, network});
    model->start();
    page->deliver(KestraneMac::VoiceBridgeEvent::offer(QStringLiteral("v=0 offer")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->sessionID().has_value(); }, 5000));
    server({{"type", "session.started"}});
    server(userSaid("u1", "Left unanswered"));
    EXPECT_TRUE(client->saves.empty()) << "saved at the end, with no answer";

    // Also holds the end's short checks, which SetUp lets sleep for real, so the end stays
    // suspended while the client is destroyed.
    sleeper.holds = [](std::chrono::milliseconds) { return true; };
    auto ending = endTask(QStringLiteral("logout"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasWait(Model::endWaitInterval); }, 5000));
    client.reset();
    // No session.closed is sent, so the end has to use up its checks before it goes on.
    for (int check = 0; check < Model::endWaitChecks; ++check)
        elapse(Model::endWaitInterval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ending.isReady(); }, 5000));
    EXPECT_EQ(model->state(), State::ended());
    EXPECT_TRUE(model->savesFinished().isReady()) << "no save was started";
}
