// The model's capture processing tasks with the recording fakes: resuming the
// queue, the host's writes, a run's own end and sign-out stopping every run.
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneMac/Models/PendingCapture.h>

#include <gtest/gtest.h>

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
