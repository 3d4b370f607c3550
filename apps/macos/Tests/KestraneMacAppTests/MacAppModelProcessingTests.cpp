// The model's capture processing tasks with the recording fakes: resuming the
// queue, the host's writes, a run's own end and sign-out stopping every run.
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneMac/Models/CaptureRecordingPlan.h>
#include <KestraneMac/Models/PendingCapture.h>

#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using KestraneTestSupport::runTask;

TEST(MacAppModelProcessingTest, QueuedCapturesRunAsTasksThatEndOnTheirOwnOrAtSignOut)
{
    MacAppModelTestSupport::ModelHarness harness;
    KestraneMac::MacAppModel& model = *harness.model;
    const QString account = QStringLiteral("account-a");
    harness.storeSession(account);
    runTask(model.bootstrap());
    ASSERT_EQ(model.artifactAccountID(), account);

    // The host's write stores the record and shows the account's queue.
    KestraneMac::PendingCapture queued;
    queued.id = QUuid::createUuid();
    queued.accountID = account;
    queued.status = KestraneMac::PendingCaptureStatus::queued;
    KestraneMac::PendingCapture finalizing = queued;
    finalizing.id = QUuid::createUuid();
    finalizing.status = KestraneMac::PendingCaptureStatus::finalizing;
    runTask(model.persist(finalizing, {}));
    runTask(model.persist(queued, {}));
    ASSERT_EQ(model.pendingCaptures().size(), 2u);
    ASSERT_TRUE(model.pendingCapture(queued.id));
    KestraneMac::PendingCapture foreign = queued;
    foreign.accountID = QStringLiteral("account-b");
    EXPECT_THROW(runTask(model.persist(foreign, {})), KestraneFoundation::CancellationError);

    // Both start, the finalizing one too; a second start changes nothing.
    model.resumePendingCaptures();
    EXPECT_EQ(model.processingIDs(), (QSet<QUuid>{queued.id, finalizing.id}));
    ASSERT_EQ(model.captureProcessingTasks().size(), 2u);
    const auto first = model.captureProcessingTasks().at(queued.id);
    model.startProcessing(queued.id);
    EXPECT_EQ(model.captureProcessingTasks().at(queued.id), first);

    // The service cannot be reached: each run marks its record failed and
    // takes its own entry away.
    ASSERT_TRUE(harness.waitUntil([&] { return model.captureProcessingTasks().empty(); }));
    EXPECT_TRUE(model.processingIDs().isEmpty());
    ASSERT_TRUE(model.pendingCapture(queued.id));
    EXPECT_EQ(model.pendingCapture(queued.id)->status, KestraneMac::PendingCaptureStatus::failed);

    // Failed captures start again with the next resume; sign-out stops them
    // (unless the unreachable service already ended them).
    model.resumePendingCaptures();
    ASSERT_EQ(model.captureProcessingTasks().size(), 2u);
    const auto second = model.captureProcessingTasks().at(queued.id);
    runTask(model.logout());
    EXPECT_TRUE(second->isCancelled() || second->isFinished());
    EXPECT_TRUE(model.captureProcessingTasks().empty());
    EXPECT_TRUE(model.processingIDs().isEmpty());
    ASSERT_TRUE(harness.waitUntil([&] { return second->isFinished(); }));
    EXPECT_TRUE(model.processingIDs().isEmpty());

    // Signed out, nothing starts.
    model.startProcessing(queued.id);
    EXPECT_TRUE(model.captureProcessingTasks().empty());
}

TEST(MacAppModelProcessingTest, ResumingStartsCapturesTheServiceAlreadyProcessesLast)
{
    MacAppModelTestSupport::ModelHarness harness;
    KestraneMac::MacAppModel& model = *harness.model;
    const QString account = QStringLiteral("account-a");
    KestraneMac::PendingCapture foreign;
    foreign.id = QUuid::createUuid();
    foreign.accountID = QStringLiteral("account-b");
    runTask(harness.queueStore->upsert(foreign));
    harness.storeSession(account);
    runTask(model.bootstrap());

    const auto capture = [&](KestraneMac::PendingCaptureStatus status, std::optional<QString> artifact) {
        KestraneMac::PendingCapture made;
        made.id = QUuid::createUuid();
        made.accountID = account;
        made.status = status;
        made.serverArtifactID = std::move(artifact);
        runTask(model.persist(made, {}));
        return made.id;
    };
    // In queue order: processed on the service, uploading, processing without
    // an artifact yet (first pass), failed.
    const QUuid waiting = capture(KestraneMac::PendingCaptureStatus::processing, QStringLiteral("artifact-1"));
    const QUuid uploading = capture(KestraneMac::PendingCaptureStatus::uploading, QStringLiteral("artifact-2"));
    const QUuid unregistered = capture(KestraneMac::PendingCaptureStatus::processing, std::nullopt);
    const QUuid failed = capture(KestraneMac::PendingCaptureStatus::failed, QStringLiteral("artifact-3"));
    harness.log->events.clear();

    model.resumePendingCaptures();
    QStringList expected;
    for (const QUuid& id : {uploading, unregistered, failed, waiting})
        expected << QStringLiteral("captures.process:") + KestraneFoundation::lowerUUIDString(id);
    EXPECT_EQ(harness.log->events.filter(QStringLiteral("captures.process:")), expected);

    // Another account's record and an unknown id never start.
    harness.log->events.clear();
    model.startProcessing(foreign.id);
    model.startProcessing(QUuid::createUuid());
    EXPECT_TRUE(harness.log->events.filter(QStringLiteral("captures.process:")).isEmpty());
}

TEST(MacAppModelProcessingTest, ASegmentExportEndingAfterTheModelWentSavesNothing)
{
    // A living recording's segments are cut on the model's exporter; when the
    // model goes (its window closed) after the cut ended but before its answer
    // came back, the run writes nothing more, into the model or its queue.
    auto harness = std::make_unique<MacAppModelTestSupport::ModelHarness>();
    const QString account = QStringLiteral("account-a");
    harness->storeSession(account);
    runTask(harness->model->bootstrap());
    ASSERT_EQ(harness->model->artifactAccountID(), account);

    KestraneTestSupport::TemporaryFolder folder;
    const auto source = [&](const QString& name) {
        QDir(folder.path()).mkpath(name);
        const QString path = folder.filePath(name + QStringLiteral("/capture.wav"));
        KestraneTestSupport::writeWAVFile(path, KestraneTestSupport::toneSamples(440, 16000, 16000), 16000);
        return path;
    };
    KestraneMac::PendingCapture living;
    living.id = QUuid::createUuid();
    living.accountID = account;
    living.status = KestraneMac::PendingCaptureStatus::failed;
    living.localFilePath = source(QStringLiteral("living"));
    living.fileSize = QFileInfo(living.localFilePath).size();
    KestraneMac::CaptureRecordingPlan plan;
    plan.captureID = living.id;
    plan.artifactID = QStringLiteral("artifact-1");
    plan.sessionID = QUuid::createUuid();
    plan.finishOperationID = KestraneFoundation::lowerUUIDString(QUuid::createUuid());
    plan.abandonOperationID = KestraneFoundation::lowerUUIDString(QUuid::createUuid());
    living.recordingPlan = plan;
    runTask(harness->model->persist(living, {}));

    // Known session and artifact: the run goes straight to the cut.
    harness->model->startProcessing(living.id);
    ASSERT_EQ(harness->model->captureProcessingTasks().count(living.id), 1u);
    const auto run = harness->model->captureProcessingTasks().at(living.id);

    // A second cut queued behind the run's on the same one-at-a-time worker:
    // once its first segment is on disk the run's cut has ended, and its
    // answer waits in the event queue, which is not served meanwhile.
    const QUuid behindID = QUuid::createUuid();
    auto behind = harness->model->segmentExporter().exportSegments(source(QStringLiteral("behind")), behindID);
    const QString behindSegment = folder.filePath(QStringLiteral("behind/SessionSegments/")
                                                  + KestraneFoundation::lowerUUIDString(behindID) + QStringLiteral("-0.wav"));
    QDeadlineTimer bound(std::chrono::seconds(60));
    while (!QFileInfo::exists(behindSegment) && !bound.hasExpired())
        QThread::msleep(2);
    ASSERT_TRUE(QFileInfo::exists(behindSegment));

    harness->model.reset();
    ASSERT_TRUE(harness->waitUntil([&] { return run->isFinished(); }));
    const std::vector<KestraneMac::PendingCapture> saved = runTask(harness->queueStore->load(account));
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_TRUE(saved.front().recordingPlan);
    EXPECT_FALSE(saved.front().recordingPlan->finish);
    EXPECT_EQ(saved.front().status, KestraneMac::PendingCaptureStatus::failed);
}
