#pragma once

#include <KestraneMac/Models/CaptureRecordingPlan.h>
#include <KestraneMac/Models/ArtifactCaptureContext.h>
#include <KestraneMac/Models/CaptureRecords.h>
#include <KestraneMac/Models/MultipartUpload.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// A date of the capture queue: seconds since 2001-01-01T00:00:00Z, kept as
// the stored number so that a record read and written back is unchanged to
// the last bit.
struct CaptureQueueDate {
    double secondsSinceReferenceDate = 0;

    static CaptureQueueDate from(const QDateTime& date);
    static CaptureQueueDate now() { return from(QDateTime::currentDateTimeUtc()); }
    QDateTime dateTime() const;

    KestraneFoundation::Json toJSON() const { return secondsSinceReferenceDate; }
    static CaptureQueueDate fromJSON(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path);

    bool operator==(const CaptureQueueDate&) const = default;
    auto operator<=>(const CaptureQueueDate&) const = default;
};

enum class PendingCaptureStatus { finalizing, queued, creatingArtifact, uploading, processing, failed };

} // namespace KestraneMac

template <>
struct KestraneFoundation::EnumStrings<KestraneMac::PendingCaptureStatus> {
    using S = KestraneMac::PendingCaptureStatus;
    static constexpr std::array values{std::pair{S::finalizing, "finalizing"}, std::pair{S::queued, "queued"},
                                       std::pair{S::creatingArtifact, "creatingArtifact"},
                                       std::pair{S::uploading, "uploading"}, std::pair{S::processing, "processing"},
                                       std::pair{S::failed, "failed"}};
};

namespace KestraneMac {

// A finished capture on its way to becoming a note on the service; one
// element of the capture queue.
struct PendingCapture {
    QUuid id;
    std::optional<QString> accountID;
    std::optional<QString> serverArtifactID;
    QString title;
    std::optional<QString> note;
    CaptureMode mode = CaptureMode::microphone;
    QString localFilePath;
    std::int64_t fileSize = 0;
    bool shouldSaveRecording = false;
    PendingCaptureStatus status = PendingCaptureStatus::queued;
    bool uploaded = false;
    bool processingStarted = false;
    std::optional<MultipartUploadCheckpoint> primaryMultipartUpload;
    // Keyed by the upper-case UUID text of the uploaded source or attachment.
    std::map<QString, MultipartUploadCheckpoint> mediaMultipartUploads;
    std::vector<CaptureAttachment> attachments;
    std::vector<CaptureAudioSource> audioSources;
    std::optional<ArtifactCaptureContext> captureContext;
    std::optional<QString> projectID;
    CaptureQueueDate createdAt;
    CaptureQueueDate updatedAt;
    std::optional<QString> lastError;
    std::optional<CaptureRecordingPlan> recordingPlan;

    static auto jsonFields()
    {
        using T = PendingCapture;
        return std::tuple{field("id", &T::id),
                          field("accountID", &T::accountID),
                          field("serverArtifactID", &T::serverArtifactID),
                          field("title", &T::title),
                          field("note", &T::note),
                          field("mode", &T::mode),
                          field("localFilePath", &T::localFilePath),
                          field("fileSize", &T::fileSize),
                          field("shouldSaveRecording", &T::shouldSaveRecording),
                          field("status", &T::status),
                          field("uploaded", &T::uploaded),
                          field("processingStarted", &T::processingStarted),
                          field("primaryMultipartUpload", &T::primaryMultipartUpload),
                          field("mediaMultipartUploads", &T::mediaMultipartUploads).orDefault(),
                          field("attachments", &T::attachments).orDefault(),
                          field("audioSources", &T::audioSources).orDefault(),
                          field("captureContext", &T::captureContext),
                          field("projectID", &T::projectID),
                          field("createdAt", &T::createdAt),
                          field("updatedAt", &T::updatedAt),
                          field("lastError", &T::lastError),
                          field("recordingPlan", &T::recordingPlan)};
    }
    bool operator==(const PendingCapture&) const = default;

    // Marks the record failed with `error`; a given file with content becomes
    // the file to upload.
    void preserveFailure(const QString& error, const std::optional<QString>& recoverableFilePath,
                         const QDateTime& now = QDateTime::currentDateTimeUtc());
    // Back in the queue for another processing attempt, resuming where the
    // last one stopped.
    void prepareForProcessingRetry(const QDateTime& now = QDateTime::currentDateTimeUtc());
    // Whether a retry can succeed at all.
    bool canRetry() const;
    // The file the record points at is on disk with content.
    bool hasRecoverableLocalAudio() const;
};

} // namespace KestraneMac
