#include <KestraneMac/Capture/CaptureRecordingSegmentExporter.h>

#include <KestraneMac/Models/FileAccessError.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneSupport/SHA256Digest.h>

#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/DiskFlushBatch.h>
#include <KestraneFoundation/UUIDText.h>

#include <KestranePlatform/AudioFileReader.h>
#include <KestranePlatform/WAVFileWriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <new>
#include <thread>

namespace KestraneMac {

namespace CaptureRecordingSegmentExporterDetail {

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileAccessError(path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileAccessError(path, file.errorString());
    return bytes;
}

// The SHA-256 of the segment file just written, from the header and samples
// it was written from: the file is not read back. A big-endian machine swaps
// the samples on the way to disk, so there the file itself is digested.
QByteArray segmentDigest(const QString& path, const KestranePlatform::AudioFormat& format, const std::int16_t* samples,
                         std::int64_t frames)
{
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        return sha256Digest(readWholeFile(path));
    const auto header = KestranePlatform::WAVFileWriter::header(format.sampleRate, format.channels, frames);
    SHA256Stream digest;
    digest.add(QByteArrayView(reinterpret_cast<const char*>(header.data()), qsizetype(header.size())));
    digest.add(QByteArrayView(reinterpret_cast<const char*>(samples), qsizetype(frames * format.channels * 2)));
    return digest.finish();
}

// About a tenth of a millisecond of digesting.
constexpr qsizetype verifiedDigestPiece = 131072;

[[noreturn]] void refuseChangedSegment()
{
    throw KestraneAPIError::serverMessage(
        QStringLiteral("A queued recording segment changed. The original recording is retained."));
}

} // namespace CaptureRecordingSegmentExporterDetail

QCoro::Task<std::vector<RetainedRecordingSegment>>
CaptureRecordingSegmentExporter::exportSegments(QString filePath, QUuid localID, std::stop_token stop)
{
    auto exporting = m_worker.run([filePath, localID, stop] { return exportNow(filePath, localID, stop); });
    co_return co_await std::move(exporting);
}

std::vector<RetainedRecordingSegment>
CaptureRecordingSegmentExporter::exportNow(const QString& filePath, const QUuid& localID, const std::stop_token& stop,
                                           const std::function<void(std::int64_t sequence)>& segmentWritten)
{
    using namespace CaptureRecordingSegmentExporterDetail;
    KestranePlatform::AudioFileReader reader(filePath);
    const auto format = reader.outputFormat();
    const std::int64_t sampleRate = format.sampleRate;
    const std::int64_t frameCount = reader.frameCount();
    if (sampleRate <= 0 || frameCount <= 0 || double(frameCount) / double(sampleRate) > longestSourceSeconds)
        throw KestraneAPIError::serverMessage(QStringLiteral("The retained recording has an invalid duration."));

    const QString folder = QDir(QFileInfo(filePath).absolutePath()).filePath(QStringLiteral("SessionSegments"));
    try {
        KestraneFoundation::createPrivateDirectory(folder);
    } catch (const KestraneFoundation::FileWriteError& error) {
        throw FileAccessError(folder, QString::fromUtf8(error.what()));
    }

    const std::int64_t framesPerSegment = sampleRate * segmentMilliseconds / 1000;
    // The buffers take turns: the digests of the last segments are worked out
    // on threads of their own from theirs while the next segment is decoded
    // into a free one.
    std::array<std::vector<std::int16_t>, 4> buffers;
    try {
        for (auto& buffer : buffers)
            buffer.resize(std::size_t(framesPerSegment) * std::size_t(format.channels));
    } catch (const std::bad_alloc&) {
        throw KestraneAPIError::invalidResponse();
    }

    const QString localText = KestraneFoundation::lowerUUIDString(localID);
    std::vector<RetainedRecordingSegment> segments;
    // Each segment heads for the disk while the next one is cut.
    KestraneFoundation::DiskFlushBatch written;
    // The digests under way, of the last segments in their order. Declared
    // after the buffers and segments they read and write: an error leaving
    // early waits for them before those go.
    std::deque<std::future<QByteArray>> digesting;
    const auto takeOldestDigest = [&] {
        RetainedRecordingSegment& segment = segments[segments.size() - digesting.size()];
        segment.manifest.sha256 = QString::fromLatin1(digesting.front().get().toHex());
        digesting.pop_front();
    };
    std::int64_t startMs = 0;
    while (true) {
        KestraneFoundation::throwIfCancelled(stop);
        const std::int64_t n = std::int64_t(segments.size());
        const QString name = localText + QLatin1Char('-') + QString::number(n);
        const QString path = QDir(folder).filePath(name + QStringLiteral(".wav"));
        const std::int64_t wanted = std::min<std::int64_t>(frameCount - reader.position(), framesPerSegment);
        // This segment's buffer is free again once the digest from it is in.
        while (digesting.size() >= buffers.size())
            takeOldestDigest();
        std::int16_t* const samples = buffers[std::size_t(n) % buffers.size()].data();
        const std::int64_t got = reader.read(samples, wanted);
        if (got <= 0)
            throw KestraneAPIError::invalidResponse();
        KestranePlatform::WAVFileWriter writer(path, format.sampleRate, format.channels);
        writer.write(samples, got);
        writer.finish(KestranePlatform::WAVFileWriter::Flush::byCaller);
        written.add(path);

        const std::int64_t byteLength = KestranePlatform::WAVFileWriter::headerBytes + got * format.channels * 2;
        if (byteLength > largestSegmentBytes)
            throw KestraneAPIError::serverMessage(QStringLiteral("A retained audio segment exceeds the upload limit."));
        digesting.push_back(std::async(std::launch::async, [&format, path, samples, got] {
            return segmentDigest(path, format, samples, got);
        }));
        const std::int64_t endMs = (reader.position() * 1000 + sampleRate - 1) / sampleRate;

        RetainedRecordingSegment segment;
        segment.manifest.clientSegmentId = name;
        segment.manifest.sequence = n;
        segment.manifest.startMs = startMs;
        segment.manifest.endMs = endMs;
        segment.manifest.mimeType = QStringLiteral("audio/wav");
        segment.manifest.byteLength = byteLength;
        segment.localFilePath = QFileInfo(path).absoluteFilePath();
        segments.push_back(std::move(segment));
        startMs = endMs;
        if (segmentWritten)
            segmentWritten(n);
        if (reader.position() >= frameCount)
            break;
    }
    while (!digesting.empty())
        takeOldestDigest();
    // On disk before anyone records their manifests.
    try {
        written.flush();
    } catch (const KestraneFoundation::FileWriteError& error) {
        throw FileAccessError(folder, QString::fromUtf8(error.what()));
    }
    return segments;
}

QByteArray CaptureRecordingSegmentExporter::verifiedData(const RetainedRecordingSegment& segment)
{
    using namespace CaptureRecordingSegmentExporterDetail;
    QByteArray bytes = readWholeFile(segment.localFilePath);
    if (bytes.size() != segment.manifest.byteLength)
        refuseChangedSegment();
    // Digested a piece at a time, giving the processor up between pieces: a
    // segment is read ahead while the one before it goes up, and a thread of
    // that upload woken on this processor then runs at once instead of
    // waiting for the whole segment's digest.
    SHA256Stream digest;
    const QByteArrayView all(bytes);
    for (qsizetype at = 0; at < all.size(); at += verifiedDigestPiece) {
        digest.add(all.sliced(at, std::min(verifiedDigestPiece, all.size() - at)));
        std::this_thread::yield();
    }
    // Compared exactly: the manifest holds lower-case digits.
    if (QString::fromLatin1(digest.finish().toHex()) != segment.manifest.sha256)
        refuseChangedSegment();
    return bytes;
}

QCoro::Task<QByteArray> CaptureRecordingSegmentExporter::readVerifiedData(RetainedRecordingSegment segment)
{
    auto reading = m_reader.run([segment = std::move(segment)] { return verifiedData(segment); });
    co_return co_await std::move(reading);
}

} // namespace KestraneMac
