#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QThreadPool;

namespace KestraneFoundation {

// Blocking work (encoding, mixing, file I/O, fsync) awaited from the main
// thread. A queue runs its jobs one at a time, in the order they were given;
// what a job throws reaches the awaiting coroutine.
class WorkerQueue {
public:
    WorkerQueue();
    // Waits for the job in progress and those queued.
    ~WorkerQueue();
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    template <class F>
    auto run(F work) -> QCoro::Task<std::invoke_result_t<F&>>
    {
        using R = std::invoke_result_t<F&>;
        // The outcome travels beside the future rather than through it: a
        // failure is rethrown here, in the coroutine's own body.
        struct Outcome {
            std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
            std::exception_ptr error;
        };
        auto outcome = std::make_shared<Outcome>();
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> future = promise->future();
        promise->start();
        start([promise, outcome, job = std::make_shared<F>(std::move(work))] {
            try {
                if constexpr (std::is_void_v<R>)
                    (*job)();
                else
                    outcome->value.emplace((*job)());
            } catch (...) {
                outcome->error = std::current_exception();
            }
            promise->finish();
        });
        co_await future;
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*outcome->value);
    }

private:
    void start(std::function<void()> job);

    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace KestraneFoundation
