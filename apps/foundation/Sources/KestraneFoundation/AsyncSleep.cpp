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
    void fire()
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
                s->fire();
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

// Resumes the waiting coroutine once, when the reply finishes, when its
// manager deletes it or when a stop is requested (from any thread). Each
// resumes it through a queued call to an object of its own on the reply's
// thread, never from within the reply's own signals, so the caller may end
// the reply at once.
class ReplyEndAwaiter {
public:
    ReplyEndAwaiter(QNetworkReply* reply, std::stop_token stop) : m_reply(reply), m_stop(std::move(stop)) {}

    bool await_ready() const noexcept { return m_reply->isFinished() || m_stop.stop_requested(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state = std::make_shared<State>();
        m_state->handle = handle;
        m_state->context = std::make_unique<QObject>();
        std::weak_ptr<State> weak = m_state;
        const auto fire = [weak] {
            if (auto s = weak.lock())
                s->fire();
        };
        QObject* context = m_state->context.get();
        // Resumed once the reply's end has been told to all who listen, never
        // from within it.
        QObject::connect(m_reply, &QNetworkReply::finished, context, fire, Qt::QueuedConnection);
        // A reply its manager deletes (the manager going away) ends the wait
        // too, once its deletion is over.
        QObject::connect(m_reply, &QObject::destroyed, context, fire, Qt::QueuedConnection);
        // The context outlives the callback: the callback goes first.
        m_callback = std::make_unique<std::stop_callback<std::function<void()>>>(
            m_stop, std::function<void()>([context, fire] { QMetaObject::invokeMethod(context, fire, Qt::QueuedConnection); }));
    }

    void await_resume()
    {
        // The stop callback goes first: once it is gone nothing reaches the
        // context from another thread, and a queued call dies with it.
        m_callback.reset();
        m_state.reset();
    }

private:
    struct State : ResumeOnce {
        std::unique_ptr<QObject> context;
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

void endReply(QNetworkReply* reply)
{
    if (!reply)
        return;
    // One that has failed already is about to report its end: an abort would
    // end it a second time.
    if (!reply->isFinished() && reply->error() == QNetworkReply::NoError)
        reply->abort();
    delete reply;
}

QCoro::Task<void> awaitReply(QNetworkReply* reply, std::stop_token stop)
{
    co_await ReplyEndAwaiter(reply, stop);
    throwIfCancelled(stop);
}

} // namespace KestraneFoundation
