#pragma once
// An assistant surface over the API client signed in to the built local
// service, with its own user defaults, a microphone answer the test picks and
// voice sessions the test drives.
#include "CapabilityTestSupport.h"
#include "LifecycleTestSupport.h"

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Networking/AgentEventStream.h>

#include <KestraneFoundation/UUIDText.h>

#include <QSettings>
#include <QUuid>

#include <memory>
#include <vector>

namespace KestraneMacTests {

// A new key as the chat composer makes one: the upper-case text of a UUID.
inline QString newIdempotencyKey() { return KestraneFoundation::upperUUIDString(QUuid::createUuid()); }

// A voice conversation the test moves from state to state.
class FakeVoiceSession final : public KestraneMac::VoiceAssistantSession {
public:
    explicit FakeVoiceSession(KestraneMac::VoiceAssistantSessionSettings settings) : settings(std::move(settings)) {}
    void start() override { started = true; }
    QCoro::Task<void> end(QString reason) override
    {
        endReasons.push_back(reason);
        setState({KestraneMac::VoiceAssistantState::Kind::ended, std::nullopt, std::nullopt});
        co_return;
    }
    KestraneMac::VoiceAssistantState state() const override { return m_state; }
    void setState(KestraneMac::VoiceAssistantState state)
    {
        m_state = std::move(state);
        emit stateChanged();
    }

    KestraneMac::VoiceAssistantSessionSettings settings;
    bool started = false;
    std::vector<QString> endReasons;

private:
    KestraneMac::VoiceAssistantState m_state;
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
                auto session = std::make_unique<FakeVoiceSession>(settings);
                voiceSessions.push_back(session.get());
                return session;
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
    std::vector<FakeVoiceSession*> voiceSessions;
    std::vector<std::unique_ptr<KestraneMac::AssistantModel>> models;
};

} // namespace KestraneMacTests
