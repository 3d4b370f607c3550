// The floating panels: the pure layouts by table, the panel update against a
// model double with a hand-stepped scheduler, the recorder and prompt views by
// object name, the main window's meeting mode, and a gallery of both views.
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneMac/Shell/DesktopPanelBridge.h>
#include <KestraneMac/Shell/DesktopPanelModel.h>
#include <KestraneMac/Shell/FloatingPanelLayout.h>
#include <KestraneMac/Shell/FloatingPanelViews.h>
#include <KestraneMac/Shell/MainWindowModeBridge.h>
#include <KestraneMac/Views/Capture/CaptureElapsedTicker.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneTheme.h>
#include <KestraneDesignSystem/KestraneWaveform.h>
#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <iostream>

namespace FloatingPanelTests {

using KestraneMac::CapturePhase;
using KestraneMac::DesktopPanelBridge;
using KestraneMac::MeetingCandidate;

// A fixed instant from which the tests count their clocks, so elapsed times and deadlines come out
// the same on every run.
const QDateTime panelTestStart = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// Stands in for the application's model: the tests set its state, and it records what the bridge
// and the views ask of it. Calls to set(), captureMeeting() and dismissMeeting() emit changed(),
// which the listeners follow. Writing a field directly emits nothing, so a test that does so
// builds the view afterwards, calls refresh() or follows with set().
class FloatingPanelTestModel final : public KestraneMac::DesktopPanelModel {
public:
    KestraneMac::CapturePhase capturePhase() const override { return phase; }
    KestraneMac::CaptureMode captureMode() const override { return mode; }
    float microphoneLevel() const override { return level; }
    std::optional<MeetingCandidate> meetingCandidate() const override { return candidate; }
    void setMeetingDetectorCaptureActive(bool active) override { detectorCaptureActive = active; }
    void toggleCapturePause() override { ++pauseToggles; }
    void finishCapture() override { ++finishes; }
    void captureMeeting(const MeetingCandidate& c, bool join) override
    {
        // The signature is copied before the reset, so the record is right even if c refers to the
        // model's own candidate.
        captured.push_back({c.signature, join});
        candidate.reset();
        emit changed();
    }
    void dismissMeeting(const MeetingCandidate& c) override
    {
        dismissed.push_back(c.signature);
        candidate.reset();
        emit changed();
    }
    // Leaving out the candidate withdraws the current one. Both fields are in place before the
    // single changed(), so a listener never sees the new phase with the old candidate.
    void set(CapturePhase p, std::optional<MeetingCandidate> c = std::nullopt)
    {
        phase = std::move(p);
        candidate = std::move(c);
        emit changed();
    }

    CapturePhase phase;
    KestraneMac::CaptureMode mode = KestraneMac::CaptureMode::meeting;
    float level = 0.4f;
    std::optional<MeetingCandidate> candidate;
    // Stays empty until the bridge first reports, which keeps "never told" apart from "told
    // false".
    std::optional<bool> detectorCaptureActive;
    int pauseToggles = 0;
    int finishes = 0;
    // The signature of each captured meeting, and whether joining it was asked for too.
    std::vector<std::pair<QString, bool>> captured;
    std::vector<QString> dismissed;
};

// The signature alone tells candidates apart in these tests; the name and title are the same for
// all of them. Without withJoin the join URL stays empty, which changes the prompt's button.
MeetingCandidate panelTestCandidate(const QString& signature, bool withJoin = false, bool scheduled = false)
{
    MeetingCandidate candidate;
    candidate.signature = signature;
    candidate.applicationName = QStringLiteral("Meet");
    candidate.title = QStringLiteral("Weekly design review");
    if (withJoin)
        candidate.joinURL = QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"));
    candidate.isScheduled = scheduled;
    return candidate;
}

// Scheduled actions kept until the test fires them.
struct PanelTestScheduler {
    struct Entry {
        // Becomes null when the object is destroyed, so an action that outlives its context is
        // skipped by fireAll().
        QPointer<QObject> context;
        std::chrono::milliseconds delay;
        std::function<void()> action;
    };
    // Both functions capture this scheduler, so it must be declared before the bridge that uses
    // them and stay where it is. The delay is only recorded: nothing runs until fireAll(),
    // whatever the clock says.
    DesktopPanelBridge::Seams seams()
    {
        return {[this](QObject* context, std::chrono::milliseconds delay, std::function<void()> action) {
                    entries.push_back({context, delay, std::move(action)});
                },
                [this] { return now; }};
    }
    void fireAll()
    {
        // The list is moved out first, so an action that schedules another adds it to the emptied
        // list, where it waits for the next call and does not disturb this loop.
        auto due = std::move(entries);
        entries.clear();
        for (auto& entry : due)
            if (entry.context)
                entry.action();
    }
    std::vector<Entry> entries;
    QDateTime now = panelTestStart;
};

TEST(FloatingPanelLayouts, MeetingWorkspaceFrameByTable)
{
    struct Case {
        QSizeF size;
        QRectF visible;
        QRectF expected;
    };
    // The frame sits 12 from the right edge and is centred in height: 1440 - 12 - 440 = 988 and
    // (875 - 780) / 2 = 47.5. In the fifth row the visible area's own origin is added, giving 1088
    // and 97.5. In the last row the margin shrinks to 5 and the size to 1, so x is 10 - 5 - 1 = 4.
    const std::vector<Case> cases{
        {{440, 780}, {0, 0, 1440, 875}, {988, 47.5, 440, 780}},
        {{440, 780}, {0, 0, 464, 804}, {12, 12, 440, 780}},
        {{300, 500}, {0, 0, 1440, 875}, {1028, 117.5, 400, 640}},        // at least 400 x 640
        {{440, 780}, {0, 0, 1000, 600}, {548, 12, 440, 576}},            // taller than the space: top margin wins
        {{440, 780}, {100, 50, 1440, 875}, {1088, 97.5, 440, 780}},
        {{440, 780}, {0, 0, 10, 10}, {4, 4, 1, 1}},                       // tiny screen: margin is half the width
    };
    for (const auto& test : cases)
        EXPECT_EQ(KestraneMac::MeetingWorkspaceWindowLayout::frame(test.size, test.visible), test.expected)
            << test.visible.width() << "x" << test.visible.height();
}

TEST(FloatingPanelLayouts, RestoredFrameByTable)
{
    struct Case {
        QRectF restoring;
        QRectF visible;
        QRectF expected;
    };
    // The size is first limited to the visible area less the inset on both sides, 1000 - 24 = 976
    // and 700 - 24 = 676, then the position is pulled inside. In the third row the furthest x that
    // fits is 1440 - 12 - 800 = 628, and y rises from -50 to 12. In the last row the inset is 8,
    // so the position is 16 - 8 - 1 = 7.
    const std::vector<Case> cases{
        {{0, 0, 1280, 820}, {0, 0, 1000, 700}, {12, 12, 976, 676}},
        {{100, 100, 800, 600}, {0, 0, 1440, 875}, {100, 100, 800, 600}},     // fits: unchanged
        {{1300, -50, 800, 600}, {0, 0, 1440, 875}, {628, 12, 800, 600}},     // hanging out: pulled in
        {{10, 10, 500, 500}, {0, 0, 0, 0}, {10, 10, 500, 500}},              // empty visible frame
        {{0, 0, 50, 50}, {0, 0, 16, 16}, {7, 7, 1, 1}},                     // inset halved, size at least 1
    };
    for (const auto& test : cases)
        EXPECT_EQ(KestraneMac::MainWindowFrameLayout::frame(test.restoring, test.visible, 12), test.expected)
            << test.restoring.x() << "," << test.restoring.y();
}

TEST(FloatingPanelLayouts, PlacementsAndFlipping)
{
    namespace P = KestraneMac::FloatingPanelPlacement;
    // Placements count y upwards from the bottom. The recorder is centred, (1440 - 360) / 2 = 540,
    // and 48 up; the prompt keeps 24 from the right and the top: 1440 - 24 - 356 = 1060 and 875 -
    // 24 - 100 = 751.
    const QRectF visible(0, 0, 1440, 875);
    EXPECT_EQ(P::bottomCentre({360, 60}, visible), QPointF(540, 48));
    EXPECT_EQ(P::topRight({356, 100}, visible), QPointF(1060, 751));
    // y-up to Qt's y-down on a 1440 x 900 screen and back.
    const QRect screen(0, 0, 1440, 900);
    // The new y is the distance from the top of the screen to the rectangle's upper edge: 900 -
    // 751 - 100 = 49. The screen's full height is used, not the visible area's.
    EXPECT_EQ(P::flipped(QRectF(1060, 751, 356, 100), screen), QRectF(1060, 49, 356, 100));
    // Flipping is its own inverse, so one function serves both directions.
    EXPECT_EQ(P::flipped(P::flipped(QRectF(5, 6, 7, 8), screen), screen), QRectF(5, 6, 7, 8));
    // A screen that starts at y 900 is mirrored within itself: a rectangle at its lower edge ends
    // 10 above 1800, at 1790.
    EXPECT_EQ(P::flipped(QRectF(0, 900, 100, 10), QRect(0, 900, 1440, 900)), QRectF(0, 1790, 100, 10));
}

// The recorder keeps off the main window's frame where the screen leaves it
// room, so it covers none of the window's text at the default size.
TEST(FloatingPanelLayouts, RecorderKeepsOffTheMainWindowByTable)
{
    namespace P = KestraneMac::FloatingPanelPlacement;
    const QRectF visible(0, 0, 1920, 1053);
    const QSizeF recorder(360, 60);
    const struct {
        const char* name;
        QRectF window;
        QPointF expected;
    } cases[] = {
        {"no window: bottom centre", QRectF(), QPointF(780, 48)},
        {"default size, centred: above it", QRectF(320, 98, 1280, 857), QPointF(780, 969)},
        {"window raised clear of the bottom", QRectF(320, 400, 1280, 600), QPointF(780, 48)},
        {"window over the whole width", QRectF(0, 0, 1920, 900), QPointF(780, 969)},
        {"window over the left and the middle", QRectF(0, 0, 1300, 1053), QPointF(1536, 48)},
        {"window over everything: the first, covering least", QRectF(0, 0, 1920, 1053), QPointF(780, 48)},
    };
    for (const auto& test : cases) {
        const QPointF at = P::recorder(recorder, visible, test.window);
        EXPECT_EQ(at, test.expected) << test.name;
        // Without a window there is nothing to avoid, and a window that fills the visible area
        // leaves no free place, so only the remaining rows must come out clear of it.
        if (!test.window.isEmpty() && test.window != visible) {
            EXPECT_TRUE(QRectF(at, recorder).intersected(test.window).isEmpty()) << test.name;
        }
    }
}

// The recorder's time is the shared ticker's reading: it moves on the
// ticker's tick, not on its own, and a change of phase ticks for everyone.
TEST(FloatingPanelViews, RecorderTimeFollowsTheSharedTicker)
{
    FloatingPanelTestModel model;
    // The ticker's clock reads this variable by reference, so assigning to it moves time without
    // any waiting.
    QDateTime now = panelTestStart.addSecs(65);
    model.phase = CapturePhase::Recording{panelTestStart, 0};
    KestraneMac::CaptureElapsedTicker ticker([&] { return now; });
    // No clock of its own is passed; the view takes its time from the ticker.
    KestraneMac::FloatingRecorderView view(model, {}, nullptr, &ticker);
    auto* time = view.findChild<QLabel*>(QStringLiteral("floatingRecorderTime"));
    EXPECT_EQ(time->text(), QStringLiteral("01:05"));
    int ticks = 0;
    QObject::connect(&ticker, &KestraneMac::CaptureElapsedTicker::ticked, &view, [&] { ++ticks; });

    // The clock moves but nobody ticks, so the label must keep its old text until tick() is
    // called.
    now = panelTestStart.addSecs(66);
    EXPECT_EQ(time->text(), QStringLiteral("01:05"));
    ticker.tick();
    EXPECT_EQ(time->text(), QStringLiteral("01:06"));

    now = panelTestStart.addSecs(70);
    // The phase change itself makes the ticker tick, which brings the label to 70 seconds at once.
    // With the tick() above that makes two.
    model.set(CapturePhase::Paused{panelTestStart, panelTestStart.addSecs(70), 0});
    EXPECT_EQ(time->text(), QStringLiteral("01:10"));
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(ticker.now(), now);
}

TEST(FloatingPanelBridge, RecorderFollowsTheCapturePhase)
{
    FloatingPanelTestModel model;
    PanelTestScheduler scheduler;
    DesktopPanelBridge bridge(model, scheduler.seams());
    struct Case {
        CapturePhase phase;
        bool recorder;
    };
    // One bridge goes through all the rows, so each row also tests the change from the one before.
    // Finalizing, Preparing and Queued count as not capturing: the recorder is hidden and the
    // prompt is up, as in Idle.
    const std::vector<Case> cases{
        {CapturePhase::Recording{panelTestStart, 0}, true},
        {CapturePhase::Paused{panelTestStart, panelTestStart.addSecs(5), 0}, true},
        {CapturePhase::Finalizing{}, false},
        {CapturePhase::Idle{}, false},
        {CapturePhase::Preparing{}, false},
        {CapturePhase::Queued{}, false},
    };
    for (const auto& test : cases) {
        model.set(test.phase, panelTestCandidate(QStringLiteral("A")));
        // An empty optional equals neither true nor false, so this also demands that the bridge
        // has reported to the detector.
        EXPECT_EQ(model.detectorCaptureActive, test.recorder);
        // A capturing phase must have a panel. In the other phases a panel left from an earlier
        // row is accepted, because the bridge hides it and does not destroy it.
        ASSERT_EQ(bridge.recorderPanel() != nullptr, test.recorder || bridge.recorderPanel());
        EXPECT_EQ(bridge.recorderPanel() && bridge.recorderPanel()->isVisible(), test.recorder);
        // No meeting prompt while a capture runs.
        EXPECT_EQ(bridge.meetingPanel() && bridge.meetingPanel()->isVisible(), !test.recorder);
    }
    ASSERT_NE(bridge.recorderPanel(), nullptr);
    EXPECT_TRUE(bridge.recorderPanel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(bridge.recorderPanel()->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The recorder appears while the user works in another window, so showing it must not take the
    // keyboard away.
    EXPECT_TRUE(bridge.recorderPanel()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(bridge.meetingPanel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // Named as the application's other windows are, not by its id.
    EXPECT_EQ(bridge.recorderPanel()->windowTitle(), QStringLiteral("Recorder"));
    EXPECT_EQ(bridge.meetingPanel()->windowTitle(), QStringLiteral("Meeting detected"));
}

TEST(FloatingPanelBridge, OpenRecorderStaysWhereTheUserDraggedIt)
{
    FloatingPanelTestModel model;
    PanelTestScheduler scheduler;
    DesktopPanelBridge bridge(model, scheduler.seams());
    model.set(CapturePhase::Recording{panelTestStart, 0});
    QWidget* panel = bridge.recorderPanel();
    ASSERT_NE(panel, nullptr);
    const QPoint placed = panel->pos();
    // Moving the panel from code stands in for a drag; the next update must not place it again
    // while it is open.
    panel->move(placed + QPoint(-200, -300));
    QWidget* view = panel->findChild<QWidget*>(QStringLiteral("floatingRecorder"));
    model.set(CapturePhase::Paused{panelTestStart, panelTestStart.addSecs(3), 0});
    EXPECT_EQ(panel->pos(), placed + QPoint(-200, -300));
    // The same pointer means that the view was kept and refreshed, not built anew for the change
    // of phase.
    EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("floatingRecorder")), view);
    // Shown again after hiding: back at the bottom centre.
    model.set(CapturePhase::Idle{});
    model.set(CapturePhase::Recording{panelTestStart, 0});
    // Placement belongs to showing the panel, so going through Idle forgets the dragged position.
    EXPECT_EQ(panel->pos(), placed);
}

TEST(FloatingPanelBridge, OneCandidateGetsOnePromptAndOneDismissalAfterEightSeconds)
{
    FloatingPanelTestModel model;
    PanelTestScheduler scheduler;
    DesktopPanelBridge bridge(model, scheduler.seams());
    model.set(CapturePhase::Idle{}, panelTestCandidate(QStringLiteral("A")));
    // The same signature again, and then a plain update(), must neither schedule a second
    // dismissal nor restart the first.
    model.set(CapturePhase::Idle{}, panelTestCandidate(QStringLiteral("A")));
    bridge.update();
    ASSERT_EQ(scheduler.entries.size(), 1u);
    EXPECT_EQ(scheduler.entries.front().delay, std::chrono::milliseconds(8000));
    EXPECT_EQ(bridge.meetingPromptSignature(), QStringLiteral("A"));
    auto* prompt = bridge.meetingPanel()->findChild<KestraneMac::MeetingPromptView*>();
    ASSERT_NE(prompt, nullptr);
    // The countdown shown and the scheduled dismissal must end together, 8 seconds after the
    // scheduler's now.
    EXPECT_EQ(prompt->dismissalDeadline(), panelTestStart.addSecs(8));

    // The action runs at once, with the clock unmoved. It dismisses through the model, whose
    // changed() then lets the bridge hide the prompt and clear its signature.
    scheduler.fireAll();
    EXPECT_EQ(model.dismissed, std::vector<QString>{QStringLiteral("A")});
    EXPECT_FALSE(bridge.meetingPanel()->isVisible());
    EXPECT_TRUE(bridge.meetingPromptSignature().isEmpty());
    EXPECT_FALSE(bridge.hasMeetingDismissTask());
}

TEST(FloatingPanelBridge, AnOldDismissalNeverDismissesAnotherCandidate)
{
    FloatingPanelTestModel model;
    PanelTestScheduler scheduler;
    DesktopPanelBridge bridge(model, scheduler.seams());
    model.set(CapturePhase::Idle{}, panelTestCandidate(QStringLiteral("A")));
    // The user dismisses A; B comes before A's timer ends.
    QTest::mouseClick(bridge.meetingPanel()->findChild<QToolButton*>(QStringLiteral("meetingPromptDismiss")), Qt::LeftButton);
    EXPECT_EQ(model.dismissed, std::vector<QString>{QStringLiteral("A")});
    EXPECT_FALSE(bridge.meetingPanel()->isVisible());
    model.set(CapturePhase::Idle{}, panelTestCandidate(QStringLiteral("B")));
    // The scheduler has no way to cancel, so A's entry is still in the list next to B's;
    // cancelling is the bridge's own affair.
    EXPECT_EQ(scheduler.entries.size(), 2u);
    // Takes out B's entry so that just A's late one fires.
    scheduler.entries.erase(scheduler.entries.begin() + 1);
    scheduler.fireAll(); // A's task: cancelled, does nothing
    EXPECT_EQ(model.dismissed, std::vector<QString>{QStringLiteral("A")});
    EXPECT_TRUE(bridge.meetingPanel()->isVisible());

    // A recording starts while B is up: the prompt goes and its task with it.
    model.set(CapturePhase::Recording{panelTestStart, 0}, panelTestCandidate(QStringLiteral("B")));
    EXPECT_FALSE(bridge.meetingPanel()->isVisible());
    // Were the task left behind, it could later dismiss B although its prompt had already gone.
    EXPECT_FALSE(bridge.hasMeetingDismissTask());
    // Finished and still offered: the prompt is shown then.
    model.set(CapturePhase::Idle{}, panelTestCandidate(QStringLiteral("B")));
    // Hiding the prompt for a recording is no dismissal, so B may be offered again under the same
    // signature.
    EXPECT_TRUE(bridge.meetingPanel()->isVisible());
}

// The recorder has the keyboard once the user clicks into it; when it hides
// at the capture's end, the window the user was in has the keyboard again
// and what is typed lands in its field, each time.
TEST(FloatingPanelBridge, AHiddenRecorderGivesTheKeyboardBackToTheWindowTheUserWasIn)
{
    QWidget window;
    window.setObjectName(QStringLiteral("userWindow"));
    auto* field = new QLineEdit(&window);
    window.resize(400, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The window remembers its focus widget, so once it is active again the typing reaches this
    // field without another click.
    field->setFocus();
    FloatingPanelTestModel model;
    PanelTestScheduler scheduler;
    DesktopPanelBridge bridge(model, scheduler.seams());

    // Two rounds, because the second reuses the panel hidden in the first, and the keyboard has to
    // come back then as well.
    for (const char* typed : {"first", " second"}) {
        model.set(CapturePhase::Recording{panelTestStart, 0});
        QWidget* recorder = bridge.recorderPanel();
        ASSERT_TRUE(recorder && recorder->isVisible());
        // Activates the recorder as a click in it would; just showing it leaves the keyboard with
        // the user's window, and there would be nothing to give back.
        recorder->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(recorder));
        model.set(CapturePhase::Idle{});
        ASSERT_FALSE(recorder->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(KestraneTestSupport::typeWhereTheKeyboardIs(QString::fromLatin1(typed)));
    }
    // Both pieces in order show that neither went to the recorder and that the field kept its text
    // and cursor between the rounds.
    EXPECT_EQ(field->text(), QStringLiteral("first second"));
}

TEST(FloatingPanelViews, RecorderControlsFollowThePhase)
{
    FloatingPanelTestModel model;
    QDateTime now = panelTestStart.addSecs(65);
    model.phase = CapturePhase::Recording{panelTestStart, 0};
    KestraneMac::FloatingRecorderView view(model, [&] { return now; });
    auto* pause = view.findChild<KestraneMac::KestraneCircleButton*>(QStringLiteral("floatingRecorderPause"));
    auto* time = view.findChild<QLabel*>(QStringLiteral("floatingRecorderTime"));
    auto* mark = view.findChild<QLabel*>(QStringLiteral("floatingRecorderMark"));
    auto* waveform = view.findChild<KestraneMac::KestraneWaveform*>(QStringLiteral("floatingRecorderWaveform"));
    EXPECT_EQ(pause->systemImage(), QStringLiteral("pause.fill"));
    EXPECT_EQ(pause->label(), QStringLiteral("Pause"));
    EXPECT_EQ(mark->property("systemImage").toString(), QStringLiteral("record.circle.fill"));
    EXPECT_TRUE(waveform->isActive());
    EXPECT_EQ(time->text(), QStringLiteral("01:05"));
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Active meeting capture"));

    // Setting the mode emits nothing; the set() on the next line brings the view both changes.
    model.mode = KestraneMac::CaptureMode::microphone;
    model.set(CapturePhase::Paused{panelTestStart, panelTestStart.addSecs(30), 0});
    // The clock goes on to 90 seconds, but a paused capture counts up to the moment of the pause,
    // so the label reads 00:30 even after a refresh.
    now = panelTestStart.addSecs(90);
    view.refresh();
    EXPECT_EQ(pause->systemImage(), QStringLiteral("play.fill"));
    EXPECT_EQ(pause->label(), QStringLiteral("Resume"));
    EXPECT_EQ(mark->property("systemImage").toString(), QStringLiteral("pause.circle.fill"));
    EXPECT_FALSE(waveform->isActive());
    EXPECT_EQ(time->text(), QStringLiteral("00:30"));
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Active voice note capture"));

    // The model double just counts the clicks and keeps its phase, so the Finish button is still
    // there for the next one.
    QTest::mouseClick(pause, Qt::LeftButton);
    QTest::mouseClick(view.findChild<QAbstractButton*>(QStringLiteral("floatingRecorderFinish")), Qt::LeftButton);
    EXPECT_EQ(model.pauseToggles, 1);
    EXPECT_EQ(model.finishes, 1);
}

TEST(FloatingPanelViews, PromptTextsButtonsAndCountdown)
{
    FloatingPanelTestModel model;
    model.candidate = panelTestCandidate(QStringLiteral("S"), true, true);
    // Given in local time because the subtitle shows the user's time of day. The expected text is
    // formatted through QLocale as well, so the test holds under any locale.
    model.candidate->startAt = QDateTime(QDate(2027, 1, 12), QTime(9, 30), Qt::LocalTime);
    QDateTime now = panelTestStart;
    KestraneMac::MeetingPromptView view(model, panelTestStart.addSecs(8), [&] { return now; });
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("meetingPromptHeading"))->text(), QStringLiteral("Meeting starts soon"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("meetingPromptTitle"))->text(), QStringLiteral("Weekly design review"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("meetingPromptSubtitle"))->text(),
              QLocale().toString(QTime(9, 30), QLocale::ShortFormat) + QStringLiteral(" \u00b7 Meet"));
    auto* capture = view.findChild<QPushButton*>(QStringLiteral("meetingPromptCapture"));
    // Qt takes a single & in a button's text as a shortcut mark, so the text is compared as it
    // appears on screen and not as it is stored.
    EXPECT_EQ(KestraneMac::KestraneMnemonicText::shown(capture->text()), QStringLiteral("Join & capture"));
    QTest::mouseClick(capture, Qt::LeftButton);
    ASSERT_EQ(model.captured.size(), 1u);
    // The flag is true because this candidate has a join URL; the one below has none and is
    // captured without joining.
    EXPECT_TRUE(model.captured.front().second);
    // The candidate is gone: the view shows nothing.
    EXPECT_FALSE(view.findChild<QLabel*>(QStringLiteral("meetingPromptHeading"))->isVisibleTo(&view));

    // Written straight into the field, which emits nothing, hence the explicit refresh().
    model.candidate = panelTestCandidate(QStringLiteral("T"));
    view.refresh();
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("meetingPromptHeading"))->text(), QStringLiteral("Meeting detected"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("meetingPromptSubtitle"))->text(), QStringLiteral("Meet"));
    EXPECT_EQ(capture->text(), QStringLiteral("Capture"));
    QTest::mouseClick(capture, Qt::LeftButton);
    EXPECT_FALSE(model.captured.back().second);

    using KestraneMac::MeetingPromptView;
    const QDateTime deadline = panelTestStart.addSecs(8);
    // 7.2 of the 8 seconds are left, so the fraction is 7.2 / 8 = 0.9, while the spoken value
    // rounds up to 8 whole seconds.
    EXPECT_DOUBLE_EQ(MeetingPromptView::countdownFraction(deadline, deadline.addMSecs(-7200)), 0.9);
    EXPECT_EQ(MeetingPromptView::countdownAccessibilityValue(deadline, deadline.addMSecs(-7200)), QStringLiteral("8 seconds"));
    // Past the deadline the fraction stays at 0 and does not turn negative; with 20 seconds left
    // it is held at 1.
    EXPECT_DOUBLE_EQ(MeetingPromptView::countdownFraction(deadline, deadline.addSecs(3)), 0.0);
    EXPECT_EQ(MeetingPromptView::countdownAccessibilityValue(deadline, deadline.addSecs(3)), QStringLiteral("0 seconds"));
    EXPECT_DOUBLE_EQ(MeetingPromptView::countdownFraction(deadline, deadline.addSecs(-20)), 1.0);
}

TEST(FloatingPanelViews, MainWindowMeetingModeAndRestore)
{
    QWidget window;
    window.setMinimumSize(300, 300);
    window.setGeometry(30, 40, 500, 450); // inside the offscreen screen, so restored as it was
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Read once the window is exposed, so that it is the geometry the window really got and can be
    // compared after the restore.
    const QRect before = window.geometry();
    KestraneMac::MainWindowModeBridge bridge(&window);
    bridge.update(true);
    // The mode is polled for, since update() need not have switched the window by the time it
    // returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.isInMeetingMode(); }, 2000));
    EXPECT_EQ(window.minimumSize(), QSize(400, 640));
    // If this call saved the current frame again, it would store the meeting layout, and the
    // geometry compared at the end would be wrong.
    bridge.update(true); // a second entry changes nothing
    // Gives any work queued by the second entry its turn before the window leaves the mode.
    QCoreApplication::processEvents();
    bridge.update(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bridge.isInMeetingMode(); }, 2000));
    EXPECT_EQ(window.minimumSize(), QSize(300, 300));
    EXPECT_EQ(window.geometry(), before);
}

TEST(FloatingPanelViews, GalleryOfTheRecorderAndThePrompt)
{
    KestraneMac::KestraneTheme::install();
    FloatingPanelTestModel model;
    model.phase = CapturePhase::Recording{panelTestStart, 0};
    model.candidate = panelTestCandidate(QStringLiteral("G"), true);
    model.candidate->startAt = panelTestStart;
    // 3725 seconds after the start makes an elapsed time above one hour, the wide form of the
    // recorder's label. The prompt's deadline at 3730 leaves 5 seconds, so its countdown is drawn
    // partly run down.
    const QDateTime now = panelTestStart.addSecs(3725);
    QWidget gallery;
    gallery.setObjectName(QStringLiteral("floatingPanelGallery"));
    // A palette, not a style sheet: a sheet would replace the buttons' own style.
    QPalette galleryPalette = gallery.palette();
    galleryPalette.setColor(QPalette::Window, QColor(QStringLiteral("#8a9a92")));
    gallery.setPalette(galleryPalette);
    gallery.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&gallery);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    // The gallery owns both views as their parent. The model is declared before the gallery, so it
    // is still alive when the views are destroyed.
    auto* recorder = new KestraneMac::FloatingRecorderView(model, [&] { return now; }, &gallery);
    auto* prompt = new KestraneMac::MeetingPromptView(model, panelTestStart.addSecs(3730), [&] { return now; }, &gallery);
    column->addWidget(recorder);
    column->addWidget(prompt);
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("floating-panels.png"));
    // The test requires that the picture can be written; how the views look is left to whoever
    // opens it, at the path printed below.
    ASSERT_TRUE(gallery.grab().save(path));
    std::cout << "Floating panels written to " << path.toStdString() << std::endl;
}

} // namespace FloatingPanelTests
