// The phone against the built local service and its stand-in call page:
// the real call page engine in an offscreen page, the service's telephony
// peer behind it.

#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/Capabilities/MacCapabilityState.h>
#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/RecentCallPresentation.h>
#include <KestraneMac/Networking/AgentEventStream.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>
#include <KestraneMac/Phone/TelnyxWebRTCEngine.h>

#include <KestraneTestSupport/ReadOnlyFolder.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QNetworkReply>
#include <QSettings>
#include <QTest>

#include <utility>

using namespace KestraneMac;
using namespace KestraneMacTests;
using KestraneFoundation::Json;
using KestraneTestSupport::runTask;

namespace {

// Starts a local service in a temporary folder, signs an API client in to it and builds a phone on
// that client. Tests act through the phone, or on the remote side through control(), and then read
// what the service recorded with state(). Both sides run on real time, so nearly every effect that
// crosses between them is polled for.
class PhoneEndToEndTest : public ::testing::Test {
protected:
    // The order matters: the service must be running before its address and password are used, and
    // the user id must be known before control() is called, because control() puts it into every
    // body.
    void SetUp() override
    {
        service = localService(data.path());
        ASSERT_TRUE(service->start());
        store = makeTestCredentialStore();
        client = std::make_unique<KestraneAPIClient>(service->url(), store, &network,
                                                     APIClientMetadata{QStringLiteral("1.0"), QStringLiteral("1")});
        runTask(client->login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        userId = runTask(client->userProfile()).userId;
        control("PATCH", "/__local/users/profile",
                {{"devicePhoneNumber", "+14155550100"}, {"devicePhoneValidated", true}});

        phone = makePhone(*client, QStringLiteral("e2e-device"));
        phone->onCallEnded = [this] { ++callsEnded; };
    }
    // A phone over the real call page engine and the service's stand-in page,
    // for the given installation.
    std::unique_ptr<PhoneCoordinator> makePhone(KestraneAPIClient& api, const QString& deviceID)
    {
        PhoneCoordinator::Environment environment;
        // Waits pass in real time here, so the tests poll for results instead of advancing a
        // clock.
        environment.sleeper = KestraneFoundation::realSleeper();
        // The file is named after the installation, so the fixture's own phone and a model's phone
        // in the same test do not share settings.
        environment.settings = std::make_shared<QSettings>(data.filePath(deviceID + QStringLiteral("-defaults.ini")), QSettings::IniFormat);
        environment.installationID = [deviceID]() -> QCoro::Task<QString> { co_return deviceID; };
        environment.beginActivity = [](const QString&) -> PhoneCoordinator::ActivityToken { return std::make_shared<int>(0); };
        // Answers that the microphone is available without asking the system, so no permission
        // prompt can hold up a call.
        environment.requestMicrophone = []() -> QCoro::Task<MacCapabilityRequestResult> {
            co_return MacCapabilityRequestResult::available;
        };
        auto engine = std::make_unique<TelnyxWebRTCEngine>(QStringList{data.filePath(QStringLiteral("call-bridge-resources"))});
        return std::make_unique<PhoneCoordinator>(api, nullptr, std::move(engine), PhoneCoordinator::ProfileFetcher{},
                                                  std::move(environment));
    }
    // What gives a model harness its phone, the real one of `makePhone`.
    auto modelsPhone(const QString& deviceID, PhoneCoordinator*& made)
    {
        // The returned function keeps a reference to the caller's pointer and fills it when the
        // harness runs it, so that variable must still exist then. The pointer does not own the
        // phone; the collaborators do.
        return [this, deviceID, &made](MacAppModel::Collaborators& c, MacAppModelTestSupport::ModelHarness& h) {
            // Uses the harness's own API client, because that is the one the model signs in and
            // out; the fixture's client has a separate session.
            auto phone = makePhone(*h.api, deviceID);
            made = phone.get();
            c.phone = std::move(phone);
        };
    }
    // The readiness the service holds for an installation, or none.
    std::optional<std::string> presenceOf(const char* deviceID)
    {
        // No entry and a withdrawn one are different answers: an installation the service has not
        // heard from gives no value, while one that withdrew stays listed as "not_ready".
        const Json all = state();
        for (const Json& entry : all["presence"]) {
            if (entry["deviceId"] == deviceID)
                return entry["readinessState"].get<std::string>();
        }
        return std::nullopt;
    }
    // Also runs when SetUp stopped early, through a failed assertion or a skip, so the store may
    // not exist yet. The phone goes first because it was built on a reference to the client.
    void TearDown() override
    {
        phone.reset();
        if (store)
            clearTestKeychain(*store);
    }

    // Sends one request to the service's local control paths on behalf of the signed-in user and
    // returns the parsed answer, or a null value when the body is empty. It blocks the test but
    // keeps the event loop running, which the reply needs in order to finish.
    Json control(const QByteArray& method, const QString& path, Json body)
    {
        body["userId"] = userId.toStdString();
        QNetworkRequest request(service->url().resolved(QUrl(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = network.sendCustomRequest(request, method, KestraneFoundation::serializeJSON(body));
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 30000));
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return answer.isEmpty() ? Json() : KestraneFoundation::parseJSON(answer);
    }
    // Each call fetches a new snapshot, so a condition that calls it sees progress. Take one copy
    // where several values have to agree with each other.
    Json state()
    {
        QNetworkReply* reply = network.get(QNetworkRequest(service->url().resolved(QUrl(QStringLiteral("/__local/telephony/state?userId=") + userId))));
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 30000));
        const Json answer = KestraneFoundation::parseJSON(reply->readAll());
        reply->deleteLater();
        return answer;
    }
    // The event loop runs between checks, so the phone, its page and the network make progress
    // while a test waits, for up to 60 s.
    static bool eventually(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 60000); }

    // Members are destroyed in reverse order, so this folder outlives the service that works in
    // it, and the network manager outlives the client that was given a pointer to it.
    KestraneTestSupport::TemporaryFolder data;
    std::unique_ptr<KestraneTestSupport::LocalServiceProcess> service;
    QNetworkAccessManager network;
    std::shared_ptr<CredentialStore> store;
    std::unique_ptr<KestraneAPIClient> client;
    QString userId;
    std::unique_ptr<PhoneCoordinator> phone;
    int callsEnded = 0;
};

} // namespace

TEST_F(PhoneEndToEndTest, CallsThroughTheStandInPage)
{
    phone->start();
    ASSERT_TRUE(eventually([&] { return phone->isConnectionLive(); }));
    // The presence list must have an entry before the next line reads its first element.
    ASSERT_TRUE(eventually([&] { return !state()["presence"].empty(); }));
    EXPECT_EQ(state()["presence"][0]["readinessState"], "ready");
    // The contacts are needed before dialling, since the call's display name is looked up among
    // them.
    ASSERT_TRUE(eventually([&] { return !phone->contacts().empty(); }));

    // A call from the dial pad's text: destination, headers, a tone, AI off, hang-up.
    phone->setSaveCallRecordings(true);
    runTask(phone->makeCall(QStringLiteral("(415) 555-0134")));
    ASSERT_TRUE(phone->activeCall());
    // The call exists once makeCall() finishes but becomes active only later. Its presence is
    // tested again in each check because the call can end while the test waits.
    ASSERT_TRUE(eventually([&] { return phone->activeCall() && phone->activeCall()->phase == CallPhase::active; }));
    EXPECT_EQ(phone->activeCall()->displayName, "Dana Whitfield");
    phone->sendDTMF(QStringLiteral("5"));
    runTask(phone->toggleAI());
    EXPECT_FALSE(phone->activeCall()->aiEnabled);
    // The tone travels through the page, so it is waited for. The AI switch was awaited above,
    // which lets the snapshot that follows be checked for both.
    ASSERT_TRUE(eventually([&] { return state()["calls"][0]["dtmf"] == "5"; }));
    const Json placed = state()["calls"][0];
    EXPECT_EQ(placed["headers"]["X-Destination"], "+14155550134");
    EXPECT_EQ(placed["headers"]["X-Record-Call"], "true");
    EXPECT_EQ(placed["aiEnabled"], false);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The line dials a SIP address, and the number the user typed travels in the X-Destination
    // header as +14155550134.
    EXPECT_EQ(placed["destination"].get<std::string>().rfind("sip:gencred", 0), 0u);
    phone->hangup();
    // Checked without polling: the end of the call is reported before hangup() returns, while the
    // service learns of it later.
    EXPECT_EQ(callsEnded, 1);
    ASSERT_TRUE(eventually([&] { return state()["calls"][0]["state"] == "hangup"; }));
    // The recorded call is in Recents.
    std::vector<RecentCall> recents;
    // The artifact list is fetched anew on each try, because the recording appears only some time
    // after the hang-up.
    ASSERT_TRUE(eventually([&] {
        recents = RecentCallPresentation::make(runTask(client->listArtifacts()), phone->contacts());
        return !recents.empty();
    }));
    EXPECT_EQ(recents[0].displayName, "Dana Whitfield");
    EXPECT_TRUE(recents[0].isOutgoing);

    // A call to a number of no contact, its recording not kept, is in Recents too.
    phone->setSaveCallRecordings(false);
    runTask(phone->makeCall(QStringLiteral("(253) 155-2171")));
    ASSERT_TRUE(eventually([&] { return phone->activeCall() && phone->activeCall()->phase == CallPhase::active; }));
    // New calls are added at the end, so back() is this call and index 0 is still the first one.
    EXPECT_EQ(state()["calls"].back()["headers"]["X-Record-Call"], "false");
    phone->hangup();
    EXPECT_EQ(callsEnded, 2);
    ASSERT_TRUE(eventually([&] {
        recents = RecentCallPresentation::make(runTask(client->listArtifacts()), phone->contacts());
        return recents.size() == 2;
    }));
    // Recents put the newest call first. With no contact to name it, the call shows its own
    // formatted number, and the stored form is +12531552171.
    EXPECT_EQ(recents[0].displayName, "(253) 155-2171");
    EXPECT_EQ(recents[0].phoneNumber, "+12531552171");
    EXPECT_TRUE(recents[0].isOutgoing);

    // A parked call answered from the panel arrives as its transferred leg.
    const std::string parked = control("POST", "/__local/telephony/park", {{"from", "+14155550188"}})["callControlId"];
    ASSERT_TRUE(eventually([&] { return phone->pendingIncomingCall().has_value(); }));
    EXPECT_EQ(phone->pendingIncomingCall()->displayName, "Marcus Ortega");
    runTask(phone->acceptPendingCall());
    // Accepting does not make the call active by itself; the transferred leg arrives separately,
    // and once it is active the bridging state must be over.
    ASSERT_TRUE(eventually([&] { return phone->activeCall() && phone->activeCall()->phase == CallPhase::active; }));
    EXPECT_FALSE(phone->isBridging());
    EXPECT_EQ(phone->activeCall()->direction, CallDirection::inbound);
    EXPECT_FALSE(phone->callErrorMessage());
    phone->hangup();
    // The page's hang-up reaches the peer before the next call rings.
    ASSERT_TRUE(eventually([&] {
        // One copy is kept because begin() and end() must come from the same object; two calls to
        // state() would give iterators into different ones.
        const Json all = state();
        return std::all_of(all["calls"].begin(), all["calls"].end(), [](const Json& call) { return call["state"] == "hangup"; });
    }));

    // A direct call declined while it rings.
    control("POST", "/__local/telephony/peer", {{"action", "ringDirect"}, {"from", "+14155550161"}});
    ASSERT_TRUE(eventually([&] { return phone->isDirectInboundRinging(); }));
    // While a direct call is still ringing, hanging up declines it: the service should log a
    // rejection and not an ended call.
    phone->hangup();
    ASSERT_TRUE(eventually([&] {
        const Json all = state();
        for (const Json& line : all["log"]) {
            // The kind is tested first, so the detail is read only from entries that are
            // rejections.
            if (line["kind"] == "call-reject" && line["detail"]["intent"] == "decline")
                return true;
        }
        return false;
    }));

    // Signing out withdraws the presence.
    phone->stop();
    // The entry is not removed on withdrawal but changes its readiness, so index 0 is still there
    // to read.
    ASSERT_TRUE(eventually([&] { return state()["presence"][0]["readinessState"] == "not_ready"; }));
    EXPECT_FALSE(phone->isStarted());
}

// Signing out of the application while this desktop is ready for calls: the
// service sees its presence withdrawn, through the model's own sign-out.
TEST_F(PhoneEndToEndTest, SigningOutOfTheApplicationWithdrawsThePresence)
{
    // Filled in while the harness is being built. The model owns the phone, so this pointer is
    // good only as long as the harness lives.
    PhoneCoordinator* modelPhone = nullptr;
    MacAppModelTestSupport::ModelHarness harness(service->url(), modelsPhone(QStringLiteral("e2e-signed-in-device"), modelPhone));
    runTask(harness.model->login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
    ASSERT_TRUE(harness.model->isAuthenticated());
    // Before the first heartbeat there is no value, which compares unequal to "ready", so the wait
    // simply goes on.
    ASSERT_TRUE(eventually([&] { return presenceOf("e2e-signed-in-device") == "ready"; }));
    ASSERT_TRUE(modelPhone->isStarted());

    runTask(harness.model->logout());
    EXPECT_FALSE(harness.model->isAuthenticated());
    EXPECT_FALSE(modelPhone->isStarted());
    ASSERT_TRUE(eventually([&] { return presenceOf("e2e-signed-in-device") == "not_ready"; }));
}

namespace {

// Needs a keyring no other program uses at the same time (its own test entry).
class PhoneKeyringEndToEnd : public PhoneEndToEndTest {
protected:
    // Without a keyring folder the test is skipped if the session declares that its keyring
    // ignores read-only folders, and fails otherwise, so a wrongly started run does not pass
    // unnoticed. In both cases the base set-up is not reached and no service is started.
    void SetUp() override
    {
        keyringFolder = qEnvironmentVariable("KESTRANE_TEST_OWN_KEYRING_FOLDER");
        if (keyringFolder.isEmpty()) {
            // Only a session whose keyring writes through read-only folders
            // (as root without a way to drop that privilege) cannot run it.
            if (qEnvironmentVariableIsSet("KESTRANE_TEST_KEYRING_IGNORES_FOLDERS"))
                GTEST_SKIP() << "this session's keyring writes through a read-only folder";
            FAIL() << "needs a keyring of its own: bash scripts/with-test-session.sh <program> --gtest_filter=PhoneKeyringEndToEnd.*";
        }
        PhoneEndToEndTest::SetUp();
    }
    // The phone of `makePhone`, and the application's own two assistants
    // over the harness's client, with defaults of their own.
    auto withRealAssistants(const QString& deviceID, PhoneCoordinator*& made)
    {
        return [this, phoneOf = modelsPhone(deviceID, made)](MacAppModel::Collaborators& c,
                                                            MacAppModelTestSupport::ModelHarness& h) {
            phoneOf(c, h);
            // The defaults are made before the assistants, which receive a plain pointer to them.
            assistantDefaults = std::make_unique<QSettings>(data.filePath(QStringLiteral("assistant-defaults.ini")), QSettings::IniFormat);
            const auto make = [&](AssistantModel::Surface surface, AssistantModel*& kept) {
                auto model = std::make_unique<AssistantModel>(*h.api, *h.capabilities, AgentEventStream::live(h.api.get(), &h.network),
                                                              std::move(surface), VoiceAssistantSessionFactory(),
                                                              assistantDefaults.get());
                // The plain pointer is kept before ownership passes to the collaborators, so the
                // test can still reach the assistant inside the model.
                kept = model.get();
                return model;
            };
            c.assistant = make(AssistantModel::Surface::mainAssistant(), mainAssistant);
            c.meetingAssistant = make(AssistantModel::Surface::meetingAssistant(), meetingAssistant);
        };
    }
    QString keyringFolder;
    // Owned by the fixture, so it outlives the harness, a local of the test body whose assistants
    // point to it.
    std::unique_ptr<QSettings> assistantDefaults;
    AssistantModel* mainAssistant = nullptr;
    AssistantModel* meetingAssistant = nullptr;
};

} // namespace

// A sign-out whose stored session cannot be removed leaves the user signed in:
// the call in progress goes on, the profile and both assistants (their chats
// and the remembered chat) stay, and the phone is ready for calls again.
TEST_F(PhoneKeyringEndToEnd, ASignOutThatCannotRemoveTheSessionLeavesTheCallAndTheProfile)
{
    PhoneCoordinator* modelPhone = nullptr;
    MacAppModelTestSupport::ModelHarness harness(service->url(), withRealAssistants(QStringLiteral("e2e-keyring-device"), modelPhone));
    runTask(harness.model->login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
    ASSERT_TRUE(harness.model->isAuthenticated());
    // A chat in each assistant; the main one is remembered for the next start.
    ASSERT_TRUE(runTask(mainAssistant->send(QStringLiteral("When is the pour?"), QStringLiteral("PHONE-KEYRING-MAIN"))));
    ASSERT_TRUE(runTask(meetingAssistant->send(QStringLiteral("Private note"), QStringLiteral("PHONE-KEYRING-MEETING"))));
    // Both answers must have finished streaming, so that the chats compared after the failed
    // sign-out are no longer changing.
    ASSERT_TRUE(eventually([&] { return !mainAssistant->isStreaming() && !meetingAssistant->isStreaming(); }));
    ASSERT_TRUE(mainAssistant->selectedThreadID());
    const QString remembered = *mainAssistant->selectedThreadID();
    ASSERT_FALSE(meetingAssistant->entries().empty());
    // Reads the stored value anew each time, so the same check serves before the sign-out, after
    // the failed one and after the successful one.
    const auto rememberedChat = [&] { return assistantDefaults->value(QStringLiteral("kestrane.macos.agentThread")).toString(); };
    ASSERT_EQ(rememberedChat(), remembered);
    ASSERT_TRUE(eventually([&] { return presenceOf("e2e-keyring-device") == "ready" && modelPhone->isConnectionLive(); }));
    // The profile arrives after the login. Waiting for a non-empty address gives the later
    // comparison a real value to hold against.
    ASSERT_TRUE(eventually([&] { return harness.model->profile() && !harness.model->profile()->email.isEmpty(); }));
    const QString email = harness.model->profile()->email;

    runTask(modelPhone->makeCall(QStringLiteral("(415) 555-0134")));
    ASSERT_TRUE(eventually([&] { return modelPhone->activeCall() && modelPhone->activeCall()->phase == CallPhase::active; }));
    const int callsEndedBefore = callsEnded;

    // With its folder read-only the keyring cannot write the removal of the session, and that is
    // what makes the next sign-out fail.
    KestraneTestSupport::ReadOnlyFolder refusing(keyringFolder);
    // If the folder could not be made read-only, the sign-out would succeed and the checks below
    // would be about something else, so the test ends here.
    ASSERT_TRUE(refusing.made()) << keyringFolder.toStdString();
    runTask(harness.model->logout());
    EXPECT_TRUE(harness.model->isAuthenticated());
    EXPECT_FALSE(harness.model->isSigningOut());
    EXPECT_TRUE(harness.model->alertMessage().has_value()) << "the failure is told";
    EXPECT_EQ(mainAssistant->selectedThreadID(), remembered) << "the chats stay";
    EXPECT_FALSE(mainAssistant->threads().empty());
    EXPECT_FALSE(meetingAssistant->entries().empty());
    EXPECT_EQ(rememberedChat(), remembered);
    ASSERT_TRUE(modelPhone->activeCall()) << "the call goes on";
    EXPECT_EQ(modelPhone->activeCall()->phase, CallPhase::active);
    EXPECT_EQ(callsEnded, callsEndedBefore);
    // The service's own record is checked too: the call must still be up on the far side, not only
    // in the phone's state.
    EXPECT_NE(state()["calls"][0]["state"], "hangup");
    ASSERT_TRUE(harness.model->profile());
    EXPECT_EQ(harness.model->profile()->email, email);
    EXPECT_TRUE(modelPhone->isStarted());
    // Polled because the attempt may have withdrawn the presence, and the announcement that
    // restores it is a request of its own.
    ASSERT_TRUE(eventually([&] { return presenceOf("e2e-keyring-device") == "ready"; })) << "ready for calls again";
    // Writing must be possible again before the second sign-out, which is expected to remove the
    // session.
    refusing.restore();
    EXPECT_TRUE(runTask(harness.store->load())) << "the session is still stored";

    // Once the keychain takes the removal, the sign-out ends the call.
    runTask(harness.model->logout());
    EXPECT_FALSE(harness.model->isAuthenticated());
    // The checks made after the failed attempt are now reversed: the chats, the remembered chat,
    // the call and the stored session must all be gone.
    EXPECT_TRUE(mainAssistant->threads().empty());
    EXPECT_FALSE(mainAssistant->selectedThreadID());
    EXPECT_TRUE(meetingAssistant->entries().empty());
    EXPECT_TRUE(rememberedChat().isEmpty());
    EXPECT_FALSE(modelPhone->activeCall());
    EXPECT_FALSE(runTask(harness.store->load()));
}
