// The capture in progress after the session comes back (sign-in, restore, the
// network returning), and the folder of recordings kept on this computer.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/App/RetainedCaptureFiles.h>
#include <KestraneMac/Networking/LiveMeetingAudioRouter.h>

#include <QPointer>

#include <set>

namespace KestraneMac {

// An unchanged status returns early, so listeners are signalled on a real change alone.
void MacAppModel::setLiveMeetingTranscriptionStatus(std::optional<LiveMeetingTranscriptionStatus> value)
{
    if (m_liveMeetingTranscriptionStatus == value)
        return;
    m_liveMeetingTranscriptionStatus = value;
    emit liveMeetingTranscriptionStatusChanged();
}

// Registers through the model itself when a capture coordinator exists, otherwise through the
// capture control. With neither, it completes without doing anything. uploadCapturePhotos chooses
// in the same order.
QCoro::Task<void> MacAppModel::registerCaptureInProgress()
{
    if (m_collaborators.captureCoordinator) {
        auto registering = startLiveMeetingArtifact();
        co_await std::move(registering);
    } else if (m_collaborators.captureControl) {
        auto registering = m_collaborators.captureControl->startLiveMeetingArtifact();
        co_await std::move(registering);
    }
}

QCoro::Task<void> MacAppModel::uploadCapturePhotos()
{
    if (m_collaborators.captureCoordinator) {
        auto uploading = uploadLiveCaptureAttachments();
        co_await std::move(uploading);
    } else if (m_collaborators.captureControl) {
        auto uploading = m_collaborators.captureControl->uploadLiveCaptureAttachments();
        co_await std::move(uploading);
    }
}

// Reconnects a capture that is recording or paused to the network. Without a live artifact it
// registers one and leaves the rest to that step; with one, it starts transcription again, routes
// the audio to it and uploads the photos.
QCoro::Task<void> MacAppModel::resumeActiveCaptureNetworking()
{
    if (!m_isAuthenticated || !m_collaborators.capture)
        co_return;
    const CapturePhase phase = m_collaborators.capture->phase();
    if (!phase.is<CapturePhase::Recording>() && !phase.is<CapturePhase::Paused>())
        co_return;
    // A capture begun under another account is left alone, so its audio does not go to the account
    // now signed in.
    if (m_activeCaptureAccountID != m_artifactAccountID)
        co_return;
    const QPointer<MacAppModel> self(this);
    if (!m_liveMeetingArtifactID) {
        // Registration starts live transcription itself.
        auto registering = registerCaptureInProgress();
        co_await std::move(registering);
        co_return;
    }

    // The microphone is included in every mode, and system audio joins it unless the mode is
    // microphone alone.
    std::set<LiveMeetingAudioSource> sources{LiveMeetingAudioSource::microphone};
    if (m_collaborators.capture->mode() != CaptureMode::microphone)
        sources.insert(LiveMeetingAudioSource::system);
    setLiveMeetingTranscriptionStatus(LiveMeetingTranscriptionStatus::connecting);
    // The streams begin where the recording stands now, pauses left out.
    const auto offset = std::int64_t(phase.elapsed(QDateTime::currentDateTimeUtc()) * 1000.0);
    const std::optional<QUuid> session = m_activeRecordingPlan ? m_activeRecordingPlan->sessionID : std::nullopt;
    // Copied because the member may be changed or cleared while the start below is suspended.
    const QString artifactID = *m_liveMeetingArtifactID;
    bool started = false;
    try {
        auto starting = m_collaborators.liveMeetingTranscription->start(artifactID, sources, offset, session);
        co_await std::move(starting);
        started = true;
    } catch (...) {
        // The recording goes on without live transcription; nothing to report.
    }
    // The model may have gone during the start, whether it succeeded or threw, so this test comes
    // before either outcome touches a member.
    if (!self)
        co_return;
    if (!started) {
        // Replaces the connecting status set before the attempt. Returning here also skips the
        // audio route and the photo upload.
        setLiveMeetingTranscriptionStatus(LiveMeetingTranscriptionStatus::unavailable);
        co_return;
    }
    // Routed only after a successful start, so no audio is sent to a session that was not opened.
    // The route may outlive the model, so it holds it weakly and drops audio once it is gone.
    m_collaborators.capture->routeLiveAudio([self](QString source, QByteArray data) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto sending = self->m_collaborators.liveMeetingTranscription->send(std::move(data), std::move(source));
        co_await std::move(sending);
    });
    auto uploading = uploadCapturePhotos();
    co_await std::move(uploading);
}

// Takes its three steps strictly in turn: register the capture in progress, upload its photos,
// then resume the pending captures. The model is tested after each wait, and the sequence ends
// quietly if it has been destroyed.
QCoro::Task<void> MacAppModel::resumeCapturesWhenOnline()
{
    const QPointer<MacAppModel> self(this);
    {
        auto registering = registerCaptureInProgress();
        co_await std::move(registering);
    }
    if (!self)
        co_return;
    {
        auto uploading = uploadCapturePhotos();
        co_await std::move(uploading);
    }
    if (self)
        resumePendingCaptures();
}

QCoro::Task<void> MacAppModel::showRetainedCaptureFiles()
{
    // The message callback holds the model weakly, so an answer that comes after the model is gone
    // is dropped.
    auto showing = RetainedCaptureFiles::show(m_isAuthenticated, m_queueStore, m_collaborators.openURL,
                                              [self = QPointer<MacAppModel>(this)](QString message) {
                                                  if (self)
                                                      self->setAlertMessage(std::move(message));
                                              });
    co_await std::move(showing);
}

} // namespace KestraneMac
