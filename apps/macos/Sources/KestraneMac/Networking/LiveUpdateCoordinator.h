#pragma once

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/HTTPByteStream.h>
#include <KestraneFoundation/Injectables.h>
#include <KestraneFoundation/WakeList.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>

class QNetworkAccessManager;
class QObject;

namespace KestraneMac {

struct APIRequest;

// A set of change topics of the push channel.
using LiveUpdateTopics = std::set<QString>;

// Why the push channel dropped a connection of its own accord.
class LiveUpdateStreamError : public std::exception {
public:
    enum class Kind { badServerResponse, dataLengthExceedsMaximum, connectionExpired };
    explicit LiveUpdateStreamError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    const char* what() const noexcept override;

private:
    Kind m_kind;
};

// The push stream's framing, fed one byte at a time. Only "data:" lines count;
// the event's id is the one inside its JSON {"version", "topics", "eventId"?}.
// A line, or the data of one event, longer than 16,384 bytes fails with
// dataLengthExceedsMaximum; event data that is not that JSON fails with the
// decoding error. One parser per connection.
class AppUpdateFrameParser {
public:
    static constexpr qsizetype maximumBytes = 16384;

    AppUpdateFrameParser() { m_lineBytes.reserve(256); }
    // The topics of the event this byte completed (known topics only; none for
    // a version other than 1), else none.
    std::optional<LiveUpdateTopics> append(char byte);
    // The id of the last decoded event, if it had one.
    const std::optional<QString>& currentEventId() const { return m_currentEventId; }

private:
    std::optional<LiveUpdateTopics> endOfLine();

    std::optional<QString> m_currentEventId;
    QByteArray m_lineBytes;
    QByteArray m_dataText;
};

// The push channel's reconnection wait.
struct AppUpdateRetryPolicy {
    // Doubling from 1 s (failures counted from 1) up to 30 s, times the jitter
    // (held to 0.8...1.2); a "Retry-After" in seconds lengthens it up to 300 s
    // but never shortens it. HTTP dates and anything else are ignored.
    static double delaySeconds(int failures, const std::optional<QString>& retryAfterHeader, double jitter);
};

// The push channel of one run of a signed-in session: one server-sent event
// connection to the account's event stream, whose topics it hands, merged, to
// the reconcile operation one set at a time. It reconnects with a jittered
// back-off, reconciles every topic after each connection, and while the
// stream is down (or after a failed reconcile, or when the owner asks through
// needsQueryRecovery) reconciles everything every 48 to 72 s.
//
// Main thread only; each run gets a new coordinator. It builds no URLs or
// credentials: the request operation does, with `refresh` after a 401. The
// connection is read through its own network session.
class LiveUpdateCoordinator {
public:
    // Builds the event-stream request; with the flag it renews the session first.
    using RequestOperation = std::function<QCoro::Task<APIRequest>(bool refresh, KestraneFoundation::RequestContext)>;
    // Re-reads what the topics name; a CancellationError ends the consumer.
    using ReconcileOperation = std::function<QCoro::Task<void>(LiveUpdateTopics topics, std::stop_token)>;
    // Told each time the connected state changes.
    using ConnectionChanged = std::function<void(bool connected)>;

    static const LiveUpdateTopics& allTopics();

    LiveUpdateCoordinator(RequestOperation request, ReconcileOperation reconcile, ConnectionChanged connectionChanged,
                          KestraneFoundation::Sleeper sleep = KestraneFoundation::realSleeper());
    ~LiveUpdateCoordinator();
    LiveUpdateCoordinator(const LiveUpdateCoordinator&) = delete;
    LiveUpdateCoordinator& operator=(const LiveUpdateCoordinator&) = delete;

    // Runs the channel until stop is requested; returns once its three loops
    // (consume, read, recover) have ended. The coordinator must outlive it.
    QCoro::Task<void> run(std::stop_token stop);

    // Adds known topics to the pending set and wakes the consumer; a burst of
    // offers wakes it once.
    void offer(const LiveUpdateTopics& topics);

    bool needsQueryRecovery() const { return m_needsQueryRecovery; }
    // True makes the next recovery check reconcile every topic.
    void setNeedsQueryRecovery(bool value) { m_needsQueryRecovery = value; }

    bool isConnected() const { return m_connected; }
    bool needsRecovery() const { return m_needsRecovery; }
    const QString& latestEventID() const { return m_latestEventID; }
    const LiveUpdateTopics& pending() const { return m_pending; }

    // Seams for tests: the byte-stream opener (the coordinator's own network
    // session by default), the uniform random source of the jitter and the
    // recovery interval, and the longest life of one connection (3,600 s).
    void setStreamOpener(KestraneFoundation::HTTPByteStreamOpener open) { m_open = std::move(open); }
    void setRandomSource(KestraneFoundation::RandomSource random) { m_random = std::move(random); }
    void setConnectionLifetime(std::chrono::milliseconds lifetime) { m_connectionLifetime = lifetime; }

private:
    QCoro::Task<void> consume(std::stop_token stop);
    QCoro::Task<void> read(std::stop_token stop);
    QCoro::Task<void> recover(std::stop_token stop);
    // One connection: opens, checks the answer and reads it to its end. Fills
    // retryAfter from a refused HTTP answer.
    QCoro::Task<void> attempt(std::stop_token stop, int& failures, std::optional<QString>& retryAfter);
    void setConnected(bool value);
    void signal();

    RequestOperation m_request;
    ReconcileOperation m_reconcile;
    ConnectionChanged m_connectionChanged;
    KestraneFoundation::Sleeper m_sleep;
    KestraneFoundation::RandomSource m_random;
    KestraneFoundation::HTTPByteStreamOpener m_open;
    std::unique_ptr<QNetworkAccessManager> m_session;
    std::chrono::milliseconds m_connectionLifetime{std::chrono::seconds(3600)};

    QString m_latestEventID = QStringLiteral("initial");
    LiveUpdateTopics m_pending;
    bool m_connected = false;
    bool m_needsRecovery = true;
    bool m_needsQueryRecovery = false;

    // The signal stream: at most one undelivered signal.
    bool m_signalled = false;
    bool m_signalsFinished = false;
    KestraneFoundation::WakeList m_wakeConsumer;
    std::unique_ptr<QObject> m_wakeContext;
};

} // namespace KestraneMac
