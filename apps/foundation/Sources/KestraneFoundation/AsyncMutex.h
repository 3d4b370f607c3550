#pragma once

#include <coroutine>
#include <deque>
#include <memory>

class QObject;

namespace KestraneFoundation {

// A first-in-first-out lock held across co_await on the main thread, by one
// holder or, made with a larger `holders`, by that many at once (a bound on
// work running side by side). Waiters are handed the lock in arrival order;
// the hand-over resumes the next waiter on a later turn of the event loop,
// never inside the unlocking call.
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* mutex) : m_mutex(mutex) {}
        Guard(Guard&& other) noexcept : m_mutex(other.m_mutex) { other.m_mutex = nullptr; }
        Guard& operator=(Guard&& other) noexcept
        {
            if (this != &other) {
                unlock();
                m_mutex = other.m_mutex;
                other.m_mutex = nullptr;
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }
        void unlock()
        {
            if (m_mutex) {
                m_mutex->unlock();
                m_mutex = nullptr;
            }
        }

    private:
        AsyncMutex* m_mutex = nullptr;
    };

    class LockAwaiter {
    public:
        explicit LockAwaiter(AsyncMutex& mutex) : m_mutex(mutex) {}
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        Guard await_resume() noexcept { return Guard(&m_mutex); }

    private:
        AsyncMutex& m_mutex;
    };

    explicit AsyncMutex(int holders = 1);
    ~AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // co_await mutex.lock() yields a Guard that releases the lock when destroyed.
    LockAwaiter lock() { return LockAwaiter(*this); }
    bool isLocked() const { return m_held > 0; }
    int holderCount() const { return m_held; }
    std::size_t waiterCount() const { return m_waiters.size(); }

private:
    void unlock();

    int m_holders = 1;
    int m_held = 0;
    std::deque<std::coroutine_handle<>> m_waiters;
    std::unique_ptr<QObject> m_context;
};

} // namespace KestraneFoundation
