#include <KestraneFoundation/SerialWorkQueue.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <future>
#include <memory>
#include <numeric>
#include <optional>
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

// With no idle time at all, each worker may end as soon as the queue is empty,
// while the next piece is being handed over: every piece still runs once, in
// order, and every caller resumes, whether its piece ended before or after it
// began to wait.
TEST(SerialWorkQueueTests, PiecesHandedOverWhileItsWorkerEndsStillRunInOrder)
{
    SerialWorkQueue queue(std::chrono::milliseconds(0));
    std::vector<int> order;
    auto all = [&]() -> QCoro::Task<void> {
        for (int round = 0; round < 50; ++round) {
            std::vector<QCoro::Task<void>> tasks;
            for (int i = 0; i < 4; ++i) {
                std::function<void()> piece = [&order, n = round * 4 + i] { order.push_back(n); };
                tasks.push_back(queue.run(std::move(piece)));
            }
            for (auto& task : tasks)
                co_await task;
            std::function<int()> answer = [round] { return round; };
            auto asked = queue.call(std::move(answer));
            const int got = co_await asked;
            EXPECT_EQ(got, round);
        }
    };
    runTask(all());
    std::vector<int> expected(200);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
}

// The queue goes while a caller still waits for its piece: the piece is
// finished first, and the caller resumes with its result afterwards.
TEST(SerialWorkQueueTests, ACallerStillWaitingWhenTheQueueGoesResumesAfterItsPieceRan)
{
    auto queue = std::make_unique<SerialWorkQueue>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool ran = false;
    std::optional<int> answer;
    QEventLoop loop;
    auto waiting = [&]() -> QCoro::Task<void> {
        std::function<int()> piece = [released, &ran] {
            released.wait();
            ran = true;
            return 7;
        };
        auto task = queue->call(std::move(piece));
        answer = co_await task;
        loop.quit();
    };
    auto task = waiting();
    release.set_value();
    queue.reset(); // waits for the piece
    EXPECT_TRUE(ran);
    EXPECT_FALSE(answer);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit); // a bound for a failure only
    if (!answer)
        loop.exec();
    EXPECT_EQ(answer, 7);
}
