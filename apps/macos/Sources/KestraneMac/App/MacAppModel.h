#pragma once

#include <KestraneMac/App/KestraneTerminationSafety.h>
#include <KestraneMac/App/CaptureProcessor.h>
#include <KestraneMac/App/MacAppModelCollaborators.h>
#include <KestraneMac/App/OwnedTasks.h>
#include <KestraneMac/Capture/CapturePlaybackSettingsReader.h>
#include <KestraneMac/Models/CaptureRecordingPlan.h>
#include <KestraneMac/Capture/CaptureRecordingSegmentExporter.h>
#include <KestraneMac/Capture/CapturedFile.h>

#include <KestraneMac/Capture/LiveMeetingTranscriptionRecords.h>
#include <KestraneMac/Models/ArtifactTranscript.h>
#include <KestraneMac/Models/LiveMeetingState.h>
#include <KestraneMac/Models/MultipartUpload.h>
#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactListItem.h>
#include <KestraneMac/Models/ArtifactPerson.h>
#include <KestraneMac/Models/ArtifactUpdateRequests.h>
#include <KestraneMac/Models/ArtifactFields.h>
#include <KestraneMac/Models/CalendarRecords.h>
#include <KestraneMac/Models/ArtifactResponses.h>
#include <KestraneMac/Models/DesktopNavigation.h>
#include <KestraneMac/Models/KestraneProject.h>
#include <KestraneMac/Models/PendingCapture.h>
#include <KestraneMac/Models/SharedArtifactLink.h>
#include <KestraneMac/Models/TaskRecords.h>
#include <KestraneMac/Models/UserProfile.h>
#include <KestraneMac/Models/UserSettingsResponse.h>
#include <KestraneMac/Networking/GoogleSSO.h>

#include <KestraneFoundation/Injectables.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace KestraneDocuments {
class DocumentVocabularyFiles;
class LifecycleTask;
} // namespace KestraneDocuments

namespace KestranePlatform {
class SystemSleepMonitor;
}

namespace KestraneMac {

class ArtifactAssistantComposerModel;
class KestraneAPIClient;
class CaptureQueueStore;
class MacCapabilityStore;
class NetworkReachability;
class LiveUpdateCoordinator;
struct APIRequest;

// A share link parked while the application starts.
struct PendingSharedArtifactLink {
    QString token;
    QUrl url;
};

// A capture that continues an existing living artifact.
struct CaptureContinuationIntent {
    QUuid captureID;
    QString artifact;
    bool operator==(const CaptureContinuationIntent&) const = default;
};

// The one application model: every window reads it and every user verb goes
// through it. It owns the signed-in session: start-up and restore, sign-in and
// sign-out, the account's lists, the selection and its detail.
//
// Every observed field has a property and a change signal; a write publishes
// only a value that differs, except pendingSharedArtifactLink, selectedDetail
// and projectOrganizationSelection, which publish on every write. Derived
// members store nothing and signal whenever one of their inputs changes.
//
// Session identity: artifactSessionGeneration gains one at each account
// activation and each sign-out. Work that waits takes it first and drops its
// result when it has moved on, so nothing of an ended session is applied, even
// when the same account signed in again meanwhile. Main thread only.
class MacAppModel final : public QObject, public CaptureProcessingHost {
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool isBootstrapping READ isBootstrapping NOTIFY isBootstrappingChanged)
    Q_PROPERTY(std::vector<KestraneMac::Artifact> artifacts READ artifacts NOTIFY artifactsChanged)
    Q_PROPERTY(std::vector<KestraneMac::PendingCapture> pendingCaptures READ pendingCaptures NOTIFY pendingCapturesChanged)
    Q_PROPERTY(bool hasUnassignedCaptures READ hasUnassignedCaptures NOTIFY hasUnassignedCapturesChanged)
    Q_PROPERTY(std::optional<KestraneMac::PendingCapture> finishingCapture READ finishingCapture NOTIFY finishingCaptureChanged)
    Q_PROPERTY(std::optional<KestraneMac::ArtifactDetailResponse> selectedDetail READ selectedDetail NOTIFY selectedDetailChanged)
    Q_PROPERTY(bool isSelectedDetailCached READ isSelectedDetailCached NOTIFY isSelectedDetailCachedChanged)
    Q_PROPERTY(std::optional<QString> artifactReadStatus READ artifactReadStatus NOTIFY artifactReadStatusChanged)
    Q_PROPERTY(std::vector<KestraneMac::KestraneTask> selectedDetailTasks READ selectedDetailTasks NOTIFY selectedDetailTasksChanged)
    Q_PROPERTY(std::vector<KestraneMac::KestraneTask> tasks READ tasks NOTIFY tasksChanged)
    Q_PROPERTY(std::vector<KestraneMac::KestraneProject> projects READ projects NOTIFY projectsChanged)
    Q_PROPERTY(std::optional<KestraneMac::ProjectOrganizationSelection> projectOrganizationSelection READ projectOrganizationSelection NOTIFY projectOrganizationSelectionChanged)
    Q_PROPERTY(std::vector<KestraneMac::Artifact> projectArtifacts READ projectArtifacts NOTIFY projectArtifactsChanged)
    Q_PROPERTY(std::vector<KestraneMac::KestraneTask> projectTasks READ projectTasks NOTIFY projectTasksChanged)
    Q_PROPERTY(std::vector<KestraneMac::ProjectMember> projectMembers READ projectMembers NOTIFY projectMembersChanged)
    Q_PROPERTY(std::optional<KestraneMac::UserProfile> profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(std::vector<KestraneMac::OrgDirectoryUser> directoryUsers READ directoryUsers NOTIFY directoryUsersChanged)
    Q_PROPERTY(bool isLoadingDirectory READ isLoadingDirectory NOTIFY isLoadingDirectoryChanged)
    Q_PROPERTY(std::optional<KestraneMac::Artifact> recentlyArchived READ recentlyArchived NOTIFY recentlyArchivedChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(bool isLoadingProjects READ isLoadingProjects NOTIFY isLoadingProjectsChanged)
    Q_PROPERTY(bool isLoadingProject READ isLoadingProject NOTIFY isLoadingProjectChanged)
    Q_PROPERTY(std::optional<QString> assigningProjectArtifactID READ assigningProjectArtifactID NOTIFY assigningProjectArtifactIDChanged)
    Q_PROPERTY(std::optional<QString> changingProjectArtifactID READ changingProjectArtifactID NOTIFY changingProjectArtifactIDChanged)
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY isSigningInChanged)
    Q_PROPERTY(bool isSigningOut READ isSigningOut NOTIFY isSigningOutChanged)
    Q_PROPERTY(bool isLoadingDetail READ isLoadingDetail NOTIFY isLoadingDetailChanged)
    Q_PROPERTY(bool isUploadingDocument READ isUploadingDocument NOTIFY isUploadingDocumentChanged)
    Q_PROPERTY(std::optional<QString> deletingDocumentID READ deletingDocumentID NOTIFY deletingDocumentIDChanged)
    Q_PROPERTY(std::optional<QString> documentMessage READ documentMessage NOTIFY documentMessageChanged)
    Q_PROPERTY(std::optional<QString> documentError READ documentError NOTIFY documentErrorChanged)
    Q_PROPERTY(bool shouldSaveRecording READ shouldSaveRecording NOTIFY shouldSaveRecordingChanged)
    Q_PROPERTY(bool livingCapturesEnabled READ livingCapturesEnabled NOTIFY livingCapturesEnabledChanged)
    Q_PROPERTY(bool unifiedCaptureEnabled READ unifiedCaptureEnabled NOTIFY unifiedCaptureEnabledChanged)
    Q_PROPERTY(std::optional<QString> selectedItemID READ selectedItemID WRITE setSelectedItemID NOTIFY selectedItemIDChanged)
    Q_PROPERTY(KestraneMac::DesktopDestination destination READ destination WRITE setDestination NOTIFY destinationChanged)
    Q_PROPERTY(KestraneMac::ArtifactFilter artifactFilter READ artifactFilter WRITE setArtifactFilter NOTIFY artifactFilterChanged)
    Q_PROPERTY(bool isCapturePresented READ isCapturePresented WRITE setIsCapturePresented NOTIFY isCapturePresentedChanged)
    Q_PROPERTY(bool isMeetingWorkspacePresented READ isMeetingWorkspacePresented WRITE setIsMeetingWorkspacePresented NOTIFY isMeetingWorkspacePresentedChanged)
    Q_PROPERTY(bool isLiveCaptureSelected READ isLiveCaptureSelected NOTIFY isLiveCaptureSelectedChanged)
    Q_PROPERTY(std::optional<QString> selectedProjectID READ selectedProjectID WRITE setSelectedProjectID NOTIFY selectedProjectIDChanged)
    Q_PROPERTY(bool captureProjectChoiceOwned READ captureProjectChoiceOwned NOTIFY captureProjectChoiceOwnedChanged)
    Q_PROPERTY(std::optional<QString> liveMeetingArtifactID READ liveMeetingArtifactID NOTIFY liveMeetingArtifactIDChanged)
    Q_PROPERTY(std::optional<KestraneMac::LiveMeetingState> liveMeetingState READ liveMeetingState NOTIFY liveMeetingStateChanged)
    Q_PROPERTY(std::vector<KestraneMac::ArtifactTranscriptSegment> liveMeetingPartialSegments READ liveMeetingPartialSegments NOTIFY liveMeetingPartialSegmentsChanged)
    Q_PROPERTY(QString liveMeetingSpeakerEventFingerprint READ liveMeetingSpeakerEventFingerprint NOTIFY liveMeetingSpeakerEventFingerprintChanged)
    Q_PROPERTY(QString meetingWorkspaceNote READ meetingWorkspaceNote WRITE setMeetingWorkspaceNote NOTIFY meetingWorkspaceNoteChanged)
    Q_PROPERTY(std::optional<QString> alertMessage READ alertMessage WRITE setAlertMessage NOTIFY alertMessageChanged)
    Q_PROPERTY(bool liveSyncReady READ liveSyncReady NOTIFY liveSyncReadyChanged)
    Q_PROPERTY(QDateTime liveSyncRetryAt READ liveSyncRetryAt NOTIFY liveSyncRetryAtChanged)
    Q_PROPERTY(std::optional<QString> artifactAccountID READ artifactAccountID NOTIFY artifactAccountIDChanged)
    Q_PROPERTY(qint64 artifactSessionGeneration READ artifactSessionGeneration NOTIFY artifactSessionGenerationChanged)
    Q_PROPERTY(QSet<QUuid> processingIDs READ processingIDs NOTIFY processingIDsChanged)
    Q_PROPERTY(std::optional<QString> activeCaptureInterruptionMessage READ activeCaptureInterruptionMessage NOTIFY activeCaptureInterruptionMessageChanged)
    Q_PROPERTY(std::optional<KestraneMac::LiveMeetingTranscriptionStatus> liveMeetingTranscriptionStatus READ liveMeetingTranscriptionStatus NOTIFY liveMeetingTranscriptionStatusChanged)
    Q_PROPERTY(std::vector<KestraneMac::ArtifactTranscriptSegment> liveMeetingTranscriptSegments READ liveMeetingTranscriptSegments NOTIFY liveMeetingTranscriptSegmentsChanged)
    // Derived.
    Q_PROPERTY(std::vector<KestraneMac::ArtifactListItem> listItems READ listItems NOTIFY listItemsChanged)
    Q_PROPERTY(std::vector<KestraneMac::Artifact> feedArtifacts READ feedArtifacts NOTIFY feedArtifactsChanged)
    Q_PROPERTY(std::optional<KestraneMac::ArtifactListItem> selectedItem READ selectedItem NOTIFY selectedItemChanged)
    Q_PROPERTY(bool hasVisibleActiveCapture READ hasVisibleActiveCapture NOTIFY hasVisibleActiveCaptureChanged)
    Q_PROPERTY(QString blockedTerminationMessage READ blockedTerminationMessage NOTIFY blockedTerminationMessageChanged)
    Q_PROPERTY(QString blockedUpdateMessage READ blockedUpdateMessage NOTIFY blockedUpdateMessageChanged)

public:
    using SettingsReader = CapturePlaybackSettingsReader<UserSettingsResponse>;
    using TaskHandle = std::shared_ptr<KestraneDocuments::LifecycleTask>;

    // The session's collaborators; the model owns them for its whole life.
    struct Collaborators {
        std::unique_ptr<CaptureState> capture;
        std::unique_ptr<CaptureControl> captureControl;
        std::unique_ptr<MeetingDetection> meetingDetector;
        std::unique_ptr<CalendarCoordination> calendar;
        std::unique_ptr<PhoneCoordination> phone;
        std::unique_ptr<AssistantSession> assistant;
        std::unique_ptr<AssistantSession> meetingAssistant;
        std::unique_ptr<DocumentDomainSession> artifactDocuments;
        std::unique_ptr<CaptureGuideCoordination> captureGuides;
        std::unique_ptr<LiveTranscription> liveMeetingTranscription;
        std::shared_ptr<ArtifactReadCaching> artifactReadCache;
        // The choice-list cache of every account, deleted at sign-out; the
        // user's caches folder by default.
        std::shared_ptr<KestraneDocuments::DocumentVocabularyFiles> vocabularyFiles;
        // Builds artifact polling over the model's six operations, on first use.
        std::function<std::unique_ptr<ArtifactSyncing>(ArtifactSyncOperations)> makeArtifactSync;
        // Opens a page outside the application (the browser, the mail
        // program) and answers whether a program took it; QDesktopServices by
        // default, and for "mailto:" the desktop's mail program, so that a
        // desktop without one is told.
        std::function<bool(const QUrl&)> openURL;
        // The share links' web hosts; SharedArtifactLink::verifiedHosts() by default.
        std::optional<QSet<QString>> shareHosts;
        // The one capture coordinator the capture verbs drive (not owned);
        // when `capture` is not given it is the coordinator's.
        CaptureCoordinator* captureCoordinator = nullptr;
        // Time and sleeping of capture work (registration back-off, the final
        // marker's watchdog) and of the archive's undo window; the system's
        // by default.
        KestraneFoundation::Clock clock;
        KestraneFoundation::Sleeper sleeper;
    };

    MacAppModel(KestraneAPIClient& api, CaptureQueueStore& queueStore, MacCapabilityStore& capabilities,
                Collaborators collaborators, QObject* parent = nullptr);
    ~MacAppModel() override;

    // ---- Observed state
    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isBootstrapping() const { return m_isBootstrapping; }
    const std::optional<PendingSharedArtifactLink>& pendingSharedArtifactLink() const { return m_pendingSharedArtifactLink; }
    const std::vector<Artifact>& artifacts() const { return m_artifacts; }
    const std::vector<PendingCapture>& pendingCaptures() const { return m_pendingCaptures; }
    bool hasUnassignedCaptures() const { return m_hasUnassignedCaptures; }
    const std::optional<PendingCapture>& finishingCapture() const { return m_finishingCapture; }
    const std::optional<ArtifactDetailResponse>& selectedDetail() const { return m_selectedDetail; }
    bool isSelectedDetailCached() const { return m_isSelectedDetailCached; }
    const std::optional<QString>& artifactReadStatus() const { return m_artifactReadStatus; }
    const std::vector<KestraneTask>& selectedDetailTasks() const { return m_selectedDetailTasks; }
    const std::vector<KestraneTask>& tasks() const { return m_tasks; }
    const std::vector<KestraneProject>& projects() const { return m_projects; }
    const std::optional<ProjectOrganizationSelection>& projectOrganizationSelection() const { return m_projectOrganizationSelection; }
    const std::vector<Artifact>& projectArtifacts() const { return m_projectArtifacts; }
    const std::vector<KestraneTask>& projectTasks() const { return m_projectTasks; }
    const std::vector<ProjectMember>& projectMembers() const { return m_projectMembers; }
    const std::optional<UserProfile>& profile() const { return m_profile; }
    const std::vector<OrgDirectoryUser>& directoryUsers() const { return m_directoryUsers; }
    bool isLoadingDirectory() const { return m_isLoadingDirectory; }
    const std::optional<Artifact>& recentlyArchived() const { return m_recentlyArchived; }
    bool isRefreshing() const { return m_isRefreshing; }
    bool isLoadingProjects() const { return m_isLoadingProjects; }
    bool isLoadingProject() const { return m_isLoadingProject; }
    const std::optional<QString>& assigningProjectArtifactID() const { return m_assigningProjectArtifactID; }
    const std::optional<QString>& changingProjectArtifactID() const { return m_changingProjectArtifactID; }
    bool isSigningIn() const { return m_isSigningIn; }
    // From the press of Sign Out until the stored session is gone or could not be removed.
    bool isSigningOut() const { return m_isSigningOut; }
    bool isLoadingDetail() const { return m_isLoadingDetail; }
    bool isUploadingDocument() const { return m_isUploadingDocument; }
    const std::optional<QString>& deletingDocumentID() const { return m_deletingDocumentID; }
    const std::optional<QString>& documentMessage() const { return m_documentMessage; }
    const std::optional<QString>& documentError() const { return m_documentError; }
    bool shouldSaveRecording() const { return m_shouldSaveRecording; }
    bool livingCapturesEnabled() const { return m_livingCapturesEnabled; }
    bool unifiedCaptureEnabled() const { return m_unifiedCaptureEnabled; }
    const std::optional<QString>& selectedItemID() const { return m_selectedItemID; }
    DesktopDestination destination() const { return m_destination; }
    ArtifactFilter artifactFilter() const { return m_artifactFilter; }
    bool isCapturePresented() const { return m_isCapturePresented; }
    bool isMeetingWorkspacePresented() const { return m_isMeetingWorkspacePresented; }
    bool isLiveCaptureSelected() const { return m_isLiveCaptureSelected; }
    const std::optional<QString>& selectedProjectID() const { return m_selectedProjectID; }
    bool captureProjectChoiceOwned() const { return m_captureProjectChoiceOwned; }
    const std::optional<QString>& liveMeetingArtifactID() const { return m_liveMeetingArtifactID; }
    const std::optional<LiveMeetingState>& liveMeetingState() const { return m_liveMeetingState; }
    const std::vector<ArtifactTranscriptSegment>& liveMeetingPartialSegments() const { return m_liveMeetingPartialSegments; }
    const QString& liveMeetingSpeakerEventFingerprint() const { return m_liveMeetingSpeakerEventFingerprint; }
    const QString& meetingWorkspaceNote() const { return m_meetingWorkspaceNote; }
    const std::optional<QString>& alertMessage() const { return m_alertMessage; }
    bool liveSyncReady() const { return m_liveSyncReady; }
    const QDateTime& liveSyncRetryAt() const { return m_liveSyncRetryAt; }
    std::optional<QString> artifactAccountID() const override { return m_artifactAccountID; }
    qint64 artifactSessionGeneration() const { return m_artifactSessionGeneration; }
    const QSet<QUuid>& processingIDs() const { return m_processingIDs; }
    const std::optional<QString>& activeCaptureInterruptionMessage() const { return m_activeCaptureInterruptionMessage; }

    // Setters publish only a change (the three without equality publish always).
    void setIsAuthenticated(bool value);
    void setIsBootstrapping(bool value);
    void setPendingSharedArtifactLink(std::optional<PendingSharedArtifactLink> value);
    void setArtifacts(std::vector<Artifact> value);
    void setPendingCaptures(std::vector<PendingCapture> value);
    void setHasUnassignedCaptures(bool value);
    void setFinishingCapture(std::optional<PendingCapture> value);
    void setSelectedDetail(std::optional<ArtifactDetailResponse> value);
    // An in-place change of the detail publishes once.
    void editSelectedDetail(const std::function<void(std::optional<ArtifactDetailResponse>&)>& edit);
    void setIsSelectedDetailCached(bool value);
    void setArtifactReadStatus(std::optional<QString> value);
    void setSelectedDetailTasks(std::vector<KestraneTask> value);
    void setTasks(std::vector<KestraneTask> value);
    void setProjects(std::vector<KestraneProject> value);
    void setProjectOrganizationSelection(std::optional<ProjectOrganizationSelection> value);
    void setProjectArtifacts(std::vector<Artifact> value);
    void setProjectTasks(std::vector<KestraneTask> value);
    void setProjectMembers(std::vector<ProjectMember> value);
    void setProfile(std::optional<UserProfile> value);
    void setDirectoryUsers(std::vector<OrgDirectoryUser> value);
    void setIsLoadingDirectory(bool value);
    void setRecentlyArchived(std::optional<Artifact> value);
    void setIsLoadingProjects(bool value);
    void setIsLoadingProject(bool value);
    void setAssigningProjectArtifactID(std::optional<QString> value);
    void setChangingProjectArtifactID(std::optional<QString> value);
    void setIsLoadingDetail(bool value);
    void setIsUploadingDocument(bool value);
    void setDeletingDocumentID(std::optional<QString> value);
    void setDocumentMessage(std::optional<QString> value);
    void setDocumentError(std::optional<QString> value);
    void setShouldSaveRecording(bool value);
    void setLivingCapturesEnabled(bool value);
    void setUnifiedCaptureEnabled(bool value);
    void setSelectedItemID(std::optional<QString> value);
    void setDestination(DesktopDestination value);
    void setArtifactFilter(ArtifactFilter value);
    void setIsCapturePresented(bool value);
    void setIsMeetingWorkspacePresented(bool value);
    void setIsLiveCaptureSelected(bool value);
    void setSelectedProjectID(std::optional<QString> value);
    void setCaptureProjectChoiceOwned(bool value);
    void setLiveMeetingArtifactID(std::optional<QString> value);
    void setLiveMeetingState(std::optional<LiveMeetingState> value);
    void setLiveMeetingPartialSegments(std::vector<ArtifactTranscriptSegment> value);
    void setLiveMeetingSpeakerEventFingerprint(QString value);
    void setMeetingWorkspaceNote(QString value);
    void setAlertMessage(std::optional<QString> value);
    void setLiveSyncReady(bool value);
    void setLiveSyncRetryAt(QDateTime value);
    void setProcessingIDs(QSet<QUuid> value);
    void setActiveCaptureInterruptionMessage(std::optional<QString> value);

    // ---- Capture bookkeeping (plain; written by capture control and processing)
    const std::optional<QString>& activeCaptureAccountID() const { return m_activeCaptureAccountID; }
    void setActiveCaptureAccountID(std::optional<QString> value);
    const std::optional<CaptureContinuationIntent>& continuationIntent() const { return m_continuationIntent; }
    void setContinuationIntent(std::optional<CaptureContinuationIntent> value);
    const std::optional<CaptureRecordingPlan>& activeRecordingPlan() const { return m_activeRecordingPlan; }
    void setActiveRecordingPlan(std::optional<CaptureRecordingPlan> value);
    std::map<QUuid, TaskHandle>& captureProcessingTasks() { return m_captureProcessingTasks; }

    // ---- Capture processing (one task per capture, each with its own stop
    // source, bound to the signed-in account; sign-out stops them all)
    // Starts the capture's processing unless it already runs or no one is signed in.
    void startProcessing(const QUuid& id);
    // Starts the processing of each capture of the account's queue that was
    // waiting or interrupted; failed ones wait for the user.
    void resumePendingCaptures();
    QCoro::Task<void> persist(PendingCapture capture, KestraneFoundation::RequestContext context) override;
    std::optional<PendingCapture> pendingCapture(const QUuid& id) const override;
    bool holdsRunningCapture(const QUuid& id) const override;
    void removePendingCaptures(const QUuid& id) override;
    void selectItem(const QString& itemID) override;
    QCoro::Task<void> refreshAfterCompletion() override;
    const TaskHandle& signedOutCaptureTask() const { return m_signedOutCaptureTask; }

    // ---- Network resume of the capture in progress and retained files
    const std::optional<LiveMeetingTranscriptionStatus>& liveMeetingTranscriptionStatus() const
    {
        return m_liveMeetingTranscriptionStatus;
    }
    void setLiveMeetingTranscriptionStatus(std::optional<LiveMeetingTranscriptionStatus> value);
    // Opens the folder of recordings kept on this computer; signed in only.
    QCoro::Task<void> showRetainedCaptureFiles();

    TaskHandle liveCaptureRegistrationTask;
    std::optional<QUuid> liveCaptureRegistrationInFlight;
    std::map<QString, MultipartUploadCheckpoint> liveCaptureMediaMultipartUploads;
    std::map<CaptureAudioSourceKind, QUuid> liveCaptureAudioSourceIDs;
    CaptureRecordingSegmentExporter& segmentExporter() { return m_segmentExporter; }
    TaskHandle assistantArtifactTask;

    // ---- Capture control: the one capture in progress, from the sheet or a
    // quick start to the queue (bodies in MacAppModelCapture*.cpp)
    CaptureCoordinator* captureCoordinator() const { return m_collaborators.captureCoordinator; }
    MacCapabilityStore& capabilities() const { return m_capabilities; }
    // The state's segments, then the partials it lacks, without echoes.
    std::vector<ArtifactTranscriptSegment> liveMeetingTranscriptSegments() const;
    // The living-capture choice of the next capture (never null).
    LivingCaptureSelecting& captureSelection();
    // The account's idle creation; none while no account is active.
    IdleCaptureCreating* idleCreation() const;
    // The documents package, which hands out the document views' controllers;
    // none where the model runs without one.
    ArtifactDocumentDomain* documentDomain() const;
    // Opens the new-capture sheet, or shows the capture in progress.
    void presentCapture(std::optional<CaptureMode> mode = std::nullopt);
    void showLiveCapture();
    std::optional<MeetingCandidate> meetingCandidate() const;
    void dismissMeeting(const MeetingCandidate& candidate);
    // Starts at once without the sheet (menu bar, calendar, meeting prompt).
    void quickStartCapture(CaptureMode mode, QString title, std::optional<ArtifactCaptureContext> captureContext);
    void captureCalendarEvent(const CalendarEvent& event, bool join);
    void captureMeeting(std::optional<MeetingCandidate> candidate, bool join);
    // Starts the capture as the coordinator and the selection are set up.
    QCoro::Task<void> startConfiguredCapture();
    // Creates a living capture before anything records and opens the workspace.
    QCoro::Task<void> openConfiguredCapture(std::stop_token stop = {});
    void prepareCaptureContinuation(const Artifact& artifact);
    void toggleCapturePause();
    QCoro::Task<void> finishCapture();
    QCoro::Task<void> cancelCapture();
    QCoro::Task<void> saveMeetingWorkspaceNote(QString note);
    // The meeting workspace asks once when shown and then every 2 s.
    QCoro::Task<void> refreshLiveMeetingState();
    // Registers the capture in progress on the service; also after the
    // network returned and when processing resumes its networking.
    QCoro::Task<void> startLiveMeetingArtifact();
    // One upload pass over the photos of the capture in progress.
    QCoro::Task<void> uploadLiveCaptureAttachments();
    // Writes the recovery record of the capture in progress into the queue.
    QCoro::Task<void> persistActiveCaptureRecovery();
    // Whether a registration result for that capture may still be applied.
    bool isCurrentLiveCapture(const QUuid& captureID) const;
    // The model's clock (injectable).
    QDateTime now() const;
    // The artifact created for the capture in progress, kept across failed
    // registration steps until the capture ends.
    const std::optional<QString>& liveCaptureCreatedArtifactID() const { return m_liveCaptureCreatedArtifactID; }

    // ---- Derived members
    std::vector<ArtifactListItem> listItems() const;
    // The captures on this computer that the notes lists show: the queue,
    // then the capture being finished when it is the signed-in account's.
    std::vector<PendingCapture> localCaptures() const;
    std::vector<Artifact> feedArtifacts() const;
    std::vector<Artifact> archivedArtifacts() const;
    std::vector<Artifact> documents() const;
    std::optional<KestraneProject> selectedProject() const;
    std::vector<Artifact> assignableProjectMeetings() const;
    std::optional<ArtifactListItem> selectedItem() const;
    bool hasVisibleActiveCapture() const;
    bool hasPinnedLivingCaptureIdentity() const;
    std::optional<QString> liveNotesCaptureID() const;
    KestraneTerminationSafety terminationSafety() const;
    QString blockedTerminationMessage() const;
    QString blockedUpdateMessage() const;

    static bool isArchived(const Artifact& artifact);
    static bool artifactMatchesFilter(const Artifact& artifact, ArtifactFilter filter);
    // The recording settings as the model applies them.
    struct RecordingSettingsMapping {
        bool shouldSaveRecording = true;
        bool saveCallRecordings = false;
        std::optional<bool> documentsSave;
        std::optional<bool> documentsShow;
        bool operator==(const RecordingSettingsMapping&) const = default;
    };
    static RecordingSettingsMapping recordingSettingsMapping(const UserSettingsResponse& settings);
    // Case-insensitive, numbers by value, stable.
    static std::vector<KestraneProject> sortedProjects(std::vector<KestraneProject> projects);

    // ---- Start-up, sign-in and sign-out
    QCoro::Task<void> bootstrap();
    // Both sign-ins are refused while one runs.
    QCoro::Task<void> login(QString username, QString password);
    QCoro::Task<QUrl> googleSSOAuthorizationURL(GoogleSSOPKCERequest request);
    QCoro::Task<void> loginWithGoogle(QString code, QString codeVerifier);
    QCoro::Task<void> logout();
    // The service no longer accepts the session.
    QCoro::Task<void> requireSignIn();
    // A 401 or a missing token ends the session; anything else is an alert.
    QCoro::Task<void> handleProtectedError(std::exception_ptr error);

    // ---- Links
    bool handleSharedArtifactURL(const QUrl& url);
    QCoro::Task<void> resolvePendingSharedArtifactLink();
    QCoro::Task<void> openSharedArtifactLink(QString token, QUrl url);
    // Signed out, or the service cannot say: the link itself, for the browser.
    QCoro::Task<SharedArtifactLinkOutcome> resolveSharedArtifactLink(QString token, QUrl url);

    // ---- Refresh
    QCoro::Task<void> refresh();
    void applicationActivityChanged(bool isActive);
    bool isApplicationActive() const { return m_applicationActive; }

    // ---- Notes list and detail
    QCoro::Task<void> loadSelectedDetail();
    void replaceArtifact(const Artifact& artifact);
    ArtifactSyncing& artifactSync();
    // The operations artifact polling is built with.
    ArtifactSyncOperations artifactSyncOperations();

    // A new composer card for a note, for the signed-in profile's account;
    // none before a profile is known. The caller owns it.
    std::unique_ptr<ArtifactAssistantComposerModel> makeArtifactAssistantComposer(const QString& artifactID);

    // ---- Notes opened from other screens, organization directory
    // Fetches a note the assistant refers to, puts it first in the list and
    // selects it in the feed; the last one asked for wins.
    void openAssistantArtifact(const QString& artifactID);
    // A note found by search: first in the list and selected.
    void selectQueriedArtifact(const Artifact& artifact);
    // The people of the user's organization, for the person pickers.
    QCoro::Task<void> loadOrganizationDirectory();

    // ---- Collaborators
    KestraneAPIClient& api() const { return m_api; }
    SettingsReader& capturePlaybackSettings() { return m_capturePlaybackSettings; }
    NetworkReachability& reachability() const { return *m_reachability; }
    const Collaborators& collaborators() const { return m_collaborators; }

    // The initial "never" of dates such as liveSyncRetryAt.
    static QDateTime distantPast();
    // The description of any error as the user sees it.
    static QString describeError(const std::exception_ptr& error);

    // ---- Push channel, its sleep and wake, and change reconciliation
    // (MacAppModelLiveUpdates.cpp)
    // The push channel of the current run, while one is wanted or winding down.
    LiveUpdateCoordinator* liveUpdateCoordinator() const { return m_liveUpdateCoordinator.get(); }
    const TaskHandle& liveUpdateTask() const { return m_liveUpdateTask; }
    // How a run builds its coordinator from its three operations; the
    // coordinator's own network session and real sleeping by default.
    using LiveUpdateCoordinatorFactory = std::function<std::shared_ptr<LiveUpdateCoordinator>(
        std::function<QCoro::Task<APIRequest>(bool, KestraneFoundation::RequestContext)> request,
        std::function<QCoro::Task<void>(std::set<QString>, std::stop_token)> reconcile,
        std::function<void(bool)> connectionChanged)>;
    void setLiveUpdateCoordinatorFactory(LiveUpdateCoordinatorFactory factory);
    // Where the machine's sleep and wake are heard; logind on the system bus by default.
    void setSystemSleepMonitorFactory(std::function<std::unique_ptr<KestranePlatform::SystemSleepMonitor>()> factory);
    const KestranePlatform::SystemSleepMonitor* systemSleepMonitor() const { return m_liveSleepObserver.get(); }
    // The change reconciliation of one set of topics for the session of
    // `generation` and `accountID`; the push channel's reconcile operation.
    // True when the changes feed had more than one pass may apply: the
    // caller offers "artifact" again.
    QCoro::Task<bool> reconcileLiveUpdates(std::set<QString> topics, qint64 generation, QString accountID,
                                           std::stop_token stop);
    // A reconcile pass applies at most this many change pages; the rest is
    // offered again, so an endless feed cannot hold the channel.
    static constexpr int maximumLiveSyncPagesPerPass = 50;

    // ---- Projects, document library, note actions and sign-out preservation
    // Projects (MacAppModelProjects.cpp). The busy markers isLoadingProject,
    // assigningProjectArtifactID, changingProjectArtifactID and (while
    // creating) isLoadingProjects refuse a second operation of their kind.
    // The project new captures are filed under by default.
    std::optional<QString> activeProjectDefaultID() const;
    void openProject(const QString& projectID);
    // One load at a time; a project opened meanwhile is loaded when it ends.
    QCoro::Task<void> loadSelectedProject();
    // Re-reads notes, tasks and members of the selected project; throws a
    // failure that is still current (403 and 404 drop the project first).
    QCoro::Task<void> reconcileSelectedProject(std::stop_token stop = {});
    void selectProjectArtifact(const QString& artifactID);
    QCoro::Task<bool> assignArtifactToSelectedProject(Artifact artifact);
    // Makes the target the note's only project, or none.
    QCoro::Task<bool> changeProject(Artifact artifact, std::optional<QString> targetProjectID);
    QCoro::Task<std::optional<KestraneProject>> createProject(QString name, bool openAfterCreate);
    // Files the idle, untouched capture under the default project unless the
    // user chose one.
    void refreshCaptureProjectDefault();

    // Document library (MacAppModelLibrary.cpp).
    // Largest document the library takes, in bytes.
    static constexpr std::int64_t maximumDocumentSize = 209'715'200;
    // Why a picked file cannot be uploaded, or none: the regular-file flag and
    // size as read from the file (none when unknown).
    static std::optional<QString> documentUploadRefusal(const QString& fileName, std::optional<bool> isRegularFile,
                                                        std::optional<std::int64_t> size);
    QCoro::Task<void> uploadDocuments(std::vector<QString> filePaths);
    QCoro::Task<void> deleteDocument(Artifact document);

    // Note actions (MacAppModelArtifactActions.cpp). Failures become the alert.
    // A retry of a capture whose retry is still under way does nothing, so
    // one capture is never saved and processed twice at once.
    void retry(const PendingCapture& capture);
    bool isRetrying(const QUuid& captureID) const { return m_retryingCaptureIDs.contains(captureID); }
    QCoro::Task<void> toggleTask(KestraneTask task);
    QCoro::Task<void> assignTask(KestraneTask task, std::optional<ArtifactPerson> person);
    // Taken just before a list of the account's tasks is read. The list is
    // then given to acceptTaskList with it, which keeps the model's own copy
    // of every task ticked or assigned since (or still being written): the
    // service may have read the list before that write reached it.
    std::uint64_t taskWriteMark() const { return m_writeClock; }
    void acceptTaskList(std::vector<KestraneTask> tasks, std::uint64_t readMark);
    // The same for any list read with a mark: the tasks written since take
    // their copy from `own`, the list the model shows.
    void keepTasksWrittenSince(std::vector<KestraneTask>& read, const std::vector<KestraneTask>& own,
                               std::uint64_t readMark) const;
    // The same for a project's notes read with the mark (the clock is
    // shared): a note moved between projects since is where `own` has it, in
    // the list or out of it, with `own`'s projects, and one `own` has that the
    // read lacks goes in front, where a move puts it.
    void keepNotesWrittenSince(std::vector<Artifact>& read, const std::vector<Artifact>& own,
                               std::uint64_t readMark) const;
    // And for a note's detail: the note's fields and the people written
    // since keep the selected detail's copy, a note moved since its projects;
    // the rest is the read's.
    void keepDetailWrittenSince(ArtifactDetailResponse& read, std::uint64_t readMark) const;
    // And for the account's notes: a note renamed, edited or archived since
    // keeps the model's copy of what was written, a note moved since its
    // projects; the rest (its status, its summary) is the read's.
    void keepArtifactsWrittenSince(std::vector<Artifact>& read, std::uint64_t readMark) const;
    // And for the projects: one created since the read stays listed.
    void keepProjectsWrittenSince(std::vector<KestraneProject>& read, std::uint64_t readMark) const;
    QCoro::Task<bool> renameArtifact(Artifact artifact, QString title);
    QCoro::Task<bool> saveArtifactEdit(Artifact artifact, ArtifactUpdateRequest request);
    QCoro::Task<bool> updateSpeakerAttribution(Artifact artifact, QString speakerID, QString name);
    QCoro::Task<bool> linkArtifactPerson(Artifact artifact, QString personID, QString email);
    // Puts the service's copy of a person into the selected detail.
    void replaceSelectedPerson(const ArtifactPerson& person);
    QCoro::Task<bool> addArtifactPerson(Artifact artifact, std::optional<QString> name, std::optional<QString> email);
    QCoro::Task<bool> linkArtifactCalendarEvent(Artifact artifact, CalendarEvent event);
    QCoro::Task<ArtifactShareResult> createArtifactShareLink(Artifact artifact);
    void openSource(const KestraneTask& task);
    QCoro::Task<void> archive(Artifact artifact);
    QCoro::Task<void> restore(Artifact artifact);
    QCoro::Task<void> undoArchive();
    // How long an archived note can be restored by undoArchive().
    std::chrono::milliseconds archiveUndoWindow{7000};

    // Sign-out preservation (MacAppModelPreservation.cpp). What preserving a
    // paused capture needs of capture control and the capture coordinator.
    struct SignedOutCaptureSteps {
        // Writes the recovery checkpoint of the capture in progress.
        std::function<QCoro::Task<void>()> persistRecovery;
        // Stops the recorders and hands back the mixed file.
        std::function<QCoro::Task<CapturedFile>()> finish;
        // Returns the coordinator to idle.
        std::function<void()> reset;
    };
    // Turns the capture paused at sign-out into a queued capture of its owner;
    // capture control's preserveCaptureAfterSignOut runs it. Never fails: a
    // failure is logged and leaves the recovery checkpoint in the queue.
    QCoro::Task<void> preserveCaptureAfterSignOut(std::optional<QString> owner, std::optional<QString> serverID,
                                                  bool retainsRecording, SignedOutCaptureSteps steps);

signals:
    // Living capture: the account's idle creation was made or dropped.
    void idleCreationChanged();
    void isAuthenticatedChanged();
    void isBootstrappingChanged();
    void pendingSharedArtifactLinkChanged();
    void artifactsChanged();
    void pendingCapturesChanged();
    void hasUnassignedCapturesChanged();
    void finishingCaptureChanged();
    void selectedDetailAboutToChange();
    void selectedDetailChanged();
    void isSelectedDetailCachedChanged();
    void artifactReadStatusChanged();
    void selectedDetailTasksChanged();
    void tasksChanged();
    void projectsChanged();
    void projectOrganizationSelectionChanged();
    void projectArtifactsChanged();
    void projectTasksChanged();
    void projectMembersChanged();
    void profileChanged();
    void directoryUsersChanged();
    void isLoadingDirectoryChanged();
    void recentlyArchivedChanged();
    void isRefreshingChanged();
    void isLoadingProjectsChanged();
    void isLoadingProjectChanged();
    void assigningProjectArtifactIDChanged();
    void changingProjectArtifactIDChanged();
    void isSigningInChanged();
    void isSigningOutChanged();
    void isLoadingDetailChanged();
    void isUploadingDocumentChanged();
    void deletingDocumentIDChanged();
    void documentMessageChanged();
    void documentErrorChanged();
    void shouldSaveRecordingChanged();
    void livingCapturesEnabledChanged();
    void unifiedCaptureEnabledChanged();
    void selectedItemIDChanged();
    void destinationChanged();
    void artifactFilterChanged();
    void isCapturePresentedChanged();
    void isMeetingWorkspacePresentedChanged();
    void isLiveCaptureSelectedChanged();
    void selectedProjectIDChanged();
    void captureProjectChoiceOwnedChanged();
    void liveMeetingArtifactIDChanged();
    void liveMeetingStateChanged();
    void liveMeetingPartialSegmentsChanged();
    void liveMeetingSpeakerEventFingerprintChanged();
    void meetingWorkspaceNoteChanged();
    void alertMessageChanged();
    void liveSyncReadyChanged();
    void liveSyncRetryAtChanged();
    void artifactAccountIDChanged();
    void artifactSessionGenerationChanged();
    void processingIDsChanged();
    void activeCaptureInterruptionMessageChanged();
    void liveMeetingTranscriptionStatusChanged();
    void liveMeetingTranscriptSegmentsChanged();
    void meetingCandidateChanged();
    // Derived members.
    void listItemsChanged();
    void feedArtifactsChanged();
    void archivedArtifactsChanged();
    void documentsChanged();
    void selectedProjectChanged();
    void assignableProjectMeetingsChanged();
    void selectedItemChanged();
    // A capture's retry started or ended.
    void retryingCapturesChanged();
    void hasVisibleActiveCaptureChanged();
    void hasPinnedLivingCaptureIdentityChanged();
    void liveNotesCaptureIDChanged();
    void terminationSafetyChanged();
    void blockedTerminationMessageChanged();
    void blockedUpdateMessageChanged();
    // A detail read failed for another reason than access: the push channel
    // should reconcile every topic.
    void queryRecoveryNeeded();

private:
    // Which derived members an input feeds.
    enum DerivedInput : unsigned {
        notesInput = 1u << 0,
        selectionInput = 1u << 1,
        projectInput = 1u << 2,
        captureInput = 1u << 3,
        pinnedInput = 1u << 4,
        terminationInput = 1u << 5,
    };
    void derivedInputsChanged(unsigned inputs);
    template <class T>
    bool write(T& field, T value, void (MacAppModel::*signal)(), unsigned inputs = 0);
    void setArtifactSessionGeneration(qint64 value);
    void setArtifactAccountID(std::optional<QString> value);
    void setIsRefreshing(bool value);
    void setIsSigningIn(bool value);
    void setIsSigningOut(bool value);
    void setSignedOutCaptureTask(TaskHandle task);

    // The session a piece of work started in: it still holds while the model
    // exists and the generation has not moved on (a sign-out, an activation).
    struct SessionCheck {
        QPointer<MacAppModel> model;
        qint64 generation = 0;
        bool holds() const { return model && model->m_artifactSessionGeneration == generation; }
        // Also still signed in.
        bool holdsSignedIn() const { return holds() && model->m_isAuthenticated; }
    };
    SessionCheck sessionCheck() { return SessionCheck{QPointer<MacAppModel>(this), m_artifactSessionGeneration}; }

    // Runs a body as a model-owned task on the main thread; the handle is kept
    // until the body ends.
    TaskHandle startTask(std::function<QCoro::Task<void>(std::stop_token)> body);

    QCoro::Task<void> restoreSession();
    QCoro::Task<void> completeSignIn(QString logMessage);
    // Sign-out and session loss: the main and the meeting assistant.
    QCoro::Task<void> resetAssistants();
    QCoro::Task<void> activateCaptureGuides();
    // Streams of a capture still recording start again after an account's
    // services were activated; a capture never registered is registered.
    QCoro::Task<void> resumeActiveCaptureNetworking();
    // Back online: the capture in progress is registered and its photos sent
    // before the queue resumes.
    QCoro::Task<void> resumeCapturesWhenOnline();
    void startArtifactPolling();
    void transitionToSignedOut();
    QCoro::Task<void> deleteStoredSession();

    QCoro::Task<void> refreshRecordingPreferences();
    QCoro::Task<void> refreshPhoneEligibility();
    static QCoro::Task<UserSettingsResponse> requestRecordingSettings(KestraneAPIClient& api, QString accountID);
    void applyRecordingSettings(const QString& accountID, const UserSettingsResponse& settings);
    void applyRecordingSettingsLocally(const RecordingSettingsMapping& mapping);

    // ---- Push channel (MacAppModelLiveUpdates.cpp)
    void startLiveUpdates();
    // Sign-out's duties toward the channel; the generation has moved on already.
    void stopLiveUpdates();
    void systemWillSleep();
    void systemDidWake();
    void liveUpdateConnectionChanged(LiveUpdateCoordinator* coordinator, qint64 generation, bool connected);
    // A detail read failed: the current run reconciles every topic at its next check.
    void liveUpdatesNeedQueryRecovery();
    QCoro::Task<void> reconcileLiveSync(const SessionCheck& bound, const QString& accountID, std::stop_token stop,
                                        bool& offerArtifactsAgain);
    QCoro::Task<void> reconcileLiveProjects(const SessionCheck& bound, bool access, std::stop_token stop);
    std::shared_ptr<LiveUpdateCoordinator> m_liveUpdateCoordinator;
    TaskHandle m_liveUpdateTask;
    std::unique_ptr<KestranePlatform::SystemSleepMonitor> m_liveSleepObserver;
    LiveUpdateCoordinatorFactory m_liveUpdateCoordinatorFactory;
    std::function<std::unique_ptr<KestranePlatform::SystemSleepMonitor>()> m_systemSleepMonitorFactory;

    // `readMark` was taken before the list was read (see taskWriteMark).
    QCoro::Task<void> acceptRemoteArtifacts(std::vector<Artifact> artifacts, bool reconcileSelection,
                                            std::uint64_t readMark);
    void commitArtifacts(std::vector<Artifact> artifacts, bool reconcileSelection);
    void selectFirstRowIfNone();
    void handleArtifactSyncError(std::exception_ptr error, bool surfaceErrors);

    // ---- Capture control (MacAppModelCapture*.cpp)
    void installCaptureCallbacks();
    void resetLiveMeetingState();
    QCoro::Task<void> startOwnedCapture();
    QCoro::Task<void> registerOwnedLiveCapture(KestraneFoundation::RequestContext context);
    QCoro::Task<void> registerLivingRecording(KestraneFoundation::RequestContext context);
    void scheduleLiveCaptureRegistrationRetry(const QUuid& captureID);
    void installLiveAudioHandler();
    QCoro::Task<void> finishOwnedCapture(KestraneFoundation::RequestContext context);
    void showFinishedCapture(const QUuid& id);
    void updateFinishedCaptureSelection(const QUuid& from, const QUuid& to);
    QCoro::Task<void> stopLiveMeetingTranscription();
    QCoro::Task<void> markLiveCaptureFinal(QString artifactID, bool streamingComplete, std::stop_token stop);
    void applyLiveMeetingTranscriptionEvent(const LiveMeetingTranscriptionEvent& event);
    void applyLiveMeetingState(const LiveMeetingState& state);
    QCoro::Task<void> syncLiveMeetingSpeakerContext(std::optional<QString> artifactID, bool finalizing);
    QCoro::Task<void> uploadOwnedCaptureAttachments(KestraneFoundation::RequestContext context);
    void handleCaptureRecordingInterruption(const QString& message);
    // Finishes the capture in a model-owned task that holds the model weakly.
    void startCaptureFinishTask();
    bool captureBelongsToSession() const;
    KestraneFoundation::Sleeper captureSleeper() const;
    // The model's own registration and photo uploads when it drives the
    // coordinator, the collaborator's otherwise.
    QCoro::Task<void> registerCaptureInProgress();
    QCoro::Task<void> uploadCapturePhotos();
    // The organization's active project, when it is an active project.
    std::optional<QString> captureDefaultProjectID() const;
    // Notes opened from other screens.
    void putArtifactFirst(const Artifact& artifact);

    KestraneAPIClient& m_api;
    CaptureQueueStore& m_queueStore;
    MacCapabilityStore& m_capabilities;
    Collaborators m_collaborators;
    SettingsReader m_capturePlaybackSettings;
    std::unique_ptr<NetworkReachability> m_reachability;
    std::unique_ptr<ArtifactSyncing> m_artifactSync;
    OwnedTasks m_ownedTasks;
    bool m_applicationActive = true;
    int m_runningRefreshes = 0;
    // Sign-outs so far: a start sequence stops once one happened during it.
    quint64 m_signOuts = 0;

    bool m_isAuthenticated = false;
    bool m_isBootstrapping = true;
    std::optional<PendingSharedArtifactLink> m_pendingSharedArtifactLink;
    std::vector<Artifact> m_artifacts;
    std::vector<PendingCapture> m_pendingCaptures;
    bool m_hasUnassignedCaptures = false;
    std::optional<PendingCapture> m_finishingCapture;
    std::optional<ArtifactDetailResponse> m_selectedDetail;
    bool m_isSelectedDetailCached = false;
    std::optional<QString> m_artifactReadStatus;
    std::vector<KestraneTask> m_selectedDetailTasks;
    std::vector<KestraneTask> m_tasks;
    std::vector<KestraneProject> m_projects;
    std::optional<ProjectOrganizationSelection> m_projectOrganizationSelection;
    std::vector<Artifact> m_projectArtifacts;
    std::vector<KestraneTask> m_projectTasks;
    std::vector<ProjectMember> m_projectMembers;
    std::optional<UserProfile> m_profile;
    std::vector<OrgDirectoryUser> m_directoryUsers;
    bool m_isLoadingDirectory = false;
    std::optional<Artifact> m_recentlyArchived;
    bool m_isRefreshing = false;
    bool m_isLoadingProjects = false;
    bool m_isLoadingProject = false;
    std::optional<QString> m_assigningProjectArtifactID;
    std::optional<QString> m_changingProjectArtifactID;
    bool m_isSigningIn = false;
    bool m_isSigningOut = false;
    bool m_isLoadingDetail = false;
    bool m_isUploadingDocument = false;
    std::optional<QString> m_deletingDocumentID;
    std::optional<QString> m_documentMessage;
    std::optional<QString> m_documentError;
    bool m_shouldSaveRecording = true;
    bool m_livingCapturesEnabled = false;
    bool m_unifiedCaptureEnabled = false;
    std::optional<QString> m_selectedItemID;
    DesktopDestination m_destination = DesktopDestination::feed;
    ArtifactFilter m_artifactFilter = ArtifactFilter::all;
    bool m_isCapturePresented = false;
    bool m_isMeetingWorkspacePresented = false;
    bool m_isLiveCaptureSelected = false;
    std::optional<QString> m_selectedProjectID;
    bool m_captureProjectChoiceOwned = false;
    std::optional<QString> m_liveMeetingArtifactID;
    std::optional<QString> m_activeCaptureAccountID;
    std::map<QUuid, TaskHandle> m_captureProcessingTasks;
    std::unique_ptr<CaptureProcessor> m_captureProcessor;
    TaskHandle m_signedOutCaptureTask;
    std::optional<CaptureRecordingPlan> m_activeRecordingPlan;
    std::optional<CaptureContinuationIntent> m_continuationIntent;
    std::optional<LiveMeetingState> m_liveMeetingState;
    std::vector<ArtifactTranscriptSegment> m_liveMeetingPartialSegments;
    // When each segment of the live transcript was first seen, as a partial
    // or in a state: segments that start together keep the order they came
    // in, whatever order a later state lists them in.
    std::map<QString, std::uint64_t> m_liveSegmentFirstSeen;
    void noteLiveSegmentsSeen();
    QString m_liveMeetingSpeakerEventFingerprint;
    CaptureRecordingSegmentExporter m_segmentExporter;
    QString m_meetingWorkspaceNote;
    std::optional<QString> m_alertMessage;
    bool m_liveSyncReady = false;
    QDateTime m_liveSyncRetryAt;
    std::optional<QString> m_artifactAccountID;
    qint64 m_artifactSessionGeneration = 0;
    QSet<QUuid> m_processingIDs;
    std::optional<QString> m_activeCaptureInterruptionMessage;

    // ---- Projects, document library, note actions
    void applyProjectChange(const Artifact& moved, const QSet<QString>& previousProjectIDs,
                            const std::optional<QString>& targetProjectID);
    // Replaces the task by id in tasks, selectedDetailTasks and the open
    // project's tasks, with completed overwritten when given.
    void replaceTask(const KestraneTask& task, std::optional<bool> completed);
    // Puts the task as it was back into the lists that held it; the rest of
    // them stays.
    void restoreTask(const std::optional<KestraneTask>& inTasks, const std::optional<KestraneTask>& inDetailTasks,
                     const std::optional<KestraneTask>& inProjectTasks, const QString& taskID);
    // The writes of one kind of thing by id. Each write moves the model's
    // write clock on as it starts and as it ends; a read taken at a mark
    // keeps the model's copy of whatever was written since or still is.
    struct WriteLedger {
        std::map<QString, int> underway;
        std::map<QString, std::uint64_t> ends;
        bool writtenSince(const QString& id, std::uint64_t mark) const;
    };
    void beginWrite(WriteLedger& ledger, const QString& id);
    // Also for a change the model makes at once, with no write begun.
    void endWrite(WriteLedger& ledger, const QString& id);
    std::uint64_t m_writeClock = 0;
    WriteLedger m_taskWrites;
    // A note's fields as the user's edits write them (title, texts, tags,
    // speakers), each apart: a read keeps the model's copy of only those
    // written since it was taken.
    std::map<ArtifactField, WriteLedger> m_noteWrites;
    void beginNoteWrite(const QString& artifactID, ArtifactFields fields);
    void endNoteWrite(const QString& artifactID, ArtifactFields fields);
    ArtifactFields noteFieldsWrittenSince(const QString& artifactID, std::uint64_t mark) const;
    // Puts the service's answer to a write of `fields` in the feed (and the
    // selected detail, intoDetail), over a copy that a later read brought
    // meanwhile (answerOver).
    void landNoteAnswer(const Artifact& answer, ArtifactFields fields, bool intoDetail);
    // A note moved into, out of or between projects.
    WriteLedger m_projectMoves;
    // A person of the selected note, by person id.
    WriteLedger m_personWrites;
    // A project created, by project id.
    WriteLedger m_projectWrites;
    // Shows a note of the feed; showAllNotes also clears the list filter.
    void selectFeedNote(const QString& artifactID, bool showAllNotes);
    // A task of the model's loads the selected note's detail.
    void startSelectedDetailLoad();
    template <class T>
    QCoro::Task<std::optional<T>> answerOrAlert(QCoro::Task<T> request);
    // A project was opened while another loaded: load again when it ends.
    bool m_selectedProjectLoadPending = false;
    // Archives so far: only the latest one's undo window may close.
    quint64 m_archiveUndoWindows = 0;
    // Captures whose retry is saving them again.
    QSet<QUuid> m_retryingCaptureIDs;

    std::optional<LiveMeetingTranscriptionStatus> m_liveMeetingTranscriptionStatus;
    // Capture control.
    std::unique_ptr<LivingCaptureSelecting> m_defaultCaptureSelection;
    std::optional<QString> m_liveCaptureCreatedArtifactID;
    bool m_liveCaptureLinked = false;
    // Photos whose upload runs now, so an overlapping pass skips them.
    QSet<QUuid> m_uploadingAttachmentIDs;
    // Captures being discarded or discarded: nothing writes their checkpoint
    // again, and an artifact registered for one late is deleted.
    QSet<QUuid> m_discardedCaptureIDs;
};

} // namespace KestraneMac
