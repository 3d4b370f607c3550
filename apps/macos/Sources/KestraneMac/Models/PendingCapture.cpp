/*
 * Moves a queued capture between failure and retry, and converts the queue's dates to and from
 * their stored number. A failure may point the record at another local file; a retry puts it back
 * in the queue without clearing upload progress. Whether a retry is offered depends on an abandon
 * request, the upload state and the file on disk, which is looked at anew on each call.
 */
#include <KestraneMac/Models/PendingCapture.h>

#include <KestraneFoundation/DateCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QFile>

#include <sys/stat.h>

namespace KestraneMac {

namespace PendingCaptureDetail {

// The size of a regular file, or none when it cannot be read.
std::optional<std::int64_t> fileSizeAt(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::int64_t(info.st_size);
}

} // namespace PendingCaptureDetail

CaptureQueueDate CaptureQueueDate::from(const QDateTime& date)
{
    return {KestraneFoundation::secondsSinceReferenceDate(date)};
}

QDateTime CaptureQueueDate::dateTime() const
{
    return KestraneFoundation::dateFromSecondsSinceReferenceDate(secondsSinceReferenceDate);
}

CaptureQueueDate CaptureQueueDate::fromJSON(const KestraneFoundation::Json& json,
                                            const KestraneFoundation::JSONPath& path)
{
    // Whole numbers pass as well as fractions; a date written as text is a type mismatch.
    if (!json.is_number())
        KestraneFoundation::throwJSONTypeMismatch(path, "number of seconds", json);
    return {json.get<double>()};
}

void PendingCapture::preserveFailure(const QString& error, const std::optional<QString>& recoverableFilePath,
                                     const QDateTime& now)
{
    if (recoverableFilePath) {
        const auto size = PendingCaptureDetail::fileSizeAt(*recoverableFilePath);
        // A missing or empty file leaves the previous path and size in place, and the two change
        // only together.
        if (size && *size > 0) {
            localFilePath = *recoverableFilePath;
            fileSize = *size;
        }
    }
    status = PendingCaptureStatus::failed;
    lastError = error;
    updatedAt = CaptureQueueDate::from(now);
}

void PendingCapture::prepareForProcessingRetry(const QDateTime& now)
{
    // A retry command is prepared only when the plan has its finish and the upload is done;
    // otherwise the plan stays as it is.
    if (recordingPlan && recordingPlan->finish && uploaded) {
        // An unacknowledged retry keeps its id, so the same command goes out again.
        if (!recordingPlan->retry || recordingPlan->retry->acknowledged)
            recordingPlan->retry =
                CaptureRecordingPlan::Retry{KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID()), false};
    }
    // uploaded, serverArtifactID and the multipart checkpoints are left alone, so the next attempt
    // can build on them.
    processingStarted = false;
    status = PendingCaptureStatus::queued;
    lastError.reset();
    updatedAt = CaptureQueueDate::from(now);
}

bool PendingCapture::canRetry() const
{
    // Tested first because abandoning needs neither an artifact id nor a local file.
    if (recordingPlan && recordingPlan->abandonRequested)
        return true;
    // After the upload the local file no longer matters; the artifact id decides.
    if (uploaded)
        return serverArtifactID.has_value();
    return hasRecoverableLocalAudio();
}

bool PendingCapture::hasRecoverableLocalAudio() const
{
    if (localFilePath.isEmpty())
        return false;
    const auto size = PendingCaptureDetail::fileSizeAt(localFilePath);
    return size && *size > 0;
}

} // namespace KestraneMac
