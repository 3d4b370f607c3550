/*
 * Runs a cancellable coroutine loop that fetches one capture's task snapshot, checks it, publishes
 * it through change signals and sleeps before the next round. Starting hands the loop a fresh
 * epoch and the task it replaces, so it first waits for that one to end; stopping raises the
 * epoch, which makes answers still in flight worthless. The loop reaches its owner through a
 * QPointer that it tests again after suspension points and signals, since either may outlive the
 * owner. A separate cache maps capture ids to live pollers without owning them.
 */
#include <KestraneDocuments/CaptureActivity/CaptureTaskActivity.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/Support/DocumentsLog.h>
#include <KestraneDocuments/Support/LifecycleTask.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/DateCoding.h>

#include <algorithm>

namespace KestraneDocuments {

using namespace std::chrono_literals;

namespace {

// 4, 8, 16, then 30 seconds after consecutive failures.
std::chrono::milliseconds taskActivityFailureWait(int failures)
{
    // Capping the count at 4 keeps the shift small however long failures last. One failure gives 1
    // << 2 = 4 seconds, three give 16, and four or more give 32, cut to 30.
    const int exponent = std::min(failures, 4) + 1;
    return std::chrono::seconds(std::min(1 << exponent, 30));
}

} // namespace

CaptureTaskActivity::CaptureTaskActivity(QUuid captureID, std::chrono::milliseconds activeInterval,
                                         std::chrono::milliseconds idleInterval, KestraneFoundation::Clock now,
                                         KestraneFoundation::Sleeper sleep, Fetch fetch, QObject* parent)
    : QObject(parent)
    , m_captureID(captureID)
    , m_activeInterval(activeInterval)
    , m_idleInterval(idleInterval)
    , m_now(std::move(now))
    , m_sleep(std::move(sleep))
    , m_fetch(std::move(fetch))
{
}

CaptureTaskActivity::~CaptureTaskActivity()
{
    stop();
}

void CaptureTaskActivity::start(bool recording)
{
    // Stored before the early return, so a call during a running loop still changes when that loop
    // may end: it reads the flag after each accepted snapshot.
    m_recording = recording;
    if (m_task || m_invalidated)
        return;
    // The epoch is raised before the task starts, so the loop carries the value that poll compares
    // with m_epoch.
    const std::int64_t epoch = ++m_epoch;
    std::shared_ptr<LifecycleTask> previous = m_retiringTask;
    auto task = LifecycleTask::make();
    m_task = task;
    QPointer<CaptureTaskActivity> self(this);
    task->start([self, previous, epoch, fetch = m_fetch, sleep = m_sleep](std::stop_token stop) -> QCoro::Task<void> {
        // Two loops never fetch at once: the cancelled one ends first.
        if (previous)
            co_await previous->finished();
        // The wait above may have outlasted this poller or a further stop, so both are tested
        // before any member is touched.
        if (stop.stop_requested() || !self)
            co_return;
        self->m_retiringTask.reset();
        co_await poll(self, epoch, stop, fetch, sleep);
    });
}

void CaptureTaskActivity::stop()
{
    // Raised even when no task is held. A loop that misses the cancellation still sees a foreign
    // epoch and publishes nothing more.
    ++m_epoch;
    if (!m_task)
        return;
    m_task->cancel();
    // Kept so that the next start can wait for this loop to wind down, while the empty m_task
    // already reports that polling is over.
    m_retiringTask = std::move(m_task);
    m_task.reset();
}

void CaptureTaskActivity::invalidate()
{
    // The loop is stopped and the flag set before the snapshot is dropped, so an observer of
    // snapshotChanged that calls start gets no new loop.
    stop();
    m_invalidated = true;
    setSnapshot(std::nullopt);
}

QCoro::Task<void> CaptureTaskActivity::join()
{
    // A local copy keeps the task alive across the wait, because the loop clears m_task when it
    // ends by itself.
    const std::shared_ptr<LifecycleTask> task = m_task;
    if (task)
        co_await task->finished();
}

QCoro::Task<void> CaptureTaskActivity::poll(QPointer<CaptureTaskActivity> self, std::int64_t epoch,
                                            std::stop_token stop, Fetch fetch, KestraneFoundation::Sleeper sleep)
{
    int failures = 0;
    while (!stop.stop_requested() && self && self->m_epoch == epoch) {
        std::optional<CaptureTaskSnapshot> received;
        bool failed = false;
        try {
            received = co_await fetch(stop);
        } catch (const KestraneFoundation::CancellationError&) {
            // Cancellation is no failure: the loop ends without marking the snapshot stale.
            break;
        } catch (const std::exception& e) {
            failed = true;
            qCInfo(documentsLog()).noquote() << "Capture task snapshot fetch failed; error=" << e.what();
        }
        if (!self)
            co_return;
        std::chrono::milliseconds wait = self->m_idleInterval;
        if (received) {
            // An answer that arrives after a stop or restart is dropped here, before it can
            // overwrite newer state.
            if (stop.stop_requested() || self->m_epoch != epoch || self->m_invalidated)
                break;
            // An equal generation is accepted and only a lower one refused. With 7 held, 7 and 8
            // pass and 6 counts as a failure; with nothing held the floor is 0.
            const std::int64_t heldGeneration = self->m_snapshot ? self->m_snapshot->generation : 0;
            if (received->captureId != self->m_captureID || received->generation < heldGeneration) {
                failed = true;
                qCInfo(documentsLog()).noquote() << "Capture task snapshot refused; error="
                                                 << DocumentContractError::invalid("activity_identity").what();
            } else {
                // These values are taken out first because received is moved into setSnapshot
                // below.
                const QDateTime serverTime = received->serverTime;
                const std::int64_t active = received->runningCount + received->waitingCount;
                const bool finished = received->phase == QStringLiteral("stopped")
                                      || received->phase == QStringLiteral("failed");
                // Positive when the service is ahead: service 12:00:05.000 against local
                // 12:00:03.500 gives 1.5.
                const double offset = static_cast<double>(self->m_now().msecsTo(serverTime)) / 1000.0;
                // An observer may let the poller go at any of these.
                self->setSnapshot(std::move(received));
                if (self)
                    self->setServerOffset(offset);
                if (self)
                    self->setStale(false);
                if (!self)
                    co_return;
                // All three conditions are needed: a capture still recording, or a finished one
                // with tasks left, keeps being polled.
                if (!self->m_recording && active == 0 && finished)
                    break;
                wait = active > 0 ? self->m_activeInterval : self->m_idleInterval;
                failures = 0;
            }
        }
        if (failed) {
            // A failure that belongs to a replaced loop must not mark the current state stale.
            if (self->m_epoch != epoch)
                break;
            self->setStale(true);
            if (!self)
                co_return;
            wait = taskActivityFailureWait(++failures);
        }
        try {
            co_await sleep(wait, stop);
        } catch (...) {
            // An interrupted sleep, whatever it throws, ends the loop.
            break;
        }
    }
    // Clearing m_task lets a later start begin again. Under another epoch the member may already
    // hold a newer loop's task, so it is left alone.
    if (self && self->m_epoch == epoch)
        self->m_task.reset();
}

void CaptureTaskActivity::setSnapshot(std::optional<CaptureTaskSnapshot> snapshot)
{
    if (m_snapshot == snapshot)
        return;
    m_snapshot = std::move(snapshot);
    emit snapshotChanged();
}

void CaptureTaskActivity::setStale(bool stale)
{
    if (m_stale == stale)
        return;
    m_stale = stale;
    emit staleChanged(stale);
}

void CaptureTaskActivity::setServerOffset(double offset)
{
    if (m_serverOffset == offset)
        return;
    m_serverOffset = offset;
    emit serverOffsetChanged(offset);
}

CaptureTaskActivity* CaptureTaskActivityCache::controller(const QUuid& captureID,
                                                          const std::function<CaptureTaskActivity*()>& create)
{
    // Pollers destroyed by their owners leave null entries, swept out on each lookup so that a
    // found entry is live.
    std::erase_if(m_entries, [](const auto& entry) { return entry.second.isNull(); });
    const auto found = m_entries.find(captureID);
    if (found != m_entries.end())
        return found->second.data();
    CaptureTaskActivity* activity = create();
    m_entries[captureID] = activity;
    return activity;
}

void CaptureTaskActivityCache::invalidate()
{
    for (const auto& [captureID, activity] : m_entries) {
        if (activity)
            activity->invalidate();
    }
    // Invalidated pollers cannot start again, so forgetting them makes the next lookup create a
    // fresh one.
    m_entries.clear();
}

} // namespace KestraneDocuments
