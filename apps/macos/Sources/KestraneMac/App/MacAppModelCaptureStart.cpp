// Starting a capture: the quick starts, the configured start with its
// recording plan, idle creation of a living capture and continuations.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/App/MacAppModelCaptureSupport.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneFoundation/UUIDText.h>

#include <QPointer>

namespace KestraneMac {

namespace MacAppModelCaptureDetail {

// Live transcription streams only the microphone of a voice note.
std::set<LiveMeetingAudioSource> liveSources(CaptureMode mode)
{
    // Other modes stream the system side as well.
    if (mode == CaptureMode::microphone)
        return {LiveMeetingAudioSource::microphone};
    return {LiveMeetingAudioSource::microphone, LiveMeetingAudioSource::system};
}

// One chunk of live audio to transcription; the model may be gone by then.
QCoro::Task<void> sendLiveAudio(QPointer<MacAppModel> model, LiveTranscription* transcription, QString source,
                                QByteArray data)
{
    // The transcription pointer is a raw one taken from the model's collaborators, so the model is
    // tested before it is used.
    if (!model)
        co_return;
    auto sending = transcription->send(std::move(data), std::move(source));
    co_await std::move(sending);
}

} // namespace MacAppModelCaptureDetail

void MacAppModel::installLiveAudioHandler()
{
    CaptureCoordinator* capture = m_collaborators.captureCoordinator;
    if (!capture)
        return;
    const QPointer<MacAppModel> self(this);
    LiveTranscription* transcription = m_collaborators.liveMeetingTranscription.get();
    // The handler owns neither the model nor the transcription; it passes each chunk to
    // sendLiveAudio, which does nothing once the model is gone.
    capture->setLiveAudioHandler([self, transcription](QString source, QByteArray data) {
        return MacAppModelCaptureDetail::sendLiveAudio(self, transcription, std::move(source), std::move(data));
    });
}

// Clears what the previous capture left behind, fills in the new one and starts it as a task, so
// the caller returns before recording has begun.
void MacAppModel::quickStartCapture(CaptureMode mode, QString title, std::optional<ArtifactCaptureContext> captureContext)
{
    CaptureCoordinator* capture = m_collaborators.captureCoordinator;
    if (!m_isAuthenticated || m_signedOutCaptureTask || !capture)
        return;
    const CapturePhase& phase = capture->phase();
    // A capture that is running or busy is left as it is, and the request is dropped without a
    // message.
    if (MacAppModelCaptureDetail::isRunning(phase) || MacAppModelCaptureDetail::isBusy(phase))
        return;
    // The reset comes before the mode, title, context and project are set, so it cannot undo them.
    capture->reset();
    captureSelection().reset();
    // A leftover intent would make startOwnedCapture plan a continuation of the earlier capture
    // instead of a new one.
    setContinuationIntent(std::nullopt);
    setActiveRecordingPlan(std::nullopt);
    if (capture->mode() != mode)
        capture->setMode(mode);
    capture->setTitle(title);
    capture->setCaptureContext(std::move(captureContext));
    capture->setProjectID(captureDefaultProjectID());
    setCaptureProjectChoiceOwned(false);
    resetLiveMeetingState();
    liveCaptureMediaMultipartUploads.clear();
    liveCaptureAudioSourceIDs.clear();
    // Registration reuses a created artifact id when it finds one, so the old capture's id would
    // attach this recording to the wrong artifact.
    m_liveCaptureCreatedArtifactID.reset();
    m_liveCaptureLinked = false;
    setMeetingWorkspaceNote(QString());
    setDestination(DesktopDestination::feed);
    setIsCapturePresented(false);
    setIsMeetingWorkspacePresented(true);
    const QPointer<MacAppModel> self(this);
    // The task holds a guarded pointer and does nothing if the model is destroyed before it runs.
    startTask([self](std::stop_token) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto starting = self->startConfiguredCapture();
        co_await std::move(starting);
    });
}

namespace MacAppModelCaptureStartDetail {

// A meeting link comes from someone else's calendar: only a web page is handed
// to the system, never a file, a share or a script that could run something.
bool isWebMeetingLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace MacAppModelCaptureStartDetail

void MacAppModel::captureCalendarEvent(const CalendarEvent& event, bool join)
{
    if (join && event.joinUrl && MacAppModelCaptureStartDetail::isWebMeetingLink(*event.joinUrl))
        m_collaborators.openURL(*event.joinUrl);
    // Any link makes it a meeting, even one the check above refused to open or the user chose not
    // to join.
    const CaptureMode mode = event.joinUrl ? CaptureMode::meeting : CaptureMode::inPerson;
    quickStartCapture(mode, event.title, event.captureContext());
}

void MacAppModel::captureMeeting(std::optional<MeetingCandidate> candidate, bool join)
{
    // A candidate without a matching calendar event is still captured, but with no context.
    const std::optional<CalendarEvent> event =
        candidate ? m_collaborators.calendar->event(candidate->calendarEventID) : std::nullopt;
    std::optional<ArtifactCaptureContext> context;
    if (event)
        context = event->captureContext();
    if (candidate) {
        dismissMeeting(*candidate);
        if (join && candidate->joinURL && MacAppModelCaptureStartDetail::isWebMeetingLink(*candidate->joinURL))
            m_collaborators.openURL(*candidate->joinURL);
    }
    const bool eventHasLink = event && event->joinUrl;
    // In person applies to a scheduled candidate whose event has no link or was not found. No
    // candidate, an unscheduled one or an event with a link gives a meeting.
    const CaptureMode mode = (!eventHasLink && candidate && candidate->isScheduled) ? CaptureMode::inPerson : CaptureMode::meeting;
    const QString title = candidate ? candidate->title : QStringLiteral("Meeting capture");
    quickStartCapture(mode, title, std::move(context));
}

QCoro::Task<void> MacAppModel::startConfiguredCapture()
{
    CaptureCoordinator* capture = m_collaborators.captureCoordinator;
    // Checked again although quickStartCapture did so, because that start runs as a task and the
    // state may have changed in between.
    if (m_signedOutCaptureTask || !capture)
        co_return;
    const CapturePhase& phase = capture->phase();
    if (MacAppModelCaptureDetail::isRunning(phase) || MacAppModelCaptureDetail::isBusy(phase))
        co_return;
    if (!m_artifactAccountID || !m_isAuthenticated)
        co_return;
    const QString account = *m_artifactAccountID;
    // Set before the start, because the recovery record, the photo uploads and the registration
    // all read the capture's account from here.
    setActiveCaptureAccountID(account);
    // The registration it awaits binds its requests to this account.
    auto starting = startOwnedCapture();
    co_await std::move(starting);
}

QCoro::Task<void> MacAppModel::startOwnedCapture()
{
    const QPointer<MacAppModel> self(this);
    // Both can go away during an await, so both are guarded and tested after it.
    const QPointer<CaptureCoordinator> capture(m_collaborators.captureCoordinator);
    try {
        auto starting = capture->start();
        co_await std::move(starting);
    } catch (...) {
        // The outcome is the phase; a refused start leaves it as it was.
    }
    if (!self || !capture)
        co_return;
    // Success is read from the phase. A failed phase shows its message; any other phase that is
    // not running ends quietly.
    if (!MacAppModelCaptureDetail::isRunning(capture->phase())) {
        if (const auto* failed = std::get_if<CapturePhase::Failed>(&capture->phase().value))
            setAlertMessage(failed->message);
        co_return;
    }
    const std::optional<QUuid> activeID = capture->activeID();
    if (!activeID)
        co_return;

    const QDateTime at = now();
    std::optional<CaptureRecordingPlan> plan;
    // A continuation takes precedence over a new plan. With neither, the plan stays empty and the
    // capture registers as an ordinary artifact.
    if (m_continuationIntent) {
        plan = CaptureRecordingPlan::continuation(m_continuationIntent->captureID, m_continuationIntent->artifact, at);
    } else if (m_livingCapturesEnabled) {
        LivingCaptureSelecting& selection = captureSelection();
        const LivingCaptureChoice choice{selection.actionVersionID(), selection.reportingDateValue(),
                                         selection.reportingTimezone()};
        plan = CaptureRecordingPlan::makeNew(*activeID, capture->title(), choice, capture->projectID(),
                                             m_shouldSaveRecording, m_unifiedCaptureEnabled, at);
    }
    setActiveRecordingPlan(std::move(plan));
    // The intent is used up by this start, so the next capture does not continue the same one.
    setContinuationIntent(std::nullopt);
    // Fresh ids for this recording's two sources, set before the checkpoint below because the
    // recovery record includes them.
    liveCaptureAudioSourceIDs = {{CaptureAudioSourceKind::microphone, QUuid::createUuid()},
                                 {CaptureAudioSourceKind::system, QUuid::createUuid()}};
    {
        auto checkpoint = persistActiveCaptureRecovery();
        co_await std::move(checkpoint);
    }
    if (!self || !capture)
        co_return;

    const std::set<LiveMeetingAudioSource> sources = MacAppModelCaptureDetail::liveSources(capture->mode());
    std::map<LiveMeetingAudioSource, std::int64_t> starts;
    for (LiveMeetingAudioSource source : sources)
        starts[source] = capture->liveAudioStartMilliseconds(source);
    // Transcription learns its sources, start offsets and directory before the handler is
    // installed, so no chunk reaches it unprepared.
    m_collaborators.liveMeetingTranscription->prepare(sources, starts, capture->activeDirectory(), m_activeCaptureAccountID);
    installLiveAudioHandler();
    showLiveCapture();
    // Registration comes last: the recording is already running and saved, and a failed attempt is
    // retried without stopping it.
    auto registering = startLiveMeetingArtifact();
    co_await std::move(registering);
}

// Creates the living capture on the service without recording, then leaves a continuation intent
// so that the next start records into it.
QCoro::Task<void> MacAppModel::openConfiguredCapture(std::stop_token stop)
{
    CaptureCoordinator* capture = m_collaborators.captureCoordinator;
    if (!m_isAuthenticated || !m_livingCapturesEnabled || !capture)
        co_return;
    if (MacAppModelCaptureDetail::isRunning(capture->phase()) || MacAppModelCaptureDetail::isBusy(capture->phase()))
        co_return;
    if (!m_artifactAccountID)
        co_return;
    const QString account = *m_artifactAccountID;
    IdleCaptureCreating* creation = idleCreation();
    if (!creation)
        co_return;
    LivingCaptureSelecting& selection = captureSelection();
    // A title of spaces counts as empty. The selected action's document title then stands in, or
    // "Capture" if no action is selected.
    QString title = capture->title().trimmed();
    if (title.isEmpty())
        title = selection.actionVersionID() ? selection.documentTitle() : QStringLiteral("Capture");

    KestraneDocuments::CreateLivingCaptureRequest request;
    request.operationId = QUuid::createUuid();
    request.captureId = QUuid::createUuid();
    request.title = title;
    request.text = MacAppModelCaptureDetail::trimmedText(capture->note());
    request.actionVersionId = selection.actionVersionID();
    if (const auto& project = capture->projectID()) {
        // A project id that does not parse as a UUID gives a null one and is left out of the
        // request.
        const QUuid parsed(*project);
        if (!parsed.isNull())
            request.projectId = parsed;
    }
    request.reportingDate = selection.reportingDateValue();
    // The time zone goes along only when there is a date for it to apply to.
    if (request.reportingDate)
        request.reportingTimezone = selection.reportingTimezone();
    request.shouldSaveRecording = m_shouldSaveRecording;
    if (m_unifiedCaptureEnabled)
        request.executionPolicyVersion = 2;

    const QPointer<MacAppModel> self(this);
    const QPointer<CaptureCoordinator> coordinator(capture);
    auto opening = creation->open(request, KestraneFoundation::RequestContext{stop, account});
    const std::optional<KestraneDocuments::CreateLivingCaptureResponse> response = co_await std::move(opening);
    if (!self || !response)
        co_return;
    // The account may have changed or signed out while the service answered; the result is then
    // not shown.
    if (m_artifactAccountID != account || !m_isAuthenticated)
        co_return;
    // If the capture panel was closed meanwhile, the new capture is not opened, and only the
    // refresh below runs.
    if (m_isCapturePresented && coordinator) {
        IdleCaptureCreating* accepted = idleCreation();
        // The creator may have accepted a request other than the one built above, so the title,
        // project and action are taken from what it accepted. Without one, the local title is used
        // and project and action are cleared.
        const std::optional<KestraneDocuments::CreateLivingCaptureRequest> acceptedRequest =
            accepted ? accepted->acceptedRequest() : std::nullopt;
        setContinuationIntent(CaptureContinuationIntent{response->captureId, response->artifactId});
        coordinator->setTitle(acceptedRequest ? acceptedRequest->title : title);
        coordinator->setProjectID(acceptedRequest && acceptedRequest->projectId
                                      ? std::optional<QString>(KestraneFoundation::lowerUUIDString(*acceptedRequest->projectId))
                                      : std::nullopt);
        captureSelection().setActionVersionID(acceptedRequest ? acceptedRequest->actionVersionId : std::nullopt);
        setIsCapturePresented(false);
        setIsMeetingWorkspacePresented(true);
    }
    auto refreshing = refresh();
    co_await std::move(refreshing);
}

void MacAppModel::prepareCaptureContinuation(const Artifact& artifact)
{
    CaptureCoordinator* capture = m_collaborators.captureCoordinator;
    const std::optional<QString> guideID = artifact.captureGuideID();
    // Text that is not a UUID parses to a null one, which the check below refuses.
    const std::optional<QUuid> captureID =
        guideID ? std::optional<QUuid>(QUuid(*guideID)) : std::nullopt;
    // The order matters: capture is tested before its phase is read, and captureID before it is
    // dereferenced.
    const bool allowed = m_isAuthenticated && m_livingCapturesEnabled && artifact.userId == m_artifactAccountID
                         && !m_signedOutCaptureTask && capture
                         && !MacAppModelCaptureDetail::isRunning(capture->phase())
                         && !MacAppModelCaptureDetail::isBusy(capture->phase()) && captureID && !captureID->isNull();
    if (!allowed) {
        setAlertMessage(QStringLiteral("Finish the current capture before continuing another one."));
        return;
    }
    presentCapture(CaptureMode::microphone);
    // Set after presentCapture, so nothing that call sets up can replace the intent, title or
    // project. The intent is what makes the next start a continuation.
    setContinuationIntent(CaptureContinuationIntent{*captureID, artifact.artifactId});
    capture->setTitle(artifact.title);
    capture->setProjectID(artifact.primaryProjectId);
    setIsCapturePresented(false);
    setIsMeetingWorkspacePresented(true);
}

} // namespace KestraneMac
