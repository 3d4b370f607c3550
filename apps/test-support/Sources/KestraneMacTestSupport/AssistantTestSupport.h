#pragma once
// An assistant surface over the API client signed in to the built local
// service, with its own user defaults, a microphone answer the test picks and
// voice sessions the test drives.
#include "CapabilityTestSupport.h"
#include "LifecycleTestSupport.h"
#include "VoiceTestSupport.h"

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Networking/AgentEventStream.h>
#include <KestraneMac/Networking/NetworkReachability.h>

#include <KestraneFoundation/UUIDText.h>

#include <QPointer>
#include <QSettings>
#include <QUuid>

#include <memory>
#include <vector>

namespace KestraneMacTests {

// A new key as the chat composer makes one: the upper-case text of a UUID.
inline QString newIdempotencyKey() { return KestraneFoundation::upperUUIDString(QUuid::createUuid()); }

// A voice conversation's model as the application builds it, over a page the
// test scripts, with what the test reads of it kept after the model is gone.
struct VoiceSessionProbe {
    KestraneMac::VoiceAssistantSessionSettings settings;
    std::shared_ptr<ScriptedVoiceTransport::Log> page = std::make_shared<ScriptedVoiceTransport::Log>();
    QPointer<KestraneMac::VoiceAssistantSessionModel> model;
    KestraneMac::VoiceAssistantState lastState;
    bool lastCanRetry = false;

    bool started() const { return page->count(QStringLiteral("start")) > 0; }
    // Ended by the user (no retry offered) or by anything else.
    bool endedByUser() const { return lastState == KestraneMac::VoiceAssistantState::ended() && !lastCanRetry; }
    bool endedOtherwise() const { return lastState == KestraneMac::VoiceAssistantState::ended() && lastCanRetry; }
    // The server closes the session on its own.
    void serverCloses() { page->realtime({{"type", "session.closed"}}); }

    static std::unique_ptr<KestraneMac::VoiceAssistantSessionModel> make(const KestraneMac::VoiceAssistantSessionSettings& settings,
                                                                         std::vector<std::shared_ptr<VoiceSessionProbe>>& probes)
    {
        auto probe = std::make_shared<VoiceSessionProbe>();
        probe->settings = settings;
        KestraneMac::VoiceSessionEnvironment environment;
        environment.sleeper = KestraneFoundation::realSleeper();
        environment.reachability = std::make_shared<KestraneMac::NetworkReachability>();
        auto model = std::make_unique<KestraneMac::VoiceAssistantSessionModel>(
            settings.threadID, *settings.api, std::make_unique<ScriptedVoiceTransport>(probe->page),
            KestraneMac::VoiceAssistantSessionModel::EventObserver(), KestraneMac::VoiceSessionTimings(), settings.accountID,
            environment);
        probe->model = model.get();
        const auto follow = [raw = probe.get(), model = model.get()] {
            raw->lastState = model->state();
            raw->lastCanRetry = model->canRetry();
        };
        QObject::connect(model.get(), &KestraneMac::VoiceAssistantSessionModel::stateChanged, model.get(), follow);
        QObject::connect(model.get(), &KestraneMac::VoiceAssistantSessionModel::canRetryChanged, model.get(), follow);
        probes.push_back(std::move(probe));
        return model;
    }
};

class AssistantLocalServiceTest : public SignedInLocalServiceTest {
protected:
    void SetUp() override
    {
        SignedInLocalServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        defaults = std::make_unique<QSettings>(data.path() + QStringLiteral("/defaults.ini"), QSettings::IniFormat);
        capabilityClient = std::make_shared<CapabilityTestSupport::CapabilityStoreClient>();
        capabilities = std::make_unique<KestraneMac::MacCapabilityStore>(capabilityClient);
    }
    void TearDown() override
    {
        models.clear();
        SignedInLocalServiceTest::TearDown();
    }

    KestraneMac::AssistantModel& makeModel(KestraneMac::AssistantModel::Surface surface = KestraneMac::AssistantModel::Surface::mainAssistant())
    {
        models.push_back(std::make_unique<KestraneMac::AssistantModel>(
            *client, *capabilities, KestraneMac::AgentEventStream::live(client.get(), &network), std::move(surface),
            [this](const KestraneMac::VoiceAssistantSessionSettings& settings) {
                return VoiceSessionProbe::make(settings, voiceSessions);
            },
            defaults.get()));
        return *models.back();
    }
    static QString newKey() { return newIdempotencyKey(); }
    // A POST of JSON to a control of the service.
    void control(const QString& path, const KestraneFoundation::Json& body)
    {
        local(path, KestraneFoundation::serializeJSON(body));
    }
    void holdNext(const QByteArray& method, const QString& path)
    {
        control(QStringLiteral("/__local/failures"), {{"method", method.toStdString()}, {"path", path.toStdString()}, {"hold", true}});
    }
    void failNext(const QByteArray& method, const QString& path, int status)
    {
        control(QStringLiteral("/__local/failures"),
                {{"method", method.toStdString()}, {"path", path.toStdString()}, {"status", status},
                 {"body", R"({"message":"injected"})"}});
    }
    void releaseHeld() { local(QStringLiteral("/__local/failures/release")); }

    std::unique_ptr<QSettings> defaults;
    std::shared_ptr<CapabilityTestSupport::CapabilityStoreClient> capabilityClient;
    std::unique_ptr<KestraneMac::MacCapabilityStore> capabilities;
    std::vector<std::shared_ptr<VoiceSessionProbe>> voiceSessions;
    std::vector<std::unique_ptr<KestraneMac::AssistantModel>> models;
};

} // namespace KestraneMacTests
