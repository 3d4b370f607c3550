/*
 * Pins the size, growth and encoding rules that bound a speech capture. The first tests feed plain
 * numbers and strings to policy functions and compare exact results, so a change in rounding, or
 * in the side a boundary falls on, shows up at once. The growth table is the densest part: elapsed
 * time, file sizes and a lead time go in, and one of three decisions comes out with the byte
 * counts it rests on. The last two tests write real files into a temporary folder and run the
 * asynchronous metrics read to its end.
 */
#include <KestraneMac/Capture/CaptureGrowthPolicy.h>
#include <KestraneMac/Networking/CaptureUploadSizePolicy.h>
#include <KestraneMac/Capture/SpeechAudioEncodingPolicy.h>
#include <KestraneMac/Models/FileAccessError.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestranePlatform/AudioFormat.h>

#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <cmath>
#include <limits>

using KestraneMac::CaptureGrowthDecision;
using KestraneMac::CaptureEncodedFileObservation;
using KestraneMac::AudioFileMetrics;
namespace CaptureGrowthPolicy = KestraneMac::CaptureGrowthPolicy;
namespace CaptureUploadSizePolicy = KestraneMac::CaptureUploadSizePolicy;
namespace SpeechAudioEncodingPolicy = KestraneMac::SpeechAudioEncodingPolicy;

TEST(CapturePolicies, EncodingSettingsAreTheSpeechFormat)
{
    const auto pcm = SpeechAudioEncodingPolicy::pcmSettings();
    EXPECT_EQ(pcm.formatID, 0x6C70636Du);
    EXPECT_EQ(pcm.sampleRate, 48000);
    EXPECT_EQ(pcm.channels, 1);
    EXPECT_EQ(pcm.bitDepth, 16);
    EXPECT_FALSE(pcm.isFloat || pcm.isBigEndian || pcm.isNonInterleaved);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(pcm.audioFormat(), (KestranePlatform::AudioFormat{48000, 1, KestranePlatform::AudioSampleFormat::int16}));
    const auto aac = SpeechAudioEncodingPolicy::aacSettings();
    EXPECT_EQ(aac.formatID, 0x61616320u);
    EXPECT_EQ(aac.encoderSettings(), (KestranePlatform::AACEncoderSettings{48000, 1, 64000}));
}

TEST(CapturePolicies, DisplaySizeAndFileSizeErrorWording)
{
    // A non-zero whole number of GiB is shown in GiB; other sizes are rounded up to whole MiB.
    // 2147483649 is 2048 MiB and one byte, so it reads 2049 MiB and can't look equal to a 2 GiB
    // limit. Zero takes the MiB form although it divides evenly.
    const std::pair<std::int64_t, const char*> sizes[] = {
        {2147483648LL, "2 GiB"}, {2147483649LL, "2049 MiB"}, {1610612736LL, "1536 MiB"}, {16777216, "16 MiB"},
        {1, "1 MiB"},           {0, "0 MiB"},              {1073741824LL, "1 GiB"},   {1073741825LL, "1025 MiB"},
        {3221225472LL, "3 GiB"}, {1048577, "2 MiB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(CaptureUploadSizePolicy::displaySize(bytes), text) << bytes;
    EXPECT_EQ(KestraneMac::CaptureFileSizeError(2147483649LL, 2147483648LL).errorDescription(),
              "2049 MiB exceeds the 2 GiB limit. Your recording is saved on this Mac.");
    // The error only words the two sizes it is given; equal ones still yield a sentence, so
    // deciding whether a file is too large happens elsewhere.
    EXPECT_EQ(KestraneMac::CaptureFileSizeError(2147483648LL, 2147483648LL).errorDescription(),
              "2 GiB exceeds the 2 GiB limit. Your recording is saved on this Mac.");
}

TEST(CapturePolicies, RecoverableMessageRewordsOnlyASizeRejection)
{
    // 2000000000 / 1048576 is about 1907.3, rounded up to 1908 MiB; 104857600 bytes are exactly
    // 100 MiB.
    const char* const sized = "1908 MiB exceeds the 100 MiB limit. Your recording is saved on this Mac.";
    // The limit comes out of the message itself, so it must parse as one integer; a leading plus
    // sign is accepted. An empty number, a trailing letter, an inner space or a value past the
    // 64-bit range leaves the text exactly as it came.
    const std::pair<const char*, QString> cases[] = {
        {"File size exceeds maximum of 104857600 bytes", sized},
        {"File size exceeds maximum of +104857600 bytes", sized},
        {"File size exceeds maximum of  bytes", "File size exceeds maximum of  bytes"},
        {"File size exceeds maximum of bytes", "File size exceeds maximum of bytes"},
        {"File size exceeds maximum of 12x bytes", "File size exceeds maximum of 12x bytes"},
        {"File size exceeds maximum of 1 2 bytes", "File size exceeds maximum of 1 2 bytes"},
        {"File size exceeds maximum of 99999999999999999999 bytes", "File size exceeds maximum of 99999999999999999999 bytes"},
        {"Upload failed", "Upload failed"},
    };
    for (const auto& [description, expected] : cases)
        EXPECT_EQ(CaptureUploadSizePolicy::recoverableMessage(QString::fromUtf8(description), 2000000000), expected)
            << description;
    const auto serverError = KestraneMac::KestraneAPIError::serverMessage("File size exceeds maximum of 104857600 bytes");
    EXPECT_EQ(CaptureUploadSizePolicy::recoverableMessage(serverError, 2000000000), sized);
}

TEST(CapturePolicies, GrowthDecisionThresholds)
{
    constexpr std::int64_t maximum = 2147483648LL;
    constexpr std::int64_t headroom = 16777216;
    const auto decide = [](double elapsed, std::vector<std::int64_t> sizes, double leadTime) {
        std::vector<CaptureEncodedFileObservation> files;
        for (auto s : sizes)
            files.push_back({s});
        return CaptureGrowthPolicy::decision(elapsed, files, maximum, headroom, leadTime);
    };
    // Rows using this lead rest on its being 900 seconds: 1,000,000 bytes in 100 s are 10,000 a
    // second, and 10,000 × 1000 s plus headroom gives P = 26,777,216.
    constexpr double lead = CaptureGrowthPolicy::coordinatorWarningLeadTime;
    struct Case {
        const char* name;
        double elapsed;
        std::vector<std::int64_t> sizes;
        double leadTime;
        CaptureGrowthDecision expected;
    };
    // The size counted is the largest file or 8000 bytes per elapsed second, whichever is greater,
    // plus headroom. At the maximum or above, that is limitReached. Otherwise the projection
    // decides: it warns from 2,130,706,432, one headroom below the maximum. With no files at
    // 263342 s, (263342 + 900) × 8000 = 2,113,936,000, which warns; two seconds earlier the
    // projection is 9,216 bytes short.
    const Case cases[] = {
        {"zero time", 0, {maximum}, lead, CaptureGrowthDecision::withinLimit()},
        {"negative time", -5, {maximum}, lead, CaptureGrowthDecision::withinLimit()},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), {maximum}, lead, CaptureGrowthDecision::withinLimit()},
        // t = 100 s, 1,000,000 bytes: C = 17,777,216, P = 26,777,216.
        {"worked example", 100, {1000000}, lead, CaptureGrowthDecision::withinLimit()},
        {"current size at the limit", 100, {2130706432LL}, lead, CaptureGrowthDecision::limitReached(maximum, maximum)},
        {"current size one below", 1, {2130706431LL}, 0, CaptureGrowthDecision::warning(maximum - 1, maximum)},
        // With no lead time a projection equals the size.
        {"projection exactly at the warning", 1, {2113929216LL, 5}, 0,
         CaptureGrowthDecision::warning(2113929216LL + headroom, maximum)},
        {"projection one byte less", 1, {2113929215LL}, 0, CaptureGrowthDecision::withinLimit()},
        {"largest file, not the sum", 1, {1113929216LL, 1000000000LL}, 0, CaptureGrowthDecision::withinLimit()},
        // Divide, multiply, round up: 211392922 / 100 × 1000 lands just above a whole number.
        {"rounding in the stated order", 100, {211392922}, lead,
         CaptureGrowthDecision::warning(2113929221LL + headroom, maximum)},
        {"floor alone warns", 263342, {}, lead, CaptureGrowthDecision::warning(2113936000LL + headroom, maximum)},
        {"floor alone before the warning", 263340, {}, lead, CaptureGrowthDecision::withinLimit()},
        {"floor alone at the limit", 266339, {}, lead, CaptureGrowthDecision::limitReached(2130712000LL + headroom, maximum)},
        {"floor alone just before the limit", 266337, {}, lead,
         CaptureGrowthDecision::warning(2137896000LL + headroom, maximum)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide(c.elapsed, c.sizes, c.leadTime), c.expected) << c.name;
}

TEST(CapturePolicies, MetricsReportTheTrueFiguresOfAnAACFile)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString path = folder.filePath(QStringLiteral("capture.m4a"));
    KestraneTestSupport::writeAACFile(path, KestraneTestSupport::toneSamples(440, 48000 * 6, 48000));
    const AudioFileMetrics metrics = KestraneTestSupport::runTask(SpeechAudioEncodingPolicy::metrics(path));
    EXPECT_EQ(metrics.bytes, QFile(path).size());
    // An AAC packet holds 1024 frames, about 21 ms at 48 kHz, so the duration may differ by up to
    // one packet.
    EXPECT_NEAR(metrics.durationSeconds, 6.0, 1024.0 / 48000);
    EXPECT_EQ(metrics.channels, 1u);
    EXPECT_EQ(metrics.sampleRate, 48000);
    // The rate is derived from the size of the whole file and the measured duration, not copied
    // from the encoder settings, hence the wide band around 64000 below.
    EXPECT_EQ(metrics.encodedBitrate, std::llround(metrics.bytes * 8.0 / metrics.durationSeconds));
    EXPECT_GT(metrics.encodedBitrate, 48000);
    EXPECT_LT(metrics.encodedBitrate, 80000);
}

TEST(CapturePolicies, MetricsOfFilesWithoutAudioOrContent)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString empty = folder.filePath(QStringLiteral("empty.m4a"));
    // Opening for writing creates a zero-byte file; the temporary QFile closes it at the end of
    // the statement.
    QFile(empty).open(QIODevice::WriteOnly);
    try {
        (void)KestraneTestSupport::runTask(SpeechAudioEncodingPolicy::metrics(empty));
        // Reached only if the read returns a result. An exception of another type isn't caught
        // here and fails the test too.
        FAIL();
    } catch (const KestraneMac::KestraneAPIError& error) {
        EXPECT_EQ(error.errorDescription(), "The local capture file is empty or unavailable.");
    }
    EXPECT_THROW((void)KestraneTestSupport::runTask(SpeechAudioEncodingPolicy::metrics(folder.filePath("none.m4a"))),
                 KestraneMac::FileAccessError);
    const QString text = folder.filePath(QStringLiteral("text.m4a"));
    QFile file(text);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(2048, 'z'));
    // Closing flushes the 2048 bytes. Still buffered, they could leave the reader an empty file,
    // which fails with a different error.
    file.close();
    EXPECT_THROW((void)KestraneTestSupport::runTask(SpeechAudioEncodingPolicy::metrics(text)),
                 KestranePlatform::AudioFileError);
}
