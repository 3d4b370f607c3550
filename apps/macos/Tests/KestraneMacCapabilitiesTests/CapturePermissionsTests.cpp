/*
 * Runs the system audio permission request against scripted answers and checks its result, its
 * number of prompts, probes and waits, and the marks it leaves behind. Each script passes four
 * callbacks to requestSystemAudioAccess: a synchronous preflight, the user prompt, an asynchronous
 * probe and a wait. The marks live in one process-wide memory that outlasts a single request, so a
 * second request in the same test can behave differently from the first. The fixture clears that
 * memory around each test, and tests that need a fresh start halfway clear it themselves.
 */
#include <KestraneMac/Capabilities/CapturePermissions.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using KestraneMac::CapturePermissionRequestResult;
namespace CapturePermissions = KestraneMac::CapturePermissions;
using KestraneTestSupport::runTask;

// Scripted system answers and a record of what was asked.
struct CapturePermissionsScript {
    bool preflight = false;
    bool userAnswer = false;
    std::vector<bool> probes; // answers in order; the last repeats
    int preflightCalls = 0, prompts = 0, probeCalls = 0, waits = 0;

    CapturePermissionRequestResult run()
    {
        // The callbacks capture this, so the script must stay alive until the request ends;
        // runTask hands back the finished result, which ensures that here.
        return runTask(CapturePermissions::requestSystemAudioAccess(
            [this] {
                ++preflightCalls;
                return preflight;
            },
            [this] {
                ++prompts;
                return userAnswer;
            },
            [this]() -> QCoro::Task<bool> {
                // The index stops at the last entry: with {false, false, true} calls 0, 1 and 2
                // read their own entries and a call 3 would read true again. An empty list means
                // that access is refused each time.
                const bool answer = probes.empty() ? false : probes[std::min<std::size_t>(probeCalls, probes.size() - 1)];
                ++probeCalls;
                co_return answer;
            },
            [this](std::chrono::nanoseconds duration) -> QCoro::Task<void> {
                // Each pause between probes must be 250 ms; the callback returns at once, so
                // retries cost the test no time.
                EXPECT_EQ(duration.count(), 250'000'000);
                ++waits;
                co_return;
            }));
    }
};

class CapturePermissionsTests : public ::testing::Test {
protected:
    // The memory belongs to the process, not to the fixture, so marks left by one test would
    // otherwise decide whether the next one prompts.
    void SetUp() override { CapturePermissions::systemAudioMemory() = {}; }
    void TearDown() override { CapturePermissions::systemAudioMemory() = {}; }
    static CapturePermissions::SystemAudioMemory& memory() { return CapturePermissions::systemAudioMemory(); }
    static void expectGrantedMarks()
    {
        EXPECT_TRUE(memory().didRequestSystemAudioThisProcess);
        EXPECT_TRUE(memory().cachedSystemAudioGranted);
        EXPECT_FALSE(memory().didOpenSystemAudioSettingsThisProcess);
    }
};

TEST_F(CapturePermissionsTests, AllowedAtLaunchOrLaterIsGrantedWithTheMarks)
{
    CapturePermissionsScript allowed;
    allowed.preflight = true;
    EXPECT_EQ(allowed.run(), CapturePermissionRequestResult::granted);
    EXPECT_EQ(allowed.probeCalls, 0);
    EXPECT_EQ(allowed.prompts, 0);
    expectGrantedMarks();

    memory() = {};
    // With a settings visit on record and preflight still false, the single successful probe has
    // to grant access without a prompt and also clear the settings mark.
    memory().didOpenSystemAudioSettingsThisProcess = true;
    CapturePermissionsScript allowedMeanwhile;
    allowedMeanwhile.probes = {true};
    EXPECT_EQ(allowedMeanwhile.run(), CapturePermissionRequestResult::granted);
    EXPECT_EQ(allowedMeanwhile.probeCalls, 1);
    EXPECT_EQ(allowedMeanwhile.prompts, 0);
    expectGrantedMarks();
}

TEST_F(CapturePermissionsTests, RefusalPromptsOnceThenProbesFourTimesWithoutAPrompt)
{
    CapturePermissionsScript first;
    EXPECT_EQ(first.run(), CapturePermissionRequestResult::denied);
    EXPECT_EQ(first.prompts, 1);
    EXPECT_EQ(first.probeCalls, 2) << "one probe before the prompt and one after, neither retried";
    EXPECT_EQ(first.waits, 0);
    EXPECT_TRUE(memory().didRequestSystemAudioThisProcess);
    EXPECT_FALSE(memory().cachedSystemAudioGranted);

    // The memory is deliberately not cleared here: the mark left by the first request is what
    // replaces the prompt with four probes and the three waits between them.
    CapturePermissionsScript second;
    EXPECT_EQ(second.run(), CapturePermissionRequestResult::denied);
    EXPECT_EQ(second.prompts, 0);
    EXPECT_EQ(second.probeCalls, 4);
    EXPECT_EQ(second.waits, 3);
}

TEST_F(CapturePermissionsTests, RestartIsRequiredAfterAYesOrOpenedSettingsThatStillFail)
{
    struct Case {
        const char* name;
        bool userAnswer;
        bool requestedBefore;
        bool settingsOpened;
        CapturePermissionRequestResult expected;
        int prompts;
        int probes;
    };
    // A yes costs five probes, one before the prompt and four after it, where a no costs two.
    // Without a prompt there are four, and only the settings mark turns the same failure from
    // denied into restartRequired.
    const Case cases[] = {
        {"user said yes, access still refused", true, false, false, CapturePermissionRequestResult::restartRequired,
         1, 5},
        {"settings opened, access still refused", false, true, true, CapturePermissionRequestResult::restartRequired,
         0, 4},
        {"requested before, settings not opened", false, true, false, CapturePermissionRequestResult::denied, 0, 4},
    };
    for (const Case& c : cases) {
        memory() = {};
        memory().didRequestSystemAudioThisProcess = c.requestedBefore;
        memory().didOpenSystemAudioSettingsThisProcess = c.settingsOpened;
        memory().cachedSystemAudioGranted = true; // cleared by any failing request
        CapturePermissionsScript script;
        script.userAnswer = c.userAnswer;
        EXPECT_EQ(script.run(), c.expected) << c.name;
        EXPECT_EQ(script.prompts, c.prompts) << c.name;
        EXPECT_EQ(script.probeCalls, c.probes) << c.name;
        EXPECT_FALSE(memory().cachedSystemAudioGranted) << c.name;
    }
}

TEST_F(CapturePermissionsTests, ProbeThatSucceedsOnARetryGrants)
{
    memory().didRequestSystemAudioThisProcess = true;
    CapturePermissionsScript script;
    // Success on the third probe ends the retries, so there are two waits and no fourth probe.
    script.probes = {false, false, true};
    EXPECT_EQ(script.run(), CapturePermissionRequestResult::granted);
    EXPECT_EQ(script.probeCalls, 3);
    EXPECT_EQ(script.waits, 2);
    expectGrantedMarks();
}

TEST_F(CapturePermissionsTests, MicrophoneAndCameraNeedNoPermissionAndKindsHaveTitles)
{
    using KestraneMac::CapturePermissionKind;
    EXPECT_EQ(runTask(CapturePermissions::requestAccess(CapturePermissionKind::microphone)),
              CapturePermissionRequestResult::granted);
    EXPECT_EQ(runTask(CapturePermissions::requestAccess(CapturePermissionKind::camera)),
              CapturePermissionRequestResult::granted);
    // Comparing the whole list checks the order of allCapturePermissionKinds as well as the
    // titles.
    QStringList titles;
    for (CapturePermissionKind kind : KestraneMac::allCapturePermissionKinds)
        titles << KestraneMac::capturePermissionTitle(kind);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Microphone"), QStringLiteral("System audio"),
                                   QStringLiteral("Camera")}));
}

} // namespace
