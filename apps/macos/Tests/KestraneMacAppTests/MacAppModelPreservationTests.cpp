// Signing out while a capture is in progress: the paused capture is finished
// and queued under the account that started it, against the local service and
// a real queue store, with capture control's steps recorded.
#include "MacAppModelServiceFixture.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

using KestraneMac::CapturedFile;
using KestraneMac::CapturePhase;
using KestraneMac::MacAppModel;
using KestraneMac::PendingCapture;
using KestraneMac::PendingCaptureStatus;
using KestraneTestSupport::runTask;

// Sign-out reaches the model through capture control: logout runs the `preserve` hook, the hook
// calls `preserveCaptureAfterSignOut`, and the model calls back into `steps()`. The steps log
// their names and write to the real queue store, so a test can check both the order of the work
// and the record it leaves. `captureID` and `finishFails` are read when a step runs, not when the
// hook is installed, so a test may change them until then.
class MacAppModelPreservationTest : public MacAppModelTestSupport::ModelServiceFixture {
protected:
    void SetUp() override
    {
        ModelServiceFixture::SetUp();
        harness->captureControl->preserve = [this](std::optional<QString> owner, std::optional<QString> serverID,
                                                   bool retainsRecording) -> QCoro::Task<void> {
            auto preserving = model().preserveCaptureAfterSignOut(owner, serverID, retainsRecording, steps());
            co_await std::move(preserving);
        };
    }

    // Capture control's part, recorded: the checkpoint goes to the real queue.
    MacAppModel::SignedOutCaptureSteps steps()
    {
        MacAppModel::SignedOutCaptureSteps s;
        // The owner comes from the model at the moment the step runs. The tests that expect an
        // account on a failed checkpoint therefore also need the model to keep the active
        // capture's account until this step is over.
        s.persistRecovery = [this]() -> QCoro::Task<void> {
            harness->log->add(QStringLiteral("capture.checkpoint"));
            PendingCapture checkpoint;
            checkpoint.id = captureID;
            checkpoint.accountID = model().activeCaptureAccountID();
            checkpoint.title = QStringLiteral("Site meeting");
            checkpoint.mode = KestraneMac::CaptureMode::meeting;
            // The record is stored as failed in advance: if finishing throws, this is what stays
            // in the queue. A successful finish has to turn the status into queued and clear the
            // error.
            checkpoint.status = PendingCaptureStatus::failed;
            checkpoint.lastError = QStringLiteral("Recording was interrupted.");
            checkpoint.localFilePath = harness->folder.filePath(QStringLiteral("capture.m4a"));
            auto storing = harness->queueStore->upsert(checkpoint);
            co_await std::move(storing);
        };
        // The file has the same id and path as the checkpoint, so both describe one capture and
        // `queued()` finds whichever state was stored last. The note and the project are set here
        // and not in the checkpoint, which lets a test tell that the finished file reached the
        // queue.
        s.finish = [this]() -> QCoro::Task<CapturedFile> {
            harness->log->add(QStringLiteral("capture.finish"));
            if (finishFails)
                throw std::runtime_error("the mixer stopped");
            CapturedFile file;
            file.id = captureID;
            file.title = QStringLiteral("Site meeting");
            file.note = QStringLiteral("Gate code 4411");
            file.mode = KestraneMac::CaptureMode::meeting;
            file.url = harness->folder.filePath(QStringLiteral("capture.m4a"));
            file.fileSize = 4096;
            file.projectID = QStringLiteral("harbour");
            co_return file;
        };
        // Within these steps the phase returns to idle here, so a phase that is still paused shows
        // that the reset did not run.
        s.reset = [this] {
            harness->log->add(QStringLiteral("capture.reset"));
            harness->capture->setPhase(CapturePhase::Idle{});
        };
        return s;
    }

    // A capture recording for `owner` (none: started before anyone signed in).
    void record(std::optional<QString> owner)
    {
        model().setActiveCaptureAccountID(owner);
        // The model hands this id on as the server id of the preserved capture. Neither the
        // checkpoint nor the finished file sets one, so a stored "server-note" can be traced back
        // to this line.
        model().setLiveMeetingArtifactID(QStringLiteral("server-note"));
        harness->capture->setPhase(CapturePhase::Recording{QDateTime::currentDateTimeUtc(), 0});
    }
    bool signedOutWorkEnded()
    {
        // Logout returns while the preserving task may still be running, so results are checked
        // after this wait. It succeeds at once when sign-out started no such task.
        return harness->waitUntil([&] { return !model().signedOutCaptureTask(); });
    }
    std::optional<PendingCapture> queued()
    {
        // The store is loaded without naming an account, so records of other owners and of no
        // owner are found too, whatever their status. The model's own list would not do, as it is
        // empty while nobody is signed in.
        for (const PendingCapture& capture : runTask(harness->queueStore->load())) {
            if (capture.id == captureID)
                return capture;
        }
        return std::nullopt;
    }

    QUuid captureID = QUuid::createUuid();
    bool finishFails = false;
};

} // namespace

TEST_F(MacAppModelPreservationTest, SigningOutWhileIdleOnlyStopsTheSessionWork)
{
    signIn();
    // The folder is created first so that its absence at the end shows that sign-out removed it.
    ASSERT_TRUE(QDir().mkpath(harness->choiceLists()));
    // Drops what signing in logged, leaving the events of the sign-out.
    harness->log->events.clear();
    runTask(model().logout());
    ASSERT_TRUE(signedOutWorkEnded());
    const QStringList& events = harness->log->events;
    EXPECT_TRUE(events.contains(QStringLiteral("transcription.stop")));
    EXPECT_TRUE(events.contains(QStringLiteral("documents.deactivate")));
    EXPECT_FALSE(events.contains(QStringLiteral("capture.pause")));
    EXPECT_FALSE(events.filter(QStringLiteral("captures.preserve")).size());
    EXPECT_FALSE(QDir(harness->choiceLists()).exists());
    EXPECT_TRUE(runTask(harness->queueStore->load()).empty());
    EXPECT_FALSE(model().hasUnassignedCaptures());
}

TEST_F(MacAppModelPreservationTest, ARecordingCaptureIsFinishedAndQueuedUnderItsAccount)
{
    signIn();
    const QString account = *model().artifactAccountID();
    record(account);
    harness->log->events.clear();
    runTask(model().logout());
    // Checked before waiting for the background work: the pause belongs to logout itself, while
    // finishing the capture comes later.
    EXPECT_TRUE(harness->log->events.contains(QStringLiteral("capture.pause")));
    ASSERT_TRUE(signedOutWorkEnded());
    const QStringList& events = harness->log->events;
    EXPECT_EQ(events.filter(QStringLiteral("captures.preserve")),
              QStringList{QStringLiteral("captures.preserve:%1:server-note:1").arg(account)});
    // The checkpoint must come before the finish, or a finish that throws would leave nothing in
    // the queue. The reset comes last because it gives up the paused capture, which by then has to
    // be finished.
    EXPECT_LT(events.indexOf(QStringLiteral("capture.checkpoint")), events.indexOf(QStringLiteral("capture.finish")));
    EXPECT_LT(events.indexOf(QStringLiteral("capture.finish")), events.indexOf(QStringLiteral("capture.reset")));

    const auto capture = queued();
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->accountID, account);
    EXPECT_EQ(capture->serverArtifactID, QStringLiteral("server-note"));
    EXPECT_EQ(capture->status, PendingCaptureStatus::queued);
    EXPECT_FALSE(capture->lastError);
    EXPECT_TRUE(capture->shouldSaveRecording);
    EXPECT_FALSE(capture->uploaded);
    EXPECT_EQ(capture->note, QStringLiteral("Gate code 4411"));
    EXPECT_EQ(capture->projectID, QStringLiteral("harbour"));
    EXPECT_EQ(capture->localFilePath, harness->folder.filePath(QStringLiteral("capture.m4a")));
    EXPECT_TRUE(harness->capture->phase().is<CapturePhase::Idle>());
    EXPECT_FALSE(model().activeCaptureAccountID());
    EXPECT_FALSE(model().liveMeetingArtifactID());
    EXPECT_FALSE(model().hasUnassignedCaptures());
    // Nobody is signed in: it waits for its account.
    EXPECT_TRUE(model().pendingCaptures().empty());
}

TEST_F(MacAppModelPreservationTest, ACaptureBeingFinishedIsLeftToTheFinishingPath)
{
    signIn();
    record(*model().artifactAccountID());
    PendingCapture finishing;
    finishing.id = captureID;
    finishing.accountID = model().artifactAccountID();
    // This is the one difference from a plain recording: another path already owns the end of this
    // capture. Sign-out must then neither pause nor preserve it, and since no checkpoint step
    // runs, the queue holds no record of it.
    model().setFinishingCapture(finishing);
    harness->log->events.clear();
    runTask(model().logout());
    ASSERT_TRUE(signedOutWorkEnded());
    EXPECT_FALSE(harness->log->events.contains(QStringLiteral("capture.pause")));
    EXPECT_TRUE(harness->log->events.filter(QStringLiteral("captures.preserve")).isEmpty());
    EXPECT_FALSE(harness->log->events.contains(QStringLiteral("capture.finish")));
    EXPECT_FALSE(queued());
}

TEST_F(MacAppModelPreservationTest, AFailedFinishKeepsTheRecoveryCheckpoint)
{
    signIn();
    const QString account = *model().artifactAccountID();
    record(account);
    finishFails = true;
    runTask(model().logout());
    ASSERT_TRUE(signedOutWorkEnded());
    const auto capture = queued();
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->status, PendingCaptureStatus::failed);
    EXPECT_EQ(capture->accountID, account);
    EXPECT_EQ(capture->lastError, QStringLiteral("Recording was interrupted."));
    EXPECT_FALSE(harness->log->events.contains(QStringLiteral("capture.reset")));
    // The sign-out paused the recording and the reset never ran, so the phase stays paused and the
    // recording is not given up along with the failed finish.
    EXPECT_TRUE(harness->capture->phase().is<CapturePhase::Paused>());
    EXPECT_FALSE(model().hasUnassignedCaptures());
}

TEST_F(MacAppModelPreservationTest, ACaptureWithoutAnOwnerIsMarkedUnassigned)
{
    signIn();
    record(std::nullopt);
    runTask(model().logout());
    ASSERT_TRUE(signedOutWorkEnded());
    const auto capture = queued();
    ASSERT_TRUE(capture);
    EXPECT_FALSE(capture->accountID);
    EXPECT_EQ(capture->status, PendingCaptureStatus::queued);
    EXPECT_TRUE(model().hasUnassignedCaptures());

    // So is the checkpoint of one whose finish failed.
    signIn();
    // The first round's record is still in the store. With a new id, `queued()` can find only what
    // the second round stores.
    captureID = QUuid::createUuid();
    // The first round set this flag. Clearing it makes the last check depend on the second
    // sign-out.
    model().setHasUnassignedCaptures(false);
    record(std::nullopt);
    finishFails = true;
    runTask(model().logout());
    ASSERT_TRUE(signedOutWorkEnded());
    ASSERT_TRUE(queued());
    EXPECT_EQ(queued()->status, PendingCaptureStatus::failed);
    EXPECT_TRUE(model().hasUnassignedCaptures());
}

TEST_F(MacAppModelPreservationTest, SigningBackInMeanwhileProcessesThePreservedCaptureAtOnce)
{
    signIn();
    const QString account = *model().artifactAccountID();
    record(account);
    // Holding the preserve step keeps the capture between accounts: logout has returned, the task
    // exists and nothing is queued yet, which leaves room to sign in again.
    harness->log->hold(QStringLiteral("captures.preserve"));
    runTask(model().logout());
    ASSERT_TRUE(harness->waitUntil([&] { return harness->log->isWaiting(QStringLiteral("captures.preserve")); }));
    EXPECT_TRUE(model().signedOutCaptureTask());
    EXPECT_FALSE(model().hasVisibleActiveCapture());

    signIn();
    EXPECT_EQ(model().artifactAccountID(), account);
    // The new session read its queue before the held step stored anything, so the capture must
    // reach the list later, through the preserving task.
    EXPECT_FALSE(model().pendingCapture(captureID));
    bool listed = false;
    bool processed = false;
    // Connected before the release so that no change is missed. The flags stay true once set,
    // because a processing run may already have ended and taken its id away when the wait returns.
    QObject::connect(&model(), &MacAppModel::pendingCapturesChanged, &model(), [&] {
        listed = listed || model().pendingCapture(captureID).has_value();
    });
    QObject::connect(&model(), &MacAppModel::processingIDsChanged, &model(), [&] {
        processed = processed || model().processingIDs().contains(captureID);
    });
    harness->log->release(QStringLiteral("captures.preserve"));
    ASSERT_TRUE(signedOutWorkEnded());
    EXPECT_TRUE(listed);
    EXPECT_TRUE(processed);
}

TEST_F(MacAppModelPreservationTest, AnotherAccountSigningInMeanwhileLeavesTheCaptureToItsOwner)
{
    signIn();
    // The owner is a made-up account that differs from the one the service signs in, so the second
    // sign-in stands for another person. The check below confirms that the two ids differ.
    record(QStringLiteral("first-account"));
    harness->log->hold(QStringLiteral("captures.preserve"));
    runTask(model().logout());
    ASSERT_TRUE(harness->waitUntil([&] { return harness->log->isWaiting(QStringLiteral("captures.preserve")); }));
    signIn();
    ASSERT_NE(model().artifactAccountID(), QStringLiteral("first-account"));
    harness->log->release(QStringLiteral("captures.preserve"));
    ASSERT_TRUE(signedOutWorkEnded());
    ASSERT_TRUE(queued());
    EXPECT_EQ(queued()->accountID, QStringLiteral("first-account"));
    // The store keeps the capture for its owner, but the signed-in account neither sees it in its
    // list nor processes it.
    EXPECT_FALSE(model().pendingCapture(captureID));
    EXPECT_FALSE(model().processingIDs().contains(captureID));
}
