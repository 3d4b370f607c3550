#include <KestraneMac/Capture/CaptureError.h>
#include <KestraneMac/Capture/SystemAudioRecorder.h>
#include <KestranePlatform/PulseAudioRecordStream.h>

#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/MessageLog.h>
#include <KestraneTestSupport/PulseAudioTestSound.h>
#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <semaphore>
#include <thread>

namespace {

using KestraneMac::CaptureError;
using KestraneMac::SystemAudioRecorder;
using KestraneTestSupport::PulseAudioNullSink;
using KestraneTestSupport::runTask;
namespace Sound = KestraneTestSupport::PulseAudioTestSound;

// The loudness (RMS, 0 to 1) of live 16-bit PCM.
double systemAudioTestLevel(const QByteArray& pcm)
{
    const qsizetype count = pcm.size() / 2;
    if (count == 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double sample = double(qFromLittleEndian<qint16>(pcm.constData() + 2 * i)) / 32768.0;
        sum += sample * sample;
    }
    return std::sqrt(sum / double(count));
}

// Listens to an output through a stream of the recorder's own kind, so what it
// has been handed the recorder's stream has been handed too, give or take a
// block: the moment a tone has passed through the sound server shows here,
// also while the recorder is paused and shows nothing.
class SystemAudioTestListener {
public:
    explicit SystemAudioTestListener(const QString& sinkName)
        : m_stream({[this](const float* samples, qint64 frames, std::int64_t) { hear(samples, frames); }, {}})
    {
        m_stream.start(sinkName);
    }
    ~SystemAudioTestListener() { m_stream.stop(); }

    // A tone was heard, then a tenth of a second of quiet.
    bool tonePassed() const { return m_passed.load(); }

private:
    void hear(const float* samples, qint64 frames)
    {
        double sum = 0;
        for (qint64 i = 0; i < frames; ++i)
            sum += double(samples[i]) * samples[i];
        const bool loud = frames > 0 && std::sqrt(sum / double(frames)) > 0.1;
        if (loud) {
            m_heard = true;
            m_quietFrames = 0;
        } else if (m_heard && (m_quietFrames += frames) >= 4800) {
            m_passed = true;
        }
    }

    KestranePlatform::PulseAudioRecordStream m_stream;
    bool m_heard = false;
    qint64 m_quietFrames = 0;
    std::atomic<bool> m_passed{false};
};

class SystemAudioRecorderTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Sound::serverAvailable())
            GTEST_SKIP() << "no sound server";
        sink = std::make_unique<PulseAudioNullSink>(QStringLiteral("system"));
        ASSERT_TRUE(sink->isLoaded());
        recorder = std::make_unique<SystemAudioRecorder>(sink->sinkName());
        recorder->onLiveAudio = [this](const QByteArray& pcm) {
            liveBytes += pcm.size();
            // Live audio is handed on after its block was written to the file.
            if (systemAudioTestLevel(pcm) > 0.1)
                heardTone = true;
            else if (heardTone)
                toneWritten = true;
        };
        recorder->onUnexpectedStop = [this](const QString&) { ++unexpectedStops; };
        path = folder.filePath(QStringLiteral("system.m4a"));
    }
    void TearDown() override
    {
        if (stalled.load())
            release.release();
    }

    // The recorder's own thread is held on the first loud block of live audio
    // until released, as a loaded machine may hold it; `later` sees every
    // block after that one.
    void holdAtFirstTone(std::function<void(const QByteArray&)> later = {})
    {
        recorder->onLiveAudio = [this, later = std::move(later)](const QByteArray& pcm) {
            if (!stalled.load() && systemAudioTestLevel(pcm) > 0.1) {
                stalled = true;
                release.acquire();
                return;
            }
            if (later)
                later(pcm);
        };
    }
    // Records a tone that passes through the sound server while the
    // recorder's thread is held: the server holds all of it for the recorder.
    bool recordToneHeldAtTheServer(double seconds)
    {
        runTask(recorder->start(path));
        SystemAudioTestListener listener(sink->sinkName());
        sink->startPlaying(Sound::tone(440, seconds));
        return QTest::qWaitFor([&] { return stalled.load(); }, 30000) &&
               QTest::qWaitFor([&] { return listener.tonePassed(); }, 30000);
    }

    KestraneTestSupport::TemporaryFolder folder;
    std::unique_ptr<PulseAudioNullSink> sink;
    std::unique_ptr<SystemAudioRecorder> recorder;
    // Let go by the test, and once more at its end, so a failed test never leaves the thread held.
    std::counting_semaphore<8> release{0};
    std::atomic<bool> stalled{false};
    QString path;
    std::atomic<qint64> liveBytes{0};
    std::atomic<int> unexpectedStops{0};
    std::atomic<bool> heardTone{false};
    std::atomic<bool> toneWritten{false};
};

TEST_F(SystemAudioRecorderTests, RecordsTheSoundOutputWithLiveAudio)
{
    runTask(recorder->start(path));
    sink->play(Sound::tone(523, 1.2));
    const auto file = runTask(recorder->stop());
    ASSERT_EQ(file, path);
    EXPECT_GT(liveBytes.load(), 48000);
    EXPECT_GT(Sound::peakLevel(KestraneTestSupport::decodeToMono48k(path), 523), 0.1);
    EXPECT_EQ(runTask(recorder->stop()), std::nullopt) << "a second stop returns nothing";
}

// The descriptors this process holds open on the file.
static int systemAudioTestOpenDescriptors(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
        if (entry.symLinkTarget() == target)
            ++count;
    }
    return count;
}

TEST_F(SystemAudioRecorderTests, ARecorderDroppedWhileRecordingLetsGoOfItsStreamAndFile)
{
    runTask(recorder->start(path));
    sink->play(Sound::tone(523, 0.3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return liveBytes.load() > 0; }, 30000));
    ASSERT_GT(systemAudioTestOpenDescriptors(path), 0);
    recorder.reset();
    EXPECT_EQ(systemAudioTestOpenDescriptors(path), 0) << "the recorder's state went with it";
}

TEST_F(SystemAudioRecorderTests, PauseDropsWhatPlaysAndLeavesNoGap)
{
    // The sound server delivers in real time, however long the players take to
    // start: the file holds the time the recorder was not paused, and no more.
    QElapsedTimer recording;
    recording.start();
    runTask(recorder->start(path));
    sink->play(Sound::tone(440, 1.0));
    // What is still on its way is recorded before the pause: the tone and a
    // quiet block after it have been written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toneWritten.load(); }, 30000));
    recorder->pause();
    QElapsedTimer paused;
    paused.start();
    recorder->pause(); // a second pause changes nothing
    {
        SystemAudioTestListener listener(sink->sinkName());
        sink->play(Sound::tone(880, 2.0));
        // The paused tone has passed through the sound server before the resume.
        ASSERT_TRUE(QTest::qWaitFor([&] { return listener.tonePassed(); }, 30000));
    }
    const double pausedSeconds = double(paused.elapsed()) / 1000.0;
    recorder->resume();
    sink->play(Sound::tone(660, 1.0));
    ASSERT_EQ(runTask(recorder->stop()), path);
    const double recordingSeconds = double(recording.elapsed()) / 1000.0;
    const auto samples = KestraneTestSupport::decodeToMono48k(path);
    EXPECT_GT(Sound::peakLevel(samples, 440), 0.1);
    EXPECT_GT(Sound::peakLevel(samples, 660), 0.1);
    EXPECT_LT(Sound::peakLevel(samples, 880), 0.03);
    // A gap would add the 2.4 s or more of the pause; the second allowed is the stream's latency.
    EXPECT_LT(double(samples.size()) / 48000.0, recordingSeconds - pausedSeconds + 1.0)
        << "recorded for " << recordingSeconds << " s, paused for " << pausedSeconds << " s";
}

// A pause and a resume made while the recorder's thread is held up, with what
// was recorded before the pause still on its way: the pause neither waits for
// that thread nor drops what came before it, and what played in between stays
// out while all that follows the resume is in.
TEST_F(SystemAudioRecorderTests, APauseAndResumeWhileTheStreamLagsKeepTheirMoments)
{
    holdAtFirstTone();
    ASSERT_TRUE(recordToneHeldAtTheServer(1.5));
    recorder->pause();
    {
        SystemAudioTestListener listener(sink->sinkName());
        sink->startPlaying(Sound::tone(880, 1.0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return listener.tonePassed(); }, 30000));
    }
    recorder->resume();
    {
        SystemAudioTestListener listener(sink->sinkName());
        sink->startPlaying(Sound::tone(660, 1.5));
        ASSERT_TRUE(QTest::qWaitFor([&] { return listener.tonePassed(); }, 30000));
    }
    release.release();
    ASSERT_EQ(runTask(recorder->stop()), path);

    const auto samples = KestraneTestSupport::decodeToMono48k(path);
    EXPECT_LT(Sound::peakLevel(samples, 880), 0.03) << "what played during the pause is in the file";
    // Each tone whole: a second inside it keeps its level and phase.
    for (const double frequency : {440.0, 660.0}) {
        const double start = Sound::firstHeard(samples, frequency);
        ASSERT_GE(start, 0) << frequency << " Hz is missing";
        const auto from = std::int64_t((start + 0.2) * 48000);
        ASSERT_LE(from + 48000, std::int64_t(samples.size())) << "the file ends inside the " << frequency << " Hz tone";
        EXPECT_GT(KestraneTestSupport::toneLevel(samples.data() + from, 48000, 48000, frequency), 0.25)
            << "the " << frequency << " Hz tone is cut";
    }
}

// The recorder's own thread held up for the length of a tone, as a loaded
// machine may hold it: the sound server keeps what it could not deliver, and
// the file still holds the tone whole, every block of it in order.
TEST_F(SystemAudioRecorderTests, AStalledRecorderThreadLosesNoBlock)
{
    std::binary_semaphore release{0};
    std::atomic<bool> stalled{false};
    recorder->onLiveAudio = [&](const QByteArray& pcm) {
        if (!stalled.load() && systemAudioTestLevel(pcm) > 0.1) {
            stalled = true;
            release.acquire();
        }
    };
    SystemAudioTestListener listener(sink->sinkName());
    runTask(recorder->start(path));
    sink->startPlaying(Sound::tone(440, 2.0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.load(); }, 30000));
    // The whole tone has passed through the sound server while the recorder sat.
    const bool passed = QTest::qWaitFor([&] { return listener.tonePassed(); }, 30000);
    release.release();
    ASSERT_TRUE(passed);
    sink->waitForPlayback();
    ASSERT_EQ(runTask(recorder->stop()), path);

    const auto samples = KestraneTestSupport::decodeToMono48k(path);
    const double start = Sound::firstHeard(samples, 440);
    ASSERT_GE(start, 0);
    // One stretch of a second and a half inside the tone: a block dropped
    // in it would break the tone's phase and take the level far down.
    const auto from = std::int64_t((start + 0.25) * 48000);
    ASSERT_LE(from + 72000, std::int64_t(samples.size())) << "the file ends before the tone does";
    EXPECT_GT(KestraneTestSupport::toneLevel(samples.data() + from, 72000, 48000, 440), 0.25);
}

TEST_F(SystemAudioRecorderTests, AnOutputThatGoesAwayIsReportedAndItsFileStillReturned)
{
    runTask(recorder->start(path));
    sink->play(Sound::tone(440, 1.0));
    // The tone is in the file before the output goes: what the server still
    // held for the recorder goes with the output.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toneWritten.load(); }, 30000));
    sink->unload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return unexpectedStops.load() > 0; }, 30000));
    const auto file = runTask(recorder->stop());
    // The stream is stopped now: nothing of it can report any more.
    EXPECT_EQ(unexpectedStops.load(), 1);
    ASSERT_EQ(file, path) << "the audio before the end stays in the mix";
    EXPECT_GT(Sound::peakLevel(KestraneTestSupport::decodeToMono48k(path), 440), 0.1);
}

TEST_F(SystemAudioRecorderTests, NoOutputMeansNoDisplayAndSilenceFreeStopsLeaveNoFile)
{
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    stale.close();
    SystemAudioRecorder missing(QStringLiteral("kestrane_test_no_such_output"));
    try {
        runTask(missing.start(path));
        ADD_FAILURE() << "start must fail without an output";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error, CaptureError::noDisplay());
    }
    EXPECT_FALSE(QFile::exists(path)) << "the previous file is already gone";
    EXPECT_EQ(runTask(missing.stop()), std::nullopt);

    // Never started: nothing to return.
    EXPECT_EQ(runTask(recorder->stop()), std::nullopt);
}

// A recorder dropped mid-recording (the application quitting) while its
// stream lags seconds behind: the dropping thread does not wait for what the
// server still holds for a file nobody will use. The stream's thread is held
// with the stream's lock from before the drop until the drop has told the
// stream; whoever takes the lock next, nothing more is handed on.
TEST_F(SystemAudioRecorderTests, ARecorderDroppedWhileItsStreamLagsDoesNotTakeInTheRest)
{
    std::atomic<bool> dropping{false};
    std::atomic<qint64> bytesWhileDropping{0};
    holdAtFirstTone([&](const QByteArray& pcm) {
        if (dropping.load())
            bytesWhileDropping += pcm.size();
    });
    ASSERT_TRUE(recordToneHeldAtTheServer(3.0));
    KestraneTestSupport::MessageLog log("kestrane.platform.audio");
    dropping = true;
    std::thread dropper([&] { recorder.reset(); });
    const bool told = QTest::qWaitFor(
        [&] {
            return log.contains(
                QStringLiteral("Record stream dropped while running; what the server still holds is left"));
        },
        30000);
    release.release();
    dropper.join();
    ASSERT_TRUE(told) << log.text().toStdString();
    // The server held about three seconds (288,000 bytes of live PCM).
    EXPECT_EQ(bytesWhileDropping.load(), 0) << "the drop took in what the server held";
}

// Live audio the stream recorded while its thread was held up: a hand-over
// asked then (the finish asks before live transcription stops) returns only
// once all of it has been handed on.
TEST_F(SystemAudioRecorderTests, AHandOverWaitsForTheLiveAudioTheServerStillHolds)
{
    std::atomic<qint64> handedOn{0};
    holdAtFirstTone([&](const QByteArray& pcm) { handedOn += pcm.size(); });
    ASSERT_TRUE(recordToneHeldAtTheServer(2.0));
    recorder->pause(); // as the finish does
    bool handedOver = false;
    auto handOver = [&]() -> QCoro::Task<void> {
        co_await recorder->handOverLiveAudio();
        handedOver = true;
    };
    auto handing = handOver();
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_FALSE(handedOver) << "returned while the stream's thread was held";
    release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver; }, 30000));
    // The two seconds of the tone (96 bytes of live PCM a millisecond) but its first block.
    EXPECT_GT(handedOn.load(), 96 * 1800);
    EXPECT_EQ(runTask(recorder->stop()), path);
}

// Taking in what the server holds at a stop ends at its deadline, however
// slowly it comes (here the server's answer itself waits behind the slow
// blocks), and says so.
TEST_F(SystemAudioRecorderTests, TakingInTheRestAtAStopEndsAtItsDeadline)
{
    std::atomic<bool> stopping{false};
    holdAtFirstTone([&](const QByteArray& pcm) {
        // A writer ten times slower than the sound (live PCM is 96 bytes a millisecond).
        if (stopping.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(pcm.size() / 96 * 10));
    });
    const bool passed = recordToneHeldAtTheServer(3.0);
    ASSERT_TRUE(passed);
    KestraneTestSupport::MessageLog log("kestrane.platform.audio");
    stopping = true;
    // Let go once the stop is under way, waiting for the held thread.
    QTimer::singleShot(0, [&] { release.release(); });
    QElapsedTimer stop;
    stop.start();
    EXPECT_EQ(runTask(recorder->stop()), path);
    // Taking in all of the three seconds held would take thirty.
    EXPECT_LT(stop.elapsed(), 25000);
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const KestraneTestSupport::MessageLog::Line& line) {
        return line.type == QtWarningMsg && line.text.startsWith(QStringLiteral("Record stream drain "));
    })) << log.text().toStdString();
}

} // namespace
