#pragma once

#include <QObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <semaphore>

namespace KestraneTestSupport {

// Holds a thread's event loop, as a loaded machine may hold it: a call queued
// behind what the thread already has waits until release(), and whatever is
// queued meanwhile runs only after it. Released at the latest when it goes.
class HeldThread {
public:
    explicit HeldThread(QThread* thread) : m_state(std::make_shared<State>())
    {
        auto* context = new QObject;
        context->moveToThread(thread);
        QMetaObject::invokeMethod(
            context,
            [state = m_state, context] {
                state->holding = true;
                state->release.acquire();
                context->deleteLater();
            },
            Qt::QueuedConnection);
    }
    ~HeldThread() { release(); }
    HeldThread(const HeldThread&) = delete;
    HeldThread& operator=(const HeldThread&) = delete;

    // Whether the thread came to the hold.
    bool waitUntilHeld(int timeoutMs = 30000) const
    {
        return QTest::qWaitFor([&] { return m_state->holding.load(); }, timeoutMs);
    }
    void release()
    {
        if (!m_state->released.exchange(true))
            m_state->release.release();
    }

private:
    struct State {
        std::binary_semaphore release{0};
        std::atomic<bool> holding{false};
        std::atomic<bool> released{false};
    };
    std::shared_ptr<State> m_state;
};

} // namespace KestraneTestSupport
