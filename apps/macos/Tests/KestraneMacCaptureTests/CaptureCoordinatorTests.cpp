/*
 * Drives a capture coordinator through whole recordings on a real sound server, from permission
 * prompts to the mixed file, and skips when no server is there. A harness supplies the coordinator
 * with a clock moved by hand, a scripted permission client, a recording bridge and virtual sound
 * devices. Audio arrives in real time while durations and offsets come from the harness clock, so
 * tests wait for actual bytes but advance the clock for elapsed time. They play distinct tones
 * into the microphone and the output, then look for those frequencies in the files to tell which
 * source was recorded and when. Failure tests check what stays behind: recorders and monitoring
 * must end, while files needed for recovery remain.
 */
#include <KestraneMacTestSupport/CaptureCoordinatorTestSupport.h>

#include <KestraneMac/Capture/CaptureError.h>

#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/HeldThread.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using CaptureCoordinatorTestSupport::CoordinatorHarness;
using KestraneMac::CaptureError;
using KestraneMac::CaptureMode;
using KestraneMac::CapturePermissionKind;
using KestraneMac::CapturePhase;
using KestraneMac::LiveMeetingAudioSource;
using KestraneMac::MacCapabilityRequestResult;
using KestraneTestSupport::runTask;
namespace Sound = KestraneTestSupport::PulseAudioTestSound;

// Gives each test a fresh harness. A skip or a failed assertion in SetUp keeps the test body from
// running, so bodies can use the coordinator without checking it.
class CaptureCoordinatorTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Sound::serverAvailable())
            GTEST_SKIP() << "no sound server";
        ASSERT_TRUE(harness.setUp());
    }
    // Dereferences the harness's pointer, so it must not be called before setUp() has succeeded or
    // after the coordinator was reset.
    KestraneMac::CaptureCoordinator& coordinator() { return *harness.coordinator; }
    // Lists the capture directories on disk. A missing parent directory also gives an empty list,
    // so an empty result holds both before the first capture and after the last one was removed.
    QStringList captureFolders()
    {
        return QDir(harness.folder.filePath(QStringLiteral("store/Kestrane Test/Captures"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    CoordinatorHarness harness;
};

TEST_F(CaptureCoordinatorTests, AMeetingRecordsBothSourcesAndMixesThemAtTheirOffsets)
{
    // Must be set before start(). It moves the clock between the two recorders' starts, which
    // gives the output a known offset of 250 ms against the microphone's 0.
    harness.beforeSystemAudioStarts = [&] { harness.clock.advance(std::chrono::milliseconds(250)); };
    // The title has outer spaces and the note is nothing but whitespace. The captured file must
    // carry a trimmed title and no note, while the coordinator and the meeting context keep the
    // title as typed.
    coordinator().setTitle(QStringLiteral("  Weekly sync "));
    coordinator().setNote(QStringLiteral(" \n "));
    runTask(coordinator().start());
    ASSERT_TRUE(coordinator().phase().is<CapturePhase::Recording>());
    EXPECT_EQ(harness.client->prompts,
              (std::vector{CapturePermissionKind::microphone, CapturePermissionKind::systemAudio}));
    EXPECT_TRUE(coordinator().isActivityHeld());
    EXPECT_TRUE(coordinator().isMetering());
    EXPECT_TRUE(coordinator().isHealthMonitoring());
    EXPECT_EQ(coordinator().liveAudioStartMilliseconds(LiveMeetingAudioSource::system), 250);
    EXPECT_EQ(coordinator().liveAudioStartMilliseconds(LiveMeetingAudioSource::microphone), 0);
    EXPECT_EQ(harness.bridge.calls, std::vector{QStringLiteral("begin")});
    // Recording is the phase, not proof that audio is arriving. Tones played before the recorders
    // write could be missing from the files.
    ASSERT_TRUE(harness.waitUntilRecordingWrites());

    EXPECT_EQ(coordinator().microphone().activeDeviceName(), QStringLiteral("Coordinator Test Mic"));
    // The microphone's tone first, until it was recorded; the output's after it.
    ASSERT_TRUE(harness.playUntilRouted(harness.microphoneSink, LiveMeetingAudioSource::microphone, 440));
    ASSERT_TRUE(harness.playUntilRouted(harness.outputSink, LiveMeetingAudioSource::system, 1000));
    const KestraneMac::CapturedFile captured = runTask(coordinator().finish());

    EXPECT_EQ(coordinator().phase(), CapturePhase(CapturePhase::Queued{captured.id}));
    EXPECT_EQ(captured.title, QStringLiteral("Weekly sync"));
    EXPECT_EQ(captured.note, std::nullopt);
    EXPECT_EQ(captured.mode, CaptureMode::meeting);
    // The order is fixed as system audio first, microphone second. The lookups by index below rely
    // on it.
    ASSERT_EQ(captured.audioSources.size(), 2u);
    EXPECT_EQ(captured.audioSources[0].kind, KestraneMac::CaptureAudioSourceKind::system);
    EXPECT_EQ(captured.audioSources[0].offsetMilliseconds, 250);
    EXPECT_EQ(captured.audioSources[1].kind, KestraneMac::CaptureAudioSourceKind::microphone);
    EXPECT_EQ(captured.audioSources[1].offsetMilliseconds, 0);
    ASSERT_TRUE(captured.captureContext);
    EXPECT_EQ(captured.captureContext->captureKind, QStringLiteral("online_meeting"));
    EXPECT_EQ(captured.captureContext->meetingTitle, QStringLiteral("  Weekly sync "));
    EXPECT_EQ(QFileInfo(captured.url).fileName(), QStringLiteral("capture.m4a"));
    EXPECT_EQ(captured.fileSize, QFileInfo(captured.url).size());

    // Both tones are in the mix, each where its own recording puts it moved
    // by the recording's offset: the microphone's first, the output's after it.
    const auto mixed = KestraneTestSupport::decodeToMono48k(captured.url);
    const double microphoneTone = Sound::firstHeard(mixed, 440);
    const double outputTone = Sound::firstHeard(mixed, 1000);
    // Stops here if a tone was not found, so that a not-found result does not enter the
    // comparisons of times.
    ASSERT_GE(microphoneTone, 0);
    ASSERT_GE(outputTone, 0);
    EXPECT_GT(outputTone, microphoneTone);
    const double outputInItsFile = Sound::firstHeard(
        KestraneTestSupport::decodeToMono48k(captured.audioSources[0].localFilePath), 1000);
    const double microphoneInItsFile = Sound::firstHeard(
        KestraneTestSupport::decodeToMono48k(captured.audioSources[1].localFilePath), 440);
    ASSERT_GE(outputInItsFile, 0);
    ASSERT_GE(microphoneInItsFile, 0);
    // A tone at 1.00 s in the output's own file is expected at 1.25 s in the mix, within 0.06 s. A
    // mix that ignored the offset would put it at 1.00 s and fail, as the tolerance is far smaller
    // than the shift.
    EXPECT_NEAR(outputTone, outputInItsFile + 0.25, 0.06);
    EXPECT_NEAR(microphoneTone, microphoneInItsFile, 0.06);

    // Everything stopped; the folder now belongs to the queued capture; live audio flowed from both.
    EXPECT_FALSE(coordinator().isActivityHeld());
    EXPECT_FALSE(coordinator().isMetering());
    EXPECT_FALSE(coordinator().isHealthMonitoring());
    EXPECT_EQ(coordinator().systemAudioRecorder(), nullptr);
    // The coordinator lets go of the capture's id, yet the folder named after that id stays on
    // disk for the queued capture.
    EXPECT_EQ(coordinator().activeID(), std::nullopt);
    EXPECT_EQ(coordinator().title(), QStringLiteral("  Weekly sync "));
    EXPECT_EQ(captureFolders(), QStringList{KestraneFoundation::upperUUIDString(captured.id)});
    EXPECT_GT(harness.routed->microphoneBytes, 0);
    EXPECT_GT(harness.routed->systemBytes, 0);

    // A second finish is refused without touching the phase.
    EXPECT_THROW(runTask(coordinator().finish()), CaptureError);
    EXPECT_TRUE(coordinator().phase().is<CapturePhase::Queued>());
}

// The computer's sound ends where the user finished, also when the
// microphone's last audio is slow to come in (its thread held here): what
// plays while the finish waits for the microphone is not in the recording.
TEST_F(CaptureCoordinatorTests, AMeetingsSoundOutputEndsWhereTheFinishWasAsked)
{
    runTask(coordinator().start());
    ASSERT_TRUE(harness.waitUntilRecordingWrites());
    ASSERT_TRUE(harness.playUntilRouted(harness.outputSink, LiveMeetingAudioSource::system, 440));
    harness.outputSink.play(Sound::tone(440, 1.0));

    // Blocks the microphone's capture thread so that finish() has to wait for it. Without the hold
    // the finish could complete before the second tone plays, and the test would show nothing.
    KestraneTestSupport::HeldThread held(coordinator().microphone().captureThread());
    ASSERT_TRUE(held.waitUntilHeld());
    // The call runs up to its first wait and returns a pending task. The phase is already
    // Finalizing at that point, which marks the moment the output's recording has to end.
    auto finishing = coordinator().finish();
    ASSERT_TRUE(coordinator().phase().is<CapturePhase::Finalizing>());
    // A different frequency from the one before the finish, so that audio from either side of that
    // moment can be told apart in one file.
    harness.outputSink.play(Sound::tone(880, 1.0));
    held.release();
    const KestraneMac::CapturedFile captured = runTask(std::move(finishing));

    ASSERT_EQ(captured.audioSources.size(), 2u);
    ASSERT_EQ(captured.audioSources[0].kind, KestraneMac::CaptureAudioSourceKind::system);
    const auto output = KestraneTestSupport::decodeToMono48k(captured.audioSources[0].localFilePath);
    // Shows that the file does hold the output's sound. Without this check an empty recording
    // would also pass the 880 Hz test below.
    EXPECT_GT(Sound::peakLevel(output, 440), 0.1);
    EXPECT_LT(Sound::peakLevel(output, 880), 0.03) << "what played after the finish is in the recording";
}

// Walks one coordinator through a refused finish, a denied permission, a good start, a refused
// second start and a cancel. Each step begins from what the last one left, so a leftover from the
// denied start would show up in the later checks.
TEST_F(CaptureCoordinatorTests, StartGuardsAndPermissionFailuresLeaveNothingBehind)
{
    EXPECT_THROW(runTask(coordinator().finish()), CaptureError);
    EXPECT_TRUE(coordinator().phase().is<CapturePhase::Idle>());

    // The denial is scripted both as the answer to the prompt and as the current state, so the
    // client tells the same story whichever is asked.
    harness.client->answers[CapturePermissionKind::systemAudio] = MacCapabilityRequestResult::denied;
    harness.client->current[CapturePermissionKind::systemAudio] = KestraneMac::MacCapabilityState::denied;
    runTask(coordinator().start());
    EXPECT_EQ(coordinator().phase(),
              CapturePhase(CapturePhase::Failed{CaptureError::systemAudioPermissionDenied().errorDescription()}));
    // The microphone is asked for first and granted; the failure comes from the second prompt. The
    // start must still undo everything, including the capture folder.
    EXPECT_EQ(harness.client->prompts,
              (std::vector{CapturePermissionKind::microphone, CapturePermissionKind::systemAudio}));
    EXPECT_TRUE(captureFolders().isEmpty());
    EXPECT_FALSE(coordinator().isActivityHeld());

    // A microphone-only capture asks only for the microphone and still opens the speaker window.
    harness.client->prompts.clear();
    coordinator().setMode(CaptureMode::microphone);
    runTask(coordinator().start());
    ASSERT_TRUE(coordinator().phase().is<CapturePhase::Recording>());
    EXPECT_EQ(harness.client->prompts, std::vector{CapturePermissionKind::microphone});
    EXPECT_EQ(coordinator().systemAudioRecorder(), nullptr);
    EXPECT_TRUE(harness.bridge.activeCaptureStartedAt.has_value());

    // Starting again reports alreadyRecording and leaves the capture running.
    const CapturePhase running = coordinator().phase();
    // Catches the error instead of using EXPECT_THROW so that the exact error can be compared, not
    // just its type.
    try {
        runTask(coordinator().start());
        ADD_FAILURE() << "a second start must be refused";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error, CaptureError::alreadyRecording());
    }
    EXPECT_EQ(coordinator().phase(), running);
    EXPECT_TRUE(coordinator().isHealthMonitoring());

    // Cancelling deletes the folder, keeps what was typed and ends idle.
    coordinator().setTitle(QStringLiteral("Kept"));
    runTask(coordinator().cancel());
    EXPECT_TRUE(coordinator().phase().is<CapturePhase::Idle>());
    EXPECT_TRUE(captureFolders().isEmpty());
    EXPECT_EQ(coordinator().title(), QStringLiteral("Kept"));
    EXPECT_FALSE(harness.bridge.activeCaptureStartedAt.has_value());
    EXPECT_FALSE(coordinator().isActivityHeld());
}

// Checks the pause arithmetic first and then an input that disappears during a pause. The repeated
// pause and the early resume must have no effect, which the bridge's list of calls shows.
TEST_F(CaptureCoordinatorTests, PauseAndResumeFollowTheClockAndAnEndedOutputIsAnInterruption)
{
    coordinator().setMode(CaptureMode::inPerson);
    runTask(coordinator().start());
    ASSERT_TRUE(harness.waitUntilRecordingWrites());
    // A second of microphone audio recorded, enough for the mix to be usable.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The router's counters are filled while recording goes on, so they are read under its
            // mutex. 48000 samples of 2 bytes make the 96000 bytes of one second.
            QMutexLocker locker(&harness.routed->mutex);
            return harness.routed->microphoneBytes >= 48000 * 2;
        },
        60000));
    // Read after the start so that the later comparison can require the same start time: a resume
    // adds paused time and does not restart the capture.
    const QDateTime started = std::get<CapturePhase::Recording>(coordinator().phase().value).startedAt;
    coordinator().resume(); // not paused: nothing
    harness.clock.advance(std::chrono::seconds(10));
    coordinator().pause();
    coordinator().pause();
    harness.clock.advance(std::chrono::seconds(5));
    coordinator().resume();
    // The clock ran 10 s before the pause and 5 s during it. Just the 5 s count as paused, and the
    // second pause() neither restarts that span nor adds to it.
    EXPECT_EQ(coordinator().phase(), CapturePhase(CapturePhase::Recording{started, 5.0}));
    EXPECT_EQ(harness.bridge.calls,
              (std::vector{QStringLiteral("begin"), QStringLiteral("pause"), QStringLiteral("resume")}));

    // The microphone output ends while paused: resume reports it instead of failing with recorders running.
    std::vector<QString> interruptions;
    coordinator().onRecordingInterrupted = [&](const QString& message) { interruptions.push_back(message); };
    coordinator().pause();
    // The device goes while nothing is being recorded from it, so the loss is noticed in the
    // paused state. The resume that follows must leave the phase Paused and must not report the
    // loss again.
    harness.microphoneSink.removeMicrophone();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !interruptions.empty(); }, 10000));
    coordinator().resume();
    EXPECT_EQ(interruptions.size(), 1u) << "one report per capture";
    EXPECT_TRUE(coordinator().phase().is<CapturePhase::Paused>());
    EXPECT_FALSE(coordinator().isHealthMonitoring());
    // The model finishes the capture and keeps what was recorded.
    const auto captured = runTask(coordinator().finish());
    EXPECT_EQ(captured.audioSources.size(), 1u);
}

// No interruption handler is set here, unlike in the previous test. The coordinator then has to
// end the capture itself and put the reason into the Failed phase.
TEST_F(CaptureCoordinatorTests, AnInterruptionNobodyHandlesStopsEverythingBeforeFailing)
{
    coordinator().setMode(CaptureMode::meeting);
    runTask(coordinator().start());
    ASSERT_TRUE(harness.waitUntilRecordingWrites());
    harness.microphoneSink.play(Sound::tone(440, 0.7));
    // Saved before the failure to show that the same capture, not a new or empty id, remains
    // available for recovery.
    const auto id = coordinator().activeID();
    harness.outputSink.unload(); // the sound output goes away
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator().phase().is<CapturePhase::Failed>(); }, 10000));
    EXPECT_EQ(coordinator().phase(),
              CapturePhase(CapturePhase::Failed{KestraneMac::CaptureCoordinator::systemAudioInterruptionMessage}));
    EXPECT_EQ(coordinator().systemAudioRecorder(), nullptr);
    EXPECT_EQ(coordinator().microphone().recordingLifecycle(), KestraneMac::MicrophoneRecordingLifecycle::idle);
    EXPECT_FALSE(coordinator().isMetering());
    EXPECT_FALSE(coordinator().isHealthMonitoring());
    EXPECT_FALSE(coordinator().isActivityHeld());
    EXPECT_EQ(coordinator().activeID(), id) << "folder and files stay for recovery";
    // With no finished mix, the recoverable file is the one the microphone recorder offers.
    EXPECT_EQ(runTask(coordinator().recoverableFileURL()), coordinator().microphone().recoverableOutputURL());
    // The request names an id for the microphone alone, so one source comes back although a
    // meeting records two.
    EXPECT_EQ(coordinator()
                  .activeRecoveryAudioSources({{KestraneMac::CaptureAudioSourceKind::microphone, QUuid::createUuid()}})
                  .size(),
              1u);
}

// Uses a named pipe as a probe for which thread does the reading. Opening or reading a pipe blocks
// until the other end acts, so a lookup that is still pending right after the call must be waiting
// somewhere other than the main thread.
TEST_F(CaptureCoordinatorTests, LookingForRecoverableAudioDecodesOffTheMainThread)
{
    coordinator().setMode(CaptureMode::microphone);
    runTask(coordinator().start());
    ASSERT_TRUE(harness.waitUntilRecordingWrites());
    // Asked for to learn the capture's folder: the pipe goes beside the microphone's file, under
    // the name a finished mix has.
    const auto sources =
        coordinator().activeRecoveryAudioSources({{KestraneMac::CaptureAudioSourceKind::microphone, QUuid::createUuid()}});
    ASSERT_EQ(sources.size(), 1u);
    // The first place looked at is a pipe: reading it blocks until the test
    // writes, so a lookup that decoded on the calling thread would never
    // return from the call.
    const QByteArray pipe = QFileInfo(sources[0].localFilePath).dir().filePath(QStringLiteral("capture.m4a")).toLocal8Bit();
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);

    std::mutex mutex;
    std::condition_variable called;
    bool returned = false;
    // Only for the failing case: frees a blocked call so the test reports
    // instead of hanging.
    std::thread rescue([&] {
        // The flag is tested and waited on under the same mutex that guards its change, so a call
        // that returns before this thread starts waiting is noticed too.
        std::unique_lock lock(mutex);
        if (!called.wait_for(lock, std::chrono::minutes(2), [&] { return returned; })) {
            // Released before the open, which can block in turn until a reader appears. Opening
            // for writing and closing again gives a stuck reader an end of file.
            lock.unlock();
            ::close(::open(pipe.constData(), O_WRONLY));
        }
    });
    auto lookup = coordinator().recoverableFileURL();
    // Taken at once, before anything is written to the pipe. A later look could find the lookup
    // finished for other reasons.
    const bool pending = !lookup.isReady();
    {
        std::lock_guard lock(mutex);
        returned = true;
    }
    called.notify_all();
    // Joined before the assertion below, because a failed ASSERT returns from the function and
    // destroying a thread that is still joinable ends the program.
    rescue.join();
    ASSERT_TRUE(pending) << "the lookup blocked the main thread";

    // Opening for writing waits for the worker to open the pipe for reading.
    const int writer = ::open(pipe.constData(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // Nine bytes that are no audio, so the worker's read succeeds but decoding cannot. The lookup
    // must then move past the pipe and not offer it as the recording.
    ASSERT_EQ(::write(writer, "not audio", 9), 9);
    ::close(writer);
    const std::optional<QString> found = runTask(std::move(lookup));
    EXPECT_NE(found, QString::fromLocal8Bit(pipe)) << "what a pipe held is no recording";
    ::unlink(pipe.constData());
}

// Simulates a microphone that opens but delivers nothing, and checks that the health check allows
// some start-up time and then reports a single time.
TEST_F(CaptureCoordinatorTests, AMicrophoneThatNeverStartsTripsTheHealthCheckOnce)
{
    coordinator().setMode(CaptureMode::microphone);
    // Suspended before the start, so no audio can slip in and count as a working microphone.
    Sound::pactl({QStringLiteral("suspend-source"), harness.microphoneID, QStringLiteral("1")});
    std::vector<QString> interruptions;
    coordinator().onRecordingInterrupted = [&](const QString& message) { interruptions.push_back(message); };
    runTask(coordinator().start());
    ASSERT_TRUE(coordinator().phase().is<CapturePhase::Recording>());
    // No time has passed on the harness clock, so silence is still acceptable. After the 6 s
    // advance the same silence is a failure.
    coordinator().checkRecorderHealth();
    EXPECT_TRUE(interruptions.empty());
    harness.clock.advance(std::chrono::seconds(6));
    coordinator().checkRecorderHealth();
    // A second check in the same condition. The count of 1 below shows that the report is not
    // repeated on each check.
    coordinator().checkRecorderHealth();
    ASSERT_EQ(interruptions.size(), 1u);
    EXPECT_EQ(interruptions.front(), QStringLiteral("The microphone did not start recording. Kestrane stopped the "
                                                    "capture instead of continuing without audio."));
    EXPECT_FALSE(coordinator().isHealthMonitoring());
    // Undoes the suspension on the server before the capture is cancelled.
    Sound::pactl({QStringLiteral("suspend-source"), harness.microphoneID, QStringLiteral("0")});
    runTask(coordinator().cancel());
}

// A failure in one recorder's stop must not leave the other one running. The system audio's file
// has to survive so that the meeting can still be recovered.
TEST_F(CaptureCoordinatorTests, AFailingMicrophoneStopStillStopsTheSystemAudioFirst)
{
    runTask(coordinator().start());
    ASSERT_TRUE(harness.waitUntilRecordingWrites());
    harness.outputSink.play(Sound::tone(1000, 0.7));
    // Copied while the capture is active, when the optional is known to hold a value, and used for
    // both file paths below.
    const QString folder = *coordinator().activeDirectory();
    // The microphone's file vanishes under it: its stop fails.
    QFile::remove(QDir(folder).filePath(QStringLiteral("microphone.m4a")));
    try {
        runTask(coordinator().finish());
        ADD_FAILURE() << "finish must fail";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error, CaptureError::cannotFinalizeRecording());
    }
    EXPECT_TRUE(coordinator().phase().is<CapturePhase::Failed>());
    EXPECT_EQ(coordinator().systemAudioRecorder(), nullptr) << "system audio stopped too";
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("system.m4a"))));
    // The id stays after the failed finish, so the capture is still tied to the folder with the
    // remaining file.
    EXPECT_TRUE(coordinator().activeID().has_value());
}

// Follows photos, titles and speaker events through one microphone capture. It also checks that
// changes which alter nothing emit no signal.
TEST_F(CaptureCoordinatorTests, AttachmentsRecoveryAndSpeakerContext)
{
    // Refused because no capture is running, even though the list is empty.
    EXPECT_THROW(runTask(coordinator().addAttachments({})), CaptureError);
    coordinator().setMode(CaptureMode::microphone);
    coordinator().setTitle(QStringLiteral("Site walk"));
    runTask(coordinator().start());
    const QString photo = harness.folder.filePath(QStringLiteral("IMG_1.HEIC"));
    const QString plain = harness.folder.filePath(QStringLiteral("scan"));
    for (const QString& path : {photo, plain}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The content is no real picture, so the types checked below cannot come from decoding.
        // They follow the file name's extension, and a name without one is treated as JPEG.
        file.write("image");
    }
    // 90 s in, 30 of them paused.
    harness.clock.advance(std::chrono::seconds(30));
    coordinator().pause();
    harness.clock.advance(std::chrono::seconds(30));
    coordinator().resume();
    harness.clock.advance(std::chrono::seconds(30));
    runTask(coordinator().addAttachments({photo, plain}));
    ASSERT_EQ(coordinator().attachments().size(), 2u);
    const auto& first = coordinator().attachments()[0];
    EXPECT_EQ(first.fileName, QStringLiteral("IMG_1.HEIC"));
    EXPECT_EQ(first.mimeType, QStringLiteral("image/heic"));
    EXPECT_TRUE(first.localFilePath.endsWith(QStringLiteral(".heic")));
    // 30 s recorded, 30 s paused and 30 s recorded put the photo at 90 s on the clock but at 60 s,
    // or 60000 ms, in the audio. Counting the pause would place it beyond the sound it belongs to.
    EXPECT_EQ(first.captureOffsetMilliseconds, 60000);
    EXPECT_EQ(coordinator().attachments()[1].mimeType, QStringLiteral("image/jpeg"));
    EXPECT_TRUE(coordinator().attachments()[1].localFilePath.endsWith(QStringLiteral(".jpg")));
    EXPECT_EQ(KestraneMac::CaptureCoordinator::mimeType(QStringLiteral("HEIF")), QStringLiteral("image/heic"));
    EXPECT_EQ(KestraneMac::CaptureCoordinator::mimeType(QStringLiteral("png")), QStringLiteral("image/png"));

    QSignalSpy attachmentsChanged(&coordinator(), &KestraneMac::CaptureCoordinator::attachmentsChanged);
    // An id that matches no attachment must change nothing and emit nothing, so a stale upload
    // result cannot disturb the list.
    coordinator().markAttachmentUploaded(QUuid::createUuid(), QStringLiteral("m-0"));
    EXPECT_EQ(attachmentsChanged.count(), 0);
    coordinator().markAttachmentUploaded(first.id, QStringLiteral("m-1"));
    EXPECT_EQ(coordinator().attachments()[0].serverMediaID, QStringLiteral("m-1"));

    EXPECT_TRUE(coordinator().activeRecoveryAudioSources({}).empty());
    // A title alone does not make a context during a microphone capture. Once the bridge has a
    // speaker event, the same call returns one with both the title and the event.
    EXPECT_EQ(coordinator().liveMeetingCaptureContext(harness.clock.now()), std::nullopt);
    harness.bridge.events = {{QStringLiteral("Ada"), QStringLiteral("google_meet_active_speaker"), 0, 1000, {}, {}}};
    const auto context = coordinator().liveMeetingCaptureContext(harness.clock.now());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->meetingTitle, QStringLiteral("Site walk"));
    EXPECT_EQ(context->speakerEvents.size(), 1u);
    EXPECT_EQ(coordinator().captureContext(), context);

    QSignalSpy titleChanged(&coordinator(), &KestraneMac::CaptureCoordinator::titleChanged);
    // Setting the title to its current value must not emit a change.
    coordinator().setTitle(QStringLiteral("Site walk"));
    EXPECT_EQ(titleChanged.count(), 0);
    // Does nothing here because a capture is running; after the cancel the same call clears the
    // title. The mode is a choice that outlasts the reset.
    coordinator().reset();
    EXPECT_EQ(coordinator().title(), QStringLiteral("Site walk")) << "reset does nothing while recording";
    runTask(coordinator().cancel());
    coordinator().reset();
    EXPECT_TRUE(coordinator().title().isEmpty());
    EXPECT_EQ(coordinator().mode(), CaptureMode::microphone);
}

} // namespace

namespace {

// A router that, as it goes, waits a moment for live audio: a recorder still
// running then hands its audio to a router that is no longer there. The sound
// output's stream delivers every 20 ms, silence included.
class CaptureCoordinatorDepartingRouter final : public KestraneMac::LiveMeetingAudioRouter {
public:
    explicit CaptureCoordinatorDepartingRouter(std::shared_ptr<std::atomic<int>> late) : m_late(std::move(late)) {}
    ~CaptureCoordinatorDepartingRouter() override
    {
        // From here on, route() counts what arrives. The loop gives a running recorder up to 100
        // waits of 10 ms, about 1 s, which spans some 50 deliveries of 20 ms, and ends early at
        // the first late one.
        m_going = true;
        for (int waited = 0; waited < 100 && m_late->load() == 0; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void route(LiveMeetingAudioSource, QByteArray) override
    {
        if (m_going)
            ++*m_late;
    }
    void setHandler(Handler) override {}
    void reset() override {}

private:
    // Atomic because live audio arrives on other threads while the destroying thread sleeps.
    std::atomic<bool> m_going{false};
    // Shared with the test, which reads the count after this router is gone.
    std::shared_ptr<std::atomic<int>> m_late;
};

} // namespace

// Checks the order of destruction inside the coordinator: the recorders have to be stopped before
// the router they feed is destroyed. The router itself detects a breach by staying in its
// destructor long enough for late audio to reach it.
TEST(CaptureCoordinatorTeardownTests, ACoordinatorDroppedWhileAMeetingRecordsStopsItsRecordersBeforeItsRouter)
{
    if (!Sound::serverAvailable())
        GTEST_SKIP() << "no sound server";
    CoordinatorHarness harness;
    auto late = std::make_shared<std::atomic<int>>(0);
    // Has to be in place before setUp(), which builds the coordinator.
    harness.makeRouter = [late] { return std::make_unique<CaptureCoordinatorDepartingRouter>(late); };
    ASSERT_TRUE(harness.setUp());
    harness.coordinator->setMode(CaptureMode::meeting);
    runTask(harness.coordinator->start());
    ASSERT_TRUE(harness.coordinator->phase().is<CapturePhase::Recording>());
    // The system audio recorder must be running, since its steady stream is what would reveal a
    // wrong order even when nothing plays.
    ASSERT_NE(harness.coordinator->systemAudioRecorder(), nullptr);
    ASSERT_TRUE(harness.waitUntilRecordingWrites());
    // Destroys the coordinator in the middle of the recording, without a finish or cancel. With
    // the right order this takes the router's full wait of about a second.
    harness.coordinator.reset();
    EXPECT_EQ(late->load(), 0) << "live audio reached the router while it was being destroyed";
}
