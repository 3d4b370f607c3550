#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <vector>

namespace KestraneFoundation {

// Coroutines waiting until something changes. Each one woken is resumed once,
// later, from the event loop of the context object's thread, never inside the
// call that woke it; when the context object is gone by then, it is not resumed.
// (Awaiting a signal would resume a waiter once per emission queued before it
// ran, the second time after its frame is gone.)
class WakeList {
public:
    struct Awaiter {
        WakeList* list;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { list->m_handles.push_back(handle); }
        void await_resume() const noexcept {}
    };

    // Name the awaiter before awaiting it: `auto waiting = list.wait(); co_await waiting;`.
    Awaiter wait() { return Awaiter{this}; }

    void wakeAll(QObject* context)
    {
        std::vector<std::coroutine_handle<>> woken;
        woken.swap(m_handles);
        for (std::coroutine_handle<> handle : woken)
            QMetaObject::invokeMethod(context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    bool isEmpty() const { return m_handles.empty(); }

private:
    std::vector<std::coroutine_handle<>> m_handles;
};

} // namespace KestraneFoundation
