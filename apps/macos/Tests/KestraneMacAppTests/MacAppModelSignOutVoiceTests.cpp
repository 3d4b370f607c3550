// Signing out of the application model while the main assistant holds a
// voice conversation: the model over the built local service, with the
// application's own assistant model and a voice page the test scripts.
#include "MacAppModelServiceFixture.h"

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/Networking/AgentEventStream.h>

#include <KestraneMacTestSupport/AssistantTestSupport.h>

#include <QSettings>

#include <gtest/gtest.h>

namespace {

using KestraneMac::VoiceBridgeEvent;
using KestraneTestSupport::runTask;

class MacAppModelSignOutVoiceTest : public MacAppModelTestSupport::ModelServiceFixture {
protected:
    MacAppModelSignOutVoiceTest()
    {
        configureHarness = [this](KestraneMac::MacAppModel::Collaborators& c, MacAppModelTestSupport::ModelHarness& made) {
            defaults = std::make_unique<QSettings>(data.path() + QStringLiteral("/assistant-defaults.ini"), QSettings::IniFormat);
            auto main = std::make_unique<KestraneMac::AssistantModel>(
                *made.api, *made.capabilities, KestraneMac::AgentEventStream::live(made.api.get(), &made.network),
                KestraneMac::AssistantModel::Surface::mainAssistant(),
                [this](const KestraneMac::VoiceAssistantSessionSettings& settings) {
                    return KestraneMacTests::VoiceSessionProbe::make(settings, voiceSessions);
                },
                defaults.get());
            // The test lets the held save go; the sign-out waits for it until then.
            main->voiceSavesSignOutLimit = std::chrono::minutes(10);
            assistant = main.get();
            c.assistant = std::move(main);
        };
    }

    // The assistant model goes with the harness, before its defaults.
    void TearDown() override { harness.reset(); }

    std::unique_ptr<QSettings> defaults;
    std::vector<std::shared_ptr<KestraneMacTests::VoiceSessionProbe>> voiceSessions;
    KestraneMac::AssistantModel* assistant = nullptr;
};

} // namespace

// The user signs out mid-conversation: the conversation ends first and its
// last exchange is saved while the account's session is still stored, so the
// service takes it; only then is the session removed.
TEST_F(MacAppModelSignOutVoiceTest, AConversationEndsAndIsSavedBeforeTheSessionIsRemoved)
{
    signIn();
    runTask(assistant->startVoiceSession());
    ASSERT_EQ(voiceSessions.size(), 1u);
    KestraneMacTests::VoiceSessionProbe& voice = *voiceSessions[0];
    voice.model->start();
    voice.page->deliver(VoiceBridgeEvent::offer(QStringLiteral("v=0 offer")));
    ASSERT_TRUE(harness->waitUntil([&] { return voice.model && voice.model->sessionID().has_value(); }));
    voice.page->realtime({{"type", "session.started"}});
    voice.page->realtime({{"type", "conversation.item.input_audio_transcription.completed"},
                          {"item_id", "u1"},
                          {"transcript", "The pour starts at seven"}});
    const QString threadID = voice.settings.threadID;
    const QString exchanges = QStringLiteral("/api/v4/agent/threads/%1/realtime/exchanges").arg(threadID);

    hold(QStringLiteral("POST"), exchanges);
    bool signedOut = false;
    auto signingOut = started([&] { return model().logout(); }, signedOut);
    ASSERT_TRUE(waitForArrival(QStringLiteral("POST"), exchanges, 0)) << "the exchange is saved at the sign-out";
    EXPECT_TRUE(voice.lastState == KestraneMac::VoiceAssistantState::ended()) << "the conversation ended first";
    EXPECT_TRUE(model().isAuthenticated());
    EXPECT_TRUE(runTask(harness->store->load())) << "the session is still stored while the save runs";
    EXPECT_FALSE(signedOut);
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return signedOut; }));
    EXPECT_FALSE(model().isAuthenticated());
    EXPECT_FALSE(runTask(harness->store->load()));
    EXPECT_TRUE(harness->alerts.isEmpty());

    signIn();
    const KestraneMac::AgentThreadView view = runTask(api().agentGetThread(threadID));
    ASSERT_EQ(view.turns.size(), 1u) << "the service took the exchange";
    ASSERT_TRUE(view.turns[0].userMessage);
    QString said;
    for (const auto& part : view.turns[0].userMessage->parts)
        said += part.text.value_or(QString());
    EXPECT_EQ(said, QStringLiteral("The pour starts at seven"));
}
