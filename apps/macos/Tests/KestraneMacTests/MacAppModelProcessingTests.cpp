// The model's capture processing tasks with the recording fakes: resuming the
// queue, the host's writes, a run's own end and sign-out stopping every run.
#include "MacAppModelTestSupport.h"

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

    // Only the waiting capture starts; a second start of it changes nothing.
    model.resumePendingCaptures();
    EXPECT_EQ(model.processingIDs(), QSet<QUuid>{queued.id});
    ASSERT_EQ(model.captureProcessingTasks().size(), 1u);
    const auto first = model.captureProcessingTasks().at(queued.id);
    model.startProcessing(queued.id);
    EXPECT_EQ(model.captureProcessingTasks().at(queued.id), first);

    // The service cannot be reached: the run marks the record failed and
    // takes its own entry away.
    ASSERT_TRUE(harness.waitUntil([&] { return first->isFinished(); }));
    EXPECT_TRUE(model.captureProcessingTasks().empty());
    EXPECT_TRUE(model.processingIDs().isEmpty());
    ASSERT_TRUE(model.pendingCapture(queued.id));
    EXPECT_EQ(model.pendingCapture(queued.id)->status, KestraneMac::PendingCaptureStatus::failed);

    // A failed capture waits for the user; started again, sign-out stops it
    // (unless the unreachable service already ended it).
    model.resumePendingCaptures();
    EXPECT_TRUE(model.captureProcessingTasks().empty());
    model.startProcessing(queued.id);
    ASSERT_EQ(model.captureProcessingTasks().size(), 1u);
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
