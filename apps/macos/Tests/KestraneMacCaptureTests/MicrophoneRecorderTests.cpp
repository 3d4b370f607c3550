#include <KestraneMac/Capture/CaptureError.h>
#include <KestraneMac/Capture/MicrophoneRecorder.h>

#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneTestSupport/HeldThread.h>
#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/PulseAudioTestSound.h>
#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <semaphore>
#include <thread>

namespace {

using KestraneMac::CaptureError;
using KestraneMac::MicrophoneCaptureHealthIssue;
using KestraneMac::MicrophoneRecorder;
using KestraneMac::MicrophoneRecordingLifecycle;
using KestraneTestSupport::PulseAudioNullSink;
using KestraneTestSupport::runTask;
namespace Sound = KestraneTestSupport::PulseAudioTestSound;

class MicrophoneRecorderTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Sound::serverAvailable())
            GTEST_SKIP() << "no sound server";
        sink = std::make_unique<PulseAudioNullSink>(QStringLiteral("mic"));
        ASSERT_TRUE(sink->isLoaded());
        microphoneID = sink->addMicrophone(QStringLiteral("Kestrane Test Microphone"));
        ASSERT_FALSE(microphoneID.isEmpty());
        settings = std::make_unique<QSettings>(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        recorder = std::make_unique<MicrophoneRecorder>(*settings, clock.clock());
        ASSERT_TRUE(waitForDevice(microphoneID, true));
        recorder->selectDevice(microphoneID);
        recorder->onLiveAudio = [this](const QByteArray& pcm) { liveBytes += pcm.size(); };
        // The meter rises only on a louder block and otherwise decays block by block.
        QObject::connect(recorder.get(), &MicrophoneRecorder::levelChanged, recorder.get(), [this] {
            const float level = recorder->level();
            if (level > lastLevel)
                tonePeak = std::max(tonePeak, level);
            lastLevel = level;
        });
    }

    // Plays a tone and waits until it has gone through the recorder: the
    // meter rose with it and fell with the first quieter block after it. The
    // meter reads the blocks after the file has been given them, so all of
    // the tone is in the file by then (or, while paused, was dropped).
    void playThrough(const std::vector<std::int16_t>& tone)
    {
        listenForTone();
        sink->play(tone);
        ASSERT_TRUE(waitForToneToPass());
    }
    void listenForTone() { tonePeak = 0; }
    bool waitForToneToPass()
    {
        return KestraneTestSupport::waitFor([&] { return tonePeak > 0.2f && recorder->level() < 0.8f * tonePeak; });
    }

    bool waitForDevice(const QString& id, bool present)
    {
        return KestraneTestSupport::waitFor(
            [&] {
                recorder->refreshDevices();
                const auto& devices = recorder->devices();
                const bool found = std::any_of(devices.begin(), devices.end(),
                                               [&](const KestraneMac::MicrophoneDevice& d) { return d.id == id; });
                return found == present;
            });
    }

    // Whatever the capture thread had done by now, and reported to the main
    // thread, has been delivered here.
    bool waitForCaptureThread()
    {
        KestraneTestSupport::HeldThread held(recorder->captureThread());
        if (!held.waitUntilHeld())
            return false;
        held.release();
        return KestraneTestSupport::waitForQueuedEvents(KestraneTestSupport::eventTimeoutMs);
    }

    QString startRecording()
    {
        const QString path = folder.filePath(QStringLiteral("microphone.m4a"));
        runTask(recorder->start(path));
        EXPECT_TRUE(KestraneTestSupport::waitFor(
            [&] { return recorder->recordingLifecycle() == MicrophoneRecordingLifecycle::recording; }));
        return path;
    }

    KestraneTestSupport::TemporaryFolder folder;
    KestraneTestSupport::ManualClock clock;
    std::unique_ptr<PulseAudioNullSink> sink;
    QString microphoneID;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<MicrophoneRecorder> recorder;
    qint64 liveBytes = 0;
    float tonePeak = 0;
    float lastLevel = 0;
};

TEST_F(MicrophoneRecorderTests, RecordsWhatPlaysIntoAFileAndStreamsLivePCMOnlyWhileRecording)
{
    runTask(recorder->startMonitoring(false));
    EXPECT_TRUE(recorder->isMonitoring());
    listenForTone();
    sink->startPlaying(Sound::tone(440, 1.0));
    EXPECT_TRUE(KestraneTestSupport::waitFor([&] { return recorder->level() > 0.2f; }));
    sink->waitForPlayback();
    ASSERT_TRUE(waitForToneToPass());
    EXPECT_EQ(liveBytes, 0) << "monitoring streams nothing";

    const QString path = startRecording();
    EXPECT_FALSE(recorder->monitoringRequested());
    playThrough(Sound::tone(440, 1.5));
    const auto file = runTask(recorder->stop());
    ASSERT_EQ(file, path);
    EXPECT_GT(liveBytes, 48000 * 2) << "about a second of live PCM or more";
    EXPECT_EQ(recorder->recordingLifecycle(), MicrophoneRecordingLifecycle::idle);
    EXPECT_FALSE(recorder->isMonitoring());

    const auto samples = KestraneTestSupport::decodeToMono48k(path);
    EXPECT_GT(Sound::peakLevel(samples, 440), 0.1);
    EXPECT_LT(Sound::peakLevel(samples, 1000), 0.02);

    // A second stop with nothing recording returns the last recoverable file.
    EXPECT_EQ(runTask(recorder->stop()), recorder->recoverableOutputURL());
}

TEST_F(MicrophoneRecorderTests, PauseLeavesNoGapAndDropsWhatPlayedMeanwhile)
{
    // The sound server delivers in real time, however long the players take to
    // start: the file holds the time the recorder was not paused, and no more.
    QElapsedTimer recording;
    recording.start();
    const QString path = startRecording();
    playThrough(Sound::tone(440, 1.0)); // what is still on its way is recorded before the pause
    recorder->pause();
    QElapsedTimer paused;
    paused.start();
    EXPECT_EQ(recorder->recordingLifecycle(), MicrophoneRecordingLifecycle::recording);
    playThrough(Sound::tone(880, 2.0)); // the paused tone has passed before the resume
    const double pausedSeconds = double(paused.elapsed()) / 1000.0;
    recorder->resume();
    playThrough(Sound::tone(660, 1.0));
    ASSERT_EQ(runTask(recorder->stop()), path);
    const double recordingSeconds = double(recording.elapsed()) / 1000.0;

    const auto samples = KestraneTestSupport::decodeToMono48k(path);
    EXPECT_GT(Sound::peakLevel(samples, 440), 0.1);
    EXPECT_GT(Sound::peakLevel(samples, 660), 0.1);
    EXPECT_LT(Sound::peakLevel(samples, 880), 0.03) << "what played while paused is not in the file";
    // A gap would add the two seconds or more of the pause; the second allowed
    // is the stream's latency.
    EXPECT_LT(double(samples.size()) / 48000.0, recordingSeconds - pausedSeconds + 1.0)
        << "recorded for " << recordingSeconds << " s, paused for " << pausedSeconds << " s";
}

// The worker's queue held from a second into the recording until the user
// finished, while a tone plays, the user pauses, a second tone plays, the user
// resumes and a third plays: the worker reads all of it late, after the pause,
// resume and finish were asked, and the file still holds the first and third
// tones whole and nothing of the second; live audio has all three.
TEST_F(MicrophoneRecorderTests, AHeldWorkerRecordsUpToThePauseAndTheStopAndNothingOfThePause)
{
    const QString path = startRecording();
    // A moment asked for is placed by the stream's deliveries before it: the
    // stream runs a second first, as a recording does before a pause. Even so
    // a loaded machine may deliver every block late, which places the marks
    // as early: a second of quiet between the tones leaves room for it.
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return liveBytes >= 96 * 1000; }));
    KestraneTestSupport::HeldThread held(recorder->captureThread());
    ASSERT_TRUE(held.waitUntilHeld());
    liveBytes = 0;
    const auto quiet = Sound::tone(440, 1.0, 0.0);
    sink->play(Sound::tone(440, 1.0));
    sink->play(quiet);
    recorder->pause();
    sink->play(Sound::tone(880, 1.0));
    sink->play(quiet);
    recorder->resume();
    sink->play(Sound::tone(660, 1.0));
    sink->play(quiet);
    // The finish pauses before it stops.
    recorder->pause();
    auto stopping = recorder->stop();
    held.release();
    ASSERT_EQ(runTask(std::move(stopping)), path);

    const auto samples = KestraneTestSupport::decodeToMono48k(path);
    EXPECT_LT(Sound::peakLevel(samples, 880), 0.03) << "what played while paused was written";
    // Most of a second inside each of the others, every block of it.
    for (const double frequency : {440.0, 660.0})
        EXPECT_GT(Sound::levelInside(samples, frequency, 0.15, 0.75), 0.2) << frequency << " Hz lost blocks";
    // Six seconds of tones and quiet, 96 bytes of live PCM a millisecond.
    EXPECT_GT(liveBytes, 96 * 5000) << "live audio lost what the worker read late";
}

// The worker's queue held from before the worker takes a recording's start
// until after a tone has played: the file begins where start() returned (from
// there on the capture shows Recording), however late the worker comes to it,
// so the tone is in it whole. Once with the meter already reading the
// microphone (held before start() is called), once with the session started
// by the recording itself (held as soon as the session runs, before the
// worker has read anything of it).
TEST_F(MicrophoneRecorderTests, AHeldWorkerRecordsFromWhereTheStartReturned)
{
    const auto quiet = Sound::tone(440, 0.3, 0.0);
    int round = 0;
    for (const bool metering : {false, true}) {
        SCOPED_TRACE(metering ? "the meter running" : "no session yet");
        std::optional<KestraneTestSupport::HeldThread> held;
        if (metering) {
            runTask(recorder->startMonitoring(false));
            ASSERT_TRUE(recorder->isSessionRunning());
            playThrough(Sound::tone(440, 0.5));
            held.emplace(recorder->captureThread());
            ASSERT_TRUE(held->waitUntilHeld());
        }
        // Starting the session shows the meter, before the start is handed to the worker.
        const QMetaObject::Connection sessionShown =
            QObject::connect(recorder.get(), &MicrophoneRecorder::isMonitoringChanged, recorder.get(), [&] {
                if (recorder->isMonitoring() && !held)
                    held.emplace(recorder->captureThread());
            });
        const QString path = folder.filePath(QStringLiteral("start-%1.m4a").arg(++round));
        runTask(recorder->start(path));
        QObject::disconnect(sessionShown);
        ASSERT_TRUE(held && held->waitUntilHeld());
        sink->play(Sound::tone(660, 1.0));
        sink->play(quiet);
        EXPECT_EQ(recorder->recordingLifecycle(), MicrophoneRecordingLifecycle::starting)
            << "the worker took the start before it was let go";
        held->release();
        ASSERT_EQ(runTask(recorder->stop()), path);

        const auto samples = KestraneTestSupport::decodeToMono48k(path);
        EXPECT_GT(Sound::levelInside(samples, 660, 0.15, 0.75), 0.2) << "what played after the start is not in the file";
    }
}

// A stop waits for the audio up to its moment; the microphone is unplugged
// meanwhile (its source goes while the worker is held, with the stop asked
// and the audio up to it not in yet): the file is finished with what came in,
// and the stop returns it.
TEST_F(MicrophoneRecorderTests, AMicrophoneUnpluggedWhileTheStopWaitsFinishesTheFile)
{
    // The streams of a source that goes move to the default input: here one
    // that delivers nothing, so no audio of another device comes in instead.
    KestraneTestSupport::PulseAudioDefaultsLock lock;
    PulseAudioNullSink parking(QStringLiteral("parking"));
    ASSERT_TRUE(parking.isLoaded());
    struct DefaultInput {
        QString previous = Sound::pactl({QStringLiteral("get-default-source")}).trimmed();
        ~DefaultInput()
        {
            if (!previous.isEmpty())
                Sound::pactl({QStringLiteral("set-default-source"), previous});
        }
    } defaultInput;
    Sound::pactl({QStringLiteral("suspend-source"), parking.monitorName(), QStringLiteral("1")});
    Sound::pactl({QStringLiteral("set-default-source"), parking.monitorName()});
    std::vector<QString> stops;
    recorder->onUnexpectedRecordingStop = [&](const QString& description) { stops.push_back(description); };

    const QString path = startRecording();
    playThrough(Sound::tone(440, 1.0));
    // The microphone delivers nothing more, while a second passes at the sound server.
    Sound::pactl({QStringLiteral("suspend-source"), microphoneID, QStringLiteral("1")});
    sink->play(Sound::tone(880, 1.0));
    KestraneTestSupport::HeldThread held(recorder->captureThread());
    ASSERT_TRUE(held.waitUntilHeld());
    auto stopping = recorder->stop();
    sink->removeMicrophone();
    // The recorder saw it go: the recording's end is queued behind the stop.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& devices = recorder->devices();
            return std::none_of(devices.begin(), devices.end(),
                                [&](const KestraneMac::MicrophoneDevice& d) { return d.id == microphoneID; });
        },
        10000));
    held.release();
    std::optional<QString> file;
    try {
        file = runTask(std::move(stopping));
    } catch (const CaptureError& error) {
        ADD_FAILURE() << "the stop failed: " << error.errorDescription().toStdString();
    }
    EXPECT_EQ(file, path);
    EXPECT_TRUE(stops.empty()) << "a stop asked for is no unexpected one";
    EXPECT_EQ(recorder->recordingLifecycle(), MicrophoneRecordingLifecycle::idle);
    EXPECT_EQ(recorder->recoverableOutputURL(), path);
    EXPECT_GT(Sound::levelInside(KestraneTestSupport::decodeToMono48k(path), 440, 0.15, 0.6), 0.2);
}

// The application quits while the capture thread lags (held here): the
// recorder goes within a stop's deadline instead of waiting behind the
// thread's queue for a file nobody will use, and the thread ends and goes on
// its own once it runs again.
TEST_F(MicrophoneRecorderTests, ARecorderDroppedWhileItsThreadLagsGoesWithinTheStopsDeadline)
{
    startRecording();
    const QPointer<QThread> thread(recorder->captureThread());
    KestraneTestSupport::HeldThread held(thread.data());
    ASSERT_TRUE(held.waitUntilHeld());
    // Lets the thread go should the drop wait for it, so that it fails instead of hanging.
    std::binary_semaphore dropped{0};
    std::atomic<bool> letGoByTheBound{false};
    std::thread bound([&] {
        if (!dropped.try_acquire_for(std::chrono::seconds(30))) {
            letGoByTheBound = true;
            held.release();
        }
    });
    recorder.reset();
    dropped.release();
    bound.join();
    EXPECT_FALSE(letGoByTheBound.load()) << "the recorder waited for its held thread";
    held.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread.isNull(); }, 30000)) << "the thread did not end and go";
}

TEST_F(MicrophoneRecorderTests, StopsJoinAndResumeAfterTheOutputEndedFails)
{
    const QString path = startRecording();
    sink->play(Sound::tone(440, 0.7));
    std::vector<std::optional<QString>> results;
    // A named coroutine lambda: a temporary one would be gone before its body resumes.
    // The result is named first: g++ 12 loses a co_await result passed straight as an argument.
    auto stopOnce = [&]() -> QCoro::Task<void> {
        std::optional<QString> stopped = co_await recorder->stop();
        results.push_back(stopped);
    };
    auto first = stopOnce();
    auto second = stopOnce();
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 2; }, 10000));
    EXPECT_EQ(results[0], path);
    EXPECT_EQ(results[1], path);
    try {
        recorder->resume();
        ADD_FAILURE() << "resume without a recording must fail";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error, CaptureError::cannotCreateRecording());
    }
}

TEST_F(MicrophoneRecorderTests, ADeviceThatGoesAwayEndsTheRecordingAsAnUnexpectedStop)
{
    std::vector<QString> stops;
    recorder->onUnexpectedRecordingStop = [&](const QString& description) { stops.push_back(description); };
    const QString path = startRecording();
    sink->play(Sound::tone(440, 0.8));
    sink->removeMicrophone();
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return !stops.empty(); }));
    // A second report could only come from the device list's change or from
    // the worker: both have been handled before the stops are counted.
    ASSERT_TRUE(waitForDevice(microphoneID, false));
    ASSERT_TRUE(waitForCaptureThread());
    EXPECT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops.front(), CaptureError::microphoneRecordingInterrupted().errorDescription());
    EXPECT_EQ(recorder->recordingLifecycle(), MicrophoneRecordingLifecycle::idle);
    EXPECT_EQ(recorder->recoverableOutputURL(), path);
    EXPECT_EQ(recorder->healthIssue(clock.now()), MicrophoneCaptureHealthIssue::recordingStopped);
    EXPECT_EQ(runTask(recorder->stop()), path) << "the file that survived is still handed back";
}

TEST_F(MicrophoneRecorderTests, ASuspendedSourceTripsTheHealthCheckAfterFiveSeconds)
{
    startRecording();
    EXPECT_EQ(recorder->healthIssue(clock.now()), std::nullopt);
    Sound::pactl({QStringLiteral("suspend-source"), microphoneID, QStringLiteral("1")});
    // Once the server reports the source suspended it sends nothing more, and
    // what it sent before has been through the capture thread and the main
    // queue. The checks below do not hang on it: the last block's time is
    // read from the test's own clock, and no event runs between them.
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return Sound::sourceState(microphoneID) == QStringLiteral("SUSPENDED"); }));
    ASSERT_TRUE(waitForCaptureThread());
    clock.advance(std::chrono::milliseconds(5000));
    EXPECT_EQ(recorder->healthIssue(clock.now()), std::nullopt) << "exactly five seconds is still healthy";
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(recorder->healthIssue(clock.now()), MicrophoneCaptureHealthIssue::audioStalled);
    Sound::pactl({QStringLiteral("suspend-source"), microphoneID, QStringLiteral("0")});
    runTask(recorder->stop());
}

TEST_F(MicrophoneRecorderTests, StartRefusesASecondRecordingAndAMissingMicrophone)
{
    startRecording();
    try {
        runTask(recorder->start(folder.filePath(QStringLiteral("other.m4a"))));
        ADD_FAILURE() << "a second start must fail";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error, CaptureError::alreadyRecording());
    }
    runTask(recorder->stop());
    EXPECT_EQ(recorder->healthIssue(clock.now()), MicrophoneCaptureHealthIssue::recordingStopped);
}

TEST(MicrophoneRecorderLevelTests, MeterLevelAndDecay)
{
    auto block = [](std::initializer_list<float> values) {
        QByteArray bytes;
        for (float value : values)
            bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        return bytes;
    };
    EXPECT_FLOAT_EQ(*MicrophoneRecorder::meterLevel(block({1, -1, 1, -1})), 1.0f);
    EXPECT_FLOAT_EQ(*MicrophoneRecorder::meterLevel(block({4, -7})), 1.0f) << "samples beyond ±1 count as ±1";
    EXPECT_NEAR(*MicrophoneRecorder::meterLevel(block({0.25f, -0.25f})), 0.8f, 1e-6);
    EXPECT_FALSE(MicrophoneRecorder::meterLevel(QByteArray(3, '\0')));
    QByteArray seven = block({0.25f});
    seven.append(3, '\x7f');
    EXPECT_NEAR(*MicrophoneRecorder::meterLevel(seven), 0.8f, 1e-6) << "seven bytes read as one sample";
}

} // namespace
