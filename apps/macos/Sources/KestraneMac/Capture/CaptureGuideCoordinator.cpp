/*
 * Keeps capture guides in step with the server and sends the user's edits there. A leased capture
 * has at most one worker, which fetches a snapshot, follows the event stream and reconnects with
 * growing waits. Edits other than notes run one after another through command, which lets the
 * repository store them, publishes the new projection to the view model and asks for a flush; the
 * flush sends the queue from its head. The generation ties this together: invalidate raises it,
 * and a coroutine that wakes to a changed one must leave models and repository alone.
 */
#include <KestraneMac/Capture/CaptureGuideCoordinator.h>

#include <KestraneMac/Capture/CaptureGuideSourcePlayback.h>
#include <KestraneMac/Networking/CaptureGuideAPI.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Persistence/CaptureGuideRepository.h>

#include <KestraneDocuments/Support/LifecycleTask.h>

#include <KestraneFoundation/Backoff.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <KestranePlatform/NetworkByteStream.h>

#include <QNetworkReply>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace KestraneMac {

using KestraneFoundation::CancellationError;
using KestraneFoundation::RequestContext;

namespace CaptureGuideCoordinatorDetail {

const QString saveFailedMessage = QStringLiteral("Couldn\u2019t save that change. Try again.");

using KestraneFoundation::isCancellation;

// Tells a 409 from the other failures that classify calls terminal. An exception of another type
// counts as no conflict, and nothing is thrown out of here.
bool isConflict(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KestraneAPIError& e) {
        return e.kind() == KestraneAPIError::Kind::httpError && e.statusCode() == 409;
    } catch (...) {
        return false;
    }
}

// Scales the wait after the policy has capped it. Attempt 1 of connectionPolicy gives 4000 ms, and
// jitter 0.9 makes that 3600; a capped 30 s can still become 36 s at jitter 1.2.
std::chrono::milliseconds jittered(const KestraneFoundation::BackoffPolicy& policy, int attempt, double jitter)
{
    const double base = static_cast<double>(policy.delay(attempt, 0.0).count());
    return std::chrono::milliseconds(static_cast<long long>(std::trunc(base * jitter)));
}

// 2, 4, 8, 16, then 30 s (not 32).
const KestraneFoundation::BackoffPolicy connectionPolicy{std::chrono::seconds(2), 2.0, 4, std::chrono::seconds(30)};
// 2, 4, 8, 16, 32, then 60 s (not 64).
const KestraneFoundation::BackoffPolicy flushPolicy{std::chrono::seconds(2), 2.0, 5, std::chrono::seconds(60)};

// A finished task for job bodies that are not coroutines themselves and find the coordinator gone.
QCoro::Task<void> nothing() { co_return; }

// Transfer failures that mean the network or the host cannot be reached.
bool isUnreachable(int code)
{
    switch (static_cast<QNetworkReply::NetworkError>(code)) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return true;
    // Whatever is not listed, TimeoutError for one, ends up as transient in classify.
    default: return false;
    }
}

} // namespace CaptureGuideCoordinatorDetail

namespace Detail = CaptureGuideCoordinatorDetail;
using Connection = CaptureGuideViewModel::Connection;
using Access = CaptureGuideViewModel::Access;

// playback may be null, which invalidate and release check for. An empty onAuthenticationLoss
// becomes a function that does nothing, so the worker and the flush can call it unchecked.
CaptureGuideCoordinator::CaptureGuideCoordinator(std::shared_ptr<CaptureGuideRepository> repository, CaptureGuideAPI* api,
                                                 CaptureGuideEventStream events, CaptureGuideSourcePlayback* playback,
                                                 Sleeper sleep, Jitter jitter, std::function<void()> onAuthenticationLoss,
                                                 QObject* parent)
    : QObject(parent)
    , m_playback(playback)
    , m_repository(std::move(repository))
    , m_api(api)
    , m_events(std::move(events))
    , m_sleep(std::move(sleep))
    , m_jitter(std::move(jitter))
    , m_onAuthenticationLoss(onAuthenticationLoss ? std::move(onAuthenticationLoss) : [] {})
{
}

CaptureGuideCoordinator::~CaptureGuideCoordinator()
{
    // Jobs hold the coordinator weakly; cancelled here, they end at their next step.
    for (auto* jobs : {&m_workers, &m_flushes, &m_updateClearTasks}) {
        for (auto& [key, job] : *jobs)
            job->cancel();
    }
    for (auto& [key, job] : m_commands)
        job->cancel();
    ++m_generation;
}

CaptureGuideCoordinator::Jitter CaptureGuideCoordinator::defaultJitter()
{
    // With random() between 0 and 1 the factor lies between 0.8 and 1.2; 0.25, for example, gives
    // 0.9.
    return [random = KestraneFoundation::systemRandomSource()] { return 0.8 + 0.4 * random(); };
}

std::chrono::milliseconds CaptureGuideCoordinator::connectionDelay(int attempt, double jitter)
{
    return Detail::jittered(Detail::connectionPolicy, attempt, jitter);
}

std::chrono::milliseconds CaptureGuideCoordinator::flushDelay(int failures, double jitter)
{
    return Detail::jittered(Detail::flushPolicy, failures, jitter);
}

// Sorts a failure by what the connection worker and the flush must do about it. Both test for
// cancellation first, because here it would fall through to transient and be retried.
CaptureGuideCoordinator::FailureDisposition CaptureGuideCoordinator::classify(const std::exception_ptr& error)
{
    using D = FailureDisposition;
    try {
        std::rethrow_exception(error);
    } catch (const KestraneAPIError& e) {
        switch (e.kind()) {
        case KestraneAPIError::Kind::httpError: {
            const auto status = e.statusCode();
            if (status == 401)
                return D::authenticationLost;
            if (status == 403)
                return D::readOnly;
            if (status == 404)
                return D::missing;
            // Too many requests and server errors may pass, so they are worth a retry. Remaining
            // statuses such as 409 or 422 are terminal, which ends a flush, while the connection
            // worker still tries again.
            if (status == 429 || status >= 500)
                return D::transient;
            return D::terminal;
        }
        case KestraneAPIError::Kind::missingAuthToken: return D::authenticationLost;
        case KestraneAPIError::Kind::networkUnavailable: return D::offline;
        default: return D::transient;
        }
    } catch (const KestraneFoundation::JSONDecodingError&) {
        return D::terminal;
    } catch (const NetworkTransportError& e) {
        return Detail::isUnreachable(e.code()) ? D::offline : D::transient;
    } catch (const KestranePlatform::NetworkStreamError& e) {
        // The event stream's transport failures.
        if (e.kind() == KestranePlatform::NetworkStreamError::Kind::networkUnavailable)
            return D::offline;
        // The network code is looked at only for Kind::failed; the other kinds left here are
        // transient without it.
        return e.kind() == KestranePlatform::NetworkStreamError::Kind::failed && Detail::isUnreachable(e.code()) ? D::offline
                                                                                                                 : D::transient;
    } catch (...) {
        return D::transient;
    }
}

CaptureGuideCoordinator::Job CaptureGuideCoordinator::startJob(std::function<QCoro::Task<void>(std::stop_token)> body)
{
    auto job = KestraneDocuments::LifecycleTask::make();
    job->start(std::move(body));
    return job;
}

QString CaptureGuideCoordinator::newID() { return KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID()); }

// ---- Lifecycle

QCoro::Task<void> CaptureGuideCoordinator::activate(QString accountID)
{
    QPointer<CaptureGuideCoordinator> self(this);
    // A QCoro task runs at once up to its first real wait, so this call alone has already cleared
    // the account and raised the generation that is read below.
    auto invalidating = invalidate();
    // The invalidate raised the generation before its first wait: a later
    // invalidate or activation that overtakes this one wins.
    const std::uint64_t owner = m_generation;
    co_await std::move(invalidating);
    if (!self || stale(owner))
        co_return;
    // Set only after the old jobs have ended. Until then start, command and requestFlush see no
    // account and do nothing.
    m_accountID = accountID;
    m_repository->activate(accountID);
}

// Ends the work of the current account in two parts. State is cleared and jobs are cancelled
// without a wait; then the jobs are awaited, and only the latest caller goes on to drop the models
// and deactivate the repository.
QCoro::Task<void> CaptureGuideCoordinator::invalidate()
{
    m_accountID.reset();
    const std::uint64_t owner = ++m_generation;
    if (m_playback)
        m_playback->stop();
    // Copied out because the maps are cleared before the waiting; these shared pointers keep the
    // jobs alive until each has been awaited.
    std::vector<Job> jobs;
    for (auto& [key, job] : m_workers)
        jobs.push_back(job);
    for (auto& [key, job] : m_flushes)
        jobs.push_back(job);
    for (auto& [key, job] : m_commands)
        jobs.push_back(job);
    for (auto& [key, job] : m_updateClearTasks)
        jobs.push_back(job);
    m_workers.clear();
    m_flushes.clear();
    m_flushRequested.clear();
    m_commands.clear();
    m_updateClearTasks.clear();
    // Lease ids given out earlier are unknown from here on, and release returns early for them.
    m_leases.clear();
    // All are cancelled before the first is awaited, so they wind down together. Commands need
    // this most, as each waits for the ones before it.
    for (auto& job : jobs)
        job->cancel();
    QPointer<CaptureGuideCoordinator> self(this);
    for (auto& job : jobs) {
        auto ending = job->finished();
        co_await std::move(ending);
    }
    // An activation (or another invalidate) that ran while the jobs ended owns
    // the models and the repository now: the models it made and the account it
    // switched on stay; it already dropped what this one would drop.
    if (!self || stale(owner))
        co_return;
    // deleteLater rather than delete, since a model may be in the middle of a signal that led
    // here.
    for (auto& [key, model] : m_models)
        model->deleteLater();
    m_models.clear();
    m_repository->deactivate();
}

// Restarts the workers of leased captures when the online state changes. Going offline starts one
// too: it finds m_isOnline false, shows offline and ends.
void CaptureGuideCoordinator::setOnline(bool online)
{
    if (online == m_isOnline)
        return;
    m_isOnline = online;
    emit isOnlineChanged();
    const Connection shown = online ? Connection::reconnecting : Connection::offline;
    // A set, so a capture with two leases is restarted once, and a copy, so the loop below does
    // not rely on m_leases staying unchanged while signals run.
    std::set<QString> captures;
    for (const auto& [lease, capture] : m_leases)
        captures.insert(capture);
    for (const auto& capture : captures) {
        // The old entry has to go before start is called, which does nothing while the map still
        // has one for the capture.
        if (auto it = m_workers.find(capture); it != m_workers.end()) {
            it->second->cancel();
            m_workers.erase(it);
        }
        model(capture)->setConnection(shown);
        start(capture);
        if (online)
            requestFlush(capture);
    }
}

// Returns the one model of a capture, whatever the case of the id, and makes it on first use.
// Merely asking therefore creates a model; code that must not do so looks in m_models itself, as
// release and the timer in highlight do.
CaptureGuideViewModel* CaptureGuideCoordinator::model(const QString& captureID)
{
    const QString key = captureID.toLower();
    if (auto it = m_models.find(key); it != m_models.end())
        return it->second;
    auto* created = new CaptureGuideViewModel(key, this);
    m_models.emplace(key, created);
    return created;
}

// Fills the model from the repository without asking the server. False means no account, a failed
// read, a newer generation, or a projection with revision 0 and nothing pending. Revision 0 with
// one queued note still gives true.
QCoro::Task<bool> CaptureGuideCoordinator::restoreCached(QString captureID)
{
    if (!m_accountID)
        co_return false;
    const std::uint64_t owner = m_generation;
    const QString key = captureID.toLower();
    QPointer<CaptureGuideCoordinator> self(this);
    std::optional<CaptureGuideProjection> projection;
    try {
        auto reading = m_repository->projection(key);
        projection = co_await std::move(reading);
    } catch (...) {
        co_return false;
    }
    if (!self || stale(owner))
        co_return false;
    auto* m = model(key);
    m->setProjection(*projection);
    // Only an unknown access is raised to owner, so a readOnly or missing that the server has
    // reported is kept.
    if (projection->hasServerSnapshot && m->access() == Access::unknown)
        m->setAccess(Access::owner);
    co_return projection->snapshot.revision > 0 || !projection->pendingOperationIDs.empty();
}

// Each call gives a new id, even for the same capture, and each id must be released on its own.
// Without an account the lease is recorded, but no worker or flush starts.
QUuid CaptureGuideCoordinator::lease(const QString& captureID)
{
    const QString key = captureID.toLower();
    const QUuid id = KestraneFoundation::makeUUID();
    m_leases[id] = key;
    start(key);
    requestFlush(key);
    return id;
}

std::size_t CaptureGuideCoordinator::leaseCount(const QString& captureID) const
{
    const QString key = captureID.toLower();
    return static_cast<std::size_t>(
        std::count_if(m_leases.begin(), m_leases.end(), [&](const auto& entry) { return entry.second == key; }));
}

// An unknown or already released id is ignored. The worker ends with the capture's last lease, but
// a running flush is left alone, so stored edits still go out.
void CaptureGuideCoordinator::release(const QUuid& leaseID)
{
    const auto it = m_leases.find(leaseID);
    if (it == m_leases.end())
        return;
    const QString capture = it->second;
    m_leases.erase(it);
    for (const auto& [other, key] : m_leases) {
        if (key == capture)
            return;
    }
    if (auto worker = m_workers.find(capture); worker != m_workers.end()) {
        worker->second->cancel();
        m_workers.erase(worker);
    }
    if (m_playback && m_playback->sourceID())
        m_playback->stop();
    if (auto m = m_models.find(capture); m != m_models.end())
        m->second->setConnection(Connection::connecting);
}

void CaptureGuideCoordinator::start(const QString& captureID)
{
    const QString key = captureID.toLower();
    // A worker that has ended keeps its entry, so another lease does not reconnect a capture found
    // readOnly or missing. The entry goes with a change of online state, the last release or
    // invalidate.
    if (m_workers.count(key) || !m_accountID)
        return;
    const std::uint64_t owner = m_generation;
    QPointer<CaptureGuideCoordinator> self(this);
    auto job = KestraneDocuments::LifecycleTask::make();
    m_workers[key] = job;
    job->start([self, key, owner](std::stop_token stop) -> QCoro::Task<void> {
        // This lambda only returns the task. runConnection takes its arguments by value into its
        // own frame and so does not depend on the closure.
        if (!self)
            return Detail::nothing();
        return self->runConnection(key, owner, stop);
    });
}

// ---- Connection worker

QCoro::Task<void> CaptureGuideCoordinator::runConnection(QString captureID, std::uint64_t owner, std::stop_token stop)
{
    // Both pointers are watched, since the coordinator or the model can be destroyed while this
    // coroutine waits.
    QPointer<CaptureGuideCoordinator> self(this);
    QPointer<CaptureGuideViewModel> m = model(captureID);
    if (!m_isOnline) {
        m->setConnection(Connection::offline);
        co_return;
    }
    // Grows by one with each round and picks the next wait; a stream that returns after delivering
    // events puts it back to 0.
    int attempt = 0;
    for (;;) {
        if (stop.stop_requested() || stale(owner) || !m_isOnline)
            co_return;
        std::exception_ptr failure;
        try {
            // Each round fetches the full snapshot before it opens the stream, so changes made
            // while disconnected are picked up here.
            auto fetching = m_api->captureGuide(captureID, RequestContext{stop, std::nullopt});
            CaptureGuideSnapshot snapshot = co_await std::move(fetching);
            if (!self || stale(owner))
                co_return;
            m->setAccess(Access::owner);
            auto accepting = accept(std::move(snapshot), captureID, owner);
            co_await std::move(accepting);
            m->setConnection(Connection::connected);
            // Set only after accept, which highlights changes once this is true: the first load
            // therefore marks nothing as recently updated.
            m->setHasLoadedFromServer(true);
            // Holds the coordinator weakly and carries this worker's owner and stop, so that
            // receive can refuse events of a worker that has been replaced.
            CaptureGuideEventStream::Handler handler = [self, captureID, owner, stop](CaptureGuideEvent event) {
                if (!self)
                    return Detail::nothing();
                return self->receive(std::move(event), captureID, owner, stop);
            };
            auto streaming = m_events(captureID, std::move(handler), stop);
            const bool delivered = co_await std::move(streaming);
            if (!self || stale(owner))
                co_return;
            // Back to the shortest wait, 2 s before jitter, after a stream that worked. One that
            // ended without delivering lets the wait keep growing.
            if (delivered)
                attempt = 0;
            m->setConnection(Connection::reconnecting);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            if (Detail::isCancellation(failure) || stale(owner))
                co_return;
            switch (classify(failure)) {
            case FailureDisposition::authenticationLost:
                m_onAuthenticationLoss();
                co_return;
            // The server has answered, so the connection shows as connected and the access tells
            // the rest. The worker ends, as a retry would get the same answer until the access
            // changes.
            case FailureDisposition::readOnly:
                m->setAccess(Access::readOnly);
                m->setConnection(Connection::connected);
                co_return;
            case FailureDisposition::missing:
                m->setAccess(Access::missing);
                m->setConnection(Connection::connected);
                co_return;
            case FailureDisposition::offline:
                m->setConnection(Connection::offline);
                break;
            case FailureDisposition::terminal:
            case FailureDisposition::transient:
                // Failures with attempt 0 and 1 show reconnecting, and from attempt 2 on
                // unavailable. The retries go on regardless, for terminal failures too.
                m->setConnection(attempt < 2 ? Connection::reconnecting : Connection::unavailable);
                break;
            }
        }
        try {
            auto sleeping = m_sleep(connectionDelay(attempt, m_jitter()), stop);
            co_await std::move(sleeping);
        } catch (...) {
            co_return;
        }
        if (!self || stop.stop_requested())
            co_return;
        ++attempt;
    }
}

// Stores a server snapshot, publishes the resulting projection and marks what changed. When the
// generation has moved on it throws CancellationError rather than returning, so a caller cannot
// carry on with old state.
QCoro::Task<void> CaptureGuideCoordinator::accept(CaptureGuideSnapshot snapshot, QString captureID, std::uint64_t owner)
{
    QPointer<CaptureGuideCoordinator> self(this);
    QPointer<CaptureGuideViewModel> m = model(captureID);
    // A copy, taken before publish replaces the model's projection; the comparison at the end
    // needs the old state.
    const CaptureGuideSnapshot previous = m->projection().snapshot;
    auto storing = m_repository->accept(std::move(snapshot), captureID);
    const bool stored = co_await std::move(storing);
    if (!self || stale(owner))
        throw CancellationError();
    auto publishing = publish(captureID, owner);
    co_await std::move(publishing);
    // Nothing is highlighted when the repository did not store the snapshot or when this is the
    // first load.
    if (!stored || !m || !m->hasLoadedFromServer())
        co_return;
    std::map<QString, const CaptureGuideItem*> before;
    // Kept in a named variable because the map holds pointers into it.
    const auto previousItems = previous.items();
    for (const auto& item : previousItems)
        before.emplace(item.id, &item);
    std::set<QString> changed;
    for (const auto& item : m->projection().snapshot.items()) {
        const auto it = before.find(item.id);
        // An item counts as changed when it is new or when its title, detail or component differs.
        // One that has vanished does not, since the loop runs over the new list.
        if (it == before.end() || it->second->title != item.title || it->second->detail != item.detail
            || !(it->second->component == item.component))
            changed.insert(item.id);
    }
    if (!changed.empty())
        highlight(captureID, std::move(changed));
}

// A second call replaces the ids and restarts the clear timer; without the cancel, the first timer
// would wipe the newer set too early. captureID must already be in lower case, as it is used
// directly as a key.
void CaptureGuideCoordinator::highlight(const QString& captureID, std::set<QString> itemIDs)
{
    model(captureID)->setRecentlyUpdatedItemIDs(itemIDs);
    if (auto it = m_updateClearTasks.find(captureID); it != m_updateClearTasks.end()) {
        it->second->cancel();
        m_updateClearTasks.erase(it);
    }
    QPointer<CaptureGuideCoordinator> self(this);
    auto job = KestraneDocuments::LifecycleTask::make();
    m_updateClearTasks[captureID] = job;
    Sleeper sleep = m_sleep;
    job->start([self, sleep, captureID](std::stop_token stop) -> QCoro::Task<void> {
        try {
            auto sleeping = sleep(highlightDuration, stop);
            co_await std::move(sleeping);
        } catch (...) {
            co_return;
        }
        if (!self)
            co_return;
        if (auto m = self->m_models.find(captureID); m != self->m_models.end())
            m->second->setRecentlyUpdatedItemIDs({});
    });
}

// Takes one event of the stream: a snapshot to accept, or a heartbeat that only names a revision.
// For a replaced worker it throws CancellationError, which runConnection takes as a quiet end.
QCoro::Task<void> CaptureGuideCoordinator::receive(CaptureGuideEvent event, QString captureID, std::uint64_t owner,
                                                   std::stop_token stop)
{
    if (stale(owner) || stop.stop_requested())
        throw CancellationError();
    QPointer<CaptureGuideCoordinator> self(this);
    QPointer<CaptureGuideViewModel> m = model(captureID);
    if (auto* snapshot = std::get_if<CaptureGuideSnapshot>(&event)) {
        auto accepting = accept(std::move(*snapshot), captureID, owner);
        co_await std::move(accepting);
    } else {
        const auto& heartbeat = std::get<CaptureGuideHeartbeat>(event);
        if (heartbeat.captureID.compare(captureID, Qt::CaseInsensitive) != 0)
            throw CaptureGuideError::invalidSnapshot();
        // A higher revision in the heartbeat means the model is behind, so the guide is fetched.
        // With 5 shown, heartbeat 7 fetches and heartbeat 5 does not.
        if (m->projection().snapshot.revision < heartbeat.revision) {
            auto fetching = m_api->captureGuide(captureID, RequestContext{stop, std::nullopt});
            CaptureGuideSnapshot fresh = co_await std::move(fetching);
            if (!self || stale(owner))
                throw CancellationError();
            auto accepting = accept(std::move(fresh), captureID, owner);
            co_await std::move(accepting);
        }
    }
    if (!self || stale(owner) || stop.stop_requested() || !m)
        throw CancellationError();
    // This also clears an offline state that a failing flush may have set while the stream was
    // still alive.
    m->setConnection(Connection::connected);
}

// Reads the repository's projection again and hands it to the model. command, accept, flush and
// addNote all come through here, so the undo state is settled in one place.
QCoro::Task<void> CaptureGuideCoordinator::publish(QString captureID, std::uint64_t owner)
{
    QPointer<CaptureGuideCoordinator> self(this);
    auto reading = m_repository->projection(captureID);
    CaptureGuideProjection projection = co_await std::move(reading);
    if (!self || stale(owner))
        throw CancellationError();
    CaptureGuideViewModel* m = model(captureID);
    // Read before setProjection overwrites it. With a and b hidden before and only b now, ended is
    // [a]: an undo offer for a is withdrawn and itemsRestored names a.
    const std::vector<CaptureGuideItem> hiddenBefore = m->projection().snapshot.hiddenItems();
    m->setProjection(projection);
    // A hidden item shown again or gone, whoever made it so (another
    // client's restore on the stream, a hide refused): its hide can no
    // longer be undone.
    std::set<QString> stillHidden;
    for (const CaptureGuideItem& item : projection.snapshot.hiddenItems())
        stillHidden.insert(item.id);
    QStringList ended;
    for (const CaptureGuideItem& item : hiddenBefore)
        if (stillHidden.count(item.id) == 0)
            ended << item.id;
    if (ended.isEmpty())
        co_return;
    if (m->undoItemID() && ended.contains(*m->undoItemID()))
        m->setUndoItemID(std::nullopt);
    emit itemsRestored(captureID, ended);
}

// ---- Edits

std::map<QString, QString> CaptureGuideCoordinator::optionLabels(const CaptureGuideComponent& component)
{
    std::map<QString, QString> labels;
    // Choices send their labels along with the ids. Other kinds give an empty map, which the
    // callers leave out of the mutation.
    if (component.kind == CaptureGuideComponent::Kind::singleSelect || component.kind == CaptureGuideComponent::Kind::multiSelect) {
        for (const auto& option : component.options)
            labels.emplace(option.id, option.label);
    }
    return labels;
}

// Queues an answer; without owner access the call is dropped silently, as in hide and restore.
// definitionRevision records which form of the item was answered. The expected answer revision is
// left to flush, which looks it up when sending.
void CaptureGuideCoordinator::respond(const QString& captureID, const CaptureGuideItem& item, const CaptureGuideResponse& response)
{
    auto* m = model(captureID);
    if (m->access() != Access::owner)
        return;
    const auto labels = optionLabels(item.component);
    m->setUndoItemID(std::nullopt);
    CaptureGuideMutation mutation = itemMutation(captureID, CaptureGuideMutationAction::respond, item.id);
    mutation.response = response;
    mutation.definitionRevision = item.definitionRevision;
    if (!labels.empty())
        mutation.selectedOptionLabels = labels;
    enqueue(std::move(mutation));
}

// Fills the fields that edits of one item share. The new operationId stays with the change through
// retries; flush uses it to match the receipt and to mark the change completed.
CaptureGuideMutation CaptureGuideCoordinator::itemMutation(const QString& captureID, CaptureGuideMutationAction action,
                                                           const QString& itemID)
{
    CaptureGuideMutation mutation;
    mutation.operationId = newID();
    mutation.captureId = captureID.toLower();
    mutation.action = action;
    mutation.itemId = itemID;
    return mutation;
}

void CaptureGuideCoordinator::hide(const QString& captureID, const QString& itemID)
{
    auto* m = model(captureID);
    if (m->access() != Access::owner)
        return;
    enqueue(itemMutation(captureID, CaptureGuideMutationAction::hide, itemID));
    // There is one undo slot per model, so a later hide replaces this id and the earlier one is no
    // longer offered for undo.
    m->setUndoItemID(itemID);
}

void CaptureGuideCoordinator::restore(const QString& captureID, const QString& itemID)
{
    auto* m = model(captureID);
    if (m->access() != Access::owner)
        return;
    enqueue(itemMutation(captureID, CaptureGuideMutationAction::restore, itemID));
    m->setUndoItemID(std::nullopt);
    // Emitted at once, without waiting for the repository. publish may name the same item again
    // when it sees it leave the hidden list, so receivers must cope with a repeat.
    emit itemsRestored(captureID, {itemID});
}

void CaptureGuideCoordinator::restoreAllHidden(const QString& captureID)
{
    auto* m = model(captureID);
    if (m->access() != Access::owner)
        return;
    QStringList restored;
    // One mutation per item, and command keeps them in this order. With nothing hidden, the undo
    // slot is still cleared and an empty list emitted.
    for (const auto& item : m->projection().snapshot.hiddenItems()) {
        enqueue(itemMutation(captureID, CaptureGuideMutationAction::restore, item.id));
        restored << item.id;
    }
    m->setUndoItemID(std::nullopt);
    emit itemsRestored(captureID, restored);
}

// Unlike the other edits, this awaits the repository itself instead of going through command.
// Failures therefore reach the caller as exceptions, and the note does not wait for earlier
// commands.
QCoro::Task<void> CaptureGuideCoordinator::addNote(QString captureID, QString text, std::optional<QString> sectionID,
                                                   std::vector<QString> mediaIDs)
{
    const QString key = captureID.toLower();
    auto* m = model(key);
    if (m->access() != Access::owner)
        throw CaptureGuideError::readOnly();
    if (!m_accountID)
        throw CaptureGuideError::inactive();
    const std::uint64_t owner = m_generation;
    m->setUndoItemID(std::nullopt);
    CaptureGuideMutation mutation;
    mutation.operationId = newID();
    mutation.captureId = key;
    mutation.action = CaptureGuideMutationAction::note;
    mutation.clientNoteId = newID();
    mutation.text = text.trimmed();
    mutation.sectionId = std::move(sectionID);
    if (!mediaIDs.empty())
        mutation.mediaIds = std::move(mediaIDs);
    QPointer<CaptureGuideCoordinator> self(this);
    auto enqueuing = m_repository->enqueue(std::move(mutation));
    co_await std::move(enqueuing);
    // The repository has already taken the note at this point; the exception only keeps this call
    // from publishing under a newer generation.
    if (!self || stale(owner))
        throw CancellationError();
    auto publishing = publish(key, owner);
    co_await std::move(publishing);
    requestFlush(key);
}

// Replaces a conflicted answer by a new change with the same content. The answer is taken from the
// shown item before the old change is discarded, because the discard may alter what the projection
// shows.
void CaptureGuideCoordinator::keepConflictedAnswer(const QString& captureID, const QString& itemID)
{
    auto* m = model(captureID);
    const auto conflicted = m->projection().conflictedResponses.find(itemID);
    if (conflicted == m->projection().conflictedResponses.end())
        return;
    const QString operationID = conflicted->second;
    const auto items = m->projection().snapshot.items();
    const auto item = std::find_if(items.begin(), items.end(), [&](const CaptureGuideItem& i) { return i.id == itemID; });
    if (item == items.end())
        return;
    // Stays empty for a single choice with nothing selected and for kinds not listed; the old
    // change is then discarded and nothing is sent in its place.
    std::optional<CaptureGuideResponse> answer;
    const auto& component = item->component;
    switch (component.kind) {
    case CaptureGuideComponent::Kind::checkbox: answer = CaptureGuideResponse::checkbox(component.checked); break;
    case CaptureGuideComponent::Kind::singleSelect:
        if (component.selectedOptionId)
            answer = CaptureGuideResponse::singleSelect(component.selectedOptionId);
        break;
    case CaptureGuideComponent::Kind::multiSelect: answer = CaptureGuideResponse::multiSelect(component.selectedOptionIds); break;
    default: break;
    }
    const QString key = captureID.toLower();
    auto repository = m_repository;
    command(key, [repository, key, operationID, itemID, answer]() -> QCoro::Task<void> {
        auto discarding = repository->discardChange(key, operationID);
        co_await std::move(discarding);
        if (!answer)
            co_return;
        // Read again after the discard: the new mutation needs the item's present
        // definitionRevision and labels, and an item that is gone gets no answer.
        auto reading = repository->projection(key);
        const CaptureGuideProjection current = co_await std::move(reading);
        const auto items = current.snapshot.items();
        const auto it = std::find_if(items.begin(), items.end(), [&](const CaptureGuideItem& i) { return i.id == itemID; });
        if (it == items.end())
            co_return;
        // The lambda captures no this, which works because itemMutation and optionLabels are
        // static.
        CaptureGuideMutation mutation = itemMutation(key, CaptureGuideMutationAction::respond, itemID);
        mutation.response = answer;
        mutation.definitionRevision = it->definitionRevision;
        const auto labels = optionLabels(it->component);
        if (!labels.empty())
            mutation.selectedOptionLabels = labels;
        auto enqueuing = repository->enqueue(std::move(mutation));
        co_await std::move(enqueuing);
    });
}

void CaptureGuideCoordinator::discardConflictedAnswer(const QString& captureID, const QString& itemID)
{
    const auto& conflicted = model(captureID)->projection().conflictedResponses;
    const auto it = conflicted.find(itemID);
    if (it == conflicted.end())
        return;
    const QString key = captureID.toLower();
    auto repository = m_repository;
    // The operation id is copied into the closure, because the map it comes from may be replaced
    // before the command's turn comes.
    command(key, [repository, key, operationID = it->second]() { return repository->discardChange(key, operationID); });
}

void CaptureGuideCoordinator::retryFailedChanges(const QString& captureID)
{
    const QString key = captureID.toLower();
    auto repository = m_repository;
    // The flush that command requests afterwards does the sending; an earlier one stopped at the
    // permanently failed head.
    command(key, [repository, key]() { return repository->retryFailedChanges(key); });
}

void CaptureGuideCoordinator::updatePresentation(const QString& captureID,
                                                 const std::function<void(CaptureGuidePresentation&)>& change)
{
    auto* m = model(captureID);
    m->updatePresentation(change);
    const QString key = captureID.toLower();
    auto repository = m_repository;
    // Saves the presentation as it is at this call. Two quick changes are saved in order, so the
    // later one stands.
    command(key, [repository, key, presentation = m->projection().presentation]() {
        return repository->savePresentation(presentation, key);
    });
}

void CaptureGuideCoordinator::enqueue(CaptureGuideMutation mutation)
{
    auto repository = m_repository;
    const QString key = mutation.captureId;
    command(key, [repository, mutation = std::move(mutation)]() { return repository->enqueue(mutation); });
}

// Runs repository operations one at a time in call order, across all captures. With A and B
// unfinished, C waits for both, and a failed one does not block those behind it. Without an
// account the operation is dropped.
void CaptureGuideCoordinator::command(const QString& captureID, Operation operation)
{
    if (!m_accountID)
        return;
    const std::uint64_t owner = m_generation;
    const QString key = captureID.toLower();
    const QUuid id = KestraneFoundation::makeUUID();
    std::vector<Job> before;
    for (const auto& [other, job] : m_commands)
        before.push_back(job);
    QPointer<CaptureGuideCoordinator> self(this);
    auto job = KestraneDocuments::LifecycleTask::make();
    // Entered in the map before start, so the job can find and erase its own entry even if it runs
    // through at once.
    m_commands[id] = job;
    // Weak, since a body that held its own job strongly would form a cycle and could keep it from
    // being freed.
    std::weak_ptr<KestraneDocuments::LifecycleTask> weakJob = job;
    // A coroutine lambda keeps its captures in the closure, not in the coroutine frame, so the
    // closure has to stay alive until the body ends.
    job->start([self, before, operation, key, owner, id, weakJob](std::stop_token stop) -> QCoro::Task<void> {
        for (const auto& earlier : before) {
            auto ending = earlier->finished();
            co_await std::move(ending);
        }
        if (!self)
            co_return;
        std::exception_ptr failure;
        // An operation whose turn comes after invalidate is skipped, so it cannot write into the
        // next account's data.
        if (!self->stale(owner) && !stop.stop_requested()) {
            try {
                auto running = operation();
                co_await std::move(running);
                if (self && !self->stale(owner) && !stop.stop_requested()) {
                    auto publishing = self->publish(key, owner);
                    co_await std::move(publishing);
                    if (self)
                        self->requestFlush(key);
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (!self)
            co_return;
        // Shown only while the generation that made the edit is still current; a cancellation is
        // not reported as a failure.
        if (failure && !Detail::isCancellation(failure) && !self->stale(owner))
            self->model(key)->setErrorMessage(Detail::saveFailedMessage);
        const auto it = self->m_commands.find(id);
        if (it != self->m_commands.end() && it->second == weakJob.lock())
            self->m_commands.erase(it);
    });
}

// ---- Flush

void CaptureGuideCoordinator::requestFlush(const QString& captureID)
{
    const QString key = captureID.toLower();
    if (!m_accountID || !m_isOnline)
        return;
    // One flush runs per capture. A request made meanwhile is noted, because the running flush may
    // already have read the queue as empty. Several such requests lead to one further run.
    if (m_flushes.count(key)) {
        m_flushRequested.insert(key);
        return;
    }
    const std::uint64_t owner = m_generation;
    QPointer<CaptureGuideCoordinator> self(this);
    auto job = KestraneDocuments::LifecycleTask::make();
    m_flushes[key] = job;
    std::weak_ptr<KestraneDocuments::LifecycleTask> weakJob = job;
    job->start([self, key, owner, weakJob](std::stop_token stop) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto flushing = self->flush(key, owner, stop);
        co_await std::move(flushing);
        if (!self)
            co_return;
        // Erases only its own entry: after invalidate the slot may be empty or belong to a newer
        // flush.
        const auto it = self->m_flushes.find(key);
        if (it == self->m_flushes.end() || it->second != weakJob.lock())
            co_return;
        self->m_flushes.erase(it);
        if (self->m_flushRequested.erase(key))
            self->requestFlush(key);
    });
}

// Sends the capture's queue from the head, one change at a time, so the server gets the edits in
// queue order. It ends on an empty queue, on a failure that a retry will not cure, or when
// offline, stopped or stale; otherwise it waits and tries again.
QCoro::Task<void> CaptureGuideCoordinator::flush(QString captureID, std::uint64_t owner, std::stop_token stop)
{
    QPointer<CaptureGuideCoordinator> self(this);
    int failures = 0;
    for (;;) {
        if (stop.stop_requested() || stale(owner) || !m_isOnline)
            co_return;
        std::vector<CaptureGuidePendingMutation> queue;
        try {
            // Read afresh on each pass, as edits may have been added or discarded during the last
            // wait.
            auto reading = m_repository->pendingMutations(captureID);
            queue = co_await std::move(reading);
        } catch (...) {
            co_return;
        }
        if (!self || stale(owner) || queue.empty())
            co_return;
        const CaptureGuidePendingMutation head = queue.front();
        // A failed head holds back everything behind it until it is retried or discarded.
        if (head.state == CaptureGuidePendingState::permanentlyFailed)
            co_return;
        // A copy: the revision set below belongs to this attempt and is not written back to the
        // queue.
        CaptureGuideMutation sent = head.mutation;
        std::exception_ptr failure;
        bool stopped = false;
        try {
            if (sent.action == CaptureGuideMutationAction::respond && sent.itemId) {
                // Looked up at sending time, because an earlier answer from the same queue may
                // have raised it. No known revision counts as 0.
                auto reading = m_repository->serverAnswerRevision(captureID, *sent.itemId);
                const std::optional<std::int64_t> revision = co_await std::move(reading);
                sent.expectedAnswerRevision = revision.value_or(0);
            }
            if (!self || stale(owner)) {
                stopped = true;
            } else {
                auto sending = m_api->applyCaptureGuideMutation(sent, RequestContext{stop, std::nullopt});
                const CaptureGuideMutationReceipt receipt = co_await std::move(sending);
                if (!self || stale(owner)) {
                    stopped = true;
                } else {
                    // A receipt for another operation is treated as a failure before its snapshot
                    // can be stored.
                    if (receipt.operationId.compare(sent.operationId, Qt::CaseInsensitive) != 0)
                        throw CaptureGuideError::invalidSnapshot();
                    // The snapshot is stored before the change is completed. If something fails in
                    // between, the change is still queued and goes out again with the same
                    // operationId.
                    auto accepting = accept(receipt.snapshot, captureID, owner);
                    co_await std::move(accepting);
                    auto completing = m_repository->markCompleted(captureID, sent.operationId);
                    co_await std::move(completing);
                    if (!self || stale(owner)) {
                        stopped = true;
                    } else {
                        // accept published while the change was still pending; this publishes the
                        // state without it.
                        auto publishing = publish(captureID, owner);
                        co_await std::move(publishing);
                    }
                }
            }
        } catch (...) {
            // Kept for later, since co_await is not allowed inside a catch handler and the
            // handling below has to wait for the repository.
            failure = std::current_exception();
        }
        if (!self || stopped)
            co_return;
        if (!failure) {
            failures = 0;
            continue;
        }
        if (Detail::isCancellation(failure) || stale(owner))
            co_return;

        const auto disposition = classify(failure);
        // Stays empty for offline and transient failures, which are marked as an attempt without a
        // class. A 403 or 404 becomes terminal, a 409 conflict.
        std::optional<CaptureGuideFailureClass> failureClass;
        if (disposition == FailureDisposition::readOnly || disposition == FailureDisposition::missing)
            failureClass = CaptureGuideFailureClass::terminal;
        else if (disposition == FailureDisposition::terminal)
            failureClass = Detail::isConflict(failure) ? CaptureGuideFailureClass::conflict : CaptureGuideFailureClass::terminal;
        // Returns before markAttempt, so the change stays queued unmarked and a later flush can
        // send it.
        if (disposition == FailureDisposition::authenticationLost) {
            m_onAuthenticationLoss();
            co_return;
        }
        try {
            auto marking = m_repository->markAttempt(captureID, sent.operationId, failureClass);
            co_await std::move(marking);
        } catch (...) {
        }
        if (!self)
            co_return;
        if (disposition == FailureDisposition::readOnly || disposition == FailureDisposition::missing
            || disposition == FailureDisposition::terminal) {
            if (disposition == FailureDisposition::readOnly)
                model(captureID)->setAccess(Access::readOnly);
            try {
                // After a conflict the current guide is fetched, so the model shows the state that
                // the answer collided with. If that fails, the publish below still brings the
                // marked change to the model.
                if (failureClass == CaptureGuideFailureClass::conflict) {
                    auto fetching = m_api->captureGuide(captureID, RequestContext{stop, std::nullopt});
                    CaptureGuideSnapshot current = co_await std::move(fetching);
                    if (self && !stale(owner)) {
                        auto accepting = accept(std::move(current), captureID, owner);
                        co_await std::move(accepting);
                    }
                }
            } catch (...) {
            }
            try {
                if (self && !stale(owner)) {
                    auto publishing = publish(captureID, owner);
                    co_await std::move(publishing);
                }
            } catch (...) {
            }
            co_return;
        }
        if (disposition == FailureDisposition::offline)
            model(captureID)->setConnection(Connection::offline);
        try {
            // The first wait uses failures 0, which is 2 s before jitter. A success resets the
            // count, so each run of failures starts from the short wait.
            auto sleeping = m_sleep(flushDelay(failures, m_jitter()), stop);
            co_await std::move(sleeping);
        } catch (...) {
            co_return;
        }
        if (!self || stop.stop_requested())
            co_return;
        ++failures;
        if (stale(owner) || !m_isOnline)
            co_return;
    }
}

// ---- Sources

QCoro::Task<CaptureGuideSource> CaptureGuideCoordinator::source(QString captureID, CaptureGuideEvidence evidence, std::stop_token stop)
{
    if (!m_accountID)
        throw CaptureGuideError::inactive();
    const std::uint64_t owner = m_generation;
    const QString key = captureID.toLower();
    QPointer<CaptureGuideCoordinator> self(this);
    // Offline, the model's details are tried first, then the repository's cache; with neither, the
    // request goes out anyway. Online the server is asked each time and the cache is only written.
    if (!m_isOnline) {
        if (auto m = m_models.find(key); m != m_models.end()) {
            const auto& details = m->second->sourceDetails();
            if (auto it = details.find(evidence.sourceId); it != details.end())
                co_return it->second;
        }
        auto reading = m_repository->cachedSource(key, evidence.sourceId);
        const std::optional<CaptureGuideSource> cached = co_await std::move(reading);
        if (cached)
            co_return *cached;
        if (!self)
            throw CancellationError();
    }
    auto fetching = m_api->captureGuideSource(key, evidence.sourceKind, evidence.sourceId, RequestContext{stop, std::nullopt});
    CaptureGuideSource fetched = co_await std::move(fetching);
    // A source that belongs to another capture is refused in the same way as a stale result,
    // before it reaches the cache.
    if (!self || stale(owner) || fetched.captureId.compare(key, Qt::CaseInsensitive) != 0)
        throw CancellationError();
    auto caching = m_repository->cacheSource(fetched);
    co_await std::move(caching);
    if (!self || stale(owner) || stop.stop_requested())
        throw CancellationError();
    // Kept on the model as well, so that an offline call can answer without reading the
    // repository.
    model(key)->updateSourceDetail(evidence.sourceId, fetched);
    co_return fetched;
}

} // namespace KestraneMac
