// A capture from start to processed note, end to end: the model's verbs on a
// real coordinator recording a tone from the test sound server, the real live
// transcription client and audio router, the built local service.
#include <KestraneMacTestSupport/MacAppModelRecordingFixture.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/KilledChildProcess.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using KestraneFoundation::Json;
using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneMac::MacAppModel;
using KestraneTestSupport::runTask;

namespace {

// Records a 440 tone through the model and follows it to the processed note, checking the result
// in the service's log, its API answers and the decoded audio. recordPauseResumeFinish leaves
// captureID and artifactID in the fixture, and the first two tests use them to look up the results
// once the pending queue has drained. The third test takes its recording from a second process:
// the child at the bottom records and prints acknowledgements until it is killed. Its queue file
// has to be in place before login, because the recovered capture is expected as soon as login
// returns.
class MacAppModelCaptureEndToEnd : public MacAppModelTestSupport::RecordingModelFixture {
protected:
    void SetUp() override
    {
        RecordingModelFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the sink would be used on a half-built fixture.
        if (HasFatalFailure())
            return;
        audio.microphoneSink.startPlaying(KestraneTestSupport::PulseAudioTestSound::tone(440, 12));
    }
    void setLiving(bool living) { harness->switchLivingCaptures(living); }
    int logged(const QString& fragment)
    {
        // Counts matching lines, so a line holding the fragment twice still counts once. The match
        // is on a plain substring: a fragment ending in "status=2" covers 200 and 201 alike.
        return QString::fromUtf8(service->log()).split(QLatin1Char('\n')).filter(fragment).size();
    }
    // The processed recording of an artifact, decoded.
    std::vector<std::int16_t> processedRecording(const QString& artifact)
    {
        const Json record = get(QStringLiteral("/api/v3/artifacts/%1").arg(artifact))["artifact"];
        // An artifact without a recording address yields no samples, which the callers' check on
        // the sample count reports as a failure.
        if (!record.contains("viewUrl"))
            return {};
        const QUrl recording(QString::fromStdString(record["viewUrl"].get<std::string>()));
        // Only the path of the address is kept; the request goes out through the harness's own API
        // client.
        const QByteArray bytes = runTask(harness->api->requestData(recording.path(), "GET", std::nullopt, {}));
        const QString file = data.filePath(QStringLiteral("processed-%1.m4a").arg(artifact));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return {};
        out.write(bytes);
        // Closing flushes what QFile still buffers; the decoder opens the file by name and could
        // otherwise read a truncated recording.
        out.close();
        return KestraneTestSupport::decodeToMono48k(file);
    }
    // Records a few seconds of the tone with one pause, then finishes.
    void recordPauseResumeFinish(CaptureMode mode, bool living)
    {
        runTask(model().login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        ASSERT_TRUE(model().isAuthenticated());
        // The mode is switched before presentCapture, so the capture is set up and started in it.
        setLiving(living);
        ASSERT_EQ(model().livingCapturesEnabled(), living);
        model().presentCapture(mode);
        capture().setTitle(QStringLiteral("Pump room"));
        runTask(model().startConfiguredCapture());
        ASSERT_TRUE(capture().phase().is<CapturePhase::Recording>());
        // Recording can run before registration has delivered an artifact id, so the phase check
        // above is not enough for the dereference further down.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model().liveMeetingArtifactID().has_value(); }, 15000));
        // The seconds below are counted from the tone's first block: on a
        // loaded machine the sound server's stream may begin a while after
        // the recording did.
        ASSERT_TRUE(QTest::qWaitFor([&] { return capture().microphoneLevel() > 0.05f; }, 30000));
        // qWait keeps the event loop turning, which a plain sleep would not. The two recorded
        // stretches come to about six seconds, with half a second of pause between them.
        QTest::qWait(3000);
        model().toggleCapturePause();
        QTest::qWait(500);
        model().toggleCapturePause();
        QTest::qWait(3000);
        // Both ids are read while the capture is still active, since finishCapture takes the
        // coordinator back to Idle.
        captureID = *capture().activeID();
        artifactID = *model().liveMeetingArtifactID();
        runTask(model().finishCapture());
        ASSERT_TRUE(capture().phase().is<CapturePhase::Idle>());
    }

    QUuid captureID;
    QString artifactID;
};

} // namespace

TEST_F(MacAppModelCaptureEndToEnd, AnOrdinaryCaptureBecomesOneProcessedNoteHoldingTheTone)
{
    recordPauseResumeFinish(CaptureMode::microphone, false);
    EXPECT_EQ(get(QStringLiteral("/__local/capture-evaluations"), false)["evaluations"].size(), 1u);
    const Json state = get(QStringLiteral("/api/v3/artifacts/%1/live-meeting").arg(artifactID));
    EXPECT_TRUE(state["isFinal"].get<bool>());

    // Processing uploads the recording into the artifact made while recording.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().pendingCaptures().empty() && model().processingIDs().isEmpty(); }, 60000));
    // Counted only after processing is done: a second successful POST would mean that processing
    // made a note of its own instead of filling the one from registration.
    EXPECT_EQ(logged(QStringLiteral("method=POST path=/api/v3/artifacts status=2")), 1);
    const Json artifact = get(QStringLiteral("/api/v3/artifacts/%1").arg(artifactID))["artifact"];
    const std::vector<Json> tags = artifact["tags"].get<std::vector<Json>>();
    EXPECT_NE(std::find(tags.begin(), tags.end(), Json("macos-capture-" + KestraneFoundation::lowerUUIDString(captureID).toStdString())),
              tags.end());
    const std::vector<std::int16_t> samples = processedRecording(artifactID);
    // At 48,000 samples a second this asks for more than 144,000 samples, or three seconds, about
    // half of what was recorded.
    ASSERT_GT(samples.size(), 48000u * 3);
    EXPECT_GT(KestraneTestSupport::PulseAudioTestSound::peakLevel(samples, 440), 0.05);
}

TEST_F(MacAppModelCaptureEndToEnd, ALivingRecordingIsCreatedAndBegunOnceAndEndsFinished)
{
    recordPauseResumeFinish(CaptureMode::microphone, true);
    EXPECT_EQ(logged(QStringLiteral("method=POST path=/api/v4/captures status=2")), 1);
    // This fragment names no method, so the GET of the sessions below would match it too; the
    // count has to be taken before that request.
    EXPECT_EQ(logged(QStringLiteral("/sessions status=2")), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().pendingCaptures().empty() && model().processingIDs().isEmpty(); }, 90000));
    const QString planCapture = KestraneFoundation::lowerUUIDString(captureID);
    const Json sessions = get(QStringLiteral("/api/v4/captures/%1/sessions").arg(planCapture));
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
    EXPECT_EQ(sessions[0]["status"], "finished") << sessions.dump();
}

TEST_F(MacAppModelCaptureEndToEnd, ACaptureKilledWhileRecordingIsListedFailedAndProcessedWithItsTone)
{
    QProcessEnvironment environment;
    // The child signs in to this test's own service, so the artifact it registers can be fetched
    // here after its death.
    environment.insert(QStringLiteral("KESTRANE_CAPTURE_CHILD_SERVICE"), service->url().toString());
    environment.insert(QStringLiteral("KESTRANE_CAPTURE_CHILD_PASSWORD"), service->initialPassword());
    QString failure;
    const auto acks = KestraneTestSupport::runChildUntilKilled(QStringLiteral("MacAppModelCaptureCrashChild.*"),
                                                               environment, 8, 500000, &failure);
    ASSERT_TRUE(acks && !acks->empty()) << failure.toStdString();
    // The next start of the application finds the child's queue.
    const QString queueFile = harness->queueStore->queuePath();
    // QFile::copy does not create missing folders, and it refuses to overwrite an existing file.
    QDir().mkpath(QFileInfo(queueFile).path());
    // Only the first acknowledgement is a path; the later ones are a running count of seconds.
    ASSERT_TRUE(QFile::copy(acks->front(), queueFile));

    runTask(model().login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
    ASSERT_EQ(model().pendingCaptures().size(), 1u);
    // A copy, which outlives the queue entry that processing removes. Changes to it reach the
    // model only through persist.
    KestraneMac::PendingCapture recovered = model().pendingCaptures().front();
    EXPECT_EQ(recovered.status, KestraneMac::PendingCaptureStatus::failed);
    EXPECT_EQ(recovered.lastError, QStringLiteral("Capture was interrupted before Finish. The local recording was preserved."));
    ASSERT_TRUE(recovered.serverArtifactID);
    // Only the queue file was copied, so the record must still lead to the audio where the child
    // left it.
    ASSERT_TRUE(recovered.hasRecoverableLocalAudio());

    // The user retries it: processing uploads what the killed process recorded.
    recovered.prepareForProcessingRetry();
    // startProcessing is given just the id, so the retry state has to be saved first.
    runTask(model().persist(recovered, {}));
    model().startProcessing(recovered.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().pendingCaptures().empty() && model().processingIDs().isEmpty(); }, 90000));
    const std::vector<std::int16_t> samples = processedRecording(*recovered.serverArtifactID);
    ASSERT_GT(samples.size(), 48000u * 2)
        << get(QStringLiteral("/api/v3/artifacts/%1").arg(*recovered.serverArtifactID)).dump() << "\n"
        << QString::fromUtf8(service->log().right(3000)).toStdString();
    EXPECT_GT(KestraneTestSupport::PulseAudioTestSound::peakLevel(samples, 440), 0.05);
}

// The program the test above kills: it records a tone and says "ACK" with
// its queue file, then once a second.
TEST(MacAppModelCaptureCrashChild, RecordsUntilKilled)
{
    const QString serviceURL = qEnvironmentVariable("KESTRANE_CAPTURE_CHILD_SERVICE");
    // Without this skip an ordinary run of the whole suite would never get past the endless loop
    // below.
    if (serviceURL.isEmpty())
        GTEST_SKIP() << "run by the crash test";
    CaptureCoordinatorTestSupport::CoordinatorHarness audio;
    ASSERT_TRUE(audio.setUp());
    MacAppModelTestSupport::ModelHarness harness(
        QUrl(serviceURL), [&](MacAppModel::Collaborators& c, MacAppModelTestSupport::ModelHarness&) {
            c.capture.reset();
            // The model gets a plain pointer to a coordinator that audio owns; audio is declared
            // first and is therefore destroyed after the harness.
            c.captureCoordinator = audio.coordinator.get();
        });
    audio.microphoneSink.startPlaying(KestraneTestSupport::PulseAudioTestSound::tone(440, 40));
    runTask(harness.model->login(QStringLiteral("local@kestrane.test"), qEnvironmentVariable("KESTRANE_CAPTURE_CHILD_PASSWORD")));
    ASSERT_TRUE(harness.model->isAuthenticated());
    // An ordinary capture: its own recording is what processing uploads.
    harness.switchLivingCaptures(false);
    ASSERT_FALSE(harness.model->livingCapturesEnabled());
    harness.model->presentCapture(CaptureMode::microphone);
    audio.coordinator->setTitle(QStringLiteral("Killed"));
    runTask(harness.model->startConfiguredCapture());
    ASSERT_TRUE(audio.coordinator->phase().is<CapturePhase::Recording>());
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.model->liveMeetingArtifactID().has_value(); }, 15000));
    // The record must be on disk with its artifact id before the path is printed, since the parent
    // may kill this process at any moment afterwards.
    runTask(harness.model->persistActiveCaptureRecovery());
    std::printf("ACK %s\n", qPrintable(harness.queueStore->queuePath()));
    // Output to a pipe is buffered, and a killed process loses whatever was not flushed.
    std::fflush(stdout);
    for (int second = 1;; ++second) {
        QTest::qWait(1000);
        std::printf("ACK %d\n", second);
        std::fflush(stdout);
    }
}
