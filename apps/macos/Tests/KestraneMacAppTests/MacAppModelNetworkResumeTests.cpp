// The capture in progress when an account's services come back, with the
// recording fakes: its streams restart for its sources at its recorded time,
// a capture never registered is registered, a failed restart only shows in the
// status; and the retained-files folder opened through the model.
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneMac/Models/CaptureRecordingPlan.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneMac::LiveMeetingTranscriptionStatus;
using KestraneTestSupport::runTask;
using MacAppModelTestSupport::ModelHarness;

namespace {

// Used both as the owner of the capture and as the stored session's account; the restart depends
// on the two being equal.
const QString networkResumeAccount = QStringLiteral("account-a");

// A paused capture: 100 s since its start, paused for the last 20 s, after
// 10 s of earlier pauses, so 70 s recorded whatever the time now.
CapturePhase networkResumePausedPhase()
{
    // A single reading of the clock serves both times, so the difference is exactly 80 s. Less the
    // 10 s of earlier pauses that leaves 70 s, which the tests expect as 70000 ms.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return CapturePhase::Paused{now.addSecs(-100), now.addSecs(-20), 10};
}

// The account's paused capture, registered as "live-1", then the account's session restored.
void networkResumeRestoreWithRegisteredCapture(ModelHarness& harness)
{
    // The capture, its owner and its artifact must be in place before bootstrap, because restoring
    // the session is what triggers the restart.
    harness.capture->setPhase(networkResumePausedPhase());
    harness.model->setActiveCaptureAccountID(networkResumeAccount);
    harness.model->setLiveMeetingArtifactID(QStringLiteral("live-1"));
    harness.storeSession(networkResumeAccount);
    runTask(harness.model->bootstrap());
}

// Events of the capture's networking, in order.
QStringList networkResumeEvents(const ModelHarness& harness)
{
    // Leaves out whatever else bootstrap logs but keeps the order, so tests can compare whole
    // lists and also notice an extra or missing step.
    QStringList events;
    for (const QString& event : harness.log->events) {
        if (event.startsWith(QStringLiteral("transcription.start")) || event.startsWith(QStringLiteral("capture.route"))
            || event.startsWith(QStringLiteral("captures.startLiveArtifact"))
            || event.startsWith(QStringLiteral("captures.uploadAttachments")))
            events << event;
    }
    return events;
}

} // namespace

TEST(MacAppModelNetworkResumeTest, SigningInRestartsOneStreamPerSourceOfTheCaptureAtItsRecordedTime)
{
    struct Case {
        const char* name;
        CaptureMode mode;
        QString sources;
    };
    // Only the microphone mode runs on a single source; in-person captures restart with the system
    // source too, just as meetings do.
    const Case cases[] = {
        {"microphone capture", CaptureMode::microphone, QStringLiteral("microphone")},
        {"meeting", CaptureMode::meeting, QStringLiteral("microphone+system")},
        {"in person", CaptureMode::inPerson, QStringLiteral("microphone+system")},
    };
    for (const Case& c : cases) {
        ModelHarness harness;
        harness.capture->captureMode = c.mode;
        // Watching starts before the restore, so the count covers every change of status during
        // it.
        QSignalSpy statuses(harness.model.get(), &KestraneMac::MacAppModel::liveMeetingTranscriptionStatusChanged);
        networkResumeRestoreWithRegisteredCapture(harness);

        // The start event holds the artifact, the sources, the offset in milliseconds and the
        // session. The last is "none" here because no recording plan is set. Audio is routed only
        // after the start, and the attachments follow.
        EXPECT_EQ(networkResumeEvents(harness),
                  (QStringList{QStringLiteral("transcription.start:live-1:%1:70000:none").arg(c.sources),
                               QStringLiteral("capture.routeLiveAudio"), QStringLiteral("captures.uploadAttachments")}))
            << c.name;
        // Connecting until the client reports on its own.
        EXPECT_EQ(statuses.count(), 1) << c.name;
        EXPECT_EQ(harness.model->liveMeetingTranscriptionStatus(), LiveMeetingTranscriptionStatus::connecting) << c.name;
    }
}

TEST(MacAppModelNetworkResumeTest, ALivingRecordingRestartsInItsSessionAndRoutesItsAudioToTheClient)
{
    ModelHarness harness;
    // Borrowed from the model's collaborators to reach what the fake recorded; the harness has to
    // outlive the pointer.
    auto* client = dynamic_cast<MacAppModelTestSupport::RecordingLiveTranscription*>(
        harness.model->collaborators().liveMeetingTranscription.get());
    ASSERT_TRUE(client);
    const QDateTime startedAt = QDateTime::currentDateTimeUtc().addSecs(-90);
    harness.capture->setPhase(CapturePhase::Recording{startedAt, 30});
    harness.model->setActiveCaptureAccountID(networkResumeAccount);
    harness.model->setLiveMeetingArtifactID(QStringLiteral("living-1"));
    KestraneMac::CaptureRecordingPlan plan = KestraneMac::CaptureRecordingPlan::makeNew(
        QUuid::createUuid(), QStringLiteral("Walk"), KestraneMac::LivingCaptureChoice{}, std::nullopt, true, false,
        startedAt);
    // The session ID comes from the plan and must turn up, in lower case, as the last part of the
    // start event.
    plan.sessionID = QUuid::createUuid();
    harness.model->setActiveRecordingPlan(plan);
    // Already connecting: nothing is published before the restart.
    harness.model->setLiveMeetingTranscriptionStatus(LiveMeetingTranscriptionStatus::connecting);
    // Created after the status is set by hand, so that change is not counted.
    QSignalSpy statuses(harness.model.get(), &KestraneMac::MacAppModel::liveMeetingTranscriptionStatusChanged);
    harness.storeSession(networkResumeAccount);
    runTask(harness.model->bootstrap());

    const QStringList events = networkResumeEvents(harness);
    ASSERT_EQ(events.size(), 3) << events.join(QStringLiteral(", ")).toStdString();
    const QStringList start = events[0].split(QLatin1Char(':'));
    // The parts are the event's name, artifact, sources, offset and session. A UUID contains
    // hyphens but no colons, so the split gives exactly five.
    ASSERT_EQ(start.size(), 5);
    EXPECT_EQ(start[1], QStringLiteral("living-1"));
    EXPECT_EQ(start[2], QStringLiteral("microphone+system"));
    // About 60 s recorded (90 s since the start less 30 s of pauses), truncated to whole milliseconds.
    const qint64 offset = start[3].toLongLong();
    // A running recording's offset grows with the clock, unlike the paused one, so a range is
    // checked: at least 60000 ms, with 5 s allowed for a slow run.
    EXPECT_GE(offset, 60000);
    EXPECT_LT(offset, 65000);
    EXPECT_EQ(start[4], KestraneFoundation::lowerUUIDString(*plan.sessionID));
    EXPECT_EQ(events[1], QStringLiteral("capture.routeLiveAudio"));
    EXPECT_EQ(events[2], QStringLiteral("captures.uploadAttachments"));
    // Going from connecting to connecting is no change, so no signal is sent.
    EXPECT_EQ(statuses.count(), 0);

    // The installed handler hands each chunk to the client with its source.
    ASSERT_TRUE(harness.capture->liveAudioHandler);
    runTask(harness.capture->liveAudioHandler(QStringLiteral("system"), QByteArray(9600, '\x01')));
    ASSERT_EQ(client->sent.size(), 1u);
    EXPECT_EQ(client->sent[0].first, QStringLiteral("system"));
    EXPECT_EQ(client->sent[0].second.size(), 9600);
}

TEST(MacAppModelNetworkResumeTest, AFailedRestartOnlyShowsInTheStatus)
{
    ModelHarness harness;
    auto* client = dynamic_cast<MacAppModelTestSupport::RecordingLiveTranscription*>(
        harness.model->collaborators().liveMeetingTranscription.get());
    ASSERT_TRUE(client);
    // Makes the fake refuse the start, while the capture itself stays resumable.
    client->failStart = true;
    QSignalSpy statuses(harness.model.get(), &KestraneMac::MacAppModel::liveMeetingTranscriptionStatusChanged);
    networkResumeRestoreWithRegisteredCapture(harness);

    // The start is tried once; after its failure neither the routing of audio nor the upload of
    // attachments follows.
    EXPECT_EQ(networkResumeEvents(harness),
              QStringList{QStringLiteral("transcription.start:live-1:microphone+system:70000:none")});
    // The first change is to connecting, the second to unavailable.
    EXPECT_EQ(statuses.count(), 2);
    EXPECT_EQ(harness.model->liveMeetingTranscriptionStatus(), LiveMeetingTranscriptionStatus::unavailable);
    // (The unreachable service's refresh may alert; the restart never does.)
    EXPECT_FALSE(harness.alerts.contains(KestraneMac::KestraneAPIError::networkUnavailable().errorDescription()))
        << harness.alerts.join(QStringLiteral(" | ")).toStdString();
    // No handler is installed, so the capture's audio is not handed to a client that never
    // started.
    EXPECT_FALSE(harness.capture->liveAudioHandler);
}

TEST(MacAppModelNetworkResumeTest, ACaptureThatIsNotResumableHereIsLeftAloneOrRegistered)
{
    // Each of the first four rows breaks one condition of the restart: the owner differs, the
    // owner is missing, or the phase is neither recording nor paused. They expect no events. The
    // last row meets those conditions but has no artifact, so the capture is registered instead.
    struct Case {
        const char* name;
        CapturePhase phase;
        std::optional<QString> owner;
        std::optional<QString> artifact;
        QStringList events;
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Case cases[] = {
        {"another account's capture", CapturePhase::Recording{now, 0}, QStringLiteral("account-b"),
         QStringLiteral("live-1"), {}},
        {"a capture without owner", CapturePhase::Recording{now, 0}, std::nullopt, QStringLiteral("live-1"), {}},
        {"no capture recording", CapturePhase::Idle{}, networkResumeAccount, QStringLiteral("live-1"), {}},
        {"a capture being finished", CapturePhase::Finalizing{}, networkResumeAccount, QStringLiteral("live-1"), {}},
        // Registration starts its streams itself.
        {"a capture never registered", CapturePhase::Recording{now, 0}, networkResumeAccount, std::nullopt,
         {QStringLiteral("captures.startLiveArtifact")}},
    };
    for (const Case& c : cases) {
        // A new harness for each row keeps events and status from one case out of the next.
        ModelHarness harness;
        harness.capture->setPhase(c.phase);
        harness.model->setActiveCaptureAccountID(c.owner);
        harness.model->setLiveMeetingArtifactID(c.artifact);
        harness.storeSession(networkResumeAccount);
        runTask(harness.model->bootstrap());
        // Shows that the session was restored, so an empty event list means the capture was passed
        // over and not that bootstrap stopped early.
        ASSERT_TRUE(harness.model->isAuthenticated()) << c.name;
        EXPECT_EQ(networkResumeEvents(harness), c.events) << c.name;
        // Holds for the registered capture too: the status is not set to connecting on the path
        // that registers.
        EXPECT_FALSE(harness.model->liveMeetingTranscriptionStatus()) << c.name;
    }
}

TEST(MacAppModelNetworkResumeTest, RetainedFilesOpenOnlyWhenSignedInAndAFolderThatCannotBeMadeIsAnAlert)
{
    ModelHarness harness;
    // Without a session the call returns without opening anything.
    runTask(harness.model->showRetainedCaptureFiles());
    EXPECT_TRUE(harness.openedURLs.empty());

    harness.storeSession(networkResumeAccount);
    runTask(harness.model->bootstrap());
    ASSERT_TRUE(harness.model->isAuthenticated());
    runTask(harness.model->showRetainedCaptureFiles());
    // This only builds the path. The check that it is a directory shows that the model creates the
    // folder before opening it.
    const QString captures = QDir(harness.queueStore->rootPath()).filePath(QStringLiteral("Captures"));
    ASSERT_EQ(harness.openedURLs.size(), 1u);
    EXPECT_EQ(harness.openedURLs[0], QUrl::fromLocalFile(captures));
    EXPECT_TRUE(QFileInfo(captures).isDir());
    // Bootstrap may already have raised alerts, so the test below counts from here and expects
    // exactly one more.
    const QStringList alertsBefore = harness.alerts;

    // A file in the folder's place: the file system's message is the alert.
    ASSERT_TRUE(QDir(captures).removeRecursively());
    // A plain file of the same name makes creating the folder fail. Closing it leaves it on disk,
    // so it is still in the way when the model tries.
    QFile blocker(captures);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    runTask(harness.model->showRetainedCaptureFiles());
    // Still the one URL from before: when the folder cannot be made, nothing is opened.
    EXPECT_EQ(harness.openedURLs.size(), 1u);
    ASSERT_EQ(harness.alerts.size(), alertsBefore.size() + 1);
    EXPECT_TRUE(harness.alerts.back().contains(QStringLiteral("File exists"))) << harness.alerts.back().toStdString();
}
