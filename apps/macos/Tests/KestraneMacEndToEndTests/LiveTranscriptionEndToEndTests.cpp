// Live transcription end to end: generated PCM through the audio router, the
// client's real WebSockets, and the built kestrane-local-service transcribing
// it; and a meeting recorded from the test sound server, whose words reach the
// model and the meeting workspace's transcript drawer.
#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/MeetingWorkspaceRecordingFixture.h>

#include <KestraneMac/Capture/DesktopAudioJournal.h>
#include <KestraneMac/Capture/LiveMeetingAudioQueueRouter.h>
#include <KestraneMac/Capture/LiveMeetingTranscriptionClient.h>
#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/ArtifactResponses.h>
#include <KestraneMac/Models/LiveMeetingState.h>
#include <KestraneMac/Networking/LiveMeetingTranscriptionRequest.h>
#include <KestraneMac/Views/Capture/LiveTranscriptDrawer.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneTestSupport/PulseAudioTestSound.h>
#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>
#include <QWebSocket>

namespace {

using KestraneMac::LiveMeetingAudioSource;
using KestraneMac::LiveMeetingTranscriptionEvent;
using KestraneMac::LiveMeetingTranscriptionStatus;
using KestraneTestSupport::runTask;

QByteArray liveEndToEndTone(double frequency, int milliseconds)
{
    const auto samples = KestraneTestSupport::toneSamples(frequency, milliseconds * 48, 48000, 0.3);
    return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * 2));
}

QByteArray liveEndToEndSilence(int milliseconds)
{
    return QByteArray(milliseconds * 96, '\0');
}

class LiveTranscriptionEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = KestraneMacTests::localService(data.path());
        ASSERT_TRUE(service->start());
        api = std::make_unique<KestraneMac::KestraneAPIClient>(
            service->url(), store, &network, KestraneMac::APIClientMetadata{QStringLiteral("1"), QStringLiteral("1")});
        const auto session = runTask(api->login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        accountID = KestraneMac::AuthSessionIdentity::accountID(session.token).value_or(QString());
        ASSERT_FALSE(accountID.isEmpty());
        const auto request = KestraneMac::CreateArtifactRequest::liveMeetingRegistration(
            QUuid::createUuid(), QStringLiteral("Weekly"), std::nullopt, true, std::nullopt);
        artifactID = runTask(api->createArtifact(request)).artifact.artifactId;

        client = std::make_unique<KestraneMac::LiveMeetingTranscriptionClient>(*api);
        client->setStatusHandler([this](LiveMeetingTranscriptionStatus status) { statuses.push_back(status); });
        client->setEventHandler([this](QString id, LiveMeetingTranscriptionEvent event) {
            EXPECT_EQ(id, artifactID);
            events.push_back(std::move(event));
        });
        router.setHandler([this](QString source, QByteArray pcm) -> QCoro::Task<void> {
            auto sending = client->send(std::move(pcm), std::move(source));
            co_await std::move(sending);
        });
    }

    void TearDown() override
    {
        router.setHandler({});
        // Reports already queued still reach this fixture.
        client.reset();
        EXPECT_TRUE(KestraneTestSupport::waitForQueuedEvents());
        KestraneMacTests::clearTestKeychain(*store);
    }

    // Routes audio in 100 ms pieces, as the recorders deliver it.
    void route(LiveMeetingAudioSource source, const QByteArray& pcm)
    {
        for (qsizetype at = 0; at < pcm.size(); at += 9600)
            router.route(source, pcm.mid(at, 9600));
    }

    bool stopClient()
    {
        runTask(router.finish());
        return runTask(client->stop());
    }

    // The service's record of its sockets, once every one of them has closed.
    KestraneFoundation::Json closedSockets()
    {
        KestraneFoundation::Json sockets;
        const bool closed = KestraneTestSupport::waitFor(
            [&] {
                sockets = serviceRead(QStringLiteral("/__local/live-transcription"))["sockets"];
                return std::none_of(sockets.begin(), sockets.end(), [](const auto& s) { return s["open"].template get<bool>(); });
            });
        EXPECT_TRUE(closed);
        return sockets;
    }

    KestraneFoundation::Json serviceRead(const QString& path)
    {
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(service->url().resolved(QUrl(path)))));
        runTask(KestraneFoundation::awaitReply(reply.get()));
        return KestraneFoundation::parseJSON(reply->readAll());
    }

    void inject(const QByteArray& failure)
    {
        QNetworkRequest request(service->url().resolved(QUrl(QStringLiteral("/__local/live-transcription/failures"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(network.post(request, failure));
        runTask(KestraneFoundation::awaitReply(reply.get()));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    }

    // The closed segments per source of the live-meeting state the handler's
    // events leave, taken as the application takes them. Each source's socket
    // brings the state its own segment made, so the newest revision may arrive
    // before an older one: the last state received is not always the newest.
    std::map<QString, std::vector<KestraneMac::ArtifactTranscriptSegment>> closedSegments() const
    {
        KestraneMac::LiveMeetingTranscriptState transcript;
        for (const LiveMeetingTranscriptionEvent& event : events) {
            if (const auto* state = std::get_if<LiveMeetingTranscriptionEvent::State>(&event.value))
                transcript.accept(artifactID, state->state);
        }
        std::map<QString, std::vector<KestraneMac::ArtifactTranscriptSegment>> bySource;
        if (transcript.state) {
            for (const auto& segment : transcript.state->transcriptSegments)
                bySource[segment.source].push_back(segment);
        }
        return bySource;
    }

    bool sawPartial(const QString& source, const QString& text) const
    {
        return std::any_of(events.begin(), events.end(), [&](const LiveMeetingTranscriptionEvent& event) {
            const auto* partial = std::get_if<LiveMeetingTranscriptionEvent::Partial>(&event.value);
            return partial && partial->segment.source == source && partial->segment.text == text;
        });
    }

    KestraneTestSupport::TemporaryFolder data;
    KestraneTestSupport::TemporaryFolder captureFolder;
    std::unique_ptr<KestraneTestSupport::LocalServiceProcess> service;
    std::shared_ptr<KestraneMac::CredentialStore> store = KestraneMacTests::makeTestCredentialStore();
    QNetworkAccessManager network;
    std::unique_ptr<KestraneMac::KestraneAPIClient> api;
    QString accountID;
    QString artifactID;
    std::unique_ptr<KestraneMac::LiveMeetingTranscriptionClient> client;
    KestraneMac::LiveMeetingAudioQueueRouter router;
    std::vector<LiveMeetingTranscriptionStatus> statuses;
    std::vector<LiveMeetingTranscriptionEvent> events;
};

TEST_F(LiveTranscriptionEndToEnd, BothSourcesStreamAndTheServicesWordsArrive)
{
    const std::set<LiveMeetingAudioSource> both{LiveMeetingAudioSource::microphone, LiveMeetingAudioSource::system};
    client->prepare(both, {}, captureFolder.path(), accountID);
    runTask(client->start(artifactID, both, 0, std::nullopt));
    // Two loud seconds and a quiet one per source, on tones the echo suppressor keeps apart.
    route(LiveMeetingAudioSource::microphone, liveEndToEndTone(440, 2000) + liveEndToEndSilence(1000));
    route(LiveMeetingAudioSource::system, liveEndToEndTone(1210, 2000) + liveEndToEndSilence(1000));

    // The words come once the service has taken both streams in; the limit only
    // bounds a failing run, so it leaves a loaded machine room.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closedSegments().size() == 2; }, 60000));
    const auto segments = closedSegments();
    // Each source is heard with words of its own.
    const std::tuple<QString, QString, QString> heard[] = {
        {QStringLiteral("microphone"), QStringLiteral("one"), QStringLiteral("one two")},
        {QStringLiteral("system"), QStringLiteral("alpha"), QStringLiteral("alpha bravo")}};
    for (const auto& [source, first, text] : heard) {
        ASSERT_EQ(segments.count(source), 1u) << source.toStdString();
        const auto& segment = segments.at(source).at(0);
        EXPECT_EQ(segment.text, text);
        EXPECT_EQ(segment.startMs, 0);
        EXPECT_EQ(segment.endMs, 2000);
        EXPECT_TRUE(sawPartial(source, first));
    }
    EXPECT_EQ(std::find(statuses.begin(), statuses.end(), LiveMeetingTranscriptionStatus::live) != statuses.end(), true);

    EXPECT_TRUE(stopClient());
    const auto sockets = closedSockets();
    ASSERT_EQ(sockets.size(), 2u);
    for (const auto& socket : sockets) {
        EXPECT_EQ(socket["binaryFrames"].get<int>(), 30);
        EXPECT_TRUE(socket["endReceived"].get<bool>());
        EXPECT_EQ(socket["closeCode"], 1000);
        EXPECT_TRUE(socket["remainderBytes"].is_null());
        // Paced in real time: thirty frames take about three seconds.
        const auto& frames = socket["frames"];
        EXPECT_GE(frames[29]["atMs"].get<qint64>() - frames[0]["atMs"].get<qint64>(), 2700);
    }
    const auto state = runTask(api->liveMeetingState(artifactID, std::nullopt));
    EXPECT_EQ(state.revision, 2);
    EXPECT_EQ(state.transcriptSegments.size(), 2u);
}

TEST_F(LiveTranscriptionEndToEnd, ADroppedConnectionIsRecoveredFromTheJournal)
{
    const std::set<LiveMeetingAudioSource> microphone{LiveMeetingAudioSource::microphone};
    inject(R"({"source":"microphone","dropAfterFrames":5})");
    client->prepare(microphone, {}, captureFolder.path(), accountID);
    runTask(client->start(artifactID, microphone, 0, std::nullopt));
    route(LiveMeetingAudioSource::microphone, liveEndToEndTone(440, 2000) + liveEndToEndSilence(1000));

    // The service cuts the first socket; the client reconnects and uploads the gap.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::count(statuses.begin(), statuses.end(), LiveMeetingTranscriptionStatus::degraded) > 0
                && client->hasSocket(LiveMeetingAudioSource::microphone)
                && client->isReady(LiveMeetingAudioSource::microphone) && !client->isBackfilling()
                && client->journal() && client->journal()->manifest().ranges.empty()
                && client->journal()->manifest().openGaps.empty();
        },
        15000));
    const auto offset = client->epochOffset(LiveMeetingAudioSource::microphone).value_or(-1);
    EXPECT_GE(offset, 500);
    EXPECT_LE(offset, 600);
    EXPECT_TRUE(KestraneTestSupport::waitFor([&] { return !statuses.empty() && statuses.back() == LiveMeetingTranscriptionStatus::live; }));

    EXPECT_FALSE(stopClient()) << "the live streams did not cover the capture";
    const auto sockets = closedSockets();
    ASSERT_EQ(sockets.size(), 2u);
    EXPECT_EQ(sockets[0]["closedBy"], "dropped");
    EXPECT_EQ(sockets[0]["binaryFrames"].get<int>(), 5);
    EXPECT_EQ(sockets[1]["captureOffsetMs"].get<qint64>(), offset);
    EXPECT_TRUE(sockets[1]["endReceived"].get<bool>());
    EXPECT_EQ(sockets[1]["closeCode"], 1000);
}

TEST_F(LiveTranscriptionEndToEnd, ARefusedSocketReconnectsAndAWithheldCompleteEndsTheStopAtItsLimit)
{
    // A client whose stop gives up after 2 s, on the application's sockets.
    KestraneMac::LiveMeetingTranscriptionClient::Timing timing;
    timing.finishTimeout = std::chrono::milliseconds(2000);
    client = std::make_unique<KestraneMac::LiveMeetingTranscriptionClient>(
        std::make_shared<KestraneMac::LiveMeetingAPIRequester>(*api), timing,
        KestraneMac::LiveMeetingTranscriptionClient::webSocketFactory());
    client->setStatusHandler([this](LiveMeetingTranscriptionStatus status) { statuses.push_back(status); });
    inject(R"({"source":"system","refuse":true})");
    inject(R"({"source":"system","readyDelayMs":300,"withholdComplete":true})");
    const std::set<LiveMeetingAudioSource> system{LiveMeetingAudioSource::system};
    client->prepare(system, {}, std::nullopt, std::nullopt);
    runTask(client->start(artifactID, system, 0, std::nullopt));
    route(LiveMeetingAudioSource::system, liveEndToEndTone(1210, 530));
    EXPECT_TRUE(KestraneTestSupport::waitFor([&] { return client->isReady(LiveMeetingAudioSource::system); }));
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), LiveMeetingTranscriptionStatus::degraded), statuses.end());

    QElapsedTimer stopping;
    stopping.start();
    EXPECT_FALSE(stopClient());
    // Ended by the finish's own timeout of two seconds, well before the default sixteen.
    EXPECT_GE(stopping.elapsed(), 1900);
    EXPECT_LT(stopping.elapsed(), KestraneTestSupport::promptMs);
    const auto sockets = closedSockets();
    ASSERT_EQ(sockets.size(), 2u);
    EXPECT_EQ(sockets[0]["closedBy"], "refused");
    EXPECT_FALSE(sockets[0]["readySent"].get<bool>());
    EXPECT_TRUE(sockets[1]["endReceived"].get<bool>());
    EXPECT_FALSE(sockets[1]["completeSent"].get<bool>());
    EXPECT_EQ(sockets[1]["binaryFrames"].get<int>(), 5 + 1) << "five frames, then the remainder";
    EXPECT_EQ(sockets[1]["remainderBytes"], 4800) << "30 ms padded to the shortest tail";
}

TEST_F(LiveTranscriptionEndToEnd, TheSocketRefusesWrongRequests)
{
    auto open = [&](const QUrl& url, const QByteArray& token) {
        QWebSocket socket;
        QNetworkRequest request(url);
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        socket.open(request);
        const bool closed = KestraneTestSupport::waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
        EXPECT_TRUE(closed);
        return int(socket.closeCode());
    };
    auto good = runTask(KestraneMac::liveMeetingTranscriptionRequest(*api, artifactID, LiveMeetingAudioSource::system, 0,
                                                                       std::nullopt));
    const QByteArray token = good.header("Authorization").value_or(QByteArray()).mid(7);
    QUrl wrongSource = good.url;
    wrongSource.setQuery(QStringLiteral("source=camera&sampleRate=48000&captureOffsetMs=0"));
    QUrl wrongArtifact = good.url;
    wrongArtifact.setPath(QStringLiteral("/api/v3/artifacts/nope/live-transcription"));
    EXPECT_EQ(open(good.url, {}), 1008);
    EXPECT_EQ(open(good.url, "forged"), 1008);
    EXPECT_EQ(open(wrongSource, token), 1008);
    EXPECT_EQ(open(wrongArtifact, token), 1008);
}

// A meeting recorded from the test sound server, the microphone and the
// meeting's sound each playing a tone of its own: the service's words come
// back over the model's live sockets, and the workspace's drawer shows each
// source as a speaker of its own (the microphone's words, spoken over the
// meeting's sound, are not taken for its echo), first from the words still
// being spoken, then, once both fall quiet, from the closed segments that
// replace them, each source's words once.
class LiveTranscriptDrawerEndToEnd : public MacAppModelTestSupport::MeetingWorkspaceRecordingFixture {
protected:
    // The drawer's lines as speaker and text, in their order.
    std::vector<std::pair<QString, QString>> drawerLines() const
    {
        std::vector<std::pair<QString, QString>> lines;
        auto* drawer = view->findChild<KestraneMac::LiveTranscriptDrawer*>(QStringLiteral("meetingWorkspace.drawer"));
        if (!drawer || !drawer->isVisible())
            return lines;
        for (QWidget* line : drawer->findChildren<QWidget*>(QStringLiteral("liveTranscriptDrawer.line"))) {
            auto* speaker = line->findChild<QLabel*>(QStringLiteral("liveTranscriptDrawer.speaker"));
            auto* text = line->findChild<QLabel*>(QStringLiteral("liveTranscriptDrawer.text"));
            lines.emplace_back(speaker ? speaker->text() : QString(), text ? text->text() : QString());
        }
        return lines;
    }
    // How many of the drawer's lines begin with these words.
    int linesStartingWith(const QString& words) const
    {
        int count = 0;
        for (const auto& line : drawerLines())
            count += line.second.startsWith(words) ? 1 : 0;
        return count;
    }
};

TEST_F(LiveTranscriptDrawerEndToEnd, BothSourcesWordsReachTheDrawerAsTwoSpeakersAndStayOnceClosed)
{
    namespace Sound = KestraneTestSupport::PulseAudioTestSound;
    ASSERT_NO_FATAL_FAILURE(signIn());
    makeWorkspace();
    audio.microphoneSink.startPlaying(Sound::tone(440, 60));
    audio.outputSink.startPlaying(Sound::tone(1210, 60));
    model().quickStartCapture(KestraneMac::CaptureMode::meeting, QStringLiteral("Standup"), std::nullopt);
    ASSERT_TRUE(model().isMeetingWorkspacePresented());
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture().phase().is<KestraneMac::CapturePhase::Recording>(); }, 15000));
    showView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().liveMeetingArtifactID().has_value(); }, 15000));
    view->findChild<QPushButton*>(QStringLiteral("meetingWorkspace.transcriptToggle"))->click();

    // While both still sound: the words said so far, one line per source,
    // each under a speaker of its own.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return linesStartingWith(QStringLiteral("one")) == 1 && linesStartingWith(QStringLiteral("alpha")) == 1
                   && !model().liveMeetingPartialSegments().empty();
        },
        60000))
        << drawerLines().size();
    auto lines = drawerLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].first, lines[1].first);

    // Both quiet: the segments close and the drawer shows them, each once.
    audio.microphoneSink.stopPlaying();
    audio.outputSink.stopPlaying();
    const auto closedBy = [&](const QString& source) {
        const auto segments = model().liveMeetingTranscriptSegments();
        return std::count_if(segments.begin(), segments.end(),
                             [&](const KestraneMac::ArtifactTranscriptSegment& segment) { return segment.source == source; });
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model().liveMeetingPartialSegments().empty() && closedBy(QStringLiteral("microphone")) == 1
                   && closedBy(QStringLiteral("system")) == 1;
        },
        60000));
    lines = drawerLines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& segment : model().liveMeetingTranscriptSegments()) {
        EXPECT_TRUE(segment.text.startsWith(segment.source == QLatin1String("microphone") ? QStringLiteral("one")
                                                                                         : QStringLiteral("alpha")))
            << segment.text.toStdString();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.second == segment.text; }))
            << segment.text.toStdString();
    }
}

} // namespace
