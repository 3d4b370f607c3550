/*
 * Carries a queued capture from its local files to a finished artifact on the service.
 * processCapture() works on a copy of the queued record: one with a recordingPlan goes through
 * processLivingRecording(), which sends a session in segments, any other through
 * processOrdinaryCapture(), which sends one whole file. Both change that copy by reference and
 * save it through the host between steps, so a later run skips what the record marks as done.
 * Errors return to processCapture() and end in recordFailure(); success ends in complete(), which
 * removes the queue entry and the files.
 */
#include <KestraneMac/App/CaptureProcessor.h>

#include <KestraneMac/Capture/CaptureRecordingSegmentExporter.h>
#include <KestraneMac/Networking/CaptureUploadSizePolicy.h>
#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/ArtifactListItem.h>
#include <KestraneMac/Models/ArtifactResponses.h>
#include <KestraneMac/Models/ArtifactUpdateRequests.h>
#include <KestraneMac/Models/MultipartUpload.h>
#include <KestraneMac/Networking/CaptureRequestScope.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleCommand.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleReceipt.h>

#include <KestraneFoundation/UUIDText.h>

#include <QElapsedTimer>
#include <QFileInfo>

#include <cxxabi.h>
#include <typeinfo>

namespace KestraneMac {

using KestraneDocuments::CaptureLifecycleCommand;
using KestraneDocuments::CaptureLifecycleReceipt;
using KestraneFoundation::CancellationError;
using KestraneFoundation::RequestContext;

namespace {

// The key of a photo or source in mediaMultipartUploads. Finish planning and uploadMedia() must
// build it alike, or an upload would miss the checkpoint whose id the finish request names.
QString captureKey(const QUuid& id)
{
    return KestraneFoundation::upperUUIDString(id);
}

// Changes the record in memory only; the caller must persist it. Entering a stage also drops the
// error of an earlier run.
void markStage(PendingCapture& capture, PendingCaptureStatus status)
{
    capture.status = status;
    capture.lastError.reset();
    capture.updatedAt = CaptureQueueDate::now();
}

// Stores a new resume point in the run's record and saves the record; an
// error of the save ends the upload.
QCoro::Task<void> storeCaptureCheckpoint(CaptureProcessingHost* host, PendingCapture* capture,
                                         std::optional<QString> mediaKey, MultipartUploadCheckpoint checkpoint,
                                         RequestContext context)
{
    // No media key means the primary recording, which has its own checkpoint field.
    if (mediaKey)
        capture->mediaMultipartUploads[*mediaKey] = std::move(checkpoint);
    else
        capture->primaryMultipartUpload = std::move(checkpoint);
    // The host gets a copy because the run goes on using the record after the save.
    PendingCapture copy = *capture;
    co_await host->persist(std::move(copy), std::move(context));
}

// False for an empty path and for a directory.
bool captureFileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString demangledTypeName(const std::type_info& type)
{
    int status = 0;
    // The demangler allocates the name with malloc, so it is released with free, which also
    // accepts the null of a failed call. The mangled name then stands in.
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString text = QString::fromLatin1(status == 0 && name ? name : type.name());
    std::free(name);
    // Keeps the part after the last "::", so "KestraneMac::KestraneAPIError" becomes
    // "KestraneAPIError".
    return text.section(QStringLiteral("::"), -1);
}

} // namespace

CaptureProcessor::CaptureProcessor(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

// Attempts count from 0: the first ten waits take 2 seconds each, 20 in total, and later ones 5
// seconds.
std::chrono::milliseconds CaptureProcessor::pollDelay(int attempt)
{
    return std::chrono::milliseconds(attempt < 10 ? 2000 : 5000);
}

QString CaptureProcessor::errorTypeName(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Through the reference, typeid gives the thrown type and not std::exception.
        return demangledTypeName(typeid(e));
    } catch (...) {
        return QStringLiteral("Error");
    }
}

// Tells whether the service already has the audio: a non-empty storage key proves it, and so does
// a status that is reached only with it. Letter case in the status is ignored.
bool CaptureProcessor::holdsRecording(const Artifact& artifact)
{
    const QString status = artifact.status.toLower();
    return (artifact.s3Key && !artifact.s3Key->isEmpty()) || status == QLatin1String("processing")
           || status == QLatin1String("ready");
}

QCoro::Task<void> CaptureProcessor::processCapture(QUuid id, RequestContext context)
{
    // Leaves a capture that the host still holds as running alone; one no longer in the queue is
    // skipped as well.
    if (m_deps.host->holdsRunningCapture(id))
        co_return;
    const auto found = m_deps.host->pendingCapture(id);
    if (!found)
        co_return;
    // The run owns this copy, and references and pointers to it are handed down to the uploads. It
    // must therefore live until the last of them has ended.
    PendingCapture capture = *found;
    std::exception_ptr error;
    try {
        if (capture.recordingPlan) {
            co_await processLivingRecording(capture, context);
        } else {
            co_await processOrdinaryCapture(capture, context);
        }
    } catch (...) {
        // Recording the failure has to suspend, which a catch handler does not allow, so the error
        // is kept until after it.
        error = std::current_exception();
    }
    if (error)
        co_await recordFailure(error, capture, context);
}

QCoro::Task<void> CaptureProcessor::processOrdinaryCapture(PendingCapture& capture, RequestContext context)
{
    KestraneAPIClient& api = *m_deps.api;
    CaptureProcessingHost& host = *m_deps.host;

    // The recording must be here unless the service already holds it.
    if (!(capture.serverArtifactID && capture.uploaded)) {
        if (!capture.hasRecoverableLocalAudio())
            throw KestraneAPIError::serverMessage(QStringLiteral("The local recording is missing and cannot be uploaded."));
        const qint64 size = KestraneAPIClient::currentFileSize(capture.localFilePath);
        // An oversized file fails here, before an artifact is created for it.
        if (size > CaptureUploadSizePolicy::maximumUploadBytes)
            throw CaptureFileSizeError(size, CaptureUploadSizePolicy::maximumUploadBytes);
        // The create request below sends fileSize, so the record must first match the file on
        // disk.
        if (size != capture.fileSize) {
            capture.fileSize = size;
            co_await host.persist(capture, context);
        }
    }

    if (!capture.serverArtifactID) {
        markStage(capture, PendingCaptureStatus::creatingArtifact);
        co_await host.persist(capture, context);
        // The tag is derived from the capture's id. If a run ended after the service created the
        // artifact but before its id was saved, the next run finds that artifact by the tag
        // instead of creating a second one.
        const QString clientTag = CreateArtifactRequest::captureClientTag(capture.id);
        std::optional<std::vector<Artifact>> listed;
        std::exception_ptr listError;
        try {
            listed = co_await api.listArtifacts(context);
        } catch (...) {
            listError = std::current_exception();
        }
        if (listError) {
            // Without the list a duplicate cannot be ruled out, so creation goes ahead only for
            // the failures this rule accepts; others end the run.
            if (!CaptureDuplicateLookup::canCreateAfterListFailure(listError))
                std::rethrow_exception(listError);
            qCCritical(KestraneLog::sync()) << "Capture duplicate lookup failed; creating a new artifact";
        }
        // Points into listed, which must stay unchanged while the pointer is in use.
        const Artifact* adopted = nullptr;
        if (listed) {
            for (const Artifact& artifact : *listed) {
                if (std::find(artifact.tags.begin(), artifact.tags.end(), clientTag) != artifact.tags.end()) {
                    adopted = &artifact;
                    break;
                }
            }
        }
        if (adopted) {
            // An artifact registered while recording does not hold the
            // recording yet: only the service's own word that it does counts.
            const QString status = adopted->status.toLower();
            capture.serverArtifactID = adopted->artifactId;
            capture.uploaded = holdsRecording(*adopted);
            // A ready artifact with no processing details counts as uploaded but not as started,
            // so processing is still requested below.
            capture.processingStarted = status == QLatin1String("processing")
                                        || (status == QLatin1String("ready") && adopted->processing.has_value());
            co_await host.persist(capture, context);
        } else {
            CreateArtifactRequest request = CreateArtifactRequest::finishedCapture(
                capture.id, capture.title, capture.note, capture.fileSize, capture.shouldSaveRecording,
                capture.captureContext);
            const CreateArtifactResponse created = co_await api.createArtifact(std::move(request), context);
            capture.serverArtifactID = created.artifact.artifactId;
            // Saved at once, so that the next run goes straight past lookup and creation.
            co_await host.persist(capture, context);
        }
    }
    // Also rejects an empty id, whether it came from the service or from the saved record.
    if (!capture.serverArtifactID || capture.serverArtifactID->isEmpty())
        throw KestraneAPIError::invalidResponse();
    const QString artifactID = *capture.serverArtifactID;

    // Sent on every run, since an artifact adopted or created earlier may hold an older title,
    // note or context than the record.
    ArtifactUpdateRequest update;
    update.title = capture.title;
    update.description = capture.note;
    update.captureContext = capture.captureContext;
    co_await api.updateArtifact(artifactID, std::move(update), context);
    if (capture.projectID) {
        QString projectID = *capture.projectID;
        co_await api.linkArtifact(artifactID, std::move(projectID), context);
    }

    co_await uploadCaptureFiles(capture, context);

    if (!capture.processingStarted) {
        markStage(capture, PendingCaptureStatus::processing);
        co_await host.persist(capture, context);
        co_await api.processArtifact(artifactID, context);
        // Set only after the service has accepted the request. A run that ends in between asks for
        // processing again next time.
        capture.processingStarted = true;
        co_await host.persist(capture, context);
    }

    co_await waitForArtifact(artifactID, context);
    co_await complete(capture, artifactID, true, context);
}

// Continues from the checkpoint saved for this file, or starts without one. A media key selects
// the entry in mediaMultipartUploads and its absence the primary recording. The record is held by
// reference and must outlive the task.
QCoro::Task<MultipartUploadCompletion> CaptureProcessor::upload(PendingCapture& capture, QString artifactID,
                                                                std::optional<QString> mediaKey,
                                                                QString filePath, QString mimeType, QString target,
                                                                std::optional<QString> mediaType,
                                                                std::optional<qint64> offset,
                                                                std::optional<qint64> sequence,
                                                                std::optional<QUuid> sessionID, RequestContext context)
{
    std::optional<MultipartUploadCheckpoint> checkpoint;
    if (mediaKey) {
        const auto it = capture.mediaMultipartUploads.find(*mediaKey);
        if (it != capture.mediaMultipartUploads.end())
            checkpoint = it->second;
    } else {
        checkpoint = capture.primaryMultipartUpload;
    }
    CaptureProcessingHost* host = m_deps.host;
    PendingCapture* record = &capture;
    // The handler keeps plain pointers to the host and the record, which is sound only because the
    // upload is awaited within the run that owns the record.
    KestraneAPIClient::MultipartCheckpointHandler onCheckpoint = [host, record, mediaKey,
                                                                  context](MultipartUploadCheckpoint next) {
        // Returns the task of a free function whose arguments are copied into its own frame, so a
        // save under way does not depend on the handler's captures.
        return storeCaptureCheckpoint(host, record, mediaKey, std::move(next), context);
    };
    co_return co_await m_deps.api->uploadArtifactMultipart(std::move(artifactID), std::move(filePath),
                                                           std::move(mimeType), std::move(target), std::move(mediaType),
                                                           offset, sequence, sessionID, std::move(checkpoint),
                                                           std::move(onCheckpoint), context);
}

QCoro::Task<void> CaptureProcessor::uploadCaptureFiles(PendingCapture& capture, RequestContext context)
{
    if (!capture.serverArtifactID)
        throw KestraneAPIError::invalidResponse();
    // A recording sent by an earlier run is passed over, but the photos and sources below are
    // still looked at.
    if (!capture.uploaded) {
        markStage(capture, PendingCaptureStatus::uploading);
        co_await m_deps.host->persist(capture, context);
        // Arguments are named: g++ 12 can destroy temporaries of a co_await expression twice.
        const QString artifactID = *capture.serverArtifactID;
        const QString mimeType = QStringLiteral("audio/mp4");
        const QString target = QStringLiteral("primary");
        auto uploading = upload(capture, artifactID, std::nullopt, capture.localFilePath, mimeType, target, std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt, context);
        const MultipartUploadCompletion completion = co_await std::move(uploading);
        // A primary upload must answer with the artifact. Without it uploaded stays false and the
        // next run takes the upload up again.
        if (!completion.artifact())
            throw KestraneAPIError::invalidResponse();
        capture.uploaded = true;
        co_await m_deps.host->persist(capture, context);
    }
    const QString artifactID = *capture.serverArtifactID;
    // No session id here: these files belong directly to the artifact.
    auto media = uploadMedia(capture, artifactID, std::nullopt, context);
    co_await std::move(media);
}

QCoro::Task<void> CaptureProcessor::uploadMedia(PendingCapture& capture, QString artifactID, std::optional<QUuid> sessionID,
                                                RequestContext context)
{
    // A photo or source whose file is gone is skipped and looked at again on
    // the next run; the capture can complete without it.
    const std::size_t photos = capture.attachments.size();
    for (std::size_t i = 0; i < photos; ++i) {
        // Copied, with the result written back by index, so nothing refers into the vector while
        // the upload is suspended.
        const CaptureAttachment photo = capture.attachments[i];
        if (photo.serverMediaID || !captureFileExists(photo.localFilePath))
            continue;
        const std::optional<QString> key = captureKey(photo.id);
        const QString target = QStringLiteral("media");
        const std::optional<QString> mediaType = QStringLiteral("photo");
        // A photo without a recorded offset is placed at the start of the capture.
        const std::optional<qint64> offset = photo.captureOffsetMilliseconds.value_or(0);
        // The position in the whole list, skipped photos included: if photo 1 has lost its file,
        // photo 2 still goes up as 2. Numbers therefore stay the same from run to run.
        const std::optional<qint64> sequence = qint64(i);
        auto uploading = upload(capture, artifactID, key, photo.localFilePath, photo.mimeType, target, mediaType, offset,
                                sequence, sessionID, context);
        const MultipartUploadCompletion completion = co_await std::move(uploading);
        if (!completion.media())
            throw KestraneAPIError::invalidResponse();
        // Saved after each file, so an interrupted run resumes with the first one that has no id.
        capture.attachments[i].serverMediaID = completion.media()->mediaId;
        co_await m_deps.host->persist(capture, context);
    }
    const std::size_t sources = capture.audioSources.size();
    for (std::size_t i = 0; i < sources; ++i) {
        const CaptureAudioSource source = capture.audioSources[i];
        if (source.serverMediaID || !captureFileExists(source.localFilePath))
            continue;
        const std::optional<QString> mediaType = source.kind == CaptureAudioSourceKind::system
                                                     ? QStringLiteral("audio_system")
                                                     : QStringLiteral("audio_microphone");
        const std::optional<QString> key = captureKey(source.id);
        const QString mimeType = QStringLiteral("audio/mp4");
        const QString target = QStringLiteral("media");
        const std::optional<qint64> offset = source.offsetMilliseconds;
        // Unlike photos, sources carry no sequence number; they are told apart by media type and
        // offset.
        auto uploading = upload(capture, artifactID, key, source.localFilePath, mimeType, target, mediaType, offset,
                                std::nullopt, sessionID, context);
        const MultipartUploadCompletion completion = co_await std::move(uploading);
        if (!completion.media())
            throw KestraneAPIError::invalidResponse();
        capture.audioSources[i].serverMediaID = completion.media()->mediaId;
        co_await m_deps.host->persist(capture, context);
    }
}

QCoro::Task<void> CaptureProcessor::waitForArtifact(QString artifactID, RequestContext context)
{
    // Counts failed polls in a row; an answer from the service sets it back to zero.
    int failures = 0;
    for (int attempt = 0;; ++attempt) {
        std::optional<ArtifactDetailResponse> detail;
        std::exception_ptr error;
        try {
            detail = co_await m_deps.api->artifactDetail(artifactID, context);
        } catch (...) {
            error = std::current_exception();
        }
        if (detail) {
            failures = 0;
            const QString status = detail->artifact.status.toLower();
            if (status == QLatin1String("ready"))
                co_return;
            if (status == QLatin1String("failed") || status == QLatin1String("error")) {
                std::optional<QString> explanation;
                // The service's own explanation is preferred; the general sentence is used when it
                // gives none.
                if (detail->artifact.processing)
                    explanation = detail->artifact.processing->error;
                throw KestraneAPIError::serverMessage(
                    explanation.value_or(QStringLiteral("Kestrane could not generate notes for this capture.")));
            }
        } else {
            try {
                std::rethrow_exception(error);
            } catch (const KestraneAPIError& e) {
                // Asking again cannot help without a token or after a cancellation, so these two
                // end the wait at once. Other errors fall through to the count.
                if (e.kind() == KestraneAPIError::Kind::missingAuthToken)
                    throw;
            } catch (const CancellationError&) {
                throw;
            } catch (...) {
            }
            // Tested before counting, so toleratedPollFailures failures in a row are ridden out
            // and the next one is thrown.
            if (failures >= toleratedPollFailures)
                std::rethrow_exception(error);
            qCInfo(KestraneLog::sync()) << "Artifact status poll failed transiently; retrying";
            ++failures;
        }
        auto sleep = m_deps.sleep(pollDelay(attempt), context.stopToken);
        co_await std::move(sleep);
        context.throwIfCancelled();
        // The last attempt is followed by its wait too, so pollLimit requests are made before the
        // timeout. Failed polls use up attempts like answered ones.
        if (attempt == pollLimit - 1)
            throw KestraneAPIError::requestTimedOut();
    }
}

// Takes the record by value, because the host drops its own entry halfway through.
QCoro::Task<void> CaptureProcessor::complete(PendingCapture capture, QString artifactID, bool logCompletion,
                                             RequestContext context)
{
    CaptureProcessingHost& host = *m_deps.host;
    // The account is checked before the first removal and again after each one, as it may change
    // while this task is suspended.
    CaptureRequestScope::validate(context, host.artifactAccountID());
    // The stored entry goes before the files. The other way round, an interruption would leave an
    // entry whose recording no longer exists.
    co_await m_deps.queueStore->remove(capture.id);
    // The host (and this processor) may be gone by now: its tasks are
    // cancelled before it goes, so a cancelled task touches neither again.
    context.throwIfCancelled();
    CaptureRequestScope::validate(context, host.artifactAccountID());
    host.removePendingCaptures(capture.id);
    try {
        co_await m_deps.queueStore->removeCaptureFiles(capture.id);
    } catch (...) {
        // The queue entry is gone; a folder left behind costs only disk.
    }
    // The model may have ended this run (sign-out, or the model going away)
    // while the files went: nothing of it is touched then.
    context.throwIfCancelled();
    CaptureRequestScope::validate(context, host.artifactAccountID());
    if (logCompletion)
        qCInfo(KestraneLog::sync()) << "Capture processing completed";
    host.selectItem(artifactID);
    co_await host.refreshAfterCompletion();
}

QCoro::Task<void> CaptureProcessor::removeCompletedRecording(PendingCapture capture, QString artifactID,
                                                             RequestContext context)
{
    // Shares the cleanup of the ordinary route but without its log line, since abandoned sessions
    // come through here too.
    co_await complete(std::move(capture), std::move(artifactID), false, std::move(context));
}

QCoro::Task<void> CaptureProcessor::recordFailure(std::exception_ptr error, PendingCapture& capture,
                                                  RequestContext context)
{
    // Comes before any use of the host, which may be gone once the run is cancelled. A cancelled
    // capture is not marked as failed and keeps its last saved stage.
    if (context.isCancelled())
        co_return;
    // The account has changed since the run began, so the failure is not written under the new
    // one.
    if (capture.accountID != m_deps.host->artifactAccountID())
        co_return;
    // Read now, because the status is overwritten with failed further down.
    const QString stage = QString::fromLatin1(KestraneFoundation::wireString(capture.status));
    std::optional<int> httpStatus;
    try {
        std::rethrow_exception(error);
    } catch (const KestraneAPIError& e) {
        if (e.kind() == KestraneAPIError::Kind::httpError)
            httpStatus = e.statusCode();
    } catch (...) {
    }
    if (httpStatus)
        qCCritical(KestraneLog::sync(), "Capture processing failed; stage=%s status=%ld", qPrintable(stage), long(*httpStatus));
    else
        qCCritical(KestraneLog::sync(), "Capture processing failed; stage=%s error=%s", qPrintable(stage),
                   qPrintable(errorTypeName(error)));

    // The message takes the file's present size; the saved size serves when the file cannot be
    // read.
    std::int64_t size = capture.fileSize;
    try {
        size = KestraneAPIClient::currentFileSize(capture.localFilePath);
    } catch (...) {
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        capture.lastError = CaptureUploadSizePolicy::recoverableMessage(e, size);
    } catch (...) {
        capture.lastError = QStringLiteral("Capture processing failed.");
    }
    // Set by hand, because markStage() would erase the lastError just written.
    capture.status = PendingCaptureStatus::failed;
    capture.updatedAt = CaptureQueueDate::now();
    try {
        co_await m_deps.host->persist(capture, context);
    } catch (...) {
        // The failure could not be saved; the record keeps its last saved state.
    }
}

// The order is fixed: create the artifact, begin the session, settle and save the finish request,
// send segments, send media, finish, then poll. Each saved step is skipped by the next run, and an
// abandoned session leaves after the second.
QCoro::Task<void> CaptureProcessor::processLivingRecording(PendingCapture& capture, RequestContext context)
{
    if (!capture.recordingPlan)
        throw KestraneAPIError::invalidResponse();
    KestraneAPIClient& api = *m_deps.api;
    CaptureProcessingHost& host = *m_deps.host;
    // A working copy: changes to it reach the saved record only when it is assigned back to
    // capture.recordingPlan before a persist.
    CaptureRecordingPlan plan = *capture.recordingPlan;

    if (!plan.artifactID && plan.create) {
        CaptureLifecycleCommand command = CaptureLifecycleCommand::Create{*plan.create};
        const CaptureLifecycleReceipt receipt = co_await api.captureLifecycle(std::move(command), context);
        const auto* created = receipt.as<KestraneDocuments::CreateLivingCaptureResponse>();
        if (!created)
            throw KestraneAPIError::invalidResponse();
        plan.artifactID = created->artifactId;
        // Kept in the plan and in the record, and saved before the session begins, so a later run
        // does not create the artifact again.
        capture.serverArtifactID = created->artifactId;
        capture.recordingPlan = plan;
        co_await host.persist(capture, context);
    }
    if (!plan.sessionID) {
        CaptureLifecycleCommand command = CaptureLifecycleCommand::Begin{plan.captureID, plan.begin};
        const CaptureLifecycleReceipt receipt = co_await api.captureLifecycle(std::move(command), context);
        const auto* session = receipt.as<KestraneDocuments::RecordingSessionResponse>();
        // The session must belong to the artifact in the plan; otherwise segments would go to a
        // different one.
        if (!session || !plan.artifactID || session->artifactId != *plan.artifactID)
            throw KestraneAPIError::invalidResponse();
        plan.sessionID = session->recordingSessionId;
        capture.recordingPlan = plan;
        co_await host.persist(capture, context);
    }
    // Catches a saved plan that has a session but neither an artifact nor a request to create one.
    if (!plan.artifactID || !plan.sessionID)
        throw KestraneAPIError::invalidResponse();
    const QString artifactID = *plan.artifactID;
    const QUuid sessionID = *plan.sessionID;

    // Tested only now because the command needs a session id, so an abandoned capture may first be
    // created and begun. Its local audio is not needed.
    if (plan.abandonRequested) {
        KestraneDocuments::AbandonRecordingSessionRequest request;
        request.operationId = plan.abandonOperationID;
        request.reason = QStringLiteral("user_abandoned");
        CaptureLifecycleCommand command = CaptureLifecycleCommand::Abandon{plan.captureID, sessionID, request};
        co_await api.captureLifecycle(std::move(command), context);
        co_await removeCompletedRecording(capture, artifactID, context);
        co_return;
    }

    // Built once and then reused: later runs keep the same segments, upload ids and operation id,
    // so the finish command stays the same across retries.
    if (!plan.finish) {
        if (!capture.hasRecoverableLocalAudio())
            throw KestraneAPIError::serverMessage(
                QStringLiteral("The local recording is missing. The session remains available for recovery."));
        auto exported = m_deps.exporter->exportSegments(capture.localFilePath, capture.id, context.stopToken);
        plan.segments = co_await std::move(exported);
        // A cut that ended just before the model went answers after it: the
        // host and this processor are gone then, and the run was cancelled.
        context.throwIfCancelled();
        // Every photo and source that still has its file (or is already up)
        // is required; one whose file is gone is left out instead of blocking
        // the session for ever.
        std::vector<QString> mediaKeys;
        for (const CaptureAttachment& photo : capture.attachments) {
            if (photo.serverMediaID || captureFileExists(photo.localFilePath))
                mediaKeys.push_back(captureKey(photo.id));
        }
        for (const CaptureAudioSource& source : capture.audioSources) {
            if (source.serverMediaID || captureFileExists(source.localFilePath))
                mediaKeys.push_back(captureKey(source.id));
        }
        KestraneDocuments::FinishCaptureRequest finish;
        finish.operationId = plan.finishOperationID;
        // The end of the last segment is the length of the recording: segments ending at 30000 and
        // 42000 give 42000, and no segments give 0.
        finish.durationMs = plan.segments.empty() ? 0 : plan.segments.back().manifest.endMs;
        for (const RetainedRecordingSegment& segment : plan.segments)
            finish.segments.push_back(segment.manifest);
        for (const QString& key : mediaKeys) {
            auto it = capture.mediaMultipartUploads.find(key);
            // The finish request must name upload ids before the files go up, so a file not yet
            // begun gets a fresh checkpoint here. uploadMedia() later finds it under the same key
            // and uploads with that id.
            if (it == capture.mediaMultipartUploads.end())
                it = capture.mediaMultipartUploads.emplace(key, MultipartUploadCheckpoint::fresh(KestraneFoundation::makeUUID())).first;
            finish.requiredMediaUploadIds.push_back(it->second.clientUploadId);
        }
        plan.finish = finish;
        const CaptureLifecycleCommand check = CaptureLifecycleCommand::Finish{plan.captureID, sessionID, finish};
        // Validated before it enters the record. If this throws, the saved plan has no finish
        // request and the next run builds a new one.
        check.validate();
        capture.recordingPlan = plan;
        markStage(capture, PendingCaptureStatus::uploading);
        // Must be saved before anything is uploaded, or a crash would lose the ids promised in the
        // finish request.
        co_await host.persist(capture, context);
    }

    ArtifactUpdateRequest update;
    update.title = capture.title;
    update.description = capture.note;
    update.captureContext = capture.captureContext;
    co_await api.updateArtifact(artifactID, std::move(update), context);

    // A segment's progress is written into the record at once but saved at
    // most every segmentSaveInterval: the service answers the registration of
    // a segment it holds with "available", so a mark lost to a crash costs one
    // registration, never the bytes again. A failure saves the record anyway.
    QElapsedTimer sinceSave;
    sinceSave.start();
    bool unsaved = false;
    // A segment's bytes are read and checked on a worker while the one before
    // it goes up, so at most two segments are held at once.
    std::optional<QCoro::Task<QByteArray>> reading;
    std::size_t readingIndex = 0;
    // Starts reading the first segment at or after the given index that is not yet marked
    // available. When none is left, reading stays empty.
    const auto readAhead = [&](std::size_t from) {
        reading.reset();
        for (std::size_t next = from; next < plan.segments.size(); ++next) {
            if (!plan.segments[next].available) {
                reading.emplace(m_deps.exporter->readVerifiedData(plan.segments[next]));
                readingIndex = next;
                return;
            }
        }
    };
    readAhead(0);
    for (std::size_t i = 0; i < plan.segments.size(); ++i) {
        if (plan.segments[i].available)
            continue;
        // Needed when the service already held the previous segment: its read was not used, so
        // readingIndex still names it. With segment 0 held, index 1 finds 0 here and starts its
        // own read.
        if (!reading || readingIndex != i)
            readAhead(i);
        const KestraneDocuments::CaptureSegmentManifest manifest = plan.segments[i].manifest;
        // Registration comes first because it supplies the segment id for the upload and tells
        // whether the bytes are needed at all.
        const KestraneDocuments::CaptureSegmentResponse registered =
            co_await api.registerRecordingSegment(plan.captureID, sessionID, manifest, context);
        plan.segments[i].serverID = registered.segmentId;
        capture.recordingPlan = plan;
        if (registered.status != QLatin1String("available")) {
            QByteArray bytes = co_await std::move(*reading);
            // The read may end after the model went, like the cut above.
            context.throwIfCancelled();
            // Starts the next read just before this upload, so the two overlap; these bytes are
            // then handed over to the request.
            readAhead(i + 1);
            const KestraneDocuments::CaptureSegmentResponse uploaded = co_await api.uploadRecordingSegment(
                plan.captureID, sessionID, registered.segmentId, std::move(bytes), true, context);
            // The service must confirm the hash and length of the manifest before the segment is
            // marked available.
            if (uploaded.sha256 != manifest.sha256 || uploaded.byteLength != manifest.byteLength)
                throw KestraneAPIError::invalidResponse();
        }
        plan.segments[i].available = true;
        capture.recordingPlan = plan;
        unsaved = true;
        if (std::chrono::milliseconds(sinceSave.elapsed()) >= segmentSaveInterval) {
            co_await host.persist(capture, context);
            unsaved = false;
            sinceSave.restart();
        }
    }
    // Saves the marks set since the last timed save before moving on to the media.
    if (unsaved)
        co_await host.persist(capture, context);

    co_await uploadMedia(capture, artifactID, sessionID, context);

    {
        // Sent after the segments and media it lists, and again on each later run, with the
        // request saved in the plan.
        CaptureLifecycleCommand command = CaptureLifecycleCommand::Finish{plan.captureID, sessionID, *plan.finish};
        co_await api.captureLifecycle(std::move(command), context);
    }
    // Handles a retry stored in the plan. The session is restarted only if the service reports it
    // as failed, but the retry is acknowledged either way, so later runs do not repeat it.
    if (plan.retry && !plan.retry->acknowledged) {
        const KestraneDocuments::RecordingSessionResponse session =
            co_await api.recordingSession(plan.captureID, sessionID, context);
        if (session.status == QLatin1String("failed")) {
            KestraneDocuments::RetryRecordingSessionRequest request;
            request.operationId = plan.retry->operationID;
            CaptureLifecycleCommand command = CaptureLifecycleCommand::RetrySession{plan.captureID, sessionID, request};
            co_await api.captureLifecycle(std::move(command), context);
        }
        plan.retry->acknowledged = true;
        capture.recordingPlan = plan;
    }
    capture.uploaded = true;
    capture.processingStarted = true;
    markStage(capture, PendingCaptureStatus::processing);
    // Also saves the acknowledged retry. If the run ends before this, the next one repeats the
    // retry with the same operation id.
    co_await host.persist(capture, context);

    for (int attempt = 0;; ++attempt) {
        // Unlike in waitForArtifact(), a failed request here ends the run at once.
        const KestraneDocuments::RecordingSessionResponse session =
            co_await api.recordingSession(plan.captureID, sessionID, context);
        // Guards the cleanup below: an answer about another artifact or session must not lead to
        // this recording being deleted.
        if (session.artifactId != artifactID || session.clientSessionId != plan.begin.clientSessionId)
            throw KestraneAPIError::invalidResponse();
        // The local files go only when the service explicitly allows it, not when the finish
        // command is accepted.
        if (session.localAudioCleanupAllowed) {
            co_await removeCompletedRecording(capture, artifactID, context);
            co_return;
        }
        // These phases end the wait with an error. Nothing has been removed, so the capture keeps
        // its files and can be run again.
        if (session.finalizationPhase == QLatin1String("failed") || session.finalizationPhase == QLatin1String("blocked")
            || session.finalizationPhase == QLatin1String("abandoned"))
            throw KestraneAPIError::serverMessage(session.failureReason.value_or(
                QStringLiteral("Recording processing needs attention. The local media is retained.")));
        auto sleep = m_deps.sleep(pollDelay(attempt), context.stopToken);
        co_await std::move(sleep);
        context.throwIfCancelled();
        if (attempt == pollLimit - 1)
            throw KestraneAPIError::requestTimedOut();
    }
}

} // namespace KestraneMac
