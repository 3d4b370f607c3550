// Capture control paths around the main flow: resumed photo uploads, late
// registration answers, discarding captures that never registered, what a
// failed finish after an interruption says, sign-out while recording, and the
// starts from a calendar event, a meeting prompt, idle creation and a
// continuation. Real coordinator, queue on disk and local service.
#include <KestraneMacTestSupport/MacAppModelCaptureTestSupport.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/CalendarRecords.h>
#include <KestraneMac/Models/MeetingCandidate.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneMac::PendingCapture;
using KestraneMac::PendingCaptureStatus;
using KestraneTestSupport::runTask;

// Disturbs captures at chosen moments and checks what is left of them. The tests delay, hold back
// or refuse the service's answers, call the coordinator's callbacks directly, or spoil the capture
// folder and the queue file. They first wait for the state they want to disturb, because acting
// too early would test a different path. Results are then compared across the model's fields, the
// recovery record read back from the queue, and the requests and artifacts the service knows of.
constexpr qint64 captureFlowPartSize = 64 * 1024;

// Small upload parts, so that one photo spans several.
class MacAppModelCaptureFlowTest : public MacAppModelCaptureTestSupport::CaptureModelTest {
protected:
    KestraneTestSupport::LocalServiceProcess::Environment serviceEnvironment() override
    {
        // The service is given the same constant that sizes the test photo, so the expected number
        // of parts follows from it.
        return {{QStringLiteral("KESTRANE_LOCAL_MULTIPART_PART_SIZE"), QString::number(captureFlowPartSize)}};
    }

    std::size_t storedParts(const QString& key)
    {
        // Zero stands both for an upload that was never opened and for one with no finished part.
        // The key is the attachment's id in upper case.
        const auto found = model().liveCaptureMediaMultipartUploads.find(key);
        return found == model().liveCaptureMediaMultipartUploads.end() ? 0 : found->second.completedParts.size();
    }
    // Starts a capture without waiting for its registration to end.
    QCoro::Task<void> beginCapture(CaptureMode mode, const QString& title)
    {
        model().presentCapture(mode);
        capture().setTitle(title);
        // The task is handed back without being awaited: the caller keeps it while an answer is
        // held and runs it to its end later.
        return model().startConfiguredCapture();
    }
    bool isReset()
    {
        // Covers the model's and coordinator's state only; the queue, the capture folder and the
        // service's artifacts are checked separately by the tests that need them.
        return capture().phase().is<CapturePhase::Idle>() && !model().isMeetingWorkspacePresented()
               && !model().isCapturePresented() && !model().isLiveCaptureSelected() && !model().liveMeetingArtifactID()
               && !model().liveMeetingState() && !model().liveMeetingTranscriptionStatus()
               && model().liveCaptureAudioSourceIDs.empty() && !model().activeRecordingPlan()
               && model().meetingWorkspaceNote().isEmpty();
    }
};

} // namespace

TEST_F(MacAppModelCaptureFlowTest, APhotoUploadCutOffMidwayResumesAtItsCheckpointAndIsSentOnce)
{
    signIn();
    startCapture(CaptureMode::microphone);
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    const QString artifactID = *model().liveMeetingArtifactID();
    const QUuid id = *capture().activeID();
    // 5 * 65,536 - 1,000 is 326,680 bytes: four full parts and a last one of 64,536, so five parts
    // in all.
    const QString photo = data.writeRandomFile(QStringLiteral("boiler.jpg"), 5 * captureFlowPartSize - 1000);
    ASSERT_FALSE(photo.isEmpty());
    runTask(capture().addAttachments({photo}));
    const QString key = KestraneFoundation::upperUUIDString(capture().attachments()[0].id);

    // Each part's address comes late, so the pass can be cut off between parts:
    // once two parts are stored, object storage refuses the rest. A part
    // already on its way may still land; the count at the end is what matters.
    delay(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts/%1/multipart-uploads/*").arg(artifactID), 1500, 100);
    // A QCoro task starts running when it is called, so the upload is already under way while the
    // test waits for its parts.
    auto first = model().uploadLiveCaptureAttachments();
    ASSERT_TRUE(waitUntil([&] { return storedParts(key) >= 2; }));
    // The delay is cleared before the refusal is set up, as clearing afterwards would take the
    // refusal away too.
    clearInjectedFailures();
    inject(QStringLiteral("PUT"), QStringLiteral("/parts/*"), 20, 403);
    runTask(std::move(first));
    clearInjectedFailures();
    // Read once the first pass has ended, so no part of that pass can still change the count. Two
    // to four parts means a real interruption; five would leave nothing to resume.
    const std::size_t kept = storedParts(key);
    ASSERT_GE(kept, 2u);
    ASSERT_LT(kept, 5u) << "the pass was not cut off";
    EXPECT_FALSE(capture().attachments()[0].serverMediaID);
    // The resume point is in the recovery record, so it survives a crash too.
    ASSERT_TRUE(queued(id));
    // Fatal, since at() on the next line throws when the key is absent.
    ASSERT_EQ(queued(id)->mediaMultipartUploads.count(key), 1u);
    EXPECT_EQ(queued(id)->mediaMultipartUploads.at(key), model().liveCaptureMediaMultipartUploads.at(key));
    const QStringList stored{QStringLiteral("method=PUT"), QStringLiteral("path=/parts/"), QStringLiteral("status=2")};

    // The next pass sends the missing parts of the same upload only.
    runTask(model().uploadLiveCaptureAttachments());
    ASSERT_TRUE(capture().attachments()[0].serverMediaID);
    const QStringList opened{QStringLiteral("method=POST"), QStringLiteral("/multipart-uploads status=2")};
    const QStringList completed{QStringLiteral("method=POST"), QStringLiteral("/complete status=2")};
    // Counts both passes together. With two parts kept, the second pass sends three and the total
    // is five; starting over would make it seven.
    EXPECT_EQ(requests(stored), 5);
    // A pass that opened a new upload instead of resuming the old one would show up here as a
    // second one.
    EXPECT_EQ(requests(opened), 1);
    EXPECT_EQ(requests(completed), 1);
    EXPECT_EQ(queued(id)->attachments[0].serverMediaID, capture().attachments()[0].serverMediaID);

    // An uploaded photo is never offered again.
    runTask(model().uploadLiveCaptureAttachments());
    EXPECT_EQ(requests(stored), 5);
    EXPECT_EQ(requests(opened), 1);
    runTask(model().cancelCapture());
}

TEST_F(MacAppModelCaptureFlowTest, ALateArtifactAnswerChangesNothingAndDoesNotHoldUpTheNextCapture)
{
    signIn();
    // The first capture's artifact is answered only once the second has registered.
    hold(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts"));
    auto first = beginCapture(CaptureMode::microphone, QStringLiteral("First"));
    ASSERT_TRUE(waitUntil([&] { return model().liveCaptureRegistrationInFlight.has_value(); }));
    const QUuid firstID = *model().liveCaptureRegistrationInFlight;
    // The log line already has a status, so the service has dealt with the request although the
    // model has not seen the answer. Cancelling before that might leave no late artifact to clean
    // up.
    ASSERT_TRUE(waitUntil([&] {
        return requests({QStringLiteral("method=POST"), QStringLiteral("path=/api/v3/artifacts status=")}) >= 1;
    }));
    // This returns while the answer is still held, which shows that a discard does not wait for
    // registration.
    runTask(model().cancelCapture());
    ASSERT_TRUE(capture().phase().is<CapturePhase::Idle>());

    // The next capture registers while the first one's answer is still out.
    startCapture(CaptureMode::microphone, QStringLiteral("Second"));
    const QUuid secondID = *capture().activeID();
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    const QString secondArtifact = *model().liveMeetingArtifactID();
    EXPECT_FALSE(first.isReady()) << "the first answer came too early to test anything";

    releaseHeld();
    // Runs the first registration to its end, so its handling of the late answer is over before
    // anything is compared.
    runTask(std::move(first));
    EXPECT_EQ(model().liveMeetingArtifactID(), secondArtifact);
    // Comparing the whole list also rules out a second start, such as one for the discarded
    // capture's artifact.
    EXPECT_EQ(transcription->calls.filter(QStringLiteral("start:")), QStringList{QStringLiteral("start:") + secondArtifact});
    EXPECT_FALSE(model().liveCaptureRegistrationTask);
    EXPECT_FALSE(model().liveCaptureRegistrationInFlight);
    EXPECT_EQ(queued(secondID)->serverArtifactID, secondArtifact);
    // The discarded capture does not come back, and its late artifact is
    // deleted.
    EXPECT_FALSE(queued(firstID));
    EXPECT_EQ(artifactsTagged(tag(firstID)), 0);
    // The counterpart of the line above: the clean-up must hit the first capture's artifact and
    // leave the second's alone.
    EXPECT_EQ(artifactsTagged(tag(secondID)), 1);
    runTask(model().cancelCapture());
}

TEST_F(MacAppModelCaptureFlowTest, ALateLifecycleAnswerIsNotTakenIntoTheDiscardedPlan)
{
    // The living kind of capture, which has a recording plan and registers through
    // /api/v4/captures; signIn() without the argument is used for the ordinary kind.
    signIn(true);
    // The create is answered only once the capture has been discarded.
    hold(QStringLiteral("POST"), QStringLiteral("/api/v4/captures"));
    auto starting = beginCapture(CaptureMode::microphone, QStringLiteral("Pump room"));
    ASSERT_TRUE(waitUntil([&] { return model().liveCaptureRegistrationInFlight.has_value(); }));
    const QUuid id = *model().liveCaptureRegistrationInFlight;
    // The plan is saved before the create goes out.
    ASSERT_TRUE(waitUntil([&] { return queued(id) && queued(id)->recordingPlan; }));
    ASSERT_TRUE(waitUntil([&] {
        return requests({QStringLiteral("method=POST"), QStringLiteral("path=/api/v4/captures status=")}) >= 1;
    }));
    runTask(model().cancelCapture());
    // The model is already reset while the create is still unanswered; the checks after the
    // release show that the answer does not undo this.
    ASSERT_TRUE(isReset());

    releaseHeld();
    runTask(std::move(starting));
    EXPECT_FALSE(model().activeRecordingPlan());
    EXPECT_FALSE(model().liveMeetingArtifactID());
    EXPECT_FALSE(model().liveCaptureRegistrationTask);
    EXPECT_FALSE(model().liveCaptureRegistrationInFlight);
    // Transcription must not start for a capture that is gone, even though its create succeeded in
    // the end.
    EXPECT_TRUE(transcription->calls.filter(QStringLiteral("start:")).isEmpty());
}

TEST_F(MacAppModelCaptureFlowTest, DiscardingAnOrdinaryCaptureThatNeverRegisteredStopsItsRetriesAndLeavesNothing)
{
    signIn();
    inject(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts"), 10000, 503);
    startCapture(CaptureMode::meeting);
    // Two recorded waits show that registration is in its retry loop, not just on a slow first
    // attempt.
    ASSERT_TRUE(waitUntil([&] { return model().liveCaptureRegistrationTask && sleeps->delays.size() >= 2; }));
    const QUuid id = *capture().activeID();
    const QString folder = *capture().activeDirectory();
    ASSERT_TRUE(queued(id)) << "its recovery checkpoint";
    // The model drops its own handle on cancel; this copy lets the test see that the loop itself
    // ends too.
    const KestraneMac::MacAppModel::TaskHandle retry = model().liveCaptureRegistrationTask;
    // Gives the model a note to lose: isReset checks that the note is empty, which would prove
    // nothing if none had been written.
    runTask(model().saveMeetingWorkspaceNote(QStringLiteral("Valve 3")));

    runTask(model().cancelCapture());
    EXPECT_TRUE(isReset());
    EXPECT_FALSE(model().liveCaptureRegistrationTask);
    EXPECT_TRUE(waitUntil([&] { return retry->isFinished(); })) << "the retry loop ends";
    EXPECT_FALSE(queued(id));
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_EQ(requests({QStringLiteral("method=DELETE")}), 0) << "there is no artifact to delete";
    EXPECT_EQ(artifactsTagged(tag(id)), 0);
    EXPECT_TRUE(model().pendingCaptures().empty());
    EXPECT_FALSE(model().alertMessage());
}

TEST_F(MacAppModelCaptureFlowTest, DiscardingALivingCaptureThatNeverRegisteredAbandonsItThroughProcessing)
{
    signIn(true);
    inject(QStringLiteral("POST"), QStringLiteral("/api/v4/captures"), 10000, 503);
    startCapture(CaptureMode::microphone);
    ASSERT_TRUE(waitUntil([&] { return model().liveCaptureRegistrationTask && sleeps->delays.size() >= 2; }));
    const QUuid id = *capture().activeID();
    const QString folder = *capture().activeDirectory();
    // Copied now, because the discard clears the model's active plan and the queued record is
    // compared with it afterwards.
    const KestraneMac::CaptureRecordingPlan plan = *model().activeRecordingPlan();
    ASSERT_FALSE(plan.artifactID);
    const KestraneMac::MacAppModel::TaskHandle retry = model().liveCaptureRegistrationTask;

    runTask(model().cancelCapture());
    EXPECT_TRUE(isReset());
    EXPECT_TRUE(waitUntil([&] { return retry->isFinished(); }));
    EXPECT_FALSE(QDir(folder).exists());
    // Unlike an ordinary capture, whose record disappears at once, a living one stays queued
    // without its folder until processing has ended its session.
    const std::optional<PendingCapture> abandoned = queued(id);
    ASSERT_TRUE(abandoned) << "the record that ends its session on the service";
    ASSERT_TRUE(abandoned->recordingPlan);
    EXPECT_TRUE(abandoned->recordingPlan->abandonRequested);
    EXPECT_EQ(abandoned->recordingPlan->captureID, plan.captureID);
    // The id was already fixed in the plan, so the queued abandon carries that one and not a fresh
    // one.
    EXPECT_EQ(abandoned->recordingPlan->abandonOperationID, plan.abandonOperationID);
    EXPECT_TRUE(harness->log->events.contains(QStringLiteral("captures.process:") + KestraneFoundation::lowerUUIDString(id)));
    EXPECT_EQ(requests({QStringLiteral("method=DELETE")}), 0);
}

TEST_F(MacAppModelCaptureFlowTest, AFailedFinishAfterAnInterruptionSaysWhatTheFailedRecordKept)
{
    // The third case, a record that could not be saved at all, is in
    // MacAppModelCaptureTests (AFailedFinishAfterAnInterruptionSaysWhetherAudioWasKept).
    struct Case {
        const char* name;
        // Spoils the capture folder so that the finish fails.
        std::function<void(const QDir&)> spoil;
        // Appended directly to the interruption message, which is why the values begin with a
        // space.
        QString sentence;
        bool keepsAudio;
    };
    // The first case puts a folder where the mixed file should go, so that file cannot be created
    // while the microphone's own file stays whole. The second removes the microphone's file, which
    // leaves nothing to recover.
    const Case cases[] = {
        {"the mix cannot be written; the microphone file is intact",
         [](const QDir& folder) { ASSERT_TRUE(folder.mkpath(QStringLiteral("capture.m4a"))); },
         QStringLiteral(" The audio recorded before the interruption was saved."), true},
        {"the recording is gone",
         [](const QDir& folder) { ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("microphone.m4a")))); },
         QStringLiteral(" No usable audio could be recovered, but the title and notes were preserved in All notes."), false},
    };
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCapture(CaptureMode::microphone, QStringLiteral("Cellar"));
        ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
        // There has to be some recorded audio before the folder is spoiled, or the first case
        // would have nothing to keep.
        recordAWhile();
        const QUuid id = *capture().activeID();
        c.spoil(QDir(*capture().activeDirectory()));
        const QString message = QStringLiteral("The microphone stopped.");
        capture().onRecordingInterrupted(message);
        // The alert is complete only when the finish has ended and the interruption message has
        // been taken back. In the first case it then reads "The microphone stopped. The audio
        // recorded before the interruption was saved."
        ASSERT_TRUE(waitUntil([&] { return !model().finishingCapture() && !model().activeCaptureInterruptionMessage(); }, 20000));
        EXPECT_EQ(model().alertMessage(), message + c.sentence);
        const std::optional<PendingCapture> failed = queued(id);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->status, PendingCaptureStatus::failed);
        EXPECT_EQ(failed->title, QStringLiteral("Cellar"));
        EXPECT_TRUE(failed->lastError);
        EXPECT_EQ(failed->hasRecoverableLocalAudio(), c.keepsAudio);
        // The id is in upper case here, unlike in tags and request paths, and the comparison is
        // case-sensitive.
        EXPECT_EQ(model().selectedItemID(), QStringLiteral("local-") + KestraneFoundation::upperUUIDString(id));
        EXPECT_TRUE(capture().phase().is<CapturePhase::Failed>());
        // Both cases share one session, so the next one must start without this alert. Its capture
        // also starts from the Failed phase left here.
        model().setAlertMessage(std::nullopt);
    }
}

TEST_F(MacAppModelCaptureFlowTest, AGrowthLimitAlertsAndFinishesTheCapture)
{
    signIn();
    startCapture(CaptureMode::microphone, QStringLiteral("Long walk"));
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    recordAWhile();
    const QString warning = QStringLiteral("This capture is getting large.");
    // The callbacks are called directly, so the test does not have to record up to a real limit.
    capture().onCaptureGrowthWarning(warning);
    EXPECT_EQ(model().alertMessage(), warning);
    EXPECT_TRUE(capture().phase().is<CapturePhase::Recording>()) << "a warning only tells";
    const QString limit = QStringLiteral("This capture reached its size limit.");
    capture().onCaptureGrowthLimitReached(limit);
    EXPECT_EQ(model().alertMessage(), limit);
    // A failed finish would leave the phase at Failed, as in the test above, and this wait would
    // time out.
    ASSERT_TRUE(waitUntil([&] { return capture().phase().is<CapturePhase::Idle>() && !model().finishingCapture(); }, 20000));
    ASSERT_EQ(model().pendingCaptures().size(), 1u);
    EXPECT_NE(model().pendingCaptures().front().status, PendingCaptureStatus::failed);
    // Checked again after the finish, which must not clear or replace the message that explains
    // why recording stopped.
    EXPECT_EQ(model().alertMessage(), limit);
}

TEST_F(MacAppModelCaptureFlowTest, ALivingCaptureWhoseRecordCannotBeFoundIsNotDiscarded)
{
    signIn(true);
    startCapture(CaptureMode::microphone);
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    const QUuid id = *capture().activeID();
    const KestraneMac::CaptureRecordingPlan plan = *model().activeRecordingPlan();
    const QString queueFile = harness->queueStore->queuePath();
    const QString saved = queueFile + QStringLiteral(".saved");

    // The record is gone from the queue: the recording must stay.
    runTask(harness->queueStore->remove(id));
    runTask(model().cancelCapture());
    EXPECT_EQ(model().alertMessage(), QStringLiteral("The recording must be saved before it can be discarded."));
    EXPECT_TRUE(capture().phase().is<CapturePhase::Recording>());
    // Compares the whole plan, so an abandon request set before the refusal would be noticed too.
    EXPECT_EQ(model().activeRecordingPlan(), plan);
    EXPECT_TRUE(model().isMeetingWorkspacePresented());
    // The refused discard must not write the record back either.
    EXPECT_FALSE(queued(id));

    // The queue cannot be read at all: the same, with the reading's error.
    runTask(model().saveMeetingWorkspaceNote(QStringLiteral("Pump 2")));
    ASSERT_TRUE(queued(id));
    // Cleared so that the alert expected below can only come from the second attempt.
    model().setAlertMessage(std::nullopt);
    ASSERT_TRUE(QFile::rename(queueFile, saved));
    // A folder at the queue's path cannot be read as a file, so loading fails with an error
    // instead of finding no record as in the first half.
    ASSERT_TRUE(QDir().mkpath(queueFile));
    runTask(model().cancelCapture());
    EXPECT_TRUE(model().alertMessage());
    EXPECT_TRUE(capture().phase().is<CapturePhase::Recording>());
    EXPECT_EQ(model().activeRecordingPlan(), plan);

    // The folder has to go first, since QFile::rename does not replace something that already
    // exists.
    ASSERT_TRUE(QDir(queueFile).removeRecursively());
    ASSERT_TRUE(QFile::rename(saved, queueFile));
    EXPECT_FALSE(queued(id)->recordingPlan->abandonRequested) << "nothing was abandoned";
    // The same call now succeeds, so the two refusals came from the queue and left nothing behind
    // that blocks a later discard.
    runTask(model().cancelCapture());
    EXPECT_TRUE(isReset());
    // Processing ends the session and may already have removed the record.
    EXPECT_TRUE(harness->log->events.contains(QStringLiteral("captures.process:") + KestraneFoundation::lowerUUIDString(id)));
    const std::optional<PendingCapture> left = queued(id);
    EXPECT_TRUE(!left || left->recordingPlan->abandonRequested);
}
