/*
 * Pins down when a task set lets go of the coroutines it holds: one that ends while held stays
 * counted until the next keep call sweeps it out. Promises keep the coroutines suspended until the
 * test finishes them, and a shared counter shows how many have ended.
 */
#include <KestraneFoundation/TaskSet.h>

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

QCoro::Task<void> awaitRelease(QFuture<void> release, int& ended)
{
    co_await release;
    ++ended;
}

QCoro::Task<void> endAtOnce(int& ended)
{
    ++ended;
    co_return;
}

} // namespace

TEST(TaskSet, HoldsRunningTasksAndLetsFinishedOnesGoOnTheNextKeep)
{
    KestraneFoundation::TaskSet tasks;
    int ended = 0;

    tasks.keep(endAtOnce(ended));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(tasks.size(), 0u) << "a task that ended before it was kept is not held";

    std::vector<std::unique_ptr<QPromise<void>>> releases;
    for (int i = 0; i < 50; ++i) {
        releases.push_back(std::make_unique<QPromise<void>>());
        releases.back()->start();
        tasks.keep(awaitRelease(releases.back()->future(), ended));
    }
    EXPECT_EQ(tasks.size(), 50u);

    for (int i = 0; i < 30; ++i)
        releases[i]->finish();
    // The coroutines resume through the event loop, so events must be processed here until 1 + 30
    // = 31 have ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 31; }, 30000));
    EXPECT_EQ(tasks.size(), 50u) << "finished tasks wait for the next keep";

    QPromise<void> last;
    last.start();
    // This keep drops the 30 ended tasks and adds one: 50 - 30 + 1 = 21.
    tasks.keep(awaitRelease(last.future(), ended));
    EXPECT_EQ(tasks.size(), 21u) << "the 20 still running and the new one";

    for (int i = 30; i < 50; ++i)
        releases[i]->finish();
    last.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 52; }, 30000));
    tasks.keep(endAtOnce(ended));
    EXPECT_EQ(tasks.size(), 0u);
}
