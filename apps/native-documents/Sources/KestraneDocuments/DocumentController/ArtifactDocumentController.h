#pragma once

#include <KestraneDocuments/ArtifactEvents/ArtifactEventStream.h>
#include <KestraneDocuments/DocumentEvidence/DocumentEvidenceImageLoader.h>
#include <KestraneDocuments/DocumentEvidence/DocumentPhotoDestination.h>
#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>
#include <KestraneDocuments/DocumentOperations/DocumentAddress.h>
#include <KestraneDocuments/DocumentOperations/DocumentChange.h>
#include <KestraneDocuments/DocumentOperations/DocumentSourceResponse.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentProjection.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>
#include <KestraneDocuments/DocumentSources/DocumentSourceContext.h>
#include <KestraneDocuments/DocumentSources/RecordingPlaybackPermission.h>

#include <KestraneFoundation/HTTPByteStream.h>
#include <KestraneFoundation/Injectables.h>

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace KestraneDocuments {

class ArtifactDocumentRepository;
class LifecycleTask;

// The editing facade of one document that every document view talks to. It
// mirrors the account repository's projection of its address, overlays the
// edits it is still handing over so they show at once, keeps the document in
// step while a view holds it open (a foreground worker and the artifact's
// change events), opens evidence sources and says why the output cannot be
// submitted yet.
//
// Publication: a whole value assigned emits its signal only when it differs;
// an in-place change of a set, a list or a counter, and every assignment of
// the review receipt, always emit. Main thread only; made through create().
// Background tasks hold the controller weakly until they begin and strongly
// while they run; stop() ends them in order.
class ArtifactDocumentController final : public QObject,
                                         public std::enable_shared_from_this<ArtifactDocumentController> {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(qint64 captureSourceRevision READ captureSourceRevision NOTIFY captureSourceRevisionChanged)

public:
    // Loads an evidence image itself (the application's media cache); given
    // the evidence, its URL and the maximum pixel size.
    using EvidenceImageProvider = std::function<QCoro::Task<std::optional<QImage>>(DocumentEvidence, QUrl, int)>;
    using PlaybackPermissionProvider = std::function<RecordingPlaybackPermission()>;
    // One repository step of an edit command, run on the main thread.
    using Operation = std::function<QCoro::Task<void>(ArtifactDocumentController& controller, std::stop_token stop)>;

    struct Dependencies {
        std::shared_ptr<ArtifactDocumentRepository> repository;
        DocumentErrorClassifier classify;
        // Every delay of the worker and the event subscription.
        KestraneFoundation::Sleeper sleep = KestraneFoundation::realSleeper();
        KestraneFoundation::Clock now = KestraneFoundation::systemClock();
        // The artifact's change events; none: no subscription.
        std::optional<ArtifactEventStream> events;
        // The ephemeral opener of evidence images.
        KestraneFoundation::HTTPByteStreamOpener evidenceImageOpener;
        EvidenceImageProvider evidenceImageProvider;
        PlaybackPermissionProvider audioPlaybackPermission;
    };

    // What the last saved-review read-back saw.
    struct ReviewReadReceipt {
        std::int64_t request = 0;
        QUuid documentID;
        std::int64_t revision = 0;
    };

    static constexpr int photoPixelSize = 4096;
    static constexpr int thumbnailPixelSize = 512;

    static std::shared_ptr<ArtifactDocumentController> create(DocumentAddress address, bool canEdit,
                                                              Dependencies dependencies);
    ~ArtifactDocumentController() override;

    // ---- Identity
    const DocumentAddress& address() const { return m_address; }
    bool canEdit() const { return m_canEdit; }

    // ---- Observed state
    const ArtifactDocumentProjection& repositoryProjection() const { return m_repositoryProjection; }
    const std::vector<PendingDocumentOperation>& admittingEdits() const { return m_admittingEdits; }
    bool loading() const { return m_loading; }
    std::int64_t reviewRefreshRequest() const { return m_reviewRefreshRequest; }
    const std::optional<ReviewReadReceipt>& reviewReadReceipt() const { return m_reviewReadReceipt; }
    const std::optional<DocumentFailure>& reviewReadFailure() const { return m_reviewReadFailure; }
    const std::optional<DocumentFailure>& failure() const { return m_failure; }
    // Why the last source inspection failed; never shown as the document's failure.
    const std::optional<DocumentFailure>& sourceFailure() const { return m_sourceFailure; }
    const std::set<QUuid>& editorDraftIDs() const { return m_editorDraftIDs; }
    const std::set<QUuid>& localWriteIDs() const { return m_localWriteIDs; }
    const std::set<QUuid>& captureSourceWriteIDs() const { return m_captureSourceWriteIDs; }
    qint64 captureSourceRevision() const { return m_captureSourceRevision; }
    const std::optional<DocumentSourceResponse>& source() const { return m_source; }
    const std::optional<DocumentSourceContext>& sourceContext() const { return m_sourceContext; }

    // The package's views may set these (same publication rule).
    void setFailure(std::optional<DocumentFailure> failure);
    void setReviewReadFailure(std::optional<DocumentFailure> failure);

    // ---- Derived, computed on every read
    // The repository's projection with the edits still being admitted on top.
    ArtifactDocumentProjection projection() const;
    // Stores into repositoryProjection.
    void setProjection(ArtifactDocumentProjection projection);
    bool hasUnsavedEditorDrafts() const { return !m_editorDraftIDs.empty(); }
    bool hasUnsettledLocalEdits() const { return !m_editorDraftIDs.empty() || !m_localWriteIDs.empty(); }
    bool hasUnsettledCaptureSourceEdits() const { return !m_editorDraftIDs.empty() || !m_captureSourceWriteIDs.empty(); }
    bool canRefreshSavedReview() const { return m_online && m_foreground; }
    bool hasRefreshedReviewOutput() const;
    RecordingPlaybackPermission recordingPlaybackPermission() const;
    // Its owner's word that the permission may have changed: announced once
    // it did, so that an open player can close.
    void recordingPlaybackPermissionChanged();
    bool outputStillProcessing() const;
    // None when the output may be submitted.
    std::optional<QString> submissionBlockedReason() const;

    // ---- Editors and saved review
    void setEditorDraft(const QUuid& id, bool dirty);
    void refreshForSavedReview();

    // ---- Foreground work
    // Holds foreground work open until stop is requested.
    QCoro::Task<void> observeForeground(std::stop_token stop);
    // Holds foreground work open while perform runs; `refresh` also starts
    // what is not running when others already hold it open.
    QCoro::Task<void> observeForeground(bool refresh, std::function<QCoro::Task<void>()> perform,
                                        std::stop_token stop = {});
    void start();
    void refresh();
    QCoro::Task<void> connectivity(bool online, bool foreground);
    void cancelForegroundWork();
    void closeSource();
    QCoro::Task<void> stop();
    // Stops and empties this controller. The repository, which the account's
    // other controllers share, stays active.
    QCoro::Task<void> invalidate();
    bool isWorking() const { return m_worker != nullptr; }
    bool isForegroundWorkRequested() const { return m_foregroundWorkRequested; }
    bool isSubscribed() const { return m_eventTask != nullptr; }
    std::optional<std::int64_t> eventCursor() const { return m_eventCursor; }
    // The reconnect delay after n failed connections: 2^min(n, 5) s, at most 30 s.
    static std::chrono::milliseconds reconnectDelay(int failures);

    // ---- Edit commands
    void change(const DocumentChange& change);
    void changeValues(const std::vector<DocumentChange>& changes);
    void selectPhoto(const QString& mediaID, bool selected, const DocumentPhotoDestination& destination,
                     const std::map<QString, QString>& aliases);
    QCoro::Task<void> addPhotos(std::vector<QString> mediaIDs, DocumentPhotoDestination destination,
                                std::stop_token stop = {});
    void undo();
    QCoro::Task<void> enqueueOutputRefresh();
    void updateOutput();
    void retry(const QUuid& operationID);
    void discard(const QUuid& operationID);
    void discardChangesAndRefresh();
    void keepMine(const QUuid& operationID);
    std::size_t runningCommandCount() const { return m_commands.size(); }

    // ---- Sources and evidence images
    void inspect(const DocumentEvidence& evidence);
    void inspect(const DocumentEvidence& evidence, std::optional<DocumentSourceContext> context);
    QCoro::Task<DocumentSourceResponse> preview(DocumentEvidence evidence, std::stop_token stop = {});
    QCoro::Task<std::optional<QImage>> image(DocumentEvidence evidence, int maxPixelSize, std::stop_token stop = {});
    QCoro::Task<std::optional<QImage>> photo(DocumentEvidence evidence, std::stop_token stop = {});
    QCoro::Task<std::optional<QByteArray>> exportDurableWork(std::stop_token stop = {});

signals:
    void playbackPermissionChanged();
    // canRefreshSavedReview() changed.
    void canRefreshSavedReviewChanged();
    void repositoryProjectionChanged();
    void admittingEditsChanged();
    void loadingChanged();
    void reviewRefreshRequestChanged();
    void reviewReadReceiptChanged();
    void reviewReadFailureChanged();
    void failureChanged();
    void sourceFailureChanged();
    void editorDraftIDsChanged();
    void localWriteIDsChanged();
    void captureSourceWriteIDsChanged();
    void captureSourceRevisionChanged();
    void sourceChanged();
    void sourceContextChanged();

private:
    // Who set the document's failure: each kind is cleared only by what can
    // tell that it is over.
    enum class FailureOrigin { worker, command, access };
    enum class FailureSlot { document, source };
    using TaskBody = std::function<QCoro::Task<void>(std::shared_ptr<ArtifactDocumentController>, LifecycleTask*,
                                                     std::stop_token)>;

    ArtifactDocumentController(DocumentAddress address, bool canEdit, Dependencies dependencies);

    // A whole value: published only when it differs.
    template <class T>
    void publish(T& member, T value, void (ArtifactDocumentController::*changed)())
    {
        if (member == value)
            return;
        member = std::move(value);
        emit(this->*changed)();
    }
    void publishProjection(ArtifactDocumentProjection projection);
    void setDocumentFailure(std::optional<DocumentFailure> failure, FailureOrigin origin);
    void setReviewReceipt(ReviewReadReceipt receipt);
    void insertID(std::set<QUuid>& set, const QUuid& id, void (ArtifactDocumentController::*changed)());
    void removeID(std::set<QUuid>& set, const QUuid& id, void (ArtifactDocumentController::*changed)());
    DocumentFailure classify(std::exception_ptr error) const;
    std::shared_ptr<LifecycleTask> spawn(TaskBody body);

    void startForegroundWork();
    void startEvents();
    void wakeWorker();
    QCoro::Task<void> pass(std::int64_t generation, std::int64_t reviewRequest, LifecycleTask* task, std::stop_token stop);
    void endPass(std::int64_t generation, LifecycleTask* task);
    QCoro::Task<void> subscribe(std::int64_t generation, LifecycleTask* task, std::stop_token stop);
    void receive(const ArtifactStreamEvent& event, std::int64_t generation, const std::stop_token& stop);

    void command(bool flush, bool sourceFree, Operation operation, FailureSlot slot = FailureSlot::document);

    // Constants
    DocumentAddress m_address;
    bool m_canEdit;
    std::shared_ptr<ArtifactDocumentRepository> m_repository;
    DocumentErrorClassifier m_classify;
    KestraneFoundation::Sleeper m_sleep;
    KestraneFoundation::Clock m_now;
    std::optional<ArtifactEventStream> m_events;
    DocumentEvidenceImageLoader m_evidenceImages;
    EvidenceImageProvider m_evidenceImageProvider;
    PlaybackPermissionProvider m_audioPlaybackPermission;
    std::optional<RecordingPlaybackPermission> m_announcedPlaybackPermission;

    // Observed
    ArtifactDocumentProjection m_repositoryProjection;
    std::vector<PendingDocumentOperation> m_admittingEdits;
    bool m_loading = false;
    std::int64_t m_reviewRefreshRequest = 0;
    std::optional<ReviewReadReceipt> m_reviewReadReceipt;
    std::optional<DocumentFailure> m_reviewReadFailure;
    std::optional<DocumentFailure> m_failure;
    FailureOrigin m_failureOrigin = FailureOrigin::worker;
    std::optional<DocumentFailure> m_sourceFailure;
    std::set<QUuid> m_editorDraftIDs;
    std::set<QUuid> m_localWriteIDs;
    std::set<QUuid> m_captureSourceWriteIDs;
    qint64 m_captureSourceRevision = 0;
    std::optional<DocumentSourceResponse> m_source;
    std::optional<DocumentSourceContext> m_sourceContext;

    // Private
    QUuid m_sourceRequest;
    std::shared_ptr<LifecycleTask> m_eventTask;
    std::optional<std::int64_t> m_eventCursor;
    bool m_invalidated = false;
    std::shared_ptr<LifecycleTask> m_retryWait;
    std::shared_ptr<LifecycleTask> m_worker;
    std::set<QUuid> m_observers;
    bool m_foregroundWorkRequested = false;
    std::map<QUuid, std::shared_ptr<LifecycleTask>> m_commands;
    std::int64_t m_generation = 0;
    std::vector<std::shared_ptr<LifecycleTask>> m_retiringTasks;
    bool m_online = true;
    bool m_foreground = true;
    std::uint64_t m_connectivityReport = 0;
};

} // namespace KestraneDocuments
