/*
 * Drives the whole capture sheet with keys and clicks, and the recording view by itself, and
 * checks what they show and what they ask for. The form writes title, note, mode and meeting
 * context straight to the coordinator, while starting, opening, finishing and cancelling go to the
 * harness model, which lists those calls by name. The coordinator's phase decides whether the form
 * or the recording view is up, so tests that need a real phase change make it through the
 * coordinator or the harness. The reduced motion setting is shared by the process, so the test
 * that turns it on turns it off again.
 */
#include "CaptureScreenTestSupport.h"

#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneDesignSystem/KestraneAccessibilitySettings.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneMac/Views/Capture/CaptureModePicker.h>
#include <KestraneMac/Views/Capture/CapturePeopleEditor.h>
#include <KestraneMac/Views/Capture/CapturePermissionCard.h>
#include <KestraneMac/Views/Capture/CaptureRecordingView.h>
#include <KestraneMac/Views/Capture/CaptureSetupParts.h>
#include <KestraneMac/Views/Capture/CaptureView.h>

#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneMac::CaptureView;
using CaptureScreenTestSupport::captureScreenChild;

// Focus checks and key presses need an active window. The result of the wait is dropped, so a
// timeout here does not fail the test by itself; the checks that follow would show it.
void captureViewActivate(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    (void)QTest::qWaitForWindowActive(&window);
}

// A calendar meeting with one participant, whose captureKind matches the online meeting mode. The
// tests compare whole contexts, so a field lost on the way makes them unequal.
KestraneMac::ArtifactCaptureContext captureViewMeetingContext()
{
    KestraneMac::ArtifactCaptureContext context;
    context.calendarEventId = "event-1";
    context.meetingTitle = "Planning";
    context.captureKind = "online_meeting";
    KestraneMac::ArtifactMeetingParticipant person;
    person.name = "Ada";
    person.email = "ada@example.com";
    person.source = "calendar";
    context.participants.push_back(person);
    return context;
}

// The two answers are not opposites. Only Idle, Queued and Failed can be dismissed;
// RequestingPermissions, Preparing, Finalizing and Cancelling keep the form up yet refuse
// dismissal, as work is under way.
TEST(CaptureViewTests, ShowsTheRecordingViewOnlyWhileRecordingOrPaused)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        CapturePhase phase;
        bool recording;
        bool dismissible;
    } cases[] = {
        {CapturePhase::Idle{}, false, true},
        {CapturePhase::RequestingPermissions{}, false, false},
        {CapturePhase::Preparing{}, false, false},
        {CapturePhase::Recording{now, 0}, true, false},
        {CapturePhase::Paused{now, now, 0}, true, false},
        {CapturePhase::Finalizing{}, false, false},
        {CapturePhase::Queued{QUuid::createUuid()}, false, true},
        {CapturePhase::Failed{"x"}, false, true},
        {CapturePhase::Cancelling{}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CaptureView::showsRecordingView(c.phase), c.recording);
        EXPECT_EQ(CaptureView::allowsInteractiveDismissal(c.phase), c.dismissible);
    }
}

TEST(CaptureViewTests, SetupFormTakesTheCaptureChoicesAndStartsWithReturn)
{
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    // Set before the sheet opens, so that the later click on the in-person card is a real change
    // of mode.
    harness.capture().setMode(CaptureMode::meeting);
    CaptureView sheet(*harness.model);
    captureViewActivate(sheet);

    EXPECT_EQ(sheet.size(), QSize(760, 720));
    EXPECT_EQ(captureScreenChild<QLabel>(sheet, "capture.header.eyebrow")->text(), "NEW CAPTURE");
    EXPECT_EQ(captureScreenChild<QLabel>(sheet, "capture.header.title")->text(), "What should Kestrane hear?");
    EXPECT_EQ(captureScreenChild<QLabel>(sheet, "capture.header.subtitle")->text(),
              "Capture a meeting or a voice note directly on this Mac.");
    auto* close = captureScreenChild<QAbstractButton>(sheet, "capture.header.close");
    EXPECT_EQ(close->toolTip(), "Close");
    EXPECT_EQ(close->accessibleName(), "Close capture");
    EXPECT_FALSE(captureScreenChild<QWidget>(sheet, "capture.livingBar")->isVisible());
    EXPECT_TRUE(captureScreenChild<QWidget>(sheet, "capture.footer")->isVisible());

    // Focus starts in the title; Return there moves on to the context.
    auto* title = captureScreenChild<QLineEdit>(sheet, "capture.titleField");
    auto* context = captureScreenChild<QPlainTextEdit>(sheet, "capture.contextField");
    EXPECT_EQ(QApplication::focusWidget(), title);
    EXPECT_EQ(title->placeholderText(), "Give this capture a useful name");
    EXPECT_EQ(context->placeholderText(), "Add names, goals, or anything Kestrane should know");
    // The coordinator follows the typing, with no separate step to commit the title.
    QTest::keyClicks(title, "Weekly sync");
    EXPECT_EQ(harness.capture().title(), "Weekly sync");
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), context);
    // Return starts the capture elsewhere in the sheet, so the title field has to take the key for
    // itself. An empty call list shows that it did not get through.
    EXPECT_TRUE(harness.model->calls.isEmpty());
    QTest::keyClicks(context, "Goals");
    // In the context field Return is plain text: it adds the line break expected in
    // "Goals\nBudget" and must not start anything.
    QTest::keyClick(context, Qt::Key_Return);
    QTest::keyClicks(context, "Budget");
    EXPECT_EQ(harness.capture().note(), "Goals\nBudget");
    EXPECT_TRUE(harness.model->calls.isEmpty());

    // Clicking a card changes the coordinator's mode and the permission card.
    QTest::mouseClick(captureScreenChild<QWidget>(sheet, "capture.mode.in_person"), Qt::LeftButton);
    EXPECT_EQ(harness.capture().mode(), CaptureMode::inPerson);
    EXPECT_TRUE(captureScreenChild<KestraneMac::CaptureModeCard>(sheet, "capture.mode.in_person")->isSelected());
    EXPECT_EQ(captureScreenChild<QLabel>(sheet, "capture.permissionCard.description")->text(),
              KestraneMac::CapturePermissionCard::description(CaptureMode::inPerson));

    // Return anywhere else triggers the start button.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(harness.model->calls, QStringList({"startConfiguredCapture"}));
    captureScreenChild<QPushButton>(sheet, "capture.footer.start")->click();
    EXPECT_EQ(harness.model->calls.size(), 2);
}

// Checks the rule as a static function first, then through clicks on an open sheet. A voice note
// drops the context, a meeting mode keeps it with its kind adjusted, and no context stays no
// context.
TEST(CaptureViewTests, ModeChangesKeepTheMeetingContextInStep)
{
    const auto meeting = captureViewMeetingContext();
    EXPECT_EQ(KestraneMac::CaptureSetupView::contextAfterModeChange(CaptureMode::microphone, meeting), std::nullopt);
    EXPECT_EQ(KestraneMac::CaptureSetupView::contextAfterModeChange(CaptureMode::inPerson, std::nullopt),
              std::nullopt);
    // A copy in which only the kind differs, so equality also proves that the event id, the title
    // and the participants survive the change of mode.
    auto inPerson = meeting;
    inPerson.captureKind = "in_person_meeting";
    EXPECT_EQ(KestraneMac::CaptureSetupView::contextAfterModeChange(CaptureMode::inPerson, meeting), inPerson);

    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    harness.capture().setMode(CaptureMode::meeting);
    harness.capture().setCaptureContext(meeting);
    CaptureView sheet(*harness.model);
    sheet.show();
    // The context set before the sheet opened is kept as it is.
    EXPECT_EQ(harness.capture().captureContext(), meeting);
    QTest::mouseClick(captureScreenChild<QWidget>(sheet, "capture.mode.in_person"), Qt::LeftButton);
    EXPECT_EQ(harness.capture().captureContext(), inPerson);
    QTest::mouseClick(captureScreenChild<QWidget>(sheet, "capture.mode.microphone"), Qt::LeftButton);
    EXPECT_EQ(harness.capture().captureContext(), std::nullopt);
    // The context was dropped by the voice note and is not remembered, so going back to a meeting
    // does not restore it.
    QTest::mouseClick(captureScreenChild<QWidget>(sheet, "capture.mode.meeting"), Qt::LeftButton);
    EXPECT_EQ(harness.capture().captureContext(), std::nullopt);
}

TEST(CaptureViewTests, LivingCapturesReplaceTheFooterWithTheLivingBar)
{
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    // Set before the sheet is built, so this covers a sheet that opens as living; the end of the
    // test covers the change while it is open.
    harness.model->setLiving(true);
    auto* configuration = new QLabel("Living capture configuration");
    configuration->setObjectName("test.livingConfiguration");
    CaptureView sheet(*harness.model, configuration);
    captureViewActivate(sheet);

    auto* open = captureScreenChild<QPushButton>(sheet, "capture.livingBar.open");
    auto* failure = captureScreenChild<QLabel>(sheet, "capture.livingBar.failure");
    EXPECT_TRUE(captureScreenChild<QWidget>(sheet, "capture.livingBar")->isVisible());
    EXPECT_FALSE(captureScreenChild<QWidget>(sheet, "capture.footer")->isVisible());
    EXPECT_TRUE(configuration->isVisible());
    // Right under the mode picker.
    auto* picker = captureScreenChild<QWidget>(sheet, "capture.modePicker");
    auto* permissions = captureScreenChild<QWidget>(sheet, "capture.permissionCard");
    // y() is relative to the parent, so these comparisons count on the picker, the configuration
    // and the permission card being items of one column.
    EXPECT_GT(configuration->y(), picker->y());
    EXPECT_LT(configuration->y(), permissions->y());
    EXPECT_EQ(captureScreenChild<QLabel>(sheet, "capture.livingBar.text")->text(),
              "Start with notes or linked sources. Record when you\u2019re ready.");

    const struct {
        // No status at all and a status that is neither busy nor failed must look the same, as the
        // first two cases show.
        std::optional<KestraneMac::CaptureScreenModel::IdleCreationStatus> creation;
        const char* title;
        bool enabled;
        std::optional<QString> failure;
    } cases[] = {
        {std::nullopt, "Open capture", true, std::nullopt},
        {KestraneMac::CaptureScreenModel::IdleCreationStatus{false, std::nullopt}, "Open capture", true, std::nullopt},
        {KestraneMac::CaptureScreenModel::IdleCreationStatus{true, std::nullopt}, "Opening\u2026", false, std::nullopt},
        {KestraneMac::CaptureScreenModel::IdleCreationStatus{
             false, QString("Your changes are saved on this device and will sync when you reconnect.")},
         "Open capture", true, QString("Your changes are saved on this device and will sync when you reconnect.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // One open sheet goes through all cases, and the bar must follow at once, since no events
        // are processed before the checks. The failure label has to appear only with a message.
        harness.model->setIdleCreation(c.creation);
        EXPECT_EQ(open->text(), c.title);
        EXPECT_EQ(open->isEnabled(), c.enabled);
        EXPECT_EQ(failure->isVisible(), c.failure.has_value());
        if (c.failure) {
            EXPECT_EQ(failure->text(), *c.failure);
        }
    }
    // Return opens the capture, unless the creator is busy.
    QTest::keyClick(&sheet, Qt::Key_Return);
    // The last case above failed without being busy, which leaves the button enabled, so this
    // Return gets through.
    EXPECT_EQ(harness.model->calls, QStringList({"openConfiguredCapture"}));
    harness.model->setIdleCreation(KestraneMac::CaptureScreenModel::IdleCreationStatus{true, std::nullopt});
    QTest::keyClick(&sheet, Qt::Key_Return);
    // Still one call: while the creator is busy the button is disabled and Return must not go
    // round it.
    EXPECT_EQ(harness.model->calls.size(), 1);

    // The configuration is hidden, not deleted, so the pointer can still be used here. The footer
    // comes back in the same open sheet.
    harness.model->setLiving(false);
    EXPECT_FALSE(configuration->isVisible());
    EXPECT_TRUE(captureScreenChild<QWidget>(sheet, "capture.footer")->isVisible());
}

TEST(CaptureViewTests, AFailedStartShowsTheBannerAsTheLastItem)
{
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    // The store has to hold needsRequest so that the start asks for access, and the answer to that
    // request is a denial. No gate is set, so the start runs through to its failure.
    harness.client().answers[KestraneMac::CapturePermissionKind::microphone] =
        KestraneMac::MacCapabilityRequestResult::denied;
    harness.client().current[KestraneMac::CapturePermissionKind::microphone] =
        KestraneMac::MacCapabilityState::needsRequest;
    KestraneTestSupport::runTask(harness.coordinator.capabilities->refresh());
    CaptureView sheet(*harness.model);
    sheet.show();
    // Before a failure the banner does not exist, so the lookup finds nothing; it is created when
    // the phase becomes Failed.
    EXPECT_FALSE(captureScreenChild<QWidget>(sheet, "capture.errorBanner"));

    harness.capture().setMode(CaptureMode::microphone);
    auto start = harness.capture().start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return start.isReady(); }, 15000));
    // This points into the coordinator's own phase value and holds only until the phase changes.
    // The banner must show exactly the message stored there.
    const auto* failed = std::get_if<CapturePhase::Failed>(&harness.capture().phase().value);
    ASSERT_TRUE(failed);
    auto* banner = captureScreenChild<QWidget>(sheet, "capture.errorBanner");
    ASSERT_TRUE(banner);
    EXPECT_EQ(captureScreenChild<QLabel>(sheet, "capture.errorBanner.message")->text(), failed->message);
    EXPECT_FALSE(captureScreenChild<QWidget>(sheet, "capture.errorBanner.systemAudioSettings")->isVisible());
    // Below every other item of the form.
    QApplication::processEvents();
    // Events are processed first so that the layout has placed the new banner. Only direct
    // children are compared, because y() of deeper widgets is relative to other parents.
    auto* items = captureScreenChild<QWidget>(sheet, "capture.setup.items");
    for (QWidget* item : items->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (item != banner && item->isVisible()) {
            EXPECT_LE(item->y(), banner->y()) << item->objectName().toStdString();
        }
    // A failure leaves the form usable: the start button is back to its normal title and enabled
    // for another try.
    EXPECT_EQ(captureScreenChild<QPushButton>(sheet, "capture.footer.start")->text(), "Start Capture");
    EXPECT_TRUE(captureScreenChild<QPushButton>(sheet, "capture.footer.start")->isEnabled());
    EXPECT_EQ(sheet.setupView()->isVisible(), true);
}

// The presenter ties the sheet to the model's flag in both directions. Setting the flag opens the
// sheet, clearing it closes the sheet, and a dismissal by the user clears the flag.
TEST(CaptureViewTests, CloseAndEscapeDismissOnlyTheSheet)
{
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    QWidget window;
    window.resize(900, 800);
    window.show();
    KestraneMac::CaptureSheetPresenter presenter(*harness.model, &window);
    EXPECT_FALSE(presenter.sheet());
    harness.model->setIsCapturePresented(true);
    ASSERT_TRUE(presenter.sheet());
    EXPECT_TRUE(presenter.sheet()->isVisible());
    // Either form of modality is accepted; what matters is that the window behind is blocked.
    EXPECT_TRUE(presenter.sheet()->isModal() || presenter.sheet()->windowModality() != Qt::NonModal);
    harness.capture().setTitle("Kept");

    QTest::keyClick(presenter.sheet(), Qt::Key_Escape);
    // Escape on the form only dismisses. The title stays on the coordinator and the model gets no
    // call, so nothing is cancelled by closing the sheet.
    EXPECT_FALSE(harness.model->isCapturePresented());
    EXPECT_FALSE(presenter.sheet());
    EXPECT_EQ(harness.capture().title(), "Kept");
    EXPECT_TRUE(harness.model->calls.isEmpty());

    harness.model->setIsCapturePresented(true);
    ASSERT_TRUE(presenter.sheet());
    captureScreenChild<QAbstractButton>(*presenter.sheet(), "capture.header.close")->click();
    EXPECT_FALSE(harness.model->isCapturePresented());

    // The model clearing the flag closes the sheet.
    harness.model->setIsCapturePresented(true);
    // The closed sheet may be deleted at once or later. A QPointer turns null on deletion, so the
    // last check can accept a sheet that is gone as well as one that is hidden.
    QPointer<CaptureView> sheet = presenter.sheet();
    ASSERT_TRUE(sheet);
    harness.model->setIsCapturePresented(false);
    EXPECT_FALSE(presenter.sheet());
    EXPECT_TRUE(!sheet || !sheet->isVisible());
}

TEST(CaptureViewTests, RecordingViewFinishesOrDiscardsAfterConfirmation)
{
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    // Must be set before the recording starts, because the phase change is what switches the views
    // and lastSwitchAnimated() reports on that switch.
    KestraneMac::KestraneAccessibilitySettings::shared().setReduceMotion(true);
    CaptureView sheet(*harness.model);
    captureViewActivate(sheet);
    harness.capture().setTitle("  Roadmap  ");
    ASSERT_TRUE(harness.record(CaptureMode::microphone));
    ASSERT_TRUE(sheet.recordingView());
    EXPECT_FALSE(sheet.lastSwitchAnimated());
    EXPECT_TRUE(sheet.recordingView()->isVisible());
    EXPECT_FALSE(sheet.setupView()->isVisible());
    // The spaces around the title are shown as typed; trimming serves only to recognise a blank
    // title.
    EXPECT_EQ(captureScreenChild<QLabel>(sheet, "capture.recording.title")->text(), "  Roadmap  ");
    EXPECT_EQ(captureScreenChild<QLabel>(sheet, "capture.recording.reassurance")->text(),
              "Kestrane is private on this Mac. No bot has joined the call.");

    // The sheet stays up: the window's close is refused while recording.
    sheet.close();
    EXPECT_TRUE(sheet.isVisible());

    // While recording, Return means finish. The model only notes the call here, so the recording
    // goes on and the same sheet can be used for the discard steps.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(harness.model->calls, QStringList({"finishCapture"}));

    // Escape asks before anything is lost, where on the form it would dismiss the sheet.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    ASSERT_TRUE(sheet.showsDiscardConfirmation());
    KestraneMac::KestraneAlert* confirmation = sheet.discardConfirmation();
    EXPECT_EQ(confirmation->text(), "Discard this capture?");
    EXPECT_EQ(confirmation->informativeText(),
              "The recording on this Mac will be deleted and no note will be created.");
    captureScreenChild<QPushButton>(*confirmation, "capture.discardConfirmation.keep")->click();
    EXPECT_FALSE(sheet.showsDiscardConfirmation());
    // Keeping the recording adds no call and leaves the phase alone, so the list still holds just
    // the earlier finish.
    EXPECT_EQ(harness.model->calls, QStringList({"finishCapture"}));
    EXPECT_TRUE(harness.capture().phase().is<CapturePhase::Recording>());

    captureScreenChild<QPushButton>(sheet, "capture.recording.discard")->click();
    ASSERT_TRUE(sheet.showsDiscardConfirmation());
    // The confirmation is fetched again, since the one shown after Escape was closed.
    // cancelCapture is asked for only after this second button, not by the discard button in the
    // view.
    captureScreenChild<QPushButton>(*sheet.discardConfirmation(), "capture.discardConfirmation.discard")->click();
    EXPECT_EQ(harness.model->calls, QStringList({"finishCapture", "cancelCapture"}));

    // Leaving the running phases brings the form back.
    KestraneMac::KestraneAccessibilitySettings::shared().setReduceMotion(false);
    // The real end of the recording, which switches back to the form. Motion was allowed just
    // before, so this switch must be animated, and the shared setting is left off for other tests.
    harness.discard();
    EXPECT_FALSE(sheet.recordingView());
    EXPECT_TRUE(sheet.setupView()->isVisible());
    EXPECT_TRUE(sheet.lastSwitchAnimated());
}

// Covers the static text functions, which need no view, harness or running capture.
TEST(CaptureRecordingViewTests, TextsFollowModeTitleAndDevice)
{
    using View = KestraneMac::CaptureRecordingView;
    // Without a device name the word "microphone" stands in for it. A meeting puts its own prefix
    // before the device, and a voice note shows the device alone.
    const struct {
        CaptureMode mode;
        std::optional<QString> device;
        const char* label;
    } cases[] = {
        {CaptureMode::meeting, std::nullopt, "Online meeting audio + microphone"},
        {CaptureMode::meeting, QString("Desk Mic"), "Online meeting audio + Desk Mic"},
        {CaptureMode::inPerson, QString("Desk Mic"), "Listening for multiple voices on Desk Mic"},
        {CaptureMode::microphone, std::nullopt, "microphone"},
        {CaptureMode::microphone, QString("Desk Mic"), "Desk Mic"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(View::recordingSourceLabel(c.mode, c.device), c.label);
    // A title of spaces, a line break and a tab counts as blank and gets the placeholder, while a
    // title with real text keeps its leading spaces.
    EXPECT_EQ(View::displayedTitle(" \n\t "), "Untitled capture");
    EXPECT_EQ(View::displayedTitle(""), "Untitled capture");
    EXPECT_EQ(View::displayedTitle("  Standup"), "  Standup");
}

TEST(CaptureRecordingViewTests, OrbScalesWithTheLevelUnlessMotionIsReduced)
{
    using Orb = KestraneMac::RecordingOrb;
    // At a level of 0.5 the outer ring grows by 6 percent and the middle one by 4. With reduced
    // motion both stay at 1.0, even at a level of 0.9.
    EXPECT_DOUBLE_EQ(Orb::outerScale(0.5f, false), 1.06);
    EXPECT_DOUBLE_EQ(Orb::middleScale(0.5f, false), 1.04);
    EXPECT_DOUBLE_EQ(Orb::outerScale(0.9f, true), 1.0);
    EXPECT_DOUBLE_EQ(Orb::middleScale(0.9f, true), 1.0);
    // The two values lie on either side of the limit: 0.12 itself still counts as listening, and
    // 0.13 as voice.
    EXPECT_EQ(Orb::accessibilityValue(0.12f), "Listening");
    EXPECT_EQ(Orb::accessibilityValue(0.13f), "Voice detected");
    // Built at level 0 and raised afterwards, so the description has to follow setLevel() and not
    // just the level given at construction.
    Orb orb(0, true);
    orb.setLevel(0.5f);
    EXPECT_EQ(orb.accessibleName(), "Audio level");
    EXPECT_EQ(orb.accessibleDescription(), "Voice detected");
}

TEST(CaptureRecordingViewTests, DurationCountsRecordedTimeWithoutWrappingHours)
{
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    ASSERT_TRUE(harness.record(CaptureMode::meeting));
    const auto* recording = std::get_if<CapturePhase::Recording>(&harness.capture().phase().value);
    ASSERT_TRUE(recording);
    // 3599 seconds is the last second before a full hour. One second later the label must read
    // 60:00, not 1:00:00 or 00:00, as minutes are not carried into hours.
    QDateTime now = recording->startedAt.addSecs(3599);
    // The view reads the time through this callback, which refers to the local variable. Moving
    // the variable moves the view's clock, and updateDuration() is then called by hand to redraw
    // the text.
    KestraneMac::CaptureRecordingView view(harness.capture(), {}, {}, [&] { return now; });
    auto* duration = captureScreenChild<QLabel>(view, "capture.recording.duration");
    EXPECT_EQ(duration->text(), "59:59");
    now = now.addSecs(1);
    view.updateDuration();
    EXPECT_EQ(duration->text(), "60:00");
    EXPECT_EQ(duration->accessibleName(), "Recording duration 60:00");
    EXPECT_EQ(captureScreenChild<QLabel>(view, "capture.recording.title")->text(), "Untitled capture");
    // The device name after the prefix depends on the harness, so only the start of the text is
    // compared.
    EXPECT_TRUE(captureScreenChild<QLabel>(view, "capture.recording.source")->text().startsWith(
        "Online meeting audio + "));
    // Paused, the number stands still; the sheet has no paused face of its
    // own, so the pill and both buttons stay as they were.
    harness.capture().pause();
    // Read after the pause and compared with itself 30 seconds later, so the check does not depend
    // on the exact number at which the coordinator paused.
    const QString paused = duration->text();
    now = now.addSecs(30);
    view.updateDuration();
    EXPECT_EQ(duration->text(), paused);
    EXPECT_EQ(captureScreenChild<KestraneMac::KestraneStatusPill>(view, "capture.recording.status")->title(), "RECORDING");
    EXPECT_TRUE(captureScreenChild<QPushButton>(view, "capture.recording.finish")->isEnabled());
    EXPECT_TRUE(captureScreenChild<QPushButton>(view, "capture.recording.discard")->isEnabled());
    harness.discard();
}

} // namespace
