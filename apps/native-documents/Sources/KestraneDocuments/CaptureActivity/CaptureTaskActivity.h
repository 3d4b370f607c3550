#pragma once

#include <KestraneDocuments/CaptureActivity/CaptureTaskSnapshot.h>

#include <KestraneFoundation/Injectables.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>

namespace KestraneDocuments {

class LifecycleTask;

// Polls one capture's task snapshot through the fetch it is given and
// publishes the last accepted snapshot, whether the last fetch failed or was
// refused (stale), and the service's clock minus ours. Waits activeInterval
// while tasks run or wait, idleInterval otherwise, 4 to 30 seconds after
// failures, and stops by itself once a capture that no longer records has
// finished. Main thread only; destroying it ends its polling.
class CaptureTaskActivity final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool stale READ stale NOTIFY staleChanged)
    Q_PROPERTY(double serverOffset READ serverOffset NOTIFY serverOffsetChanged)

public:
    // One request for the capture's snapshot, decoded with
    // CaptureTaskSnapshot::decode; fails with CancellationError once stopped.
    using Fetch = std::function<QCoro::Task<CaptureTaskSnapshot>(std::stop_token)>;

    CaptureTaskActivity(QUuid captureID, std::chrono::milliseconds activeInterval,
                        std::chrono::milliseconds idleInterval, KestraneFoundation::Clock now,
                        KestraneFoundation::Sleeper sleep, Fetch fetch, QObject* parent = nullptr);
    ~CaptureTaskActivity() override;

    const QUuid& captureID() const { return m_captureID; }
    const std::optional<CaptureTaskSnapshot>& snapshot() const { return m_snapshot; }
    bool stale() const { return m_stale; }
    // Seconds to add to the local clock for the service's.
    double serverOffset() const { return m_serverOffset; }
    // Whether a polling loop is under way.
    bool isPolling() const { return m_task != nullptr; }

    // Starts polling unless it already runs or the poller was invalidated;
    // always keeps `recording` for the next waits.
    void start(bool recording);
    // Stops polling and keeps what was published.
    void stop();
    // Stops for good and drops the snapshot.
    void invalidate();
    // Returns once the current polling loop, if any, has ended.
    QCoro::Task<void> join();

signals:
    void snapshotChanged();
    void staleChanged(bool stale);
    void serverOffsetChanged(double serverOffset);

private:
    static QCoro::Task<void> poll(QPointer<CaptureTaskActivity> self, std::int64_t epoch, std::stop_token stop,
                                  Fetch fetch, KestraneFoundation::Sleeper sleep);
    void setSnapshot(std::optional<CaptureTaskSnapshot> snapshot);
    void setStale(bool stale);
    void setServerOffset(double offset);

    QUuid m_captureID;
    std::chrono::milliseconds m_activeInterval;
    std::chrono::milliseconds m_idleInterval;
    KestraneFoundation::Clock m_now;
    KestraneFoundation::Sleeper m_sleep;
    Fetch m_fetch;

    std::optional<CaptureTaskSnapshot> m_snapshot;
    bool m_stale = false;
    double m_serverOffset = 0;
    std::shared_ptr<LifecycleTask> m_task;
    std::shared_ptr<LifecycleTask> m_retiringTask;
    // Raised by every start and stop; a loop of another epoch ends itself
    // and its late answers are dropped.
    std::int64_t m_epoch = 0;
    bool m_invalidated = false;
    bool m_recording = false;
};

// One poller per capture for as long as its owner keeps it; the cache never
// keeps one alive.
class CaptureTaskActivityCache {
public:
    // The capture's live poller, else a new one from create.
    CaptureTaskActivity* controller(const QUuid& captureID, const std::function<CaptureTaskActivity*()>& create);
    // Invalidates every live poller and forgets them all.
    void invalidate();

private:
    std::map<QUuid, QPointer<CaptureTaskActivity>> m_entries;
};

} // namespace KestraneDocuments
