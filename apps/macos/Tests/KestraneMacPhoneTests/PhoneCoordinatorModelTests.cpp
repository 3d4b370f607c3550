// The real phone under the application model: what the model installs on the
// phone through its collaborator interface is what the phone calls.

#include <KestraneMacTestSupport/MacAppModelTestSupport.h>
#include <KestraneMacTestSupport/PhoneTestSupport.h>

#include <KestraneMac/Phone/PhoneCoordinator.h>

#include <KestraneTestSupport/ControllableSleeper.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QSettings>
#include <QTest>

using KestraneMac::PhoneCoordinator;
using KestraneMac::TelnyxBridgeCallUpdate;
using KestraneMac::TelnyxBridgeEvent;
using MacAppModelTestSupport::ModelHarness;

namespace {

// Puts a real phone under a real application model, while the page, the service and the timers
// stay scripted. The tests act on the page or the model and read the effect at the other end, in
// the harness log or the server's requests, so they cover the wiring between the two.
class PhoneCoordinatorModelTest : public ::testing::Test {
protected:
    PhoneCoordinatorModelTest()
        : harness(server.baseURL(), [this](KestraneMac::MacAppModel::Collaborators& c, ModelHarness& h) {
            PhoneCoordinator::Environment environment;
            environment.sleeper = sleeps.sleeper();
            // The settings go to a file in the harness's own folder, which keeps the tests away
            // from the user's stored preferences.
            environment.settings = std::make_shared<QSettings>(h.folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
            // Captures nothing, so the coroutine does not depend on how long the lambda object
            // lives.
            environment.installationID = []() -> QCoro::Task<QString> { co_return QStringLiteral("device-1"); };
            environment.beginActivity = [](const QString&) { return PhoneCoordinator::ActivityToken(); };
            auto made = std::make_unique<PhoneCoordinator>(*h.api, nullptr, std::make_unique<PhoneTestSupport::ScriptedCallBridgeEngine>(page),
                                                      PhoneCoordinator::ProfileFetcher{}, std::move(environment));
            // The pointer is taken before ownership passes to the collaborators. It does not keep
            // the phone alive and is valid only as long as its new owner is.
            phone = made.get();
            c.phone = std::move(made);
        })
    {
    }

    // The ids are the same for all reports, so "active" opens a call without a dial and a
    // following "hangup" names that same call.
    void reportCall(const QString& state)
    {
        TelnyxBridgeCallUpdate update;
        update.callId = QStringLiteral("call-1");
        update.callControlId = QStringLiteral("cc-1");
        update.state = state;
        update.direction = QStringLiteral("outbound");
        update.callerNumber = QStringLiteral("+14155550134");
        page->report(TelnyxBridgeEvent{TelnyxBridgeEvent::CallUpdate{update}});
    }

    KestraneTestSupport::LoopbackHTTPServer server;
    KestraneTestSupport::ControllableSleeper sleeps;
    std::shared_ptr<PhoneTestSupport::ScriptedCallBridgeEngine::Log> page = std::make_shared<PhoneTestSupport::ScriptedCallBridgeEngine::Log>();
    PhoneCoordinator* phone = nullptr;
    // Declared last because its initializer uses the server, and the callback given to it uses
    // sleeps and page and sets phone. Members are destroyed in reverse order, so those also
    // outlive the harness.
    ModelHarness harness;
};

// A call's end must travel from the phone through what the model installed on it to the
// "sync.callEnded" entry in the log, whichever side hung up.
TEST_F(PhoneCoordinatorModelTest, ACallsEndReachesTheArtifactPolling)
{
    harness.storeSession(QStringLiteral("account-a"));
    KestraneTestSupport::runTask(harness.model->bootstrap());
    ASSERT_TRUE(harness.model->isAuthenticated());
    ASSERT_NE(phone, nullptr);
    ASSERT_TRUE(phone->isStarted());

    // The far side hangs up a running call.
    reportCall(QStringLiteral("active"));
    ASSERT_TRUE(phone->activeCall());
    EXPECT_FALSE(harness.log->events.contains(QStringLiteral("sync.callEnded")));
    reportCall(QStringLiteral("hangup"));
    EXPECT_FALSE(phone->activeCall());
    EXPECT_EQ(harness.log->events.count(QStringLiteral("sync.callEnded")), 1);

    // The user's hang-up too.
    reportCall(QStringLiteral("active"));
    ASSERT_TRUE(phone->activeCall());
    phone->hangup();
    // The log covers the whole test: one entry from the far side's hangup and one from this.
    EXPECT_EQ(harness.log->events.count(QStringLiteral("sync.callEnded")), 2);
}

TEST_F(PhoneCoordinatorModelTest, SigningOutWithdrawsThePresenceWhileTheSessionIsStillThere)
{
    using KestraneTestSupport::ScriptedResponse;
    server.on("DELETE", "/api/v3/telephony/desktop-presence", ScriptedResponse::json(200, R"({"success":true})"));
    harness.storeSession(QStringLiteral("account-a"));
    KestraneTestSupport::runTask(harness.model->bootstrap());
    ASSERT_TRUE(harness.model->isAuthenticated());
    ASSERT_TRUE(phone->isStarted());

    KestraneTestSupport::runTask(harness.model->logout());
    EXPECT_FALSE(harness.model->isAuthenticated());
    EXPECT_FALSE(phone->isStarted());
    // The withdrawal went out signed, before the session was removed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests("DELETE", "/api/v3/telephony/desktop-presence").isEmpty(); }, 30000));
    // Exactly one request is expected, so the phone's stop must not send a second withdrawal after
    // the one that the sign-out waited for.
    const auto withdrawals = server.requests("DELETE", "/api/v3/telephony/desktop-presence");
    EXPECT_EQ(withdrawals.size(), 1);
    EXPECT_TRUE(withdrawals.front().header("authorization").startsWith("Bearer "));
    EXPECT_EQ(KestraneFoundation::parseJSON(withdrawals.front().body)["readinessState"], "not_ready");
}

// A withdrawal the service does not answer holds the sign-out up only for a
// bounded time: then it is called off and the sign-out goes on.
TEST_F(PhoneCoordinatorModelTest, ASignOutWaitsForTheWithdrawalOnlySoLong)
{
    using KestraneTestSupport::ScriptedResponse;
    server.on("DELETE", "/api/v3/telephony/desktop-presence", ScriptedResponse::json(200, R"({"success":true})").heldUntilReleased());
    harness.storeSession(QStringLiteral("account-a"));
    KestraneTestSupport::runTask(harness.model->bootstrap());
    ASSERT_TRUE(harness.model->isAuthenticated());

    bool done = false;
    // Awaiting the logout in a local coroutine lets the test go on while it is suspended. The
    // lambda has a name because its captures live in the lambda object, which must outlast the
    // coroutine.
    auto body = [&]() -> QCoro::Task<void> {
        co_await harness.model->logout();
        done = true;
    };
    auto signingOut = body();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests("DELETE", "/api/v3/telephony/desktop-presence").isEmpty(); }, 30000));
    // With the withdrawal unanswered, the sign-out is under way but the session has not been
    // removed yet.
    EXPECT_TRUE(harness.model->isSigningOut());
    EXPECT_TRUE(harness.model->isAuthenticated());
    bool bounded = false;
    // This predicate also acts: it finds the open wait of the withdrawal's length and releases it.
    // It is polled because that wait may be registered only after the request has been seen.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const auto& wait : sleeps.waits) {
            if (wait->duration == PhoneCoordinator::presenceWithdrawalLimit && !wait->ended && !wait->released) {
                wait->released = true;
                bounded = true;
            }
        }
        return bounded;
    }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    EXPECT_FALSE(harness.model->isAuthenticated());
    EXPECT_FALSE(harness.model->isSigningOut());
    // Loading from the store gives nothing, so the session is gone from storage too, not just from
    // the model's state.
    EXPECT_FALSE(KestraneTestSupport::runTask(harness.store->load()));
    // Released only now, which shows that the sign-out finished without the service's answer.
    server.releaseHeld();
}

} // namespace
