// Ending a capture outside the normal finish: discarding it, a recorder that
// stopped, the meeting note, and the collaborators' callbacks that reach the
// capture (interruptions, growth, network, live transcription).
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/App/MacAppModelCaptureSupport.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Networking/CaptureRequestScope.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>

#include <KestraneDocuments/Support/LifecycleTask.h>

#include <QPointer>

#include <algorithm>

namespace KestraneMac {

void MacAppModel::installCaptureCallbacks()
{
    const QPointer<MacAppModel> self(this);
    if (CaptureCoordinator* capture = m_collaborators.captureCoordinator) {
        capture->onRecordingInterrupted = [self](const QString& message) {
            if (self)
                self->handleCaptureRecordingInterruption(message);
        };
        capture->onCaptureGrowthWarning = [self](const QString& message) {
            if (self)
                self->setAlertMessage(message);
        };
        capture->onCaptureGrowthLimitReached = [self](const QString& message) {
            if (!self)
                return;
            self->setAlertMessage(message);
            self->startCaptureFinishTask();
        };
    }
    LiveTranscription& transcription = *m_collaborators.liveMeetingTranscription;
    transcription.onStatus = [self](LiveMeetingTranscriptionStatus status) {
        if (self && self->m_isAuthenticated && self->captureBelongsToSession())
            self->setLiveMeetingTranscriptionStatus(status);
    };
    transcription.onEvent = [self](QString artifactID, LiveMeetingTranscriptionEvent event) {
        if (self && self->m_liveMeetingArtifactID && *self->m_liveMeetingArtifactID == artifactID)
            self->applyLiveMeetingTranscriptionEvent(event);
    };
}

void MacAppModel::handleCaptureRecordingInterruption(const QString& message)
{
    CaptureCoordinator* capture = m_collaborators.captureCoordinator;
    if (m_activeCaptureInterruptionMessage || !capture || !MacAppModelCaptureDetail::isRunning(capture->phase())
        || m_finishingCapture)
        return;
    setActiveCaptureInterruptionMessage(message);
    setAlertMessage(message);
    startCaptureFinishTask();
}

void MacAppModel::startCaptureFinishTask()
{
    const QPointer<MacAppModel> self(this);
    startTask([self](std::stop_token) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto finishing = self->finishCapture();
        co_await std::move(finishing);
    });
}

QCoro::Task<void> MacAppModel::cancelCapture()
{
    if (!captureBelongsToSession() || !m_isAuthenticated)
        co_return;
    const QPointer<MacAppModel> self(this);
    const QPointer<CaptureCoordinator> capture(m_collaborators.captureCoordinator);
    const std::optional<QUuid> captureID = capture ? capture->activeID() : std::nullopt;
    // Every writer of the checkpoint ends before it goes: registration, photo
    // uploads and note saves leave a discarded capture alone from here on.
    if (captureID)
        m_discardedCaptureIDs.insert(*captureID);
    const auto keepRecording = [self, captureID] {
        if (self && captureID)
            self->m_discardedCaptureIDs.remove(*captureID);
    };
    if (liveCaptureRegistrationTask)
        liveCaptureRegistrationTask->cancel();
    liveCaptureRegistrationTask.reset();
    // The artifact of an ordinary capture, also one whose registration failed
    // after it was created.
    const std::optional<QString> artifactID =
        m_liveMeetingArtifactID ? m_liveMeetingArtifactID : m_liveCaptureCreatedArtifactID;
    const std::optional<QString> account = m_activeCaptureAccountID;

    // A living recording is abandoned on the service by processing, from its
    // saved record; without one it cannot be discarded.
    std::optional<PendingCapture> abandoned;
    if (m_activeRecordingPlan && captureID && account) {
        try {
            auto loading = m_queueStore.load(*account);
            const std::vector<PendingCapture> saved = co_await std::move(loading);
            if (!self)
                co_return;
            const auto record = std::find_if(saved.begin(), saved.end(),
                                             [&](const PendingCapture& pending) { return pending.id == *captureID; });
            if (record == saved.end())
                throw KestraneAPIError::serverMessage(
                    QStringLiteral("The recording must be saved before it can be discarded."));
            PendingCapture kept = *record;
            CaptureRecordingPlan plan = *m_activeRecordingPlan;
            plan.abandonRequested = true;
            kept.recordingPlan = std::move(plan);
            kept.status = PendingCaptureStatus::queued;
            kept.lastError.reset();
            kept.updatedAt = CaptureQueueDate::from(now());
            auto saving = persist(kept, CaptureRequestScope::bind({}, *account));
            co_await std::move(saving);
            abandoned = std::move(kept);
        } catch (...) {
            keepRecording();
            if (self)
                setAlertMessage(describeError(std::current_exception()));
            co_return;
        }
        if (!self)
            co_return;
    } else if (captureID) {
        // The checkpoint goes before the recording: a discarded capture must
        // not come back as a recovered one after a crash in between.
        try {
            auto removing = m_queueStore.remove(*captureID);
            co_await std::move(removing);
        } catch (...) {
            keepRecording();
            if (self)
                setAlertMessage(describeError(std::current_exception()));
            co_return;
        }
        if (!self)
            co_return;
        std::vector<PendingCapture> kept = m_pendingCaptures;
        std::erase_if(kept, [&](const PendingCapture& pending) { return pending.id == *captureID; });
        setPendingCaptures(std::move(kept));
    }

    {
        auto stopping = stopLiveMeetingTranscription();
        co_await std::move(stopping);
    }
    if (!self)
        co_return;
    if (capture) {
        auto cancelling = capture->cancel();
        co_await std::move(cancelling);
    }
    if (!self)
        co_return;

    setIsLiveCaptureSelected(false);
    setIsCapturePresented(false);
    setIsMeetingWorkspacePresented(false);
    setLiveMeetingArtifactID(std::nullopt);
    setLiveMeetingState(std::nullopt);
    setLiveMeetingPartialSegments({});
    setLiveMeetingTranscriptionStatus(std::nullopt);
    setMeetingWorkspaceNote(QString());
    liveCaptureAudioSourceIDs.clear();
    setActiveRecordingPlan(std::nullopt);
    m_liveCaptureCreatedArtifactID.reset();
    m_liveCaptureLinked = false;

    if (abandoned) {
        // Its record was kept out of the list while it recorded.
        if (m_artifactAccountID == abandoned->accountID && !pendingCapture(abandoned->id)) {
            std::vector<PendingCapture> listed = m_pendingCaptures;
            listed.push_back(*abandoned);
            setPendingCaptures(std::move(listed));
        }
        startProcessing(abandoned->id);
    } else if (artifactID) {
        try {
            auto deleting = m_api.deleteArtifact(*artifactID, account ? CaptureRequestScope::bind({}, *account)
                                                                    : KestraneFoundation::RequestContext{});
            co_await std::move(deleting);
        } catch (...) {
            // The artifact stays on the service.
        }
    }
}

QCoro::Task<void> MacAppModel::saveMeetingWorkspaceNote(QString note)
{
    setMeetingWorkspaceNote(note);
    // The coordinator takes the note first, so the checkpoint below already
    // carries it and a crash keeps the newest note.
    if (CaptureCoordinator* capture = m_collaborators.captureCoordinator) {
        const CapturePhase& phase = capture->phase();
        if (!MacAppModelCaptureDetail::isBusy(phase))
            capture->setNote(note);
    }
    auto checkpoint = persistActiveCaptureRecovery();
    co_await std::move(checkpoint);
}

} // namespace KestraneMac
