// The meeting workspace over the real model, a coordinator recording a tone
// from the test sound server, the meeting assistant and the built local
// service: notes and title reach the recovery record, a pause asks for one
// evaluation, a private question reaches the assistant, and Finish hands the
// capture back to the main window.
#include <KestraneMacTestSupport/MacAppModelRecordingFixture.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/Networking/AgentEventStream.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>
#include <KestraneMac/Views/MeetingWorkspace/MacAppModelMeetingWorkspace.h>
#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceView.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneTestSupport::runTask;

namespace {

class MeetingWorkspaceEndToEnd : public MacAppModelTestSupport::RecordingModelFixture {
protected:
    void SetUp() override
    {
        RecordingModelFixture::SetUp();
        if (HasFatalFailure())
            return;
        audio.microphoneSink.startPlaying(KestraneTestSupport::PulseAudioTestSound::tone(440, 20));
    }
    void TearDown() override
    {
        view.reset();
        workspace.reset();
        assistant.reset();
        RecordingModelFixture::TearDown();
    }
    std::optional<KestraneMac::PendingCapture> recoveryRecord(const QUuid& id)
    {
        for (const auto& capture : runTask(harness->queueStore->load())) {
            if (capture.id == id)
                return capture;
        }
        return std::nullopt;
    }

    std::unique_ptr<QSettings> defaults;
    std::unique_ptr<KestraneMac::AssistantModel> assistant;
    std::unique_ptr<KestraneMac::MacAppModelMeetingWorkspace> workspace;
    std::unique_ptr<KestraneMac::MeetingWorkspaceView> view;
};

} // namespace

TEST_F(MeetingWorkspaceEndToEnd, NotesPauseQuestionAndFinishThroughTheWorkspace)
{
    runTask(model().login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
    ASSERT_TRUE(model().isAuthenticated());
    defaults = std::make_unique<QSettings>(data.path() + QStringLiteral("/defaults.ini"), QSettings::IniFormat);
    assistant = std::make_unique<KestraneMac::AssistantModel>(
        *harness->api, *harness->capabilities, KestraneMac::AgentEventStream::live(harness->api.get(), &harness->network),
        KestraneMac::AssistantModel::Surface::meetingAssistant(), KestraneMac::VoiceAssistantSessionFactory{}, defaults.get());
    workspace = std::make_unique<KestraneMac::MacAppModelMeetingWorkspace>(model(), *assistant, nullptr);

    model().quickStartCapture(CaptureMode::meeting, QStringLiteral("Standup"), std::nullopt);
    ASSERT_TRUE(model().isMeetingWorkspacePresented());
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture().phase().is<CapturePhase::Recording>(); }, 15000));
    KestraneMac::MeetingWorkspaceView::Seams seams;
    seams.arguments = QStringList{};
    view = std::make_unique<KestraneMac::MeetingWorkspaceView>(*workspace, std::move(seams));
    view->resize(440, 780);
    view->show();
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
