#pragma once
// A session model over a scripted page, a recording service double, a clock
// that moves when told and waits the test lets run out.
#include <KestraneMac/Assistant/VoiceAssistantSessionModel.h>
#include <KestraneMac/Networking/NetworkReachability.h>

#include <KestraneMacTestSupport/VoiceTestSupport.h>
#include <KestraneTestSupport/ControllableSleeper.h>
#include <KestraneTestSupport/ManualClock.h>

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

namespace KestraneMacTests {

using namespace std::chrono_literals;

class VoiceSessionModelTest : public ::testing::Test {
public:
    using Json = KestraneFoundation::Json;
    using Model = KestraneMac::VoiceAssistantSessionModel;
    using State = KestraneMac::VoiceAssistantState;

    void SetUp() override
    {
        // The end's short checks sleep for real; every other wait waits for the test.
        sleeper.holds = [](std::chrono::milliseconds duration) { return duration != Model::endWaitInterval; };
    }

    Model& make(Model::Timings timings = {}, std::optional<QString> accountID = QStringLiteral("account-1"))
    {
        int counter = 0;
        model = std::make_unique<Model>(
            QStringLiteral("thread-1"), api, std::make_unique<ScriptedVoiceTransport>(page),
            [this](const Json& event) { observed.push_back(event); }, timings, std::move(accountID),
            Model::Environment{clock.clock(), sleeper.sleeper(),
                               [counter]() mutable {
                                   return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(++counter, 12, 10, QLatin1Char('0')));
                               },
                               network});
        return *model;
    }

    // Started, answered and told by the server that the session runs.
    Model& connected(Model::Timings timings = {})
    {
        make(timings);
        model->start();
        page->deliver(KestraneMac::VoiceBridgeEvent::offer(QStringLiteral("v=0 offer")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->sessionID().has_value(); }, 5000));
        page->realtime({{"type", "session.started"}});
        return *model;
    }

    // Started, with the page's offer sent to a service that holds its answer
    // until the test opens its gate.
    void offeredWithTheAnswerHeld()
    {
        make();
        model->start();
        api.sessionGate.open = false;
        api.sessionGate.waiting = 0;
        page->deliver(KestraneMac::VoiceBridgeEvent::offer(QStringLiteral("v=0")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return api.sessionGate.waiting == 1; }, 5000));
    }

    void server(const Json& event) { page->realtime(event); }

    // The running wait of this length, or null.
    std::shared_ptr<KestraneTestSupport::ControllableSleeper::Wait> waitOf(std::chrono::milliseconds duration)
    {
        for (const auto& wait : sleeper.waits) {
            if (wait->duration == duration && !wait->ended && !wait->released && !wait->stop.stop_requested())
                return wait;
        }
        return nullptr;
    }
    bool hasWait(std::chrono::milliseconds duration) { return waitOf(duration) != nullptr; }
    // Waits for the model to be waiting that long, then lets the wait run out.
    void elapse(std::chrono::milliseconds duration)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasWait(duration); }, 5000)) << duration.count();
        waitOf(duration)->released = true;
    }

    QCoro::Task<void> endTask(QString reason) { co_await model->end(std::move(reason)); }

    // Runs end(reason) to its return.
    void endAndWait(const QString& reason)
    {
        auto task = endTask(reason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return task.isReady(); }, 10000));
    }

    std::vector<Json> sentOfType(const char* type) const
    {
        std::vector<Json> out;
        for (const auto& event : page->events) {
            if (event.value("type", std::string()) == type)
                out.push_back(event);
        }
        return out;
    }

    std::shared_ptr<ScriptedVoiceTransport::Log> page = std::make_shared<ScriptedVoiceTransport::Log>();
    RecordingVoiceAPI api;
    KestraneTestSupport::ControllableSleeper sleeper;
    KestraneTestSupport::ManualClock clock;
    std::shared_ptr<KestraneMac::NetworkReachability> network = std::make_shared<KestraneMac::NetworkReachability>();
    std::vector<Json> observed;
    std::unique_ptr<Model> model;
};

} // namespace KestraneMacTests
