#pragma once

#include <QCoroTask>

#include <cstddef>
#include <vector>

namespace KestraneFoundation {

// Keeps the tasks an owner starts and nobody awaits alive while they run. The
// finished ones are let go whenever another is kept, so an owner that lives as
// long as the application never piles up ended coroutine frames.
class TaskSet {
public:
    void keep(QCoro::Task<void> task)
    {
        std::erase_if(m_tasks, [](const QCoro::Task<void>& kept) { return kept.isReady(); });
        if (!task.isReady())
            m_tasks.push_back(std::move(task));
    }

    // Tasks still held: those running, and those that ended since the last keep.
    std::size_t size() const { return m_tasks.size(); }

private:
    std::vector<QCoro::Task<void>> m_tasks;
};

} // namespace KestraneFoundation
