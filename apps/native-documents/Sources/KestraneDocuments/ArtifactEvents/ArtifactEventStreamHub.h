#pragma once

#include <KestraneDocuments/ArtifactEvents/ArtifactEventStream.h>

#include <QCoroTask>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>

namespace KestraneDocuments {

class LifecycleTask;

// Shares one connection of an artifact's change feed among any number of
// subscribers. The transport opens when a subscriber arrives and none runs,
// stays while subscribers remain, and ends every subscription together when
// access is revoked, when the feed ends or fails, or when the hub stops.
// Subscribers reconnect themselves; a new run resumes after the highest
// sequence the hub has accepted, and a late subscriber hears at once of a
// change it missed. Main thread only; made through create().
class ArtifactEventStreamHub : public std::enable_shared_from_this<ArtifactEventStreamHub> {
public:
    static std::shared_ptr<ArtifactEventStreamHub> create(ArtifactEventStream stream);
    ~ArtifactEventStreamHub();

    // A stream whose connect subscribes to this hub. It holds the hub weakly:
    // once the hub is gone, its connect fails at once with CancellationError.
    ArtifactEventStream stream();

    // Ends the hub for good: every subscription fails with CancellationError,
    // and so does every later one. Returns once the transport has ended.
    QCoro::Task<void> stop();

    std::size_t subscriberCount() const { return m_subscribers.size(); }
    bool isRunning() const { return m_task != nullptr; }
    std::optional<std::int64_t> cursor() const { return m_cursor; }

    class Channel;

private:
    explicit ArtifactEventStreamHub(ArtifactEventStream stream);

    QCoro::Task<void> observe(std::optional<std::int64_t> after, ArtifactEventReceiver receive, std::stop_token stop);
    void start();
    void offer(const ArtifactStreamEvent& event, const QUuid& taskID);
    void complete(const QUuid& taskID, std::exception_ptr error);
    QCoro::Task<void> release(QUuid id);

    ArtifactEventStream m_transport;
    std::map<QUuid, std::shared_ptr<Channel>> m_subscribers;
    std::shared_ptr<LifecycleTask> m_task;
    std::optional<QUuid> m_taskID;
    std::optional<std::int64_t> m_cursor;
    bool m_retiring = false;
    bool m_terminal = false;
    bool m_stopped = false;
};

} // namespace KestraneDocuments
