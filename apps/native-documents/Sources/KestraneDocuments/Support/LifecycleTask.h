#pragma once

#include <QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace KestraneDocuments {

// A unit of a controller's background work on the main thread that can be
// cancelled and whose end can be awaited by any number of callers. The owner
// stores the handle before starting it, so a body that ends at once still
// finds itself registered.
class LifecycleTask : public std::enable_shared_from_this<LifecycleTask> {
public:
    using Body = std::function<QCoro::Task<void>(std::stop_token)>;

    static std::shared_ptr<LifecycleTask> make() { return std::shared_ptr<LifecycleTask>(new LifecycleTask()); }

    // Runs the body now; the body handles its own errors.
    void start(Body body);
    void cancel() { m_stop.request_stop(); }
    bool isCancelled() const { return m_stop.stop_requested(); }
    bool isFinished() const { return m_finished; }
    // Returns once the body has ended (at once when it already has).
    QCoro::Task<void> finished();

private:
    LifecycleTask() = default;
    void finish();

    struct EndAwaiter {
        LifecycleTask* task;
        bool await_ready() const noexcept { return task->m_finished; }
        void await_suspend(std::coroutine_handle<> handle) const { task->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    std::stop_source m_stop;
    bool m_finished = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace KestraneDocuments
