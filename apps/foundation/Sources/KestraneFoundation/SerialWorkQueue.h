#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace KestraneFoundation {

namespace SerialWorkQueueDetail {
struct State;
}

// Runs blocking work (file reads and writes) off the main thread, one piece
// at a time in the order asked for, and lets the caller await each piece.
// What the work throws reaches the awaiting caller. The work is handed over
// when run() is called; the caller resumes on the thread that made the queue,
// after one posted event. Destroying the queue waits for the work already
// handed to it, and callers still awaiting it resume afterwards.
//
// The queue keeps one worker thread of its own, started with the first piece
// and ended after `idleTimeout` without work (and with the queue).
class SerialWorkQueue {
public:
    explicit SerialWorkQueue(std::chrono::milliseconds idleTimeout = std::chrono::seconds(30));
    ~SerialWorkQueue();
    SerialWorkQueue(const SerialWorkQueue&) = delete;
    SerialWorkQueue& operator=(const SerialWorkQueue&) = delete;

    QCoro::Task<void> run(std::function<void()> work);

    template <class T>
    QCoro::Task<T> call(std::function<T()> work)
    {
        auto result = std::make_shared<std::optional<T>>();
        std::function<void()> piece = [result, work = std::move(work)] { result->emplace(work()); };
        // Named first: g++ 12 can destroy the temporaries of a co_await
        // expression twice when the awaited task throws.
        auto task = run(std::move(piece));
        co_await std::move(task);
        co_return std::move(**result);
    }

private:
    std::unique_ptr<SerialWorkQueueDetail::State> m_state;
};

} // namespace KestraneFoundation
