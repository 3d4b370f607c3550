// Registering the capture in progress on the service while it records: an
// ordinary capture as one artifact, a living recording through its plan's
// lifecycle commands; failed attempts retried with back-off.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/App/MacAppModelCaptureSupport.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Networking/CaptureRequestScope.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleCommand.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleReceipt.h>
#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneFoundation/UUIDText.h>

#include <QPointer>

#include <algorithm>

namespace KestraneMac {

namespace MacAppModelCaptureDetail {

std::set<LiveMeetingAudioSource> liveSources(CaptureMode mode);

// Clears the in-flight marker at every way out of an attempt, while it
// still names this attempt's capture.
struct RegistrationMarker {
    // Guarded, because the attempt's coroutine frame can outlive the model.
    QPointer<MacAppModel> model;
    QUuid captureID;
    ~RegistrationMarker()
    {
        // If an attempt for capture A ends after capture B has set the marker, the ids differ and
        // B's marker stays.
        if (model && model->liveCaptureRegistrationInFlight == captureID)
            model->liveCaptureRegistrationInFlight.reset();
    }
};

// The blank state an artifact starts from, at revision 0 and not final, before the service has
// sent one.
LiveMeetingState initialLiveMeetingState(const QString& artifactID)
{
    LiveMeetingState state;
    state.artifactId = artifactID;
    state.revision = 0;
    state.isFinal = false;
    return state;
}

std::int64_t captureOffsetMilliseconds(const CapturePhase& phase, const QDateTime& now)
{
    // Seconds to whole milliseconds, with any fraction cut off: 2.5 s gives 2500.
    return static_cast<std::int64_t>(phase.elapsed(now) * 1000.0);
}

} // namespace MacAppModelCaptureDetail

bool MacAppModel::isCurrentLiveCapture(const QUuid& captureID) const
{
    // Asked again after awaits, since any of these conditions can change while an attempt is
    // suspended: the phase, the active id, a discard, the finish, the sign-in or the account.
    const CaptureCoordinator* capture = m_collaborators.captureCoordinator;
    if (!capture || !MacAppModelCaptureDetail::isRunning(capture->phase()))
        return false;
    if (capture->activeID() != captureID || m_discardedCaptureIDs.contains(captureID))
        return false;
    if (m_finishingCapture || !m_isAuthenticated)
        return false;
    return m_activeCaptureAccountID == m_artifactAccountID;
}

QCoro::Task<void> MacAppModel::startLiveMeetingArtifact()
{
    // The first start and the retry loop both come through here, so the account is compared again
    // on every attempt. A mismatch returns without an error.
    if (!m_activeCaptureAccountID)
        co_return;
    if (!m_artifactAccountID || *m_artifactAccountID != *m_activeCaptureAccountID)
        co_return;
    auto registering = registerOwnedLiveCapture(CaptureRequestScope::bind({}, *m_activeCaptureAccountID));
    co_await std::move(registering);
}

QCoro::Task<void> MacAppModel::registerOwnedLiveCapture(KestraneFoundation::RequestContext context)
{
    // A recording plan sends the capture to the lifecycle commands; without one it becomes a
    // single artifact below.
    if (m_activeRecordingPlan) {
        auto living = registerLivingRecording(context);
        co_await std::move(living);
        co_return;
    }
    CaptureCoordinator* capture = m_collaborators.captureCoordinator;
    // The marker holds off a second attempt for the same capture only: an
    // attempt of a discarded capture, still waiting for its answer, must not
    // keep the next capture from registering.
    if (!m_isAuthenticated || !capture || !MacAppModelCaptureDetail::isRunning(capture->phase()) || m_finishingCapture
        || !capture->activeID() || liveCaptureRegistrationInFlight == capture->activeID() || m_liveMeetingArtifactID
        || m_discardedCaptureIDs.contains(*capture->activeID()))
        co_return;

    const QUuid captureID = *capture->activeID();
    // Remembered so that an answer arriving after the session generation moved on counts as stale,
    // even if the capture is still the same one.
    const qint64 generation = m_artifactSessionGeneration;
    const QPointer<MacAppModel> self(this);
    liveCaptureRegistrationInFlight = captureID;
    // Declared outside the try block, so it lives until the coroutine ends, through the handler as
    // well as the early returns.
    const MacAppModelCaptureDetail::RegistrationMarker marker{self, captureID};
    const auto current = [self, captureID, generation] {
        return self && self->m_artifactSessionGeneration == generation && self->isCurrentLiveCapture(captureID);
    };

    try {
        // An artifact created by an earlier attempt is kept: the capture
        // never gets a second one, only the failed steps run again.
        QString artifactID;
        // If creation succeeded and linking failed, the next attempt takes this id, skips creation
        // and links. If linking had succeeded too, m_liveCaptureLinked skips that step as well.
        if (m_liveCaptureCreatedArtifactID) {
            artifactID = *m_liveCaptureCreatedArtifactID;
        } else {
            const CreateArtifactRequest request = CreateArtifactRequest::liveMeetingRegistration(
                captureID, capture->title(), capture->note(), m_shouldSaveRecording, capture->captureContext());
            auto creating = m_api.createArtifact(request, context);
            const CreateArtifactResponse response = co_await std::move(creating);
            // The answer may come too late. The new artifact is deleted if the capture was
            // discarded; if the attempt is stale for another reason, it is left on the service.
            if (!current()) {
                // The capture was discarded while its artifact was made.
                if (self && self->m_discardedCaptureIDs.contains(captureID)) {
                    try {
                        auto deleting = self->m_api.deleteArtifact(response.artifact.artifactId, context);
                        co_await std::move(deleting);
                    } catch (...) {
                        qCCritical(KestraneLog::sync()) << "Artifact of a discarded capture could not be deleted";
                    }
                }
                co_return;
            }
            artifactID = response.artifact.artifactId;
            // Held apart from m_liveMeetingArtifactID so that a failed later step does not lose
            // it: the next attempt and the recovery record both look here.
            m_liveCaptureCreatedArtifactID = artifactID;
            m_liveCaptureLinked = false;
        }
        // Set before the checkpoint, which writes this id into the recovery record.
        setLiveMeetingArtifactID(artifactID);
        {
            auto checkpoint = persistActiveCaptureRecovery();
            co_await std::move(checkpoint);
        }
        if (!current())
            co_return;
        setLiveMeetingState(MacAppModelCaptureDetail::initialLiveMeetingState(artifactID));
        setLiveMeetingPartialSegments({});
        setLiveMeetingTranscriptionStatus(LiveMeetingTranscriptionStatus::connecting);

        // A capture without a project needs no link. The flag is set after the service has
        // answered, so a failed link is tried again.
        if (const std::optional<QString> project = capture->projectID(); project && !m_liveCaptureLinked) {
            auto linking = m_api.linkArtifact(artifactID, *project, context);
            co_await std::move(linking);
            if (!current())
                co_return;
            m_liveCaptureLinked = true;
        }
        const std::set<LiveMeetingAudioSource> sources = MacAppModelCaptureDetail::liveSources(capture->mode());
        // Taken here, after the awaits above, so the offset tells how far the recording has come
        // when transcription starts.
        const std::int64_t offset = MacAppModelCaptureDetail::captureOffsetMilliseconds(capture->phase(), now());
        auto starting = m_collaborators.liveMeetingTranscription->start(artifactID, sources, offset, std::nullopt);
        co_await std::move(starting);
        if (!current())
            co_return;
        installLiveAudioHandler();
        // Photos taken before this point could not be sent, as their upload needs the artifact id.
        auto uploading = uploadLiveCaptureAttachments();
        co_await std::move(uploading);
    } catch (...) {
        // A stale attempt changes nothing on failure, because the live state may already belong to
        // another capture.
        if (current()) {
            qCCritical(KestraneLog::sync()) << "Live meeting artifact creation failed";
            resetLiveMeetingState();
            scheduleLiveCaptureRegistrationRetry(captureID);
        }
    }
}

// The order is what makes a retry possible: save the plan, create the artifact, save its id, begin
// the session, save that id, then start transcription. Each step whose result is already in the
// plan is skipped.
QCoro::Task<void> MacAppModel::registerLivingRecording(KestraneFoundation::RequestContext context)
{
    CaptureCoordinator* capture = m_collaborators.captureCoordinator;
    if (!m_isAuthenticated || !capture || !capture->activeID())
        co_return;
    const QUuid recordingID = *capture->activeID();
    if (!isCurrentLiveCapture(recordingID) || liveCaptureRegistrationInFlight == recordingID || !m_activeRecordingPlan)
        co_return;
    // A working copy. The model's plan is replaced after the attempt has proved to be current, so
    // a late answer cannot overwrite another capture's plan.
    CaptureRecordingPlan plan = *m_activeRecordingPlan;
    const qint64 generation = m_artifactSessionGeneration;
    const QPointer<MacAppModel> self(this);
    liveCaptureRegistrationInFlight = recordingID;
    const MacAppModelCaptureDetail::RegistrationMarker marker{self, recordingID};
    const auto current = [self, recordingID, generation] {
        return self && self->m_artifactSessionGeneration == generation && self->isCurrentLiveCapture(recordingID);
    };

    try {
        {
            auto checkpoint = persistActiveCaptureRecovery();
            co_await std::move(checkpoint);
        }
        if (!self)
            co_return;
        // The plan must be on disk before the service hears of it.
        if (!m_activeCaptureAccountID)
            throw KestraneAPIError::serverMessage(
                QStringLiteral("The recording plan could not be saved. Local audio is retained."));
        {
            // The recovery write only logs its failures, so the queue is read back and must hold
            // this very plan. A missing record, one without a plan or one with a different plan
            // stops the attempt before any command is sent.
            auto loading = m_queueStore.load(*m_activeCaptureAccountID);
            const std::vector<PendingCapture> saved = co_await std::move(loading);
            const auto record = std::find_if(saved.begin(), saved.end(),
                                             [&](const PendingCapture& pending) { return pending.id == recordingID; });
            if (record == saved.end() || !record->recordingPlan || !(*record->recordingPlan == plan))
                throw KestraneAPIError::serverMessage(
                    QStringLiteral("The recording plan could not be saved. Local audio is retained."));
        }
        if (!self)
            co_return;

        std::optional<QString> artifactID = plan.artifactID;
        // A plan that already names its artifact, or has no create request, goes straight on to
        // the session.
        if (!plan.artifactID && plan.create) {
            KestraneDocuments::CaptureLifecycleCommand command(KestraneDocuments::CaptureLifecycleCommand::Create{*plan.create});
            auto creating = m_api.captureLifecycle(std::move(command), context);
            const KestraneDocuments::CaptureLifecycleReceipt receipt = co_await std::move(creating);
            const auto* created = receipt.as<KestraneDocuments::CreateLivingCaptureResponse>();
            if (!created)
                throw KestraneAPIError::invalidResponse();
            plan.artifactID = created->artifactId;
            artifactID = plan.artifactID;
            // Checked before the plan is stored: if the capture has ended or changed, the new id
            // is not written into the model.
            if (!current())
                co_return;
            // Stored and then saved, so that an attempt after a failed begin finds the artifact id
            // and does not create again.
            setActiveRecordingPlan(plan);
            auto checkpoint = persistActiveCaptureRecovery();
            co_await std::move(checkpoint);
            if (!self)
                co_return;
        }
        // With artifact and session both known from an earlier attempt, no command is sent and
        // only the live transcription is started.
        if (!plan.sessionID) {
            KestraneDocuments::CaptureLifecycleCommand command(
                KestraneDocuments::CaptureLifecycleCommand::Begin{plan.captureID, plan.begin});
            auto beginning = m_api.captureLifecycle(std::move(command), context);
            const KestraneDocuments::CaptureLifecycleReceipt receipt = co_await std::move(beginning);
            const auto* session = receipt.as<KestraneDocuments::RecordingSessionResponse>();
            // The session must belong to the artifact the plan names; a receipt of another type,
            // or for another artifact, counts as an invalid response.
            if (!session || !artifactID || session->artifactId != *artifactID)
                throw KestraneAPIError::invalidResponse();
            plan.sessionID = session->recordingSessionId;
            if (!current())
                co_return;
            setActiveRecordingPlan(plan);
            auto checkpoint = persistActiveCaptureRecovery();
            co_await std::move(checkpoint);
            if (!self)
                co_return;
            if (!plan.sessionID)
                throw KestraneAPIError::invalidResponse();
        } else if (!artifactID) {
            // A session without an artifact leaves nothing to attach the transcript to.
            throw KestraneAPIError::invalidResponse();
        }

        // Set after both ids are known, because the retry loop takes a present artifact id as its
        // sign to stop.
        setLiveMeetingArtifactID(*artifactID);
        setLiveMeetingState(MacAppModelCaptureDetail::initialLiveMeetingState(*artifactID));
        const std::set<LiveMeetingAudioSource> sources = MacAppModelCaptureDetail::liveSources(capture->mode());
        const std::int64_t offset = MacAppModelCaptureDetail::captureOffsetMilliseconds(capture->phase(), now());
        auto starting = m_collaborators.liveMeetingTranscription->start(*artifactID, sources, offset, plan.sessionID);
        co_await std::move(starting);
        if (current()) {
            auto uploading = uploadLiveCaptureAttachments();
            co_await std::move(uploading);
        }
    } catch (...) {
        // The plan keeps the ids gained so far, so the next attempt resumes after the last step
        // that succeeded.
        if (current()) {
            resetLiveMeetingState();
            scheduleLiveCaptureRegistrationRetry(recordingID);
        }
    }
}

void MacAppModel::scheduleLiveCaptureRegistrationRetry(const QUuid& captureID)
{
    // One loop at a time. An attempt that fails inside the loop also calls this, finds the task
    // set and returns; the loop itself makes the next attempt.
    if (liveCaptureRegistrationTask || !isCurrentLiveCapture(captureID))
        return;
    const QPointer<MacAppModel> self(this);
    const KestraneFoundation::Sleeper sleep = captureSleeper();
    TaskHandle task = KestraneDocuments::LifecycleTask::make();
    liveCaptureRegistrationTask = task;
    // The task holds its own closure, so a strong handle inside it would keep the task alive
    // through itself.
    const std::weak_ptr<KestraneDocuments::LifecycleTask> weak = task;
    task->start([self, weak, sleep, captureID](std::stop_token stop) -> QCoro::Task<void> {
        // The wait comes before the attempt and doubles after each failure up to 30 seconds: 1, 2,
        // 4, 8, 16, 30, 30.
        std::chrono::milliseconds delay(1000);
        while (self && !stop.stop_requested() && self->isCurrentLiveCapture(captureID)) {
            {
                auto sleeping = sleep(delay, stop);
                try {
                    co_await std::move(sleeping);
                } catch (...) {
                    // A sleep cut short goes on to the checks below.
                }
            }
            // The sleep may have been cut short, or the capture may have ended during it; either
            // way no further attempt is made.
            if (!self || stop.stop_requested() || !self->isCurrentLiveCapture(captureID))
                break;
            {
                auto attempt = self->startLiveMeetingArtifact();
                co_await std::move(attempt);
            }
            if (!self || self->m_liveMeetingArtifactID)
                break;
            delay = std::min(delay * 2, std::chrono::milliseconds(30000));
        }
        // A newer task may have taken the member's place, and its handle must not be cleared here.
        if (self && self->liveCaptureRegistrationTask == weak.lock())
            self->liveCaptureRegistrationTask.reset();
    });
    // Covers a task that ran to its end inside start; a finished handle left in the member would
    // block later retries.
    if (task->isFinished() && liveCaptureRegistrationTask == task)
        liveCaptureRegistrationTask.reset();
}

} // namespace KestraneMac
