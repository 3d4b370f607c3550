#include <KestraneFoundation/SerialWorkQueue.h>

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace KestraneFoundation {

namespace SerialWorkQueueDetail {

struct Piece {
    std::function<void()> work;
    std::exception_ptr error; // written by the worker before `done`
    // Both guarded by the state's mutex.
    bool done = false;
    std::coroutine_handle<> waiter;
};

struct State {
    explicit State(std::chrono::milliseconds timeout) : idleTimeout(timeout) {}

    const std::chrono::milliseconds idleTimeout;
    // Lives in the queue's thread: awaiting callers resume there, through it.
    QObject* context = new QObject();
    // Resumptions posted to `context` and not delivered yet; read and changed
    // in the context's thread only.
    std::shared_ptr<std::atomic<int>> undelivered = std::make_shared<std::atomic<int>>(0);

    std::mutex mutex;
    std::condition_variable wake;
    // All guarded by `mutex`.
    std::deque<std::shared_ptr<Piece>> pieces;
    bool running = false; // a worker thread serves `pieces`
    bool stopping = false;
    std::thread thread;

    void submit(std::shared_ptr<Piece> piece);
    void serve();
};

void State::submit(std::shared_ptr<Piece> piece)
{
    std::unique_lock lock(mutex);
    pieces.push_back(std::move(piece));
    if (!running) {
        // The last worker ended when it was idle for long: a new one.
        if (thread.joinable())
            thread.join();
        running = true;
        thread = std::thread([this] { serve(); });
        return;
    }
    lock.unlock();
    wake.notify_one();
}

// The worker's loop: one piece at a time, in the order given, until the
// queue goes or nothing came for idleTimeout.
void State::serve()
{
    std::unique_lock lock(mutex);
    for (;;) {
        if (pieces.empty()) {
            if (!stopping && wake.wait_for(lock, idleTimeout, [this] { return stopping || !pieces.empty(); }))
                continue;
            running = false;
            return;
        }
        std::shared_ptr<Piece> piece = std::move(pieces.front());
        pieces.pop_front();
        lock.unlock();
        try {
            piece->work();
        } catch (...) {
            piece->error = std::current_exception();
        }
        // What the work captured goes here, as it did with the work.
        piece->work = nullptr;
        lock.lock();
        piece->done = true;
        const std::coroutine_handle<> waiter = std::exchange(piece->waiter, {});
        if (waiter) {
            lock.unlock();
            ++*undelivered;
            QMetaObject::invokeMethod(
                context,
                [waiter, undelivered = undelivered] {
                    --*undelivered;
                    waiter.resume();
                },
                Qt::QueuedConnection);
            lock.lock();
        }
    }
}

// Suspends the caller until its piece is done, unless it already is; the
// worker then resumes it through the context.
class PieceAwaiter {
public:
    PieceAwaiter(State& state, std::shared_ptr<Piece> piece) : m_state(state), m_piece(std::move(piece)) {}
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        std::lock_guard lock(m_state.mutex);
        if (m_piece->done)
            return false;
        m_piece->waiter = handle;
        return true;
    }
    void await_resume() const noexcept {}

private:
    State& m_state;
    std::shared_ptr<Piece> m_piece;
};

} // namespace SerialWorkQueueDetail

SerialWorkQueue::SerialWorkQueue(std::chrono::milliseconds idleTimeout)
    : m_state(std::make_unique<SerialWorkQueueDetail::State>(idleTimeout))
{
}

SerialWorkQueue::~SerialWorkQueue()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
    if (m_state->thread.joinable())
        m_state->thread.join();
    // Callers still to be resumed are, before the context goes.
    if (m_state->undelivered->load() > 0)
        m_state->context->deleteLater();
    else
        delete m_state->context;
}

QCoro::Task<void> SerialWorkQueue::run(std::function<void()> work)
{
    auto piece = std::make_shared<SerialWorkQueueDetail::Piece>();
    piece->work = std::move(work);
    m_state->submit(piece);
    // Reached before run() returns, so the queue is still there.
    SerialWorkQueueDetail::PieceAwaiter done(*m_state, piece);
    co_await done;
    if (piece->error)
        std::rethrow_exception(piece->error);
}

} // namespace KestraneFoundation
