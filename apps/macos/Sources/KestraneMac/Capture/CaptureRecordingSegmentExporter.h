#pragma once

#include <KestraneMac/Models/CaptureRecordingPlan.h>

#include <KestraneFoundation/WorkerQueue.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

namespace KestraneMac {

// Cuts a living capture's retained recording into consecutive 16-bit WAV
// segments of at most 20 seconds, in <recording folder>/SessionSegments/ as
// <local id>-<n>.wav, and describes each with its manifest. Exports run one at
// a time on the exporter's worker.
class CaptureRecordingSegmentExporter {
public:
    static constexpr double longestSourceSeconds = 14400;
    static constexpr std::int64_t segmentMilliseconds = 20000;
    static constexpr std::int64_t largestSegmentBytes = 16777216;

    CaptureRecordingSegmentExporter() = default;
    CaptureRecordingSegmentExporter(const CaptureRecordingSegmentExporter&) = delete;
    CaptureRecordingSegmentExporter& operator=(const CaptureRecordingSegmentExporter&) = delete;

    // The segments in sequence order; they tile the recording. Throws
    // KestraneAPIError (invalid duration, a segment over the limit, a read
    // yielding nothing), CancellationError between segments, and the audio
    // layer's or file system's errors. Segments written before a failure stay.
    QCoro::Task<std::vector<RetainedRecordingSegment>> exportSegments(QString filePath, QUuid localID,
                                                                      std::stop_token stop = {});
    // The same, blocking, on the calling thread. segmentWritten, if given, is
    // called on that thread with each segment's sequence number once its file
    // is written, before the stop is looked at again.
    static std::vector<RetainedRecordingSegment>
    exportNow(const QString& filePath, const QUuid& localID, const std::stop_token& stop = {},
              const std::function<void(std::int64_t sequence)>& segmentWritten = {});

    // The segment file's bytes, if its size and SHA-256 still match its
    // manifest; else KestraneAPIError "A queued recording segment changed…".
    static QByteArray verifiedData(const RetainedRecordingSegment& segment);
    // The same on a worker of its own (reads run one at a time, beside exports).
    QCoro::Task<QByteArray> readVerifiedData(RetainedRecordingSegment segment);

private:
    KestraneFoundation::WorkerQueue m_worker;
    KestraneFoundation::WorkerQueue m_reader;
};

} // namespace KestraneMac
