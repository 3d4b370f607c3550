/*
 * Counts the holds and queues suspended coroutines: a caller takes a free place at once or waits
 * its turn.
 */
#include <KestraneFoundation/AsyncMutex.h>

#include <QObject>

namespace KestraneFoundation {

AsyncMutex::AsyncMutex(int holders) : m_holders(holders < 1 ? 1 : holders), m_context(std::make_unique<QObject>()) {}

AsyncMutex::~AsyncMutex() = default;

bool AsyncMutex::LockAwaiter::await_ready() noexcept
{
    if (m_mutex.m_held < m_mutex.m_holders && m_mutex.m_waiters.empty()) {
        ++m_mutex.m_held;
        return true;
    }
    return false;
}

void AsyncMutex::LockAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_mutex.m_waiters.push_back(handle);
}

void AsyncMutex::unlock()
{
    if (m_waiters.empty()) {
        --m_held;
        return;
    }
    // The hold passes straight to the oldest waiter.
    const auto next = m_waiters.front();
    m_waiters.pop_front();
    // m_held stays unchanged because the hold merely changes owner. The call is bound to
    // m_context, so destroying the mutex first drops it.
    QMetaObject::invokeMethod(m_context.get(), [next] { next.resume(); }, Qt::QueuedConnection);
}

} // namespace KestraneFoundation
