#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QThreadPool;

namespace KestraneFoundation {

// Runs blocking work (file reads and writes) on one worker thread of its own,
// one piece at a time, in the order it was handed in, and lets the caller
// await it without blocking the event loop. Work of one queue never overlaps,
// so a reader never sees a file that this queue is half-way through writing.
class SerialWorkQueue {
public:
    SerialWorkQueue();
    // Waits for the work already handed in.
    ~SerialWorkQueue();
    SerialWorkQueue(const SerialWorkQueue&) = delete;
    SerialWorkQueue& operator=(const SerialWorkQueue&) = delete;

    // Runs the work after everything handed in before it; what it throws is
    // rethrown to the awaiting caller.
    QCoro::Task<void> run(std::function<void()> work);

    template <class T>
    QCoro::Task<T> call(std::function<T()> work)
    {
        auto result = std::make_shared<std::optional<T>>();
        std::function<void()> wrapped = [result, work = std::move(work)] { result->emplace(work()); };
        // Named first: g++ 12 can destroy the temporaries of a co_await
        // expression twice when the awaited task throws.
        auto task = run(std::move(wrapped));
        co_await std::move(task);
        co_return std::move(**result);
    }

private:
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace KestraneFoundation
