/*
 * Runs coroutine bodies as cancellable tasks and holds each handle in a shared list, from which a
 * body removes its own handle when it ends.
 */
#include <KestraneMac/App/OwnedTasks.h>

#include <KestraneDocuments/Support/LifecycleTask.h>

#include <algorithm>

namespace KestraneMac {

OwnedTasks::OwnedTasks() : m_tasks(std::make_shared<std::vector<Handle>>()) {}

OwnedTasks::~OwnedTasks()
{
    for (const Handle& task : *m_tasks)
        task->cancel();
}

OwnedTasks::Handle OwnedTasks::start(std::function<QCoro::Task<void>(std::stop_token)> body)
{
    Handle task = KestraneDocuments::LifecycleTask::make();
    // Listed before it starts, so a body that ends without ever suspending still finds its handle
    // to erase.
    m_tasks->push_back(task);
    // The list may be gone by the time a cancelled body ends.
    std::weak_ptr<std::vector<Handle>> tasks = m_tasks;
    // Weak, so the body does not keep its own task alive.
    std::weak_ptr<KestraneDocuments::LifecycleTask> weak = task;
    task->start([tasks, weak, body = std::move(body)](std::stop_token stop) -> QCoro::Task<void> {
        auto running = body(stop);
        co_await std::move(running);
        const auto list = tasks.lock();
        const auto ended = weak.lock();
        if (list && ended)
            std::erase(*list, ended);
    });
    if (task->isFinished())
        std::erase(*m_tasks, task);
    return task;
}

} // namespace KestraneMac
