// A capture from start to processed note, end to end: the model's verbs on a
// real coordinator recording a tone from the test sound server, the real live
// transcription client and audio router, the built local service.
#include "CaptureCoordinatorTestSupport.h"
#include "MacAppModelTestSupport.h"

#include <KestraneMac/App/MacAppModelLiveAdapters.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Capture/LiveMeetingAudioQueueRouter.h>
#include <KestraneMac/Capture/LiveMeetingTranscriptionClient.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/AudioFixtures.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

using KestraneFoundation::Json;
using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneMac::MacAppModel;
using KestraneTestSupport::runTask;

namespace {

class MacAppModelCaptureEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        audio.makeRouter = [] { return std::make_unique<KestraneMac::LiveMeetingAudioQueueRouter>(); };
        ASSERT_TRUE(audio.setUp());
        service = KestraneMacTests::localService(data.path());
        ASSERT_TRUE(service->start());
        harness = std::make_unique<MacAppModelTestSupport::ModelHarness>(
            service->url(), [this](MacAppModel::Collaborators& c, MacAppModelTestSupport::ModelHarness& made) {
                c.capture.reset();
                c.captureCoordinator = audio.coordinator.get();
                client = std::make_unique<KestraneMac::LiveMeetingTranscriptionClient>(*made.api);
                c.liveMeetingTranscription = std::make_unique<KestraneMac::LiveTranscriptionSession>(*client);
            });
        audio.microphoneSink.startPlaying(KestraneTestSupport::PulseAudioTestSound::tone(440, 12));
    }
    void TearDown() override
    {
        harness.reset();
        client.reset();
    }

    MacAppModel& model() { return *harness->model; }
    KestraneMac::CaptureCoordinator& capture() { return *audio.coordinator; }
    Json get(const QString& path, bool auth = true)
    {
        KestraneMac::APIRequestOptions options;
        options.requiresAuth = auth;
        return KestraneFoundation::parseJSON(runTask(harness->api->requestData(path, "GET", std::nullopt, options)));
    }
    void setLiving(bool living)
    {
        KestraneMac::APIRequestOptions options;
        options.requiresAuth = false;
        const Json body{{"account", model().artifactAccountID()->toStdString()},
                        {"livingCapturesEnabled", living},
                        {"unifiedCaptureEnabled", living}};
        runTask(harness->api->requestData(QStringLiteral("/__local/living-captures"), "POST",
                                          KestraneFoundation::serializeJSON(body), options));
        runTask(model().refresh());
    }
    int logged(const QString& fragment)
    {
        return QString::fromUtf8(service->log()).split(QLatin1Char('\n')).filter(fragment).size();
    }
    // Records a few seconds of the tone with one pause, then finishes.
    void recordPauseResumeFinish(CaptureMode mode, bool living)
    {
        runTask(model().login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        ASSERT_TRUE(model().isAuthenticated());
        setLiving(living);
        ASSERT_EQ(model().livingCapturesEnabled(), living);
        model().presentCapture(mode);
        capture().setTitle(QStringLiteral("Pump room"));
        runTask(model().startConfiguredCapture());
        ASSERT_TRUE(capture().phase().is<CapturePhase::Recording>());
        ASSERT_TRUE(QTest::qWaitFor([&] { return model().liveMeetingArtifactID().has_value(); }, 15000));
        QTest::qWait(3000);
        model().toggleCapturePause();
        QTest::qWait(500);
        model().toggleCapturePause();
        QTest::qWait(3000);
        captureID = *capture().activeID();
        artifactID = *model().liveMeetingArtifactID();
        runTask(model().finishCapture());
        ASSERT_TRUE(capture().phase().is<CapturePhase::Idle>());
    }

    KestraneTestSupport::TemporaryFolder data;
    CaptureCoordinatorTestSupport::CoordinatorHarness audio;
    std::unique_ptr<KestraneTestSupport::LocalServiceProcess> service;
    std::unique_ptr<KestraneMac::LiveMeetingTranscriptionClient> client;
    std::unique_ptr<MacAppModelTestSupport::ModelHarness> harness;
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
    EXPECT_EQ(logged(QStringLiteral("method=POST path=/api/v3/artifacts status=2")), 1);
    const Json artifact = get(QStringLiteral("/api/v3/artifacts/%1").arg(artifactID))["artifact"];
    const std::vector<Json> tags = artifact["tags"].get<std::vector<Json>>();
    EXPECT_NE(std::find(tags.begin(), tags.end(), Json("macos-capture-" + KestraneFoundation::lowerUUIDString(captureID).toStdString())),
              tags.end());
    ASSERT_TRUE(artifact.contains("viewUrl"));
    const QUrl recording(QString::fromStdString(artifact["viewUrl"].get<std::string>()));
    const QByteArray bytes = runTask(harness->api->requestData(recording.path(), "GET", std::nullopt, {}));
    const QString file = data.filePath(QStringLiteral("processed.m4a"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    const std::vector<std::int16_t> samples = KestraneTestSupport::decodeToMono48k(file);
    ASSERT_GT(samples.size(), 48000u * 3);
    EXPECT_GT(KestraneTestSupport::PulseAudioTestSound::peakLevel(samples, 440), 0.05);
}

TEST_F(MacAppModelCaptureEndToEnd, ALivingRecordingIsCreatedAndBegunOnceAndEndsFinished)
{
    recordPauseResumeFinish(CaptureMode::microphone, true);
    EXPECT_EQ(logged(QStringLiteral("method=POST path=/api/v4/captures status=2")), 1);
    EXPECT_EQ(logged(QStringLiteral("/sessions status=2")), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().pendingCaptures().empty() && model().processingIDs().isEmpty(); }, 90000));
    const QString planCapture = KestraneFoundation::lowerUUIDString(captureID);
    const Json sessions = get(QStringLiteral("/api/v4/captures/%1/sessions").arg(planCapture));
    ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
    EXPECT_EQ(sessions[0]["status"], "finished") << sessions.dump();
}
