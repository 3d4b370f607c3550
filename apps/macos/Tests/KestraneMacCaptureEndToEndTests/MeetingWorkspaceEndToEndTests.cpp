// The meeting workspace over the real model, a coordinator recording a tone
// from the test sound server, the meeting assistant and the built local
// service: notes and title reach the recovery record, a pause asks for one
// evaluation, a private question reaches the assistant, and Finish hands the
// capture back to the main window. What was typed or asked for one capture
// stays with it: a note still waiting to be saved at sign-out, a project whose
// answer comes once another capture was set up.
#include <KestraneMacTestSupport/MeetingWorkspaceRecordingFixture.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>
#include <KestraneMac/Views/LivingCapture/MeetingLivingArtifactWorkspace.h>
#include <KestraneMac/Views/MeetingWorkspace/NewProjectSheet.h>
#include <KestraneMac/Views/MeetingWorkspace/ProjectPickerPopover.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/ControllableSleeper.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneTestSupport::runTask;

namespace {

class MeetingWorkspaceEndToEnd : public MacAppModelTestSupport::MeetingWorkspaceRecordingFixture {
protected:
    void SetUp() override
    {
        MeetingWorkspaceRecordingFixture::SetUp();
        if (HasFatalFailure())
            return;
        audio.microphoneSink.startPlaying(KestraneTestSupport::PulseAudioTestSound::tone(440, 20));
    }
    std::optional<KestraneMac::PendingCapture> recoveryRecord(const QUuid& id)
    {
        for (const auto& capture : runTask(harness->queueStore->load())) {
            if (capture.id == id)
                return capture;
        }
        return std::nullopt;
    }
};

} // namespace

TEST_F(MeetingWorkspaceEndToEnd, NotesPauseQuestionAndFinishThroughTheWorkspace)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    makeWorkspace();

    model().quickStartCapture(CaptureMode::meeting, QStringLiteral("Standup"), std::nullopt);
    ASSERT_TRUE(model().isMeetingWorkspacePresented());
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture().phase().is<CapturePhase::Recording>(); }, 15000));
    showView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().liveMeetingArtifactID().has_value(); }, 15000));
    const QUuid captureID = *capture().activeID();

    // Title and notes typed in the workspace reach the recovery record.
    auto* title = view->findChild<QLineEdit*>(QStringLiteral("meetingWorkspace.title"));
    QTest::keyClicks(title, QStringLiteral(" with design"));
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("meetingWorkspace.document.myNotes")), Qt::LeftButton);
    auto* canvas = view->findChild<QPlainTextEdit*>(QStringLiteral("meetingWorkspace.canvas"));
    ASSERT_TRUE(canvas->isVisibleTo(view.get()));
    QTest::keyClicks(canvas, QStringLiteral("Decide the budget"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto record = recoveryRecord(captureID);
            return record && record->title == QStringLiteral("Standup with design")
                && record->note == QStringLiteral("Decide the budget");
        },
        15000));

    // A pause from the capsule asks the service for one evaluation.
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("meetingWorkspace.pause")), Qt::LeftButton);
    ASSERT_TRUE(capture().phase().is<CapturePhase::Paused>());
    ASSERT_TRUE(QTest::qWaitFor([&] { return get(QStringLiteral("/__local/capture-evaluations"), false)["evaluations"].size() == 1; },
                                15000));
    const auto evaluation = get(QStringLiteral("/__local/capture-evaluations"), false)["evaluations"][0];
    EXPECT_EQ(evaluation["trigger"], "pause");

    // A private question reaches the meeting assistant.
    auto* composer = view->findChild<QLineEdit*>(QStringLiteral("meetingWorkspace.composer"));
    QTest::keyClicks(composer, QStringLiteral("What did we decide?"));
    QTest::keyClick(composer, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& entry : assistant->entries()) {
                if (entry.text.contains(QStringLiteral("Question: What did we decide?")))
                    return true;
            }
            return false;
        },
        30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !assistant->isStreaming(); }, 30000));

    // Finish hands the capture over and the main window comes back with it selected.
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("meetingWorkspace.finish")), Qt::LeftButton);
    EXPECT_FALSE(model().isMeetingWorkspacePresented());
    ASSERT_TRUE(model().selectedItemID().has_value());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(model().pendingCaptures().begin(), model().pendingCaptures().end(),
                               [&](const KestraneMac::PendingCapture& c) { return c.id == captureID; });
        },
        30000));
    EXPECT_TRUE(model().selectedItemID()->contains(captureID.toString(QUuid::WithoutBraces), Qt::CaseInsensitive));
}

TEST_F(MeetingWorkspaceEndToEnd, ANoteTypedJustBeforeSignOutIsNotKeptForTheNextSignIn)
{
    using namespace std::chrono_literals;
    // The note's save waits until the test lets it go; every other wait runs.
    KestraneTestSupport::ControllableSleeper saves;
    saves.holds = [](std::chrono::milliseconds duration) { return duration == 700ms; };
    ASSERT_NO_FATAL_FAILURE(signIn());
    // The account's profile, as the phone hands it over once signed in: the
    // living notes are the signed-in user's.
    harness->phone->onProfileChanged(runTask(harness->api->userProfile()));
    ASSERT_TRUE(model().livingCapturesEnabled());
    makeWorkspace(saves.sleeper());
    model().quickStartCapture(CaptureMode::meeting, QStringLiteral("Site walk"), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture().phase().is<CapturePhase::Recording>(); }, 15000));
    KestraneMac::MeetingWorkspaceView::Seams seams;
    seams.makeLivingWorkspace = KestraneMac::meetingLivingArtifactWorkspace(model());
    showView(std::move(seams));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().liveMeetingArtifactID().has_value(); }, 15000));

    // "My notes" of the living capture, typed into just before signing out.
    auto* openMyNotes = view->findChild<QPushButton*>(QStringLiteral("meetingWorkspace.openMyNotes"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openMyNotes->isVisibleTo(view.get()); }, 15000));
    QTest::mouseClick(openMyNotes, Qt::LeftButton);
    ASSERT_NE(view->personalNoteSheet(), nullptr);
    auto* editor = view->personalNoteSheet()->findChild<QPlainTextEdit*>(QStringLiteral("meetingWorkspace.personalNote.editor"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("Gate code 4411"));
    ASSERT_TRUE(view->hasPendingSave());
    ASSERT_TRUE(saves.pending());

    runTask(model().logout());
    ASSERT_FALSE(model().isAuthenticated());
    // Signed out, the main window lets the workspace go, which runs what it still had to save.
    QPointer<KestraneMac::MeetingWorkspaceView> leaving = view.release();
    leaving->deleteLater();
    ASSERT_TRUE(QTest::qWaitFor([&] { return leaving.isNull(); }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().signedOutCaptureTask(); }, 30000));
    EXPECT_TRUE(model().meetingWorkspaceNote().isEmpty()) << "the note is not written back into the signed-out model";

    // The next sign-in finds no note of the last one.
    ASSERT_NO_FATAL_FAILURE(signIn());
    EXPECT_TRUE(model().meetingWorkspaceNote().isEmpty());
}

TEST_F(MeetingWorkspaceEndToEnd, AProjectCreatedForACaptureNotYetStartedIsNotFiledUnderTheNext)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    makeWorkspace();
    // A capture set up but not started: it has no id yet.
    model().presentCapture(CaptureMode::microphone);
    ASSERT_TRUE(capture().phase().is<CapturePhase::Idle>());
    ASSERT_FALSE(capture().activeID().has_value());
    showView();

    // New Project from the workspace's project control.
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("meetingWorkspace.project")), Qt::LeftButton);
    ASSERT_NE(view->projectPicker(), nullptr);
    QTest::mouseClick(view->projectPicker()->findChild<QPushButton*>(QStringLiteral("projectPicker.newProject")),
                      Qt::LeftButton);
    ASSERT_NE(view->newProjectSheet(), nullptr);
    QTest::keyClicks(view->newProjectSheet()->nameField(), QStringLiteral("North yard"));
    QTest::keyClick(view->newProjectSheet()->nameField(), Qt::Key_Return);
    ASSERT_TRUE(model().isLoadingProjects()) << "the project is asked for";

    // Before the service answers (its answer is read only once control is
    // back in the event loop), another capture is set up in its place.
    model().presentCapture(CaptureMode::microphone);
    const std::optional<QString> chosen = capture().projectID();
    const auto created = [&]() -> std::optional<QString> {
        for (const auto& project : model().projects())
            if (project.name == QStringLiteral("North yard"))
                return project.projectId;
        return std::nullopt;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return created().has_value() && !model().isLoadingProjects(); }, 15000));
    QCoreApplication::processEvents();
    const auto text = [](const std::optional<QString>& id) { return id.value_or(QStringLiteral("none")).toStdString(); };
    EXPECT_EQ(text(capture().projectID()), text(chosen)) << "the next capture keeps its own project";
    EXPECT_NE(text(capture().projectID()), text(created()));
}
