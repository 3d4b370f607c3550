/*
 * Checks that queued jobs run singly and in order on another thread, and that a job's result or
 * exception travels back to whoever awaits it. The jobs write plain shared variables, which the
 * test reads after it has awaited them all.
 */
#include <KestraneFoundation/WorkerQueue.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <stdexcept>
#include <vector>

TEST(WorkerQueue, RunsJobsOneAtATimeInOrderOffTheCallingThread)
{
    KestraneFoundation::WorkerQueue queue;
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    QThread* caller = QThread::currentThread();
    auto body = [&]() -> QCoro::Task<std::vector<int>> {
        std::vector<QCoro::Task<int>> tasks;
        for (int i = 0; i < 5; ++i) {
            // The index is captured by value because the loop may have moved on, or ended, before
            // the job runs.
            tasks.push_back(queue.run([&, i] {
                // The previous count is nonzero when another job is between its own add and
                // subtract.
                overlapped = overlapped || running.fetch_add(1) != 0;
                EXPECT_NE(QThread::currentThread(), caller);
                QThread::msleep(5);
                order.push_back(i);
                running.fetch_sub(1);
                return i * 10;
            }));
        }
        std::vector<int> results;
        for (auto& task : tasks)
            results.push_back(co_await std::move(task));
        co_return results;
    };
    EXPECT_EQ(KestraneTestSupport::runTask(body()), (std::vector<int>{0, 10, 20, 30, 40}));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(overlapped);
}

TEST(WorkerQueue, AJobsFailureReachesTheAwaitingCoroutine)
{
    KestraneFoundation::WorkerQueue queue;
    auto failing = queue.run([]() -> QString { throw std::runtime_error("disk full"); });
    try {
        (void)KestraneTestSupport::runTask(std::move(failing));
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "disk full");
    }
    // A job that threw must not keep the queue from running the next one.
    auto fine = queue.run([] { return QStringLiteral("after"); });
    EXPECT_EQ(KestraneTestSupport::runTask(std::move(fine)), "after");
}
