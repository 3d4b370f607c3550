// What keeps the capture in progress safe while it records: its recovery
// record in the capture queue and the resumable uploads of its photos.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/App/MacAppModelCaptureSupport.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Networking/CaptureRequestScope.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneFoundation/WakeList.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace KestraneMac {

namespace {

// The recovery record's writes, one at a time. A write on its way read the
// capture before the calls made meanwhile; they share the next one, which
// reads it once they have all been made. However often the recording asks
// (a title typed key by key, each part of a photo sent), it holds at most
// two writes in the queue's line, and another capture's write, a retry's,
// waits for those only. A child of the model, found by its name.
class MacAppModelRecoveryCheckpoints : public QObject {
public:
    // The model is the QObject parent, so this state is destroyed with it. The name is what of()
    // searches for and must be set before the next lookup.
    explicit MacAppModelRecoveryCheckpoints(QObject* model) : QObject(model) { setObjectName(nameOfCheckpoints()); }
    static QString nameOfCheckpoints() { return QStringLiteral("captureRecoveryCheckpoints"); }
    // Returns the model's existing instance or makes one on the first call; the parent owns it, so
    // callers do not delete it.
    static MacAppModelRecoveryCheckpoints& of(QObject& model)
    {
        auto* found = dynamic_cast<MacAppModelRecoveryCheckpoints*>(
            model.findChild<QObject*>(nameOfCheckpoints(), Qt::FindDirectChildrenOnly));
        return found ? *found : *new MacAppModelRecoveryCheckpoints(&model);
    }

    // True while one call runs the write loop; calls made meanwhile wait instead of writing.
    bool writing = false;
    // Set by a call that arrives during a write, to make the loop go round once more.
    bool again = false;
    // Number of the latest write begun. It equals ended when no write is under way and is one
    // ahead during a write.
    std::uint64_t started = 0;
    std::uint64_t ended = 0;
    KestraneFoundation::WakeList waiting;
};

} // namespace

// The first caller runs the loop and the others wait for a write that begins after their call.
// Returning means that such a write was attempted, not that it succeeded, since a failure is only
// logged.
QCoro::Task<void> MacAppModel::persistActiveCaptureRecovery()
{
    const QPointer<MacAppModelRecoveryCheckpoints> checkpoints(&MacAppModelRecoveryCheckpoints::of(*this));
    if (checkpoints->writing) {
        checkpoints->again = true;
        // With write 4 under way, started is 4 and ended is 3. A caller arriving now waits for 5,
        // because 4 may have read the capture before that caller's change. The end of 4 wakes it,
        // 4 is still less than 5, and it waits again.
        const std::uint64_t next = checkpoints->started + 1;
        while (checkpoints && checkpoints->ended < next) {
            auto waiting = checkpoints->waiting.wait();
            co_await waiting;
        }
        co_return;
    }
    checkpoints->writing = true;
    do {
        // Cleared before the capture is read, so a call that arrives during the await below sets
        // it again and gets its own round.
        checkpoints->again = false;
        ++checkpoints->started;
        CaptureCoordinator* capture = m_collaborators.captureCoordinator;
        // With no running capture, or a discarded one, nothing is written, so a discarded capture
        // is not put back in the queue. The round still counts as ended and releases those who
        // wait for it.
        if (capture && MacAppModelCaptureDetail::isRunning(capture->phase()) && capture->activeID()
            && capture->activeDirectory() && !m_discardedCaptureIDs.contains(*capture->activeID())) {
            const CaptureQueueDate at = CaptureQueueDate::from(now());
            PendingCapture record;
            record.id = *capture->activeID();
            record.accountID = m_activeCaptureAccountID;
            // An artifact made by an attempt that failed later still belongs here.
            record.serverArtifactID = m_liveMeetingArtifactID ? m_liveMeetingArtifactID : m_liveCaptureCreatedArtifactID;
            record.title = MacAppModelCaptureDetail::trimmedText(capture->title()).value_or(QStringLiteral("Audio capture"));
            record.note = MacAppModelCaptureDetail::trimmedText(capture->note());
            record.mode = capture->mode();
            record.localFilePath = QDir(*capture->activeDirectory()).filePath(QStringLiteral("microphone.m4a"));
            const QFileInfo file(record.localFilePath);
            // The microphone file may not exist yet; the size is then 0.
            record.fileSize = file.exists() ? file.size() : 0;
            record.shouldSaveRecording = m_shouldSaveRecording;
            // The record is written as failed, with its error text, while the recording still
            // runs. If the app stops without warning, what is on disk already describes an
            // interrupted capture.
            record.status = PendingCaptureStatus::failed;
            record.mediaMultipartUploads = liveCaptureMediaMultipartUploads;
            record.attachments = capture->attachments();
            record.audioSources = capture->activeRecoveryAudioSources(liveCaptureAudioSourceIDs);
            record.captureContext = capture->captureContext();
            record.projectID = capture->projectID();
            record.createdAt = at;
            record.updatedAt = at;
            record.lastError = QStringLiteral("Capture was interrupted before Finish. The local recording was preserved.");
            record.recordingPlan = m_activeRecordingPlan;
            try {
                auto writing = m_queueStore.upsert(std::move(record));
                co_await std::move(writing);
            } catch (...) {
                qCCritical(KestraneLog::sync()) << "Unable to checkpoint active capture recovery";
            }
        }
        // The model and the state go together.
        if (!checkpoints)
            co_return;
        // The number moves before the wake, because a woken caller compares it with the write it
        // waits for.
        checkpoints->ended = checkpoints->started;
        checkpoints->waiting.wakeAll(checkpoints);
    } while (checkpoints->again);
    checkpoints->writing = false;
}

QCoro::Task<void> MacAppModel::uploadLiveCaptureAttachments()
{
    // Photos go up only while the account in use is the one the capture was started under. The
    // request context is then bound to that account.
    if (!m_activeCaptureAccountID || !m_artifactAccountID || *m_artifactAccountID != *m_activeCaptureAccountID)
        co_return;
    auto uploading = uploadOwnedCaptureAttachments(CaptureRequestScope::bind({}, *m_activeCaptureAccountID));
    co_await std::move(uploading);
}

QCoro::Task<void> MacAppModel::uploadOwnedCaptureAttachments(KestraneFoundation::RequestContext context)
{
    const QPointer<MacAppModel> self(this);
    {
        // The recovery record is brought up to date before any photo is sent; the capture is
        // looked at afterwards, since it may have stopped during the write.
        auto checkpoint = persistActiveCaptureRecovery();
        co_await std::move(checkpoint);
    }
    // The member is read only if the model outlived the await, which is why self is tested inside
    // the initializer.
    const QPointer<CaptureCoordinator> capture(self ? m_collaborators.captureCoordinator : nullptr);
    if (!self || !capture || !MacAppModelCaptureDetail::isRunning(capture->phase()) || !capture->activeID()
        || !m_liveMeetingArtifactID)
        co_return;
    const QUuid captureID = *capture->activeID();
    const QString artifactID = *m_liveMeetingArtifactID;
    // Also true once the model is gone, so a false answer means that self can be used.
    const auto discarded = [self, captureID] { return !self || self->m_discardedCaptureIDs.contains(captureID); };
    // A copy, because the coordinator's list can change during an upload. The index sent with a
    // photo is its place in this copy: the third photo goes with 2, even when the first two are
    // skipped.
    const std::vector<CaptureAttachment> photos = capture->attachments();
    for (std::size_t index = 0; index < photos.size(); ++index) {
        if (discarded())
            co_return;
        const CaptureAttachment& photo = photos[index];
        if (photo.serverMediaID || !QFileInfo::exists(photo.localFilePath))
            continue;
        // A photo another pass is uploading now is left to that pass.
        if (m_uploadingAttachmentIDs.contains(photo.id))
            continue;
        if (capture) {
            // The copy may be out of date by now. A photo that another pass finished in the
            // meantime is marked in the coordinator's current list and is skipped here.
            const auto& current = capture->attachments();
            const auto marked = std::find_if(current.begin(), current.end(), [&](const CaptureAttachment& held) {
                return held.id == photo.id && held.serverMediaID;
            });
            if (marked != current.end())
                continue;
        }
        const QString key = KestraneFoundation::upperUUIDString(photo.id);
        // Nothing is awaited between the test above and this insert, so two passes on the model's
        // thread cannot both take the same photo.
        m_uploadingAttachmentIDs.insert(photo.id);
        try {
            // An upload that got part of the way in an earlier pass is handed its last checkpoint;
            // without one it gets none.
            const std::optional<MultipartUploadCheckpoint> checkpoint =
                liveCaptureMediaMultipartUploads.count(key) ? std::optional(liveCaptureMediaMultipartUploads.at(key))
                                                            : std::nullopt;
            const std::optional<QUuid> sessionID =
                m_activeRecordingPlan ? m_activeRecordingPlan->sessionID : std::nullopt;
            // Stores the progress under the photo's key before saving, because the recovery write
            // reads that map. A discarded capture, or an account that no longer fits the context,
            // ends in an exception instead. The captures are copies, since the handler is moved
            // into the upload call.
            KestraneAPIClient::MultipartCheckpointHandler onCheckpoint =
                [self, key, context, discarded](MultipartUploadCheckpoint reached) -> QCoro::Task<void> {
                if (discarded())
                    throw KestraneFoundation::CancellationError();
                CaptureRequestScope::validate(context, self->m_artifactAccountID);
                self->liveCaptureMediaMultipartUploads[key] = std::move(reached);
                auto saving = self->persistActiveCaptureRecovery();
                co_await std::move(saving);
            };
            auto uploading = m_api.uploadArtifactMultipart(
                artifactID, photo.localFilePath, photo.mimeType, QStringLiteral("media"), QStringLiteral("photo"),
                photo.captureOffsetMilliseconds.value_or(0), static_cast<qint64>(index), sessionID, checkpoint,
                std::move(onCheckpoint), context);
            const MultipartUploadCompletion completion = co_await std::move(uploading);
            // A completion without media leaves the photo unmarked, so a later pass can take it up
            // again.
            if (const ArtifactMedia* media = completion.media()) {
                if (discarded()) {
                    // This return skips the removal at the end of the loop body, so the id is
                    // taken out here.
                    if (self)
                        m_uploadingAttachmentIDs.remove(photo.id);
                    co_return;
                }
                context.throwIfCancelled();
                // The account may have changed during the upload. Throwing here leads to the catch
                // below, and the photo stays unmarked.
                if (const auto& bound = CaptureRequestScope::accountID(context); bound && self->m_artifactAccountID != bound)
                    throw KestraneFoundation::CancellationError();
                if (capture)
                    capture->markAttachmentUploaded(photo.id, media->mediaId);
                // Writes the record again now that the attachment carries its media id.
                auto saving = persistActiveCaptureRecovery();
                co_await std::move(saving);
            }
        } catch (...) {
            // One photo's failure does not end the pass; the loop goes on to the next.
            qCCritical(KestraneLog::sync()) << "Live capture photo upload deferred";
        }
        if (self)
            m_uploadingAttachmentIDs.remove(photo.id);
    }
}

} // namespace KestraneMac
