#pragma once

#include <KestraneMac/Models/PendingCapture.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/Injectables.h>

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <chrono>
#include <exception>
#include <optional>

namespace KestraneMac {

class CaptureQueueStore;
class CaptureRecordingSegmentExporter;
class KestraneAPIClient;
struct MultipartUploadCheckpoint;
struct MultipartUploadCompletion;

// What capture processing needs of the application model: its queue writes,
// the signed-in account, the notes list's queue and selection, and the
// refresh after a capture became a note.
class CaptureProcessingHost {
public:
    virtual ~CaptureProcessingHost() = default;
    // Writes the record into the queue file, then checks that the work is
    // still bound to the signed-in owner of the record (CancellationError
    // otherwise) and reloads the model's pending captures.
    virtual QCoro::Task<void> persist(PendingCapture capture, KestraneFoundation::RequestContext context) = 0;
    virtual std::optional<QString> artifactAccountID() const = 0;
    virtual std::optional<PendingCapture> pendingCapture(const QUuid& id) const = 0;
    // Whether the capture is the one still recording, paused or finishing:
    // its recorders write its folder and its record is only a checkpoint.
    virtual bool holdsRunningCapture(const QUuid& id) const = 0;
    // Takes every element with the id out of the pending captures, as one change.
    virtual void removePendingCaptures(const QUuid& id) = 0;
    virtual void selectItem(const QString& itemID) = 0;
    // The account's data, then the selected note's detail.
    virtual QCoro::Task<void> refreshAfterCompletion() = 0;
};

// Turns one queued capture into a note of the service: the recording, photos
// and audio sources go up by resumable uploads whose resume points live in
// the queue record, the service is asked to process and polled until ready;
// a living capture goes through its recording session instead. Every step is
// persisted before the next, so a later run continues where the record says.
// Runs on the main thread inside the capture's processing task; the task's
// context carries its cancellation and the account it is bound to.
class CaptureProcessor {
public:
    struct Dependencies {
        KestraneAPIClient* api = nullptr;
        CaptureQueueStore* queueStore = nullptr;
        CaptureRecordingSegmentExporter* exporter = nullptr;
        CaptureProcessingHost* host = nullptr;
        KestraneFoundation::Sleeper sleep = KestraneFoundation::realSleeper();
    };

    static constexpr int pollLimit = 180;
    static constexpr int toleratedPollFailures = 11;
    // How often the progress of a living recording's segments is saved while
    // they go up faster than that.
    static constexpr std::chrono::milliseconds segmentSaveInterval{1000};

    explicit CaptureProcessor(Dependencies dependencies);

    // Never throws: every failure ends in the failure path, which marks the
    // record failed unless the run was cancelled or its account is gone.
    QCoro::Task<void> processCapture(QUuid id, KestraneFoundation::RequestContext context);

    // The steps, each usable on its own; all throw.
    QCoro::Task<void> processOrdinaryCapture(PendingCapture& capture, KestraneFoundation::RequestContext context);
    QCoro::Task<void> uploadCaptureFiles(PendingCapture& capture, KestraneFoundation::RequestContext context);
    QCoro::Task<void> waitForArtifact(QString artifactID, KestraneFoundation::RequestContext context);
    QCoro::Task<void> processLivingRecording(PendingCapture& capture, KestraneFoundation::RequestContext context);
    QCoro::Task<void> removeCompletedRecording(PendingCapture capture, QString artifactID,
                                               KestraneFoundation::RequestContext context);
    // The failure path: logs, measures and saves the record as failed.
    QCoro::Task<void> recordFailure(std::exception_ptr error, PendingCapture& capture,
                                    KestraneFoundation::RequestContext context);

    // The wait before poll `attempt` + 1: 2 s for the first ten, then 5 s.
    static std::chrono::milliseconds pollDelay(int attempt);
    // The error's type as the failure line names it, without namespace.
    static QString errorTypeName(const std::exception_ptr& error);
    // Whether an artifact adopted by the duplicate lookup already holds the recording.
    static bool holdsRecording(const Artifact& artifact);

private:
    QCoro::Task<MultipartUploadCompletion> upload(PendingCapture& capture, QString artifactID, std::optional<QString> mediaKey,
                                                  QString filePath, QString mimeType, QString target,
                                                  std::optional<QString> mediaType, std::optional<qint64> offset,
                                                  std::optional<qint64> sequence, std::optional<QUuid> sessionID,
                                                  KestraneFoundation::RequestContext context);
    QCoro::Task<void> uploadMedia(PendingCapture& capture, QString artifactID, std::optional<QUuid> sessionID,
                                  KestraneFoundation::RequestContext context);
    QCoro::Task<void> complete(PendingCapture capture, QString artifactID, bool logCompletion,
                               KestraneFoundation::RequestContext context);

    Dependencies m_deps;
};

} // namespace KestraneMac
