/*
 * Checks how the capability store keeps one state per permission kind while requests, refreshes
 * and explicit marks compete to change it, and how the system client derives those states. A
 * scripted client supplies readings and answers, and its gates hold a prompt or probe open so that
 * a test can act in the middle of it. Requests for one kind are shared, requests for different
 * kinds are queued, and a version per kind lets the store drop a reading that was overtaken. The
 * system client test uses the process-wide audio memory and so clears it at both ends.
 */
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Capabilities/MacSystemCapabilityClient.h>

#include <KestraneMacTestSupport/CapabilityTestSupport.h>

#include <KestraneFoundation/StartupDeferral.h>

#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using KestraneMac::CapturePermissionKind;
using KestraneMac::MacCapabilityRequestResult;
using KestraneMac::MacCapabilityState;
using KestraneMac::MacCapabilityStore;
using KestraneTestSupport::runTask;
using CapabilityTestSupport::CapabilityStoreClient;
using CapabilityTestSupport::CapabilityStoreGate;

// The test and the store share the client, so a test can change readings and answers after the
// store was built and still inspect the recorded prompts once the store is gone.
struct CapabilityStoreFixture {
    std::shared_ptr<CapabilityStoreClient> client = std::make_shared<CapabilityStoreClient>();
    std::unique_ptr<MacCapabilityStore> store;
    CapabilityStoreFixture() { store = std::make_unique<MacCapabilityStore>(client); }
};

TEST(MacCapabilityStoreTests, StartsFromTheClientsReadingAndAppliesRequestResults)
{
    CapabilityStoreFixture f;
    f.client->current[CapturePermissionKind::camera] = MacCapabilityState::unavailable;
    // The store takes its first reading when it is built, so it is built again after the camera's
    // reading was changed.
    f.store = std::make_unique<MacCapabilityStore>(f.client);
    EXPECT_EQ(f.store->state(CapturePermissionKind::camera), MacCapabilityState::unavailable);
    // The microphone has no scripted reading, and the scripted client reports needsRequest for it.
    EXPECT_EQ(f.store->state(CapturePermissionKind::microphone), MacCapabilityState::needsRequest);

    struct Case {
        MacCapabilityRequestResult result;
        MacCapabilityState state;
        bool requiresRestart;
    };
    // The rows run in order against one store, and the order matters: the first sets the restart
    // mark, the next three leave it in place and only available removes it. Moved to the top, the
    // denied row would find no mark to keep.
    const Case cases[] = {
        {MacCapabilityRequestResult::restartRequired, MacCapabilityState::denied, true},
        {MacCapabilityRequestResult::denied, MacCapabilityState::denied, true}, // stays listed until available
        {MacCapabilityRequestResult::restricted, MacCapabilityState::restricted, true},
        {MacCapabilityRequestResult::unavailable, MacCapabilityState::unavailable, true},
        {MacCapabilityRequestResult::available, MacCapabilityState::available, false},
    };
    for (const Case& c : cases) {
        f.client->answers[CapturePermissionKind::systemAudio] = c.result;
        EXPECT_EQ(runTask(f.store->requestAccess(CapturePermissionKind::systemAudio)), c.result);
        EXPECT_EQ(f.store->state(CapturePermissionKind::systemAudio), c.state);
        EXPECT_EQ(f.store->permissionsRequiringRestart().count(CapturePermissionKind::systemAudio) == 1,
                  c.requiresRestart);
    }
    // Two versions per request: five requests.
    EXPECT_EQ(f.store->stateVersion(CapturePermissionKind::systemAudio), 10u);
    EXPECT_FALSE(f.store->hasRequestInFlight(CapturePermissionKind::systemAudio));
}

TEST(MacCapabilityStoreTests, ConcurrentCallersOfOneKindShareOnePrompt)
{
    CapabilityStoreFixture f;
    auto gate = std::make_shared<CapabilityStoreGate>();
    // The gate keeps the microphone prompt open, so the second caller arrives while the first
    // request is still unanswered.
    f.client->promptGates[CapturePermissionKind::microphone] = gate;
    f.client->answers[CapturePermissionKind::microphone] = MacCapabilityRequestResult::denied;
    std::vector<MacCapabilityRequestResult> results;
    auto ask = [&]() -> QCoro::Task<void> {
        results.push_back(co_await f.store->requestAccess(CapturePermissionKind::microphone));
    };
    // QCoro tasks start running when they are called, so both requests are under way before the
    // event loop turns.
    auto first = ask();
    auto second = ask();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.client->prompts.size(), 1u);
    EXPECT_EQ(f.store->requestingPermission(), CapturePermissionKind::microphone);
    gate->release();
    // Both callers must finish from the one release; the wait is limited to two seconds, so a
    // caller left behind fails the test instead of hanging it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 2; }, 2000));
    EXPECT_EQ(results, (std::vector{MacCapabilityRequestResult::denied, MacCapabilityRequestResult::denied}));
    EXPECT_EQ(f.client->prompts.size(), 1u);
    EXPECT_FALSE(f.store->hasRequestInFlight(CapturePermissionKind::microphone));
    EXPECT_EQ(f.store->requestingPermission(), std::nullopt);
}

TEST(MacCapabilityStoreTests, RequestsOfDifferentKindsRunOneAfterAnother)
{
    CapabilityStoreFixture f;
    auto microphoneGate = std::make_shared<CapabilityStoreGate>();
    f.client->promptGates[CapturePermissionKind::microphone] = microphoneGate;
    std::vector<std::optional<CapturePermissionKind>> requesting;
    // Reads the requesting kind at each notification, because by the end of the test it is empty
    // again and the steps between would be lost.
    QObject::connect(f.store.get(), &MacCapabilityStore::requestingPermissionChanged,
                     [&] { requesting.push_back(f.store->requestingPermission()); });
    int finished = 0;
    auto ask = [&](CapturePermissionKind kind) -> QCoro::Task<void> {
        co_await f.store->requestAccess(kind);
        ++finished;
    };
    auto microphone = ask(CapturePermissionKind::microphone);
    auto camera = ask(CapturePermissionKind::camera);
    // Whatever the two requests queued has run; the microphone's prompt is still open.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(f.client->prompts, std::vector{CapturePermissionKind::microphone}) << "the camera waits its turn";
    microphoneGate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, 2000));
    EXPECT_EQ(f.client->prompts, (std::vector{CapturePermissionKind::microphone, CapturePermissionKind::camera}));
    // Guards the front() call below, and asks only for a minimum since the store may also report
    // an empty value between the two requests.
    ASSERT_GE(requesting.size(), 2u);
    EXPECT_EQ(requesting.front(), CapturePermissionKind::microphone);
    // Searches the whole list instead of looking at the second entry, because an empty value may
    // stand between microphone and camera.
    EXPECT_TRUE(std::find(requesting.begin(), requesting.end(), std::optional(CapturePermissionKind::camera)) !=
                requesting.end());
    EXPECT_EQ(f.store->requestingPermission(), std::nullopt);
}

TEST(MacCapabilityStoreTests, StaleRefreshReadingsNeverOverwriteRequestsOrMarks)
{
    CapabilityStoreFixture f;
    auto probe = std::make_shared<CapabilityStoreGate>();
    // Holding the probe open leaves time to change the state between the start of a refresh and
    // the arrival of its reading.
    f.client->probeGate = probe;
    f.client->current[CapturePermissionKind::systemAudio] = MacCapabilityState::denied;
    f.client->current[CapturePermissionKind::camera] = MacCapabilityState::available;
    bool refreshed = false;
    auto refresh = [&]() -> QCoro::Task<void> {
        co_await f.store->refresh();
        refreshed = true;
    };
    auto running = refresh();
    QCoreApplication::processEvents();
    // The pass must already be waiting at its probe here; otherwise the request below would not
    // overtake anything.
    ASSERT_EQ(f.client->systemAudioProbes, 1);

    // A second refresh joins the running pass.
    bool joined = false;
    auto join = [&]() -> QCoro::Task<void> {
        co_await f.store->refresh();
        joined = true;
    };
    auto joining = join();

    // While the probe runs, a request answers available and the camera is marked unusable.
    f.client->answers[CapturePermissionKind::systemAudio] = MacCapabilityRequestResult::available;
    // This request finishes while the probe is held and moves the version of system audio on. The
    // probe's denied reading is then out of date and has to be dropped, although the client still
    // reports it after the release.
    EXPECT_EQ(runTask(f.store->requestAccess(CapturePermissionKind::systemAudio)),
              MacCapabilityRequestResult::available);
    probe->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed && joined; }, 2000));
    EXPECT_EQ(f.client->systemAudioProbes, 1) << "one pass for both callers";
    EXPECT_EQ(f.store->state(CapturePermissionKind::systemAudio), MacCapabilityState::available);
    // The camera was not touched during the pass, so its reading is applied: being overtaken is
    // judged per kind and does not discard the whole refresh.
    EXPECT_EQ(f.store->state(CapturePermissionKind::camera), MacCapabilityState::available);

    // markUnavailable during a probe wins the same way.
    f.client->current[CapturePermissionKind::systemAudio] = MacCapabilityState::available;
    // The first gate has already been released and would not hold this probe, so the second round
    // needs one of its own.
    auto again = std::make_shared<CapabilityStoreGate>();
    f.client->probeGate = again;
    // Still true from the first pass; without the reset the wait below would succeed before the
    // new pass has ended.
    refreshed = false;
    auto rerun = refresh();
    QCoreApplication::processEvents();
    f.store->markUnavailable(CapturePermissionKind::systemAudio);
    again->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed; }, 2000));
    EXPECT_EQ(f.store->state(CapturePermissionKind::systemAudio), MacCapabilityState::unavailable);
    f.client->current[CapturePermissionKind::systemAudio] = MacCapabilityState::denied;

    // A later pass with unchanged versions applies what it reads.
    f.client->probeGate.reset();
    // With no gate and nothing changing meanwhile, the same denied reading that was dropped
    // earlier is now accepted, replacing even an explicit unavailable mark.
    runTask(f.store->refresh());
    EXPECT_EQ(f.store->state(CapturePermissionKind::systemAudio), MacCapabilityState::denied);
    EXPECT_EQ(f.store->state(CapturePermissionKind::camera), MacCapabilityState::available);
}

TEST(MacCapabilityStoreTests, UnchangedStatesNotifyNobodyAndAvailableClearsTheRestartMark)
{
    CapabilityStoreFixture f;
    // The spy is attached once the store is built, so the count starts with the first request:
    // needsRequest to denied is one change.
    QSignalSpy states(f.store.get(), &MacCapabilityStore::statesChanged);
    f.client->answers[CapturePermissionKind::systemAudio] = MacCapabilityRequestResult::restartRequired;
    runTask(f.store->requestAccess(CapturePermissionKind::systemAudio));
    EXPECT_EQ(states.count(), 1);
    runTask(f.store->requestAccess(CapturePermissionKind::systemAudio));
    EXPECT_EQ(states.count(), 1) << "denied again is no change";
    // A plain refresh that reads available is enough to clear the restart mark; no further request
    // is needed.
    f.client->current[CapturePermissionKind::systemAudio] = MacCapabilityState::available;
    runTask(f.store->refresh());
    EXPECT_TRUE(f.store->permissionsRequiringRestart().empty());
    f.store->openSettings(CapturePermissionKind::microphone);
    EXPECT_EQ(f.client->opened, std::vector{CapturePermissionKind::microphone});
}

// Destroys the store with one prompt open and a second request queued behind it. The queued caller
// must still get an answer, and its prompt must not appear.
TEST(MacCapabilityStoreTests, ARequestOutlivingTheStoreAnswersUnavailable)
{
    CapabilityStoreFixture f;
    auto gate = std::make_shared<CapabilityStoreGate>();
    f.client->promptGates[CapturePermissionKind::microphone] = gate;
    std::optional<MacCapabilityRequestResult> camera;
    auto askMicrophone = f.store->requestAccess(CapturePermissionKind::microphone);
    auto cameraRequest = [&]() -> QCoro::Task<void> {
        camera = co_await f.store->requestAccess(CapturePermissionKind::camera);
    };
    auto askCamera = cameraRequest();
    QCoreApplication::processEvents();
    // The order matters: the store goes first, and only then does the gate let the microphone
    // prompt return, so the queued request wakes up without a store.
    f.store.reset();
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera.has_value(); }, 2000));
    EXPECT_EQ(camera, MacCapabilityRequestResult::unavailable);
    // The client outlives the store through the fixture's shared pointer, so its record can still
    // be read here.
    EXPECT_EQ(f.client->prompts, std::vector{CapturePermissionKind::microphone});
}

// The system client on this desktop: devices decide microphone and camera;
// system audio follows the process memory; settings mark system audio.
TEST(MacSystemCapabilityClientTests, StatesRequestsAndSettingsFollowDevicesAndMemory)
{
    namespace CapturePermissions = KestraneMac::CapturePermissions;
    CapturePermissions::systemAudioMemory() = {};
    bool microphone = false, camera = true, monitor = false, settingsStart = false;
    int probes = 0;
    // The callbacks refer to the local variables above, which are declared before the client and
    // so outlive it. Changing a variable changes what the client sees at its next call.
    KestraneMac::MacSystemCapabilityClient::Seams seams;
    seams.hasMicrophone = [&] { return microphone; };
    seams.hasCamera = [&] { return camera; };
    seams.systemAudioPreflight = [&] { return monitor; };
    seams.systemAudioProbe = [&]() -> QCoro::Task<bool> {
        ++probes;
        co_return monitor;
    };
    seams.wait = [](std::chrono::nanoseconds) -> QCoro::Task<void> { co_return; };
    seams.openSoundSettings = [&] { return settingsStart; };
    KestraneMac::MacSystemCapabilityClient client(seams);

    EXPECT_EQ(client.state(CapturePermissionKind::microphone), MacCapabilityState::unavailable);
    EXPECT_EQ(runTask(client.requestAccess(CapturePermissionKind::microphone)), MacCapabilityRequestResult::unavailable);
    // Requests look at the devices anew, so plugging in a microphone turns unavailable into
    // available without a new client.
    microphone = true;
    EXPECT_EQ(runTask(client.requestAccess(CapturePermissionKind::microphone)), MacCapabilityRequestResult::available);
    EXPECT_EQ(client.state(CapturePermissionKind::camera), MacCapabilityState::available);

    EXPECT_EQ(client.state(CapturePermissionKind::systemAudio), MacCapabilityState::needsRequest);
    // Before a first request, a refresh reports needsRequest without probing at all, as the probe
    // counter confirms.
    EXPECT_EQ(runTask(client.refreshSystemAudioState()), MacCapabilityState::needsRequest);
    EXPECT_EQ(probes, 0);
    // The refused request leaves its mark in the process memory, which is why the state changes
    // from needsRequest to denied.
    EXPECT_EQ(runTask(client.requestAccess(CapturePermissionKind::systemAudio)), MacCapabilityRequestResult::denied);
    EXPECT_EQ(client.state(CapturePermissionKind::systemAudio), MacCapabilityState::denied);

    // No settings program: nothing is marked.
    client.openSettings(CapturePermissionKind::systemAudio);
    EXPECT_FALSE(CapturePermissions::systemAudioMemory().didOpenSystemAudioSettingsThisProcess);
    settingsStart = true;
    client.openSettings(CapturePermissionKind::systemAudio);
    EXPECT_TRUE(CapturePermissions::systemAudioMemory().didOpenSystemAudioSettingsThisProcess);
    // The request above has probed too, so the counter starts again to count the refresh alone.
    probes = 0;
    EXPECT_EQ(runTask(client.refreshSystemAudioState()), MacCapabilityState::denied);
    EXPECT_EQ(probes, 4) << "after a settings visit the refresh probes three more times";
    // The same refusal was denied earlier; the recorded settings visit now makes it
    // restartRequired.
    EXPECT_EQ(runTask(client.requestAccess(CapturePermissionKind::systemAudio)),
              MacCapabilityRequestResult::restartRequired);

    // Access now works, and a refresh alone has to notice it, cache the grant and clear the
    // settings mark.
    monitor = true;
    EXPECT_EQ(runTask(client.refreshSystemAudioState()), MacCapabilityState::available);
    EXPECT_TRUE(CapturePermissions::systemAudioMemory().cachedSystemAudioGranted);
    EXPECT_FALSE(CapturePermissions::systemAudioMemory().didOpenSystemAudioSettingsThisProcess);
    CapturePermissions::systemAudioMemory() = {};
}

} // namespace


// During a start the client's first reading waits for the first frame; what
// was set meanwhile is kept.
TEST(MacCapabilityStoreTests, DuringAStartTheFirstReadingComesAfterTheFirstFrame)
{
    namespace Deferral = KestraneFoundation::StartupDeferral;
    auto client = std::make_shared<CapabilityStoreClient>();
    client->current[CapturePermissionKind::camera] = MacCapabilityState::available;
    // The hold must be in place before the store is built, since the store decides about its first
    // reading during construction.
    Deferral::hold();
    MacCapabilityStore store(client);
    QSignalSpy changes(&store, &MacCapabilityStore::statesChanged);
    // Until that reading the state is empty, which differs from needsRequest: the client has not
    // been asked yet.
    EXPECT_EQ(store.state(CapturePermissionKind::camera), std::nullopt);
    store.markUnavailable(CapturePermissionKind::systemAudio);

    // The reading is expected as soon as release returns; no events are processed in between.
    Deferral::release();
    EXPECT_EQ(store.state(CapturePermissionKind::camera), MacCapabilityState::available);
    EXPECT_EQ(store.state(CapturePermissionKind::microphone), MacCapabilityState::needsRequest);
    // The late reading must not replace the mark set during the hold, just as a probe overtaken by
    // a change is dropped.
    EXPECT_EQ(store.state(CapturePermissionKind::systemAudio), MacCapabilityState::unavailable);
    // At least one notification comes from the mark and one from the deferred reading; more are
    // allowed.
    EXPECT_GE(changes.count(), 2);
}
