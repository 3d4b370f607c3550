/*
 * Fans one transport connection out to many subscribers. observe() registers a channel, starts the
 * run if there is none and loops between taking from the channel and calling the receiver; offer()
 * filters what the transport delivers and puts it into the channels, and complete() closes them
 * when the run ends. The last subscriber to leave cancels the run through release(). The run holds
 * the hub weakly and carries an id, which offer() and complete() compare with the current one so
 * that an older run changes nothing.
 */
#include <KestraneDocuments/ArtifactEvents/ArtifactEventStreamHub.h>

#include <KestraneDocuments/Support/LifecycleTask.h>

#include <KestraneFoundation/Cancellation.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <coroutine>
#include <functional>

namespace KestraneDocuments {

using KestraneFoundation::CancellationError;

namespace ArtifactEventStreamHubDetail {

const QLoggingCategory& hubLog()
{
    static const QLoggingCategory category("com.kestrane.document-cache.events");
    return category;
}

} // namespace ArtifactEventStreamHubDetail

// A subscriber's queue with room for one undelivered event: a newer event
// replaces one not yet taken, so a slow subscriber skips to the newest. The
// end (normal or with an error) is seen after the event still in the slot.
class ArtifactEventStreamHub::Channel : public std::enable_shared_from_this<Channel> {
public:
    // Overwrites whatever is still in the slot: if 5 and 6 arrive before the subscriber takes, it
    // sees 6. After finish() nothing more is accepted.
    void send(const ArtifactStreamEvent& event)
    {
        if (m_finished)
            return;
        m_slot = event;
        wake();
    }

    // The first end wins; a later call cannot replace its error or add one to a normal end.
    void finish(std::exception_ptr error = nullptr)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_error = error;
        wake();
    }

    // The next event; none when the channel ended normally or the stop was
    // requested while waiting. Throws the error the channel ended with.
    QCoro::Task<std::optional<ArtifactStreamEvent>> take(std::stop_token stop)
    {
        while (true) {
            // The order of these tests is the contract: a waiting event goes out before the end,
            // and both go before a stop request. Testing the end first would lose the revocation
            // that offer() sends just before finishing.
            if (m_slot) {
                auto event = m_slot;
                m_slot.reset();
                co_return event;
            }
            if (m_finished) {
                if (m_error)
                    std::rethrow_exception(m_error);
                co_return std::nullopt;
            }
            if (stop.stop_requested())
                co_return std::nullopt;
            std::weak_ptr<Channel> weak = weak_from_this();
            // A stop callback runs on the thread that requests the stop, or at once if the stop is
            // already requested. Queuing the wake to the application's thread keeps the channel on
            // one thread and lets the coroutine store its handle first.
            std::stop_callback onStop(stop, [weak] {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [weak] {
                        if (auto channel = weak.lock())
                            channel->wake();
                    },
                    Qt::QueuedConnection);
            });
            // Waking carries no result; the loop looks at the slot, the end and the stop again.
            co_await Wait{this};
        }
    }

private:
    // Stores the handle of the suspended take(). There is room for one, so a channel may have one
    // waiting taker at a time.
    struct Wait {
        Channel* channel;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const { channel->m_waiter = handle; }
        void await_resume() const noexcept {}
    };

    void wake()
    {
        if (!m_waiter)
            return;
        // Cleared before the resume is queued, so two wakes in one turn, as from send() then
        // finish(), resume the coroutine once.
        auto handle = std::exchange(m_waiter, {});
        // Resumed on a later turn: the sender keeps running first.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    std::optional<ArtifactStreamEvent> m_slot;
    bool m_finished = false;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
};

std::shared_ptr<ArtifactEventStreamHub> ArtifactEventStreamHub::create(ArtifactEventStream stream)
{
    return std::shared_ptr<ArtifactEventStreamHub>(new ArtifactEventStreamHub(std::move(stream)));
}

ArtifactEventStreamHub::ArtifactEventStreamHub(ArtifactEventStream stream) : m_transport(std::move(stream)) {}

// Possible while a run is active, since the run has no strong reference to the hub.
ArtifactEventStreamHub::~ArtifactEventStreamHub()
{
    if (m_task)
        m_task->cancel();
}

ArtifactEventStream ArtifactEventStreamHub::stream()
{
    std::weak_ptr<ArtifactEventStreamHub> weak = weak_from_this();
    return ArtifactEventStream([weak](std::optional<std::int64_t> cursor, ArtifactEventReceiver receive,
                                      std::stop_token stop) -> QCoro::Task<void> {
        auto hub = weak.lock();
        if (!hub)
            throw CancellationError();
        co_await hub->observe(cursor, std::move(receive), std::move(stop));
    });
}

// One subscription from joining to release. Between the last check of the loop below and the start
// of the run nothing is awaited, so no other call on the main thread can retire the run in
// between.
QCoro::Task<void> ArtifactEventStreamHub::observe(std::optional<std::int64_t> after, ArtifactEventReceiver receive,
                                                  std::stop_token stop)
{
    auto keepAlive = shared_from_this();
    KestraneFoundation::throwIfCancelled(stop);
    // An old run that was revoked or is retiring finishes before anyone joins.
    while (true) {
        // Checked on each pass, because the hub may be stopped while this call waits for the old
        // run.
        if (m_stopped)
            throw CancellationError();
        if ((m_retiring || m_terminal) && m_task) {
            // A copy of its own, since complete() resets m_task before the run has finished.
            auto task = m_task;
            co_await task->finished();
            KestraneFoundation::throwIfCancelled(stop);
            continue;
        }
        break;
    }

    const QUuid id = QUuid::createUuid();
    auto channel = std::make_shared<Channel>();
    m_subscribers[id] = channel;
    if (m_task)
        qCDebug(ArtifactEventStreamHubDetail::hubLog()).noquote()
            << QStringLiteral("artifact_document_stream transport=joined subscribers=%1").arg(m_subscribers.size());
    // A missing cursor counts as -1, below the smallest sequence 0. With the hub at 7, a
    // subscriber at 5 hears of 7 at once, and one at 7 waits for the next change.
    if (m_cursor && after.value_or(-1) < *m_cursor)
        channel->send(ArtifactStreamEvent::changed(*m_cursor));
    if (!m_task) {
        // Moved ahead only when no run is active: hub at 7 and subscriber at 9 start after 9.
        // Doing so during a run would make offer() drop 8 and 9 for the other subscribers.
        if (after)
            m_cursor = m_cursor ? std::max(*m_cursor, *after) : *after;
        start();
    }

    // A catch block cannot contain co_await, so the error is kept until the subscription has been
    // released.
    std::exception_ptr failure;
    try {
        while (true) {
            const auto event = co_await channel->take(stop);
            if (!event)
                break;
            // take() hands out a filled slot even after a stop request, so the stop is checked
            // again before the receiver is called.
            KestraneFoundation::throwIfCancelled(stop);
            co_await receive(*event);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await release(id);
    if (failure)
        std::rethrow_exception(failure);
}

// Does nothing when a run exists, the hub is stopped or nobody listens. Cursor and transport are
// copied into the run, which may outlive the hub.
void ArtifactEventStreamHub::start()
{
    if (m_task || m_stopped || m_subscribers.empty())
        return;
    const QUuid runID = QUuid::createUuid();
    m_taskID = runID;
    m_retiring = false;
    m_terminal = false;
    qCDebug(ArtifactEventStreamHubDetail::hubLog()) << "artifact_document_stream transport=started";

    auto task = LifecycleTask::make();
    m_task = task;
    std::weak_ptr<ArtifactEventStreamHub> weak = weak_from_this();
    const std::optional<std::int64_t> cursor = m_cursor;
    ArtifactEventStream transport = m_transport;
    task->start([weak, runID, cursor, transport](std::stop_token stop) -> QCoro::Task<void> {
        // Queues the event to the subscribers and returns: no subscriber
        // holds the connection back.
        ArtifactEventReceiver receive = [weak, runID](ArtifactStreamEvent event) -> QCoro::Task<void> {
            if (auto hub = weak.lock())
                hub->offer(event, runID);
            co_return;
        };
        std::exception_ptr error;
        try {
            co_await transport.connect(cursor, receive, stop);
        } catch (...) {
            error = std::current_exception();
        }
        // Reached after a normal end and after an error alike; without it m_task would stay set
        // and no later run could start.
        if (auto hub = weak.lock())
            hub->complete(runID, error);
    });
}

// Ignores events of an older run and those that arrive after the current one was cancelled,
// revoked or told to retire.
void ArtifactEventStreamHub::offer(const ArtifactStreamEvent& event, const QUuid& taskID)
{
    if (m_taskID != taskID || m_stopped || m_retiring || m_terminal || !m_task || m_task->isCancelled())
        return;
    if (event.kind == ArtifactStreamEvent::Kind::accessRevoked) {
        // Marks the run as over while its task still winds down, so newcomers wait in observe()
        // instead of joining it.
        m_terminal = true;
        for (auto& [id, channel] : m_subscribers) {
            channel->send(event);
            channel->finish();
        }
        m_task->cancel();
        return;
    }
    // Only growing sequences pass: with the cursor at 7, a repeated 7 or a late 6 is dropped and 8
    // goes out. Without a cursor, 0 is the first valid one.
    const bool accepted = m_cursor ? event.sequence > *m_cursor : event.sequence >= 0;
    if (!accepted)
        return;
    m_cursor = event.sequence;
    for (auto& [id, channel] : m_subscribers)
        channel->send(event);
}

// Clears the run's state but keeps the cursor, from which the next run resumes. The channels stay
// registered until their observers release them.
void ArtifactEventStreamHub::complete(const QUuid& taskID, std::exception_ptr error)
{
    if (m_taskID != taskID)
        return;
    m_task.reset();
    m_taskID.reset();
    m_retiring = false;
    m_terminal = false;
    // finish() only queues the wake-up, so no observer can erase itself from the map during this
    // loop.
    for (auto& [id, channel] : m_subscribers)
        channel->finish(error);
}

QCoro::Task<void> ArtifactEventStreamHub::release(QUuid id)
{
    auto keepAlive = shared_from_this();
    const auto found = m_subscribers.find(id);
    if (found != m_subscribers.end()) {
        found->second->finish();
        m_subscribers.erase(found);
    }
    // The last subscriber ends the run and waits for it. m_retiring is set before the wait so that
    // a newcomer does not join a cancelled run.
    if (m_subscribers.empty() && m_task) {
        m_retiring = true;
        auto task = m_task;
        task->cancel();
        co_await task->finished();
    }
}

QCoro::Task<void> ArtifactEventStreamHub::stop()
{
    auto keepAlive = shared_from_this();
    // Set before the first wait: from here observe() refuses subscribers and start() opens no run.
    m_stopped = true;
    auto task = m_task;
    if (task)
        task->cancel();
    for (auto& [id, channel] : m_subscribers)
        channel->finish(std::make_exception_ptr(CancellationError()));
    if (task)
        co_await task->finished();
    m_subscribers.clear();
}

} // namespace KestraneDocuments
