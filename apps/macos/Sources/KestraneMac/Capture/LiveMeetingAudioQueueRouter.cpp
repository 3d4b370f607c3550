/*
 * Passes live audio through the echo suppressor on a worker thread and hands the resulting chunks
 * to the handler on the main thread. Each chunk becomes a Delivery linked to the current tail, and
 * waits for that one to finish before it calls the handler. RouterState is used only by calls
 * posted to the worker, so it needs no lock. Routing merely posts its work, whereas setting the
 * handler, resetting and finishing block the caller until their posted call has run.
 */
#include <KestraneMac/Capture/LiveMeetingAudioQueueRouter.h>

#include <KestraneFoundation/DetachedTask.h>
#include <KestraneMac/Capture/LiveMeetingEchoSuppressor.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <coroutine>
#include <exception>
#include <vector>

namespace KestraneMac {

namespace LiveMeetingAudioQueueRouterDetail {

// One chunk on its way to the handler. Everything but `cancelled` is touched
// on the main thread only once the delivery has been started.
struct Delivery {
    std::shared_ptr<Delivery> predecessor;
    LiveMeetingAudioRouter::Handler handler;
    QString source;
    QByteArray data;
    // Set on the queue and read on the main thread, hence atomic. It is read once, just before the
    // handler call, so a call already under way runs on.
    std::atomic<bool> cancelled{false};
    bool finished = false;
    std::vector<std::coroutine_handle<>> waiters;
};

struct RouterState {
    LiveMeetingAudioRouter::Handler handler;
    LiveMeetingEchoSuppressor suppressor;
    // The newest delivery, kept even after it has finished, until another replaces it or it is
    // cancelled.
    std::shared_ptr<Delivery> tail;
};

// Awaits a delivery's end on the main thread.
// Holds a plain pointer: the awaiting frame keeps the delivery alive, and g++ 12
// may destroy an awaiter's members twice.
struct DeliveryCompletion {
    Delivery* delivery;
    // Runs on the main thread, as finishDelivery does, so the delivery cannot finish between this
    // test and await_suspend and leave the awaiter unresumed.
    bool await_ready() const noexcept { return delivery->finished; }
    void await_suspend(std::coroutine_handle<> handle) { delivery->waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

void finishDelivery(const std::shared_ptr<Delivery>& delivery)
{
    delivery->finished = true;
    auto waiters = std::move(delivery->waiters);
    delivery->waiters.clear();
    // Resumed from the event loop, so a long chain does not nest on the stack.
    for (std::coroutine_handle<> waiter : waiters)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

// Takes the pointer by value so that the coroutine frame owns a share of the delivery while
// suspended, after the posted call that started it has gone.
KestraneFoundation::DetachedTask runDelivery(std::shared_ptr<Delivery> delivery)
{
    // Moved out of the delivery, which would otherwise keep the whole chain before it in memory.
    // The local pointer keeps the awaited delivery alive until this coroutine resumes.
    std::shared_ptr<Delivery> predecessor = std::move(delivery->predecessor);
    if (predecessor) {
        DeliveryCompletion completion{predecessor.get()};
        co_await completion;
    }
    predecessor.reset();
    if (!delivery->cancelled.load()) {
        try {
            auto call = delivery->handler(delivery->source, delivery->data);
            co_await std::move(call);
        } catch (...) {
            // A delivery cannot fail; what the handler throws ends only its own call.
        }
    }
    // The queue's state may hold this delivery as its tail for long, so the handler, with whatever
    // it captured, and the audio are released now.
    delivery->handler = nullptr;
    delivery->data.clear();
    finishDelivery(delivery);
}

// On the queue.
void enqueueDelivery(RouterState& state, LiveMeetingAudioSource source, QByteArray data)
{
    if (!state.handler)
        return;
    auto delivery = std::make_shared<Delivery>();
    delivery->predecessor = state.tail;
    // A copy, so chunks queued before a handler is replaced by another still go to the earlier
    // one.
    delivery->handler = state.handler;
    delivery->source = wireString(source);
    delivery->data = std::move(data);
    state.tail = delivery;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [delivery] { runDelivery(delivery); },
                              Qt::QueuedConnection);
}

void cancelTail(RouterState& state)
{
    if (state.tail)
        state.tail->cancelled.store(true);
    state.tail.reset();
}

} // namespace LiveMeetingAudioQueueRouterDetail

LiveMeetingAudioQueueRouter::LiveMeetingAudioQueueRouter()
    : m_queue(std::make_unique<QThread>())
    , m_state(std::make_shared<LiveMeetingAudioQueueRouterDetail::RouterState>())
{
    m_queue->setObjectName(QStringLiteral("com.kestrane.live-meeting-audio"));
    // Has no parent, because Qt refuses to move an object with a parent to another thread.
    m_queueContext = new QObject;
    m_queueContext->moveToThread(m_queue.get());
}

LiveMeetingAudioQueueRouter::~LiveMeetingAudioQueueRouter()
{
    // The worker must have stopped before its context is deleted, or a routing call could still be
    // running on it.
    m_queue->quit();
    m_queue->wait();
    // Routing work still posted to the context is discarded with it.
    delete m_queueContext;
}

QObject* LiveMeetingAudioQueueRouter::queueContext()
{
    if (!m_queue->isRunning() && !m_queue->isFinished())
        m_queue->start();
    return m_queueContext;
}

void LiveMeetingAudioQueueRouter::route(LiveMeetingAudioSource source, QByteArray data)
{
    if (data.isEmpty())
        return;
    std::weak_ptr<LiveMeetingAudioQueueRouterDetail::RouterState> weakState = m_state;
    QMetaObject::invokeMethod(
        queueContext(),
        [weakState, source, data = std::move(data)] {
            auto state = weakState.lock();
            if (!state)
                return;
            for (QByteArray& chunk : state->suppressor.route(source, data))
                LiveMeetingAudioQueueRouterDetail::enqueueDelivery(*state, source, std::move(chunk));
        },
        Qt::QueuedConnection);
}

void LiveMeetingAudioQueueRouter::setHandler(Handler handler)
{
    auto state = m_state;
    QMetaObject::invokeMethod(
        queueContext(),
        [state, handler = std::move(handler)]() mutable {
            // Tested before the move, which leaves the source handler in an unspecified state.
            // Replacing one handler with another keeps the suppressor's buffers and the chain.
            const bool removed = !handler;
            state->handler = std::move(handler);
            if (removed) {
                state->suppressor.finish();
                LiveMeetingAudioQueueRouterDetail::cancelTail(*state);
            }
        },
        Qt::BlockingQueuedConnection);
}

void LiveMeetingAudioQueueRouter::reset()
{
    auto state = m_state;
    QMetaObject::invokeMethod(
        queueContext(),
        [state] {
            // The returned microphone remainder is deliberately unused; the handler stays set, so
            // audio routed later is delivered again.
            state->suppressor.finish();
            LiveMeetingAudioQueueRouterDetail::cancelTail(*state);
        },
        Qt::BlockingQueuedConnection);
}

QCoro::Task<void> LiveMeetingAudioQueueRouter::finish()
{
    std::shared_ptr<LiveMeetingAudioQueueRouterDetail::Delivery> tail;
    auto state = m_state;
    // Blocking keeps the reference to the local tail valid. Routing posted earlier runs first, so
    // its chunks precede the remainder in the chain.
    QMetaObject::invokeMethod(
        queueContext(),
        [state, &tail] {
            for (QByteArray& chunk : state->suppressor.finish())
                LiveMeetingAudioQueueRouterDetail::enqueueDelivery(*state, LiveMeetingAudioSource::microphone,
                                                                   std::move(chunk));
            tail = state->tail;
        },
        Qt::BlockingQueuedConnection);
    // Waiting for the tail is enough, as it finishes only after the delivery it is linked to.
    if (tail) {
        LiveMeetingAudioQueueRouterDetail::DeliveryCompletion completion{tail.get()};
        co_await completion;
    }
}

} // namespace KestraneMac
