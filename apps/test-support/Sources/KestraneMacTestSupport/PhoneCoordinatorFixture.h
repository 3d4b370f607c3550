/*
 * Lets a test drive a phone coordinator step by step, with the service, call page, clock, sleeps
 * and microphone answer all under its control. The constructor saves a session and registers
 * default answers, but the phone exists only after make() or startConnected(). Commands the phone
 * sends collect in the shared page log, and events travel back through the handler kept in that
 * same log. Time passes for the phone when runOut() releases a recorded wait, which poll() builds
 * on to step through the polling loop. Requests reaching the loopback service can be read back
 * with body() and count().
 */
#pragma once

#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/CapabilityTestSupport.h>
#include <KestraneMacTestSupport/PhoneTestSupport.h>

#include <KestraneMac/Capabilities/MacCapabilityState.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>

#include <KestraneTestSupport/ControllableSleeper.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace KestraneMacTests {

// A phone over a signed-in client against a scriptable loopback service, a
// scripted call page, a manual clock and sleeps the test lets run out.
class PhoneCoordinatorTest : public ::testing::Test {
public:
    using Json = KestraneFoundation::Json;
    using ScriptedResponse = KestraneTestSupport::ScriptedResponse;

    // Builds no phone, so a test can still replace routes, settings or the microphone answer
    // before calling make().
    PhoneCoordinatorTest()
        : store(makeTestCredentialStore())
        , client(server.baseURL(), store, &network, KestraneMac::APIClientMetadata{QStringLiteral("1.0"), QStringLiteral("1")})
        , settings(std::make_shared<QSettings>(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat))
    {
        // The client must share the manual clock, because the session's expiry below is counted
        // from it: 24 * 3600 = 86400 seconds ahead of the fixture's time, whatever the machine's
        // own date.
        client.setClock(clock.clock());
        KestraneMac::AuthSession session;
        session.token = idToken(QStringLiteral("user-1"));
        session.refreshToken = QStringLiteral("refresh-1");
        session.expiresAt = clock.now().addSecs(24 * 3600);
        KestraneTestSupport::runTask(store->save(session));
        // Poll passes and presence waits run out only when a test says so.
        server.on("GET", "/api/v3/calls/pending", ScriptedResponse::json(200, R"({"calls":[]})"));
        server.on("GET", "/api/v3/contacts", ScriptedResponse::json(200, R"({"contacts":[],"hasMore":false})"));
        server.on("GET", "/api/v3/telnyx/readiness", ScriptedResponse::json(200, R"({"ready":true})"));
        server.on("GET", "/telnyx/user-token", credentialsAnswer("kestrane-local"));
        server.on("GET", "/api/v3/users/me", profileAnswer(validatedProfile()));
        for (const char* path : {"/api/v3/push/bridge-ready", "/api/v3/push/call-reject", "/telnyx/call-control/set-ai"})
            server.on("POST", QString::fromLatin1(path), ScriptedResponse::json(200, R"({"success":true})"));
        server.on("PUT", "/api/v3/telephony/desktop-presence", ScriptedResponse::json(200, R"({"success":true})"));
        server.on("DELETE", "/api/v3/telephony/desktop-presence", ScriptedResponse::json(200, R"({"success":true})"));
    }
    ~PhoneCoordinatorTest() override
    {
        // The phone goes before the keychain entries are cleared, so it is no longer there to use
        // the store while that happens.
        phone.reset();
        clearTestKeychain(*store);
    }

    static Json validatedProfile()
    {
        return Json{{"userId", "user-1"}, {"email", "ada@example.com"}, {"name", "Ada Quinn"},
                    {"devicePhoneNumber", "+14155550100"}, {"devicePhoneValidated", true}};
    }
    static ScriptedResponse profileAnswer(const Json& user)
    {
        return ScriptedResponse::json(200, KestraneFoundation::serializeJSON(Json{{"user", user}}));
    }
    static ScriptedResponse credentialsAnswer(std::optional<std::string> routing)
    {
        Json c{{"sipUsername", "gencred1"}, {"sipPassword", "secret-1"}, {"phoneNumber", "+14155550199"}};
        // Without a routing value the key is left out altogether, rather than sent as null or as
        // an empty string.
        if (routing)
            c["routingAppSipSubdomain"] = *routing;
        return ScriptedResponse::json(200, KestraneFoundation::serializeJSON(c));
    }

    // Can be called again to replace the phone. Assigning over the old one without the reset would
    // build the new engine first, and the old engine's destructor would then null the handler in
    // the log both share. Settings, counters and the commands already in the log carry over to the
    // new phone.
    void make()
    {
        // The old phone's page lets go of its handler when it goes: first.
        phone.reset();
        KestraneMac::PhoneCoordinator::Environment environment;
        environment.clock = clock.clock();
        environment.sleeper = sleeps.sleeper();
        // The counter is held by pointer, so copies of this function continue one sequence. The
        // number is padded to twelve decimal digits: the first ID ends in 000000000001, the tenth
        // in 000000000010. Each make() starts again from 1.
        environment.uuids = [n = std::make_shared<int>(0)] {
            return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(++*n, 12, 10, QLatin1Char('0')));
        };
        environment.settings = settings;
        environment.installationID = []() -> QCoro::Task<QString> { co_return QStringLiteral("device-1"); };
        // The token's deleter does the counting down, so `activities` is the number of activities
        // still held and falls when the last copy of a token is dropped. `activityReasons` only
        // grows and keeps the reasons of ended activities too.
        environment.beginActivity = [this](const QString& reason) -> KestraneMac::PhoneCoordinator::ActivityToken {
            activityReasons << reason;
            ++activities;
            return std::shared_ptr<void>(new int(0), [this](void* token) {
                delete static_cast<int*>(token);
                --activities;
            });
        };
        // The prompt is counted before the gate, so a test can see that it was asked for while the
        // answer is still held back. `microphone` is read after the gate, so the answer can be
        // changed until then.
        environment.requestMicrophone = [this]() -> QCoro::Task<KestraneMac::MacCapabilityRequestResult> {
            ++microphonePrompts;
            if (microphoneGate)
                co_await microphoneGate->pass();
            co_return microphone;
        };
        environment.sipDomainSuffix = QStringLiteral(".sip.example");
        phone = std::make_unique<KestraneMac::PhoneCoordinator>(
            client, nullptr, std::make_unique<PhoneTestSupport::ScriptedCallBridgeEngine>(page), KestraneMac::PhoneCoordinator::ProfileFetcher{},
            std::move(environment));
        phone->onCallEnded = [this] { ++callsEnded; };
        phone->onProfileChanged = [this](std::optional<KestraneMac::UserProfile> profile) { profilesSeen.push_back(profile); };
    }

    // Waits for the thing itself; the bound only ends a test that went wrong.
    static bool eventually(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30000); }

    // Runs the handler directly, before this call returns; with no handler set the event is
    // dropped.
    void report(KestraneMac::TelnyxBridgeEvent::Payload payload) { page->report(KestraneMac::TelnyxBridgeEvent{std::move(payload)}); }
    void reportConnection(KestraneMac::TelnyxConnectionState state)
    {
        report(KestraneMac::TelnyxBridgeEvent::Connection{std::move(state)});
    }
    void reportCall(const KestraneMac::TelnyxBridgeCallUpdate& update) { report(KestraneMac::TelnyxBridgeEvent::CallUpdate{update}); }

    // Starts the phone and brings its page up.
    void startConnected()
    {
        // The connected report waits for the "connect" command, so it arrives as a reply to the
        // phone. A failed ASSERT here returns from this helper only, and the calling test carries
        // on.
        make();
        phone->start();
        ASSERT_TRUE(eventually([&] { return page->names().contains("connect"); }));
        reportConnection(KestraneMac::TelnyxConnectionState::connected());
        ASSERT_TRUE(phone->isConnectionLive());
    }

    // Runs out the oldest running wait of this length.
    bool runOut(std::chrono::milliseconds duration)
    {
        // Waits that have ended or were already released are passed over, so two waits of equal
        // length take two calls.
        const bool found = eventually([&] {
            for (const auto& wait : sleeps.waits) {
                if (wait->duration == duration && !wait->ended && !wait->released)
                    return true;
            }
            return false;
        });
        for (const auto& wait : sleeps.waits) {
            if (wait->duration == duration && !wait->ended && !wait->released) {
                wait->released = true;
                return found;
            }
        }
        return false;
    }
    // Counts finished and released waits as well as running ones, which is what lets poll()
    // recognise a new wait by a higher total.
    int waitsOf(std::chrono::milliseconds duration) const
    {
        return int(std::count_if(sleeps.waits.begin(), sleeps.waits.end(), [&](const auto& w) { return w->duration == duration; }));
    }
    // Runs one poll pass: the loop waits again only once the pass is over.
    void poll()
    {
        // Taken before the release: with one wait recorded, releasing it leaves the total at 1,
        // and the loop's next wait makes it 2, which ends the pass.
        const int before = waitsOf(KestraneMac::PhoneCoordinator::pollPeriod);
        ASSERT_TRUE(runOut(KestraneMac::PhoneCoordinator::pollPeriod));
        ASSERT_TRUE(eventually([&] { return waitsOf(KestraneMac::PhoneCoordinator::pollPeriod) > before; }));
    }
    // One poll pass that lists only the parked call `id`, which is then offered.
    void offerParkedCall(const char* id)
    {
        // `id` is pasted in unescaped, so it must be plain text without quotes or backslashes:
        // call-1 gives {"calls":[{"callControlId":"call-1"}]}. The answer stays registered for
        // later passes until a test replaces it.
        server.on("GET", "/api/v3/calls/pending",
                  ScriptedResponse::json(200, QByteArray(R"({"calls":[{"callControlId":")") + id + R"("}]})"));
        poll();
        ASSERT_TRUE(phone->pendingIncomingCall());
    }
    // `index` starts at 0 and must be below count() for the same method and path.
    Json body(const QByteArray& method, const QString& path, int index = 0) const
    {
        return KestraneFoundation::parseJSON(server.requests(method, path).at(index).body);
    }
    int count(const QByteArray& method, const QString& path) const { return int(server.requests(method, path).size()); }

    // Declaration order matters: the client is built from the server, store and network above it,
    // and the settings file lies in this folder. The phone comes last and so is destroyed first.
    QTemporaryDir folder;
    KestraneTestSupport::LoopbackHTTPServer server;
    QNetworkAccessManager network;
    KestraneTestSupport::ManualClock clock{QDateTime(QDate(2026, 3, 13), QTime(18, 0), Qt::UTC)};
    std::shared_ptr<KestraneMac::CredentialStore> store;
    KestraneMac::KestraneAPIClient client;
    std::shared_ptr<QSettings> settings;
    KestraneTestSupport::ControllableSleeper sleeps;
    std::shared_ptr<PhoneTestSupport::ScriptedCallBridgeEngine::Log> page = std::make_shared<PhoneTestSupport::ScriptedCallBridgeEngine::Log>();
    KestraneMac::MacCapabilityRequestResult microphone = KestraneMac::MacCapabilityRequestResult::available;
    // Null unless a test sets it, and then the microphone request is answered without waiting.
    std::shared_ptr<CapabilityTestSupport::CapabilityStoreGate> microphoneGate;
    int microphonePrompts = 0;
    int activities = 0;
    QStringList activityReasons;
    int callsEnded = 0;
    std::vector<std::optional<KestraneMac::UserProfile>> profilesSeen;
    std::unique_ptr<KestraneMac::PhoneCoordinator> phone;
};

} // namespace KestraneMacTests
