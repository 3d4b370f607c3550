// Preserving the capture that was recording at sign-out: it becomes a queued
// capture of the account that started it, uploaded when that account is back.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/Persistence/CaptureQueueStore.h>
#include <KestraneSupport/KestraneLog.h>

namespace KestraneMac {

namespace MacAppModelPreservationDetail {

void logCaptureRetained(const std::exception_ptr& error)
{
    qCCritical(KestraneLog::sync()).noquote()
        << "Signed-out capture retained for recovery; error=" + MacAppModel::describeError(error);
}

} // namespace MacAppModelPreservationDetail

QCoro::Task<void> MacAppModel::preserveCaptureAfterSignOut(std::optional<QString> owner, std::optional<QString> serverID,
                                                           bool retainsRecording, SignedOutCaptureSteps steps)
{
    using MacAppModelPreservationDetail::logCaptureRetained;
    const QPointer<MacAppModel> self(this);
    // The checkpoint first: whatever fails below, the recording stays recoverable.
    try {
        auto checkpointing = steps.persistRecovery();
        co_await std::move(checkpointing);
    } catch (...) {
        logCaptureRetained(std::current_exception());
    }
    if (!self)
        co_return;

    CapturedFile file;
    try {
        auto finishing = steps.finish();
        file = co_await std::move(finishing);
    } catch (...) {
        logCaptureRetained(std::current_exception());
        // The checkpoint left without an owner is still a capture to assign.
        if (self && !owner)
            setHasUnassignedCaptures(true);
        co_return;
    }
    if (!self)
        co_return;

    PendingCapture record;
    record.id = file.id;
    record.accountID = owner;
    record.serverArtifactID = serverID;
    record.title = file.title;
    record.note = file.note;
    record.mode = file.mode;
    record.localFilePath = file.url;
    record.fileSize = file.fileSize;
    record.shouldSaveRecording = retainsRecording;
    record.status = PendingCaptureStatus::queued;
    record.uploaded = false;
    record.processingStarted = false;
    record.attachments = file.attachments;
    record.audioSources = file.audioSources;
    record.captureContext = file.captureContext;
    record.projectID = file.projectID;
    record.createdAt = CaptureQueueDate::now();
    record.updatedAt = record.createdAt;
    record.recordingPlan = m_activeRecordingPlan;
    try {
        auto storing = m_queueStore.upsert(record);
        co_await std::move(storing);
    } catch (...) {
        logCaptureRetained(std::current_exception());
        if (self && !owner)
            setHasUnassignedCaptures(true);
        co_return;
    }
    if (!self)
        co_return;
    steps.reset();
    setLiveMeetingArtifactID(std::nullopt);
    setActiveCaptureAccountID(std::nullopt);
    if (!owner) {
        // No account will ever load it as its own: the user assigns it.
        setHasUnassignedCaptures(true);
        co_return;
    }
    if (m_artifactAccountID != owner || !m_isAuthenticated)
        co_return;
    // The same account signed in again meanwhile: it uploads at once.
    const QString account = *owner;
    std::vector<PendingCapture> own;
    try {
        auto loading = m_queueStore.load(account);
        own = co_await std::move(loading);
    } catch (...) {
        logCaptureRetained(std::current_exception());
        co_return;
    }
    if (!self || m_artifactAccountID != account || !m_isAuthenticated)
        co_return;
    setPendingCaptures(std::move(own));
    resumePendingCaptures();
}

} // namespace KestraneMac
