// State of the application model: setters with the publication rule, the
// derived members and the construction with its collaborator wiring.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/App/CalendarCoordinator.h>
#include <KestraneMac/App/ListOrdering.h>
#include <KestraneMac/Models/ArtifactOrdering.h>

#include <KestraneMac/Capture/CaptureError.h>
#include <KestraneMac/Models/SharedArtifactLink.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/KeychainError.h>
#include <KestraneMac/Networking/NetworkReachability.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestranePlatform/DesktopURLHandlers.h>
#include <KestranePlatform/SystemSleepMonitor.h>

#include <QDesktopServices>
#include <QTimeZone>

#include <algorithm>
#include <set>

namespace KestraneMac {

// A valid date, 1 January of year 1 in UTC, not a null QDateTime. The constructor starts
// m_liveSyncRetryAt with it, so the present time is already past the first retry time.
QDateTime MacAppModel::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

// Takes over the collaborators, fills in those left empty, then connects their callbacks to the
// model's signals. The references to the API client, the queue store and the capabilities are kept
// and not owned, so those objects must outlive the model. A missing phone throws std::logic_error.
MacAppModel::MacAppModel(KestraneAPIClient& api, CaptureQueueStore& queueStore, MacCapabilityStore& capabilities,
                         Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_queueStore(queueStore)
    , m_capabilities(capabilities)
    , m_collaborators(std::move(collaborators))
    , m_capturePlaybackSettings([&api](QString accountID) { return requestRecordingSettings(api, std::move(accountID)); })
    , m_reachability(std::make_unique<NetworkReachability>())
    , m_artifactReadStatus(QStringLiteral("Connecting…"))
    , m_liveSyncRetryAt(distantPast())
{
    // Built in the body and not in the initializer list, as it takes the addresses of the model
    // and of m_segmentExporter. It works on the same API client and queue store as the model.
    m_captureProcessor = std::make_unique<CaptureProcessor>(
        CaptureProcessor::Dependencies{&api, &queueStore, &m_segmentExporter, this});
    // The parameter was moved from in the initializer list, so the member is the only place to
    // read the collaborators from here on.
    auto& c = m_collaborators;
    // A capture state that was passed in wins over one derived from the coordinator. With neither,
    // c.capture stays null, which is why its readers below test it first.
    if (!c.capture && c.captureCoordinator)
        c.capture = captureStateOf(*c.captureCoordinator);
    if (!c.meetingDetector)
        c.meetingDetector = InactiveCollaborators::meetingDetection();
    if (!c.calendar)
        c.calendar = std::make_unique<CalendarCoordinator>(api);
    // The phone lives above the model; the application graph builds it.
    if (!c.phone)
        throw std::logic_error("MacAppModel needs the phone");
    if (!c.assistant)
        c.assistant = InactiveCollaborators::assistant();
    if (!c.meetingAssistant)
        c.meetingAssistant = InactiveCollaborators::assistant();
    if (!c.captureGuides)
        c.captureGuides = InactiveCollaborators::captureGuides();
    if (!c.liveMeetingTranscription)
        c.liveMeetingTranscription = InactiveCollaborators::liveTranscription();
    if (!c.vocabularyFiles)
        c.vocabularyFiles =
            std::make_shared<KestraneDocuments::DocumentVocabularyFiles>(KestraneDocuments::DocumentVocabularyFiles::defaultRoot());
    // A caller can pass its own opener, and this one is set only when there is none. The returned
    // bool tells whether the URL was taken, and mailto links go another way to make that answer
    // meaningful.
    if (!c.openURL)
        c.openURL = [](const QUrl& url) {
            // The desktop's launcher starts whether or not a mail program is
            // set up, so only the desktop's own choice tells that one took it.
            if (url.scheme() == QLatin1String("mailto"))
                return KestranePlatform::DesktopURLHandlers::open(url);
            return QDesktopServices::openUrl(url);
        };

    // Collaborators can be shared and may call back after the model is gone. Each callback holds a
    // copy of this QPointer, which turns null when the QObject is destroyed, and tests it before
    // use; a raw this would dangle.
    const QPointer<MacAppModel> self(this);
    m_capturePlaybackSettings.setApply([self](const QString& accountID, const UserSettingsResponse& settings) {
        if (self)
            self->applyRecordingSettings(accountID, settings);
    });
    // A coroutine lambda keeps its captures in the closure and not in the coroutine frame. So self
    // is read before the await, and nothing touches it after.
    c.calendar->onAuthenticationRequired = [self]() -> QCoro::Task<void> {
        if (self)
            {
                auto awaited = self->requireSignIn();
                co_await std::move(awaited);
            }
    };
    c.calendar->onChange = [self] {
        if (self)
            emit self->meetingCandidateChanged();
    };
    // This callback is not a coroutine and cannot await the sign-in, so it starts a task owned by
    // the model. The task body is a separate call and tests self again.
    c.captureGuides->onAuthenticationLoss = [self] {
        if (self)
            self->startTask([self](std::stop_token) -> QCoro::Task<void> {
                if (self)
                    {
                        auto awaited = self->requireSignIn();
                        co_await std::move(awaited);
                    }
            });
    };
    // Playback is denied when the model is gone or there is no document collaborator; otherwise
    // the current permission is asked for at each call and nothing is stored here.
    c.captureGuides->playbackPermission = [self] {
        if (!self || !self->m_collaborators.artifactDocuments)
            return KestraneDocuments::RecordingPlaybackPermission::denied();
        return self->m_collaborators.artifactDocuments->recordingPlaybackPermission();
    };
    c.phone->onProfileChanged = [self](std::optional<UserProfile> profile) {
        if (self)
            self->setProfile(std::move(profile));
    };
    // The phone's state is read only through terminationSafety(), so a change there announces that
    // value and the two blocked messages.
    c.phone->onChange = [self] {
        if (self)
            self->derivedInputsChanged(terminationInput);
    };
    // Tests the member pointer instead of going through artifactSync(), so a call that ends while
    // there is no sync object is simply not noted.
    c.phone->onCallEnded = [self] {
        if (self && self->m_artifactSync)
            self->m_artifactSync->noteCallEnded(QDateTime::currentDateTimeUtc());
    };
    c.assistant->onChange = [self] {
        if (self)
            self->derivedInputsChanged(terminationInput);
    };
    // One capture change feeds three groups: the phase decides hasVisibleActiveCapture() and the
    // termination safety, and the active ID can decide liveNotesCaptureID().
    if (c.capture)
        c.capture->onChange = [self] {
            if (self)
                self->derivedInputsChanged(captureInput | terminationInput | pinnedInput);
        };
    if (c.artifactDocuments)
        c.artifactDocuments->onIdleCreationChanged = [self] {
            if (self)
                emit self->idleCreationChanged();
        };
    // The guides hear of both directions. Going offline ends there; coming online goes on to tell
    // the sync the current active state and the time, and then resumes the waiting captures in an
    // owned task.
    m_reachability->onChange = [self](bool online) {
        if (!self)
            return;
        self->m_collaborators.captureGuides->setOnline(online);
        if (!online)
            return;
        self->artifactSync().setApplicationActive(self->m_applicationActive, QDateTime::currentDateTimeUtc());
        self->startTask([self](std::stop_token) -> QCoro::Task<void> {
            if (!self)
                co_return;
            auto resuming = self->resumeCapturesWhenOnline();
            co_await std::move(resuming);
        });
    };
    // Comes last, when the collaborators have their defaults and the callbacks above are in place.
    installCaptureCallbacks();
}

// Asks the capture processing tasks still in the map to stop. An entry may hold no task, hence the
// test.
MacAppModel::~MacAppModel()
{
    for (auto& [id, task] : m_captureProcessingTasks) {
        if (task)
            task->cancel();
    }
}

// The model owns the started task through m_ownedTasks. The body receives a stop token and can
// watch it to end early; the returned handle lets the caller follow or cancel the task.
MacAppModel::TaskHandle MacAppModel::startTask(std::function<QCoro::Task<void>(std::stop_token)> body)
{
    return m_ownedTasks.start(std::move(body));
}

// ---- Publication

template <class T>
bool MacAppModel::write(T& field, T value, void (MacAppModel::*signal)(), unsigned inputs)
{
    // Writing an equal value emits nothing and returns false. Setting the filter to calls while it
    // is calls already, for example, does not make the lists rebuild.
    if (field == value)
        return false;
    // The field is stored before the signals go out, so a slot that reads the model back sees the
    // new value. The field's own signal comes first, then those of the members derived from it.
    field = std::move(value);
    emit(this->*signal)();
    if (inputs)
        derivedInputsChanged(inputs);
    return true;
}

// Maps a mask of changed inputs to the signals of the derived members that read them. The derived
// values are not compared, so a signal can come with an unchanged result, and overlapping groups
// can repeat one: captureInput with pinnedInput emits liveNotesCaptureIDChanged twice. A derived
// member that starts to read another field needs that field's setter to pass the matching bit.
void MacAppModel::derivedInputsChanged(unsigned inputs)
{
    if (inputs & notesInput) {
        emit listItemsChanged();
        emit feedArtifactsChanged();
        emit archivedArtifactsChanged();
        emit documentsChanged();
        emit assignableProjectMeetingsChanged();
    }
    // Tested with both bits together, so a change of notes and selection in one call announces the
    // selected item once.
    if (inputs & (notesInput | selectionInput))
        emit selectedItemChanged();
    // The project list, the selected ID and the project's artifacts pass this bit. The assignable
    // meetings belong here too, since they leave out what the project already holds.
    if (inputs & projectInput) {
        emit selectedProjectChanged();
        emit assignableProjectMeetingsChanged();
    }
    if (inputs & captureInput) {
        emit hasVisibleActiveCaptureChanged();
        emit liveNotesCaptureIDChanged();
    }
    if (inputs & pinnedInput) {
        emit hasPinnedLivingCaptureIdentityChanged();
        emit liveNotesCaptureIDChanged();
    }
    if (inputs & terminationInput) {
        emit terminationSafetyChanged();
        emit blockedTerminationMessageChanged();
        emit blockedUpdateMessageChanged();
    }
}

// Sign-in is read by localCaptures(), which holds back the finishing capture when signed out, and
// by hasVisibleActiveCapture(); hence both inputs.
void MacAppModel::setIsAuthenticated(bool value)
{
    write(m_isAuthenticated, value, &MacAppModel::isAuthenticatedChanged, notesInput | captureInput);
}
void MacAppModel::setIsBootstrapping(bool value) { write(m_isBootstrapping, value, &MacAppModel::isBootstrappingChanged); }
// Stores and emits without comparing, so opening the same link a second time is still announced.
void MacAppModel::setPendingSharedArtifactLink(std::optional<PendingSharedArtifactLink> value)
{
    m_pendingSharedArtifactLink = std::move(value);
    emit pendingSharedArtifactLinkChanged();
}
void MacAppModel::setArtifacts(std::vector<Artifact> value)
{
    write(m_artifacts, std::move(value), &MacAppModel::artifactsChanged, notesInput);
}
void MacAppModel::setPendingCaptures(std::vector<PendingCapture> value)
{
    // The running capture's checkpoint is read back with the queue; it is a
    // recovery record for a crash, not a capture to list or retry.
    std::erase_if(value, [this](const PendingCapture& capture) { return holdsRunningCapture(capture.id); });
    // The running capture is dropped before the comparison in write(), so a queue that differs
    // only by that checkpoint emits nothing.
    write(m_pendingCaptures, std::move(value), &MacAppModel::pendingCapturesChanged, notesInput);
}
void MacAppModel::setHasUnassignedCaptures(bool value)
{
    write(m_hasUnassignedCaptures, value, &MacAppModel::hasUnassignedCapturesChanged);
}
// The finishing capture is not part of m_pendingCaptures; localCaptures() appends it, so the list
// items change with it.
void MacAppModel::setFinishingCapture(std::optional<PendingCapture> value)
{
    write(m_finishingCapture, std::move(value), &MacAppModel::finishingCaptureChanged, notesInput);
}
// The first signal goes out while the old detail is still in place, so a listener can save or
// compare it. There is no equality test: setting an equal detail emits both signals as well.
void MacAppModel::setSelectedDetail(std::optional<ArtifactDetailResponse> value)
{
    emit selectedDetailAboutToChange();
    m_selectedDetail = std::move(value);
    emit selectedDetailChanged();
}
// Edits the detail in place, between the same two signals as a full replacement. The callback gets
// the optional itself, so it must expect an empty one and may also clear or fill it.
void MacAppModel::editSelectedDetail(const std::function<void(std::optional<ArtifactDetailResponse>&)>& edit)
{
    emit selectedDetailAboutToChange();
    edit(m_selectedDetail);
    emit selectedDetailChanged();
}
void MacAppModel::setIsSelectedDetailCached(bool value)
{
    write(m_isSelectedDetailCached, value, &MacAppModel::isSelectedDetailCachedChanged);
}
void MacAppModel::setArtifactReadStatus(std::optional<QString> value)
{
    write(m_artifactReadStatus, std::move(value), &MacAppModel::artifactReadStatusChanged);
}
void MacAppModel::setSelectedDetailTasks(std::vector<KestraneTask> value)
{
    write(m_selectedDetailTasks, std::move(value), &MacAppModel::selectedDetailTasksChanged);
}
void MacAppModel::setTasks(std::vector<KestraneTask> value) { write(m_tasks, std::move(value), &MacAppModel::tasksChanged); }
void MacAppModel::setProjects(std::vector<KestraneProject> value)
{
    write(m_projects, std::move(value), &MacAppModel::projectsChanged, projectInput);
}
void MacAppModel::setProjectOrganizationSelection(std::optional<ProjectOrganizationSelection> value)
{
    m_projectOrganizationSelection = std::move(value);
    emit projectOrganizationSelectionChanged();
}
// selectedItem() falls back to these artifacts and assignableProjectMeetings() excludes them, so a
// change counts for the selection as well as for the project.
void MacAppModel::setProjectArtifacts(std::vector<Artifact> value)
{
    write(m_projectArtifacts, std::move(value), &MacAppModel::projectArtifactsChanged, selectionInput | projectInput);
}
void MacAppModel::setProjectTasks(std::vector<KestraneTask> value)
{
    write(m_projectTasks, std::move(value), &MacAppModel::projectTasksChanged);
}
void MacAppModel::setProjectMembers(std::vector<ProjectMember> value)
{
    write(m_projectMembers, std::move(value), &MacAppModel::projectMembersChanged);
}
void MacAppModel::setProfile(std::optional<UserProfile> value)
{
    write(m_profile, std::move(value), &MacAppModel::profileChanged);
}
void MacAppModel::setDirectoryUsers(std::vector<OrgDirectoryUser> value)
{
    write(m_directoryUsers, std::move(value), &MacAppModel::directoryUsersChanged);
}
void MacAppModel::setIsLoadingDirectory(bool value)
{
    write(m_isLoadingDirectory, value, &MacAppModel::isLoadingDirectoryChanged);
}
void MacAppModel::setRecentlyArchived(std::optional<Artifact> value)
{
    write(m_recentlyArchived, std::move(value), &MacAppModel::recentlyArchivedChanged);
}
void MacAppModel::setIsRefreshing(bool value) { write(m_isRefreshing, value, &MacAppModel::isRefreshingChanged); }
void MacAppModel::setIsLoadingProjects(bool value)
{
    write(m_isLoadingProjects, value, &MacAppModel::isLoadingProjectsChanged);
}
void MacAppModel::setIsLoadingProject(bool value) { write(m_isLoadingProject, value, &MacAppModel::isLoadingProjectChanged); }
void MacAppModel::setAssigningProjectArtifactID(std::optional<QString> value)
{
    write(m_assigningProjectArtifactID, std::move(value), &MacAppModel::assigningProjectArtifactIDChanged);
}
void MacAppModel::setChangingProjectArtifactID(std::optional<QString> value)
{
    write(m_changingProjectArtifactID, std::move(value), &MacAppModel::changingProjectArtifactIDChanged);
}
void MacAppModel::setIsSigningIn(bool value) { write(m_isSigningIn, value, &MacAppModel::isSigningInChanged); }
void MacAppModel::setIsSigningOut(bool value) { write(m_isSigningOut, value, &MacAppModel::isSigningOutChanged); }
void MacAppModel::setIsLoadingDetail(bool value) { write(m_isLoadingDetail, value, &MacAppModel::isLoadingDetailChanged); }
void MacAppModel::setIsUploadingDocument(bool value)
{
    write(m_isUploadingDocument, value, &MacAppModel::isUploadingDocumentChanged);
}
void MacAppModel::setDeletingDocumentID(std::optional<QString> value)
{
    write(m_deletingDocumentID, std::move(value), &MacAppModel::deletingDocumentIDChanged);
}
void MacAppModel::setDocumentMessage(std::optional<QString> value)
{
    write(m_documentMessage, std::move(value), &MacAppModel::documentMessageChanged);
}
void MacAppModel::setDocumentError(std::optional<QString> value)
{
    write(m_documentError, std::move(value), &MacAppModel::documentErrorChanged);
}
void MacAppModel::setShouldSaveRecording(bool value)
{
    write(m_shouldSaveRecording, value, &MacAppModel::shouldSaveRecordingChanged);
}
void MacAppModel::setLivingCapturesEnabled(bool value)
{
    write(m_livingCapturesEnabled, value, &MacAppModel::livingCapturesEnabledChanged, pinnedInput);
}
void MacAppModel::setUnifiedCaptureEnabled(bool value)
{
    write(m_unifiedCaptureEnabled, value, &MacAppModel::unifiedCaptureEnabledChanged);
}
void MacAppModel::setSelectedItemID(std::optional<QString> value)
{
    write(m_selectedItemID, std::move(value), &MacAppModel::selectedItemIDChanged, selectionInput);
}
void MacAppModel::setDestination(DesktopDestination value) { write(m_destination, value, &MacAppModel::destinationChanged); }
// The filter changes no note, but listItems() depends on it, so it is announced as a change of the
// notes.
void MacAppModel::setArtifactFilter(ArtifactFilter value)
{
    write(m_artifactFilter, value, &MacAppModel::artifactFilterChanged, notesInput);
}
void MacAppModel::setIsCapturePresented(bool value)
{
    write(m_isCapturePresented, value, &MacAppModel::isCapturePresentedChanged);
}
void MacAppModel::setIsMeetingWorkspacePresented(bool value)
{
    write(m_isMeetingWorkspacePresented, value, &MacAppModel::isMeetingWorkspacePresentedChanged);
}
void MacAppModel::setIsLiveCaptureSelected(bool value)
{
    write(m_isLiveCaptureSelected, value, &MacAppModel::isLiveCaptureSelectedChanged);
}
void MacAppModel::setSelectedProjectID(std::optional<QString> value)
{
    write(m_selectedProjectID, std::move(value), &MacAppModel::selectedProjectIDChanged, projectInput);
}
void MacAppModel::setCaptureProjectChoiceOwned(bool value)
{
    write(m_captureProjectChoiceOwned, value, &MacAppModel::captureProjectChoiceOwnedChanged);
}
void MacAppModel::setLiveMeetingArtifactID(std::optional<QString> value)
{
    write(m_liveMeetingArtifactID, std::move(value), &MacAppModel::liveMeetingArtifactIDChanged);
}
void MacAppModel::setLiveMeetingState(std::optional<LiveMeetingState> value)
{
    // The transcript is derived from more than one field, so a copy is taken before the write and
    // compared afterwards. Taken after the write it would equal the new value, and the change
    // would never be announced.
    const std::vector<ArtifactTranscriptSegment> before = liveMeetingTranscriptSegments();
    write(m_liveMeetingState, std::move(value), &MacAppModel::liveMeetingStateChanged);
    noteLiveSegmentsSeen();
    if (liveMeetingTranscriptSegments() != before)
        emit liveMeetingTranscriptSegmentsChanged();
}
// The same before-and-after comparison as in setLiveMeetingState(). New partial segments that
// leave the combined transcript as it was emit only their own signal.
void MacAppModel::setLiveMeetingPartialSegments(std::vector<ArtifactTranscriptSegment> value)
{
    const std::vector<ArtifactTranscriptSegment> before = liveMeetingTranscriptSegments();
    write(m_liveMeetingPartialSegments, std::move(value), &MacAppModel::liveMeetingPartialSegmentsChanged);
    noteLiveSegmentsSeen();
    if (liveMeetingTranscriptSegments() != before)
        emit liveMeetingTranscriptSegmentsChanged();
}
void MacAppModel::setLiveMeetingSpeakerEventFingerprint(QString value)
{
    write(m_liveMeetingSpeakerEventFingerprint, std::move(value), &MacAppModel::liveMeetingSpeakerEventFingerprintChanged);
}
void MacAppModel::setMeetingWorkspaceNote(QString value)
{
    write(m_meetingWorkspaceNote, std::move(value), &MacAppModel::meetingWorkspaceNoteChanged);
}
void MacAppModel::setAlertMessage(std::optional<QString> value)
{
    write(m_alertMessage, std::move(value), &MacAppModel::alertMessageChanged);
}
void MacAppModel::setLiveSyncReady(bool value) { write(m_liveSyncReady, value, &MacAppModel::liveSyncReadyChanged); }
void MacAppModel::setLiveSyncRetryAt(QDateTime value)
{
    write(m_liveSyncRetryAt, std::move(value), &MacAppModel::liveSyncRetryAtChanged);
}
// The account decides whether the finishing capture is listed and whether the active capture is
// visible, so both groups are announced.
void MacAppModel::setArtifactAccountID(std::optional<QString> value)
{
    write(m_artifactAccountID, std::move(value), &MacAppModel::artifactAccountIDChanged, notesInput | captureInput);
}
void MacAppModel::setArtifactSessionGeneration(qint64 value)
{
    write(m_artifactSessionGeneration, value, &MacAppModel::artifactSessionGenerationChanged);
}
void MacAppModel::setProcessingIDs(QSet<QUuid> value)
{
    write(m_processingIDs, std::move(value), &MacAppModel::processingIDsChanged);
}
void MacAppModel::setActiveCaptureInterruptionMessage(std::optional<QString> value)
{
    write(m_activeCaptureInterruptionMessage, std::move(value), &MacAppModel::activeCaptureInterruptionMessageChanged);
}

// Plain fields that derived members read: no signal of their own.
void MacAppModel::setActiveCaptureAccountID(std::optional<QString> value)
{
    // These setters repeat the equality test of write(), which needs a signal to emit and so
    // cannot serve fields without one.
    if (m_activeCaptureAccountID == value)
        return;
    m_activeCaptureAccountID = std::move(value);
    derivedInputsChanged(captureInput);
}
void MacAppModel::setContinuationIntent(std::optional<CaptureContinuationIntent> value)
{
    if (m_continuationIntent == value)
        return;
    m_continuationIntent = std::move(value);
    derivedInputsChanged(pinnedInput);
}
// The plan counts towards the pinned identity, and its capture ID takes precedence in
// liveNotesCaptureID().
void MacAppModel::setActiveRecordingPlan(std::optional<CaptureRecordingPlan> value)
{
    if (m_activeRecordingPlan == value)
        return;
    m_activeRecordingPlan = std::move(value);
    derivedInputsChanged(pinnedInput);
}
// hasVisibleActiveCapture() is false while a task is held here, so both setting and clearing it
// must be announced. Handles are compared, not what the tasks do.
void MacAppModel::setSignedOutCaptureTask(TaskHandle task)
{
    if (m_signedOutCaptureTask == task)
        return;
    m_signedOutCaptureTask = std::move(task);
    derivedInputsChanged(captureInput);
}

// ---- Derived members

bool MacAppModel::isArchived(const Artifact& artifact)
{
    // Archiving is nothing but this tag, matched exactly and with regard to case.
    return std::find(artifact.tags.begin(), artifact.tags.end(), QStringLiteral("archived")) != artifact.tags.end();
}

// Each type passes at most one filter besides all: an audio recording is a capture, a call
// recording is a call. A document passes only all.
bool MacAppModel::artifactMatchesFilter(const Artifact& artifact, ArtifactFilter filter)
{
    switch (filter) {
    case ArtifactFilter::all:
        return true;
    case ArtifactFilter::captures:
        return artifact.type == QLatin1String("audio_recording") || artifact.type == QLatin1String("video_recording")
               || artifact.type == QLatin1String("note");
    case ArtifactFilter::calls:
        return artifact.type == QLatin1String("call_recording");
    case ArtifactFilter::photos:
        return artifact.type == QLatin1String("photo");
    }
    // Reached only by a value outside the enumeration, which then matches nothing.
    return false;
}

// The feed ignores the chosen filter, unlike listItems(), and keeps the order of m_artifacts.
std::vector<Artifact> MacAppModel::feedArtifacts() const
{
    std::vector<Artifact> feed;
    feed.reserve(m_artifacts.size());
    for (const Artifact& artifact : m_artifacts) {
        if (!isArchived(artifact) && artifact.isVisibleInNativeHome())
            feed.push_back(artifact);
    }
    return feed;
}

std::vector<Artifact> MacAppModel::archivedArtifacts() const
{
    std::vector<Artifact> archived;
    std::copy_if(m_artifacts.begin(), m_artifacts.end(), std::back_inserter(archived), &MacAppModel::isArchived);
    return archived;
}

std::vector<Artifact> MacAppModel::documents() const
{
    std::vector<Artifact> documents;
    std::copy_if(m_artifacts.begin(), m_artifacts.end(), std::back_inserter(documents), [](const Artifact& artifact) {
        return artifact.type == QLatin1String("document") && !isArchived(artifact);
    });
    return documents;
}

std::vector<ArtifactListItem> MacAppModel::listItems() const
{
    std::vector<PendingCapture> local;
    // Local captures are recordings not yet turned into artifacts of some type, so they are listed
    // under all and captures and left out under calls and photos.
    if (m_artifactFilter == ArtifactFilter::all || m_artifactFilter == ArtifactFilter::captures)
        local = localCaptures();
    const ArtifactFilter filter = m_artifactFilter;
    // The test applies to the remote artifacts; the local captures were already chosen above.
    return ArtifactListBuilder::make(m_artifacts, local, [filter](const Artifact& artifact) {
        return !isArchived(artifact) && artifact.isVisibleInNativeHome() && artifactMatchesFilter(artifact, filter);
    });
}

std::vector<PendingCapture> MacAppModel::localCaptures() const
{
    std::vector<PendingCapture> local = m_pendingCaptures;
    // The finishing capture is shown only to the account that made it, and only while signed in.
    // It goes after the queued ones.
    if (m_finishingCapture && m_finishingCapture->accountID == m_artifactAccountID && m_isAuthenticated)
        local.push_back(*m_finishingCapture);
    return local;
}

// Looks in three places, in order: the filtered list, the open project's artifacts, the loaded
// detail. A selected note that the filter hides can thus still be found, and an ID found nowhere
// gives nullopt.
std::optional<ArtifactListItem> MacAppModel::selectedItem() const
{
    if (!m_selectedItemID)
        return std::nullopt;
    for (ArtifactListItem& item : listItems()) {
        // listItems() returns a fresh vector that lives until the loop ends, so the match can be
        // moved out without touching the model.
        if (item.id() == *m_selectedItemID)
            return std::move(item);
    }
    for (const Artifact& artifact : m_projectArtifacts) {
        if (artifact.artifactId == *m_selectedItemID)
            return ArtifactListItem::remote(artifact);
    }
    // A note that an edit took out of the list (a recording whose summary
    // was cleared) stays on screen while it is selected.
    if (m_selectedDetail && m_selectedDetail->artifact.artifactId == *m_selectedItemID)
        return ArtifactListItem::remote(m_selectedDetail->artifact);
    return std::nullopt;
}

// Returns a copy, or nullopt when the selected ID is not among the loaded projects, as before they
// arrive.
std::optional<KestraneProject> MacAppModel::selectedProject() const
{
    if (!m_selectedProjectID)
        return std::nullopt;
    for (const KestraneProject& project : m_projects) {
        if (project.projectId == *m_selectedProjectID)
            return project;
    }
    return std::nullopt;
}

std::vector<Artifact> MacAppModel::assignableProjectMeetings() const
{
    // The IDs are collected once, so each artifact below needs one lookup instead of a pass over
    // the project. With notes A and B and a project that holds A, only B is offered.
    std::set<QString> inProject;
    for (const Artifact& artifact : m_projectArtifacts)
        inProject.insert(artifact.artifactId);
    std::vector<Artifact> meetings;
    for (const Artifact& artifact : m_artifacts) {
        // A narrower choice than the captures filter: video recordings are left out and call
        // recordings are let in.
        const bool meeting = artifact.type == QLatin1String("audio_recording")
                             || artifact.type == QLatin1String("call_recording") || artifact.type == QLatin1String("note");
        if (meeting && !isArchived(artifact) && !inProject.count(artifact.artifactId))
            meetings.push_back(artifact);
    }
    sortArtifactsNewestFirst(meetings);
    return meetings;
}

bool MacAppModel::hasVisibleActiveCapture() const
{
    // Two empty account IDs compare equal, so the sign-in test is needed besides the comparison. A
    // capture started under another account stays hidden.
    if (!m_isAuthenticated || m_activeCaptureAccountID != m_artifactAccountID || m_signedOutCaptureTask)
        return false;
    if (!m_collaborators.capture)
        return false;
    const CapturePhase phase = m_collaborators.capture->phase();
    // Only these two phases count; a capture being started or finished is not yet, or no longer,
    // visible as active.
    return phase.is<CapturePhase::Recording>() || phase.is<CapturePhase::Paused>();
}

bool MacAppModel::hasPinnedLivingCaptureIdentity() const
{
    // Either the intent to continue or a running plan pins the identity, but with the feature off
    // neither counts.
    return m_livingCapturesEnabled && (m_continuationIntent || m_activeRecordingPlan);
}

std::optional<QString> MacAppModel::liveNotesCaptureID() const
{
    // The plan's ID wins over the one the capture reports. Both are given in the same lower-case
    // text form, so the result can be compared as a string whichever source it came from.
    if (m_activeRecordingPlan)
        return KestraneFoundation::lowerUUIDString(m_activeRecordingPlan->captureID);
    if (m_collaborators.capture) {
        if (const auto id = m_collaborators.capture->activeID())
            return KestraneFoundation::lowerUUIDString(*id);
    }
    return std::nullopt;
}

// Takes a fresh snapshot at each call and caches nothing. The phone and the assistant are
// dereferenced without a test, because the constructor throws without the first and fills in the
// second.
KestraneTerminationSafety MacAppModel::terminationSafety() const
{
    KestraneTerminationSafety safety;
    if (m_collaborators.capture)
        safety.capturePhase = m_collaborators.capture->phase();
    const PhoneCoordination& phone = *m_collaborators.phone;
    safety.hasActiveCall = phone.hasActiveCall();
    // A call can ring in two ways, and either one counts as pending.
    safety.hasPendingIncomingCall = phone.hasPendingIncomingCall() || phone.isDirectInboundRinging();
    safety.isBridging = phone.isBridging();
    safety.hasActiveVoiceSession = m_collaborators.assistant->isVoiceSessionActive();
    return safety;
}

// The voice session is named first: it is the one the user may not see.
QString MacAppModel::blockedTerminationMessage() const
{
    const KestraneTerminationSafety safety = terminationSafety();
    if (safety.hasActiveVoiceSession)
        return QStringLiteral("End the Assistant voice conversation before quitting Kestrane.");
    if (safety.hasActiveCall || safety.hasPendingIncomingCall || safety.isBridging)
        return QStringLiteral("End or dismiss the call before quitting Kestrane.");
    // The capture message is what remains when neither voice nor call blocks, and it is returned
    // even if nothing blocks at all. Ask canTerminateSafely() first.
    return QStringLiteral("Finish or discard the current capture before quitting Kestrane.");
}

// Tests the blockers in the same order as blockedTerminationMessage(), so quitting and updating
// name the same cause; keep the two in step.
QString MacAppModel::blockedUpdateMessage() const
{
    const KestraneTerminationSafety safety = terminationSafety();
    if (safety.hasActiveVoiceSession)
        return QStringLiteral("End the Assistant voice conversation first.");
    if (safety.hasActiveCall || safety.hasPendingIncomingCall || safety.isBridging)
        return QStringLiteral("End or dismiss the active call first.");
    return QStringLiteral("Finish or discard the active capture first.");
}

MacAppModel::RecordingSettingsMapping MacAppModel::recordingSettingsMapping(const UserSettingsResponse& settings)
{
    RecordingSettingsMapping mapping;
    // Without a recording section the mapping keeps its own defaults.
    if (const auto& recording = settings.settings.recording) {
        // A missing choice counts as yes for captures but as no for calls, so calls are saved only
        // when the user's settings say so.
        mapping.shouldSaveRecording = recording->saveCaptureRecordings.value_or(true);
        mapping.saveCallRecordings = recording->saveCallRecordings.value_or(false);
        // Passed on without a fallback, unlike shouldSaveRecording above, which reads the same
        // setting.
        mapping.documentsSave = recording->saveCaptureRecordings;
        mapping.documentsShow = recording->playbackCaptureRecordings;
    }
    return mapping;
}

std::vector<KestraneProject> MacAppModel::sortedProjects(std::vector<KestraneProject> projects)
{
    return ListOrdering::projectsByName(std::move(projects));
}

// Rethrows the stored exception so that the handlers can sort it by type. The pointer must hold an
// exception, since rethrowing a null one is undefined.
QString MacAppModel::describeError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KestraneAPIError& apiError) {
        return apiError.errorDescription();
    } catch (const KeychainError& keychainError) {
        return keychainError.description();
    } catch (const CaptureError& captureError) {
        return captureError.errorDescription();
    } catch (const std::exception& other) {
        // The text of what() is read as UTF-8.
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

} // namespace KestraneMac
