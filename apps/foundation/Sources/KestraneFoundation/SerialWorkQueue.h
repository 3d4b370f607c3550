#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QThreadPool;

namespace KestraneFoundation {

// Runs blocking work (file reads and writes) off the main thread, one piece
// at a time in the order asked for, and lets the caller await each piece.
// What the work throws reaches the awaiting caller. Destroying the queue
// waits for the work already handed to it.
class SerialWorkQueue {
public:
    SerialWorkQueue();
    ~SerialWorkQueue();
    SerialWorkQueue(const SerialWorkQueue&) = delete;
    SerialWorkQueue& operator=(const SerialWorkQueue&) = delete;

    QCoro::Task<void> run(std::function<void()> work);

    template <class T>
    QCoro::Task<T> call(std::function<T()> work)
    {
        auto result = std::make_shared<std::optional<T>>();
        // Named, not a temporary of the co_await expression (g++ 12).
        std::function<void()> piece = [result, work = std::move(work)] { result->emplace(work()); };
        co_await run(std::move(piece));
        co_return std::move(**result);
    }

private:
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace KestraneFoundation
