/*
 * Drives a capture's task poller through fetches and sleeps that the tests release by hand, so
 * none of its intervals has to pass in real time. The rig joins the poller to a manual clock, a
 * controllable sleeper and held fetches. A usual pass waits for a fetch, answers it, waits for the
 * sleep that follows, checks its length and releases it, which lets the loop fetch again. That
 * order matters, because an answer needs an open fetch and a release needs a sleeping loop. Other
 * cases stop, invalidate or destroy the poller midway, or hand out pollers through the cache, and
 * check what is still published or fetched.
 */
#include <KestraneDocuments/CaptureActivity/CaptureTaskActivity.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneTestSupport/ControllableSleeper.h>
#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <KestraneFoundation/AsyncSleep.h>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>

using KestraneDocuments::CaptureTask;
using KestraneDocuments::CaptureTaskActivity;
using KestraneDocuments::CaptureTaskActivityCache;
using KestraneDocuments::CaptureTaskSnapshot;
using KestraneTestSupport::ControllableSleeper;
using KestraneTestSupport::ManualClock;
using namespace std::chrono_literals;

namespace {

const QUuid taskActivityCapture(QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));

// Fetches that wait for the test's answer. A held fetch ignores a stop, as a
// request already on the wire answers late.
class TaskActivityFetches {
public:
    // One held fetch, shared by the suspended coroutine and the calls vector, so it stays valid
    // when the vector grows. Once answered is true, either error or answer must be set, as the
    // coroutine dereferences answer when there is no error.
    struct Call {
        std::optional<CaptureTaskSnapshot> answer;
        std::exception_ptr error;
        bool answered = false;
    };

    // The returned callable captures this object, so it has to outlive the loops that fetch
    // through it.
    CaptureTaskActivity::Fetch fetch()
    {
        return [this](std::stop_token) -> QCoro::Task<CaptureTaskSnapshot> {
            auto call = std::make_shared<Call>();
            calls.push_back(call);
            // The new fetch is counted before the maximum is taken, so two overlapping fetches
            // leave maxAtOnce at 2 even after both have ended.
            maxAtOnce = std::max(++atOnce, maxAtOnce);
            // Suspending instead of blocking lets the test go on and set the answer.
            while (!call->answered)
                co_await KestraneFoundation::sleepFor(1ms);
            // Counted down before the rethrow, so a failed fetch leaves atOnce right as well.
            --atOnce;
            if (call->error)
                std::rethrow_exception(call->error);
            co_return *call->answer;
        };
    }

    // Returns the oldest unanswered fetch, or null when none is open.
    std::shared_ptr<Call> pending() const
    {
        for (const auto& call : calls) {
            if (!call->answered)
                return call;
        }
        return nullptr;
    }
    // The count is of fetches made so far, not of those open now. An open one is required too, so
    // that the answer or fail that follows has something to act on. Gives false after 10 seconds.
    bool waitForCall(std::size_t count) const
    {
        return QTest::qWaitFor([&] { return calls.size() >= count && pending(); }, 10000);
    }
    // A failed ASSERT_TRUE leaves this helper alone, so the calling test carries on with the
    // failure recorded.
    void answer(CaptureTaskSnapshot snapshot)
    {
        auto call = pending();
        ASSERT_TRUE(call);
        call->answer = std::move(snapshot);
        call->answered = true;
    }
    // The exception is stored under its static type E, so pass the concrete type and not a
    // reference to a base class, which would slice it.
    template <class E>
    void fail(E error)
    {
        auto call = pending();
        ASSERT_TRUE(call);
        call->error = std::make_exception_ptr(std::move(error));
        call->answered = true;
    }

    std::vector<std::shared_ptr<Call>> calls;
    int atOnce = 0;
    int maxAtOnce = 0;
};

// The counts always agree with the tasks built here. With running 1 and waiting 2, task 0 is
// running and tasks 1 and 2 are waiting.
CaptureTaskSnapshot taskActivitySnapshot(std::int64_t generation, int running, int waiting,
                                         const QString& phase = QStringLiteral("recording"),
                                         const QUuid& capture = taskActivityCapture)
{
    CaptureTaskSnapshot snapshot;
    snapshot.captureId = capture;
    snapshot.generation = generation;
    snapshot.phase = phase;
    // A fixed time, so against a clock that stands still each snapshot gives the same server
    // offset.
    snapshot.serverTime = QDateTime(QDate(2026, 1, 1), QTime(12, 0, 30), Qt::UTC);
    for (int i = 0; i < running + waiting; ++i) {
        CaptureTask task;
        task.taskId = QString::number(i);
        task.status = i < running ? CaptureTask::Status::running : CaptureTask::Status::waiting;
        snapshot.tasks.push_back(task);
    }
    snapshot.runningCount = running;
    snapshot.waitingCount = waiting;
    return snapshot;
}

// The activity comes last because its initializer calls make(), which uses the three members above
// it. It is also destroyed first, while they still exist.
struct TaskActivityRig {
    ManualClock clock;
    ControllableSleeper sleeper;
    TaskActivityFetches fetches;
    std::unique_ptr<CaptureTaskActivity> activity = make();

    // The 5s is the wait while there is work and the 60s the idle wait. Pollers made by the same
    // rig share its sleeper and fetches, so the recorded calls and waits add up across them.
    std::unique_ptr<CaptureTaskActivity> make()
    {
        return std::make_unique<CaptureTaskActivity>(taskActivityCapture, 5s, 60s, clock.clock(), sleeper.sleeper(),
                                                     fetches.fetch());
    }
    // Released sleeps stay in waits, so the count is the total since the rig was made.
    bool waitForSleep(std::size_t count) const
    {
        return QTest::qWaitFor([&] { return sleeper.waits.size() >= count; }, 10000);
    }
    // Dereferences the activity, so it cannot be used after a test has reset it.
    bool waitForEnd() const
    {
        return QTest::qWaitFor([&] { return !activity->isPolling(); }, 10000);
    }
};

} // namespace

TEST(CaptureTaskActivityTests, WaitsActiveOrIdleAfterEachSnapshotAndPublishesTheServerOffset)
{
    TaskActivityRig rig;
    QSignalSpy snapshots(rig.activity.get(), &CaptureTaskActivity::snapshotChanged);
    QSignalSpy offsets(rig.activity.get(), &CaptureTaskActivity::serverOffsetChanged);
    rig.activity->start(true);
    // The second start must not add a loop; the fetch count and maxAtOnce below would show one.
    rig.activity->start(true);

    // Starting with true keeps the loop alive in the last two passes, though the phase is stopped
    // and no task is left. After start(false) the same answer ends the loop.
    const struct {
        CaptureTaskSnapshot answer;
        std::chrono::milliseconds wait;
    } passes[] = {
        {taskActivitySnapshot(0, 1, 0), 5s},
        {taskActivitySnapshot(0, 0, 2), 5s}, // waiting tasks alone keep it active
        {taskActivitySnapshot(1, 0, 0, QStringLiteral("stopped")), 60s}, // still recording
        {taskActivitySnapshot(1, 0, 0, QStringLiteral("stopped")), 60s}, // the same snapshot again
    };
    std::size_t pass = 0;
    for (const auto& p : passes) {
        ASSERT_TRUE(rig.fetches.waitForCall(pass + 1));
        rig.fetches.answer(p.answer);
        ASSERT_TRUE(rig.waitForSleep(pass + 1));
        EXPECT_EQ(rig.sleeper.waits[pass]->duration, p.wait) << pass;
        EXPECT_EQ(rig.activity->snapshot(), p.answer);
        rig.sleeper.releaseNext();
        ++pass;
    }
    ASSERT_TRUE(rig.fetches.waitForCall(5));
    // Leaves a second loop time to show itself while the fifth fetch is still open.
    QTest::qWait(20);
    EXPECT_EQ(rig.fetches.calls.size(), 5u); // one loop only
    EXPECT_EQ(rig.fetches.maxAtOnce, 1);
    // Four answers give three signals, because the fourth equals the third.
    EXPECT_EQ(snapshots.count(), 3);
    // The service's clock reads 30 seconds ahead of ours.
    EXPECT_EQ(rig.activity->serverOffset(), 30.0);
    EXPECT_EQ(offsets.count(), 1);
    EXPECT_FALSE(rig.activity->stale());
    rig.activity->stop();
}

TEST(CaptureTaskActivityTests, FailuresBackOffAndMarkStaleUntilTheNextAcceptedSnapshot)
{
    TaskActivityRig rig;
    QSignalSpy staleChanges(rig.activity.get(), &CaptureTaskActivity::staleChanged);
    rig.activity->start(false);
    ASSERT_TRUE(rig.fetches.waitForCall(1));
    rig.fetches.answer(taskActivitySnapshot(2, 1, 0));
    ASSERT_TRUE(rig.waitForSleep(1));
    rig.sleeper.releaseNext();

    // Errors, a snapshot of another capture and a lower generation all count
    // as failures and keep the accepted snapshot.
    for (int i = 0; i < 5; ++i) {
        // Fetch 1 was the accepted one, so failure i belongs to fetch 2 + i, and its sleep has the
        // same number.
        ASSERT_TRUE(rig.fetches.waitForCall(2 + i));
        if (i == 1)
            rig.fetches.answer(taskActivitySnapshot(3, 1, 0, QStringLiteral("recording"), QUuid::createUuid()));
        else if (i == 2)
            rig.fetches.answer(taskActivitySnapshot(1, 1, 0));
        else if (i == 3)
            rig.fetches.fail(KestraneDocuments::DocumentContractError::invalid("activity_snapshot"));
        else
            rig.fetches.fail(std::runtime_error("offline"));
        ASSERT_TRUE(rig.waitForSleep(2 + i));
        EXPECT_TRUE(rig.activity->stale());
        EXPECT_EQ(rig.activity->snapshot()->generation, 2);
        rig.sleeper.releaseNext();
    }
    ASSERT_TRUE(rig.fetches.waitForCall(7));
    rig.fetches.answer(taskActivitySnapshot(2, 0, 1)); // the same generation is accepted
    ASSERT_TRUE(rig.waitForSleep(7));
    EXPECT_FALSE(rig.activity->stale());
    rig.sleeper.releaseNext();
    // One more failure after the recovery shows that the back-off starts from its first step
    // again.
    ASSERT_TRUE(rig.fetches.waitForCall(8));
    rig.fetches.fail(std::runtime_error("offline"));
    ASSERT_TRUE(rig.waitForSleep(8));

    // The first and seventh waits follow accepted snapshots with work. Failures double from 4s to
    // 16s, and the next step, 32s, is capped at 30s. The accepted seventh answer resets this, so
    // the last failure waits 4s.
    EXPECT_EQ(rig.sleeper.durations(), (std::vector<std::chrono::milliseconds>{5s, 4s, 8s, 16s, 30s, 30s, 5s, 4s}));
    // Stale turns true at the first failure, false at the seventh answer and true at the eighth.
    // The repeated failures in between signal nothing.
    EXPECT_EQ(staleChanges.count(), 3);
    rig.activity->stop();
}

TEST(CaptureTaskActivityTests, EndsOnceAFinishedCaptureNoLongerRecordsAndStartsAgainOnRequest)
{
    TaskActivityRig rig;
    rig.activity->start(false);
    ASSERT_TRUE(rig.fetches.waitForCall(1));
    rig.fetches.answer(taskActivitySnapshot(0, 0, 0, QStringLiteral("failed")));
    ASSERT_TRUE(rig.waitForEnd());
    // The loop ends straight after the answer, without a last sleep.
    EXPECT_TRUE(rig.sleeper.waits.empty());
    EXPECT_EQ(rig.activity->snapshot()->phase, QStringLiteral("failed"));

    rig.activity->start(false);
    // start reports polling at once, before the new fetch has been seen.
    EXPECT_TRUE(rig.activity->isPolling());
    ASSERT_TRUE(rig.fetches.waitForCall(2));
    // A finished phase with work left goes on polling.
    rig.fetches.answer(taskActivitySnapshot(1, 0, 1, QStringLiteral("stopped")));
    ASSERT_TRUE(rig.waitForSleep(1));
    EXPECT_EQ(rig.sleeper.waits[0]->duration, 5s);
    rig.sleeper.releaseNext();
    ASSERT_TRUE(rig.fetches.waitForCall(3));
    rig.fetches.answer(taskActivitySnapshot(2, 0, 0, QStringLiteral("stopped")));
    ASSERT_TRUE(rig.waitForEnd());
}

TEST(CaptureTaskActivityTests, AnswersOfAStoppedLoopAreDroppedAndTheNextLoopWaitsForIt)
{
    TaskActivityRig rig;
    rig.activity->start(true);
    ASSERT_TRUE(rig.fetches.waitForCall(1));
    rig.activity->stop();
    rig.activity->start(false);
    // The new loop does not fetch while the cancelled one still waits for
    // its answer.
    QTest::qWait(50);
    EXPECT_EQ(rig.fetches.calls.size(), 1u);
    QSignalSpy snapshots(rig.activity.get(), &CaptureTaskActivity::snapshotChanged);
    // This would be a valid snapshot, but it belongs to the stopped loop. It is dropped, and the
    // end of that loop lets the new one make fetch 2.
    rig.fetches.answer(taskActivitySnapshot(4, 1, 0));
    ASSERT_TRUE(rig.fetches.waitForCall(2));
    EXPECT_EQ(snapshots.count(), 0);
    EXPECT_FALSE(rig.activity->snapshot());
    EXPECT_EQ(rig.fetches.maxAtOnce, 1);

    // A late error is dropped as well.
    rig.activity->stop();
    rig.fetches.fail(std::runtime_error("offline"));
    // Waits until the stopped loop is done, so the checks below cannot pass merely because the
    // error has not arrived yet.
    KestraneTestSupport::runTask(rig.activity->join());
    QTest::qWait(20);
    EXPECT_FALSE(rig.activity->stale());
    EXPECT_TRUE(rig.sleeper.waits.empty());
    EXPECT_FALSE(rig.activity->isPolling());
}

TEST(CaptureTaskActivityTests, StopEndsASleepingLoopAndKeepsWhatWasPublished)
{
    TaskActivityRig rig;
    rig.activity->start(true);
    ASSERT_TRUE(rig.fetches.waitForCall(1));
    rig.fetches.answer(taskActivitySnapshot(1, 1, 0));
    ASSERT_TRUE(rig.waitForSleep(1));
    rig.activity->stop();
    EXPECT_FALSE(rig.activity->isPolling());
    // isPolling turns false inside stop, while the sleeping coroutine may need the event loop to
    // run before it ends, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.sleeper.waits[0]->ended; }, 10000));
    EXPECT_EQ(rig.activity->snapshot()->generation, 1);
    EXPECT_EQ(rig.fetches.calls.size(), 1u);
}

TEST(CaptureTaskActivityTests, InvalidateDropsTheSnapshotAndRefusesToStart)
{
    TaskActivityRig rig;
    rig.activity->start(true);
    ASSERT_TRUE(rig.fetches.waitForCall(1));
    rig.fetches.answer(taskActivitySnapshot(1, 1, 0));
    ASSERT_TRUE(rig.waitForSleep(1));
    // Created after the first snapshot was published, so it counts only the signal for the cleared
    // one.
    QSignalSpy snapshots(rig.activity.get(), &CaptureTaskActivity::snapshotChanged);
    rig.activity->invalidate();
    EXPECT_FALSE(rig.activity->snapshot());
    EXPECT_EQ(snapshots.count(), 1);
    rig.activity->start(true);
    EXPECT_FALSE(rig.activity->isPolling());
    QTest::qWait(30);
    EXPECT_EQ(rig.fetches.calls.size(), 1u);
}

TEST(CaptureTaskActivityTests, ALoopInFlightEndsWhenThePollerIsDestroyed)
{
    TaskActivityRig rig;
    rig.activity->start(true);
    ASSERT_TRUE(rig.fetches.waitForCall(1));
    rig.activity.reset();
    // The open coroutine keeps its own Call, so it can still be answered after the poller is gone.
    // Its result must lead to neither a sleep nor another fetch.
    rig.fetches.answer(taskActivitySnapshot(1, 1, 0));
    QTest::qWait(30);
    EXPECT_TRUE(rig.sleeper.waits.empty());
    EXPECT_EQ(rig.fetches.calls.size(), 1u);
}

TEST(CaptureTaskActivityTests, CacheReusesALivePollerAndForgetsAReleasedOne)
{
    TaskActivityRig rig;
    CaptureTaskActivityCache cache;
    int created = 0;
    // The cache gets raw pointers and the pollers live here. Declared after the rig, they are
    // destroyed before the fetches and sleeper they use.
    std::vector<std::unique_ptr<CaptureTaskActivity>> owners;
    const auto create = [&] {
        ++created;
        owners.push_back(rig.make());
        return owners.back().get();
    };
    CaptureTaskActivity* first = cache.controller(taskActivityCapture, create);
    EXPECT_EQ(cache.controller(taskActivityCapture, create), first);
    EXPECT_EQ(created, 1);
    // The cache goes by the id passed in. The poller made for this random id still has the usual
    // capture id, which does not matter as it is never started.
    CaptureTaskActivity* other = cache.controller(QUuid::createUuid(), create);
    EXPECT_NE(other, first);
    EXPECT_EQ(created, 2);

    // Destroys the first poller. The check below uses the created count and not the address, since
    // a new poller may be allocated where the old one was.
    owners.erase(owners.begin());
    CaptureTaskActivity* second = cache.controller(taskActivityCapture, create);
    EXPECT_EQ(created, 3);
    ASSERT_NE(second, nullptr);

    second->start(true);
    ASSERT_TRUE(rig.fetches.waitForCall(1));
    rig.fetches.answer(taskActivitySnapshot(1, 1, 0));
    ASSERT_TRUE(rig.waitForSleep(1));
    // Reaches the poller already handed out as well: its snapshot goes, and a later start is
    // refused.
    cache.invalidate();
    EXPECT_FALSE(second->snapshot());
    EXPECT_FALSE(second->isPolling());
    second->start(true);
    EXPECT_FALSE(second->isPolling());

    // The cache starts afresh after invalidation.
    CaptureTaskActivity* third = cache.controller(taskActivityCapture, create);
    EXPECT_EQ(created, 4);
    third->start(true);
    // Fetch 1 was made by the second poller; the shared list makes this one number 2.
    ASSERT_TRUE(rig.fetches.waitForCall(2));
    rig.fetches.answer(taskActivitySnapshot(1, 1, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return third->snapshot().has_value(); }, 10000));
    third->stop();
}
