/*
 * Exercises the workspace shown during a capture, first through its static text and drop helpers,
 * then as a live widget on a test harness. The harness must be set up and recording before the
 * workspace is built on its model. Clicks reach that model, which records them as named calls,
 * while tests pause, resume or end the capture themselves to see the widget follow. The file panel
 * and the elapsed-time ticker can be replaced through the seams given at construction. Copies,
 * uploads and camera permission finish later, so tests wait for their effects on the event loop.
 */
#include "CaptureScreenTestSupport.h"

#include <KestraneMac/Capture/CameraCaptureModel.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneDesignSystem/KestraneWaveform.h>
#include <KestraneMac/Views/Capture/ActiveCaptureWorkspace.h>
#include <KestraneMac/Views/Capture/CaptureElapsedTicker.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using KestraneMac::ActiveCaptureWorkspace;
using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using CaptureScreenTestSupport::captureScreenChild;

// Writes a real PNG of one colour and returns the path it was given, so that a call can stand
// directly in a list of files.
QString workspaceWriteImage(const QString& path)
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    image.save(path, "PNG");
    return path;
}

TEST(ActiveCaptureWorkspaceTests, TextsFollowModeAndPhase)
{
    // Each row gives the texts for one mode: the title used when the capture has none, the caption
    // while recording, the heading of the note, and the source label when no device name is known.
    const struct {
        CaptureMode mode;
        const char* fallback;
        const char* caption;
        const char* note;
        const char* sourceNoDevice;
    } cases[] = {
        {CaptureMode::meeting, "Online meeting", "Capturing mac audio + mic", "Meeting notes",
         "Meeting audio + microphone"},
        {CaptureMode::inPerson, "In-person meeting", "Capturing multiple voices on mic", "Meeting notes",
         "Meeting audio + microphone"},
        {CaptureMode::microphone, "Voice note", "Capturing just you on mic", "Capture notes",
         "microphone voice note"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fallback);
        // A title of nothing but white space is trimmed to empty and gives way to the fallback;
        // the next line shows that a real title is only trimmed, "  Review " becoming "Review".
        EXPECT_EQ(ActiveCaptureWorkspace::captureTitle(c.mode, " \n "), c.fallback);
        EXPECT_EQ(ActiveCaptureWorkspace::captureTitle(c.mode, "  Review "), "Review");
        EXPECT_EQ(ActiveCaptureWorkspace::caption(c.mode, false), c.caption);
        // Pausing overrides the mode: all three modes share this caption.
        EXPECT_EQ(ActiveCaptureWorkspace::caption(c.mode, true), "Capture paused");
        EXPECT_EQ(ActiveCaptureWorkspace::noteHeading(c.mode), c.note);
        EXPECT_EQ(ActiveCaptureWorkspace::captureSourceLabel(c.mode, std::nullopt), c.sourceNoDevice);
    }
    // A known device name takes the place of the word "microphone" in the label.
    EXPECT_EQ(ActiveCaptureWorkspace::captureSourceLabel(CaptureMode::inPerson, QString("Desk")),
              "Meeting audio + Desk");
    EXPECT_EQ(ActiveCaptureWorkspace::photoCountText(1), "1 photo attached");
    EXPECT_EQ(ActiveCaptureWorkspace::photoCountText(2), "2 photos attached");
}

TEST(ActiveCaptureWorkspaceTests, OnlyImageFilesOfADropAreTaken)
{
    KestraneTestSupport::TemporaryFolder folder;
    // Opening for writing creates the file, so it is refused for its kind and not because it is
    // absent.
    QFile(folder.filePath("notes.txt")).open(QIODevice::WriteOnly);
    const QString image = workspaceWriteImage(folder.filePath("board.png"));
    QMimeData data;
    // The folder, the text file and the name without an extension must drop out. "photo.JPG" is
    // never created yet is taken, so the choice goes by the name, in either case of letters, and
    // not by the file's contents. The order of the drop is kept.
    data.setUrls({QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(folder.filePath("notes.txt")),
                  QUrl::fromLocalFile(folder.filePath("noextension")), QUrl::fromLocalFile(image),
                  QUrl::fromLocalFile(folder.filePath("photo.JPG"))});
    EXPECT_EQ(ActiveCaptureWorkspace::droppedImageFiles(data),
              QStringList({image, folder.filePath("photo.JPG")}));
}

TEST(ActiveCaptureWorkspaceTests, ControlsDriveTheCaptureAndPhotosAreAttached)
{
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    harness.capture().setTitle("  Site visit ");
    ASSERT_TRUE(harness.record(CaptureMode::inPerson));
    KestraneTestSupport::TemporaryFolder folder;
    QStringList chosen;
    int panels = 0;
    ActiveCaptureWorkspace::Seams seams;
    // Stands in for the file panel. An empty list of chosen files plays the user closing the panel
    // without a choice, which is nullopt and not an empty list. The lambda refers to locals
    // declared before the workspace, so they outlive it.
    seams.chooseImageFiles = [&](QWidget*) -> std::optional<QStringList> {
        ++panels;
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    };
    ActiveCaptureWorkspace workspace(*harness.model, std::move(seams));
    workspace.resize(900, 900);
    // Needed for the visibility checks below: a child widget counts as visible only when its
    // window is shown.
    workspace.show();

    EXPECT_EQ(captureScreenChild<KestraneMac::KestraneStatusPill>(workspace, "capture.workspace.status")->title(),
              "RECORDING");
    // The title was set with spaces around it and is shown trimmed.
    EXPECT_EQ(captureScreenChild<KestraneMac::KestraneTextLabel>(workspace, "capture.workspace.title")->text(), "Site visit");
    EXPECT_TRUE(captureScreenChild<QLabel>(workspace, "capture.workspace.source")->text().startsWith(
        "Meeting audio + "));
    EXPECT_EQ(captureScreenChild<QLabel>(workspace, "capture.workspace.caption")->text(),
              "Capturing multiple voices on mic");
    EXPECT_EQ(captureScreenChild<QLabel>(workspace, "capture.workspace.noteHeading")->text(), "Meeting notes");
    EXPECT_FALSE(captureScreenChild<QWidget>(workspace, "capture.workspace.photos")->isVisible());
    auto* pause = captureScreenChild<KestraneMac::KestraneCircleButton>(workspace, "capture.workspace.pause");
    auto* finish = captureScreenChild<KestraneMac::KestraneCircleButton>(workspace, "capture.workspace.finish");
    auto* addPhoto = captureScreenChild<KestraneMac::KestraneCircleButton>(workspace, "capture.workspace.addPhoto");
    EXPECT_EQ(pause->label(), "Pause");
    EXPECT_EQ(pause->systemImage(), "pause.fill");
    EXPECT_EQ(finish->label(), "Finish capture");
    EXPECT_TRUE(finish->isDestructive());
    EXPECT_EQ(addPhoto->label(), "Add photo");

    // The note is the capture's.
    auto* note = captureScreenChild<QPlainTextEdit>(workspace, "capture.workspace.note");
    EXPECT_EQ(note->accessibleName(), "Meeting notes");
    // Typing goes through the widget's own key handling, so the next check shows that an edit
    // reaches the capture without a separate save.
    QTest::keyClicks(note, "Roof leaks");
    EXPECT_EQ(harness.capture().note(), "Roof leaks");

    pause->click();
    finish->click();
    // The model here only records the two calls. The capture is still running afterwards, which is
    // why the test can pause and resume it itself.
    EXPECT_EQ(harness.model->calls, QStringList({"toggleCapturePause", "finishCapture"}));
    // Pausing (done by the model) switches the phase texts.
    harness.capture().pause();
    EXPECT_EQ(captureScreenChild<KestraneMac::KestraneStatusPill>(workspace, "capture.workspace.status")->title(),
              "PAUSED");
    EXPECT_EQ(captureScreenChild<QLabel>(workspace, "capture.workspace.caption")->text(), "Capture paused");
    EXPECT_EQ(pause->label(), "Resume");
    EXPECT_EQ(pause->systemImage(), "play.fill");
    EXPECT_FALSE(captureScreenChild<KestraneMac::KestraneWaveform>(workspace, "capture.workspace.waveform")->isActive());
    harness.capture().resume();
    EXPECT_EQ(pause->label(), "Pause");

    // Importing keeps the sheet open; each addition copies, then uploads.
    addPhoto->click();
    ASSERT_TRUE(workspace.showsCamera());
    chosen = {workspaceWriteImage(folder.filePath("a.png")), workspaceWriteImage(folder.filePath("b.png")),
              workspaceWriteImage(folder.filePath("c.png"))};
    captureScreenChild<QPushButton>(*workspace.cameraSheet(), "capture.camera.import")->click();
    // The copies finish later than the click. The upload call is looked for with contains because
    // the pause and finish calls are still in the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.capture().attachments().size() == 3; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.model->calls.contains("uploadLiveCaptureAttachments"); }, 10000));
    EXPECT_TRUE(workspace.showsCamera());
    EXPECT_EQ(captureScreenChild<QLabel>(workspace, "capture.workspace.photos.text")->text(), "3 photos attached");
    EXPECT_TRUE(captureScreenChild<QWidget>(workspace, "capture.workspace.photos")->isVisible());
    // With nothing chosen the second panel ends in nullopt. The panel count shows that it was
    // asked, and the later total of four shows that it added no photo.
    chosen.clear();
    captureScreenChild<QPushButton>(*workspace.cameraSheet(), "capture.camera.import")->click();
    EXPECT_EQ(panels, 2);
    captureScreenChild<QPushButton>(*workspace.cameraSheet(), "capture.camera.done")->click();
    EXPECT_FALSE(workspace.showsCamera());
    EXPECT_FALSE(workspace.camera().isReady());

    // A drop of one image among other things adds only the image.
    QMimeData data;
    // The folder is refused and the image taken, so one usable file is enough for the whole drag
    // to be accepted.
    data.setUrls({QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(workspaceWriteImage(folder.filePath("d.png")))});
    // Both events only point to the mime data, so it has to live until the drop has been handled.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&workspace, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&workspace, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Three imported photos and the dropped one make four; the folder adds nothing. The new one is
    // expected at the end of the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.capture().attachments().size() == 4; }, 10000));
    EXPECT_EQ(harness.capture().attachments().back().fileName, "d.png");
    harness.discard();
}

// Discard asks first, in recording and in pause alike; only "Discard Recording"
// cancels the capture, and the question goes once the capture has ended.
TEST(ActiveCaptureWorkspaceTests, DiscardCancelsTheCaptureOnlyAfterConfirmation)
{
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    ASSERT_TRUE(harness.record(CaptureMode::microphone));
    ActiveCaptureWorkspace workspace(*harness.model);
    workspace.resize(900, 900);
    workspace.show();
    auto* discard = captureScreenChild<QPushButton>(workspace, "capture.workspace.discard");
    EXPECT_EQ(discard->text(), "Discard");

    discard->click();
    ASSERT_TRUE(workspace.showsDiscardConfirmation());
    // Kept so that a second click can be checked by identity: the same alert must still be there,
    // not a new one with the same text.
    KestraneMac::KestraneAlert* confirmation = workspace.discardConfirmation();
    EXPECT_EQ(confirmation->text(), "Discard this capture?");
    EXPECT_EQ(confirmation->informativeText(), "The recording on this Mac will be deleted and no note will be created.");
    EXPECT_EQ(confirmation->role(captureScreenChild<QPushButton>(*confirmation, "capture.discardConfirmation.discard")),
              KestraneMac::KestraneAlert::Role::destructive);
    EXPECT_EQ(captureScreenChild<QPushButton>(*confirmation, "capture.discardConfirmation.discard")->text(),
              "Discard Recording");
    EXPECT_EQ(captureScreenChild<QPushButton>(*confirmation, "capture.discardConfirmation.keep")->text(), "Keep Recording");
    // Asking again while it is up opens no second one.
    discard->click();
    EXPECT_EQ(workspace.discardConfirmation(), confirmation);
    captureScreenChild<QPushButton>(*confirmation, "capture.discardConfirmation.keep")->click();
    EXPECT_FALSE(workspace.showsDiscardConfirmation());
    // Keeping the recording closes the question without a word to the model.
    EXPECT_TRUE(harness.model->calls.isEmpty());

    harness.capture().pause();
    ASSERT_TRUE(discard->isEnabled());
    discard->click();
    ASSERT_TRUE(workspace.showsDiscardConfirmation());
    captureScreenChild<QPushButton>(*workspace.discardConfirmation(), "capture.discardConfirmation.discard")->click();
    // The whole list is compared, so this also shows that neither the opened question nor the
    // earlier "keep" left a call behind.
    EXPECT_EQ(harness.model->calls, QStringList({"cancelCapture"}));

    // The recording model has only noted the cancel, so the capture is still alive and the
    // question can be opened once more. This time the capture ends underneath it, which must close
    // the question and disable the button.
    discard->click();
    ASSERT_TRUE(workspace.showsDiscardConfirmation());
    harness.discard();
    EXPECT_FALSE(workspace.showsDiscardConfirmation());
    EXPECT_FALSE(discard->isEnabled());
}

// The elapsed time is the shared ticker's reading, so the window and the
// floating recorder never disagree; a change of phase ticks for both.
TEST(ActiveCaptureWorkspaceTests, ElapsedTimeIsTheSharedTickersReading)
{
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    ASSERT_TRUE(harness.record(CaptureMode::microphone));
    // The ticker reads the harness's clock, which moves only when the test advances it, so the
    // times below are exact.
    KestraneMac::CaptureElapsedTicker ticker(harness.coordinator.clock.clock());
    int ticks = 0;
    // Connected before the workspace exists, so the tick caused by building the workspace is
    // counted too.
    QObject::connect(&ticker, &KestraneMac::CaptureElapsedTicker::ticked, &ticker, [&] { ++ticks; });
    ActiveCaptureWorkspace::Seams seams;
    seams.ticker = &ticker;
    ActiveCaptureWorkspace workspace(*harness.model, std::move(seams));
    auto* elapsed = captureScreenChild<QLabel>(workspace, "capture.workspace.elapsed");
    EXPECT_EQ(elapsed->text(), "00:00");
    EXPECT_EQ(ticks, 1);

    harness.coordinator.clock.advance(std::chrono::seconds(3));
    // Time has passed but nothing has ticked: the label keeps the last reading and does not look
    // at the clock by itself.
    EXPECT_EQ(elapsed->text(), "00:00");
    ticker.tick();
    EXPECT_EQ(elapsed->text(), "00:03");

    harness.coordinator.clock.advance(std::chrono::seconds(2));
    harness.capture().pause();
    // Three seconds and two more make five, and no tick was asked for here: the pause itself
    // brought the label up to date.
    EXPECT_EQ(elapsed->text(), "00:05");
    // Building the workspace and the tick by hand account for two; anything above that came from
    // the change of phase.
    EXPECT_GT(ticks, 2);
    harness.discard();
}

TEST(ActiveCaptureWorkspaceTests, AFailedCopyBecomesTheAlertAndUploadsNothing)
{
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    ASSERT_TRUE(harness.record(CaptureMode::microphone));
    ActiveCaptureWorkspace workspace(*harness.model);
    // The files are handed over directly, without the sheet or a drop, and the source does not
    // exist, so the copy must fail.
    workspace.add({"/nonexistent/folder/photo.png"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.model->alert.has_value(); }, 10000));
    EXPECT_FALSE(harness.model->alert->isEmpty());
    // Checked only after the alert has appeared, when the failure has already been dealt with; an
    // upload is due only after a copy has succeeded.
    EXPECT_FALSE(harness.model->calls.contains("uploadLiveCaptureAttachments"));
    harness.discard();
}

TEST(ActiveCaptureWorkspaceTests, CameraSheetExplainsAMissingCameraAndStillImports)
{
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    ASSERT_TRUE(harness.record(CaptureMode::microphone));
    // This machine has no camera: the store says so once it has looked.
    harness.client().current[KestraneMac::CapturePermissionKind::camera] = KestraneMac::MacCapabilityState::unavailable;
    // Two settings are needed: the state above is what the store finds when it looks, this one is
    // what a request for access would be answered with.
    harness.client().answers[KestraneMac::CapturePermissionKind::camera] =
        KestraneMac::MacCapabilityRequestResult::unavailable;
    ActiveCaptureWorkspace workspace(*harness.model);
    workspace.show();
    captureScreenChild<QAbstractButton>(workspace, "capture.workspace.addPhoto")->click();
    auto* sheet = workspace.cameraSheet();
    ASSERT_TRUE(sheet);
    // The sheet opens at once and the camera's state arrives later, so the message has to be
    // awaited before the texts are read and the optional is dereferenced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.camera().errorMessage().has_value(); }, 10000));
    EXPECT_EQ(sheet->width(), 610);
    EXPECT_EQ(captureScreenChild<QLabel>(*sheet, "capture.camera.title")->text(), "Add a photo");
    EXPECT_TRUE(captureScreenChild<QWidget>(*sheet, "capture.camera.unavailable")->isVisible());
    EXPECT_EQ(captureScreenChild<QLabel>(*sheet, "capture.camera.unavailable.title")->text(), "Camera unavailable");
    EXPECT_EQ(captureScreenChild<QLabel>(*sheet, "capture.camera.unavailable.message")->text(),
              *workspace.camera().errorMessage());
    // Only taking a photo depends on the camera; importing files stays possible without one.
    EXPECT_FALSE(sheet->takePhotoButton()->isEnabled());
    EXPECT_TRUE(captureScreenChild<QPushButton>(*sheet, "capture.camera.import")->isEnabled());
    // Its buttons are the design system's, "Done" included.
    EXPECT_TRUE(qobject_cast<KestraneMac::KestraneSecondaryButtonStyle*>(
        captureScreenChild<QPushButton>(*sheet, "capture.camera.done")->style()));

    // A later change of the camera's state is reconciled while the sheet is open.
    harness.client().current[KestraneMac::CapturePermissionKind::camera] = KestraneMac::MacCapabilityState::denied;
    // Changing the harness's value alone tells nobody. The refresh makes the store read it again,
    // and the open sheet then replaces the "unavailable" message with the denied one.
    KestraneTestSupport::runTask(harness.coordinator.capabilities->refresh());
    EXPECT_EQ(workspace.camera().errorMessage(), KestraneMac::CameraCaptureModel::deniedMessage());
    EXPECT_EQ(captureScreenChild<QLabel>(*sheet, "capture.camera.unavailable.message")->text(),
              KestraneMac::CameraCaptureModel::deniedMessage());
    // Closes the sheet by rejecting it instead of through "Done"; the workspace must notice this
    // way out as well.
    sheet->reject();
    EXPECT_FALSE(workspace.showsCamera());
    harness.discard();
}

TEST(ActiveCaptureWorkspaceTests, AWorkspaceClosedWhileTheCameraAsksForAccessLeavesNothingBehind)
{
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    ASSERT_TRUE(harness.record(CaptureMode::microphone));
    // Holds the camera's access prompt unanswered until it is released, so the test decides when
    // the answer comes.
    auto gate = std::make_shared<CapabilityTestSupport::CapabilityStoreGate>();
    harness.client().promptGates[KestraneMac::CapturePermissionKind::camera] = gate;
    auto workspace = std::make_unique<ActiveCaptureWorkspace>(*harness.model);
    workspace->show();
    captureScreenChild<QAbstractButton>(*workspace, "capture.workspace.addPhoto")->click();
    // Waits until the prompt has really been asked. Destroying the workspace earlier would not
    // test a request in progress.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.client().prompts.empty(); }, 10000));
    // The task is held by the model and not by the workspace, so it can still be followed once the
    // workspace is gone; the check also guards the use of back() below.
    ASSERT_FALSE(harness.model->kept.empty());
    workspace.reset(); // its camera model goes with it
    // The answer now arrives with the workspace and its camera model destroyed. The task must
    // still finish.
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.model->kept.back().isReady(); }, 10000));
    // The granted access belongs to the shared store, so it is recorded there even though the
    // workspace that asked has gone.
    EXPECT_EQ(harness.coordinator.capabilities->state(KestraneMac::CapturePermissionKind::camera),
              KestraneMac::MacCapabilityState::available);
    harness.discard();
}

} // namespace
