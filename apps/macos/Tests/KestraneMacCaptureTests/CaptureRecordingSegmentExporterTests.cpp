/*
 * Checks that a finished recording is cut into 20-second WAV segments whose manifests describe the
 * written files exactly. Each test makes a source in its own temporary folder, exports it, and
 * then inspects both the returned segments and what lies under SessionSegments beside the source.
 * The export is driven either directly through exportNow or as a task through exportSegments, and
 * verifiedData is the later step that reads a segment back and refuses it if it no longer fits its
 * manifest. Cancellation is tested before the start and midway, since segments already written
 * must survive it.
 */
#include <KestraneMac/Capture/CaptureRecordingSegmentExporter.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/UUIDText.h>

#include <KestranePlatform/AudioFileReader.h>
#include <KestranePlatform/WAVFileWriter.h>

#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using KestraneMac::CaptureRecordingSegmentExporter;
using KestraneMac::KestraneAPIError;
using KestraneMac::RetainedRecordingSegment;
using KestraneTestSupport::runTask;

namespace {

// A fixed ID makes the segment file names predictable. It is written in upper case here, while the
// names built from it are in lower case.
const QUuid segmentExporterLocalID = QUuid::fromString(QStringLiteral("{6F1E1B9A-3C2D-4E5F-8A9B-0C1D2E3F4A5B}"));

// A WAV source of silence written in blocks (never held whole).
QString segmentExporterSilentSource(const QString& folder, std::int64_t frames, int sampleRate)
{
    const QString path = QDir(folder).filePath(QStringLiteral("capture.wav"));
    KestranePlatform::WAVFileWriter writer(path, sampleRate, 1);
    // The elements start at zero, which is silence. One block of 1,048,576 samples takes 2 MiB and
    // is reused for the whole file.
    const std::vector<std::int16_t> block(1 << 20);
    for (std::int64_t done = 0; done < frames;) {
        // The last write is cut to what remains: 14,400,000 frames take 13 full blocks and one of
        // 768,512. With zero frames the loop doesn't run, and finish() closes a WAV without
        // samples.
        const std::int64_t n = std::min<std::int64_t>(frames - done, std::int64_t(block.size()));
        writer.write(block.data(), n);
        done += n;
    }
    writer.finish();
    return path;
}

// Turns the outcome into text that a test can compare: the error's description, or "none" if the
// work succeeds. Other exception types pass through and fail the test, so a wrong kind of error
// can't be taken for the expected one.
std::string segmentExporterFailure(const std::function<void()>& work)
{
    try {
        work();
        return "none";
    } catch (const KestraneAPIError& error) {
        return error.errorDescription().toStdString();
    }
}

} // namespace

TEST(CaptureRecordingSegmentExporter, SegmentsTileTheRecordingAndMatchTheirManifests)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString source = folder.filePath("capture.wav");
    // 45 seconds make two full segments of 20 s and a remainder of 5 s, so both the regular and
    // the short last segment are covered.
    const auto samples = KestraneTestSupport::toneSamples(440, 48000 * 45, 48000);
    KestraneTestSupport::writeWAVFile(source, samples, 48000);
    CaptureRecordingSegmentExporter exporter;
    const auto segments = runTask(exporter.exportSegments(source, segmentExporterLocalID));

    ASSERT_EQ(segments.size(), 3u);
    const std::int64_t frames[] = {960000, 960000, 240000};
    const std::int64_t ends[] = {20000, 40000, 45000};
    std::vector<std::int16_t> joined;
    for (std::size_t n = 0; n < 3; ++n) {
        const auto& s = segments[n];
        const QString name = QStringLiteral("6f1e1b9a-3c2d-4e5f-8a9b-0c1d2e3f4a5b-%1").arg(n);
        EXPECT_EQ(s.manifest.clientSegmentId, name);
        EXPECT_EQ(s.manifest.sequence, std::int64_t(n));
        // A segment starts at the very millisecond where the one before it ends, leaving neither
        // gap nor overlap on the timeline.
        EXPECT_EQ(s.manifest.startMs, n ? ends[n - 1] : 0);
        EXPECT_EQ(s.manifest.endMs, ends[n]);
        EXPECT_EQ(s.manifest.mimeType, "audio/wav");
        // A 44-byte WAV header is followed by two bytes per mono sample: 44 + 960000 × 2 =
        // 1,920,044 for a full segment.
        EXPECT_EQ(s.manifest.byteLength, 44 + frames[n] * 2);
        EXPECT_EQ(s.localFilePath, QDir(folder.path()).filePath("SessionSegments/" + name + ".wav"));
        // A fresh export knows nothing of the server yet, so there is no ID and the segment isn't
        // marked available.
        EXPECT_FALSE(s.serverID);
        EXPECT_FALSE(s.available);
        const QByteArray bytes = CaptureRecordingSegmentExporter::verifiedData(s);
        EXPECT_EQ(s.manifest.sha256, KestraneFoundation::sha256Hex(bytes));
        // Zeroed first, so that if stat fails the mode stays 0 and the permission check below
        // fails instead of reading garbage.
        struct stat info {};
        ::stat(QFile::encodeName(s.localFilePath).constData(), &info);
        // Only the owner may read or write a segment, whatever the umask of the process is.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        KestranePlatform::AudioFileReader reader(s.localFilePath);
        EXPECT_EQ(reader.frameCount(), frames[n]);
        const auto part = KestraneTestSupport::decodeToMono48k(s.localFilePath);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    // PCM passes through unchanged, so the joined parts must equal the source sample for sample; a
    // frame lost or doubled at a boundary would show here.
    EXPECT_EQ(joined, samples);

    // An export again writes the same names.
    const auto again = CaptureRecordingSegmentExporter::exportNow(source, segmentExporterLocalID);
    EXPECT_EQ(again, segments);
}

// The manifest's size and digest are worked out from the samples as they are
// written, not read back: they must still be exactly the file's.
TEST(CaptureRecordingSegmentExporter, ManifestSizeAndDigestAreTheFilesOwn)
{
    struct Case {
        const char* name;
        int sampleRate;
        int channels;
        std::int64_t frames;
        bool aac;
        // No two segments alike: each digest must be of its own segment's
        // samples although the buffers they come from take turns.
        bool unalike = false;
    };
    const Case cases[] = {
        {"stereo, a last segment of an odd frame count", 44100, 2, 44100LL * 41 + 7, false},
        {"mono, shorter than one segment", 16000, 1, 12345, false},
        {"decoded from AAC", 48000, 1, 48000LL * 25, true},
        {"more segments than buffers, none alike", 8000, 1, 8000LL * 20 * 9 + 5, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KestraneTestSupport::TemporaryFolder folder;
        const QString source = folder.filePath(c.aac ? "capture.m4a" : "capture.wav");
        auto samples = KestraneTestSupport::toneSamples(523, c.frames, c.sampleRate, 0.3, c.channels);
        if (c.unalike) {
            // 7919 is odd, so the values run through all 65536 levels before repeating. A full
            // segment is 160000 samples, which isn't a multiple of that period, so each one starts
            // at a different point. A steady tone could repeat from segment to segment and hide a
            // digest taken from the wrong buffer.
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = std::int16_t(i * 7919 % 65536 - 32768);
        }
        if (c.aac) {
            // The row's rate and channel count aren't passed on here, so an AAC row has to match
            // the format the helper writes; the present one is 48000 Hz mono.
            KestraneTestSupport::writeAACFile(source, samples);
        } else {
            KestranePlatform::WAVFileWriter writer(source, c.sampleRate, c.channels);
            writer.write(samples.data(), c.frames);
            writer.finish();
        }
        const auto segments = CaptureRecordingSegmentExporter::exportNow(source, segmentExporterLocalID);
        ASSERT_FALSE(segments.empty());
        if (c.unalike) {
            // Nine full segments and a tenth of only 5 frames.
            EXPECT_EQ(segments.size(), 10u);
        }
        for (const auto& segment : segments) {
            QFile file(segment.localFilePath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The file is read and hashed here with Qt alone, independently of verifiedData, so
            // the exporter's own arithmetic isn't checked against itself.
            const QByteArray bytes = file.readAll();
            EXPECT_EQ(segment.manifest.byteLength, bytes.size());
            EXPECT_EQ(segment.manifest.sha256,
                      QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        }
    }
}

TEST(CaptureRecordingSegmentExporter, DurationLimits)
{
    struct Case {
        const char* name;
        std::int64_t frames;
        int sampleRate;
        // Zero marks a recording that must be refused; the loop below branches on it.
        std::size_t segments;
        // Milliseconds are rounded up: 49 frames at 48000 Hz last 1.02 ms and end at 2, and a
        // single frame ends at 1, so a segment with audio never has zero length.
        std::int64_t lastEndMs;
    };
    // Low rates keep the four-hour files small; the limit is in seconds.
    const Case cases[] = {
        {"one frame", 1, 48000, 1, 1},
        {"half a second", 24000, 48000, 1, 500},
        {"a frame past a millisecond", 49, 48000, 1, 2},
        {"exactly four hours", 14400LL * 1000, 1000, 720, 14400000},
        {"one frame more", 14400LL * 1000 + 1, 1000, 0, 0},
        {"no frames", 0, 48000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KestraneTestSupport::TemporaryFolder folder;
        const QString source = segmentExporterSilentSource(folder.path(), c.frames, c.sampleRate);
        if (c.segments == 0) {
            EXPECT_EQ(segmentExporterFailure([&] { CaptureRecordingSegmentExporter::exportNow(source, segmentExporterLocalID); }),
                      "The retained recording has an invalid duration.");
            // The duration is checked before anything is created, so a refused recording leaves no
            // folder behind.
            EXPECT_FALSE(QFileInfo::exists(folder.filePath("SessionSegments")));
            continue;
        }
        const auto segments = CaptureRecordingSegmentExporter::exportNow(source, segmentExporterLocalID);
        ASSERT_EQ(segments.size(), c.segments);
        EXPECT_EQ(segments.back().manifest.endMs, c.lastEndMs);
        for (std::size_t i = 1; i < segments.size(); ++i)
            EXPECT_EQ(segments[i].manifest.startMs, segments[i - 1].manifest.endMs);
    }
}

TEST(CaptureRecordingSegmentExporter, VerifiedDataRefusesAChangedSegment)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString source = folder.filePath("capture.wav");
    KestraneTestSupport::writeWAVFile(source, KestraneTestSupport::toneSamples(300, 4800, 48000), 48000);
    const auto segment = CaptureRecordingSegmentExporter::exportNow(source, segmentExporterLocalID).front();
    const QByteArray original = CaptureRecordingSegmentExporter::verifiedData(segment);
    const std::string changed = "A queued recording segment changed. The original recording is retained.";
    // The worker's read is the same check.
    CaptureRecordingSegmentExporter exporter;
    EXPECT_EQ(KestraneTestSupport::runTask(exporter.readVerifiedData(segment)), original);

    auto upperDigest = segment;
    // The digest is compared as exact text. The same value in upper case is refused although the
    // file itself is untouched.
    upperDigest.manifest.sha256 = segment.manifest.sha256.toUpper();
    EXPECT_EQ(segmentExporterFailure([&] { CaptureRecordingSegmentExporter::verifiedData(upperDigest); }), changed);

    QByteArray flipped = original;
    // Byte 100 lies past the 44-byte header, among the samples. Flipping one bit keeps the length,
    // so only the digest can notice it.
    flipped[100] = char(flipped[100] ^ 1);
    // The second content drops one 16-bit sample from the end. Both are built from the bytes in
    // memory, so the rounds don't depend on each other.
    for (const QByteArray& content : {flipped, original.left(original.size() - 2)}) {
        QFile file(segment.localFilePath);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        file.close();
        EXPECT_EQ(segmentExporterFailure([&] { CaptureRecordingSegmentExporter::verifiedData(segment); }), changed);
        EXPECT_EQ(segmentExporterFailure([&] { KestraneTestSupport::runTask(exporter.readVerifiedData(segment)); }), changed);
    }

    // A segment of several hundred kilobytes is checked to its last byte.
    const QString longer = folder.filePath("longer.wav");
    KestraneTestSupport::writeWAVFile(longer, KestraneTestSupport::toneSamples(300, 3 * 48000 + 7, 48000), 48000);
    // The same folder and ID give the same file name, so this export replaces the segment tested
    // above; that older value no longer describes the file on disk.
    const auto large = CaptureRecordingSegmentExporter::exportNow(longer, segmentExporterLocalID).front();
    const QByteArray whole = CaptureRecordingSegmentExporter::verifiedData(large);
    ASSERT_EQ(whole.size(), 44 + 2 * (3 * 48000 + 7));
    // The file is 288,058 bytes long, so the damage falls at 131,072, at 144,029 and on the very
    // last byte. A check that stopped after a first chunk would miss some of these.
    for (const qsizetype at : {qsizetype(131072), whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(at);
        QByteArray changedByte = whole;
        changedByte[at] = char(changedByte[at] ^ 1);
        QFile file(large.localFilePath);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(changedByte);
        file.close();
        EXPECT_EQ(segmentExporterFailure([&] { CaptureRecordingSegmentExporter::verifiedData(large); }), changed);
    }
}

TEST(CaptureRecordingSegmentExporter, ExportsAnAACRecordingAndStopsBetweenSegments)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString recording = folder.filePath("capture.m4a");
    KestraneTestSupport::writeAACFile(recording, KestraneTestSupport::toneSamples(440, 48000 * 50, 48000));
    const auto decoded = KestraneTestSupport::decodeToMono48k(recording);
    const auto segments = CaptureRecordingSegmentExporter::exportNow(recording, segmentExporterLocalID);
    ASSERT_EQ(segments.size(), 3u);
    // The expected end follows the decoded length, as an AAC round trip need not return exactly 50
    // s. Adding 47999 before the division rounds up: 2,400,000 frames give 50000 ms, one frame
    // more gives 50001.
    EXPECT_EQ(segments.back().manifest.endMs, (std::int64_t(decoded.size()) * 1000 + 47999) / 48000);

    std::stop_source stopped;
    // The stop is requested before the task starts, so the export must end with the cancellation
    // error and not return an empty list.
    stopped.request_stop();
    CaptureRecordingSegmentExporter exporter;
    EXPECT_THROW(runTask(exporter.exportSegments(recording, QUuid::createUuid(), stopped.get_token())),
                 KestraneFoundation::CancellationError);

    // Stopped once some segments are on disk: those stay, whole, and the
    // export ends at the next boundary.
    KestraneTestSupport::TemporaryFolder longFolder;
    // Three minutes would make nine segments, which leaves plenty of work undone when the stop
    // comes at the fourth.
    const QString longSource = segmentExporterSilentSource(longFolder.path(), 48000LL * 60 * 3, 48000);
    std::stop_source stop;
    std::vector<std::int64_t> seen;
    EXPECT_THROW(CaptureRecordingSegmentExporter::exportNow(longSource, segmentExporterLocalID, stop.get_token(),
                                                            [&](std::int64_t sequence) {
                                                                seen.push_back(sequence);
                                                                // Requesting the stop from inside the callback fixes
                                                                // the moment: segment 3 is already written, and
                                                                // segment 4 must not be started.
                                                                if (sequence == 3)
                                                                    stop.request_stop();
                                                            }),
                 KestraneFoundation::CancellationError);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2, 3}));
    const QStringList written = QDir(longFolder.filePath("SessionSegments")).entryList(QDir::Files);
    EXPECT_EQ(written.size(), 4);
    for (int n = 0; n < written.size(); ++n) {
        const QString name = QStringLiteral("6f1e1b9a-3c2d-4e5f-8a9b-0c1d2e3f4a5b-%1.wav").arg(n);
        EXPECT_TRUE(written.contains(name));
        // The full size, 1,920,044 bytes, shows that the stop didn't cut the segment being
        // written.
        EXPECT_EQ(QFileInfo(longFolder.filePath("SessionSegments/" + name)).size(), 44 + 2 * 48000 * 20) << n;
    }
}
