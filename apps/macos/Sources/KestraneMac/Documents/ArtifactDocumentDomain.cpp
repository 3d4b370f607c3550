/*
 * Builds and holds the objects that serve one account's documents, and replaces them when the
 * account changes. Activation tears the old set down, clears other accounts' choice lists, then
 * installs stores and repositories, with the account id as the last step. The factories then hand
 * out controllers, nearly all cached by artifact or key, that share one request operation and
 * report errors through classify(). A generation counter, raised by activate(), deactivate() and
 * the destructor, tells resumed work and old controllers that their activation is over. Network
 * and window state meet in setConnectivity().
 */
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>

#include <KestraneMac/Documents/ArtifactDocumentStorage.h>
#include <KestraneMac/Documents/ArtifactQueryController.h>
#include <KestraneMac/Networking/DocumentTransport.h>
#include <KestraneMac/Documents/IdleCaptureCreation.h>
#include <KestraneMac/Documents/LivingCaptureSelection.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Networking/NetworkReachability.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestranePlatform/ApplicationBundle.h>

#include <KestraneDocuments/CaptureActions/ActionCatalogClient.h>
#include <KestraneDocuments/CaptureActions/ActionCatalogController.h>
#include <KestraneDocuments/CaptureActions/CaptureActionDefinition.h>
#include <KestraneDocuments/CaptureActions/DestinationSetupController.h>
#include <KestraneDocuments/CaptureActions/DocumentDestinationSetupClient.h>
#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>
#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleRepository.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleClient.h>
#include <KestraneDocuments/DocumentAPI/ArtifactDocumentClient.h>
#include <KestraneDocuments/DocumentAttachments/DocumentAttachmentController.h>
#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>
#include <KestraneDocuments/Support/SceneActivity.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyClient.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyController.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyStore.h>

#include <KestraneFoundation/ApplicationFolders.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/Injectables.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QNetworkReply>
#include <QPointer>

#include <random>

namespace KestraneMac {

using KestraneDocuments::DocumentFailure;

namespace {

// Turns an API client error into the kind that the repositories and controllers act on. Only an
// HTTP error is looked at in more detail, by its status; the other kinds map directly.
DocumentFailure artifactDocumentDomainClassifyService(const KestraneAPIError& error)
{
    switch (error.kind()) {
    case KestraneAPIError::Kind::httpError: {
        const qint64 status = error.statusCode();
        // The specific statuses are picked out first, so that the last return can take the rest:
        // 403 is unauthorized, 429 and 503 are retryable, while 400 or 422 falls through to
        // invalid.
        if (status == 401 || status == 403)
            return DocumentFailure::unauthorized;
        if (status == 404)
            return DocumentFailure::notFound;
        if (status == 409)
            return DocumentFailure::conflict;
        if (status == 429 || status >= 500)
            return DocumentFailure::retryable;
        return DocumentFailure::invalid;
    }
    // None of these three says that the request itself was wrong, so the same work may be sent
    // again.
    case KestraneAPIError::Kind::serverMessage:
    case KestraneAPIError::Kind::invalidResponse:
    case KestraneAPIError::Kind::requestTimedOut:
        return DocumentFailure::retryable;
    case KestraneAPIError::Kind::missingAuthToken:
        return DocumentFailure::unauthorized;
    case KestraneAPIError::Kind::networkUnavailable:
        return DocumentFailure::offline;
    }
    // Reached only by a kind that no case names. The switch has no default, so a compiler can warn
    // when a new kind is added without a mapping.
    return DocumentFailure::storage;
}

// A service that refuses the connection (restarting) or cannot be reached
// (no route) is offline: the edits wait and go out once it answers. Other
// transport failures (TLS, redirects, a proxy) need more than waiting.
DocumentFailure artifactDocumentDomainClassifyTransport(const NetworkTransportError& error)
{
    switch (error.code()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return DocumentFailure::offline;
    default:
        return DocumentFailure::storage;
    }
}

// The destination setups some caller still holds.
std::vector<std::shared_ptr<KestraneDocuments::DestinationSetupController>>
heldSetups(const std::vector<std::weak_ptr<KestraneDocuments::DestinationSetupController>>& setups)
{
    std::vector<std::shared_ptr<KestraneDocuments::DestinationSetupController>> held;
    for (const auto& setup : setups) {
        // Locking once both tests the weak pointer and takes a strong reference, so a setup in the
        // result cannot vanish while the caller stops it.
        if (auto locked = setup.lock())
            held.push_back(std::move(locked));
    }
    return held;
}

} // namespace

// Rethrows the stored exception so that the catch clauses can sort it by type. The final catch-all
// means that no exception type escapes to the component that asked.
DocumentFailure ArtifactDocumentDomain::classify(std::exception_ptr error)
{
    // std::rethrow_exception requires a non-null pointer, so an empty one is answered before the
    // try block.
    if (!error)
        return DocumentFailure::storage;
    try {
        std::rethrow_exception(error);
    } catch (const KestraneDocuments::DocumentContractError& e) {
        // Corrupt durable work concerns what is stored on this machine and counts as storage;
        // every other contract error counts as invalid.
        return e.kind() == KestraneDocuments::DocumentContractError::Kind::corruptDurableWork ? DocumentFailure::storage
                                                                                            : DocumentFailure::invalid;
    } catch (const KestraneFoundation::JSONDecodingError&) {
        return DocumentFailure::invalid;
    } catch (const nlohmann::json::exception&) {
        // The JSON library's own errors (malformed text, a value of the wrong
        // type) are decoding errors too.
        return DocumentFailure::invalid;
    } catch (const KestraneAPIError& e) {
        return artifactDocumentDomainClassifyService(e);
    } catch (const NetworkTransportError& e) {
        return artifactDocumentDomainClassifyTransport(e);
    } catch (...) {
        return DocumentFailure::storage;
    }
}

// Maps k linearly onto [0.8, 1.2]: k = 0 gives 0.8, k = 2^52 gives 0.8 + 0.4 * 0.5 = 1.0, and k =
// 2^53 or more gives 1.2.
double ArtifactDocumentDomain::jitterFactor(std::uint64_t k)
{
    constexpr std::uint64_t span = std::uint64_t(1) << 53;
    // 0.8 + 0.4 itself rounds above 1.2 in binary: the top is given exactly.
    if (k >= span)
        return 1.2;
    // A k just under the span can still round to slightly more than 1.2 in the sum, so the minimum
    // holds the upper bound there too.
    return std::min(1.2, 0.8 + 0.4 * (static_cast<double>(k) / static_cast<double>(span)));
}

std::function<double()> ArtifactDocumentDomain::repositoryJitter()
{
    // The engine sits behind a shared pointer because std::function copies its callable: all
    // copies advance one sequence instead of each replaying the same numbers. Drawing changes the
    // engine without a lock, so calls must not overlap.
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    return [engine] {
        // Both ends inclusive: 2^53 + 1 values, each exact in a double.
        std::uniform_int_distribution<std::uint64_t> k(0, std::uint64_t(1) << 53);
        return jitterFactor(k(*engine));
    };
}

// The suffix for a capture that has no id yet cannot clash with a real one, since a UUID's text
// never reads "new".
QString ArtifactDocumentDomain::lifecycleKey(const QString& artifactID, const std::optional<QUuid>& captureID)
{
    return artifactID + QLatin1Char(':')
        + (captureID ? KestraneFoundation::upperUUIDString(*captureID) : QStringLiteral("new"));
}

// Members are initialised in the order the header declares them, not the order written here.
// m_request must stay declared ahead of the two clients, which are built from it.
ArtifactDocumentDomain::ArtifactDocumentDomain(KestraneAPIClient* transport,
                                               std::shared_ptr<KestraneDocuments::DocumentVocabularyFiles> vocabularyFiles,
                                               std::optional<QString> baseDirectory, QObject* parent)
    : QObject(parent)
    , m_transport(transport)
    , m_request(DocumentTransport::requestOperation(transport))
    , m_api(std::make_shared<KestraneDocuments::ArtifactDocumentClient>(m_request))
    , m_lifecycleAPI(std::make_shared<KestraneDocuments::CaptureLifecycleClient>(m_request))
    , m_root(baseDirectory.value_or(KestraneFoundation::applicationSupportPath(
          KestranePlatform::ApplicationBundle::main().identifier().value_or(QString()))))
    , m_vocabularyFiles(std::move(vocabularyFiles))
    , m_captureSelection(new LivingCaptureSelection(KestraneFoundation::systemClock(),
                                                    LivingCaptureSelection::systemTimezone, this))
{
    // Only window activity is followed from the start; watching the network begins with the first
    // activation.
    followSceneActivity();
}

// The counterpart of tearDown() for a place that cannot wait: each stop is started and its task
// dropped, which leaves a QCoro coroutine running to its end. The setters are not used, so the
// domain emits none of its change signals here.
ArtifactDocumentDomain::~ArtifactDocumentDomain()
{
    // Nothing may outlive the domain in use: the repositories refuse work from
    // here on, and the controllers end their tasks on their own.
    ++m_lifecycle;
    // Invalidated ahead of the lifecycle repository, which it was built over and sends its work
    // to.
    if (m_idleCreation)
        m_idleCreation->invalidate();
    if (m_lifecycleRepository)
        m_lifecycleRepository->invalidate();
    for (auto& [key, query] : m_queries)
        query->stop(true);
    for (const auto& setup : heldSetups(m_destinationSetups)) {
        // QCoro tasks start at the call, so the stop is already under way when the returned handle
        // is dropped at the end of the block.
        auto stopping = setup->stop();
        Q_UNUSED(stopping);
    }
    if (m_actionCatalog) {
        auto stopping = m_actionCatalog->stop();
        Q_UNUSED(stopping);
    }
    if (m_vocabularyStore) {
        auto stopping = m_vocabularyStore->invalidate();
        Q_UNUSED(stopping);
    }
    for (auto& [key, controller] : m_vocabularyControllers) {
        auto stopping = controller->invalidate();
        Q_UNUSED(stopping);
    }
    for (auto& [key, controller] : m_attachmentControllers)
        controller->invalidate();
    for (auto& [key, controller] : m_lifecycleControllers) {
        auto stopping = controller->stop();
        Q_UNUSED(stopping);
    }
    // The exchanges leave the members empty and hand ownership to a static coroutine, which can
    // therefore go on without the domain.
    auto documents = stopDocuments(std::exchange(m_controllers, {}), std::exchange(m_repository, nullptr));
    Q_UNUSED(documents);
}

// ---- Observed values

void ArtifactDocumentDomain::setAccountID(std::optional<QString> value)
{
    // Emits only on a real change: the tear-down of a first activation sets none over none and
    // stays silent. The value is stored before the signal, so a handler reads the new one.
    if (m_accountID == value)
        return;
    m_accountID = std::move(value);
    emit accountIDChanged();
}

void ArtifactDocumentDomain::setIdleCreation(std::shared_ptr<IdleCaptureCreation> value)
{
    // Compares the pointers, so a newly built creation always counts as a change.
    if (m_idleCreation == value)
        return;
    m_idleCreation = std::move(value);
    emit idleCreationChanged();
}

void ArtifactDocumentDomain::setRecordingPlaybackPermission(RecordingPlaybackPermission value)
{
    if (m_recordingPlaybackPermission == value)
        return;
    m_recordingPlaybackPermission = value;
    emit recordingPlaybackPermissionChanged();
}

void ArtifactDocumentDomain::markCaptureRecording(const QString& artifactID)
{
    // insert() reports whether the artifact was new to the set, so marking it again emits nothing.
    if (m_captureRecordingArtifacts.insert(artifactID).second)
        emit captureRecordingArtifactsChanged();
}

void ArtifactDocumentDomain::clearCaptureRecordings()
{
    if (m_captureRecordingArtifacts.empty())
        return;
    m_captureRecordingArtifacts.clear();
    emit captureRecordingArtifactsChanged();
}

// ---- Activation

QCoro::Task<void> ArtifactDocumentDomain::activate(QString accountID)
{
    // Each wait below can let another activation or the destructor in. The guarded pointer shows
    // whether the domain still exists, and the generation whether this call is still the newest:
    // if "a" waits under generation 5 and activating "b" makes it 6, "a" finds 6 on resuming and
    // returns.
    QPointer<ArtifactDocumentDomain> self(this);
    const std::int64_t generation = ++m_lifecycle;
    // Runs at once up to its first wait, so the previous account id is already cleared when
    // activate() first gives control back to its caller.
    auto tearingDown = tearDown();
    co_await std::move(tearingDown);
    if (!self || m_lifecycle != generation)
        co_return;
    // The choice lists of other accounts go before this one's are read.
    auto cleaning = m_vocabularyFiles->removeOtherAccounts(accountID);
    // The same check follows this wait, and self must be tested before m_lifecycle, which is a
    // member of the domain. After it there is no further wait, so the installation is not
    // interrupted by another activation resuming halfway.
    co_await std::move(cleaning);
    if (!self || m_lifecycle != generation)
        co_return;

    // Comes before the repository is built, so that m_online holds the network's state when it is
    // passed on below.
    followNetworkReachability();
    m_vocabularyStore = std::make_shared<KestraneDocuments::DocumentVocabularyStore>(
        accountID, KestraneDocuments::DocumentVocabularyClient(m_request), m_vocabularyFiles, false,
        KestraneFoundation::systemClock());
    auto storage = std::make_shared<ArtifactDocumentStorage>(accountID, m_root);
    m_repository = std::make_shared<KestraneDocuments::ArtifactDocumentRepository>(
        accountID, m_api, storage, classify,
        KestraneFoundation::systemClock(), KestraneFoundation::systemUUIDSource(), repositoryJitter());
    // Both must hold: with the network up but no window on screen, the repository starts offline.
    m_repository->setOnline(m_online && m_foreground);
    // The outbox keeps its journal in the same storage, under an address of its own.
    m_lifecycleRepository = std::make_shared<KestraneDocuments::CaptureLifecycleRepository>(
        accountID, m_lifecycleAPI, storage, classify, KestraneFoundation::systemClock(),
        KestraneFoundation::systemRandomSource());
    // Needs the lifecycle repository from the step above. Its change signal fires while the
    // account id is still none, so a handler that calls a factory from it gets none.
    setIdleCreation(std::make_shared<IdleCaptureCreation>(m_lifecycleRepository));
    // Last: until now every factory answered none.
    setAccountID(std::move(accountID));
}

QCoro::Task<void> ArtifactDocumentDomain::deactivate()
{
    // Makes an activation that is still waiting give up when it resumes. Nothing follows the
    // tear-down here, so no check is needed after the wait.
    ++m_lifecycle;
    auto tearingDown = tearDown();
    co_await std::move(tearingDown);
}

// Works in two parts: the members are emptied without a wait, then the objects taken out are
// stopped. It does not touch the generation, so a caller must raise it first. With nothing built,
// the containers are empty and the loops do nothing.
QCoro::Task<void> ArtifactDocumentDomain::tearDown()
{
    // Everything is taken out of the domain before the first wait: a factory
    // asked meanwhile finds nothing, and an activation that overtakes this
    // one keeps what it builds while this tear-down still stops the old.
    setAccountID(std::nullopt);
    // The revision goes up even if playback was already denied, and it carries on across accounts:
    // from revision 4 this gives denied at 5, and the next account's permission becomes 6.
    setRecordingPlaybackPermission({false, m_recordingPlaybackPermission.revision + 1});
    clearCaptureRecordings();
    // Each account starts from the initial choice, and the old account's idle
    // creation sends nothing more.
    m_captureSelection->reset();
    // The local copy keeps the creation alive after the member is cleared.
    if (const auto creation = m_idleCreation) {
        creation->invalidate();
        setIdleCreation(nullptr);
    }
    // The domain holds setups only weakly. Strong references are taken here so that a caller
    // letting go during one of the waits below cannot destroy a setup that is still to be stopped.
    const auto setups = heldSetups(std::exchange(m_destinationSetups, {}));
    const auto catalog = std::exchange(m_actionCatalog, nullptr);
    const auto queries = std::exchange(m_queries, {});
    const auto vocabularyStore = std::exchange(m_vocabularyStore, nullptr);
    const auto vocabularyControllers = std::exchange(m_vocabularyControllers, {});
    // Their values go at once: nothing of the old account stays on show.
    for (const auto& [key, controller] : std::exchange(m_attachmentControllers, {}))
        controller->invalidate();
    const auto lifecycleRepository = std::exchange(m_lifecycleRepository, nullptr);
    const auto lifecycleControllers = std::exchange(m_lifecycleControllers, {});
    auto documentRepository = std::exchange(m_repository, nullptr);
    auto documentControllers = std::exchange(m_controllers, {});

    // Then each kind stops in turn, every stop awaited before the next.
    for (const auto& setup : setups) {
        // From this loop on, only locals may be used: the domain can be destroyed or activated
        // again during any wait, and its members may then be gone or belong to the next account.
        auto stopping = setup->stop();
        co_await std::move(stopping);
    }
    if (catalog) {
        auto stopping = catalog->stop();
        co_await std::move(stopping);
    }
    for (const auto& [key, query] : queries)
        query->stop(true);
    if (vocabularyStore) {
        auto invalidating = vocabularyStore->invalidate();
        co_await std::move(invalidating);
    }
    for (const auto& [key, controller] : vocabularyControllers) {
        auto invalidating = controller->invalidate();
        co_await std::move(invalidating);
    }
    // The controllers stop first and their repository is invalidated after them, so each stop
    // still finds it working. The destructor, which cannot wait, does it the other way round.
    for (const auto& [key, controller] : lifecycleControllers) {
        auto stopping = controller->stop();
        co_await std::move(stopping);
    }
    if (lifecycleRepository)
        lifecycleRepository->invalidate();
    auto documents = stopDocuments(std::move(documentControllers), std::move(documentRepository));
    co_await std::move(documents);
}

// ---- Recording playback

void ArtifactDocumentDomain::updateRecordingPlayback(const QString& accountID, std::optional<bool> save,
                                                     std::optional<bool> show)
{
    // Settings that arrive late for an account that has since signed out, or while none is active,
    // change nothing.
    if (!m_accountID || *m_accountID != accountID)
        return;
    // Recordings must be kept (assumed when unknown) and playback turned on.
    const bool allowed = save.value_or(true) && show.value_or(false);
    // An absent save with show on gives true; save off, or show absent, gives false. When the
    // outcome is the same as before, the revision stays and no controller is told.
    if (allowed == m_recordingPlaybackPermission.allowed)
        return;
    // Stored before the controllers are told, because they ask back through their permission
    // callback and must find the new value.
    setRecordingPlaybackPermission({allowed, m_recordingPlaybackPermission.revision + 1});
    for (auto& [key, controller] : m_lifecycleControllers)
        controller->recordingPlaybackPermissionChanged();
    // Sources opened from a document play under its controller's permission.
    for (auto& [address, controller] : m_controllers)
        controller->recordingPlaybackPermissionChanged();
}

ArtifactDocumentDomain::RecordingPlaybackPermission
ArtifactDocumentDomain::documentPlayback(const QString& account, std::int64_t generation, const QString& artifactID,
                                         const QString& creatorID) const
{
    // An empty account id equals no account, so this also denies everything after sign-out. The
    // generation covers a return to the same account: a controller made under generation 3 stays
    // denied once signing out and in again has made it 5.
    if (m_accountID != account || m_lifecycle != generation)
        return RecordingPlaybackPermission::denied();
    // Artifacts never marked as capture recordings are not subject to the account's setting,
    // whoever created them.
    if (!m_captureRecordingArtifacts.contains(artifactID))
        return RecordingPlaybackPermission::unrestricted();
    // A marked recording follows the setting only for its own creator; for anybody else it is
    // denied even when playback is on.
    return creatorID == account ? m_recordingPlaybackPermission : RecordingPlaybackPermission::denied();
}

ArtifactDocumentDomain::RecordingPlaybackPermission
ArtifactDocumentDomain::lifecyclePlayback(const QString& account, std::int64_t generation, const QString& creatorID) const
{
    // Unlike documentPlayback(), there is no unrestricted case: a capture made by someone else is
    // denied.
    if (m_accountID != account || m_lifecycle != generation || creatorID != account)
        return RecordingPlaybackPermission::denied();
    return m_recordingPlaybackPermission;
}

// ---- Factories

std::shared_ptr<KestraneDocuments::CaptureLifecycleController>
ArtifactDocumentDomain::lifecycleController(const QString& artifactID, const std::optional<QUuid>& captureID,
                                            const QString& creatorID)
{
    // Both are checked because activation installs the repository a few steps before the account
    // id.
    if (!m_lifecycleRepository || !m_accountID)
        return nullptr;
    const QString key = lifecycleKey(artifactID, captureID);
    // The key leaves out the creator, so a later call with another creatorID gets the controller
    // as first made, with its ownership flag and playback rule.
    if (const auto cached = m_lifecycleControllers.find(key); cached != m_lifecycleControllers.end())
        return cached->second;

    // Copied for the callbacks, which compare them with the domain's current values. That ties the
    // controller to this activation even if a caller keeps it longer.
    const QString account = *m_accountID;
    const std::int64_t generation = m_lifecycle;
    QPointer<ArtifactDocumentDomain> self(this);
    KestraneDocuments::CaptureLifecycleController::Dependencies dependencies;
    dependencies.repository = m_lifecycleRepository;
    dependencies.api = m_lifecycleAPI;
    dependencies.classify = classify;
    // A receipt may change any document of the artifact: they read again.
    dependencies.onReceipt = [self, artifactID](KestraneDocuments::CaptureLifecycleReceipt) -> QCoro::Task<void> {
        // A lambda's captures live in the lambda object, not in the coroutine's frame. They are
        // read here before any wait; a wait added above this line would need its own copies first.
        if (self)
            self->refreshDocuments(artifactID);
        co_return;
    };
    dependencies.playbackPermission = [self, account, generation, creatorID] {
        // A caller's reference can outlive the domain, in which case the answer is denied.
        return self ? self->lifecyclePlayback(account, generation, creatorID) : RecordingPlaybackPermission::denied();
    };
    auto controller = KestraneDocuments::CaptureLifecycleController::create(artifactID, captureID, creatorID == account,
                                                                           std::move(dependencies));
    m_lifecycleControllers.emplace(key, controller);
    return controller;
}

std::shared_ptr<KestraneDocuments::DocumentVocabularyController>
ArtifactDocumentDomain::vocabularyController(const QString& artifactID)
{
    if (!m_vocabularyStore || !m_accountID)
        return nullptr;
    // The subscript adds an empty entry for a new artifact, and the reference lets the next lines
    // fill it in place. The account check has to come first, or an inactive domain would collect
    // empty entries.
    auto& controller = m_vocabularyControllers[artifactID];
    if (!controller)
        controller = std::make_shared<KestraneDocuments::DocumentVocabularyController>(m_vocabularyStore);
    return controller;
}

std::shared_ptr<KestraneDocuments::DocumentAttachmentController>
ArtifactDocumentDomain::attachmentController(const QString& artifactID)
{
    if (!m_accountID)
        return nullptr;
    auto& controller = m_attachmentControllers[artifactID];
    // Bound to the current account id for good; tear-down empties the map, so the next account
    // never gets this controller.
    if (!controller)
        controller = std::make_shared<KestraneDocuments::DocumentAttachmentController>(
            *m_accountID, artifactID, KestraneDocuments::DocumentAttachmentClient(m_request), classify);
    return controller;
}

std::shared_ptr<ArtifactQueryController> ArtifactDocumentDomain::queryController(const QString& key)
{
    if (!m_accountID)
        return nullptr;
    auto& query = m_queries[key];
    if (!query)
        query = std::make_shared<ArtifactQueryController>(*m_accountID, m_request);
    return query;
}

std::shared_ptr<KestraneDocuments::ActionCatalogController> ArtifactDocumentDomain::catalogController()
{
    if (!m_accountID)
        return nullptr;
    // Made on the first request, with an empty list of action definitions, and kept until
    // tear-down clears it.
    if (!m_actionCatalog) {
        m_actionCatalog = std::make_shared<KestraneDocuments::ActionCatalogController>(
            *m_accountID, KestraneDocuments::ActionCatalogClient(m_request), classify,
            std::vector<KestraneDocuments::CaptureActionDefinition>{});
    }
    return m_actionCatalog;
}

std::shared_ptr<KestraneDocuments::DestinationSetupController>
ArtifactDocumentDomain::destinationSetup(const QString& artifactID, const QUuid& projectID)
{
    if (!m_accountID)
        return nullptr;
    auto setup = std::make_shared<KestraneDocuments::DestinationSetupController>(
        *m_accountID, KestraneDocuments::DocumentDestinationSetupClient(m_request), artifactID, projectID, classify);
    // The ones whose callers let go are gone already.
    std::erase_if(m_destinationSetups, [](const auto& held) { return held.expired(); });
    // Only a weak reference is stored, so the list does not keep the setup alive. With the removal
    // above, the list stays short: of four entries with three expired, one remains and this one
    // makes two.
    m_destinationSetups.push_back(setup);
    return setup;
}

QCoro::Task<std::optional<KestraneDocuments::CapturePinnedAction>>
ArtifactDocumentDomain::pinnedAction(QString artifactID, std::stop_token stop)
{
    if (!m_accountID)
        co_return std::nullopt;
    QPointer<ArtifactDocumentDomain> self(this);
    // Copied before the wait, since the member may name another account, or none, by the time the
    // answer arrives.
    const QString account = *m_accountID;
    const KestraneDocuments::ActionCatalogClient client(m_request);
    auto asking = client.pinnedAction(account, std::move(artifactID), KestraneFoundation::RequestContext{stop, std::nullopt});
    std::optional<KestraneDocuments::CapturePinnedAction> answer = co_await std::move(asking);
    // Checked before the account, so a stopped caller gets the cancellation error even if an
    // answer came or the account changed.
    KestraneFoundation::throwIfCancelled(stop);
    // An answer for an account that is no longer active is not shown.
    if (!self || self->m_accountID != account)
        co_return std::nullopt;
    // The check above compares the account id, not the generation, so an answer still counts after
    // signing out and back in to the same account.
    co_return answer;
}

// ---- Reachability and activity

void ArtifactDocumentDomain::followNetworkReachability()
{
    // Once, with the first account: a start that draws its window first does
    // not watch the network before an account has work.
    if (m_reachability)
        return;
    // Kept after deactivation, so later activations return early above and m_online stays current
    // between accounts.
    m_reachability = std::make_unique<NetworkReachability>();
    // It starts online: only a known loss of the network holds work back.
    m_online = m_reachability->isOnline();
    // Connected before start(), so that a change reported while it starts is not missed. The
    // handler passes the current m_foreground along, because setConnectivity() takes both values
    // together.
    connect(m_reachability.get(), &NetworkReachability::isOnlineChanged, this,
            [this](bool online) { setConnectivity(online, m_foreground); });
    m_reachability->start();
}

void ArtifactDocumentDomain::followSceneActivity()
{
    // In the foreground while a window is on screen, whichever application
    // has the keyboard focus.
    if (auto* scene = KestraneDocuments::SceneActivity::application()) {
        // Set directly rather than through setConnectivity(): this runs in the constructor, when
        // there is no repository or controller to inform. Without a scene object, m_foreground
        // keeps its initial true.
        m_foreground = scene->isActive();
        connect(scene, &KestraneDocuments::SceneActivity::activeChanged, this,
                [this](bool active) { setConnectivity(m_online, active); });
    }
}

} // namespace KestraneMac
