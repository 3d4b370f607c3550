// The application delegate: the quit gate with and without its closures, the
// duplicate main-window rule, first-run sizing once per user, activity reports
// the capture kept when a quit cannot be refused, and the application icon
// read from the bundle's resources, and the face widgets start in.
#include <KestraneMac/Shell/KestraneAppDelegate.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSettings>
#include <QTest>
#include <QWidget>

#include <csignal>

#include <gtest/gtest.h>

namespace KestraneAppDelegateTests {

using KestraneMac::KestraneAppDelegate;
using KestraneMac::KestraneRestoredWindow;
using Reply = KestraneMac::KestraneAppDelegate::TerminateReply;

// The tests drive the application delegate directly, over a settings file in a temporary folder
// and with counting closures in place of real activation and termination. A quit request passes a
// gate: canTerminate decides first, a refusal runs onBlockedTermination and activate, and a safe
// quit asks onSafeTermination whether a held relaunch takes over. The harness leaves the gate's
// closures unset until installClosures runs, so both states can be tested. The remaining tests
// cover the duplicate-window plan, first-launch sizing remembered in the settings, capture
// recovery on forced exits, and the icon, fonts and colours.
struct AppDelegateHarness {
    AppDelegateHarness() : settings(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat), delegate(&settings)
    {
        // Counting replaces the real effects, so a granted quit shows as a number and the test
        // process goes on running.
        delegate.activate = [this] { ++activations; };
        delegate.terminate = [this] { ++terminations; };
    }
    void installClosures()
    {
        delegate.canTerminate = [this] { return safe; };
        delegate.onBlockedTermination = [this] { ++blocked; };
        // Returning true means that a held relaunch takes over, which turns the gate's answer into
        // cancel although quitting is safe.
        delegate.onSafeTermination = [this] {
            ++relaunchAsks;
            return relaunchHeld;
        };
    }
    // The declaration order matters: the settings file lies in the folder and the delegate is
    // given a pointer to the settings, so each is built before what uses it and destroyed after
    // it.
    KestraneTestSupport::TemporaryFolder folder;
    QSettings settings;
    KestraneAppDelegate delegate;
    bool safe = true;
    bool relaunchHeld = false;
    int activations = 0;
    int terminations = 0;
    int blocked = 0;
    int relaunchAsks = 0;
};

TEST(AppDelegateQuitGate, UnsetClosuresQuit)
{
    AppDelegateHarness h;
    EXPECT_EQ(h.delegate.applicationShouldTerminate(), Reply::terminateNow);
    // Asking for the reply alone terminates nothing; requestQuit acts on it, so the count is 1
    // after both calls and not 2.
    h.delegate.requestQuit();
    EXPECT_EQ(h.terminations, 1);
    EXPECT_EQ(h.activations, 0);
}

TEST(AppDelegateQuitGate, DecisionsByTable)
{
    struct Case {
        const char* name;
        bool safe;
        bool relaunchHeld;
        Reply reply;
        int blocked;
        int activations;
        int relaunchAsks;
    };
    // The unsafe row holds a relaunch on purpose: its expected 0 asks show that safety is checked
    // before the relaunch is considered.
    const std::vector<Case> cases{
        {"unsafe: refused, explained, brought forward; the relaunch is not asked", false, true, Reply::cancel, 1, 1, 0},
        {"safe with a held relaunch: the update takes over", true, true, Reply::cancel, 0, 0, 1},
        {"safe: quits", true, false, Reply::terminateNow, 0, 0, 1},
    };
    for (const auto& test : cases) {
        // A new harness for each row starts the counters at zero, so the expected numbers belong
        // to that row alone.
        AppDelegateHarness h;
        h.installClosures();
        h.safe = test.safe;
        h.relaunchHeld = test.relaunchHeld;
        h.delegate.requestQuit();
        // Both cancel rows expect 0 terminations; the blocked and activation counts tell them
        // apart, 1 and 1 for a refusal, 0 and 0 when the update takes over.
        EXPECT_EQ(h.terminations, test.reply == Reply::terminateNow ? 1 : 0) << test.name;
        EXPECT_EQ(h.blocked, test.blocked) << test.name;
        EXPECT_EQ(h.activations, test.activations) << test.name;
        EXPECT_EQ(h.relaunchAsks, test.relaunchAsks) << test.name;
    }
}

TEST(AppDelegateQuitGate, SafeTerminationUnsetQuitsAfterTheCheck)
{
    AppDelegateHarness h;
    h.delegate.canTerminate = [] { return true; };
    EXPECT_EQ(h.delegate.applicationShouldTerminate(), Reply::terminateNow);
    h.delegate.canTerminate = [] { return false; };
    EXPECT_EQ(h.delegate.applicationShouldTerminate(), Reply::cancel);
    // The single activation comes from the refusal, which brings the application forward even with
    // onBlockedTermination unset.
    EXPECT_EQ(h.activations, 1);
}

TEST(AppDelegateWindows, DuplicateMainWindowsByTable)
{
    using Plan = KestraneAppDelegate::DuplicateRemoval;
    struct Case {
        const char* name;
        std::vector<KestraneRestoredWindow> windows;
        Plan plan;
    };
    // Each window gives its identifier, whether it is a panel, whether it can become main and
    // whether it is key. A plan names the index that stays, then those that close, counted over
    // the whole list. In the last row "settings" is key but no candidate, so the first candidate,
    // index 1, stays and index 2 closes. "main" and "main-" prefixes match, "mainly" does not, and
    // fewer than two candidates give an empty plan.
    const std::vector<Case> cases{
        {"second one key: the first closes", {{"main", false, true, false}, {"main-1", false, true, true}}, {1, {0}}},
        {"none key: the first stays", {{"main", false, true, false}, {"main-1", false, true, false}, {"main-2", false, true, false}},
         {0, {1, 2}}},
        {"a panel named main is no candidate", {{"main", true, true, false}, {"main", false, true, false}}, {}},
        {"other identifiers stay", {{"mainly", false, true, false}, {"main", false, true, false}, {"", false, true, false}}, {}},
        {"windows that cannot become main stay", {{"main", false, false, true}, {"main-2", false, true, false}}, {}},
        {"one window", {{"main", false, true, true}}, {}},
        {"others untouched", {{"settings", false, true, true}, {"main-a", false, true, false}, {"main", false, true, false}},
         {1, {2}}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(KestraneAppDelegate::planDuplicateMainWindowRemoval(test.windows), test.plan) << test.name;
}

TEST(AppDelegateWindows, FirstLaunchSizesTheMainWindowOnce)
{
    AppDelegateHarness h;
    QWidget window;
    window.setObjectName(QStringLiteral("main"));
    window.resize(300, 200);
    h.delegate.applicationDidFinishLaunching(&window);
    EXPECT_EQ(h.activations, 1);
    // The size is checked only after pending events have run, so the delegate may apply it later
    // than the call itself.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(1280, 820));
    EXPECT_TRUE(h.settings.value(KestraneAppDelegate::initialWindowSizeAppliedKey).toBool());

    // The same settings now hold the key, so a second launch must leave this different size alone.
    window.resize(400, 300);
    h.delegate.applicationDidFinishLaunching(&window);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(400, 300));
}

TEST(AppDelegateWindows, FirstLaunchWithoutAWindowStillSetsTheKey)
{
    AppDelegateHarness h;
    // A null window is allowed, and the first launch still counts as used up.
    h.delegate.applicationDidFinishLaunching(nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.settings.value(KestraneAppDelegate::initialWindowSizeAppliedKey).toBool());
}

TEST(AppDelegateActivity, ReportsResignAndBecomeActive)
{
    AppDelegateHarness h;
    h.delegate.applicationDidResignActive(); // unset: nothing
    std::vector<bool> reports;
    h.delegate.onApplicationActivityChanged = [&](bool active) { reports.push_back(active); };
    h.delegate.applicationDidResignActive();
    h.delegate.applicationDidBecomeActive();
    // Two entries only: the call made before the closure was set is not reported later.
    EXPECT_EQ(reports, (std::vector<bool>{false, true}));
}

struct AppDelegateTestRecovery final : KestraneMac::KestraneCaptureRecovery {
    void persistActiveCaptureRecoveryBeforeExit() override { ++persisted; }
    int persisted = 0;
};

TEST(AppDelegateActivity, AQuitThatCannotBeRefusedKeepsTheCaptureOnce)
{
    AppDelegateHarness h;
    AppDelegateTestRecovery recovery;
    h.delegate.captureRecovery = &recovery;
    h.delegate.applicationWillTerminate(); // no closures yet: nothing to ask
    h.installClosures();
    // The closures now exist and safe is still true, so there is no capture to keep and the count
    // stays 0.
    h.delegate.applicationWillTerminate();
    EXPECT_EQ(recovery.persisted, 0);
    h.safe = false;
    h.delegate.applicationWillTerminate();
    // Termination can be announced more than once; the second unsafe call must not persist again.
    h.delegate.applicationWillTerminate();
    EXPECT_EQ(recovery.persisted, 1);
}

TEST(AppDelegateActivity, SigtermWhileRecordingKeepsTheCaptureAndEnds)
{
    AppDelegateHarness h;
    AppDelegateTestRecovery recovery;
    h.delegate.captureRecovery = &recovery;
    // This has to come before the raise, because the default action of SIGTERM would end the test
    // process.
    h.delegate.install();
    h.installClosures();
    h.safe = false;
    ASSERT_EQ(::raise(SIGTERM), 0);
    // The signal is acted on through the event loop, so the test waits up to five seconds. It
    // terminates although safe is false: a signal does not pass the quit gate.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.terminations == 1; }, 5000));
    EXPECT_EQ(recovery.persisted, 1);
    EXPECT_EQ(h.blocked, 0); // not a request: nobody is asked
}

// The icon as the artwork's file gives it, kept no larger than a desktop
// draws a window's icon; none from a missing or unreadable file.
TEST(AppDelegateIcon, TheBundlesIconIsKeptAtTheSizeADesktopShows)
{
    KestraneTestSupport::TemporaryFolder folder;
    // The lambda returns nothing because ASSERT_TRUE needs a void function; a failed save leaves
    // only the lambda, not the test.
    const auto write = [&](int side) {
        // Left half blue, right half orange: the scaled icon keeps the picture.
        QImage artwork(side, side, QImage::Format_ARGB32);
        artwork.fill(QColor(0, 0, 255));
        // The temporary painter is destroyed at the end of this statement, which finishes the
        // painting before the image is saved.
        QPainter(&artwork).fillRect(side / 2, 0, side - side / 2, side, QColor(255, 128, 0));
        ASSERT_TRUE(artwork.save(folder.filePath(QStringLiteral("KestraneIcon.png")), "PNG"));
    };
    // Larger artwork is scaled down to the limit, while 128 is kept as it is and never enlarged.
    const struct {
        int artwork;
        int kept;
    } sizes[] = {{512, KestraneAppDelegate::largestIconSide}, {1024, KestraneAppDelegate::largestIconSide}, {128, 128}};
    for (const auto& size : sizes) {
        write(size.artwork);
        const auto icon = KestraneAppDelegate::applicationIconIn(folder.path());
        ASSERT_TRUE(icon) << size.artwork;
        const QList<QSize> available = icon->availableSizes();
        ASSERT_EQ(available.size(), 1) << size.artwork;
        EXPECT_EQ(available.front(), QSize(size.kept, size.kept)) << size.artwork;
        const QImage kept = icon->pixmap(available.front()).toImage();
        // The samples lie at a quarter and three quarters of the width, far from the colour edge
        // where scaling may blend. For 128 they are x 32 and 96, with the edge at 64.
        EXPECT_EQ(kept.pixelColor(size.kept / 4, size.kept / 2), QColor(0, 0, 255)) << size.artwork;
        EXPECT_EQ(kept.pixelColor(size.kept * 3 / 4, size.kept / 2), QColor(255, 128, 0)) << size.artwork;
    }

    EXPECT_FALSE(KestraneAppDelegate::applicationIconIn(std::nullopt));
    QFile::remove(folder.filePath(QStringLiteral("KestraneIcon.png")));
    EXPECT_FALSE(KestraneAppDelegate::applicationIconIn(folder.path()));
    QFile garbage(folder.filePath(QStringLiteral("KestraneIcon.png")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a picture");
    // Closing flushes the bytes to disk, so the next read finds a file with the right name that
    // does not decode.
    garbage.close();
    EXPECT_FALSE(KestraneAppDelegate::applicationIconIn(folder.path()));
}

// Every widget starts in the interface face, the window's menus and a field
// laid out before any font of its own is set among them, and plain widgets
// take the design system's colours.
TEST(AppDelegateLaunch, WidgetsStartInTheDesignSystemsFaceAndColours)
{
    KestraneAppDelegate delegate;
    // This runs before any widget below is made, so their fonts and palettes are the ones they
    // start with.
    delegate.applicationWillFinishLaunching();
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    QLineEdit field(QStringLiteral("Search"));
    const QFont interface = KestraneMac::KestraneFont::ktInterface();
    // Qt can hold application fonts per widget class, so menu bar, menu and field are each
    // checked. The casts give the braced list the single element type it needs.
    for (const QWidget* widget : {static_cast<const QWidget*>(window.menuBar()), static_cast<const QWidget*>(file),
                                  static_cast<const QWidget*>(&field)}) {
        EXPECT_EQ(widget->font().family(), interface.family()) << widget->metaObject()->className();
        EXPECT_EQ(widget->font().pixelSize(), interface.pixelSize()) << widget->metaObject()->className();
    }
    EXPECT_EQ(field.palette().color(QPalette::Text), KestraneMac::KestraneColor::textPrimary());
    EXPECT_EQ(window.palette().color(QPalette::Window), KestraneMac::KestraneColor::canvas());
}

} // namespace KestraneAppDelegateTests
