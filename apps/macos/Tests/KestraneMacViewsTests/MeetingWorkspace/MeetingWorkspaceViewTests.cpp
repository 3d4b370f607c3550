// The meeting workspace driven by object name over a recording model side
// with a manual clock and sleeps the test lets run out.
#include "MeetingWorkspaceTestSupport.h"
#include "../CaptureGuide/CaptureGuideViewsTestSupport.h"

#include <KestraneMac/Views/Capture/LiveTranscriptDrawer.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorState.h>
#include <KestraneMac/Views/Capture/CaptureElapsedTicker.h>
#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceView.h>
#include <KestraneMac/Views/MeetingWorkspace/NewProjectSheet.h>
#include <KestraneMac/Views/MeetingWorkspace/ProjectPickerPopover.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>
#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <KestraneTestSupport/LocalPicture.h>
#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/ShownToolTip.h>

namespace MeetingWorkspaceViewTests {

using namespace KestraneMac;
using MeetingWorkspaceTestSupport::RecordingMeetingWorkspaceModel;
using namespace std::chrono_literals;

// A living artifact workspace that only shows a label and keeps what the
// notes region gave it.
struct LivingSlots {
    // One entry for each time the view asked for a living workspace, so its size shows whether one
    // was built again.
    std::vector<LivingArtifactWorkspaceInputs> made;
    // Empty until the view first reports a recording state, which keeps "not told" apart from
    // "told false".
    std::optional<bool> recording;
    // The outer optional says whether the view passed a project at all; the inner one is the value
    // passed, where empty means no project.
    std::optional<std::optional<QString>> projectID;
};

// Writes what it is told into a log owned by the test's Workspace, so the values can still be read
// after the view has dropped the slot.
class RecordingLivingSlot final : public LivingArtifactWorkspaceSlot {
public:
    RecordingLivingSlot(LivingSlots& log, QWidget* parent)
        : m_log(log), m_widget(new QLabel(QStringLiteral("living"), parent))
    {
        m_widget->setObjectName(QStringLiteral("meetingWorkspace.living.slot"));
    }
    QWidget* widget() override { return m_widget; }
    void setRecording(bool recording) override { m_log.recording = recording; }
    void setProjectID(const std::optional<QString>& projectID) override { m_log.projectID = projectID; }

private:
    LivingSlots& m_log;
    // Owned by its Qt parent, not by this class, which is why there is no destructor that deletes
    // it.
    QLabel* m_widget;
};

// Bundles the recording model, the log and the view for one test. The order of the fields matters:
// the view is declared last and destroyed first, and since it may save a pending note into the
// model while it goes away, the model has to outlive it.
struct Workspace {
    RecordingMeetingWorkspaceModel model;
    LivingSlots living;
    std::unique_ptr<MeetingWorkspaceView> view;

    // Builds and shows the view. Values the first drawing should show are written to the model
    // before this call. The ticker is borrowed, and without one the view gets a null pointer. The
    // events are processed once so that the layout and show events have run before a test looks at
    // the widgets.
    void open(QStringList arguments = {}, CaptureGuideViewEnvironment guides = {}, CaptureElapsedTicker* ticker = nullptr)
    {
        MeetingWorkspaceView::Seams seams;
        seams.ticker = ticker;
        seams.arguments = std::move(arguments);
        seams.guides = std::move(guides);
        // The factory captures this, so a Workspace must stay at its address for as long as its
        // view exists.
        seams.makeLivingWorkspace = [this](const LivingArtifactWorkspaceInputs& inputs, QWidget* parent) {
            living.made.push_back(inputs);
            return std::make_unique<RecordingLivingSlot>(living, parent);
        };
        view = std::make_unique<MeetingWorkspaceView>(model, std::move(seams));
        view->resize(440, 780);
        view->show();
        QApplication::processEvents();
    }
    // Looks a widget up by its name without the common prefix: child("back") finds
    // "meetingWorkspace.back". The result is null when no widget has that name or when it is not
    // of type W.
    template <class W = QWidget>
    W* child(const char* name) const
    {
        return view->findChild<W*>(QStringLiteral("meetingWorkspace.") + QLatin1String(name));
    }
    bool visible(const char* name) const
    {
        auto* widget = child(name);
        // Asks about visibility relative to the view, so a hidden container in between counts but
        // the state of the window on screen does not. A widget that does not exist gives false
        // too.
        return widget && widget->isVisibleTo(view.get());
    }
    // Starts, or resumes, a recording at the manual clock's present time, so the elapsed time
    // begins at zero until the clock is advanced.
    void record()
    {
        model.setPhase(CapturePhase::Recording{model.clock.now(), 0});
    }
    // Lets every running wait for the given span run out.
    bool releaseWait(std::chrono::milliseconds duration)
    {
        // The wait is held by value: waits that start while this one ends
        // grow the list, which moves its elements.
        std::shared_ptr<KestraneTestSupport::ControllableSleeper::Wait> found;
        for (const auto& wait : model.sleeps.waits) {
            // Skips waits that are over, released already, cancelled or of another length.
            // Cancelled waits remain in the list, so without the stop check a replaced save could
            // be taken for the live one. The first match is used and later ones of the same length
            // stay pending.
            if (!wait->ended && !wait->released && !wait->stop.stop_requested() && wait->duration == duration) {
                found = wait;
                break;
            }
        }
        // With nothing to release it reports false at once, so an ASSERT_TRUE around the call also
        // proves that such a wait was running.
        if (!found)
            return false;
        // Setting the flag does not end the wait by itself; the waiting coroutine has to run to
        // see it. The loop below keeps events going until it has, for at most five seconds.
        found->released = true;
        return QTest::qWaitFor([&] { return found->ended; }, 5000);
    }
    // Counts by the same four conditions that releaseWait() uses. Three keystrokes that each
    // replace the wait before them therefore count as one, not three.
    int pendingWaits(std::chrono::milliseconds duration) const
    {
        int count = 0;
        for (const auto& wait : model.sleeps.waits)
            count += !wait->ended && !wait->released && !wait->stop.stop_requested() && wait->duration == duration;
        return count;
    }
};

// Goes through the phases with a new Workspace for each, so the recorded calls of one case cannot
// leak into the next. The phase is written straight to the field because the view is not open yet
// and reads it when it is built.
TEST(MeetingWorkspaceView, StartAndReturnFollowThePhase)
{
    struct Case {
        const char* name;
        CapturePhase phase;
        bool startShown;
        // Meaningful together with startShown: the two phases that hide Start have it false as
        // well, and preparing is a case where Start is shown but disabled.
        bool startEnabled;
    };
    const QDateTime t = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    const std::vector<Case> cases{
        {"idle", CapturePhase::Idle{}, true, true},
        {"requestingPermissions", CapturePhase::RequestingPermissions{}, true, false},
        {"preparing", CapturePhase::Preparing{}, true, false},
        {"recording", CapturePhase::Recording{t, 0}, false, false},
        {"paused", CapturePhase::Paused{t, t, 0}, false, false},
        {"finalizing", CapturePhase::Finalizing{}, true, false},
        {"queued", CapturePhase::Queued{QUuid::createUuid()}, true, true},
        {"failed", CapturePhase::Failed{QStringLiteral("x")}, true, true},
        {"cancelling", CapturePhase::Cancelling{}, true, false},
    };
    for (const auto& c : cases) {
        Workspace w;
        w.model.phaseValue = c.phase;
        w.open();
        auto* start = w.child<QPushButton>("start");
        ASSERT_TRUE(start) << c.name;
        EXPECT_EQ(start->isVisibleTo(w.view.get()), c.startShown) << c.name;
        EXPECT_EQ(start->isEnabled(), c.startEnabled) << c.name;
        // The consent line goes with Start and the pause button takes its place, so in each phase
        // one of the two groups is showing.
        EXPECT_EQ(w.visible("consent"), c.startShown) << c.name;
        EXPECT_EQ(w.visible("pause"), !c.startShown) << c.name;
        // Return starts only an enabled Start, and never from a text field.
        w.view->setFocus();
        QTest::keyClick(w.view.get(), Qt::Key_Return);
        // One start is expected if the button is both shown and enabled: idle gives 1, preparing
        // and recording give 0.
        EXPECT_EQ(w.model.calls.count(QStringLiteral("startConfiguredCapture")), c.startShown && c.startEnabled ? 1 : 0)
            << c.name;
        w.child<QLineEdit>("composer")->setFocus();
        QTest::keyClick(w.child<QLineEdit>("composer"), Qt::Key_Return);
        // The count carries over from the first Return. In idle it is already 1, so a Return in
        // the text field that started a capture would make it 2 and fail here.
        EXPECT_LE(w.model.calls.count(QStringLiteral("startConfiguredCapture")), 1) << c.name;
    }
}

// The colour at the centre of a widget as drawn.
QColor meetingWorkspaceCentreColour(QWidget* widget)
{
    // Sizes are taken from the grabbed image, not from the widget, so the halves still hit the
    // centre when the screen scale makes the image larger than the widget's logical size.
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Follows one capture from recording through pause to finish. The model only records the clicks,
// so the test sets each new phase itself after checking the call.
TEST(MeetingWorkspaceView, TransportPausesFinishesAndTimesTheCapture)
{
    Workspace w;
    w.open();
    w.record();
    auto* timer = w.child<QLabel>("timer");
    EXPECT_EQ(timer->text(), QStringLiteral("00:00"));
    w.model.clock.advance(75s);
    // The redraw is asked for directly, so the test does not depend on a real timer firing. 75
    // seconds are one minute and 15 seconds, shown as 01:15.
    w.view->refreshTimer();
    EXPECT_EQ(timer->text(), QStringLiteral("01:15"));
    EXPECT_EQ(w.child<QPushButton>("pause")->accessibleName(), QStringLiteral("Pause capture"));
    // The dot in front of the time is drawn in the recording colour, and grey while paused.
    ASSERT_TRUE(w.visible("timerDot"));
    EXPECT_EQ(meetingWorkspaceCentreColour(w.child("timerDot")), KestraneColor::recording());

    QTest::mouseClick(w.child<QPushButton>("pause"), Qt::LeftButton);
    EXPECT_EQ(w.model.calls.count(QStringLiteral("toggleCapturePause")), 1);
    // Rebuilds the start of the recording as 75 seconds before now, so the paused phase covers the
    // same span that the timer showed a moment ago.
    const QDateTime started = w.model.clock.now().addSecs(-75);
    w.model.setPhase(CapturePhase::Paused{started, w.model.clock.now(), 0});
    // The clock moves 30 seconds during the pause. A timer that kept counting would show 01:45;
    // the expected 01:15 is the time between start and pause.
    w.model.clock.advance(30s);
    w.view->refreshTimer();
    EXPECT_EQ(timer->text(), QStringLiteral("01:15"));
    EXPECT_EQ(w.child<QPushButton>("pause")->accessibleName(), QStringLiteral("Resume capture"));
    EXPECT_FALSE(w.child<QPushButton>("transcriptToggle")->property("tintsRecording").toBool());
    EXPECT_EQ(meetingWorkspaceCentreColour(w.child("timerDot")), KestraneColor::textSecondary());

    // Finishing during a pause needs no confirmation.
    QTest::mouseClick(w.child<QPushButton>("finish"), Qt::LeftButton);
    EXPECT_EQ(w.model.calls.count(QStringLiteral("finishCapture")), 1);
}

// With the floating recorder's clock, the workspace shows that clock's
// reading: both show one figure, never one a second ahead of the other.
TEST(MeetingWorkspaceView, TheTimerShowsTheSharedTickersReading)
{
    Workspace w;
    // The ticker reads the same manual clock as the model, so differences between the two figures
    // can come only from when each was read.
    CaptureElapsedTicker ticker([&w] { return w.model.clock.now(); });
    w.open({}, {}, &ticker);
    w.record();
    auto* timer = w.child<QLabel>("timer");
    // 3.6 seconds show as 00:03: the figure counts whole seconds that have passed. Rounding to the
    // nearest would give 00:04.
    w.model.clock.advance(3600ms);
    ticker.tick();
    EXPECT_EQ(timer->text(), QStringLiteral("00:03"));
    // The clock moves on before the next tick; whatever redraws the
    // workspace meanwhile, it keeps the tick's figure, as the recorder does.
    w.model.clock.advance(600ms);
    // The clock now stands at 4.2 seconds. A view that read it directly would show 00:04 here,
    // ahead of the ticker, which still holds 00:03 until its next tick.
    w.view->refreshTimer();
    EXPECT_EQ(timer->text(), QStringLiteral("00:03"));
    ticker.tick();
    EXPECT_EQ(timer->text(), QStringLiteral("00:04"));
}

// Checks the drawer and its toggle together, since the accessible name and the chevron both have
// to change with the drawer's state.
TEST(MeetingWorkspaceView, DrawerTogglesAndClosesWhenRecordingStops)
{
    Workspace w;
    w.open();
    w.record();
    EXPECT_FALSE(w.visible("drawer"));
    auto* toggle = w.child<QPushButton>("transcriptToggle");
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Show live transcript"));
    // Under the waveform, a chevron says which way the drawer goes.
    auto* chevron = w.child<QLabel>("transcriptToggle.chevron");
    ASSERT_TRUE(chevron && w.visible("transcriptToggle.chevron") && w.visible("transcriptToggle.waveform"));
    EXPECT_FALSE(chevron->pixmap().isNull());
    // The picture itself cannot be compared easily, so the symbol is checked through the property
    // that carries its name. Up means the drawer is closed and will open; down means it is open.
    EXPECT_EQ(chevron->property("symbolName"), QStringLiteral("chevron.up"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(w.visible("drawer"));
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Hide live transcript"));
    EXPECT_EQ(chevron->property("symbolName"), QStringLiteral("chevron.down"));
    // A pause keeps it open; a capture that stops recording closes it.
    w.model.setPhase(CapturePhase::Paused{w.model.clock.now(), w.model.clock.now(), 0});
    EXPECT_TRUE(w.visible("drawer"));
    // A failed phase is neither recording nor paused, so the drawer closes and the consent line
    // returns with Start.
    w.model.setPhase(CapturePhase::Failed{QStringLiteral("Microphone lost")});
    EXPECT_FALSE(w.visible("drawer"));
    EXPECT_TRUE(w.visible("consent"));

    // The launch argument opens it whatever the phase.
    Workspace preview;
    // The list begins with the program's name, as the argument list of an application does. No
    // recording is started in this second workspace, so the argument alone opens the drawer.
    preview.open({QStringLiteral("KestraneMac"), QStringLiteral("--ui-preview-live-transcript-expanded")});
    EXPECT_TRUE(preview.visible("drawer"));
}

// A paused capture hears nothing: the open drawer says it is paused, with
// the grey dot of the paused capsule, and listens again once resumed.
TEST(MeetingWorkspaceView, TheDrawerSaysPausedWhileTheCaptureIsPaused)
{
    Workspace w;
    w.open();
    // Written without a signal; the phase change sent by record() on the next line makes the view
    // read it.
    w.model.status = LiveMeetingTranscriptionStatus::live;
    w.record();
    QTest::mouseClick(w.child<QPushButton>("transcriptToggle"), Qt::LeftButton);
    ASSERT_TRUE(w.visible("drawer"));
    // Returns an empty string for a label that is missing or hidden, so comparing the text also
    // checks that it can be seen. The drawer's names have their own prefix, which is why child()
    // is not used.
    const auto shown = [&](const char* name) {
        auto* label = w.view->findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisibleTo(w.view.get()) ? label->text() : QString();
    };
    const auto dot = [&] {
        auto* found = w.view->findChild<ScreenParts::Dot*>(QStringLiteral("liveTranscriptDrawer.statusDot"));
        // A missing dot gives an invalid colour, which equals neither of the two expected ones, so
        // the check fails instead of crashing.
        return found ? found->color() : QColor();
    };
    EXPECT_EQ(shown("liveTranscriptDrawer.statusText"), QStringLiteral("Listening"));
    EXPECT_EQ(shown("liveTranscriptDrawer.emptyTitle"), QStringLiteral("Listening"));
    EXPECT_EQ(dot(), KestraneColor::recording());

    w.model.setPhase(CapturePhase::Paused{w.model.clock.now(), w.model.clock.now(), 0});
    EXPECT_EQ(shown("liveTranscriptDrawer.statusText"), QStringLiteral("Paused"));
    EXPECT_EQ(shown("liveTranscriptDrawer.emptyTitle"), QStringLiteral("Paused"));
    EXPECT_EQ(dot(), KestraneColor::textSecondary());
    // Saves a picture of the paused drawer for looking at; no check depends on it.
    KestraneTestSupport::saveScreenImage(*w.view, QStringLiteral("meeting-workspace-drawer-paused.png"));

    w.record();
    EXPECT_EQ(shown("liveTranscriptDrawer.statusText"), QStringLiteral("Listening"));
    EXPECT_EQ(dot(), KestraneColor::recording());
}

// However the inspector sheet is closed, its state is put back, and the next
// source opens it again.
TEST(MeetingWorkspaceView, TheInspectorOpensAgainHoweverItWasClosed)
{
    // Declared before the Workspace so that it is destroyed after it: the view uses the
    // environment taken from this fixture.
    CaptureGuideViewsTestSupport::CaptureGuideViewsFixture guides;
    Workspace w;
    w.model.liveNotesCapture = QStringLiteral("Cap-1");
    w.open({}, guides.environment());
    w.record();
    auto* state = w.view->findChild<CaptureGuideInspectorState*>();
    ASSERT_TRUE(state);
    // Each entry closes the sheet in a different way, and the loop opens it again after each.
    // Escape comes a second time at the end to show that the first way still works after the
    // others.
    const std::vector<std::pair<const char*, std::function<void(QDialog*)>>> closings{
        {"Escape", [](QDialog* sheet) { QTest::keyClick(sheet, Qt::Key_Escape); }},
        {"window close", [](QDialog* sheet) { sheet->close(); }},
        {"its own close", [](QDialog* sheet) {
             QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("captureGuideInspector.close")), Qt::LeftButton);
         }},
        {"Escape again", [](QDialog* sheet) { QTest::keyClick(sheet, Qt::Key_Escape); }},
    };
    for (const auto& [how, close] : closings) {
        SCOPED_TRACE(how);
        CaptureGuideInspectorTarget target;
        target.item.id = QStringLiteral("check");
        target.evidence.sourceId = QStringLiteral("m-1");
        // The target is set before the sheet is presented, so there is something to inspect at the
        // moment it opens.
        state->setTarget(target);
        state->setPresented(true);
        // A QPointer turns null when the sheet is deleted, which makes it possible to wait for the
        // deletion at the end of the round.
        const QPointer<QDialog> sheet = w.child<QDialog>("inspector");
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Inspector")) << "an untitled window shows the application's id";
        close(sheet);
        // Both parts of the state have to be cleared. A target or a presented flag left behind
        // would be the same on the next round and might cause no change to react to.
        EXPECT_FALSE(state->isPresented());
        EXPECT_FALSE(state->target());
        // Waits until the old sheet is really gone. Otherwise the lookup by name in the next round
        // could find it instead of the new one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet; }, 5000));
    }
}

// Follows the personal note through its delayed save: several keystrokes give one save, text the
// model already has gives none, and a save whose capture has ended is dropped.
TEST(MeetingWorkspaceView, PersonalNoteSavesOnceAfterTheLastChange)
{
    Workspace w;
    // The living setting, an artifact and a user are set up together here, before opening, so that
    // recording brings up the button for the personal note.
    w.model.living = true;
    w.model.artifactID = QStringLiteral("a1");
    w.model.userID = QStringLiteral("u1");
    w.open();
    w.record();
    ASSERT_TRUE(w.visible("openMyNotes"));
    QTest::mouseClick(w.child<QPushButton>("openMyNotes"), Qt::LeftButton);
    auto* sheet = w.view->personalNoteSheet();
    ASSERT_TRUE(sheet);
    auto* editor = sheet->findChild<QPlainTextEdit*>(QStringLiteral("meetingWorkspace.personalNote.editor"));
    QTest::keyClicks(editor, QStringLiteral("abc"));
    // Each keystroke replaced the pending save: one wait is left, nothing saved yet.
    EXPECT_EQ(w.pendingWaits(700ms), 1);
    EXPECT_TRUE(w.model.callsStartingWith(QStringLiteral("saveNote")).isEmpty());
    // Runs out the one wait that is left. The saved text is "abc", the state after the last
    // keystroke, not the text at the time the first save was planned.
    ASSERT_TRUE(w.releaseWait(700ms));
    EXPECT_EQ(w.model.callsStartingWith(QStringLiteral("saveNote")), QStringList{QStringLiteral("saveNote:abc")});
    EXPECT_FALSE(w.view->hasPendingSave());

    // The same text as the model's note schedules nothing.
    w.model.modelNote = QStringLiteral("abcd");
    QTest::keyClicks(editor, QStringLiteral("d"));
    EXPECT_FALSE(w.view->hasPendingSave());

    // A change still waiting when its capture ends (a sign-out) is saved nowhere,
    // not even by the workspace going away.
    QTest::keyClicks(editor, QStringLiteral("e"));
    ASSERT_TRUE(w.view->hasPendingSave());
    // Only the epoch moves and no signal is sent, so the view has to compare epochs when it is
    // about to save. Without that comparison the text "abcde" would be written after its capture
    // had ended.
    w.model.endCapture();
    // Destroys the view while the model lives on, so that a save made on the way out would show up
    // in the calls checked below.
    w.view.reset();
    EXPECT_EQ(w.model.callsStartingWith(QStringLiteral("saveNote")), QStringList{QStringLiteral("saveNote:abc")});
}

// Covers the moments at which a pending change must be written: when the wait runs out, before
// leaving, before finishing and when the view is destroyed. Before a recording the change goes to
// the recovery record; during one the note itself is saved.
TEST(MeetingWorkspaceView, CanvasNotesReachTheRecoveryRecordAndLeavingSavesAtOnce)
{
    Workspace w;
    w.open();
    auto* canvas = w.child<QPlainTextEdit>("canvas");
    ASSERT_TRUE(canvas->isVisibleTo(w.view.get()));
    QTest::keyClicks(canvas, QStringLiteral("Agenda"));
    // Both notes change at once; the note itself is not handed over again.
    EXPECT_EQ(w.model.noteValue, QStringLiteral("Agenda"));
    EXPECT_EQ(w.model.modelNote, QStringLiteral("Agenda"));
    EXPECT_TRUE(w.model.callsStartingWith(QStringLiteral("saveNote")).isEmpty());
    EXPECT_TRUE(w.model.callsStartingWith(QStringLiteral("persistRecovery")).isEmpty());
    // Six keystrokes came before this and a single release writes the recovery record once, so the
    // earlier waits were replaced and not merely queued.
    ASSERT_TRUE(w.releaseWait(700ms));
    EXPECT_EQ(w.model.calls.count(QStringLiteral("persistRecovery")), 1);

    // A change younger than the pause is saved when the user leaves.
    QTest::keyClicks(canvas, QStringLiteral("!"));
    EXPECT_TRUE(w.view->hasPendingSave());
    QTest::mouseClick(w.child<QPushButton>("back"), Qt::LeftButton);
    // Compares the last two calls as a pair because the order counts: the record has to be written
    // before the workspace is left.
    EXPECT_EQ(w.model.calls.mid(w.model.calls.size() - 2),
              (QStringList{QStringLiteral("persistRecovery"), QStringLiteral("leaveWorkspace")}));

    // Finishing runs it first too, and a workspace that goes away saves what is pending.
    w.record();
    // Changes the note through the model, not by typing. The view hears of it through noteChanged
    // and plans a save just as it does for typed text.
    w.model.setNote(QStringLiteral("from the sheet"));
    QTest::mouseClick(w.child<QPushButton>("finish"), Qt::LeftButton);
    // The save has to come before the finish, so that the last text belongs to the capture that is
    // being finished.
    EXPECT_EQ(w.model.calls.mid(w.model.calls.size() - 2),
              (QStringList{QStringLiteral("saveNote:from the sheet"), QStringLiteral("finishCapture")}));
    // The finish was only recorded and the phase is still recording, so this change counts as a
    // note of a running capture.
    w.model.setNote(QStringLiteral("last words"));
    // The epoch has not moved here, so the destructor saves the pending text. This is the
    // counterpart of the ended capture in the personal note test, where nothing is written.
    w.view.reset();
    EXPECT_EQ(w.model.calls.last(), QStringLiteral("saveNote:last words"));
    // A released wait of the gone workspace saves nothing more.
    const int saves = w.model.callsStartingWith(QStringLiteral("saveNote")).size();
    // Releases a wait after its view is gone and then lets queued events run, so a late
    // continuation would have its chance to save a second time.
    w.model.sleeps.releaseNext();
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(w.model.callsStartingWith(QStringLiteral("saveNote")).size(), saves);
}

// Checks that leaving is not finishing, and which side wins when the capture's note and the
// model's note differ.
TEST(MeetingWorkspaceView, BackKeepsTheCaptureAndNotesFollowTheModel)
{
    Workspace w;
    w.model.titleValue = QStringLiteral("Weekly");
    w.open();
    w.record();
    // Starting the recording has already recorded calls such as the refresh. Clearing them lets
    // the next check compare the whole list, which proves that leaving did not also pause or
    // finish the capture.
    w.model.calls.clear();
    // Qt maps ControlModifier to the Command key on macOS, so this is Command with the left
    // bracket.
    QTest::keyClick(w.view.get(), Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(w.model.calls, QStringList{QStringLiteral("leaveWorkspace")});

    // A title change is written to the recovery record each time.
    auto* title = w.child<QLineEdit>("title");
    EXPECT_EQ(title->text(), QStringLiteral("Weekly"));
    QTest::keyClicks(title, QStringLiteral("!!"));
    EXPECT_EQ(w.model.titleValue, QStringLiteral("Weekly!!"));
    // Two typed characters give two writes at once, without a wait being released; the title is
    // not delayed as the notes are.
    EXPECT_EQ(w.model.calls.count(QStringLiteral("persistRecovery")), 2);

    // While recording the capture's note leads; otherwise the model's does.
    w.model.setModelNoteFromElsewhere(QStringLiteral("server note"));
    // The note is still empty, so the text from elsewhere did not overwrite what belongs to the
    // running capture.
    EXPECT_EQ(w.model.noteValue, QString());
    w.model.setPhase(CapturePhase::Idle{});
    w.model.setModelNoteFromElsewhere(QStringLiteral("server note 2"));
    EXPECT_EQ(w.model.noteValue, QStringLiteral("server note 2"));
    // Taking over a note from the model must not plan a save, or the same text would be sent
    // straight back.
    EXPECT_FALSE(w.view->hasPendingSave());

    // A continued living capture keeps its title.
    Workspace continued;
    // Set before opening, so the title field is locked from the start.
    continued.model.continuationArtifact = QStringLiteral("a9");
    continued.open();
    EXPECT_FALSE(continued.child<QLineEdit>("title")->isEnabled());
}

// Follows the refresh loop by counting two things: refresh calls and running waits of two seconds.
// Each round refreshes first and then waits, so a pending wait shows that a round is complete.
TEST(MeetingWorkspaceView, RefreshesTheLiveMeetingOnlyWhileActive)
{
    Workspace w;
    w.open();
    EXPECT_TRUE(w.model.callsStartingWith(QStringLiteral("refresh")).isEmpty());
    EXPECT_EQ(w.pendingWaits(2000ms), 0);
    w.record();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.pendingWaits(2000ms) == 1; }, 5000));
    EXPECT_EQ(w.model.calls.count(QStringLiteral("refresh")), 1);
    // The registered artifact is a new key: the loop starts again at once.
    w.model.setArtifactID(QStringLiteral("a1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model.calls.count(QStringLiteral("refresh")) == 2; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.pendingWaits(2000ms) == 1; }, 5000));
    ASSERT_TRUE(w.releaseWait(2000ms));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.pendingWaits(2000ms) == 1; }, 5000));
    // The third refresh comes from the released wait: one from the start, one from the new
    // artifact and one from the loop's next round.
    EXPECT_EQ(w.model.calls.count(QStringLiteral("refresh")), 3);
    // Paused still counts; a capture that stopped ends the loop.
    w.model.setPhase(CapturePhase::Paused{w.model.clock.now(), w.model.clock.now(), 0});
    ASSERT_TRUE(w.releaseWait(2000ms));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.pendingWaits(2000ms) == 1; }, 5000));
    // Four, not five: the pause itself did not restart the loop, and the one new refresh belongs
    // to the wait just released.
    EXPECT_EQ(w.model.calls.count(QStringLiteral("refresh")), 4);
    w.model.setPhase(CapturePhase::Failed{QStringLiteral("x")});
    // The wait is still there after the failure and can be released, so the loop ends when it
    // wakes and looks at the phase, before it would refresh again.
    ASSERT_TRUE(w.releaseWait(2000ms));
    EXPECT_EQ(w.model.calls.count(QStringLiteral("refresh")), 4);
    EXPECT_EQ(w.pendingWaits(2000ms), 0);
}

// Goes through the life of a question: answered locally, sent, held back during a stream, failed,
// retried. Questions are checked as pairs of prompt and key, since a retry differs from a new
// question in the key.
TEST(MeetingWorkspaceView, PrivateQuestionsAnswersErrorsAndRetry)
{
    Workspace w;
    w.model.titleValue = QStringLiteral("Weekly");
    w.open();
    w.record();
    auto* suggestion = w.child<QPushButton>("suggestion");
    EXPECT_EQ(suggestion->text(), QStringLiteral("Catch up"));
    // Nothing said and no notes: answered here, nothing sent.
    QTest::mouseClick(suggestion, Qt::LeftButton);
    EXPECT_TRUE(w.model.questions.empty());
    EXPECT_EQ(w.child<QLabel>("answer")->text(), MeetingWorkspaceRules::stillListeningAnswer);
    // No request is remembered for an answer given locally, so there is nothing that Retry could
    // send later.
    EXPECT_FALSE(w.view->lastAssistantRequest());

    auto* composer = w.child<QLineEdit>("composer");
    auto* send = w.child<QPushButton>("send");
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClicks(composer, QStringLiteral("Who owns the budget?"));
    EXPECT_TRUE(send->isEnabled());
    QTest::keyClick(composer, Qt::Key_Return);
    ASSERT_EQ(w.model.questions.size(), 1u);
    // The meeting's title is put in front of the typed text, so the question makes sense outside
    // the workspace.
    EXPECT_EQ(w.model.questions[0].first, QStringLiteral("Meeting: Weekly\n\nWho owns the budget?"));
    EXPECT_TRUE(composer->text().isEmpty());
    EXPECT_FALSE(w.visible("answer"));

    // While an answer streams a typed question waits in the field.
    w.model.setAssistant(true, std::nullopt);
    EXPECT_TRUE(w.visible("sending"));
    QTest::keyClicks(composer, QStringLiteral("And the date?"));
    QTest::keyClick(composer, Qt::Key_Return);
    // Still one question: Return during a stream neither sends the text nor clears it.
    EXPECT_EQ(w.model.questions.size(), 1u);
    EXPECT_EQ(composer->text(), QStringLiteral("And the date?"));

    // A failure shows the strip; Retry waits for the stream to end and resends the same request.
    w.model.setAssistant(true, QStringLiteral("The service is offline."));
    EXPECT_TRUE(w.visible("error"));
    EXPECT_EQ(w.child<QLabel>("error.text")->text(), QStringLiteral("Couldn’t answer that yet. The service is offline."));
    // The error is showing but the stream is still marked as running, so Retry has to wait. The
    // next call ends the stream with the same error and the button can be used.
    EXPECT_FALSE(w.child<QPushButton>("retry")->isEnabled());
    w.model.setAssistant(false, QStringLiteral("The service is offline."));
    QTest::mouseClick(w.child<QPushButton>("retry"), Qt::LeftButton);
    ASSERT_EQ(w.model.questions.size(), 2u);
    // Prompt and idempotency key are both equal, so the receiving side can recognise the second
    // request as a repeat of the first.
    EXPECT_EQ(w.model.questions[1], w.model.questions[0]);

    // Sends "And the date?", which has stayed in the field since the stream. It is a new question,
    // so its key differs from the first one's.
    QTest::keyClick(composer, Qt::Key_Return);
    ASSERT_EQ(w.model.questions.size(), 3u);
    EXPECT_NE(w.model.questions[2].second, w.model.questions[0].second);
    // Three requests went out but the private chat was started once, so later questions and
    // retries continue the same chat.
    EXPECT_EQ(w.model.calls.count(QStringLiteral("startNewChat")), 1);
    w.model.setAssistant(false, std::nullopt);
    EXPECT_FALSE(w.visible("error"));

    // A fresh workspace has nothing to retry and starts a new private chat.
    Workspace again;
    // The error is already there when the view opens. The strip shows it, but this view has sent
    // nothing itself and so has nothing to retry.
    again.model.assistantError = QStringLiteral("Still offline.");
    again.open();
    EXPECT_TRUE(again.visible("error"));
    EXPECT_FALSE(again.child<QPushButton>("retry")->isEnabled());
    EXPECT_EQ(again.child<QPushButton>("suggestion")->text(), QStringLiteral("Prep"));
    QTest::mouseClick(again.child<QPushButton>("suggestion"), Qt::LeftButton);
    ASSERT_EQ(again.model.questions.size(), 1u);
    // With an empty title the prompt falls back to "Current meeting" as the name.
    EXPECT_TRUE(again.model.questions[0].first.startsWith(QStringLiteral("Prepare me for Current meeting.")));
    EXPECT_EQ(again.model.calls.count(QStringLiteral("startNewChat")), 1);
}

// Checks the menu's entries and tick, the choice of the default, a chosen device that has
// disappeared, and the lock during a recording.
TEST(MeetingWorkspaceView, MicrophoneMenuChoosesBetweenRecordings)
{
    Workspace w;
    w.model.devices = {{QStringLiteral("usb"), QStringLiteral("USB Mic")}, {QStringLiteral("jack"), QStringLiteral("Headset")}};
    w.model.selectedDevice = QStringLiteral("jack");
    w.open();
    auto* audio = w.child<QToolButton>("audio");
    EXPECT_TRUE(audio->isEnabled());
    EXPECT_EQ(audio->accessibleName(), QStringLiteral("Microphone. Headset"));
    QStringList items;
    for (QAction* action : w.view->microphoneMenu()->actions()) {
        // Separators have no text of their own to check, so they are left out. A checked entry
        // gets a tick added to its text, which lets one list comparison cover names, order and
        // selection.
        if (!action->isSeparator())
            items << action->text() + (action->isChecked() ? QStringLiteral(" ✓") : QString());
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("System Default"), QStringLiteral("USB Mic"), QStringLiteral("Headset ✓")}));
    // The first entry stands for no particular device. It passes an empty id, which the model
    // records as "default".
    w.view->microphoneMenu()->actions().at(0)->trigger();
    EXPECT_EQ(w.model.calls.last(), QStringLiteral("selectMicrophone:default"));
    EXPECT_EQ(audio->accessibleName(), QStringLiteral("Microphone. System default"));
    // The menu's actions are fetched again after the choice instead of being kept from before, so
    // the check does not rely on the same action objects still being there.
    EXPECT_TRUE(w.view->microphoneMenu()->actions().at(0)->isChecked());

    // A chosen device that went away checks nothing.
    w.model.selectedDevice = QStringLiteral("gone");
    // The field was written directly, so the signal has to be sent by hand for the view to look
    // again. Not even the default entry may be ticked now, because a device is still chosen.
    emit w.model.microphoneChanged();
    for (QAction* action : w.view->microphoneMenu()->actions())
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();

    w.record();
    EXPECT_FALSE(audio->isEnabled());
}

// Builds a project with the fields these tests use. The count matters for the picker: with 3 the
// row has a count label, with 0 it has none.
KestraneProject project(const QString& id, const QString& name, std::int64_t count)
{
    KestraneProject p;
    p.projectId = id;
    p.name = name;
    p.artifactCount = count;
    return p;
}

// Goes through choosing, searching and creating. The last part matters most for changes: a project
// is created asynchronously, and its answer may be applied only if the capture that asked for it
// is still the current one.
TEST(MeetingWorkspaceView, ProjectPopoverChoosesAndCreatesForTheAskingCapture)
{
    Workspace w;
    w.model.projectList = {project(QStringLiteral("p1"), QStringLiteral("Roadmap"), 3),
                           project(QStringLiteral("p2"), QStringLiteral("Site survey"), 0)};
    w.open();
    auto* button = w.child<QPushButton>("project");
    EXPECT_EQ(button->text(), QStringLiteral("Project"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Project. My notes"));

    QTest::mouseClick(button, Qt::LeftButton);
    ProjectPickerPopover* picker = w.view->projectPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->rowNames(), (QStringList{QStringLiteral("projectPicker.myNotes"), QStringLiteral("projectPicker.project.p1"),
                                               QStringLiteral("projectPicker.project.p2")}));
    EXPECT_TRUE(picker->findChild<QPushButton*>(QStringLiteral("projectPicker.myNotes"))->property("selected").toBool());
    EXPECT_TRUE(picker->findChild<QLabel*>(QStringLiteral("projectPicker.project.p1.count")));
    EXPECT_FALSE(picker->findChild<QLabel*>(QStringLiteral("projectPicker.project.p2.count")));
    QTest::keyClicks(picker->searchField(), QStringLiteral("zz"));
    // The search matches neither project, yet the row for the user's own notes stays, so a capture
    // can still be taken out of a project while searching.
    EXPECT_EQ(picker->rowNames(), (QStringList{QStringLiteral("projectPicker.myNotes"), QStringLiteral("projectPicker.empty")}));
    QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("projectPicker.myNotes")), Qt::LeftButton);
    EXPECT_EQ(w.model.calls.last(), QStringLiteral("chooseProject:none"));
    // The popover goes away after the click through the event loop. The old pointer is not used
    // after this; the next part asks the view for a new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.view->projectPicker(); }, 5000));

    // Reopened, the search starts empty; a row files the capture under its project.
    QTest::mouseClick(button, Qt::LeftButton);
    picker = w.view->projectPicker();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->searchField()->text().isEmpty());
    QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("projectPicker.project.p2")), Qt::LeftButton);
    EXPECT_EQ(w.model.calls.last(), QStringLiteral("chooseProject:p2"));
    EXPECT_EQ(button->text(), QStringLiteral("Site survey"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.view->projectPicker(); }, 5000));

    // New Project: a blank name cannot be created; the trimmed name is.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(w.view->projectPicker()->findChild<QPushButton*>(QStringLiteral("projectPicker.newProject")),
                      Qt::LeftButton);
    NewProjectSheet* sheet = w.view->newProjectSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    // Two blanks alone leave the name empty after trimming, so neither the button nor Return may
    // create anything.
    QTest::keyClicks(sheet->nameField(), QStringLiteral("  "));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(w.model.callsStartingWith(QStringLiteral("createProject")).isEmpty());
    // Added to the blanks already typed, the field holds "  Field work "; the recorded name has
    // lost the blanks at both ends.
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Field work "));
    EXPECT_TRUE(sheet->createButton()->isEnabled());
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    EXPECT_EQ(w.model.callsStartingWith(QStringLiteral("createProject")), QStringList{QStringLiteral("createProject:Field work")});
    // The sheet closes although createProject is still waiting for its release, so the sheet does
    // not have to stay open for the answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.view->newProjectSheet(); }, 5000));
    w.model.createdProject = project(QStringLiteral("p3"), QStringLiteral("Field work"), 0);
    w.model.releaseCreate = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model.calls.last() == QStringLiteral("chooseProject:p3"); }, 5000));

    // A project that arrives after another capture became current is filed nowhere.
    w.model.releaseCreate = false;
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(w.view->projectPicker()->findChild<QPushButton*>(QStringLiteral("projectPicker.newProject")),
                      Qt::LeftButton);
    QTest::keyClicks(w.view->newProjectSheet()->nameField(), QStringLiteral("Late"));
    QTest::keyClick(w.view->newProjectSheet()->nameField(), Qt::Key_Return);
    EXPECT_EQ(w.model.calls.last(), QStringLiteral("createProject:Late"));
    // Raises the epoch between the request and its answer, which is the moment a late project must
    // be recognised as belonging to another capture.
    w.model.endCapture();
    w.model.createdProject = project(QStringLiteral("p4"), QStringLiteral("Late"), 0);
    w.model.releaseCreate = true;
    // An answer that is dropped leaves no call to wait for, so the counter is used: 2 means the
    // second createProject has run to its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model.createAnswers == 2; }, 5000));
    // Gives the code that awaited the answer a chance to run. Without it the next check could pass
    // simply because a wrong filing had not happened yet.
    QApplication::processEvents();
    EXPECT_EQ(w.model.calls.last(), QStringLiteral("createProject:Late"));

    // Locked while preparing, and for a living capture with a pinned identity.
    w.model.setPhase(CapturePhase::Preparing{});
    EXPECT_FALSE(button->isEnabled());
    // Written directly and read by the view when record() announces the new phase.
    w.model.pinned = true;
    w.record();
    EXPECT_FALSE(button->isEnabled());
}

// Takes the notes region through its forms in one view: the canvas alone, the two documents during
// a recording, the living form, and back again.
TEST(MeetingWorkspaceView, NotesRegionFormsAndStatus)
{
    Workspace w;
    w.open();
    // Before recording only the canvas shows.
    EXPECT_TRUE(w.visible("canvas"));
    EXPECT_FALSE(w.visible("document.liveNotes"));
    w.model.status = LiveMeetingTranscriptionStatus::connecting;
    w.record();
    EXPECT_TRUE(w.visible("document.liveNotes"));
    EXPECT_TRUE(w.visible("liveNotesPlaceholder"));
    QTest::mouseClick(w.child<QPushButton>("document.myNotes"), Qt::LeftButton);
    EXPECT_TRUE(w.visible("canvas"));
    EXPECT_EQ(w.view->activeDocument(), MeetingWorkspaceView::ActiveDocument::myNotes);

    // Living captures with an artifact and a profile show the living form.
    w.model.living = true;
    w.model.userID = QStringLiteral("u1");
    // The living setting and the user were written silently above; this call announces the living
    // state, and the view then reads all three together.
    w.model.setArtifactID(QStringLiteral("a1"));
    EXPECT_TRUE(w.visible("living"));
    EXPECT_TRUE(w.visible("openMyNotes"));
    EXPECT_TRUE(w.visible("living.status"));
    EXPECT_EQ(w.child<QLabel>("living.status")->text(),
              QStringLiteral("Connecting live audio… Recording continues on this Mac."));
    // One workspace for the artifact, told that the capture records.
    EXPECT_TRUE(w.visible("living.slot"));
    // One entry shows that the artifact got a single workspace, although several changes were
    // announced while it was being set up.
    ASSERT_EQ(w.living.made.size(), 1u);
    EXPECT_EQ(w.living.made[0].artifactID, QStringLiteral("a1"));
    EXPECT_EQ(w.living.made[0].creatorID, QStringLiteral("u1"));
    EXPECT_TRUE(w.living.made[0].recording);
    // Compares an optional with true, so it also fails if the slot was never told about the
    // recording.
    EXPECT_EQ(w.living.recording, true);
    // Without a user the living form has lost one of its conditions. The field has no helper that
    // emits, so the signal is sent by hand.
    w.model.userID.reset();
    emit w.model.livingStateChanged();
    EXPECT_FALSE(w.visible("living"));
    EXPECT_TRUE(w.visible("canvas"));
}

// A speaker's name comes from the meeting's page and a microphone's from the
// system: a tool tip naming either shows it as typed, and draws no picture it
// names.
TEST(MeetingWorkspaceView, ToolTipsShowNamesAsTypedAndDrawNoPictureTheyName)
{
    const KestraneTestSupport::LocalPicture picture;
    ASSERT_TRUE(picture.isValid());
    struct Case {
        // The text for the trace, the widget's name without its prefix, the step that puts the
        // name into the model, and the expected tip with %1 where the name goes.
        const char* tip;
        const char* button;
        std::function<void(Workspace&, const QString&)> name;
        QString shows;
    };
    const std::vector<Case> cases{
        {"a speaker's name", "names",
         [](Workspace& w, const QString& name) {
             // The observation carries the model's own time, so it counts as fresh when the view
             // compares it with the clock.
             w.model.meetObservation = w.model.clock.now();
             w.model.meetSpeaker = name;
         },
         QStringLiteral("Google Meet names on. %1 speaking.")},
        {"a microphone's name", "audio",
         [](Workspace& w, const QString& name) {
             w.model.devices = {{QStringLiteral("usb"), name}};
             w.model.selectedDevice = QStringLiteral("usb");
         },
         QStringLiteral("%1")},
    };
    for (const auto& [kind, address] : picture.addresses()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.tip) + ", " + kind);
            // A name that would be read as rich text if it went into the tip unescaped: the tag
            // would then vanish from the text and the picture at the address could be drawn.
            const QString name = QStringLiteral("Ana <img src=\"%1\"> Lee").arg(address);
            Workspace w;
            // Puts the name in before the view opens, so the first tip the button gets already
            // contains it.
            c.name(w, name);
            w.open();
            auto* button = w.child(c.button);
            ASSERT_TRUE(button);
            const KestraneTestSupport::ShownToolTip tip(*button);
            ASSERT_TRUE(tip.label());
            // The whole name has to be readable, tag included. Leaving the tag out would mean it
            // had been interpreted or removed instead of shown as typed.
            EXPECT_EQ(tip.reads().toStdString(), c.shows.arg(name).toStdString());
            EXPECT_EQ(picture.pixelsDrawnIn(*tip.label()), 0) << "nothing of the picture is drawn";
        }
    }
}

} // namespace MeetingWorkspaceViewTests
