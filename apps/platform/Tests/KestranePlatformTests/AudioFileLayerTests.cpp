/*
 * Writes recordings with the AAC and WAV writers, or builds files byte by byte, and reads them
 * back through AudioFileReader to compare length, format and content. WAV samples must match
 * exactly; AAC is lossy, so its tests bound the length error, the tone's level and the mean
 * difference from the original. Files that were cut short, or whose writer was killed, must still
 * decode up to about where they end. The kill test starts this same program again, filtered to the
 * child test, and passes the output path in an environment variable.
 */
#include <KestranePlatform/AACFileWriter.h>
#include <KestranePlatform/AudioFileReader.h>
#include <KestranePlatform/WAVFileWriter.h>

#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/KilledChildProcess.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QtEndian>

#include <cmath>
#include <csignal>
#include <iostream>
#include <sys/stat.h>

using KestranePlatform::AACFileWriter;
using KestranePlatform::AudioFileError;
using KestranePlatform::AudioFileReader;
using KestranePlatform::AudioFormat;
using KestranePlatform::AudioSampleFormat;
using KestranePlatform::WAVFileWriter;
using KestraneTestSupport::TemporaryFolder;

namespace {

mode_t audioLayerFileMode(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // st_mode also holds the file type; the mask leaves the nine permission bits, so a file only
    // its owner can read and write gives 0600.
    return info.st_mode & 0777;
}

// Names the outermost boxes of an MP4 file in file order. Each begins with a big-endian 32-bit
// size, which counts its own 8-byte header, and a four-letter type, so adding the size leads to
// the next box without looking inside.
std::vector<QByteArray> audioLayerTopLevelBoxes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    std::vector<QByteArray> boxes;
    qint64 at = 0;
    while (at + 8 <= bytes.size()) {
        const quint32 size = qFromBigEndian<quint32>(bytes.constData() + at);
        boxes.push_back(bytes.mid(at + 4, 4));
        // Sizes below 8 cannot be stepped over: 0 means that the box runs to the end of the file,
        // 1 that a 64-bit size follows. The walk stops there with the type already noted, and a
        // size of 0 cannot loop forever.
        if (size < 8)
            break;
        at += size;
    }
    return boxes;
}

} // namespace

TEST(AudioFileLayer, AACRoundTripKeepsLengthToneAndEncoding)
{
    TemporaryFolder folder;
    const QString path = folder.filePath(QStringLiteral("tone.m4a"));
    // 336123 frames are 328 AAC blocks of 1024 and 251 frames more, so the end of the recording
    // falls inside a block.
    const qint64 frames = 48000 * 7 + 123;
    const auto tone = KestraneTestSupport::toneSamples(440, frames, 48000);
    KestraneTestSupport::writeAACFile(path, tone);

    EXPECT_EQ(audioLayerFileMode(path), 0600u);
    // Index first, then fragments: a killed writer leaves a readable file.
    const auto boxes = audioLayerTopLevelBoxes(path);
    ASSERT_GE(boxes.size(), 4u);
    EXPECT_EQ(boxes[0], "ftyp");
    EXPECT_EQ(boxes[1], "moov");
    EXPECT_EQ(boxes[2], "moof");
    EXPECT_GE(std::count(boxes.begin(), boxes.end(), QByteArray("moof")), 3);

    const auto info = AudioFileReader::probe(path);
    EXPECT_TRUE(info.hasAudio);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.channels, 1);

    AudioFileReader reader(path);
    EXPECT_EQ(reader.outputFormat(), (AudioFormat{48000, 1, AudioSampleFormat::int16}));
    const qint64 counted = reader.frameCount();
    // The length may be off by one AAC block at most, about 21 ms at 48 kHz.
    EXPECT_LE(std::llabs(counted - frames), 1024) << counted;
    const auto decoded = KestraneTestSupport::decodeToMono48k(path);
    EXPECT_EQ(qint64(decoded.size()), counted);
    // The encoder delay is gone: the tone starts at once and stays in phase.
    const qint64 window = 4800;
    // The window of 4800 frames is 100 ms and holds 44 whole periods of 440 Hz and 100 of 1000 Hz.
    // The second check, at a frequency that was not recorded, shows that the level comes from the
    // tone and not from noise.
    EXPECT_GT(KestraneTestSupport::toneLevel(decoded.data() + 2048, window, 48000, 440), 0.2);
    EXPECT_LT(KestraneTestSupport::toneLevel(decoded.data() + 2048, window, 48000, 1000), 0.02);
    double difference = 0;
    // Unlike the level, a sample by sample difference also notices a shift in time. The mean may
    // reach 0.05 * 32767 * 0.3, about 491 steps of a 16-bit sample, which leaves room for the
    // coding loss.
    for (qint64 i = 4800; i < 4800 + window; ++i)
        difference += std::abs(double(decoded[std::size_t(i)]) - tone[std::size_t(i)]);
    EXPECT_LT(difference / window, 0.05 * 32767 * 0.3);

    const double seconds = double(counted) / 48000;
    // Taken from the size of the whole file, so the boxes around the sound count towards the 48 to
    // 80 kbit/s as well.
    const double bitRate = QFileInfo(path).size() * 8 / seconds;
    EXPECT_GT(bitRate, 48000);
    EXPECT_LT(bitRate, 80000);
}

TEST(AudioFileLayer, LongRecordingsReadOnWithoutGapsAcrossFragmentRuns)
{
    TemporaryFolder folder;
    const QString path = folder.filePath(QStringLiteral("long.m4a"));
    const qint64 frames = 48000 * 75 + 321;
    const auto tone = KestraneTestSupport::toneSamples(440, frames, 48000);
    KestraneTestSupport::writeAACFile(path, tone);
    const auto decoded = KestraneTestSupport::decodeToMono48k(path);
    EXPECT_LE(std::llabs(qint64(decoded.size()) - frames), 1024);
    // In phase with the original everywhere, past every run of fragments the
    // reader opens in turn: no sample lost or repeated.
    for (const double second : {1.0, 31.0, 33.0, 40.0, 63.0, 65.5, 74.0}) {
        // Compares 100 ms at each place. The last one ends at 74.1 s, still inside the 75 s
        // recorded, so the index stays within both vectors as long as the length check above
        // holds.
        const qint64 from = qint64(second * 48000);
        double difference = 0;
        for (qint64 i = from; i < from + 4800; ++i)
            difference += std::abs(double(decoded[std::size_t(i)]) - tone[std::size_t(i)]);
        EXPECT_LT(difference / 4800, 0.05 * 32767 * 0.3) << second;
    }
    AudioFileReader reader(path);
    EXPECT_EQ(reader.frameCount(), qint64(decoded.size()));

    // Cut off inside a later run: decoded up to there.
    ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() * 9 / 10));
    const auto cut = KestraneTestSupport::decodeToMono48k(path);
    // Nine tenths of 75 s are 67.5 s. The bounds of 64 s and 70 s leave room for the fragment lost
    // at the cut and for bytes not being spread evenly over time.
    EXPECT_GT(cut.size(), std::size_t(48000 * 64));
    EXPECT_LT(cut.size(), std::size_t(48000 * 70));
}

TEST(AudioFileLayer, WriterConvertsOtherInputFormats)
{
    TemporaryFolder folder;
    const QString path = folder.filePath(QStringLiteral("converted.m4a"));
    const qint64 frames = 44100 * 3;
    // Interleaved stereo: frame i takes the places 2 * i and 2 * i + 1. Both channels carry the
    // same tone.
    std::vector<float> stereo(std::size_t(frames * 2));
    for (qint64 i = 0; i < frames; ++i)
        stereo[std::size_t(2 * i)] = stereo[std::size_t(2 * i + 1)] = float(0.3 * std::sin(2 * M_PI * 660 * double(i) / 44100));
    AACFileWriter writer(path, AudioFormat{44100, 2, AudioSampleFormat::float32});
    // In uneven pieces, as a recorder hands them over.
    for (qint64 done = 0; done < frames;) {
        // The piece sizes vary but repeat on every run: 1, then 1920, then 2400 frames. The
        // minimum keeps the last piece from reading past the end of the buffer.
        const qint64 count = std::min<qint64>(frames - done, 1 + (done * 7919) % 3000);
        writer.write(stereo.data() + done * 2, count);
        done += count;
    }
    writer.finish();
    // The writer counts frames as they were handed in, at 44.1 kHz: 132300 here, while the decoded
    // file holds about 144000 at 48 kHz.
    EXPECT_EQ(writer.framesWritten(), frames);

    const auto decoded = KestraneTestSupport::decodeToMono48k(path);
    // The allowance is a little more than one AAC block of 1024 frames.
    EXPECT_LE(std::llabs(qint64(decoded.size()) - 48000 * 3), 1100);
    EXPECT_GT(KestraneTestSupport::toneLevel(decoded.data() + 48000, 9600, 48000, 660), 0.2);
}

TEST(AudioFileLayer, WAVWriterIsExactAndReadBackExactly)
{
    TemporaryFolder folder;
    struct Case {
        qint64 frames;
        int sampleRate;
    };
    // Besides an ordinary recording, the cases cover a single frame, an empty file and a rate
    // other than 48 kHz, which the reader must report as the source's own.
    for (const Case c : {Case{24000, 48000}, Case{1, 48000}, Case{0, 48000}, Case{12345, 16000}}) {
        SCOPED_TRACE(c.frames);
        const QString path = folder.filePath(QStringLiteral("exact-%1-%2.wav").arg(c.frames).arg(c.sampleRate));
        const auto samples = KestraneTestSupport::toneSamples(300, c.frames, c.sampleRate);
        KestraneTestSupport::writeWAVFile(path, samples, c.sampleRate);
        // Mono 16-bit samples take two bytes each, so 12345 frames add 24690 bytes to the header
        // and nothing follows them.
        EXPECT_EQ(QFileInfo(path).size(), WAVFileWriter::headerBytes + c.frames * 2);
        EXPECT_EQ(audioLayerFileMode(path), 0600u);
        // A recording without frames is checked for its size and mode only; there are no samples
        // to compare.
        if (c.frames == 0)
            continue;
        AudioFileReader reader(path);
        EXPECT_EQ(reader.sourceSampleRate(), c.sampleRate);
        EXPECT_EQ(reader.frameCount(), c.frames);
        // Asks for ten frames more than there are: the read must return the true count, not the
        // count requested. The surplus is cut off again before the comparison.
        std::vector<std::int16_t> back(std::size_t(c.frames) + 10);
        EXPECT_EQ(reader.read(back.data(), qint64(back.size())), c.frames);
        back.resize(std::size_t(c.frames));
        EXPECT_EQ(back, samples);
        EXPECT_TRUE(reader.atEnd());
        EXPECT_EQ(reader.position(), c.frames);
    }
}

// WAVE files of 16-bit samples whose chunks are not only the writer's: the
// samples read back exactly, whether they are copied from the file as they
// are or decoded, and in pieces of any size.
TEST(AudioFileLayer, WAVChunkLayoutsReadBackExactly)
{
    const auto le16 = [](int value) {
        QByteArray bytes(2, '\0');
        qToLittleEndian<quint16>(quint16(value), bytes.data());
        return bytes;
    };
    const auto le32 = [](qint64 value) {
        QByteArray bytes(4, '\0');
        qToLittleEndian<quint32>(quint32(value), bytes.data());
        return bytes;
    };
    // A chunk is a four-letter id, a little-endian size and the body. A body of odd length is
    // followed by a zero byte that the size leaves out: "INFOx" declares 5 but takes 6 bytes after
    // the 8-byte header. A reader that ignores the padding looks for the next chunk one byte too
    // early.
    const auto chunk = [&](const char* id, const QByteArray& body, qint64 declared = -1) {
        QByteArray bytes = QByteArray(id, 4) + le32(declared < 0 ? body.size() : declared) + body;
        if (body.size() % 2)
            bytes += '\0';
        return bytes;
    };
    struct Case {
        const char* name;
        int channels;
        qint64 frames;
        QByteArray before;   // chunks between the format and the data
        QByteArray after;    // chunks after the data
        qint64 presentFrames; // fewer than the data chunk declares: cut off
        // Without a value the reader is left to choose its output format, and the test then reads
        // 16-bit samples with the file's own channel count.
        std::optional<AudioFormat> output;
    };
    const Case cases[] = {
        {"chunks of odd length before and after the data", 1, 30001, chunk("LIST", "INFOx"), chunk("id3 ", "tag"),
         30001, std::nullopt},
        {"stereo", 2, 24000, {}, {}, 24000, std::nullopt},
        {"cut off inside the data", 1, 20000, {}, {}, 12000, std::nullopt},
        {"read as floating point", 1, 4800, {}, {}, 4800, AudioFormat{16000, 1, AudioSampleFormat::float32}},
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int16_t> samples(std::size_t(c.frames * c.channels));
        // 7919 is odd, so the values run through all 65536 possible samples before any repeats,
        // starting with -32768 and -24849. A lost, doubled or shifted sample therefore shows in
        // the comparison.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t((i * 7919) % 65536 - 32768);
        // The fields in order: 1 for PCM, channels, sample rate, bytes per second, bytes per frame
        // and bits per sample. Stereo gives 64000 bytes per second and 4 bytes per frame.
        const QByteArray format = le16(1) + le16(c.channels) + le32(16000) + le32(16000 * 2 * c.channels)
                                  + le16(2 * c.channels) + le16(16);
        const QByteArray data(reinterpret_cast<const char*>(samples.data()), qsizetype(c.presentFrames * c.channels * 2));
        QByteArray body = "WAVE" + chunk("fmt ", format) + c.before;
        // The data chunk declares c.frames even where fewer follow: the cut-off case declares
        // 40000 bytes and holds 24000. The RIFF size below is that of the bytes really written.
        body += QByteArray("data", 4) + le32(c.frames * c.channels * 2) + data + c.after;
        const QString path = folder.filePath(QStringLiteral("%1.wav").arg(QString::fromLatin1(c.name)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF" + le32(body.size()) + body);
        file.close();

        AudioFileReader reader(path, c.output);
        if (c.output) {
            std::vector<float> converted(std::size_t(c.frames) + 10);
            ASSERT_EQ(reader.read(converted.data(), qint64(converted.size())), c.frames);
            // A float holds every 16-bit value divided by 32768 exactly, with -32768 becoming
            // -1.0, so the comparison needs no tolerance.
            for (qint64 i = 0; i < c.frames; ++i)
                ASSERT_EQ(converted[std::size_t(i)], float(samples[std::size_t(i)]) / 32768.0f) << i;
            EXPECT_TRUE(reader.atEnd());
            continue;
        }
        std::vector<std::int16_t> back;
        // read() counts in frames while the vectors count in samples, hence the factor of the
        // channel count. 7777 divides none of the lengths here, so the pieces do not line up with
        // the end of the data; a read of 0 frames ends the loop.
        std::vector<std::int16_t> piece(std::size_t(7777 * c.channels));
        while (const qint64 got = reader.read(piece.data(), 7777))
            back.insert(back.end(), piece.begin(), piece.begin() + got * c.channels);
        EXPECT_TRUE(reader.atEnd());
        EXPECT_EQ(reader.position(), qint64(back.size()) / c.channels);
        samples.resize(std::size_t(c.presentFrames * c.channels));
        if (c.presentFrames < c.frames) {
            // Read up to where it was cut off, without its torn last packet.
            ASSERT_GT(back.size(), samples.size() / 2);
            // How much of the end is lost is left open: of the 12000 frames present, more than
            // 6000 must come back. The expected samples are shortened to match, so what did come
            // back is still compared exactly.
            ASSERT_LE(back.size(), samples.size());
            samples.resize(back.size());
        } else {
            EXPECT_EQ(reader.frameCount(), c.frames);
        }
        EXPECT_EQ(back, samples);
    }
}

TEST(AudioFileLayer, ReaderTellsMissingNonMediaAndSilentFilesApart)
{
    TemporaryFolder folder;
    try {
        AudioFileReader reader(folder.filePath(QStringLiteral("missing.m4a")));
        // FAIL returns from the test, so a reader that opens the file by mistake does not reach
        // the later checks.
        FAIL() << "opened a missing file";
    } catch (const AudioFileError& error) {
        EXPECT_EQ(error.kind(), AudioFileError::Kind::cannotOpen);
    }

    const QString text = folder.filePath(QStringLiteral("notes.m4a"));
    QFile file(text);
    file.open(QIODevice::WriteOnly);
    // The name promises a recording but the content is plain text, so the extension alone must not
    // make the file readable.
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_THROW(AudioFileReader::probe(text), AudioFileError);
    try {
        AudioFileReader reader(text);
        FAIL() << "opened a text file";
    } catch (const AudioFileError& error) {
        EXPECT_EQ(error.kind(), AudioFileError::Kind::cannotOpen);
    }

    const QString picture = folder.filePath(QStringLiteral("photo.png"));
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    // A picture can be opened, it just has no sound: probe() returns normally, and the reader
    // throws a different kind of error than for a missing or unreadable file.
    EXPECT_FALSE(AudioFileReader::probe(picture).hasAudio);
    try {
        AudioFileReader reader(picture);
        FAIL() << "read audio from a picture";
    } catch (const AudioFileError& error) {
        EXPECT_EQ(error.kind(), AudioFileError::Kind::noAudioStream);
    }
}

TEST(AudioFileLayer, ReaderUsesTheFirstAudioStreamOnly)
{
    TemporaryFolder folder;
    const QString path = folder.filePath(QStringLiteral("two.mka"));
    // The streams differ in length as well as in pitch. Picking the second would give 96000
    // frames, and mixing the two would let 1500 Hz through.
    KestraneTestSupport::writeTwoStreamAudioFile(path, KestraneTestSupport::toneSamples(500, 48000, 48000),
                                                 KestraneTestSupport::toneSamples(1500, 96000, 48000), 48000);
    const auto decoded = KestraneTestSupport::decodeToMono48k(path);
    EXPECT_EQ(decoded.size(), 48000u);
    EXPECT_GT(KestraneTestSupport::toneLevel(decoded.data(), 24000, 48000, 500), 0.2);
    EXPECT_LT(KestraneTestSupport::toneLevel(decoded.data(), 24000, 48000, 1500), 0.02);
}

TEST(AudioFileLayer, CutOffRecordingDecodesUpToItsLastCompleteFragment)
{
    TemporaryFolder folder;
    const QString path = folder.filePath(QStringLiteral("cut.m4a"));
    KestraneTestSupport::writeAACFile(path, KestraneTestSupport::toneSamples(440, 48000 * 9, 48000));
    const qint64 size = QFileInfo(path).size();
    // Lose the end, the way a killed writer loses its unfinished fragment.
    for (const qint64 cut : {size * 3 / 4, size / 2}) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(QFile::resize(path, cut));
        const auto decoded = KestraneTestSupport::decodeToMono48k(path);
        const double seconds = double(decoded.size()) / 48000;
        // Length is taken as proportional to size: three quarters of 9 s are 6.75 s, so 4.25 s to
        // 7.25 s are accepted. The wider margin below is for the incomplete fragment that is
        // dropped.
        EXPECT_GT(seconds, 9.0 * cut / size - 2.5);
        EXPECT_LT(seconds, 9.0 * cut / size + 0.5);
        // The last 100 ms must still hold the tone, so the decoded sound may not end in silence or
        // noise.
        EXPECT_GT(KestraneTestSupport::toneLevel(decoded.data() + decoded.size() - 4800, 4800, 48000, 440), 0.2);
    }
}

// Child half of the crash test: records a tone until it is killed. Does
// nothing unless started by AACWriterCrash below.
TEST(AudioFileLayerKillChild, RecordsUntilKilled)
{
    const QByteArray output = qgetenv("KESTRANE_AAC_KILL_CHILD_OUTPUT");
    if (output.isEmpty())
        GTEST_SKIP() << "only runs as the child of the crash test";
    AACFileWriter writer(QString::fromLocal8Bit(output), AudioFormat{48000, 1});
    const auto tone = KestraneTestSupport::toneSamples(440, 48000 * 60, 48000);
    // Has no end of its own. The 60 s of tone are a multiple of 4800 frames, so the position
    // returns exactly to 0 and a write never runs past the buffer.
    for (qint64 done = 0;; done = (done + 4800) % qint64(tone.size())) {
        writer.write(tone.data() + done, 4800);
        // The parent follows the recording through these lines. endl flushes each one; otherwise
        // counts would sit in the buffer and be lost with the process.
        std::cout << writer.framesWritten() << std::endl;
        // Each write is 100 ms of sound, so the recording grows at up to five times real time and
        // the parent's 8 s arrive quickly.
        QThread::msleep(20);
    }
}

TEST(AudioFileLayer, RecordingOfAKilledProcessDecodesUpToTheKill)
{
    TemporaryFolder folder;
    const QString path = folder.filePath(QStringLiteral("microphone.m4a"));
    QProcess child;
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("KESTRANE_AAC_KILL_CHILD_OUTPUT"), path);
    child.setProcessEnvironment(KestraneTestSupport::childTestEnvironment(extra));
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AudioFileLayerKillChild.RecordsUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());
    qint64 written = 0;
    // Waits for 8 s of reported sound, 384000 frames. The test framework's own lines arrive on the
    // same output; text that is no number converts to 0, so they only keep the loop waiting.
    while (written < 48000 * 8) {
        ASSERT_TRUE(child.waitForReadyRead(10000)) << child.readAllStandardError().toStdString();
        while (child.canReadLine())
            written = child.readLine().trimmed().toLongLong();
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    // Makes sure the signal ended the child. One that skipped its test or failed would have exited
    // normally.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // Counts printed between the last read and the kill are still in the pipe. They belong to what
    // was written, and leaving them out would make the loss look smaller.
    while (child.canReadLine())
        written = std::max(written, child.readLine().trimmed().toLongLong());

    const auto decoded = KestraneTestSupport::decodeToMono48k(path);
    // Seconds of reported sound missing from the file. The value may fall slightly below zero,
    // because the child can be killed after a write of 4800 frames, 0.1 s, but before it prints
    // the new count.
    const double lost = double(written - qint64(decoded.size())) / 48000;
    EXPECT_GT(decoded.size(), 48000u * 4);
    EXPECT_LT(lost, 3.5) << "decoded " << decoded.size() << " of " << written;
    EXPECT_GT(lost, -0.1);
    EXPECT_GT(KestraneTestSupport::toneLevel(decoded.data() + 48000, 9600, 48000, 440), 0.2);
    EXPECT_GT(KestraneTestSupport::toneLevel(decoded.data() + decoded.size() - 9600, 9600, 48000, 440), 0.2);
}
