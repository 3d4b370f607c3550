#pragma once

#include <QCoroTask>

namespace KestraneTestSupport {

// Runs the event loop until the task finishes and returns its result (or
// rethrows its exception).
template <class T>
T runTask(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

inline void runTask(QCoro::Task<void>&& task)
{
    QCoro::waitFor(std::move(task));
}

} // namespace KestraneTestSupport
