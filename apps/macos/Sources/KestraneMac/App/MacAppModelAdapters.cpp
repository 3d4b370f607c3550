// The application model's collaborators over the account's own classes.
#include <KestraneMac/App/MacAppModelAdapters.h>

#include <KestraneMac/App/ArtifactSyncCoordinator.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Documents/IdleCaptureCreation.h>
#include <KestraneMac/Documents/LivingCaptureSelection.h>
#include <KestraneMac/Persistence/ArtifactReadCache.h>

#include <KestraneDocuments/Support/LifecycleTask.h>


namespace KestraneMac {

namespace MacAppModelAdaptersDetail {

// Puts the read-cache interface over a shared ArtifactReadCache. Each method is a coroutine that
// starts the cache call, keeps the returned task in a named local, and then awaits it. The local
// lives in the coroutine frame, so the task lasts for the whole wait, and m_cache is used only
// before that wait. Arguments arrive by value and are moved on, so no caller's string or list has
// to outlive the call.
class ReadCacheCaching final : public ArtifactReadCaching {
public:
    // The cache must not be null, since every method dereferences it unchecked.
    explicit ReadCacheCaching(std::shared_ptr<ArtifactReadCache> cache) : m_cache(std::move(cache)) {}
    QCoro::Task<std::vector<Artifact>> artifacts(QString accountID) override
    {
        auto reading = m_cache->artifacts(std::move(accountID));
        co_return co_await std::move(reading);
    }
    QCoro::Task<std::optional<CachedArtifactDetail>> detail(QString artifactID, QString accountID) override
    {
        auto reading = m_cache->detail(std::move(artifactID), std::move(accountID));
        const std::optional<ArtifactReadCache::Detail> stored = co_await std::move(reading);
        // A miss stays nullopt rather than turning into an empty detail, so callers can tell
        // "nothing stored" from "stored with no tasks".
        if (!stored)
            co_return std::nullopt;
        // The stored value is const, so response and tasks are copied into the interface's own
        // type here.
        co_return CachedArtifactDetail{stored->response, stored->tasks};
    }
    QCoro::Task<void> saveArtifacts(std::vector<Artifact> artifacts, QString accountID, std::stop_token stop) override
    {
        auto saving = m_cache->saveArtifacts(std::move(artifacts), std::move(accountID), stop);
        co_await std::move(saving);
    }
    QCoro::Task<void> saveDetail(CachedArtifactDetail detail, QString accountID, std::stop_token stop) override
    {
        // Reverse of the mapping in detail(). The fields are matched by position, response first
        // and tasks second, so both places must follow any change to either struct.
        ArtifactReadCache::Detail stored{std::move(detail.response), std::move(detail.tasks)};
        auto saving = m_cache->saveDetail(std::move(stored), std::move(accountID), stop);
        co_await std::move(saving);
    }
    QCoro::Task<void> removeDetail(QString artifactID, QString accountID, std::stop_token stop) override
    {
        auto removing = m_cache->removeDetail(std::move(artifactID), std::move(accountID), stop);
        co_await std::move(removing);
    }
    QCoro::Task<LiveSyncSnapshot> liveSnapshot(QString accountID) override
    {
        auto reading = m_cache->liveSnapshot(std::move(accountID));
        co_return co_await std::move(reading);
    }
    QCoro::Task<void> saveLiveSnapshot(LiveSyncSnapshot snapshot, QString accountID, std::stop_token stop) override
    {
        auto saving = m_cache->saveLiveSnapshot(std::move(snapshot), std::move(accountID), stop);
        co_await std::move(saving);
    }

private:
    std::shared_ptr<ArtifactReadCache> m_cache;
};

// Puts the syncing interface over a coordinator that this object alone owns. The coordinator runs
// with a default Configuration and reaches the application model only through the six operations
// handed over at construction; the remaining methods forward directly to it.
class CoordinatorSyncing final : public ArtifactSyncing {
public:
    // The operations are moved across by position, not by name. Their order here must match the
    // declaration order in ArtifactSyncCoordinator::Operations, because two callbacks of
    // compatible type could be swapped without a compile error.
    explicit CoordinatorSyncing(ArtifactSyncOperations operations)
        : m_coordinator(std::make_unique<ArtifactSyncCoordinator>(ArtifactSyncCoordinator::Configuration{},
                                                                  ArtifactSyncCoordinator::Operations{
                                                                      std::move(operations.fetchLatest),
                                                                      std::move(operations.fetchFull),
                                                                      std::move(operations.applyLatest),
                                                                      std::move(operations.applyFull),
                                                                      std::move(operations.handleError),
                                                                      std::move(operations.handleAuthenticationLoss)}))
    {
    }
    bool isStarted() const override { return m_coordinator->isStarted(); }
    void start(bool applicationActive) override { m_coordinator->start(applicationActive); }
    void setApplicationActive(bool active, const QDateTime& now) override { m_coordinator->setApplicationActive(active, now); }
    std::shared_ptr<KestraneDocuments::LifecycleTask> enqueueFull(bool surfaceErrors) override
    {
        // The interface offers only full refreshes on demand, so the scope is fixed here and the
        // caller chooses just whether errors are surfaced.
        return m_coordinator->enqueue(ArtifactSyncCoordinator::RefreshScope::full, surfaceErrors);
    }
    void stop() override { m_coordinator->stop(); }
    bool liveUpdatesOwnFreshness() const override { return m_coordinator->liveUpdatesOwnFreshness(); }
    void setLiveUpdatesOwnFreshness(bool value) override { m_coordinator->setLiveUpdatesOwnFreshness(value); }
    void noteCallEnded(const QDateTime& now) override { m_coordinator->noteCallEnded(now); }

private:
    std::unique_ptr<ArtifactSyncCoordinator> m_coordinator;
};

// One view for two ownership cases: it either borrows a selection that lives elsewhere or keeps
// its own. All methods go through m_selection, so they need not know which case applies.
class SelectionView final : public LivingCaptureSelecting {
public:
    // Borrowing case: m_owned stays null, and the caller must keep the selection alive for as long
    // as this view.
    explicit SelectionView(LivingCaptureSelection& selection) : m_selection(selection) {}
    // Owning case: the pointer must not be null, as it is dereferenced at once to bind the
    // reference.
    explicit SelectionView(std::unique_ptr<LivingCaptureSelection> owned) : m_owned(std::move(owned)), m_selection(*m_owned)
    {
    }
    void reset() override { m_selection.reset(); }
    std::optional<QUuid> actionVersionID() const override { return m_selection.actionVersionID(); }
    void setActionVersionID(std::optional<QUuid> id) override { m_selection.setActionVersionID(id); }
    QString documentTitle() const override { return m_selection.documentTitle(); }
    std::optional<QString> reportingDateValue() const override { return m_selection.reportingDateValue(); }
    QString reportingTimezone() const override { return m_selection.reportingTimezone(); }

private:
    // Must stay declared before m_selection. Members are initialized in declaration order, and the
    // owning constructor binds the reference from *m_owned.
    std::unique_ptr<LivingCaptureSelection> m_owned;
    LivingCaptureSelection& m_selection;
};

// One activation's idle creation; its three observed values reach onChange.
class DomainIdleCreation final : public IdleCaptureCreating {
public:
    explicit DomainIdleCreation(std::shared_ptr<IdleCaptureCreation> creation) : m_creation(std::move(creation))
    {
        // onChange is looked up at each signal, so it may be set after construction, and signals
        // before that are dropped. It carries no arguments: a listener reads busy, failure and
        // acceptedRequest again to learn what changed.
        const auto notify = [this] {
            if (onChange)
                onChange();
        };
        IdleCaptureCreation* observed = m_creation.get();
        m_connections = {QObject::connect(observed, &IdleCaptureCreation::busyChanged, observed, notify),
                         QObject::connect(observed, &IdleCaptureCreation::failureChanged, observed, notify),
                         QObject::connect(observed, &IdleCaptureCreation::acceptedRequestChanged, observed, notify)};
    }
    ~DomainIdleCreation() override
    {
        // The connections have the creation as their context object, and being shared it can
        // outlive this adapter. Qt would then keep calling a lambda whose captured this is gone,
        // so they are cut by hand.
        for (const QMetaObject::Connection& connection : m_connections)
            QObject::disconnect(connection);
    }
    // Exposes the shared pointer for identity: DomainSession compares it with the domain's current
    // creation to decide whether this adapter is still the right one.
    const std::shared_ptr<IdleCaptureCreation>& creation() const { return m_creation; }
    bool busy() const override { return m_creation->busy(); }
    // Not a coroutine: the attempt keeps running when the domain replaces this adapter.
    QCoro::Task<std::optional<KestraneDocuments::CreateLivingCaptureResponse>>
    open(KestraneDocuments::CreateLivingCaptureRequest request, KestraneFoundation::RequestContext context) override
    {
        return m_creation->open(std::move(request), std::move(context));
    }
    std::optional<KestraneDocuments::CreateLivingCaptureRequest> acceptedRequest() const override
    {
        return m_creation->acceptedRequest();
    }
    std::optional<KestraneDocuments::DocumentFailure> failure() const override { return m_creation->failure(); }

private:
    std::shared_ptr<IdleCaptureCreation> m_creation;
    std::vector<QMetaObject::Connection> m_connections;
};

// Owns a document domain and presents its parts through the interface's types. The selection view
// is fixed for the session's life, while the idle-creation adapter is replaced whenever the domain
// switches to another creation.
class DomainSession final : public DocumentDomainSession {
public:
    explicit DomainSession(std::unique_ptr<ArtifactDocumentDomain> domain)
        : m_domain(std::move(domain)), m_selection(m_domain->captureSelection())
    {
        m_following = QObject::connect(m_domain.get(), &ArtifactDocumentDomain::idleCreationChanged, m_domain.get(),
                                       [this] { followIdleCreation(); });
        // Picks up a creation the domain already had before the connection was made, for which no
        // signal would arrive.
        followIdleCreation();
    }
    ~DomainSession() override
    {
        // The domain's own tear-down must not reach the adapters below.
        QObject::disconnect(m_following);
    }
    LivingCaptureSelecting* captureSelection() override { return &m_selection; }
    // Null while the domain has no idle creation. The pointer is valid only until the next switch,
    // so fetch it again after onIdleCreationChanged instead of keeping it.
    IdleCaptureCreating* idleCreation() override { return m_idleCreation.get(); }
    ArtifactDocumentDomain* domain() override { return m_domain.get(); }
    QCoro::Task<void> activate(QString accountID) override
    {
        auto activating = m_domain->activate(std::move(accountID));
        co_await std::move(activating);
    }
    QCoro::Task<void> deactivate() override
    {
        auto deactivating = m_domain->deactivate();
        co_await std::move(deactivating);
    }
    void updateRecordingPlayback(const QString& accountID, std::optional<bool> save, std::optional<bool> show) override
    {
        m_domain->updateRecordingPlayback(accountID, save, show);
    }
    KestraneDocuments::RecordingPlaybackPermission recordingPlaybackPermission() const override
    {
        return m_domain->recordingPlaybackPermission();
    }

private:
    void followIdleCreation()
    {
        const std::shared_ptr<IdleCaptureCreation>& creation = m_domain->idleCreation();
        // With an adapter, the test is whether it wraps the same creation; without one, whether
        // the domain has none either. For example, holding A while the domain reports A returns
        // early, as does none against none; A against B, or A against null, goes on to replace the
        // adapter.
        if (m_idleCreation ? m_idleCreation->creation() == creation : !creation)
            return;
        // The next adapter exists before the previous one goes, so it never
        // takes its address: watchers tell the two apart.
        auto next = creation ? std::make_unique<DomainIdleCreation>(creation) : nullptr;
        // Destroys the previous adapter, which drops its signal connections. This happens before
        // the callback below, so a watcher may compare its old pointer but must not dereference
        // it.
        m_idleCreation = std::move(next);
        if (onIdleCreationChanged)
            onIdleCreationChanged();
    }

    // Declared first so that it exists when m_selection is built from it and is destroyed last,
    // after both adapters that refer to its objects.
    std::unique_ptr<ArtifactDocumentDomain> m_domain;
    QMetaObject::Connection m_following;
    SelectionView m_selection;
    std::unique_ptr<DomainIdleCreation> m_idleCreation;
};

} // namespace MacAppModelAdaptersDetail

std::shared_ptr<ArtifactReadCaching> readCachingOf(std::shared_ptr<ArtifactReadCache> cache)
{
    return std::make_shared<MacAppModelAdaptersDetail::ReadCacheCaching>(std::move(cache));
}

std::unique_ptr<ArtifactSyncing> artifactSyncCoordinatorOver(ArtifactSyncOperations operations)
{
    return std::make_unique<MacAppModelAdaptersDetail::CoordinatorSyncing>(std::move(operations));
}

std::unique_ptr<DocumentDomainSession> documentDomainSessionOf(std::unique_ptr<ArtifactDocumentDomain> domain)
{
    return std::make_unique<MacAppModelAdaptersDetail::DomainSession>(std::move(domain));
}

// The returned view only borrows: the selection must outlive it.
std::unique_ptr<LivingCaptureSelecting> captureSelectingOf(LivingCaptureSelection& selection)
{
    return std::make_unique<MacAppModelAdaptersDetail::SelectionView>(selection);
}

// Gives a selection with no domain behind it; the returned view owns it and frees it on
// destruction.
std::unique_ptr<LivingCaptureSelecting> ownCaptureSelection()
{
    return std::make_unique<MacAppModelAdaptersDetail::SelectionView>(std::make_unique<LivingCaptureSelection>());
}

} // namespace KestraneMac
