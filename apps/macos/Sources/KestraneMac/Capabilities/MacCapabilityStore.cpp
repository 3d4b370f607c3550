/*
 * Keeps the last known state of the capture kinds and signals its changes. Requests form a chain:
 * each run waits for the completion before it, asks the client, applies the result and then
 * completes its own, which wakes its callers. A refresh reads the kinds in turn and drops a
 * reading when the kind's version moved meanwhile. These coroutines can outlive the store, so they
 * check a QPointer after a suspension before they touch it again.
 */
#include <KestraneMac/Capabilities/MacCapabilityStore.h>

#include <KestraneMac/Capabilities/MacCapabilityStoreCompletion.h>
#include <KestraneMac/Capabilities/MacSystemCapabilityClient.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneFoundation/StartupDeferral.h>

#include <QPointer>

namespace KestraneMac {

MacCapabilityStore::MacCapabilityStore(std::shared_ptr<MacSystemCapabilityProviding> client, QObject* parent)
    : QObject(parent), m_client(std::move(client))
{
    // The system audio's reading asks the sound server: during a start it
    // comes after the first frame, and only for the kinds nothing has set by then.
    KestraneFoundation::StartupDeferral::afterFirstFrame(this, [this] {
        bool changed = false;
        for (CapturePermissionKind kind : allCapturePermissionKinds) {
            if (m_states.count(kind))
                continue;
            if (const std::optional<MacCapabilityState> initial = m_client->initialState(kind)) {
                // Written without advancing the version, so a refresh already under way may still
                // replace this early reading.
                m_states[kind] = *initial;
                changed = true;
            }
        }
        if (changed)
            emit statesChanged();
    });
}

MacCapabilityStore::~MacCapabilityStore() = default;

std::optional<MacCapabilityState> MacCapabilityStore::state(CapturePermissionKind kind) const
{
    const auto found = m_states.find(kind);
    if (found == m_states.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::uint64_t> MacCapabilityStore::stateVersion(CapturePermissionKind kind) const
{
    const auto found = m_stateVersions.find(kind);
    if (found == m_stateVersions.end())
        return std::nullopt;
    return found->second;
}

void MacCapabilityStore::advanceStateVersion(CapturePermissionKind kind)
{
    // The first advance gives 1, so a refresh that saw no version before it still notices the
    // change.
    auto [entry, inserted] = m_stateVersions.try_emplace(kind, 0);
    Q_UNUSED(inserted);
    ++entry->second;
}

void MacCapabilityStore::applyState(MacCapabilityState state, CapturePermissionKind kind)
{
    const auto found = m_states.find(kind);
    if (found != m_states.end() && found->second == state)
        return;
    // Taken before the assignment below overwrites the entry, since the log line needs the old
    // state.
    const QString previous = found == m_states.end() ? QStringLiteral("unknown") : rawValue(found->second);
    m_states[kind] = state;
    emit statesChanged();
    if (state == MacCapabilityState::available && m_permissionsRequiringRestart.count(kind)) {
        // A copy is edited because the setter compares it with the member; a change made in place
        // would look like no change and send no signal.
        auto kinds = m_permissionsRequiringRestart;
        kinds.erase(kind);
        setPermissionsRequiringRestart(std::move(kinds));
    }
    qCInfo(KestraneLog::app()).noquote()
        << QStringLiteral("Capability changed; capability=%1 from=%2 to=%3")
               .arg(capturePermissionTitle(kind), previous, rawValue(state));
}

void MacCapabilityStore::applyResult(MacCapabilityRequestResult result, CapturePermissionKind kind)
{
    switch (result) {
    case MacCapabilityRequestResult::available: {
        // Cleared here as well, because applyState returns early when the kind is already
        // available.
        auto kinds = m_permissionsRequiringRestart;
        kinds.erase(kind);
        setPermissionsRequiringRestart(std::move(kinds));
        applyState(MacCapabilityState::available, kind);
        return;
    }
    case MacCapabilityRequestResult::restartRequired: {
        // The mark is set before the state, so a listener to statesChanged can already tell this
        // denial from a plain one.
        auto kinds = m_permissionsRequiringRestart;
        kinds.insert(kind);
        setPermissionsRequiringRestart(std::move(kinds));
        applyState(MacCapabilityState::denied, kind);
        return;
    }
    // Here and in the two cases below, a restart mark set earlier stays until the kind becomes
    // available.
    case MacCapabilityRequestResult::denied:
        applyState(MacCapabilityState::denied, kind);
        return;
    case MacCapabilityRequestResult::restricted:
        applyState(MacCapabilityState::restricted, kind);
        return;
    case MacCapabilityRequestResult::unavailable:
        applyState(MacCapabilityState::unavailable, kind);
        return;
    }
}

void MacCapabilityStore::setRequestingPermission(std::optional<CapturePermissionKind> kind)
{
    if (m_requestingPermission == kind)
        return;
    m_requestingPermission = kind;
    emit requestingPermissionChanged();
}

void MacCapabilityStore::setPermissionsRequiringRestart(std::set<CapturePermissionKind> kinds)
{
    if (m_permissionsRequiringRestart == kinds)
        return;
    m_permissionsRequiringRestart = std::move(kinds);
    emit permissionsRequiringRestartChanged();
}

void MacCapabilityStore::openSettings(CapturePermissionKind kind)
{
    m_client->openSettings(kind);
}

void MacCapabilityStore::markUnavailable(CapturePermissionKind kind)
{
    // Advanced even when the state stays the same, so a refresh that began its reading earlier
    // cannot put the old state back.
    advanceStateVersion(kind);
    applyState(MacCapabilityState::unavailable, kind);
}

namespace {

// The parameters are taken by value because the run is detached: its frame must keep the client
// and completions alive by itself.
QCoro::Task<void> capabilityStoreRunRequest(QPointer<MacCapabilityStore> store,
                                            std::shared_ptr<MacSystemCapabilityProviding> client,
                                            CapturePermissionKind kind,
                                            std::shared_ptr<MacCapabilityStoreCompletion> predecessor,
                                            std::shared_ptr<MacCapabilityStoreCompletion> completion,
                                            std::function<void(MacCapabilityStore&, MacCapabilityRequestResult)> apply,
                                            std::function<void(MacCapabilityStore&, bool)> markRequesting)
{
    if (predecessor)
        co_await predecessor->wait();
    // The store went away while this request was queued: the client is not asked, but waiting
    // callers still get an answer.
    if (!store) {
        completion->complete(MacCapabilityRequestResult::unavailable);
        co_return;
    }
    markRequesting(*store, true);
    const MacCapabilityRequestResult result = co_await client->requestAccess(kind);
    if (store) {
        apply(*store, result);
        markRequesting(*store, false);
    }
    // Completed last, so callers that resume find the new state already applied.
    completion->complete(result);
}

} // namespace

QCoro::Task<MacCapabilityRequestResult> MacCapabilityStore::requestAccess(CapturePermissionKind kind)
{
    if (const auto found = m_requestTasks.find(kind); found != m_requestTasks.end()) {
        // Copied out of the map, because the first caller may erase the entry while this one
        // waits.
        auto completion = found->second.completion;
        co_return co_await completion->wait();
    }
    // Advanced here and again with the result. A refresh that read version 1 during the request
    // finds 2 afterwards and drops its reading, just as one begun before the request does.
    advanceStateVersion(kind);
    const QUuid id = QUuid::createUuid();
    // Read before the tail is replaced below; a request that picked up its own completion would
    // wait for itself forever.
    auto predecessor = m_requestQueueTail;
    auto completion = std::make_shared<MacCapabilityStoreCompletion>();
    // Registered before the run starts, since the run can emit signals inside the call, and a
    // handler asking for the same kind must find this entry to join it.
    m_requestTasks[kind] = PendingRequest{id, completion};
    m_requestQueueTail = completion;

    // Runs detached: it finishes (and answers joined callers) even when this
    // caller goes away.
    capabilityStoreRunRequest(
        QPointer<MacCapabilityStore>(this), m_client, kind, predecessor, completion,
        [kind](MacCapabilityStore& store, MacCapabilityRequestResult result) {
            store.advanceStateVersion(kind);
            store.applyResult(result, kind);
        },
        [kind](MacCapabilityStore& store, bool starting) {
            if (starting)
                store.setRequestingPermission(kind);
            else if (store.m_requestingPermission == kind)
                store.setRequestingPermission(std::nullopt);
        });

    QPointer<MacCapabilityStore> self(this);
    const MacCapabilityRequestResult result = co_await completion->wait();
    if (self) {
        const auto found = m_requestTasks.find(kind);
        // The id makes sure that only this call's own entry is removed, not one a newer request
        // for the kind has put there.
        if (found != m_requestTasks.end() && found->second.id == id)
            m_requestTasks.erase(found);
        // Left alone when a later request has queued behind this one; without that tail the next
        // request would run beside it.
        if (m_requestQueueTail == completion)
            m_requestQueueTail.reset();
    }
    co_return result;
}

QCoro::Task<void> MacCapabilityStore::refresh()
{
    // A joining caller shares the running pass, whose microphone reading may be older than the
    // call.
    if (m_refreshTask) {
        auto running = m_refreshTask;
        co_await running->wait();
        co_return;
    }
    auto completion = std::make_shared<MacCapabilityStoreCompletion>();
    m_refreshTask = completion;
    QPointer<MacCapabilityStore> self(this);
    // Held locally so that the client survives if the store is destroyed during the await below.
    auto client = m_client;
    for (CapturePermissionKind kind : allCapturePermissionKinds) {
        if (!self)
            break;
        // Taken for each kind just before its reading, so a request that ended while an earlier
        // kind was read does not void this one.
        const std::optional<std::uint64_t> before = stateVersion(kind);
        MacCapabilityState state;
        if (kind == CapturePermissionKind::systemAudio)
            state = co_await client->refreshSystemAudioState();
        else
            state = client->state(kind);
        if (!self)
            break;
        // A request or markUnavailable meanwhile wins over this reading.
        if (stateVersion(kind) == before)
            applyState(state, kind);
    }
    // Cleared before completing, so a woken caller that refreshes again starts a new pass instead
    // of joining this finished one.
    if (self && m_refreshTask == completion)
        m_refreshTask.reset();
    // Reached also when the store is gone, so that joined callers are released.
    completion->complete();
}

} // namespace KestraneMac
