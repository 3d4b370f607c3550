#pragma once

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleJournal.h>
#include <KestraneDocuments/CaptureLifecycleModels/ArtifactSubmissionResult.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureDestinationRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureInputRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/OriginalVideoPlaybackResponse.h>
#include <KestraneDocuments/CaptureLifecycleModels/RecordingSessionRecords.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>
#include <KestraneDocuments/DocumentSources/RecordingPlaybackPermission.h>

#include <KestraneFoundation/Injectables.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace KestraneDocuments {

class CaptureLifecycleAPI;
class CaptureLifecycleRepository;
class LifecycleTask;

// The observable lifecycle of one artifact and, when known, its capture: the
// recording sessions, inputs, destinations, submissions and publications the
// service reports, the account outbox's pending work and receipts that belong
// here, and the operations through which screens change the lifecycle. Every
// change becomes a command in the account's outbox; a worker pass sends it and
// reads the lists back. Operations that change the lifecycle never throw and
// never wait for the service: failures show in `failure`.
//
// Main thread only. Created through create(); background tasks hold the
// controller weakly and keep it alive only while they run.
class CaptureLifecycleController final : public QObject, public std::enable_shared_from_this<CaptureLifecycleController> {
    Q_OBJECT
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
    Q_PROPERTY(bool hasLoadedInputs READ hasLoadedInputs NOTIFY hasLoadedInputsChanged)
    Q_PROPERTY(bool hasLoadedSubmissions READ hasLoadedSubmissions NOTIFY hasLoadedSubmissionsChanged)
    Q_PROPERTY(bool loadingOriginalVideo READ loadingOriginalVideo NOTIFY loadingOriginalVideoChanged)
    Q_PROPERTY(bool deletingOriginalVideo READ deletingOriginalVideo NOTIFY deletingOriginalVideoChanged)
    Q_PROPERTY(bool originalVideoDeleted READ originalVideoDeleted NOTIFY originalVideoDeletedChanged)

public:
    using ReceiptCallback = std::function<QCoro::Task<void>(CaptureLifecycleReceipt)>;
    using PlaybackPermissionProvider = std::function<RecordingPlaybackPermission()>;

    struct Dependencies {
        std::shared_ptr<CaptureLifecycleRepository> repository;
        std::shared_ptr<const CaptureLifecycleAPI> api;
        DocumentErrorClassifier classify;
        // The wait between polls; a real sleep by default.
        KestraneFoundation::Sleeper sleep = KestraneFoundation::realSleeper();
        ReceiptCallback onReceipt;
        PlaybackPermissionProvider playbackPermission;
        // The wall clock against which retry times are measured.
        KestraneFoundation::Clock now = KestraneFoundation::systemClock();
    };

    static std::shared_ptr<CaptureLifecycleController> create(QString artifactID, std::optional<QUuid> captureID,
                                                              bool canEdit, Dependencies dependencies);
    ~CaptureLifecycleController() override;

    // ---- Identity
    const QString& artifactID() const { return m_artifactID; }
    const std::optional<QUuid>& captureID() const { return m_captureID; }
    bool canEdit() const { return m_canEdit; }

    // ---- Observed state
    const std::vector<RecordingSessionResponse>& sessions() const { return m_sessions; }
    const std::vector<ArtifactInputDescriptor>& inputs() const { return m_inputs; }
    const std::vector<DestinationResponse>& destinations() const { return m_destinations; }
    bool hasLoadedSubmissions() const { return m_hasLoadedSubmissions; }
    const std::vector<ArtifactSubmissionResult>& submissions() const { return m_submissions; }
    const std::vector<PublicationResponse>& publications() const { return m_publications; }
    const std::vector<PendingCaptureLifecycleOperation>& pending() const { return m_pending; }
    const std::map<QString, CaptureLifecycleReceipt>& receipts() const { return m_receipts; }
    const std::optional<DocumentFailure>& failure() const { return m_failure; }
    bool hasLoadedInputs() const { return m_hasLoadedInputs; }
    bool online() const { return m_online; }
    const std::optional<RecordingPlaybackResponse>& recordingPlayback() const { return m_recordingPlayback; }
    const std::optional<OriginalVideoPlaybackResponse>& originalVideoPlayback() const { return m_originalVideoPlayback; }
    bool loadingOriginalVideo() const { return m_loadingOriginalVideo; }
    const std::optional<QUuid>& loadingPlaybackSessionID() const { return m_loadingPlaybackSessionID; }
    const std::optional<DocumentFailure>& playbackFailure() const { return m_playbackFailure; }
    bool deletingOriginalVideo() const { return m_deletingOriginalVideo; }
    bool originalVideoDeleted() const { return m_originalVideoDeleted; }
    const std::optional<DocumentFailure>& originalVideoDeletionFailure() const { return m_originalVideoDeletionFailure; }

    // The player sheet closes its player through these.
    void setRecordingPlayback(std::optional<RecordingPlaybackResponse> value);
    void setOriginalVideoPlayback(std::optional<OriginalVideoPlaybackResponse> value);
    void setLoadingPlaybackSessionID(std::optional<QUuid> value);
    void setPlaybackFailure(std::optional<DocumentFailure> value);

    // ---- Derived
    bool hasUnsettledLocalCommands() const { return !m_commands.empty(); }
    bool hasPendingContextChanges() const;
    bool canSelectInput() const;
    RecordingPlaybackPermission recordingPlaybackPermission() const;
    bool canPlayOriginalVideo() const { return m_canEdit; }
    bool canDeleteOriginalVideo() const { return canPlayOriginalVideo(); }
    std::optional<QString> playbackFailureMessage() const;
    std::optional<QString> originalVideoDeletionFailureMessage() const;

    // ---- Foreground worker
    // Starts a pass unless one runs.
    void start();
    bool isWorking() const { return m_worker != nullptr; }
    // Keeps foreground work going until the calling task stops; the last
    // observer to leave cancels it.
    QCoro::Task<void> observeForeground(std::stop_token stop);
    QCoro::Task<void> connectivity(bool online, bool foreground);
    // Ends foreground work without waiting; command tasks and a deletion go on.
    void cancelForegroundWork();
    // Ends all work and returns when every task has ended. The controller stays
    // usable: a later start() begins afresh.
    QCoro::Task<void> stop();

    // ---- Commands
    void submit(CaptureLifecycleCommand command);
    // Returns when the submissions running at the call have ended.
    QCoro::Task<void> awaitLocalCommands();
    void retryPending(const QString& operationID) { resolvePending(operationID, false); }
    void discardPending(const QString& operationID) { resolvePending(operationID, true); }
    bool hasSubmittedOutput(std::optional<std::int64_t> revision) const;

    // Queues the submission of an output revision; false, queuing nothing,
    // while offline, with work pending or while a submission is submitting.
    bool submitOutput(std::int64_t revision, bool currentOutput);
    void retrySubmission(const QUuid& submissionID);
    void create(const QString& title, const std::optional<QString>& text, const std::optional<QUuid>& actionVersionID,
                const std::optional<QUuid>& projectID, const std::optional<QString>& reportingDate,
                const std::optional<QString>& reportingTimezone);
    void applyAction(const QUuid& versionID, bool replaceOutputConfirmed, const std::optional<QUuid>& projectID,
                     const std::optional<QString>& reportingDate, const std::optional<QString>& reportingTimezone);
    void chooseProject(const QUuid& projectID, const std::optional<QString>& reportingDate);
    void continueRecording(const QString& recordedAt, const std::optional<QString>& sourceDevice);
    void finish(const QUuid& sessionID, const FinishCaptureRequest& manifest);
    void abandon(const QUuid& sessionID, const QString& reason);
    void retrySession(const QUuid& sessionID);
    void attach(const QString& sourceArtifactID);
    void refreshInput(const QUuid& linkID);
    void excludeInput(const QUuid& linkID);
    void bind(const BindDestinationRequest& request);
    void refreshDestinationRequirements(const QUuid& destinationID);
    void prepare(const QUuid& destinationID, std::int64_t documentRevision, bool publishCurrentOutput);
    void confirm(const PublicationResponse& publication);
    void cancel(const QUuid& publicationID);
    void reconcile(const QUuid& publicationID, bool retryFailed);
    void resolve(const QUuid& publicationID, const ResolvePublicationRequest& request);
    void recreate(const QUuid& publicationID, const RecreatePublicationRequest& request);

    // ---- Input selection
    // Waits until the inputs have been read, then confirms that the selection
    // may change; otherwise raises invalid "context_selection_unavailable" or
    // "context_readback_unavailable", or CancellationError.
    QCoro::Task<void> prepareInputSelection(std::stop_token stop = {});
    void setInputSelected(const QString& sourceArtifactID, bool selected);
    void setInputs(std::vector<ArtifactInputDescriptor> inputs);

    // ---- Playback
    void recordingPlaybackPermissionChanged();
    void dismissRecordingPlayback();
    void playRecording(const QUuid& sessionID);
    void playOriginalVideo();
    void deleteOriginalVideo();
    void dismissOriginalVideoDeletionFailure();

    // Outbox work of this artifact or capture, in the order given.
    std::vector<PendingCaptureLifecycleOperation> scoped(const std::vector<PendingCaptureLifecycleOperation>& operations) const;
    std::map<QString, CaptureLifecycleReceipt> scopedReceipts(const CaptureLifecycleJournal& journal) const;

signals:
    // The recording playback permission may have changed.
    void playbackPermissionChanged();
    void sessionsChanged();
    void inputsChanged();
    void destinationsChanged();
    void hasLoadedSubmissionsChanged();
    void submissionsChanged();
    void publicationsChanged();
    void pendingChanged();
    void receiptsChanged();
    void failureChanged();
    void hasLoadedInputsChanged();
    void onlineChanged();
    void recordingPlaybackChanged();
    void originalVideoPlaybackChanged();
    void loadingOriginalVideoChanged();
    void loadingPlaybackSessionIDChanged();
    void playbackFailureChanged();
    void deletingOriginalVideoChanged();
    void originalVideoDeletedChanged();
    void originalVideoDeletionFailureChanged();

private:
    struct PreparationWaiter;

    CaptureLifecycleController(QString artifactID, std::optional<QUuid> captureID, bool canEdit, Dependencies dependencies);

    template <class T>
    void publish(T& member, T value, void (CaptureLifecycleController::*changed)());

    void run(std::optional<CaptureLifecycleCommand> command, bool retryFloor = false);
    QCoro::Task<void> pass(std::optional<CaptureLifecycleCommand> command, int generation, bool retryFloor,
                           std::stop_token stop);
    QCoro::Task<void> readArtifact(int generation, std::stop_token stop);
    void publishJournal(const CaptureLifecycleJournal& journal);
    void foldInputReceipts();
    bool capturesNoSessionsReceiptArrived() const;
    std::set<QString> captureReceiptKeys() const;
    bool waitsForRetry() const;
    DocumentFailure classifyWorkerError(std::exception_ptr error) const;
    void releasePreparations(std::exception_ptr error);
    void resolvePending(const QString& operationID, bool discard);
    std::shared_ptr<LifecycleTask> startCommandTask(std::function<QCoro::Task<void>(std::shared_ptr<CaptureLifecycleController>, QUuid, std::stop_token)> body);
    QCoro::Task<void> cancelWorkerAndWait();

    // Constants
    QString m_artifactID;
    std::optional<QUuid> m_captureID;
    bool m_canEdit;
    PlaybackPermissionProvider m_playbackPermission;
    std::shared_ptr<CaptureLifecycleRepository> m_repository;
    std::shared_ptr<const CaptureLifecycleAPI> m_api;
    DocumentErrorClassifier m_classify;
    ReceiptCallback m_onReceipt;
    KestraneFoundation::Sleeper m_sleep;
    KestraneFoundation::Clock m_now;

    // Observed
    std::vector<RecordingSessionResponse> m_sessions;
    std::vector<ArtifactInputDescriptor> m_inputs;
    std::vector<DestinationResponse> m_destinations;
    bool m_hasLoadedSubmissions = false;
    std::vector<ArtifactSubmissionResult> m_submissions;
    std::vector<PublicationResponse> m_publications;
    std::vector<PendingCaptureLifecycleOperation> m_pending;
    std::map<QString, CaptureLifecycleReceipt> m_receipts;
    std::optional<DocumentFailure> m_failure;
    bool m_hasLoadedInputs = false;
    bool m_online = true;
    std::optional<RecordingPlaybackResponse> m_recordingPlayback;
    std::optional<OriginalVideoPlaybackResponse> m_originalVideoPlayback;
    bool m_loadingOriginalVideo = false;
    std::optional<QUuid> m_loadingPlaybackSessionID;
    std::optional<DocumentFailure> m_playbackFailure;
    bool m_deletingOriginalVideo = false;
    bool m_originalVideoDeleted = false;
    std::optional<DocumentFailure> m_originalVideoDeletionFailure;

    // Private
    std::shared_ptr<LifecycleTask> m_deletionTask;
    std::optional<QUuid> m_deletionRequestID;
    bool m_captureHasNoSessions = false;
    // The capture and session receipts known when the capture was found to
    // have no sessions; a new one means it has sessions now.
    std::set<QString> m_noSessionsReceiptKeys;
    std::map<QUuid, std::shared_ptr<PreparationWaiter>> m_inputPreparations;
    std::shared_ptr<LifecycleTask> m_worker;
    std::set<QUuid> m_observers;
    int m_generation = 0;
    std::map<QUuid, std::shared_ptr<LifecycleTask>> m_commands;
    std::shared_ptr<LifecycleTask> m_playbackTask;
    std::optional<QUuid> m_playbackRequestID;
};

} // namespace KestraneDocuments
