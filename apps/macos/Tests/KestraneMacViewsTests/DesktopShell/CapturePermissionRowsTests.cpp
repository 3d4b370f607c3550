// The settings screen's capture permission rows over the real capability
// store and a system side whose prompts wait for the test: the control rule
// and quit titles as tables, then the rows by object name.
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneMac/Views/DesktopShell/CapturePermissionRows.h>

#include <KestraneMacTestSupport/CapabilityTestSupport.h>

#include <KestraneFoundation/BuildSettings.h>

#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using CapabilityTestSupport::CapabilityStoreClient;
using CapabilityTestSupport::CapabilityStoreGate;
using KestraneMac::CapturePermissionKind;
using KestraneMac::CapturePermissionRows;
using KestraneMac::MacCapabilityRequestResult;
using KestraneMac::MacCapabilityState;
using Control = KestraneMac::CapturePermissionRows::Control;

// Exercises the permission rows on two levels: first the static rules with plain values, then a
// live widget driven by mouse clicks. A click on a row's button goes through the store to the
// client fake, where a gate decides when the prompt ends and a preset answer decides how. The
// store's new state then replaces the control in that row, which the test finds by object name.
// Test and store share the same client, so gates and answers have to be in place before the click
// that uses them.
TEST(CapturePermissionRowRules, ControlPrecedenceAndQuitTitles)
{
    // Every case asks for the microphone's control; audio stands only for another kind whose
    // request or pending restart must not affect it.
    const auto mic = CapturePermissionKind::microphone;
    const auto audio = CapturePermissionKind::systemAudio;
    // The first cases set competing inputs to fix the precedence. With the microphone requesting,
    // awaiting a restart and available all at once, the running request wins; with the request
    // gone, the restart wins over denied. Only then does the state decide, and a missing state
    // reads the same as checking.
    const struct {
        std::optional<CapturePermissionKind> requesting;
        std::set<CapturePermissionKind> restart;
        std::optional<MacCapabilityState> state;
        Control expected;
    } cases[] = {
        {mic, {mic}, MacCapabilityState::available, Control::requesting},
        {std::nullopt, {mic}, MacCapabilityState::denied, Control::quit},
        {audio, {}, MacCapabilityState::needsRequest, Control::allow}, // another kind's request changes nothing
        {std::nullopt, {audio}, MacCapabilityState::available, Control::readyPill},
        {std::nullopt, {}, MacCapabilityState::available, Control::readyPill},
        {std::nullopt, {}, MacCapabilityState::needsRequest, Control::allow},
        {std::nullopt, {}, MacCapabilityState::denied, Control::openSettings},
        {std::nullopt, {}, MacCapabilityState::restricted, Control::restrictedPill},
        {std::nullopt, {}, MacCapabilityState::unavailable, Control::unavailablePill},
        {std::nullopt, {}, MacCapabilityState::checking, Control::checking},
        {std::nullopt, {}, std::nullopt, Control::checking},
    };
    int row = 0;
    for (const auto& c : cases)
        EXPECT_EQ(CapturePermissionRows::control(mic, c.requesting, c.restart, c.state), c.expected) << "case " << row++;

    namespace B = KestraneFoundation::BuildSettings;
    EXPECT_EQ(CapturePermissionRows::quitTitle(QString::fromLatin1(B::productionBundleIdentifier)), "Quit Kestrane");
    EXPECT_EQ(CapturePermissionRows::quitTitle(QString::fromLatin1(B::localBundleIdentifier)), "Quit Kestrane Local");
    EXPECT_EQ(CapturePermissionRows::quitTitle(QString::fromLatin1(B::developmentBundleIdentifier)), "Quit Kestrane Dev");
    // An unknown identifier and a missing one both get the development title, so that title is the
    // fallback as well as a match.
    EXPECT_EQ(CapturePermissionRows::quitTitle(QStringLiteral("com.example.other")), "Quit Kestrane Dev");
    EXPECT_EQ(CapturePermissionRows::quitTitle(std::nullopt), "Quit Kestrane Dev");
    EXPECT_EQ(CapturePermissionRows::quitTitle(QString::fromLatin1(B::productionBundleIdentifier).toUpper()),
              "Quit Kestrane Dev")
        << "compared exactly";
}

namespace {

struct PermissionRowsHarness {
    PermissionRowsHarness() : client(std::make_shared<CapabilityStoreClient>()), store(client), rows(store, [this] { ++quits; })
    {
        rows.resize(520, 160);
        rows.show();
        QApplication::processEvents();
    }
    // Gives the row for a key such as "camera". The control lookup below dereferences the result,
    // so the key has to name an existing row.
    QWidget* row(const char* key) { return KestraneTestSupport::screenChild<QWidget>(rows, QStringLiteral("settings.permission.") + key); }
    template <class T = QWidget>
    T* control(const char* key, const char* name)
    {
        // The search starts inside one row because the rows reuse the same control names;
        // "settings.permission.allow" occurs under the microphone, the system audio and the
        // camera.
        return KestraneTestSupport::screenChild<T>(*row(key), QString::fromLatin1(name));
    }

    // Declaration order matters: the store is built from the client and the rows from the store,
    // and destruction runs the other way, so the widget goes before the store it shows.
    std::shared_ptr<CapabilityStoreClient> client;
    KestraneMac::MacCapabilityStore store;
    int quits = 0;
    CapturePermissionRows rows;
};

} // namespace

TEST(CapturePermissionRowsView, AllowRequestsOnceAtATimeAndEachOutcomeShowsItsControl)
{
    PermissionRowsHarness h;
    auto micGate = std::make_shared<CapabilityStoreGate>();
    // The gate holds the microphone prompt open until it is released, which keeps the requesting
    // state on screen long enough to check. The other two kinds get preset answers and need no
    // release.
    h.client->promptGates[CapturePermissionKind::microphone] = micGate;
    h.client->answers[CapturePermissionKind::systemAudio] = MacCapabilityRequestResult::restartRequired;
    h.client->answers[CapturePermissionKind::camera] = MacCapabilityRequestResult::denied;

    QTest::mouseClick(h.control<QAbstractButton>("microphone", "settings.permission.allow"), Qt::LeftButton);
    // The request runs asynchronously after the click, so the test waits for the store to name the
    // kind before it looks for the progress control.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.store.requestingPermission() == CapturePermissionKind::microphone; }, 10000));
    QWidget* progress = h.control("microphone", "settings.permission.progress");
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->accessibleName(), "Requesting Microphone permission");
    // The camera's Allow does nothing while the microphone's request runs.
    QTest::mouseClick(h.control<QAbstractButton>("camera", "settings.permission.allow"), Qt::LeftButton);
    // The client logs each prompt it is asked for. A single entry after two clicks shows that the
    // camera's click never got as far as the client.
    EXPECT_EQ(h.client->prompts, std::vector<CapturePermissionKind>{CapturePermissionKind::microphone});
    KestraneTestSupport::saveScreenImage(h.rows, QStringLiteral("settings-permissions-requesting.png"));

    micGate->release();
    // Requests run one at a time, so the store has to clear this one before the next Allow click
    // can have an effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.store.requestingPermission(); }, 10000));
    auto* ready = h.control<KestraneMac::KestraneStatusPill>("microphone", "settings.permission.pill");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->title(), "READY");

    QTest::mouseClick(h.control<QAbstractButton>("systemAudio", "settings.permission.allow"), Qt::LeftButton);
    // The quit button exists only once the restartRequired answer has reached the row, so its
    // appearance is the condition waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.control("systemAudio", "settings.permission.quit") != nullptr; }, 10000));
    auto* quit = h.control<QAbstractButton>("systemAudio", "settings.permission.quit");
    // The expected title is worked out from the running build's own identifier, so the check holds
    // whichever build runs the tests.
    EXPECT_EQ(quit->text(), CapturePermissionRows::quitTitle(QString::fromLatin1(KestraneFoundation::BuildSettings::bundleIdentifier)));
    EXPECT_EQ(quit->toolTip(), "Quit and reopen so Screen & System Audio access can take effect.");
    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_EQ(h.quits, 1);

    // The same button that was ignored earlier now works, because no request is running; the
    // denied answer then swaps Allow for the button that opens the system settings.
    QTest::mouseClick(h.control<QAbstractButton>("camera", "settings.permission.allow"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.control("camera", "settings.permission.open-settings") != nullptr; }, 10000));
    QTest::mouseClick(h.control<QAbstractButton>("camera", "settings.permission.open-settings"), Qt::LeftButton);
    EXPECT_EQ(h.client->opened, std::vector<CapturePermissionKind>{CapturePermissionKind::camera});
    KestraneTestSupport::saveScreenImage(h.rows, QStringLiteral("settings-permissions-outcomes.png"));

    // Every row keeps its height and its tile whatever its control.
    for (const char* key : {"microphone", "systemAudio", "camera"})
        EXPECT_GE(h.row(key)->height(), 44) << key;
}
