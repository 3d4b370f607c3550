#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>

#include <QNetworkReply>
#include <QTimer>

#include <coroutine>
#include <functional>
#include <memory>

namespace KestraneFoundation {

namespace {

// A waiting coroutine that whichever of two events comes first resumes.
struct ResumeOnce {
    std::coroutine_handle<> handle;
    bool done = false;
    void resume()
    {
        if (done)
            return;
        done = true;
        handle.resume();
    }
};

// Resumes the waiting coroutine once, either when the timer fires or when a
// stop is requested (from any thread; the resume happens on the timer's thread).
class CancellableTimerAwaiter {
public:
    CancellableTimerAwaiter(std::chrono::milliseconds duration, std::stop_token stop)
        : m_duration(duration), m_stop(std::move(stop))
    {
    }

    bool await_ready() const noexcept { return m_stop.stop_requested(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state = std::make_shared<State>();
        m_state->handle = handle;
        m_state->timer = new QTimer();
        m_state->timer->setSingleShot(true);
        std::weak_ptr<State> weak = m_state;
        const auto fire = [weak] {
            if (auto s = weak.lock())
                s->resume();
        };
        QObject::connect(m_state->timer, &QTimer::timeout, m_state->timer, fire);
        QTimer* timer = m_state->timer;
        m_callback = std::make_unique<std::stop_callback<std::function<void()>>>(
            m_stop, std::function<void()>([timer, fire] { QMetaObject::invokeMethod(timer, fire, Qt::QueuedConnection); }));
        timer->start(m_duration);
    }

    void await_resume()
    {
        // The stop callback goes first: once it is gone nothing touches the timer
        // from another thread, and a queued call dies with the timer.
        m_callback.reset();
        if (m_state) {
            m_state->timer->stop();
            m_state->timer->deleteLater();
        }
        throwIfCancelled(m_stop);
    }

private:
    struct State : ResumeOnce {
        QTimer* timer = nullptr;
    };

    std::chrono::milliseconds m_duration;
    std::stop_token m_stop;
    std::shared_ptr<State> m_state;
    // Held by pointer: QCoro moves awaiters, and a stop_callback cannot move.
    std::unique_ptr<std::stop_callback<std::function<void()>>> m_callback;
};

// Resumes the waiting coroutine once, either when the reply finishes or when a
// stop is requested (from any thread; the resume happens on the reply's
// thread). The reply itself is left as it is: the caller keeps it alive while
// the wait lasts.
class ReplyEndAwaiter {
public:
    ReplyEndAwaiter(QNetworkReply* reply, std::stop_token stop) : m_reply(reply), m_stop(std::move(stop)) {}

    bool await_ready() const noexcept { return m_reply->isFinished() || m_stop.stop_requested(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state = std::make_shared<State>();
        m_state->handle = handle;
        std::weak_ptr<State> weak = m_state;
        const auto resume = [weak] {
            if (auto s = weak.lock())
                s->resume();
        };
        m_state->finished = QObject::connect(m_reply, &QNetworkReply::finished, m_reply, resume);
        QNetworkReply* reply = m_reply;
        m_callback = std::make_unique<std::stop_callback<std::function<void()>>>(
            m_stop, std::function<void()>([reply, resume] { QMetaObject::invokeMethod(reply, resume, Qt::QueuedConnection); }));
    }

    void await_resume()
    {
        // The stop callback goes first: once it is gone nothing touches the
        // reply from another thread, and a queued call dies with the reply or
        // finds the wait over.
        m_callback.reset();
        if (m_state)
            QObject::disconnect(m_state->finished);
    }

private:
    struct State : ResumeOnce {
        QMetaObject::Connection finished;
    };

    QNetworkReply* m_reply;
    std::stop_token m_stop;
    std::shared_ptr<State> m_state;
    // Held by pointer: QCoro moves awaiters, and a stop_callback cannot move.
    std::unique_ptr<std::stop_callback<std::function<void()>>> m_callback;
};

} // namespace

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, std::stop_token stop)
{
    throwIfCancelled(stop);
    if (duration.count() < 0)
        duration = std::chrono::milliseconds(0);
    co_await CancellableTimerAwaiter(duration, stop);
}

QCoro::Task<void> awaitReply(QNetworkReply* reply, std::stop_token stop)
{
    co_await ReplyEndAwaiter(reply, stop);
    throwIfCancelled(stop);
}

} // namespace KestraneFoundation
