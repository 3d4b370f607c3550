#pragma once

#include <KestraneMac/Capabilities/MacCapabilityState.h>

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace KestraneMac {

class MacSystemCapabilityProviding;
class MacCapabilityStoreCompletion;

// The one store of the capture sources' permission states. Requests run one at
// a time in the order first asked for; concurrent callers for one kind share a
// request; a refresh never overwrites what a request or markUnavailable set
// meanwhile. Main thread only.
class MacCapabilityStore final : public QObject {
    Q_OBJECT

public:
    using States = std::map<CapturePermissionKind, MacCapabilityState>;

    // Starts from the client's initial reading of every kind, so that no kind
    // the client can tell at once starts as checking; during a start, from
    // the first frame on (StartupDeferral).
    explicit MacCapabilityStore(std::shared_ptr<MacSystemCapabilityProviding> client, QObject* parent = nullptr);
    ~MacCapabilityStore() override;

    const States& states() const { return m_states; }
    std::optional<MacCapabilityState> state(CapturePermissionKind kind) const;
    std::optional<CapturePermissionKind> requestingPermission() const { return m_requestingPermission; }
    const std::set<CapturePermissionKind>& permissionsRequiringRestart() const { return m_permissionsRequiringRestart; }

    QCoro::Task<void> refresh();
    QCoro::Task<MacCapabilityRequestResult> requestAccess(CapturePermissionKind kind);
    void openSettings(CapturePermissionKind kind);
    // A granted source without a usable device.
    void markUnavailable(CapturePermissionKind kind);

    // The kind's version: absent before its first advance.
    std::optional<std::uint64_t> stateVersion(CapturePermissionKind kind) const;
    bool hasRequestInFlight(CapturePermissionKind kind) const { return m_requestTasks.count(kind) != 0; }

signals:
    void statesChanged();
    void requestingPermissionChanged();
    void permissionsRequiringRestartChanged();

private:
    struct PendingRequest {
        QUuid id;
        std::shared_ptr<MacCapabilityStoreCompletion> completion;
    };

    void advanceStateVersion(CapturePermissionKind kind);
    void applyState(MacCapabilityState state, CapturePermissionKind kind);
    void applyResult(MacCapabilityRequestResult result, CapturePermissionKind kind);
    void setRequestingPermission(std::optional<CapturePermissionKind> kind);
    void setPermissionsRequiringRestart(std::set<CapturePermissionKind> kinds);

    States m_states;
    std::optional<CapturePermissionKind> m_requestingPermission;
    std::set<CapturePermissionKind> m_permissionsRequiringRestart;
    std::shared_ptr<MacSystemCapabilityProviding> m_client;
    std::shared_ptr<MacCapabilityStoreCompletion> m_refreshTask;
    std::map<CapturePermissionKind, PendingRequest> m_requestTasks;
    std::shared_ptr<MacCapabilityStoreCompletion> m_requestQueueTail;
    std::map<CapturePermissionKind, std::uint64_t> m_stateVersions;
};

} // namespace KestraneMac
