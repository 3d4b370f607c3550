// Pausing and finishing the capture in progress: the pause evaluation, the
// placeholder row, stopping live transcription with its final marker, the
// queued record and its processing, and what a failed finish keeps.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/App/MacAppModelCaptureSupport.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Models/ArtifactUpdateRequests.h>
#include <KestraneMac/Models/CaptureGuideMutation.h>
#include <KestraneMac/Networking/CaptureRequestScope.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Networking/LiveMeetingStateSync.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/UUIDText.h>

#include <QPointer>

namespace KestraneMac {

namespace MacAppModelCaptureDetail {

// Builds the list id of a capture held locally. Selecting a row and comparing the selection both
// go through here, so prefix and upper case always agree.
QString pendingRowID(const QUuid& id)
{
    return QStringLiteral("local-") + KestraneFoundation::upperUUIDString(id);
}

// Without an account the context carries the stop token alone.
KestraneFoundation::RequestContext boundContext(std::stop_token stop, const std::optional<QString>& account)
{
    KestraneFoundation::RequestContext context{std::move(stop), std::nullopt};
    return account ? CaptureRequestScope::bind(context, *account) : context;
}

// Asks for an evaluation with a fresh UUID for each request. Failures are logged and end here, so
// a pause never fails because of the service. The id and context are taken by value to live in the
// coroutine's frame, while the client is a reference and has to outlive the request.
QCoro::Task<void> requestPauseEvaluation(KestraneAPIClient& api, QString captureID, KestraneFoundation::RequestContext context)
{
    try {
        auto requesting = api.requestCaptureGuideEvaluation(captureID, QStringLiteral("pause"),
                                                            KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID()),
                                                            context);
        co_await std::move(requesting);
    } catch (...) {
        qCCritical(KestraneLog::sync()) << "Live notes pause evaluation request failed";
    }
}

} // namespace MacAppModelCaptureDetail

// Resuming returns at once; only a pause of a capture with a live artifact goes on to request an
// evaluation.
void MacAppModel::toggleCapturePause()
{
    CaptureCoordinator* capture = m_collaborators.captureCoordinator;
    if (!m_isAuthenticated || !captureBelongsToSession() || !capture)
        return;
    if (capture->phase().is<CapturePhase::Paused>()) {
        capture->resume();
        return;
    }
    // The recording is paused before anything is sent, so the pause doesn't wait for the network.
    capture->pause();
    if (!m_liveMeetingArtifactID)
        return;
    // The live notes id is used when there is one, otherwise the artifact's own id.
    const QString captureID = liveNotesCaptureID().value_or(*m_liveMeetingArtifactID);
    // Account and id are copied now, so the task keeps the values from the moment of the pause
    // even if the model moves on to another capture.
    const std::optional<QString> account = m_activeCaptureAccountID;
    KestraneAPIClient* api = &m_api;
    startTask([api, captureID, account](std::stop_token stop) -> QCoro::Task<void> {
        auto evaluating =
            MacAppModelCaptureDetail::requestPauseEvaluation(*api, captureID, MacAppModelCaptureDetail::boundContext(stop, account));
        co_await std::move(evaluating);
    });
}

// Stricter than captureBelongsToSession(): both accounts must be set as well as equal. The
// requests of the finish are then bound to the capture's account.
QCoro::Task<void> MacAppModel::finishCapture()
{
    if (!m_activeCaptureAccountID || !m_artifactAccountID || *m_activeCaptureAccountID != *m_artifactAccountID)
        co_return;
    auto finishing = finishOwnedCapture(CaptureRequestScope::bind({}, *m_activeCaptureAccountID));
    co_await std::move(finishing);
}

// Takes a running capture to a queued record in steps: show a placeholder, end transcription,
// close the file, save the record, start processing. A failure in closing or saving leads to the
// shared failure path at the end. It does nothing when no capture is running, one is already
// finishing, or the coordinator has no active id.
QCoro::Task<void> MacAppModel::finishOwnedCapture(KestraneFoundation::RequestContext context)
{
    const QPointer<CaptureCoordinator> capture(m_collaborators.captureCoordinator);
    if (!capture || !MacAppModelCaptureDetail::isRunning(capture->phase()) || m_finishingCapture || !capture->activeID())
        co_return;
    const QPointer<MacAppModel> self(this);
    const QUuid activeID = *capture->activeID();
    const QDateTime startedAt = now();
    setMeetingWorkspaceNote(capture->note());

    // Stands in for the capture while its file is being closed, hence size 0 and the finalizing
    // status. If the finish fails, this same record is what gets preserved, so it already carries
    // title, note, attachments and context.
    PendingCapture placeholder;
    placeholder.id = activeID;
    placeholder.accountID = m_activeCaptureAccountID;
    // The live artifact comes first; otherwise the one created for this capture is reused, so
    // processing knows about it.
    placeholder.serverArtifactID = m_liveMeetingArtifactID ? m_liveMeetingArtifactID : m_liveCaptureCreatedArtifactID;
    placeholder.title = MacAppModelCaptureDetail::trimmedText(capture->title()).value_or(QStringLiteral("Audio capture"));
    placeholder.note = MacAppModelCaptureDetail::trimmedText(capture->note());
    placeholder.mode = capture->mode();
    placeholder.fileSize = 0;
    placeholder.shouldSaveRecording = m_shouldSaveRecording;
    placeholder.status = PendingCaptureStatus::finalizing;
    placeholder.mediaMultipartUploads = liveCaptureMediaMultipartUploads;
    placeholder.attachments = capture->attachments();
    placeholder.captureContext = capture->captureContext();
    placeholder.projectID = capture->projectID();
    placeholder.createdAt = CaptureQueueDate::from(startedAt);
    placeholder.updatedAt = placeholder.createdAt;
    placeholder.recordingPlan = m_activeRecordingPlan;
    // Set before the first suspension, because m_finishingCapture is also the guard against a
    // second finish. A second call during the waits below returns at the check above.
    setFinishingCapture(placeholder);
    showFinishedCapture(activeID);
    // Recording is paused before transcription is stopped, so the drain works on audio that is
    // already there.
    capture->pause();

    {
        auto stopping = stopLiveMeetingTranscription();
        co_await std::move(stopping);
    }
    // Model and coordinator can both be destroyed while this coroutine is suspended, so the
    // guarded pointers are checked after the waits before members are used again.
    if (!self || !capture)
        co_return;

    // The exception is stored instead of handled in the catch block, since C++ forbids co_await
    // there and the failure path has to wait for further work.
    std::exception_ptr failure;
    std::optional<CapturedFile> file;
    try {
        auto finishing = capture->finish();
        file = co_await std::move(finishing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !capture)
        co_return;

    if (!failure) {
        const std::optional<QString> artifactID = m_liveMeetingArtifactID;
        // Speaker events are sent to the live artifact ahead of processing. A failure is only
        // logged, as the queued record below carries the same context.
        if (artifactID && file->captureContext && !file->captureContext->speakerEvents.empty()) {
            ArtifactUpdateRequest update;
            update.captureContext = file->captureContext;
            try {
                auto updating = m_api.updateArtifact(*artifactID, update, context);
                co_await std::move(updating);
            } catch (...) {
                qCCritical(KestraneLog::sync()) << "Final live meeting context update failed";
            }
            if (!self || !capture)
                co_return;
        }
        // Built from the finished file rather than the placeholder, so title, note, size and
        // sources are those the coordinator settled on. Creation time is the moment the finish
        // began, update time is now.
        PendingCapture queued;
        queued.id = file->id;
        queued.accountID = m_activeCaptureAccountID;
        queued.serverArtifactID = m_liveMeetingArtifactID ? m_liveMeetingArtifactID : m_liveCaptureCreatedArtifactID;
        queued.title = file->title;
        queued.note = file->note;
        queued.mode = file->mode;
        queued.localFilePath = file->url;
        queued.fileSize = file->fileSize;
        queued.shouldSaveRecording = m_shouldSaveRecording;
        queued.status = PendingCaptureStatus::queued;
        queued.mediaMultipartUploads = liveCaptureMediaMultipartUploads;
        queued.attachments = file->attachments;
        queued.audioSources = file->audioSources;
        queued.captureContext = file->captureContext;
        queued.projectID = file->projectID;
        queued.createdAt = CaptureQueueDate::from(startedAt);
        queued.updatedAt = CaptureQueueDate::from(now());
        queued.recordingPlan = m_activeRecordingPlan;
        // The record must be saved before the coordinator is reset: if saving fails, the
        // coordinator is still needed to find the recoverable audio.
        try {
            auto saving = persist(queued, context);
            co_await std::move(saving);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || !capture)
            co_return;
        if (!failure) {
            setFinishingCapture(std::nullopt);
            qCInfo(KestraneLog::sync()) << "Capture queued for artifact processing";
            // The file's id may differ from the active id, so the selection follows from the
            // placeholder's row to the queued one.
            updateFinishedCaptureSelection(activeID, file->id);
            capture->reset();
            capture->setProjectID(captureDefaultProjectID());
            setCaptureProjectChoiceOwned(false);
            setActiveRecordingPlan(std::nullopt);
            // These were copied into the queued record above and can go now; the next capture must
            // not inherit them.
            liveCaptureMediaMultipartUploads.clear();
            liveCaptureAudioSourceIDs.clear();
            m_liveCaptureCreatedArtifactID.reset();
            m_liveCaptureLinked = false;
            // Processing starts last, after the capture's own state has been cleared and its
            // record saved.
            startProcessing(file->id);
            if (m_activeCaptureInterruptionMessage) {
                setAlertMessage(*m_activeCaptureInterruptionMessage
                                + QStringLiteral(" The audio recorded before the interruption was saved."));
                setActiveCaptureInterruptionMessage(std::nullopt);
            }
            co_return;
        }
    }

    // Rethrown only to sort by type. A cancellation ends quietly, with no alert and no failed
    // record; any other error falls through to the steps below.
    try {
        std::rethrow_exception(failure);
    } catch (const KestraneFoundation::CancellationError&) {
        setFinishingCapture(std::nullopt);
        capture->reset();
        setLiveMeetingArtifactID(std::nullopt);
        setActiveCaptureAccountID(std::nullopt);
        co_return;
    } catch (...) {
    }

    const QString description = describeError(failure);
    const std::optional<QString> interruption = m_activeCaptureInterruptionMessage;
    // Two separate facts: whether the record was saved, and whether it points to usable audio. The
    // alert at the end depends on both.
    bool preserved = false;
    bool preservedAudio = false;
    // Works on a copy of the placeholder, because the member may change during the waits that
    // follow.
    if (std::optional<PendingCapture> failed = m_finishingCapture) {
        std::optional<QString> recoverable;
        {
            auto finding = capture->recoverableFileURL();
            recoverable = co_await std::move(finding);
        }
        if (!self || !capture)
            co_return;
        // Puts the error text, the recoverable file if one was found, and the time into the record
        // before it is saved.
        failed->preserveFailure(description, recoverable, now());
        try {
            auto saving = persist(*failed, context);
            co_await std::move(saving);
            preserved = true;
            preservedAudio = failed->hasRecoverableLocalAudio();
        } catch (...) {
            // If this save fails too, preserved stays false and the alert shows the first error,
            // not this one.
            qCCritical(KestraneLog::sync()) << "Unable to preserve failed capture metadata";
        }
        if (!self)
            co_return;
        // Selects the failed row only when it was saved.
        if (preserved)
            setSelectedItemID(MacAppModelCaptureDetail::pendingRowID(failed->id));
    }
    // Lifts the guard, so another finish can be tried.
    setFinishingCapture(std::nullopt);
    qCCritical(KestraneLog::sync()).noquote() << QStringLiteral("Unable to queue capture; error=%1").arg(description);
    // After an interruption the alert says what became of the recording: kept
    // with its audio, kept without audio, or not kept at all (the error).
    if (interruption && preserved) {
        setAlertMessage(*interruption
                        + (preservedAudio
                               ? QStringLiteral(" The audio recorded before the interruption was saved.")
                               : QStringLiteral(" No usable audio could be recovered, but the title and notes were preserved in All notes.")));
    } else {
        // Without an interruption the plain error is shown, even when the record was preserved.
        setAlertMessage(description);
    }
    setActiveCaptureInterruptionMessage(std::nullopt);
}

void MacAppModel::showFinishedCapture(const QUuid& id)
{
    if (m_destination != DesktopDestination::feed)
        setDestination(DesktopDestination::feed);
    setSelectedItemID(MacAppModelCaptureDetail::pendingRowID(id));
    setIsLiveCaptureSelected(false);
    setIsCapturePresented(false);
    setIsMeetingWorkspacePresented(false);
}

// Moves the selection only if the finishing row is still selected; a row the user picked in the
// meantime is left alone.
void MacAppModel::updateFinishedCaptureSelection(const QUuid& from, const QUuid& to)
{
    if (m_selectedItemID == MacAppModelCaptureDetail::pendingRowID(from))
        setSelectedItemID(MacAppModelCaptureDetail::pendingRowID(to));
}

// Ends live transcription in a fixed order: cancel registration, hand over recorded audio, drain
// the router, detach the handler, stop the transcriber, then mark the artifact final. Both
// finishing and cancelling a capture wait for it.
QCoro::Task<void> MacAppModel::stopLiveMeetingTranscription()
{
    if (liveCaptureRegistrationTask)
        liveCaptureRegistrationTask->cancel();
    liveCaptureRegistrationTask.reset();
    const QPointer<MacAppModel> self(this);
    const QPointer<CaptureCoordinator> capture(m_collaborators.captureCoordinator);
    if (capture) {
        // Every chunk already recorded reaches transcription before it ends:
        // first from the recorders, which may hand it over late, to the
        // router, then from the router on.
        {
            auto handing = capture->handOverLiveAudio();
            co_await std::move(handing);
        }
        if (!self)
            co_return;
    }
    // Checked again because the coordinator may have gone during the hand-over.
    if (capture) {
        auto draining = capture->liveMeetingAudioRouter().finish();
        co_await std::move(draining);
        if (!self)
            co_return;
        // The handler is removed only after the router has drained, so it stays in place for the
        // chunks still on their way.
        if (capture)
            capture->setLiveAudioHandler(nullptr);
    }
    bool streamingComplete = true;
    {
        auto stopping = m_collaborators.liveMeetingTranscription->stop();
        // The result tells whether streaming was complete and is passed on with the final marker.
        streamingComplete = co_await std::move(stopping);
    }
    // Without a live artifact there is nothing to mark.
    if (!self || !m_liveMeetingArtifactID)
        co_return;
    const QString artifactID = *m_liveMeetingArtifactID;

    // The marker never holds up the finish for more than 5 s.
    auto marker = std::make_shared<std::stop_source>();
    // Copied out so the watchdog needs nothing from the model while it sleeps. The stop source is
    // shared for the same reason and lives as long as either side holds it.
    const KestraneFoundation::Sleeper sleep = captureSleeper();
    TaskHandle watchdog = KestraneDocuments::LifecycleTask::make();
    // Races the marker: if 5000 ms pass first, the marker's request is asked to stop. If the
    // marker returns after 300 ms, the watchdog is cancelled below and requests no stop.
    watchdog->start([sleep, marker](std::stop_token stop) -> QCoro::Task<void> {
        auto sleeping = sleep(std::chrono::milliseconds(5000), stop);
        try {
            co_await std::move(sleeping);
        } catch (...) {
            // A sleep that ends with an exception, as on cancellation, must not stop the marker.
            co_return;
        }
        if (!stop.stop_requested())
            marker->request_stop();
    });
    {
        auto marking = markLiveCaptureFinal(artifactID, streamingComplete, marker->get_token());
        co_await std::move(marking);
    }
    watchdog->cancel();
}

// Tells the service that the live state is final and applies the state it returns, if any. Errors
// end here, so the caller continues whether or not the marker arrived.
QCoro::Task<void> MacAppModel::markLiveCaptureFinal(QString artifactID, bool streamingComplete, std::stop_token stop)
{
    const QPointer<MacAppModel> self(this);
    // Only a capture with a recording plan can have a session id; otherwise the marker goes out
    // without one.
    const std::optional<QUuid> sessionID = m_activeRecordingPlan ? m_activeRecordingPlan->sessionID : std::nullopt;
    try {
        auto marking = LiveMeetingStateSync::markFinal(m_api, artifactID, sessionID, streamingComplete,
                                                       KestraneFoundation::RequestContext{stop, std::nullopt});
        const std::optional<LiveMeetingState> state = co_await std::move(marking);
        // The model may be gone by the time the answer arrives, so it is checked before the state
        // is applied.
        if (self && state)
            applyLiveMeetingState(*state);
    } catch (...) {
        // Cut short by the watchdog: the finish goes on.
    }
}

} // namespace KestraneMac
