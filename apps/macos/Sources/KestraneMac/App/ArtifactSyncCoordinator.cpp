/*
 * Keeps artifacts fresh by fetching them on a timer and on demand, one refresh at a time.
 * pollLoop() sleeps, enqueues the scope that is due and waits for it; activation, the end of a
 * call and the loss of live updates enqueue directly. enqueue() merges requests into one pending
 * scope, which drainRefreshQueue() takes and hands to performRefresh(). Outcomes feed back through
 * the failure count and the time of the last full refresh, which shape the next delay and scope.
 * stop() raises a generation number, by which older coroutines know that their results no longer
 * count.
 */
#include <KestraneMac/App/ArtifactSyncCoordinator.h>

#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneDocuments/Support/LifecycleTask.h>

#include <KestraneFoundation/Cancellation.h>

#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace KestraneMac {

using KestraneDocuments::LifecycleTask;

namespace {

constexpr std::chrono::seconds artifactSyncFullRefreshAge{300};

bool artifactSyncCovers(ArtifactSyncCoordinator::RefreshScope wide, ArtifactSyncCoordinator::RefreshScope narrow)
{
    // Compares the enum's numbers, so full must keep a greater value than latest.
    return static_cast<int>(wide) >= static_cast<int>(narrow);
}

// The name of the caught error's type without its namespaces, as the log shows it.
QString artifactSyncErrorTypeName()
{
    // Works while an exception is being handled, so it has to be called inside a catch block;
    // otherwise the type is null.
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type)
        return QStringLiteral("unknown");
    int status = 0;
    // The demangled text is allocated with malloc and must be freed here; if demangling fails, the
    // raw type name is used.
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type->name());
    std::free(demangled);
    // For example, KestraneMac::KestraneAPIError becomes KestraneAPIError.
    const qsizetype separator = name.lastIndexOf(QStringLiteral("::"));
    return separator >= 0 ? name.mid(separator + 2) : name;
}

} // namespace

std::vector<Artifact> ArtifactSyncPolicy::merge(const std::vector<Artifact>& latest, const std::vector<Artifact>& into)
{
    if (latest.empty())
        return into;
    QSet<QString> fresh;
    for (const Artifact& artifact : latest)
        fresh.insert(artifact.artifactId);
    // The latest entries come first and win over older ones with the same identifier: latest b, d
    // merged into a, b, c gives b, d, a, c, with b taken from latest.
    std::vector<Artifact> merged = latest;
    for (const Artifact& artifact : into) {
        if (!fresh.contains(artifact.artifactId))
            merged.push_back(artifact);
    }
    return merged;
}

ArtifactSyncCoordinator::ArtifactSyncCoordinator(Configuration configuration, Operations operations, QObject* parent)
    : ArtifactSyncCoordinator(configuration, std::move(operations), Environment{}, parent)
{
}

ArtifactSyncCoordinator::ArtifactSyncCoordinator(Configuration configuration, Operations operations,
                                                 Environment environment, QObject* parent)
    : QObject(parent)
    , m_configuration(configuration)
    , m_operations(std::move(operations))
    , m_environment(std::move(environment))
{
}

ArtifactSyncCoordinator::~ArtifactSyncCoordinator()
{
    if (m_pollTask)
        m_pollTask->cancel();
    if (m_refreshTask)
        m_refreshTask->cancel();
}

const char* ArtifactSyncCoordinator::scopeName(RefreshScope scope)
{
    return scope == RefreshScope::full ? "full" : "latest";
}

std::function<double()> ArtifactSyncCoordinator::uniformJitter()
{
    return [] { return -0.1 + 0.2 * QRandomGenerator::global()->generateDouble(); };
}

std::chrono::milliseconds ArtifactSyncCoordinator::pollInterval(bool inPostCallWindow, bool applicationActive,
                                                                int consecutiveFailures)
{
    using std::chrono::seconds;
    const seconds base = inPostCallWindow ? seconds(5) : applicationActive ? seconds(15) : seconds(60);
    if (consecutiveFailures < 1)
        return base;
    // Failures 1, 2, 3 and 4 give 15, 30, 60 and 120 seconds, and the capped shift keeps it there.
    // The longer of the two waits wins: after one failure a background poll stays at 60 seconds,
    // while one in the post-call window goes from 5 to 15.
    const seconds backOff = seconds(15) * (1 << std::min(consecutiveFailures - 1, 3));
    const seconds ceiling(120);
    if (backOff > ceiling)
        return ceiling;
    return std::max(base, backOff);
}

std::chrono::milliseconds ArtifactSyncCoordinator::nextDelay(const QDateTime& now) const
{
    const bool postCall = m_postCallUntil && *m_postCallUntil > now;
    const auto interval = pollInterval(postCall, m_isApplicationActive, m_consecutiveFailures);
    // Clamped because the environment can supply its own jitter. An interval of 15 seconds becomes
    // 13.5 to 16.5.
    const double jitter = std::clamp(m_environment.jitter(), -0.1, 0.1);
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround((1.0 + jitter) * interval.count())));
}

ArtifactSyncCoordinator::RefreshScope ArtifactSyncCoordinator::scopeDueAt(const QDateTime& now) const
{
    // A full refresh is due until one has succeeded, and again once that one is 300 seconds old;
    // failed ones do not move the time.
    if (!m_lastFullRefreshAt || m_lastFullRefreshAt->addSecs(artifactSyncFullRefreshAge.count()) <= now)
        return RefreshScope::full;
    return RefreshScope::latest;
}

void ArtifactSyncCoordinator::start(bool applicationActive)
{
    if (m_isStarted) {
        setApplicationActive(applicationActive, m_environment.now());
        return;
    }
    m_isStarted = true;
    m_isApplicationActive = applicationActive;
    // Starts just the timer: the first fetch comes after the first delay, unless something else
    // enqueues one.
    restartPolling();
}

void ArtifactSyncCoordinator::setApplicationActive(bool active, const QDateTime& now)
{
    m_isApplicationActive = active;
    if (!m_isStarted)
        return;
    // The old loop may be asleep for a background interval, so it is replaced to make the new
    // interval count at once.
    restartPolling();
    if (!active || m_liveUpdatesOwnFreshness)
        return;
    enqueue(scopeDueAt(now), false);
}

void ArtifactSyncCoordinator::setLiveUpdatesOwnFreshness(bool value)
{
    if (m_liveUpdatesOwnFreshness == value)
        return;
    m_liveUpdatesOwnFreshness = value;
    restartPolling();
    // Changes made while the push channel let go are fetched at once.
    if (!value && m_isStarted)
        enqueue(RefreshScope::latest, false);
}

void ArtifactSyncCoordinator::noteCallEnded(const QDateTime& now)
{
    // The window is recorded even before start() or while live updates are in charge, so a poll
    // loop begun within it uses the short interval.
    m_postCallUntil = now.addSecs(m_configuration.postCallWindow.count());
    if (m_isStarted && !m_liveUpdatesOwnFreshness) {
        restartPolling();
        enqueue(RefreshScope::latest, false);
    }
}

std::shared_ptr<LifecycleTask> ArtifactSyncCoordinator::enqueue(RefreshScope scope, bool surfaceErrors)
{
    // The running refresh already covers this request.
    if (m_refreshTask && m_activeScope && artifactSyncCovers(*m_activeScope, scope) && !m_pendingScope)
        return m_refreshTask;
    // A pending scope is widened, not narrowed. If latest is running and full is requested, full
    // waits as pending, and a further latest request joins it.
    if (!m_pendingScope || !artifactSyncCovers(*m_pendingScope, scope))
        m_pendingScope = scope;
    // One caller that wants errors surfaced is enough for the merged refresh.
    if (surfaceErrors)
        m_pendingSurfaceErrors = true;
    if (m_refreshTask)
        return m_refreshTask;
    auto task = LifecycleTask::make();
    // Stored before start(), so that a drain which finishes inside that call finds the member to
    // reset.
    m_refreshTask = task;
    QPointer<ArtifactSyncCoordinator> self(this);
    task->start([self](std::stop_token stop) { return drainRefreshQueue(self, std::move(stop)); });
    return task;
}

void ArtifactSyncCoordinator::stop()
{
    // A cancelled drain may still resume after its refresh; the changed generation keeps it from
    // resetting state that by then may belong to a new session.
    ++m_generation;
    m_isStarted = false;
    m_liveUpdatesOwnFreshness = false;
    if (m_pollTask)
        m_pollTask->cancel();
    m_pollTask.reset();
    if (m_refreshTask)
        m_refreshTask->cancel();
    m_refreshTask.reset();
    m_activeScope.reset();
    m_pendingScope.reset();
    m_pendingSurfaceErrors = false;
    m_postCallUntil.reset();
    // Forgetting the time makes a full refresh due again in the next session.
    m_lastFullRefreshAt.reset();
    m_consecutiveFailures = 0;
}

void ArtifactSyncCoordinator::restartPolling()
{
    // This ends the loop, not a refresh it has already enqueued, which belongs to m_refreshTask.
    if (m_pollTask)
        m_pollTask->cancel();
    if (!m_isStarted || m_liveUpdatesOwnFreshness) {
        m_pollTask.reset();
        return;
    }
    auto task = LifecycleTask::make();
    m_pollTask = task;
    QPointer<ArtifactSyncCoordinator> self(this);
    task->start([self](std::stop_token stop) { return pollLoop(self, std::move(stop)); });
}

QCoro::Task<void> ArtifactSyncCoordinator::pollLoop(QPointer<ArtifactSyncCoordinator> self, std::stop_token stop)
{
    while (!stop.stop_requested() && self && self->m_isStarted && !self->m_liveUpdatesOwnFreshness) {
        const std::chrono::milliseconds delay = self->nextDelay(self->m_environment.now());
        const KestraneFoundation::Sleeper sleep = self->m_environment.sleep;
        // Awaited tasks are named first: g++ 12 can destroy the temporaries of
        // a co_await expression (here the stop token) twice when it throws.
        auto wait = sleep(delay, stop);
        try {
            co_await std::move(wait);
        } catch (...) {
            co_return;
        }
        if (stop.stop_requested() || !self || !self->m_isStarted || self->m_liveUpdatesOwnFreshness)
            co_return;
        // Waiting for the refresh keeps polls from piling up and lets the next delay use the
        // updated failure count.
        const auto refresh = self->enqueue(self->scopeDueAt(self->m_environment.now()), false);
        auto finished = refresh->finished();
        co_await std::move(finished);
    }
}

QCoro::Task<void> ArtifactSyncCoordinator::drainRefreshQueue(QPointer<ArtifactSyncCoordinator> self, std::stop_token stop)
{
    if (!self)
        co_return;
    const std::int64_t generation = self->m_generation;
    while (!stop.stop_requested() && self && self->m_pendingScope) {
        const RefreshScope scope = *self->m_pendingScope;
        const bool surfaceErrors = self->m_pendingSurfaceErrors;
        // Cleared before the wait, so a wider request made while this refresh runs shows up as a
        // new pending scope and gets a round of its own.
        self->m_pendingScope.reset();
        self->m_pendingSurfaceErrors = false;
        self->m_activeScope = scope;
        auto refresh = performRefresh(self, scope, surfaceErrors, stop);
        co_await std::move(refresh);
        if (!self || self->m_generation != generation)
            co_return;
        self->m_activeScope.reset();
    }
    if (self && self->m_generation == generation)
        self->m_refreshTask.reset();
}

QCoro::Task<void> ArtifactSyncCoordinator::performRefresh(QPointer<ArtifactSyncCoordinator> self, RefreshScope scope,
                                                          bool surfaceErrors, std::stop_token stop)
{
    if (!self)
        co_return;
    const std::int64_t generation = self->m_generation;
    const auto current = [&] { return !stop.stop_requested() && self && self->m_generation == generation; };
    // Copied, because the coordinator may be destroyed while the fetch runs.
    const Fetch fetch = scope == RefreshScope::full ? self->m_operations.fetchFull : self->m_operations.fetchLatest;
    bool authenticationLost = false;
    bool failed = false;
    std::exception_ptr failure;
    QString errorType;
    std::size_t count = 0;
    try {
        auto fetching = fetch(stop);
        std::vector<Artifact> artifacts = co_await std::move(fetching);
        if (!current())
            co_return;
        count = artifacts.size();
        const Apply apply = scope == RefreshScope::full ? self->m_operations.applyFull : self->m_operations.applyLatest;
        auto applying = apply(std::move(artifacts));
        co_await std::move(applying);
    } catch (const KestraneFoundation::CancellationError&) {
        // A cancelled refresh counts neither as a failure nor as a success.
        co_return;
    } catch (const KestraneAPIError& e) {
        authenticationLost = (e.kind() == KestraneAPIError::Kind::httpError && e.statusCode() == 401)
            || e.kind() == KestraneAPIError::Kind::missingAuthToken;
        failed = !authenticationLost;
        failure = std::current_exception();
        errorType = artifactSyncErrorTypeName();
    } catch (...) {
        failed = true;
        failure = std::current_exception();
        errorType = artifactSyncErrorTypeName();
    }
    // Applying is a wait too, so the session may have ended since the previous check.
    if (!current())
        co_return;
    if (authenticationLost) {
        // Not a failure of the refresh: the session is gone.
        if (self->m_operations.handleAuthenticationLoss)
            self->m_operations.handleAuthenticationLoss();
        // Leaves the failure count and the time of the last full refresh as they were.
        co_return;
    }
    if (failed) {
        ++self->m_consecutiveFailures;
        qCCritical(KestraneLog::sync()).noquote()
            << QStringLiteral("Artifact sync failed; scope=%1 failures=%2 error=%3")
                   .arg(QString::fromLatin1(scopeName(scope)))
                   .arg(self->m_consecutiveFailures)
                   .arg(errorType);
        if (self->m_operations.handleError)
            self->m_operations.handleError(failure, surfaceErrors);
        co_return;
    }
    if (scope == RefreshScope::full)
        self->m_lastFullRefreshAt = self->m_environment.now();
    // One success of either scope ends the back-off.
    self->m_consecutiveFailures = 0;
    qCInfo(KestraneLog::sync()).noquote() << QStringLiteral("Artifact sync completed; scope=%1 count=%2")
                                                 .arg(QString::fromLatin1(scopeName(scope)))
                                                 .arg(count);
}

} // namespace KestraneMac
