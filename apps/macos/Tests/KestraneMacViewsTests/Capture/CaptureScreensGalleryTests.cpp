/*
 * Renders the capture sheet, the workspace and the camera sheet in a run of states and saves each
 * picture as a PNG. One harness and one model serve the whole test, so a block starts from
 * whatever the blocks before it left on the coordinator, and permission answers or flags are put
 * back where a later block needs them. Before a picture is taken, a helper waits for finite
 * animations to end, so no widget is caught half faded. The recording started in the fourth block
 * is still live in the fifth and is discarded at the very end.
 */
#include "CaptureScreenTestSupport.h"

#include <KestraneMac/Capture/CameraCaptureModel.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Models/CapturePeopleSelection.h>
#include <KestraneMac/Views/Capture/ActiveCaptureWorkspace.h>
#include <KestraneMac/Views/Capture/CaptureView.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsEffect>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using KestraneMac::CaptureMode;
using KestraneMac::CapturePermissionKind;
using KestraneMac::MacCapabilityState;
using CaptureScreenTestSupport::captureScreenSave;

// Whether a fade (a finite animation of a shown widget or of its effect) still runs.
bool captureGalleryFading()
{
    // A negative loopCount() means an animation that repeats forever, as a spinner may. Counting
    // those would keep the wait from ever ending, so only animations with an end are looked at.
    const auto runs = [](const QObject* owner) {
        for (const QAbstractAnimation* animation : owner->findChildren<QAbstractAnimation*>()) {
            if (animation->state() == QAbstractAnimation::Running && animation->loopCount() >= 0)
                return true;
        }
        return false;
    };
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        // findChildren() leaves out the window itself, so it is appended. Effects are not widgets,
        // so animations owned by an effect are looked up separately through graphicsEffect().
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.append(window);
        for (const QWidget* widget : widgets) {
            if (runs(widget) || (widget->graphicsEffect() && runs(widget->graphicsEffect())))
                return true;
        }
    }
    return false;
}

// Waits up to 10 seconds for the fades. A timeout is recorded as a failure but the pictures are
// still written. The final processEvents() handles work posted by the last animation frame.
void captureGallerySettle()
{
    EXPECT_TRUE(QTest::qWaitFor([] { return !captureGalleryFading(); }, 10000));
    QApplication::processEvents();
}

// Writes one picture of the sheet and, while the setup form is showing, a second of the form's
// items widget. For example, "capture-sheet-meeting" gives capture-sheet-meeting.png and
// capture-sheet-meeting-form.png, while a recording sheet gives one file.
void captureGallerySaveSheet(KestraneMac::CaptureView& sheet, const QString& name)
{
    captureGallerySettle();
    captureScreenSave(sheet, name + ".png");
    if (auto* items = sheet.findChild<QWidget*>("capture.setup.items"); items && sheet.setupView()->isVisible())
        captureScreenSave(*items, name + "-form.png");
}

TEST(CaptureScreensGalleryTests, WritesTheSheetWorkspaceAndCameraInEachState)
{
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    auto& model = *harness.model;
    KestraneMac::UserProfile profile;
    profile.name = "Grace Hopper";
    profile.email = "grace@example.com";
    model.setProfile(profile);
    model.setDirectory({{"1", "Ada Lovelace", "ada@example.com"}, {"2", "Alan Turing", "alan@example.com"}});
    KestraneMac::CalendarEvent event;
    event.eventId = "e1";
    event.title = "Design review";
    // Times are relative to now, so the event is upcoming on whatever day the test runs: it starts
    // in 10 minutes and ends in 40.
    event.startAt = QDateTime::currentDateTimeUtc().addSecs(600).toString(Qt::ISODate);
    event.endAt = QDateTime::currentDateTimeUtc().addSecs(2400).toString(Qt::ISODate);
    event.attendees = std::vector<KestraneMac::CalendarAttendee>{{"grace@example.com", "Grace", {}, false, true, false},
                                                                 {"lin@example.com", "Lin", {}, true, false, false},
                                                                 {"sam@example.com", "Sam", {}, false, false, false}};
    model.setEvents({event});
    // The refresh carries the client's new state into the store that the permission rows read;
    // without it the rows would not follow the change.
    harness.client().current[CapturePermissionKind::systemAudio] = MacCapabilityState::denied;
    KestraneTestSupport::runTask(harness.coordinator.capabilities->refresh());

    {
        harness.capture().setMode(CaptureMode::meeting);
        KestraneMac::CaptureView sheet(model);
        sheet.show();
        captureGallerySaveSheet(sheet, "capture-sheet-meeting");
        KestraneMac::ArtifactMeetingParticipant person;
        person.name = "Priya Natarajan";
        person.email = "priya@example.com";
        person.source = "manual";
        harness.capture().setCaptureContext(
            KestraneMac::CapturePeopleSelection::adding(person, std::nullopt, CaptureMode::inPerson, "Review"));
        harness.capture().setMode(CaptureMode::inPerson);
        harness.capture().setTitle("Design review");
        captureGallerySaveSheet(sheet, "capture-sheet-inperson-people");
        harness.capture().setMode(CaptureMode::microphone);
        captureGallerySaveSheet(sheet, "capture-sheet-voicenote");
    }
    {
        // The busy flag and a message are set together, so one picture covers both parts of the
        // living bar.
        model.setLiving(true);
        model.setIdleCreation(KestraneMac::CaptureScreenModel::IdleCreationStatus{
            true, QString("Your changes are saved on this device and will sync when you reconnect.")});
        auto* configuration = new QLabel("Living capture configuration");
        configuration->setMinimumHeight(60);
        KestraneMac::CaptureView sheet(model, configuration);
        sheet.show();
        captureGallerySaveSheet(sheet, "capture-sheet-living");
        // Put back so that the sheets in the later blocks show the normal footer again.
        model.setLiving(false);
    }
    {
        // A start waiting for microphone access, then a failed one.
        harness.client().current[CapturePermissionKind::microphone] = MacCapabilityState::needsRequest;
        KestraneTestSupport::runTask(harness.coordinator.capabilities->refresh());
        // The gate holds the prompt open, which keeps the phase in RequestingPermissions long
        // enough for a picture. It must be in place before start(); releasing it lets the denied
        // answer through.
        auto gate = std::make_shared<CapabilityTestSupport::CapabilityStoreGate>();
        harness.client().promptGates[CapturePermissionKind::microphone] = gate;
        harness.client().answers[CapturePermissionKind::microphone] = KestraneMac::MacCapabilityRequestResult::denied;
        harness.capture().setMode(CaptureMode::meeting);
        KestraneMac::CaptureView sheet(model);
        sheet.show();
        auto start = harness.capture().start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return harness.capture().phase().is<KestraneMac::CapturePhase::RequestingPermissions>(); }));
        captureGallerySaveSheet(sheet, "capture-sheet-requesting");
        gate->release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return start.isReady(); }, 15000));
        auto* scroll = sheet.findChild<QScrollArea*>("capture.setup.scroll");
        // The error banner is the last item of the form, so the form is scrolled to its end to
        // bring it into the picture.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        captureGallerySaveSheet(sheet, "capture-sheet-failed");
        // The next block makes a real recording, which needs the microphone, so the gate and the
        // denied answer are removed and the store is refreshed.
        harness.client().promptGates.clear();
        harness.client().answers.clear();
        harness.client().current[CapturePermissionKind::microphone] = MacCapabilityState::available;
        KestraneTestSupport::runTask(harness.coordinator.capabilities->refresh());
    }
    {
        // The coordinator is still in the Failed phase from the denied start. The title is set
        // after the reset, for the new capture.
        harness.capture().reset();
        harness.capture().setTitle("Quarterly planning");
        KestraneMac::CaptureView sheet(model, nullptr, harness.coordinator.clock.clock());
        sheet.show();
        ASSERT_TRUE(harness.record(CaptureMode::meeting));
        // The sheet reads the same manual clock as the coordinator, so the duration is the same in
        // each run: 754 seconds are 12 minutes and 34 seconds.
        harness.coordinator.clock.advance(std::chrono::seconds(754));
        captureGallerySaveSheet(sheet, "capture-recording");
        harness.capture().pause();
        captureGallerySaveSheet(sheet, "capture-recording-paused");
        // The phase belongs to the coordinator and outlives this sheet, so resuming lets the
        // workspace below open on a running recording.
        harness.capture().resume();
    }
    {
        KestraneMac::ActiveCaptureWorkspace::Seams seams;
        seams.clock = harness.coordinator.clock.clock();
        KestraneMac::ActiveCaptureWorkspace workspace(model, std::move(seams));
        workspace.resize(900, 860);
        workspace.show();
        captureGallerySettle();
        captureScreenSave(workspace, "capture-workspace-recording.png");
        KestraneTestSupport::TemporaryFolder folder;
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(folder.filePath("p.png"));
        // The same file is added twice on purpose: both count, so two attachments are awaited.
        workspace.add({folder.filePath("p.png"), folder.filePath("p.png")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return harness.capture().attachments().size() == 2; }, 10000));
        harness.capture().pause();
        captureGallerySettle();
        captureScreenSave(workspace, "capture-workspace-paused.png");

        // Both the current state and the answer to a request are unavailable, so the camera ends
        // in an error whether or not it asks first.
        harness.client().current[CapturePermissionKind::camera] = MacCapabilityState::unavailable;
        harness.client().answers[CapturePermissionKind::camera] = KestraneMac::MacCapabilityRequestResult::unavailable;
        workspace.findChild<QAbstractButton*>("capture.workspace.addPhoto")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.camera().errorMessage().has_value(); }, 10000));
        captureGallerySettle();
        captureScreenSave(*workspace.cameraSheet(), "capture-camera-unavailable.png");
        workspace.cameraSheet()->reject();
    }
    harness.discard();
}

} // namespace
