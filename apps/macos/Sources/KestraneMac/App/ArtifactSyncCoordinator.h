#pragma once

#include <KestraneMac/Models/Artifact.h>

#include <KestraneFoundation/Injectables.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace KestraneDocuments {
class LifecycleTask;
}

namespace KestraneMac {

// How a page of the newest artifacts joins the list the application holds.
struct ArtifactSyncPolicy {
    // The page in its order, then the held artifacts it does not name, in
    // theirs. An empty page leaves the list as it is.
    static std::vector<Artifact> merge(const std::vector<Artifact>& latest, const std::vector<Artifact>& into);
};

// Keeps the artifact list fresh by polling while the push channel is away:
// every 5 s for a while after a call, else 15 s while the application is
// active and 60 s while it is not, backing off to 120 s after failures, with
// 10 % jitter. Every refresh (timer, user, activation, call end, push
// hand-back) goes through one queue, so at most one runs at a time and a full
// refresh asked for is never lost behind a latest one. Main thread only.
class ArtifactSyncCoordinator final : public QObject {
    Q_OBJECT

public:
    // latest fetches the newest page and merges it; full replaces the list.
    enum class RefreshScope { latest = 0, full = 1 };

    struct Configuration {
        std::chrono::seconds postCallWindow{60};
    };

    using Fetch = std::function<QCoro::Task<std::vector<Artifact>>(std::stop_token)>;
    using Apply = std::function<QCoro::Task<void>(std::vector<Artifact>)>;

    struct Operations {
        Fetch fetchLatest;
        Fetch fetchFull;
        Apply applyLatest;
        Apply applyFull;
        // A failed refresh and whether the caller wants it shown.
        std::function<void(std::exception_ptr, bool)> handleError;
        // The service no longer accepts the signed-in credentials.
        std::function<void()> handleAuthenticationLoss;
    };

    struct Environment {
        KestraneFoundation::Clock now = KestraneFoundation::systemClock();
        KestraneFoundation::Sleeper sleep = KestraneFoundation::realSleeper();
        // The jitter of one interval, in [-0.1, 0.1].
        std::function<double()> jitter = uniformJitter();
    };

    // With the system clock, real sleeping and uniform jitter.
    ArtifactSyncCoordinator(Configuration configuration, Operations operations, QObject* parent = nullptr);
    ArtifactSyncCoordinator(Configuration configuration, Operations operations, Environment environment,
                            QObject* parent = nullptr);
    ~ArtifactSyncCoordinator() override;

    // Starts polling; the first poll comes one interval later. Once started,
    // acts as setApplicationActive with the current time.
    void start(bool applicationActive);
    void setApplicationActive(bool active, const QDateTime& now);
    bool liveUpdatesOwnFreshness() const { return m_liveUpdatesOwnFreshness; }
    // While the push channel is connected it owns freshness and polling pauses;
    // when it lets go, polling resumes with an immediate latest refresh.
    void setLiveUpdatesOwnFreshness(bool value);
    void noteCallEnded(const QDateTime& now);
    // Asks for a refresh; the task that will perform it can be awaited
    // (finished()) or ignored.
    std::shared_ptr<KestraneDocuments::LifecycleTask> enqueue(RefreshScope scope, bool surfaceErrors);
    // Stops everything and forgets the account's sync state; work still in
    // flight neither applies nor reports anything.
    void stop();

    bool isStarted() const { return m_isStarted; }
    bool isApplicationActive() const { return m_isApplicationActive; }
    int consecutiveFailures() const { return m_consecutiveFailures; }
    std::optional<QDateTime> lastFullRefreshAt() const { return m_lastFullRefreshAt; }
    std::optional<RefreshScope> activeScope() const { return m_activeScope; }
    std::optional<RefreshScope> pendingScope() const { return m_pendingScope; }
    bool isPolling() const { return m_pollTask != nullptr; }

    // The interval before jitter: the base of the moment, lengthened by failures.
    static std::chrono::milliseconds pollInterval(bool inPostCallWindow, bool applicationActive, int consecutiveFailures);
    static const char* scopeName(RefreshScope scope);
    static std::function<double()> uniformJitter();

private:
    void restartPolling();
    static QCoro::Task<void> pollLoop(QPointer<ArtifactSyncCoordinator> self, std::stop_token stop);
    static QCoro::Task<void> drainRefreshQueue(QPointer<ArtifactSyncCoordinator> self, std::stop_token stop);
    static QCoro::Task<void> performRefresh(QPointer<ArtifactSyncCoordinator> self, RefreshScope scope,
                                            bool surfaceErrors, std::stop_token stop);
    std::chrono::milliseconds nextDelay(const QDateTime& now) const;
    RefreshScope scopeDueAt(const QDateTime& now) const;

    Configuration m_configuration;
    Operations m_operations;
    Environment m_environment;
    std::shared_ptr<KestraneDocuments::LifecycleTask> m_pollTask;
    std::shared_ptr<KestraneDocuments::LifecycleTask> m_refreshTask;
    std::optional<RefreshScope> m_activeScope;
    std::optional<RefreshScope> m_pendingScope;
    bool m_pendingSurfaceErrors = false;
    bool m_isStarted = false;
    bool m_liveUpdatesOwnFreshness = false;
    std::int64_t m_generation = 0;
    bool m_isApplicationActive = true;
    std::optional<QDateTime> m_postCallUntil;
    std::optional<QDateTime> m_lastFullRefreshAt;
    int m_consecutiveFailures = 0;
};

} // namespace KestraneMac
