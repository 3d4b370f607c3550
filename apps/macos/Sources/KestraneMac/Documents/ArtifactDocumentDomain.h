#pragma once

#include <KestraneDocuments/DocumentAPI/DocumentRequestOperation.h>
#include <KestraneDocuments/DocumentOperations/DocumentAddress.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>
#include <KestraneDocuments/DocumentSources/RecordingPlaybackPermission.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <unordered_map>
#include <vector>

namespace KestraneDocuments {
class ActionCatalogController;
class ArtifactDocumentClient;
class ArtifactDocumentController;
class ArtifactDocumentRepository;
class CaptureLifecycleClient;
class CaptureLifecycleController;
class CaptureLifecycleRepository;
class DestinationSetupController;
class DocumentAttachmentController;
class DocumentVocabularyController;
class DocumentVocabularyFiles;
class DocumentVocabularyStore;
struct CapturePinnedAction;
} // namespace KestraneDocuments

namespace KestraneMac {

class ArtifactQueryController;
class IdleCaptureCreation;
class KestraneAPIClient;
class LivingCaptureSelection;
class NetworkReachability;

// The signed-in account's entry to the documents package: it builds, for the
// active account, the document repository and its document controllers, the
// lifecycle outbox and its controllers, the capture action catalog, the
// destination setups, the artifact query controllers and the idle creation of
// a living capture, all over the
// application's API client and the account's document files, the choice-list
// store and its controllers over the choice-list files, and tears them
// all down before another account is served. While no account is active
// every factory answers none.
//
// Main thread only. The newest activate() or deactivate() wins: an activation
// overtaken while it waited installs nothing. The account id is cleared first
// and set last, so a factory never sees a half-built account.
class ArtifactDocumentDomain final : public QObject {
    Q_OBJECT

public:
    using DocumentFailure = KestraneDocuments::DocumentFailure;
    using RecordingPlaybackPermission = KestraneDocuments::RecordingPlaybackPermission;

    // `transport` must outlive the domain. The document files of every account
    // live under `baseDirectory`, by default the application folder; the
    // choice lists of every account in `vocabularyFiles`.
    ArtifactDocumentDomain(KestraneAPIClient* transport,
                           std::shared_ptr<KestraneDocuments::DocumentVocabularyFiles> vocabularyFiles,
                           std::optional<QString> baseDirectory = std::nullopt, QObject* parent = nullptr);
    ~ArtifactDocumentDomain() override;

    // The failure kind of any error, given to every component the domain
    // builds: contract and decoding errors are invalid, service errors go by
    // their status or kind, and anything else (file-system errors of the
    // document storage, cancellation, transport errors the client passes
    // through) is storage. Pure; callable from any thread.
    static DocumentFailure classify(std::exception_ptr error);
    // The document repository's retry jitter: 0.8 + 0.4 * k / 2^53 for a k
    // drawn uniformly from [0, 2^53], so both 0.8 and 1.2 can come out.
    static double jitterFactor(std::uint64_t k);
    static std::function<double()> repositoryJitter();
    // The cache key of a lifecycle controller: "<artifact>:<CAPTURE UUID>" or "<artifact>:new".
    static QString lifecycleKey(const QString& artifactID, const std::optional<QUuid>& captureID);

    // ---- Observed state
    const std::optional<QString>& accountID() const { return m_accountID; }
    // The choice for the next living capture: one for the domain's life, reset
    // at every tear-down.
    LivingCaptureSelection& captureSelection() const { return *m_captureSelection; }
    // The active account's idle creation, made right after its outbox; none
    // while inactive.
    const std::shared_ptr<IdleCaptureCreation>& idleCreation() const { return m_idleCreation; }
    const RecordingPlaybackPermission& recordingPlaybackPermission() const { return m_recordingPlaybackPermission; }
    // The folder that holds "ArtifactDocuments".
    const QString& root() const { return m_root; }
    bool online() const { return m_online; }
    bool foreground() const { return m_foreground; }
    // The account's repositories; none while inactive.
    const std::shared_ptr<KestraneDocuments::ArtifactDocumentRepository>& documentRepository() const { return m_repository; }
    const std::shared_ptr<KestraneDocuments::CaptureLifecycleRepository>& lifecycleRepository() const
    {
        return m_lifecycleRepository;
    }
    const std::shared_ptr<KestraneDocuments::DocumentVocabularyStore>& vocabularyStore() const { return m_vocabularyStore; }
    // The request operation that every client built here shares.
    const KestraneDocuments::DocumentRequestOperation& request() const { return m_request; }

    // ---- Account
    // Tears down what the previous activation built, then builds the account's
    // objects. Returns once they are installed, or earlier when overtaken.
    QCoro::Task<void> activate(QString accountID);
    QCoro::Task<void> deactivate();
    // The signed-in account's recording settings; `save` absent counts as on,
    // `show` absent as off. Ignored for an account that is not the active one.
    void updateRecordingPlayback(const QString& accountID, std::optional<bool> save, std::optional<bool> show);

    // ---- Reachability and activity
    // Reported to every document controller (lifecycle controllers stay
    // online). The domain follows the system's reachability and whether a
    // window of the application is on screen by itself.
    void setConnectivity(bool online, bool foreground);

    // ---- Factories (none while no account is active)
    // One per address; the creator and the recording flag do not make another.
    std::shared_ptr<KestraneDocuments::ArtifactDocumentController>
    controller(const QString& artifactID, KestraneDocuments::DocumentRole role, const QString& creatorID,
               bool captureRecording);
    std::shared_ptr<KestraneDocuments::CaptureLifecycleController>
    lifecycleController(const QString& artifactID, const std::optional<QUuid>& captureID, const QString& creatorID);
    // One per artifact, over the account's choice-list store.
    std::shared_ptr<KestraneDocuments::DocumentVocabularyController> vocabularyController(const QString& artifactID);
    // Keys: "feed", "notes-search", "source:<artifact id>".
    std::shared_ptr<ArtifactQueryController> queryController(const QString& key);
    // One per artifact: its attachable media, over the shared request
    // operation, without change events.
    std::shared_ptr<KestraneDocuments::DocumentAttachmentController> attachmentController(const QString& artifactID);
    // One per activation.
    std::shared_ptr<KestraneDocuments::ActionCatalogController> catalogController();
    // A new controller on every call, the caller's to keep: it goes with the
    // caller's last reference, and one still held is stopped at sign-out.
    std::shared_ptr<KestraneDocuments::DestinationSetupController> destinationSetup(const QString& artifactID,
                                                                                   const QUuid& projectID);
    // The action pinned to the artifact; none while inactive or when the
    // account changed before the answer came. The service's errors pass on; a
    // stop of the caller's token fails with CancellationError.
    QCoro::Task<std::optional<KestraneDocuments::CapturePinnedAction>> pinnedAction(QString artifactID,
                                                                                  std::stop_token stop = {});

signals:
    void accountIDChanged();
    void idleCreationChanged();
    void recordingPlaybackPermissionChanged();
    void captureRecordingArtifactsChanged();

private:
    using DocumentControllers =
        std::unordered_map<KestraneDocuments::DocumentAddress, std::shared_ptr<KestraneDocuments::ArtifactDocumentController>>;

    QCoro::Task<void> tearDown();
    void setAccountID(std::optional<QString> value);
    void setIdleCreation(std::shared_ptr<IdleCaptureCreation> value);
    void setRecordingPlaybackPermission(RecordingPlaybackPermission value);
    void markCaptureRecording(const QString& artifactID);
    void clearCaptureRecordings();
    // What a document controller asks before a recording plays.
    RecordingPlaybackPermission documentPlayback(const QString& account, std::int64_t generation,
                                                 const QString& artifactID, const QString& creatorID) const;
    RecordingPlaybackPermission lifecyclePlayback(const QString& account, std::int64_t generation,
                                                  const QString& creatorID) const;
    void refreshDocuments(const QString& artifactID);
    void followNetworkReachability();
    void followSceneActivity();
    // The document controllers' part of a tear-down: stop each, then the repository.
    static QCoro::Task<void> stopDocuments(DocumentControllers controllers,
                                           std::shared_ptr<KestraneDocuments::ArtifactDocumentRepository> repository);

    // Built once
    KestraneAPIClient* m_transport;
    KestraneDocuments::DocumentRequestOperation m_request;
    std::shared_ptr<KestraneDocuments::ArtifactDocumentClient> m_api;
    std::shared_ptr<KestraneDocuments::CaptureLifecycleClient> m_lifecycleAPI;
    QString m_root;
    std::shared_ptr<KestraneDocuments::DocumentVocabularyFiles> m_vocabularyFiles;
    LivingCaptureSelection* m_captureSelection;

    // Per activation
    std::shared_ptr<IdleCaptureCreation> m_idleCreation;
    std::map<QString, std::shared_ptr<ArtifactQueryController>> m_queries;
    std::vector<std::weak_ptr<KestraneDocuments::DestinationSetupController>> m_destinationSetups;
    std::shared_ptr<KestraneDocuments::ActionCatalogController> m_actionCatalog;
    std::shared_ptr<KestraneDocuments::DocumentVocabularyStore> m_vocabularyStore;
    std::map<QString, std::shared_ptr<KestraneDocuments::DocumentVocabularyController>> m_vocabularyControllers;
    std::map<QString, std::shared_ptr<KestraneDocuments::DocumentAttachmentController>> m_attachmentControllers;
    std::shared_ptr<KestraneDocuments::CaptureLifecycleRepository> m_lifecycleRepository;
    std::map<QString, std::shared_ptr<KestraneDocuments::CaptureLifecycleController>> m_lifecycleControllers;
    std::shared_ptr<KestraneDocuments::ArtifactDocumentRepository> m_repository;
    DocumentControllers m_controllers;
    std::set<QString> m_captureRecordingArtifacts;
    std::optional<QString> m_accountID;

    // Life of the domain
    std::int64_t m_lifecycle = 0;
    RecordingPlaybackPermission m_recordingPlaybackPermission = RecordingPlaybackPermission::denied();
    bool m_online = true;
    // Made with the first account, kept for the domain's life.
    std::unique_ptr<NetworkReachability> m_reachability;
    bool m_foreground = true;
};

} // namespace KestraneMac
