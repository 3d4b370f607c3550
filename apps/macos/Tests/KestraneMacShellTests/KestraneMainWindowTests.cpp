// The main window over the application model: the quit gate driven through
// the real actions (the Quit command, the quit alert, the status menu's
// Quit), the alerts keyed on alertMessage, the commands' titles and states,
// the root view's choice and a window that only hides when closed.
#include <KestraneMacTestSupport/CaptureGuideCoordinatorTestSupport.h>
#include <KestraneMacTestSupport/LifecycleTestSupport.h>
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneMac/Views/CaptureGuide/CaptureGuideCommandRegistry.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideDocumentSection.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideHiddenPopover.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorState.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideRow.h>
#include <QLineEdit>
#include <QUndoStack>

#include <KestraneMac/Shell/KestraneAppDelegate.h>
#include <KestraneMac/Shell/KestraneMainWindow.h>
#include <KestraneMac/Shell/MacAppModelShell.h>
#include <KestraneMac/Shell/MenuBarStatusView.h>
#include <KestraneMac/Updates/KestraneUpdateCoordinator.h>

#include <KestraneFoundation/StartupDeferral.h>

#include <QAction>
#include <QMenuBar>
#include <QScopeGuard>
#include <QLabel>
#include <QDir>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace KestraneMainWindowTests {

using KestraneMac::CapturePhase;
using KestraneMac::KestraneMainWindow;

class MainWindowTestBackend final : public KestraneMac::UpdaterBackend {
public:
    void startUpdater() override { ++starts; }
    void checkForUpdates() override { ++checks; }
    bool canCheckForUpdates() const override { return true; }
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    int starts = 0;
    int checks = 0;
};

// The model over recording fakes, a real update coordinator over a fake
// updater, the real delegate (its terminate counted) and the main window.
struct MainWindowHarness {
    explicit MainWindowHarness(KestraneMac::MeetingWorkspaceViewFactory makeMeetingWorkspace = {})
        : defaults(harness.folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat)
        , delegate(&defaults)
        , updates(KestraneMac::KestraneUpdateChannel::dev,
                  [this] { return harness.model->terminationSafety().canTerminateSafely(); },
                  [this](KestraneMac::UpdaterDelegate&) {
                      auto made = std::make_unique<MainWindowTestBackend>();
                      backend = made.get();
                      return made;
                  })
    {
        delegate.terminate = [this] { ++terminations; };
        window = std::make_unique<KestraneMainWindow>(KestraneMainWindow::Context{
            *harness.model, updates, delegate, QStringLiteral("Kestrane Dev"),
            [](QWidget* parent) {
                auto* login = new QWidget(parent);
                login->setObjectName(QStringLiteral("loginView"));
                return login;
            },
            {}, {}, {}, nullptr, std::move(makeMeetingWorkspace)});
        KestraneMainWindow* shown = window.get();
        delegate.activate = [this, shown] {
            ++activations;
            shown->bringForward();
        };
    }
    void record() { harness.capture->setPhase(CapturePhase::Recording{QDateTime::currentDateTimeUtc(), 0}); }
    void idle() { harness.capture->setPhase(CapturePhase::Idle{}); }
    void showWindow()
    {
        window->show();
        QCoreApplication::processEvents();
    }

    MacAppModelTestSupport::ModelHarness harness;
    QSettings defaults;
    KestraneMac::KestraneAppDelegate delegate;
    MainWindowTestBackend* backend = nullptr;
    KestraneMac::KestraneUpdateCoordinator updates;
    std::unique_ptr<KestraneMainWindow> window;
    int terminations = 0;
    int activations = 0;
};

TEST(MainWindowQuitGate, BeforeTheWindowWasShownTheQuitCommandQuits)
{
    MainWindowHarness h;
    h.record();
    h.window->quitAction()->trigger();
    EXPECT_EQ(h.terminations, 1);
    EXPECT_FALSE(h.harness.model->alertMessage().has_value());
}

TEST(MainWindowQuitGate, UnsafeQuitIsRefusedExplainedAndRaisesTheWindow)
{
    MainWindowHarness h;
    h.showWindow();
    h.window->hide();
    h.record();
    h.window->quitAction()->trigger();
    EXPECT_EQ(h.terminations, 0);
    EXPECT_EQ(h.activations, 1);
    EXPECT_TRUE(h.window->isVisible());
    ASSERT_TRUE(h.harness.model->alertMessage().has_value());
    EXPECT_EQ(*h.harness.model->alertMessage(), QStringLiteral("Finish or discard the current capture before quitting Kestrane."));
    // The explanation shows in the general alert; OK clears it.
    ASSERT_TRUE(h.window->generalAlert()->isVisible());
    EXPECT_FALSE(h.window->quitAlert()->isVisible());
    EXPECT_EQ(h.window->generalAlert()->text(), *h.harness.model->alertMessage());
    h.window->generalAlert()->findChild<QPushButton*>(QStringLiteral("generalAlert.ok"))->click();
    EXPECT_FALSE(h.harness.model->alertMessage().has_value());
    EXPECT_FALSE(h.window->generalAlert()->isVisible());
}

TEST(MainWindowQuitGate, TheQuitAlertsQuitGoesThroughTheGate)
{
    MainWindowHarness h;
    h.showWindow();
    h.record();
    h.harness.model->setAlertMessage(KestraneMainWindow::screenAudioRestartMessage);
    ASSERT_TRUE(h.window->quitAlert()->isVisible());
    EXPECT_FALSE(h.window->generalAlert()->isVisible());
    EXPECT_EQ(h.window->quitAlert()->windowTitle(), QStringLiteral("Quit Kestrane Dev?"));
    // Recording: the quit is refused and its reason replaces the restart text.
    h.window->quitAlert()->findChild<QPushButton*>(QStringLiteral("quitAlert.quit"))->click();
    EXPECT_EQ(h.terminations, 0);
    EXPECT_FALSE(h.window->quitAlert()->isVisible());
    ASSERT_TRUE(h.window->generalAlert()->isVisible());
    EXPECT_EQ(h.window->generalAlert()->text(), QStringLiteral("Finish or discard the current capture before quitting Kestrane."));

    // "Not Now" only clears the message.
    h.harness.model->setAlertMessage(KestraneMainWindow::screenAudioRestartMessage);
    h.window->quitAlert()->findChild<QPushButton*>(QStringLiteral("quitAlert.notNow"))->click();
    EXPECT_FALSE(h.harness.model->alertMessage().has_value());
    EXPECT_EQ(h.terminations, 0);

    // Idle: the alert's quit terminates.
    h.idle();
    h.harness.model->setAlertMessage(KestraneMainWindow::screenAudioRestartMessage);
    h.window->quitAlert()->findChild<QPushButton*>(QStringLiteral("quitAlert.quit"))->click();
    EXPECT_EQ(h.terminations, 1);
    EXPECT_FALSE(h.harness.model->alertMessage().has_value());
}

TEST(MainWindowQuitGate, ASafeQuitWithAHeldRelaunchResumesItInsteadOfQuitting)
{
    MainWindowHarness h;
    h.showWindow();
    h.record();
    int relaunches = 0;
    // The updater wants to relaunch while a capture records: it is held.
    ASSERT_TRUE(h.updates.shouldPostponeRelaunch([&] { ++relaunches; }));
    EXPECT_EQ(h.updates.status(), KestraneMac::KestraneUpdateStatus::waitingForSafeQuit);
    h.window->quitAction()->trigger();
    EXPECT_EQ(relaunches, 0);
    EXPECT_EQ(h.terminations, 0);

    h.idle();
    h.harness.model->setAlertMessage(std::nullopt);
    h.window->quitAction()->trigger();
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(h.terminations, 0);
    EXPECT_FALSE(h.updates.holdsPostponedRelaunch());
    // Nothing held any more: the next quit quits.
    h.window->quitAction()->trigger();
    EXPECT_EQ(h.terminations, 1);
}

TEST(MainWindowQuitGate, TheStatusMenusQuitUsesTheSameGate)
{
    MainWindowHarness h;
    h.showWindow();
    KestraneMac::MacAppModelStatusModel statusModel(*h.harness.model, nullptr, {});
    KestraneMac::MenuBarStatusView status(statusModel, {[&] { h.window->bringForward(); },
                                                        [&] { h.delegate.requestQuit(); }, {},
                                                        QStringLiteral("Kestrane Dev")});
    // The menu rebuilds on every change; its old body goes later.
    const auto settle = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };
    h.record();
    settle();
    // While unsafe the menu offers no Quit; its reason is the tooltip.
    auto* quit = status.findChild<QPushButton*>(QStringLiteral("menuBarQuit"));
    ASSERT_NE(quit, nullptr);
    EXPECT_FALSE(quit->isEnabled());
    EXPECT_EQ(quit->toolTip(), QStringLiteral("Finish or discard the current capture before quitting Kestrane."));
    h.idle();
    settle();
    quit = status.findChild<QPushButton*>(QStringLiteral("menuBarQuit"));
    ASSERT_TRUE(quit->isEnabled());
    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_EQ(h.terminations, 1);
}

TEST(MainWindowQuitGate, TheSidebarsQuitAndUpdateUsesTheSameGate)
{
    MainWindowHarness h;
    h.showWindow();
    KestraneMac::SidebarUpdateStatus notice(
        h.updates, KestraneMac::sidebarUpdateInputsOf(*h.harness.model, [&] { h.delegate.requestQuit(); }));
    // A downloaded update waits for the quit.
    EXPECT_FALSE(h.updates.willInstallUpdateOnQuit([] {}));
    notice.refresh();
    auto* action = notice.findChild<QPushButton*>(QStringLiteral("sidebarUpdateAction"));
    ASSERT_NE(action, nullptr);
    h.record();
    notice.refresh();
    EXPECT_FALSE(action->isEnabled());
    EXPECT_EQ(notice.findChild<QLabel*>(QStringLiteral("sidebarUpdateReason"))->text(),
              QStringLiteral("Finish or discard the active capture first."));
    h.idle();
    notice.refresh();
    ASSERT_TRUE(action->isEnabled());
    action->click();
    EXPECT_EQ(h.terminations, 1);
}

TEST(MainWindowCommands, TitlesAndStatesFollowTheModel)
{
    MainWindowHarness h;
    h.showWindow();
    EXPECT_EQ(h.window->objectName(), QStringLiteral("main"));
    EXPECT_EQ(h.window->windowTitle(), QStringLiteral("Kestrane Dev"));
    EXPECT_EQ(h.window->quitAction()->text(), QStringLiteral("Quit Kestrane Dev"));
    EXPECT_EQ(h.window->quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(h.window->newCaptureAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    EXPECT_EQ(h.window->refreshAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    EXPECT_EQ(h.window->checkForUpdatesAction()->text(), QStringLiteral("Check for Updates…"));
    // Signed out: no new capture and no refresh.
    EXPECT_FALSE(h.window->newCaptureAction()->isEnabled());
    EXPECT_FALSE(h.window->refreshAction()->isEnabled());

    const std::vector<std::pair<CapturePhase, QString>> cases{
        {CapturePhase::Idle{}, QStringLiteral("New Capture")},
        {CapturePhase::Recording{QDateTime::currentDateTimeUtc(), 0}, QStringLiteral("View Live Capture")},
        {CapturePhase::Paused{QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), 0},
         QStringLiteral("View Live Capture")},
        {CapturePhase::Preparing{}, QStringLiteral("New Capture")},
        {CapturePhase::Finalizing{}, QStringLiteral("New Capture")},
        {CapturePhase::Failed{QStringLiteral("x")}, QStringLiteral("New Capture")},
    };
    for (const auto& [phase, title] : cases) {
        h.harness.capture->setPhase(phase);
        EXPECT_EQ(h.window->newCaptureAction()->text(), title);
    }

    // Showing the window started the updater once its first frame was drawn;
    // the command asks for a check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.backend != nullptr && h.backend->starts == 1; }, 10000));
    h.window->checkForUpdatesAction()->trigger();
    EXPECT_EQ(h.backend->checks, 1);
    // Showing again starts it again, which the coordinator ignores.
    h.window->hide();
    h.showWindow();
    EXPECT_EQ(h.backend->starts, 1);
}

TEST(MainWindowRootView, TheMeetingWorkspaceTitlesTheWindowWithTheApplicationsName)
{
    MainWindowHarness h([](QWidget* parent) {
        auto* workspace = new QWidget(parent);
        workspace->setObjectName(QStringLiteral("meetingWorkspace"));
        return workspace;
    });
    h.harness.model->setIsBootstrapping(false);
    h.harness.model->setIsAuthenticated(true);
    h.showWindow();
    // What a note's page left there.
    h.window->setWindowTitle(QStringLiteral("Site walk"));
    h.harness.model->setIsMeetingWorkspacePresented(true);
    ASSERT_EQ(h.window->rootView()->currentWidget()->objectName(), QStringLiteral("meetingWorkspace"));
    EXPECT_EQ(h.window->windowTitle(), QStringLiteral("Kestrane"));
}

// The sign-in view has one title, the application's display name, at the
// first start and after a sign-out alike.
TEST(MainWindowRootView, TheSignInViewAfterASignOutTakesTheWindowsOwnName)
{
    MainWindowHarness h;
    h.harness.model->setIsBootstrapping(false);
    h.showWindow();
    EXPECT_EQ(h.window->windowTitle(), QStringLiteral("Kestrane Dev"));
    h.harness.model->setIsAuthenticated(true);
    ASSERT_TRUE(h.window->rootView()->desktopShell());
    // What a note's page left there.
    h.window->setWindowTitle(QStringLiteral("Site walk"));
    h.harness.model->setIsAuthenticated(false);
    ASSERT_EQ(h.window->rootView()->currentWidget(), h.window->rootView()->loginView());
    EXPECT_EQ(h.window->windowTitle(), QStringLiteral("Kestrane Dev"));
}

TEST(MainWindowCommands, ClosingOnlyHidesAndTheMinimumSizeFollowsTheMeetingWorkspace)
{
    MainWindowHarness h;
    h.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
    EXPECT_EQ(h.window->minimumSize(), QSize(1180, 700));
    const QRect before = h.window->geometry();
    // A meeting capture runs: the window takes the narrow meeting layout.
    h.harness.model->setIsMeetingWorkspacePresented(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.window->minimumSize() == QSize(400, 640); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.window->geometry().width() <= 440; }, 2000))
        << h.window->geometry().width();
    EXPECT_LT(h.window->geometry().width(), before.width());
    // It ends: the window comes back.
    h.harness.model->setIsMeetingWorkspacePresented(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.window->minimumSize() == QSize(1180, 700); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.window->geometry().width() >= 1180; }, 2000))
        << h.window->geometry().width();
    // The close is refused (the window is not closed, let alone deleted) and
    // the window only hides.
    ASSERT_TRUE(h.window->isVisible());
    EXPECT_FALSE(h.window->close());
    EXPECT_FALSE(h.window->isVisible());
    EXPECT_FALSE(h.window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(h.terminations, 0);
    // The window object stays for the next showing.
    h.window->bringForward();
    EXPECT_TRUE(h.window->isVisible());
}

// Where the user left the window it comes back: when shown again after
// closing, and in the next launch's window over the same settings.
TEST(MainWindowCommands, TheUpdaterStartsOnceTheFirstFrameIsDrawn)
{
    MainWindowHarness h;
    QSignalSpy drawn(h.window.get(), &KestraneMainWindow::firstFrameDrawn);
    h.window->show();
    // The update check's set-up would delay the frame: nothing started yet.
    EXPECT_TRUE(h.backend == nullptr || h.backend->starts == 0);
    ASSERT_TRUE(drawn.count() == 1 || drawn.wait(10000));
    ASSERT_NE(h.backend, nullptr);
    EXPECT_EQ(h.backend->starts, 1);
}

// A start that holds work for its first frame draws that frame without the
// menus; they are built, in their states, once it is drawn.
TEST(MainWindowCommands, AHeldStartBuildsTheMenusAfterTheFirstFrame)
{
    KestraneFoundation::StartupDeferral::hold();
    auto release = qScopeGuard([] { KestraneFoundation::StartupDeferral::release(); });
    MainWindowHarness h;
    QObject::connect(h.window.get(), &KestraneMainWindow::firstFrameDrawn, h.window.get(),
            [] { KestraneFoundation::StartupDeferral::release(); });
    EXPECT_EQ(h.window->quitAction(), nullptr);
    EXPECT_TRUE(h.window->menuBar()->actions().isEmpty());
    // Changes the commands follow, before they exist.
    h.record();
    h.idle();

    QSignalSpy drawn(h.window.get(), &KestraneMainWindow::firstFrameDrawn);
    h.window->show();
    ASSERT_TRUE(drawn.count() == 1 || drawn.wait(10000));
    ASSERT_NE(h.window->quitAction(), nullptr);
    EXPECT_EQ(h.window->quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(h.window->menuBar()->actions().size(), 5);
    EXPECT_EQ(h.window->newCaptureAction()->text(), QStringLiteral("New Capture"));
    EXPECT_FALSE(h.window->newCaptureAction()->isEnabled());
    EXPECT_FALSE(h.window->refreshAction()->isEnabled());
    h.record();
    EXPECT_EQ(h.window->newCaptureAction()->text(), QStringLiteral("View Live Capture"));
}

TEST(MainWindowCommands, TheWindowComesBackWhereItWasLeft)
{
    const QRect left(QPoint(140, 90), QSize(1300, 860));
    MainWindowHarness h;
    h.showWindow();
    h.window->setGeometry(left);
    QCoreApplication::processEvents();
    h.window->close();
    ASSERT_FALSE(h.window->isVisible());
    // Placed elsewhere while hidden (as a window manager may): showing it again puts it back.
    h.window->move(0, 0);
    h.window->bringForward();
    EXPECT_EQ(h.window->geometry(), left);

    // The next launch's window over the same settings, first-run sizing included.
    h.window.reset();
    h.window = std::make_unique<KestraneMainWindow>(KestraneMainWindow::Context{
        *h.harness.model, h.updates, h.delegate, QStringLiteral("Kestrane Dev"),
        [](QWidget* parent) { return new QWidget(parent); }, {}, {}});
    h.delegate.activate = [&h] { h.window->bringForward(); };
    h.showWindow();
    h.delegate.applicationDidFinishLaunching(h.window.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(h.window->geometry(), left);
}

TEST(MainWindowRootView, LaunchingThenSignInThenSignedInContent)
{
    MainWindowHarness h;
    KestraneMac::RootView* root = h.window->rootView();
    EXPECT_EQ(root->currentWidget()->objectName(), QStringLiteral("launchingView"));
    EXPECT_EQ(root->currentWidget()->accessibleName(), QStringLiteral("Opening Kestrane"));
    EXPECT_TRUE(root->grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("main-window-launching.png"))));
    h.showWindow();
    // Nothing stored: bootstrap ends signed out, at the sign-in view.
    ASSERT_TRUE(h.harness.waitUntil([&] { return !h.harness.model->isBootstrapping(); }));
    EXPECT_EQ(root->currentWidget()->objectName(), QStringLiteral("loginView"));
    EXPECT_TRUE(h.window->hasBootstrapped());
}

// Copied texts, kept instead of the system clipboard.
struct MainWindowClipboard final : KestraneMac::CaptureGuideClipboard {
    std::vector<QString> texts;
    void setText(const QString& text) override { texts.push_back(text); }
};

// A live-notes block of an owned, loaded capture inside the main window.
struct MainWindowLiveNotes {
    MainWindowHarness h;
    KestraneMacTests::CaptureGuideCoordinatorFixture engine;
    std::shared_ptr<MainWindowClipboard> clipboard = std::make_shared<MainWindowClipboard>();
    KestraneMac::CaptureGuideInspectorState inspector;
    KestraneMac::CaptureGuideDocumentSection* block = nullptr;

    QAction* action(const char* name) { return h.window->findChild<QAction*>(QString::fromLatin1(name)); }
    KestraneMac::CaptureGuideRow* row(const QString& id)
    {
        for (auto* row : block->findChildren<KestraneMac::CaptureGuideRow*>())
            if (row->itemID() == id && row->isVisible())
                return row;
        return nullptr;
    }
    bool addBlock()
    {
        engine.api.guideFallback = [](const QString& id) {
            auto snapshot = KestraneMacTests::captureGuideTestSnapshot(id, 2);
            snapshot.sections[0].items[0].detail = QStringLiteral("Closed at noon");
            return snapshot;
        };
        KestraneMac::CaptureGuideViewEnvironment environment;
        environment.coordinator = &engine.coordinator;
        environment.playback = &engine.playback;
        environment.clipboard = clipboard;
        block = new KestraneMac::CaptureGuideDocumentSection(environment, QStringLiteral("cap-1"), &inspector, h.window.get());
        block->setGeometry(0, 40, 700, 600);
        h.showWindow();
        block->show();
        h.window->activateWindow();
        return QTest::qWaitForWindowActive(h.window.get())
            && QTest::qWaitFor([this] { return row(QStringLiteral("check")) != nullptr; }, 10000);
    }
};

TEST(MainWindowLiveNotesCommands, WithoutABlockEveryCommandIsDisabled)
{
    MainWindowHarness h;
    h.showWindow();
    for (const char* name : {"liveNotes.copyText", "liveNotes.hideItem", "liveNotes.restoreHidden", "liveNotes.showSource",
                             "liveNotes.toggleInspector", "liveNotes.addNote", "liveNotes.retrySync"}) {
        QAction* action = h.window->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_TRUE(action) << name;
        EXPECT_FALSE(action->isEnabled()) << name;
    }
    EXPECT_EQ(h.window->findChild<QAction*>(QStringLiteral("liveNotes.hideItem"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    EXPECT_EQ(h.window->findChild<QAction*>(QStringLiteral("liveNotes.toggleInspector"))->shortcut(),
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
    EXPECT_EQ(h.window->findChild<QAction*>(QStringLiteral("liveNotes.addNote"))->text(), QStringLiteral("Add Note…"));
}

TEST(MainWindowLiveNotesCommands, TheFocusedRowDrivesTheMenusAndTheUndoStack)
{
    MainWindowLiveNotes l;
    ASSERT_TRUE(l.addBlock());
    // No focused row yet: the record is there, the item commands are not.
    EXPECT_TRUE(l.action("liveNotes.toggleInspector")->isEnabled());
    EXPECT_TRUE(l.action("liveNotes.addNote")->isEnabled());
    EXPECT_FALSE(l.action("liveNotes.copyText")->isEnabled());
    EXPECT_FALSE(l.action("liveNotes.hideItem")->isEnabled());
    EXPECT_FALSE(l.action("liveNotes.restoreHidden")->isEnabled());
    EXPECT_FALSE(l.action("liveNotes.retrySync")->isEnabled());

    l.engine.coordinator.setOnline(false);
    l.row(QStringLiteral("check"))->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.action("liveNotes.copyText")->isEnabled(); }, 10000));
    EXPECT_TRUE(l.action("liveNotes.hideItem")->isEnabled());
    EXPECT_FALSE(l.action("liveNotes.showSource")->isEnabled()); // no evidence
    QTest::keyClick(l.h.window.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(l.clipboard->texts, (std::vector<QString>{QStringLiteral("Item check\nClosed at noon")}));

    QTest::keyClick(l.h.window.get(), Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.row(QStringLiteral("check")) == nullptr; }, 10000));
    EXPECT_TRUE(l.action("liveNotes.restoreHidden")->isEnabled());
    ASSERT_TRUE(l.h.window->undoAction()->isEnabled());
    EXPECT_EQ(l.h.window->undoAction()->text(), QStringLiteral("Undo Hide Item"));
    QTest::keyClick(l.h.window.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.row(QStringLiteral("check")) != nullptr; }, 10000));
    EXPECT_FALSE(l.h.window->redoAction()->isEnabled());

    // The inspector toggles without losing its target; "Add Note…" opens the sheet.
    l.action("liveNotes.toggleInspector")->trigger();
    EXPECT_TRUE(l.inspector.isPresented());
    l.action("liveNotes.toggleInspector")->trigger();
    EXPECT_FALSE(l.inspector.isPresented());
    l.action("liveNotes.addNote")->trigger();
    EXPECT_TRUE(l.block->isAddingNote());
    l.block->setAddingNote(false);

    // A focused text field keeps Ctrl+Backspace for deleting a word.
    auto* field = new QLineEdit(QStringLiteral("two words"), l.h.window.get());
    field->setGeometry(0, 0, 200, 30);
    field->show();
    field->setFocus(Qt::TabFocusReason);
    field->setCursorPosition(field->text().size());
    QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("two "));
    EXPECT_TRUE(l.row(QStringLiteral("check")));
    EXPECT_FALSE(l.h.window->undoAction()->isEnabled());

    // Once the block leaves the window, the commands are disabled again.
    delete l.block;
    EXPECT_FALSE(l.action("liveNotes.toggleInspector")->isEnabled());
}

TEST(MainWindowLiveNotesCommands, SigningOutEmptiesTheUndoStack)
{
    MainWindowLiveNotes l;
    ASSERT_TRUE(l.addBlock());
    l.engine.coordinator.setOnline(false);
    l.row(QStringLiteral("check"))->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.action("liveNotes.hideItem")->isEnabled(); }, 10000));
    QTest::keyClick(l.h.window.get(), Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.row(QStringLiteral("check")) == nullptr; }, 10000));
    ASSERT_TRUE(l.h.window->undoAction()->isEnabled());

    KestraneTestSupport::runTask(l.h.harness.model->logout());
    EXPECT_FALSE(l.h.window->undoAction()->isEnabled()) << "nothing of the last account is offered";
    EXPECT_EQ(l.h.window->undoAction()->text(), QStringLiteral("Undo"));
    delete l.block;
}

// A window that goes with a live-notes block still on it: the block withdraws
// its record as the window's widgets are hidden, after the window's own part
// has gone, and the window's menus hear nothing of it.
TEST(MainWindowLiveNotesCommands, AWindowGoingWithABlockOnItIsNotToldOfTheBlocksWithdrawal)
{
    MainWindowLiveNotes l;
    ASSERT_TRUE(l.addBlock());
    QPointer<KestraneMac::CaptureGuideDocumentSection> block = l.block;
    l.h.window.reset();
    EXPECT_TRUE(block.isNull());
    EXPECT_FALSE(KestraneMac::CaptureGuideCommandRegistry::shared().actions(nullptr).has_value());
}

// Restoring an item from the hidden list or with "Restore all" takes its
// hide off the Edit menu: Ctrl+Z then undoes the hide before it, never a
// hide already undone.
TEST(MainWindowLiveNotesCommands, ARestoredItemsHideLeavesTheUndoStack)
{
    MainWindowLiveNotes l;
    ASSERT_TRUE(l.addBlock());
    l.engine.coordinator.setOnline(false);
    QUndoStack* stack = l.h.window->undoStack();
    const auto hide = [&](const char* id) {
        KestraneMac::CaptureGuideRow* row = l.row(QString::fromLatin1(id));
        ASSERT_TRUE(row) << id;
        row->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return l.block->focusedItemID() == QString::fromLatin1(id); }, 10000)) << id;
        QTest::keyClick(l.h.window.get(), Qt::Key_Backspace, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return l.row(QString::fromLatin1(id)) == nullptr; }, 10000)) << id;
    };
    const auto restoreFromList = [&](const char* id) {
        if (!l.block->hiddenPopover())
            QTest::mouseClick(l.block->findChild<QPushButton*>(QStringLiteral("captureGuide.hiddenCount")), Qt::LeftButton);
        KestraneMac::CaptureGuideHiddenPopover* popover = l.block->hiddenPopover();
        ASSERT_TRUE(popover);
        QPushButton* restore = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QWidget* row : popover->findChildren<QWidget*>(QStringLiteral("captureGuideHidden.row")))
                if (row->isVisible() && row->property("itemID").toString() == QString::fromLatin1(id))
                    restore = row->findChild<QPushButton*>(QStringLiteral("captureGuideHidden.restore"));
            return restore != nullptr;
        }, 10000)) << id;
        QTest::mouseClick(restore, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return l.row(QString::fromLatin1(id)) != nullptr; }, 10000)) << id;
    };

    hide("check");
    hide("single");
    hide("multi");
    ASSERT_EQ(stack->count(), 3);
    // The newest hide restored from the list: the one before it is next.
    restoreFromList("multi");
    EXPECT_EQ(stack->count(), 2);
    // The oldest one restored too: it stays out of the way.
    restoreFromList("check");
    l.block->setShowsHiddenList(false);
    ASSERT_TRUE(l.h.window->undoAction()->isEnabled());
    EXPECT_EQ(l.h.window->undoAction()->text(), QStringLiteral("Undo Hide Item"));
    QTest::keyClick(l.h.window.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.row(QStringLiteral("single")) != nullptr; }, 10000));
    EXPECT_FALSE(l.h.window->undoAction()->isEnabled()) << "nothing left to undo";
    EXPECT_EQ(stack->count(), 0);

    // "Restore all" takes every hide it restores off the stack.
    hide("check");
    hide("multi");
    ASSERT_TRUE(l.h.window->undoAction()->isEnabled());
    QTest::mouseClick(l.block->findChild<QPushButton*>(QStringLiteral("captureGuide.restoreAll")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.row(QStringLiteral("check")) && l.row(QStringLiteral("multi")); }, 10000));
    EXPECT_FALSE(l.h.window->undoAction()->isEnabled());
    EXPECT_EQ(stack->count(), 0);
    delete l.block;
}


// The live-notes block of a capture on the built local service, its guide
// followed over the service's event stream, inside the main window.
class MainWindowLiveNotesFromService : public KestraneMacTests::SignedInLocalServiceTest {
protected:
    void SetUp() override
    {
        SignedInLocalServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        capture = KestraneFoundation::lowerUUIDString(KestraneMacTests::createLivingCapture(client.get(), account).captureID);
        coordinator = std::make_unique<KestraneMac::CaptureGuideCoordinator>(
            repository, client.get(), KestraneMac::CaptureGuideEventStream::live(client.get(), &network), &playback);
        KestraneTestSupport::runTask(coordinator->activate(account));
        KestraneMac::CaptureGuideViewEnvironment environment;
        environment.coordinator = coordinator.get();
        environment.playback = &playback;
        block = new KestraneMac::CaptureGuideDocumentSection(environment, capture, &inspector, h.window.get());
        block->setGeometry(0, 40, 700, 600);
        h.showWindow();
        block->show();
        h.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
        ASSERT_TRUE(QTest::qWaitFor([this] {
            return block->model()->connection() == KestraneMac::CaptureGuideViewModel::Connection::connected
                && row(QStringLiteral("observation-1")) && row(QStringLiteral("question-1")) && row(QStringLiteral("risk-1"));
        }, 10000));
    }
    void TearDown() override
    {
        delete block;
        KestraneTestSupport::runTask(coordinator->invalidate());
        coordinator.reset();
    }

    KestraneMac::CaptureGuideRow* row(const QString& id) const
    {
        for (auto* row : block->findChildren<KestraneMac::CaptureGuideRow*>())
            if (row->itemID() == id && row->isVisible())
                return row;
        return nullptr;
    }
    bool hiddenOnService(const QString& id)
    {
        for (const auto& item : KestraneTestSupport::runTask(client->captureGuide(capture)).items())
            if (item.id == id)
                return item.hidden;
        return false;
    }
    // Ctrl+Backspace on the item's row, until the service holds the hide.
    void hide(const QString& id)
    {
        KestraneMac::CaptureGuideRow* shown = row(id);
        ASSERT_TRUE(shown) << id.toStdString();
        shown->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return block->focusedItemID() == id; }, 10000)) << id.toStdString();
        QTest::keyClick(h.window.get(), Qt::Key_Backspace, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(id) == nullptr; }, 10000)) << id.toStdString();
        ASSERT_TRUE(KestraneMacTests::eventually([&] { return hiddenOnService(id); })) << id.toStdString();
    }
    // Another client brings the item back; its row shows again here once
    // the stream reports it.
    void restoreElsewhere(const QString& id)
    {
        KestraneTestSupport::runTask(client->applyCaptureGuideMutation(KestraneMacTests::captureGuideTestMutation(
            KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID()), capture,
            KestraneMac::CaptureGuideMutationAction::restore, id)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(id) != nullptr; }, 10000)) << id.toStdString();
    }
    QAbstractButton* footerUndo() const { return block->findChild<QAbstractButton*>(QStringLiteral("captureGuide.undo")); }

    MainWindowHarness h;
    QString capture;
    KestraneTestSupport::TemporaryFolder files;
    std::shared_ptr<KestraneMac::CaptureGuideFileRepository> repository =
        std::make_shared<KestraneMac::CaptureGuideFileRepository>(files.path(), QStringLiteral("Kestrane Dev"));
    KestraneMacTests::CaptureGuideFakePlayer::Log playerLog;
    KestraneMac::CaptureGuideSourcePlayback playback{
        [this](const QUrl&) { return std::make_unique<KestraneMacTests::CaptureGuideFakePlayer>(playerLog); }};
    std::unique_ptr<KestraneMac::CaptureGuideCoordinator> coordinator;
    KestraneMac::CaptureGuideInspectorState inspector;
    KestraneMac::CaptureGuideDocumentSection* block = nullptr;
};

// A hide another client undoes leaves the Edit menu: Ctrl+Z then undoes the
// hide before it, and with none left the undo is disabled.
TEST_F(MainWindowLiveNotesFromService, AHideRestoredByAnotherClientLeavesTheUndoStack)
{
    QAction* undo = h.window->undoAction();
    hide(QStringLiteral("observation-1"));
    hide(QStringLiteral("question-1"));
    ASSERT_EQ(h.window->undoStack()->count(), 2);
    ASSERT_TRUE(footerUndo()->isVisible());

    restoreElsewhere(QStringLiteral("question-1"));
    EXPECT_EQ(h.window->undoStack()->count(), 1) << "only the hide of the item still hidden is left";
    EXPECT_FALSE(footerUndo()->isVisible()) << "the footer offers no undo of a hide already undone";
    ASSERT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Hide Item"));
    QTest::keyClick(h.window.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("observation-1")) != nullptr; }, 10000));
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return !hiddenOnService(QStringLiteral("observation-1")); }));
    EXPECT_FALSE(undo->isEnabled());

    // The only hide restored elsewhere: nothing is left to undo.
    hide(QStringLiteral("risk-1"));
    ASSERT_TRUE(undo->isEnabled());
    restoreElsewhere(QStringLiteral("risk-1"));
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    EXPECT_EQ(h.window->undoStack()->count(), 0);
}

} // namespace KestraneMainWindowTests
