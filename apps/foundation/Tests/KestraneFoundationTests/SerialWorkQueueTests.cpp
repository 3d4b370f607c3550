#include <KestraneFoundation/SerialWorkQueue.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QThread>

#include <stdexcept>
#include <vector>

using KestraneFoundation::SerialWorkQueue;
using KestraneTestSupport::runTask;

TEST(SerialWorkQueueTests, RunsOnePieceAtATimeInOrderOffTheCallingThread)
{
    SerialWorkQueue queue;
    std::vector<int> order;
    QThread* caller = QThread::currentThread();
    QThread* worker = nullptr;
    auto all = [&]() -> QCoro::Task<void> {
        std::function<void()> slow = [&] {
            QThread::msleep(20);
            worker = QThread::currentThread();
            order.push_back(1);
        };
        std::function<void()> fast = [&] { order.push_back(2); };
        auto first = queue.run(std::move(slow));
        auto second = queue.run(std::move(fast));
        co_await first;
        co_await second;
    };
    runTask(all());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_NE(worker, caller);

    std::function<int()> answer = [] { return 42; };
    EXPECT_EQ(runTask(queue.call(std::move(answer))), 42);
    std::function<void()> failing = [] { throw std::runtime_error("disk full"); };
    EXPECT_THROW(runTask(queue.run(std::move(failing))), std::runtime_error);
}
