// The capture screens over the real application model: a capture started
// from the sheet records on the test sound server, registers on the built
// local service, and is paused, resumed and finished from the workspace.
#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/CaptureCoordinatorTestSupport.h>
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneMac/Views/Capture/ActiveCaptureWorkspace.h>
#include <KestraneMac/Views/Capture/CaptureView.h>
#include <KestraneMac/Views/Capture/MacAppModelCaptureScreens.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneTestSupport::runTask;

// Drives one capture from sign-in to the pending list and checks each step from two sides: the
// widgets the user touches and the coordinator underneath. Phase changes arrive asynchronously, so
// each click is followed by a bounded wait before anything that depends on it is read.
TEST(CaptureScreensEndToEndTests, SheetStartsAndWorkspacePausesAndFinishesThroughTheModel)
{
    CaptureCoordinatorTestSupport::CoordinatorHarness audio;
    ASSERT_TRUE(audio.setUp());
    KestraneTestSupport::TemporaryFolder data;
    auto service = KestraneMacTests::localService(data.path());
    ASSERT_TRUE(service->start());
    // The model gets the audio harness's own coordinator, so the phases read from
    // audio.coordinator below are the ones the screens drive. It is handed over as a bare pointer;
    // audio is declared before harness and so is destroyed after it.
    MacAppModelTestSupport::ModelHarness harness(service->url(), [&](KestraneMac::MacAppModel::Collaborators& c, MacAppModelTestSupport::ModelHarness&) {
        c.capture.reset();
        c.captureCoordinator = audio.coordinator.get();
    });
    audio.microphoneSink.startPlaying(KestraneTestSupport::PulseAudioTestSound::tone(440, 30));
    auto& model = *harness.model;
    runTask(model.login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
    ASSERT_TRUE(model.isAuthenticated());

    KestraneMac::MacAppModelCaptureScreens screens(model);
    QWidget window;
    window.resize(1000, 800);
    window.show();
    KestraneMac::CaptureSheetPresenter presenter(screens, &window);
    model.presentCapture(CaptureMode::microphone);
    // There is no wait here, so the presenter must have the sheet up by the time presentCapture
    // returns.
    ASSERT_TRUE(presenter.sheet());
    auto* title = presenter.sheet()->findChild<QLineEdit*>(QStringLiteral("capture.titleField"));
    // The keys go through the field's normal editing path, and the title is then read from the
    // coordinator to show that typing reaches it before the start.
    QTest::keyClicks(title, QStringLiteral("Walkthrough"));
    EXPECT_EQ(audio.coordinator->title(), QStringLiteral("Walkthrough"));

    // Start from the sheet: the model hands the capture to the workspace.
    presenter.sheet()->findChild<QPushButton*>(QStringLiteral("capture.footer.start"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return audio.coordinator->phase().is<CapturePhase::Recording>(); }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter.sheet(); }, 5000));
    EXPECT_FALSE(model.isCapturePresented());
    EXPECT_TRUE(model.isMeetingWorkspacePresented());
    // Recording does not imply that the service has registered the capture, so the artifact id
    // gets a wait of its own, up to 15 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.liveMeetingArtifactID().has_value(); }, 15000));

    KestraneMac::ActiveCaptureWorkspace workspace(screens);
    workspace.resize(900, 860);
    workspace.show();
    auto* pause = workspace.findChild<KestraneMac::KestraneCircleButton*>(QStringLiteral("capture.workspace.pause"));
    auto* status = workspace.findChild<KestraneMac::KestraneStatusPill*>(QStringLiteral("capture.workspace.status"));
    // One button both pauses and resumes. Its label names the next action, so while the pill reads
    // PAUSED the button reads Resume.
    pause->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return audio.coordinator->phase().is<CapturePhase::Paused>(); }, 10000));
    EXPECT_EQ(status->title(), QStringLiteral("PAUSED"));
    EXPECT_EQ(pause->label(), QStringLiteral("Resume"));
    pause->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return audio.coordinator->phase().is<CapturePhase::Recording>(); }, 10000));
    EXPECT_EQ(status->title(), QStringLiteral("RECORDING"));
    ASSERT_TRUE(audio.waitUntilRecordingWrites());

    // The id is taken before finishing, while the capture is still the active one; it is the key
    // for finding the capture in the pending list.
    const std::optional<QUuid> id = audio.coordinator->activeID();
    ASSERT_TRUE(id);
    workspace.findChild<QAbstractButton*>(QStringLiteral("capture.workspace.finish"))->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // begin and end come from two separate calls, which is only a valid range while
            // pendingCaptures refers to one and the same container.
            return std::any_of(model.pendingCaptures().begin(), model.pendingCaptures().end(),
                               [&](const KestraneMac::PendingCapture& capture) { return capture.id == *id; });
        },
        30000));
    EXPECT_FALSE(model.isMeetingWorkspacePresented());
    // The wait has just found an entry with this id, so the title check is not skipped for lack of
    // a match.
    for (const KestraneMac::PendingCapture& capture : model.pendingCaptures()) {
        if (capture.id == *id) {
            EXPECT_EQ(capture.title, QStringLiteral("Walkthrough"));
        }
    }
}

} // namespace
