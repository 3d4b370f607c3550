// The live transcription client on scripted sockets and a manual continuous
// clock: socket states, reconnect delays, the pacing grid, stream offsets, the
// orderly stop and the backfill loop over a journal on a real disk.
#include <KestraneMac/Capture/DesktopAudioJournal.h>
#include <KestraneMac/Capture/LiveMeetingSocket.h>
#include <KestraneMac/Capture/LiveMeetingTranscriptionClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/WakeList.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrlQuery>

#include <deque>

namespace {

using KestraneMac::APIRequest;
using KestraneMac::LiveMeetingAudioSource;
using KestraneMac::LiveMeetingSocketMessage;
using KestraneMac::LiveMeetingTranscriptionClient;
using KestraneMac::LiveMeetingTranscriptionEvent;
using KestraneMac::LiveMeetingTranscriptionStatus;
using KestraneTestSupport::runTask;
using Ms = std::chrono::milliseconds;

// A continuous clock that moves only when the test advances it.
struct LiveClientTestClock {
    Ms now{5000000};
    // Holds all sleepers together, whatever their deadlines; a wake-up means that the time or a
    // stop token may have changed.
    KestraneFoundation::WakeList waiters;
    std::vector<Ms> sleeps; // every requested sleep, in order

    // Sleeps until the test has moved the clock to the deadline. wakeAll wakes every sleeper, so
    // each one checks its own deadline again and goes back to waiting if it is not due. A zero
    // duration returns without waiting.
    QCoro::Task<void> sleep(Ms duration, std::stop_token stop)
    {
        sleeps.push_back(duration);
        const Ms deadline = now + duration;
        // Without this wake-up a stopped sleeper would stay suspended until the test next advanced
        // the clock.
        std::stop_callback onStop(stop, [this] { waiters.wakeAll(QCoreApplication::instance()); });
        while (now < deadline && !stop.stop_requested()) {
            auto waiting = waiters.wait();
            co_await waiting;
        }
        // A stop wins even if the deadline has been reached as well, so a cancelled task does not
        // carry on as though its delay had ended.
        if (stop.stop_requested())
            throw KestraneFoundation::CancellationError();
    }
    LiveClientTestClock() = default;
    // Sleeping coroutines and the fixture's lambdas hold this object's address, so it must not be
    // copied or moved.
    LiveClientTestClock(const LiveClientTestClock&) = delete;
};

// A socket whose service side is played by the test. deliver queues a message for receive, and
// send records what the client sent. Held sends and waiting receives share one wake list, so each
// loop checks its own condition after waking.
struct LiveClientScriptedSocket final : KestraneMac::LiveMeetingSocket {
    APIRequest request;
    LiveClientTestClock* clock = nullptr;
    bool resumed = false;
    // Code of the first cancel; later ones do not replace it. It stays empty when the test broke
    // the connection with fail, which shows who ended it.
    std::optional<int> closeCode;
    bool failed = false;
    std::vector<LiveMeetingSocketMessage> sent;
    // Runs parallel to sent and holds the time at which each send began, not when it finished.
    std::vector<Ms> sentAt;
    std::deque<LiveMeetingSocketMessage> incoming;
    KestraneFoundation::WakeList waiters;
    // Clock time that each send takes after it has been recorded, to play a slow connection.
    Ms sendDuration{0};
    // While set, sends are recorded but do not complete. Clearing it is not enough: the waiters
    // must be woken too, or the held send does not look again.
    bool holdSends = false;

    void resume() override { resumed = true; }
    void cancel(int code, std::optional<QByteArray>) override
    {
        if (!closeCode)
            closeCode = code;
        failed = true;
        waiters.wakeAll(QCoreApplication::instance());
    }
    // Records the message before any wait, so a held send already counts as sent. The failure
    // check is repeated at the end, so closing the socket during the wait makes the send throw.
    QCoro::Task<void> send(LiveMeetingSocketMessage message) override
    {
        if (failed)
            throw KestraneMac::LiveMeetingSocketError("closed");
        sent.push_back(message);
        sentAt.push_back(clock->now);
        if (sendDuration > Ms(0)) {
            // The empty stop token means that cancelling the socket does not shorten this sleep;
            // the failure is noticed when it ends.
            auto sending = clock->sleep(sendDuration, {});
            co_await std::move(sending);
        }
        while (holdSends && !failed) {
            auto waiting = waiters.wait();
            co_await waiting;
        }
        if (failed)
            throw KestraneMac::LiveMeetingSocketError("closed");
    }
    QCoro::Task<LiveMeetingSocketMessage> receive() override
    {
        while (incoming.empty() && !failed) {
            auto waiting = waiters.wait();
            co_await waiting;
        }
        // A failure comes before queued messages: anything delivered but not yet read when the
        // socket closes is lost to the client.
        if (failed)
            throw KestraneMac::LiveMeetingSocketError("closed");
        LiveMeetingSocketMessage message = incoming.front();
        incoming.pop_front();
        co_return message;
    }

    void deliver(const QByteArray& text)
    {
        incoming.push_back(LiveMeetingSocketMessage::text(text));
        waiters.wakeAll(QCoreApplication::instance());
    }
    void fail()
    {
        failed = true;
        waiters.wakeAll(QCoreApplication::instance());
    }
    // Counts audio frames and leaves out the text message "end".
    std::vector<qsizetype> binarySizes() const
    {
        std::vector<qsizetype> sizes;
        for (const auto& message : sent)
            if (message.binary)
                sizes.push_back(message.data.size());
        return sizes;
    }
    // Picks the same messages as binarySizes, so both lists line up index by index.
    std::vector<Ms> binaryTimes() const
    {
        std::vector<Ms> times;
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (sent[i].binary)
                times.push_back(sentAt[i]);
        return times;
    }
    // Reads the offset back from the URL the client asked for. A missing value would read as 0.
    qint64 offset() const { return QUrlQuery(request.url).queryItemValue(QStringLiteral("captureOffsetMs")).toLongLong(); }
};

struct LiveClientBackfillCall {
    QString source;
    qint64 startMilliseconds = 0;
    qsizetype bytes = 0;
    Ms at{0};
    std::optional<QString> account;
    QByteArray pcm;
    QByteArray digest;
};

// Plays the service's HTTP side: it hands out socket requests and takes backfill uploads. Calls
// are recorded before they can fail, so the tests can count failed attempts as well.
struct LiveClientFakeAPI final : KestraneMac::LiveMeetingTranscriptionRequesting {
    LiveClientTestClock* clock = nullptr;
    // This many requests succeed before failingRequests starts to count down. With 1 and 1, the
    // first source opens and the second fails.
    int passBeforeFailing = 0;
    int failingRequests = 0;
    std::vector<QUrl> requests;
    std::vector<std::optional<QString>> requestAccounts;
    std::deque<bool> backfillAnswers; // true: accepted; false: queued; empty: accepted
    std::vector<LiveClientBackfillCall> backfills;
    // While set, an upload hangs until its context is cancelled.
    bool holdBackfill = false;
    KestraneFoundation::WakeList backfillWaiters;

    QCoro::Task<APIRequest> liveMeetingTranscriptionRequest(QString artifactID, LiveMeetingAudioSource source,
                                                            qint64 offset, std::optional<QUuid> session,
                                                            KestraneFoundation::RequestContext context) override
    {
        QUrl url(QStringLiteral("ws://127.0.0.1/api/v3/artifacts/") + artifactID + QStringLiteral("/live-transcription"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("source"), KestraneMac::wireString(source));
        query.addQueryItem(QStringLiteral("captureOffsetMs"), QString::number(offset));
        if (session)
            query.addQueryItem(QStringLiteral("recordingSessionId"), session->toString(QUuid::WithoutBraces));
        url.setQuery(query);
        requests.push_back(url);
        requestAccounts.push_back(context.boundAccountID);
        // Both counters run after the request was recorded, so a refused attempt still appears in
        // requests, which the reconnect test relies on for its timing.
        if (passBeforeFailing > 0) {
            --passBeforeFailing;
        } else if (failingRequests > 0) {
            --failingRequests;
            throw KestraneMac::KestraneAPIError::networkUnavailable();
        }
        APIRequest request;
        request.url = url;
        co_return request;
    }

    QCoro::Task<void> backfillDesktopAudio(QString, QString source, qint64 start, QByteArray pcm, QByteArray digest,
                                           std::optional<QUuid>, KestraneFoundation::RequestContext context) override
    {
        backfills.push_back({source, start, pcm.size(), clock->now, context.boundAccountID, pcm, digest});
        while (holdBackfill && !context.isCancelled()) {
            std::stop_callback onStop(context.stopToken, [this] { backfillWaiters.wakeAll(QCoreApplication::instance()); });
            auto waiting = backfillWaiters.wait();
            co_await waiting;
        }
        // Checked before an answer is taken from the queue, so a cancelled upload uses none up and
        // is not taken for an accepted one.
        context.throwIfCancelled();
        const bool accepted = backfillAnswers.empty() || backfillAnswers.front();
        if (!backfillAnswers.empty())
            backfillAnswers.pop_front();
        // The refusal tells the client that recovery is still queued. The client is expected to
        // keep the range and try again later.
        if (!accepted)
            throw KestraneMac::KestraneAPIError::serverMessage(QStringLiteral("Audio recovery is queued"));
    }
};

// Awaits a stop into `result`. (A coroutine lambda's captures die with its
// temporary closure while the stop is still running.)
QCoro::Task<void> liveClientAwaitStop(LiveMeetingTranscriptionClient& client, std::optional<bool>& result)
{
    auto task = client.stop();
    result = co_await std::move(task);
}

const QByteArray liveClientReady = R"({"type":"ready"})";
const QByteArray liveClientComplete = R"({"type":"complete"})";

// Builds a state message with one transcript segment. Its source and end time are what the client
// reads as confirmation of audio up to endMs.
QByteArray liveClientStateMessage(const QString& source, qint64 endMs)
{
    return QStringLiteral(R"({"type":"state","state":{"artifactId":"a1","revision":1,"isFinal":false,)"
                          R"("transcriptSegments":[{"segmentId":"s","speakerId":"p","speakerLabel":"P","source":"%1",)"
                          R"("startMs":0,"endMs":%2,"text":"alpha","attributionConfidence":"low","attributionMethod":"m"}]}})")
        .arg(source)
        .arg(endMs)
        .toUtf8();
}

// Joins a real client to the fake API, the manual clock and scripted sockets. Nothing moves by
// itself: a test delivers messages, advances the clock and pumps the event loop, then looks at
// what was sent and reported. Work done on another thread, such as reading the journal for a
// backfill, has to be awaited in real time with qWaitFor.
class LiveMeetingTranscriptionClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        api->clock = &clock;
        LiveMeetingTranscriptionClient::Timing timing;
        timing.clock = [this] { return clock.now; };
        timing.sleeper = [this](Ms duration, std::stop_token stop) { return clock.sleep(duration, std::move(stop)); };
        client = std::make_unique<LiveMeetingTranscriptionClient>(
            api, timing, [this](const APIRequest& request) -> std::shared_ptr<KestraneMac::LiveMeetingSocket> {
                auto socket = std::make_shared<LiveClientScriptedSocket>();
                socket->request = request;
                socket->clock = &clock;
                // The fixture keeps its own reference, so a socket's close code and sent messages
                // can still be checked after the client has let it go.
                sockets.push_back(socket);
                return socket;
            });
        client->setStatusHandler([this](LiveMeetingTranscriptionStatus status) { statuses.push_back(status); });
        client->setEventHandler([this](QString artifactID, LiveMeetingTranscriptionEvent event) {
            events.emplace_back(artifactID, std::move(event));
        });
    }

    // The client's reports and its tasks' last steps run while the fixture
    // they call still exists.
    void TearDown() override
    {
        client.reset();
        pump();
    }

    // Runs several rounds because handling one event can post the next, for example when a woken
    // coroutine wakes another. The clock does not move.
    void pump()
    {
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents();
    }

    // Moves the clock in 5 ms steps, letting everything due run at each one.
    void advance(Ms duration)
    {
        const Ms target = clock.now + duration;
        // Lets work that is already posted run first, so sleeps that begin now take their deadline
        // from the present time and not from a later step.
        pump();
        while (clock.now < target) {
            // The last step is cut short, so the clock ends exactly on the target even if the
            // duration is not a multiple of 5 ms.
            clock.now = std::min(target, clock.now + Ms(5));
            clock.waiters.wakeAll(QCoreApplication::instance());
            pump();
        }
    }

    // Searches from the newest socket back, so after a reconnect it returns the replacement. A
    // test that needs the old socket has to keep its own pointer. Returns null if the source has
    // had none.
    std::shared_ptr<LiveClientScriptedSocket> socketOf(LiveMeetingAudioSource source) const
    {
        for (auto it = sockets.rbegin(); it != sockets.rend(); ++it)
            if (QUrlQuery((*it)->request.url).queryItemValue(QStringLiteral("source")) == KestraneMac::wireString(source))
                return *it;
        return nullptr;
    }

    void send(LiveMeetingAudioSource source, qsizetype bytes, char value = 1)
    {
        runTask(client->send(QByteArray(bytes, value), KestraneMac::wireString(source)));
    }

    // Starts artifact a1. The pump lets the new sockets' tasks run up to their first wait before
    // the test goes on.
    void start(std::set<LiveMeetingAudioSource> sources = {LiveMeetingAudioSource::microphone}, qint64 offset = 0)
    {
        runTask(client->start(QStringLiteral("a1"), sources, offset, std::nullopt));
        pump();
    }

    // Starts a stop and lets time run until it ends.
    bool stopWithin(Ms limit)
    {
        // The stop writes its verdict here when it ends, so an empty value means that it is still
        // running.
        std::optional<bool> result;
        auto stopping = liveClientAwaitStop(*client, result);
        const Ms began = clock.now;
        while (!result && clock.now - began < limit)
            advance(Ms(5));
        // Measured in 5 ms steps of the test clock, so the tests compare it with a range and not
        // with one value.
        stopDuration = clock.now - began;
        EXPECT_TRUE(result.has_value());
        // Running into the limit also returns false, but the expectation above has then already
        // failed the test.
        return result.value_or(false);
    }

    // Pumps first, so a status that is still queued is counted. Without any report it answers
    // unavailable.
    LiveMeetingTranscriptionStatus lastStatus()
    {
        pump();
        return statuses.empty() ? LiveMeetingTranscriptionStatus::unavailable : statuses.back();
    }

    const LiveMeetingAudioSource mic = LiveMeetingAudioSource::microphone;
    const LiveMeetingAudioSource sys = LiveMeetingAudioSource::system;
    LiveClientTestClock clock;
    std::shared_ptr<LiveClientFakeAPI> api = std::make_shared<LiveClientFakeAPI>();
    std::vector<std::shared_ptr<LiveClientScriptedSocket>> sockets;
    std::vector<LiveMeetingTranscriptionStatus> statuses;
    std::vector<std::pair<QString, LiveMeetingTranscriptionEvent>> events;
    std::unique_ptr<LiveMeetingTranscriptionClient> client;
    Ms stopDuration{0};
    KestraneTestSupport::TemporaryFolder folder;
};

// The buffer holds 480000 bytes, five seconds. Appending 500000 drops the oldest 20000 and returns
// true to report the loss.
TEST(LiveMeetingPCMChunkerTest, BoundsTheBufferAndPadsShortRemainders)
{
    KestraneMac::LiveMeetingPCMChunker chunker;
    QByteArray big(500000, '\0');
    big[20000] = 7; // the first byte kept
    EXPECT_TRUE(chunker.append(big));
    ASSERT_EQ(chunker.bufferedAudio.size(), 480000);
    EXPECT_EQ(chunker.bufferedAudio[0], 7);

    KestraneMac::LiveMeetingPCMChunker exact;
    EXPECT_FALSE(exact.append(QByteArray(479999, 1)));
    // Filling the buffer to exactly its capacity loses nothing, so it must not be reported as a
    // loss.
    EXPECT_FALSE(exact.append(QByteArray(1, 1)));

    struct Case {
        qsizetype buffered;
        std::optional<qsizetype> finished;
    };
    // A rest under 4800 bytes (50 ms) is padded up to that size. Longer rests leave as they are,
    // so 7000 is not rounded up to 9600, and an empty buffer gives nothing at all.
    for (const Case& c : {Case{0, std::nullopt}, Case{1, 4800}, Case{4800, 4800}, Case{7000, 7000}, Case{20000, 20000}}) {
        KestraneMac::LiveMeetingPCMChunker remainder;
        remainder.append(QByteArray(c.buffered, 5));
        const auto out = remainder.finish();
        ASSERT_EQ(out.has_value(), c.finished.has_value()) << c.buffered;
        if (out) {
            EXPECT_EQ(out->size(), *c.finished);
            EXPECT_EQ(out->count('\5'), c.buffered) << "padding is zero bytes";
        }
        EXPECT_TRUE(remainder.bufferedAudio.isEmpty());
    }
}

// The next offset is the start plus the bytes observed less those still buffered, at 96 bytes per
// millisecond: 2000 + (960000 - 9600) / 96 = 11900.
TEST(LiveMeetingStreamEpochTimelineTest, OffsetsCountSentBytesFromTheSourceStart)
{
    using KestraneMac::LiveMeetingStreamEpochTimeline;
    LiveMeetingStreamEpochTimeline timeline({{LiveMeetingAudioSource::microphone, 2000}});
    timeline.recordObserved(960000, LiveMeetingAudioSource::microphone);
    EXPECT_EQ(timeline.nextOffsetMilliseconds(LiveMeetingAudioSource::microphone, 9600), 11900);
    // More buffered than observed would give a time before the start, so the offset stays at the
    // start, 2000.
    EXPECT_EQ(timeline.nextOffsetMilliseconds(LiveMeetingAudioSource::microphone, 2000000), 2000);
    timeline.recordObserved(-50, LiveMeetingAudioSource::system);
    timeline.recordObserved(95, LiveMeetingAudioSource::system);
    // 95 bytes are less than one millisecond and round down to 0.
    EXPECT_EQ(timeline.nextOffsetMilliseconds(LiveMeetingAudioSource::system, 0), 0);
    EXPECT_EQ(LiveMeetingStreamEpochTimeline({{LiveMeetingAudioSource::system, -40}})
                  .nextOffsetMilliseconds(LiveMeetingAudioSource::system, 0),
              0);
    // A negative start becomes 0, and a start given this way holds for both sources.
    EXPECT_EQ(LiveMeetingStreamEpochTimeline::startingAt(-5).nextOffsetMilliseconds(LiveMeetingAudioSource::microphone, 0), 0);
    EXPECT_EQ(LiveMeetingStreamEpochTimeline::startingAt(700).nextOffsetMilliseconds(LiveMeetingAudioSource::system, 0), 700);
}

TEST_F(LiveMeetingTranscriptionClientTest, PrepareAndStartSetTheCaptureUp)
{
    // A negative start loses coverage; the timeline starts that source at 0.
    client->prepare({mic, sys}, {{mic, -300}}, std::nullopt, std::nullopt);
    EXPECT_TRUE(client->coverageLost());
    const auto generation = client->lifecycleGeneration();
    // Audio sent between prepare and start is buffered and counted as observed, so the stream can
    // begin with it.
    send(sys, 96000);
    start({mic, sys}, 12000);
    ASSERT_EQ(sockets.size(), 2u);
    // The 12000 passed to start has no effect here, because prepare has already set the sources'
    // starts.
    EXPECT_EQ(socketOf(mic)->offset(), 0);
    EXPECT_EQ(socketOf(sys)->offset(), 0) << "the buffered second is the new socket's first audio";
    EXPECT_TRUE(socketOf(mic)->resumed);
    EXPECT_EQ(statuses, std::vector{LiveMeetingTranscriptionStatus::connecting});

    // While streaming, prepare and a second start change nothing.
    client->prepare({mic}, {}, std::nullopt, std::nullopt);
    // An unchanged generation shows that the second prepare did not replace the running capture.
    EXPECT_EQ(client->lifecycleGeneration(), generation);
    start();
    EXPECT_EQ(sockets.size(), 2u);
    EXPECT_EQ(statuses.size(), 1u);
    EXPECT_FALSE(stopWithin(Ms(20000)));
}

TEST_F(LiveMeetingTranscriptionClientTest, StartWithoutPrepareUsesTheCaptureOffset)
{
    for (qint64 offset : {qint64(12000), qint64(0), qint64(-20)}) {
        start({mic, sys}, offset);
        EXPECT_EQ(socketOf(mic)->offset(), std::max<qint64>(0, offset));
        EXPECT_EQ(socketOf(sys)->offset(), std::max<qint64>(0, offset));
        // Starting at 12000 ms without an earlier prepare means that the audio before it was not
        // covered. Zero and negative offsets begin at 0 and miss nothing.
        EXPECT_EQ(client->coverageLost(), offset > 0) << offset;
        stopWithin(Ms(20000));
    }
}

TEST_F(LiveMeetingTranscriptionClientTest, AJournalFolderWithoutAccountOpensNothing)
{
    client->prepare({mic}, {}, folder.path(), std::nullopt);
    pump();
    // A journal belongs to one account, so a folder alone opens none, and this is not reported as
    // a change of status.
    EXPECT_EQ(client->journal(), nullptr);
    EXPECT_TRUE(statuses.empty());
    client->prepare({mic}, {}, folder.path(), QStringLiteral("user-1"));
    EXPECT_NE(client->journal(), nullptr);
}

// Starting is all or nothing: when one source's request fails, the socket already opened for the
// other is closed with 1001 and the artifact is forgotten.
TEST_F(LiveMeetingTranscriptionClientTest, AFailedStartClosesItsSocketsAndDropsLaterEvents)
{
    client->prepare({mic, sys}, {}, std::nullopt, QStringLiteral("user-1"));
    // The microphone's socket opens, the system's request fails.
    api->passBeforeFailing = 1;
    api->failingRequests = 1;
    EXPECT_THROW(runTask(client->start(QStringLiteral("a1"), {mic, sys}, 0, std::nullopt)), KestraneMac::KestraneAPIError);
    ASSERT_EQ(sockets.size(), 1u);
    EXPECT_EQ(sockets[0]->closeCode, 1001);
    EXPECT_EQ(api->requestAccounts.back(), QStringLiteral("user-1")) << "requests are bound to the capture's account";
    EXPECT_FALSE(client->artifactID().has_value());
    EXPECT_FALSE(client->hasSocket(mic));
    EXPECT_EQ(lastStatus(), LiveMeetingTranscriptionStatus::unavailable);
    // Brings the socket back to life by hand, since receive would otherwise throw before reading.
    // A reader still attached to it would now pass the message on.
    sockets[0]->failed = false;
    sockets[0]->deliver(liveClientStateMessage(QStringLiteral("microphone"), 500));
    pump();
    EXPECT_TRUE(events.empty());

    // The model may start again; this time it works.
    start({mic, sys});
    // One socket from the failed start and two from this one.
    ASSERT_EQ(sockets.size(), 3u);
    socketOf(mic)->deliver(liveClientStateMessage(QStringLiteral("microphone"), 500));
    pump();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, QStringLiteral("a1"));
    stopWithin(Ms(20000));
}

TEST_F(LiveMeetingTranscriptionClientTest, ServiceMessagesDriveReadinessAndAcknowledgements)
{
    start({mic, sys});
    auto socket = socketOf(mic);
    // Binary, malformed, unknown and payload-less messages are ignored.
    socket->incoming.push_back(LiveMeetingSocketMessage::bytes("\x01\x02"));
    // The type is ready, but the segment's number stands where text is expected. The message is
    // refused as a whole, so the source does not become ready.
    socket->deliver(R"({"type":"ready","segment":{"segmentId":3}})");
    socket->deliver("not json");
    // Types are matched with their case, so this is an unknown message.
    socket->deliver(R"({"type":"Ready"})");
    socket->deliver(R"({"type":"partial"})");
    socket->deliver(R"({"type":"partial","segment":{"segmentId":"x"}})");
    pump();
    EXPECT_FALSE(client->isReady(mic));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(statuses, std::vector{LiveMeetingTranscriptionStatus::connecting});

    socket->deliver(liveClientReady);
    pump();
    EXPECT_TRUE(client->isReady(mic));
    EXPECT_EQ(lastStatus(), LiveMeetingTranscriptionStatus::live);

    // Only the socket's own source acknowledges, and never backwards.
    socket->deliver(liveClientStateMessage(QStringLiteral("system"), 9000));
    pump();
    EXPECT_FALSE(client->acknowledgedOffset(mic).has_value());
    socket->deliver(liveClientStateMessage(QStringLiteral("microphone"), 4000));
    socket->deliver(liveClientStateMessage(QStringLiteral("microphone"), 3000));
    pump();
    // The later message with 3000 must not move the confirmed offset back, or audio that is
    // already transcribed would count as missing again.
    EXPECT_EQ(client->acknowledgedOffset(mic), 4000);
    // All three state messages reach the event handler, including the one for the other source and
    // the one with the lower time.
    EXPECT_EQ(events.size(), 3u);

    // A second "ready" reports live again and starts nothing twice.
    socket->deliver(liveClientReady);
    pump();
    EXPECT_EQ(statuses.back(), LiveMeetingTranscriptionStatus::live);
    EXPECT_FALSE(client->isSending(mic));
    stopWithin(Ms(20000));
}

// One frame is 9600 bytes, 100 ms of audio. Frames leave one per 100 ms even when several are
// buffered, so a backlog is not sent in a burst.
TEST_F(LiveMeetingTranscriptionClientTest, FramesLeaveOnAHundredMillisecondGrid)
{
    start();
    auto socket = socketOf(mic);
    socket->deliver(liveClientReady);
    pump();
    // Less than a frame waits for more audio.
    send(mic, 9599);
    pump();
    EXPECT_TRUE(socket->sent.empty());
    EXPECT_FALSE(client->isSending(mic));

    const Ms t = clock.now;
    // Completes the 9599 bytes already waiting to exactly three frames.
    send(mic, 9600 * 3 - 9599);
    advance(Ms(400));
    EXPECT_EQ(socket->binaryTimes(), (std::vector<Ms>{t, t + Ms(100), t + Ms(200)}));
    EXPECT_EQ(socket->binarySizes(), (std::vector<qsizetype>{9600, 9600, 9600}));
    EXPECT_FALSE(client->isSending(mic)) << "the sender sleeps to t + 300 ms and ends";

    // A send that takes 350 ms restarts the grid after it instead of catching up.
    socket->sendDuration = Ms(350);
    const Ms u = clock.now;
    send(mic, 9600 * 3);
    advance(Ms(2000));
    const auto times = socket->binaryTimes();
    ASSERT_EQ(times.size(), 6u);
    EXPECT_EQ(times[3], u);
    // The first send ends at u + 350 and the next frame follows 100 ms later. Catching up on the
    // missed grid points would have sent it at once.
    EXPECT_EQ(times[4], u + Ms(450));
    EXPECT_EQ(times[5], u + Ms(900));
    stopWithin(Ms(20000));
}

// The delay doubles from 250 ms to 16 s and then stays at 30 s. A ready message, not just an
// opened socket, sets it back to 250 ms.
TEST_F(LiveMeetingTranscriptionClientTest, FailingSocketsReconnectWithGrowingDelays)
{
    start();
    socketOf(mic)->deliver(liveClientReady);
    pump();
    socketOf(mic)->fail();
    pump();
    EXPECT_EQ(lastStatus(), LiveMeetingTranscriptionStatus::degraded);
    EXPECT_TRUE(client->coverageLost());
    EXPECT_TRUE(client->hasPendingReconnect(mic));

    // Every opening fails: 250 ms, 500 ms, 1 s, ... 16 s, then 30 s between attempts.
    api->failingRequests = 100;
    const std::vector<Ms> expected{Ms(250), Ms(500), Ms(1000), Ms(2000), Ms(4000), Ms(8000), Ms(16000), Ms(30000), Ms(30000)};
    std::vector<Ms> seen;
    const std::size_t requestsBefore = api->requests.size();
    Ms last = clock.now;
    // Watches in steps of 5 ms. The expected delays are multiples of that, so the measured gaps
    // can be compared exactly.
    while (seen.size() < expected.size()) {
        const std::size_t count = api->requests.size();
        advance(Ms(5));
        if (api->requests.size() > count) {
            seen.push_back(clock.now - last);
            last = clock.now;
        }
    }
    EXPECT_EQ(seen, expected);
    // The loop records one entry per step, however many requests it saw, so the total is compared
    // as well to rule out two attempts in the same step.
    EXPECT_EQ(api->requests.size() - requestsBefore, expected.size());

    // One "ready" starts the back-off over.
    api->failingRequests = 0;
    advance(Ms(30000));
    ASSERT_TRUE(client->hasSocket(mic));
    socketOf(mic)->deliver(liveClientReady);
    pump();
    socketOf(mic)->fail();
    pump();
    const std::size_t count = api->requests.size();
    // One step short of 250 ms nothing may happen; the next 10 ms cross the delay and bring
    // exactly one attempt.
    advance(Ms(245));
    EXPECT_EQ(api->requests.size(), count);
    advance(Ms(10));
    EXPECT_EQ(api->requests.size(), count + 1);
    stopWithin(Ms(20000));
}

TEST_F(LiveMeetingTranscriptionClientTest, OverflowSkipsLostAudioInTheNextOffset)
{
    client->prepare({mic}, {{mic, 1000}}, std::nullopt, std::nullopt);
    start();
    auto first = socketOf(mic);
    EXPECT_EQ(first->offset(), 1000);
    // Never ready: audio piles up past the capacity, the socket is given up.
    send(mic, 480000);
    EXPECT_TRUE(client->hasSocket(mic));
    send(mic, 96000);
    EXPECT_EQ(first->closeCode, 1001);
    EXPECT_TRUE(client->coverageLost());
    // The oldest 96000 of 576000 bytes were dropped to make room, which is the second that the new
    // stream has to skip.
    EXPECT_EQ(client->bufferedBytes(mic), 480000);
    advance(Ms(300));
    // Without a journal the 5 s backlog is kept; the stream resumes where it begins.
    auto second = socketOf(mic);
    ASSERT_NE(second, first);
    // 96000 lost bytes are 1000 ms, so the stream resumes at 2000. Without the skip, the remaining
    // audio would be transcribed one second too early.
    EXPECT_EQ(second->offset(), 1000 + (576000 - 480000) / 96);
    stopWithin(Ms(20000));
}

TEST_F(LiveMeetingTranscriptionClientTest, ALargeBacklogIsDiscardedWhenAJournalHoldsIt)
{
    client->prepare({mic}, {}, folder.path(), QStringLiteral("user-1"));
    // Four seconds arrive before the start. The journal has them on disk, so the client can drop
    // them from its buffer and begin live.
    send(mic, 384000);
    start();
    EXPECT_EQ(client->bufferedBytes(mic), 0);
    // All 384000 bytes count as observed and none as buffered: 384000 / 96 = 4000 ms.
    EXPECT_EQ(socketOf(mic)->offset(), 4000) << "the new stream starts at the newest audio";
    ASSERT_TRUE(client->journal());
    // The gap stays open from byte 0 while no socket is ready, because where it ends is known only
    // once the stream has connected.
    EXPECT_EQ(client->journal()->manifest().openGaps.at(QStringLiteral("microphone")), 0);
    EXPECT_EQ(lastStatus(), LiveMeetingTranscriptionStatus::connecting);
    // "ready" turns the gap into a range, which the backfill uploads once read.
    socketOf(mic)->deliver(liveClientReady);
    ASSERT_TRUE(QTest::qWaitFor([&] { return api->backfills.size() == 1u; }, 10000));
    EXPECT_EQ(api->backfills[0].startMilliseconds, 0);
    EXPECT_EQ(api->backfills[0].bytes, 384000);
    EXPECT_TRUE(client->journal()->manifest().ranges.empty());
    EXPECT_EQ(lastStatus(), LiveMeetingTranscriptionStatus::live);
    EXPECT_FALSE(stopWithin(Ms(20000))) << "coverage was lost";
}

// A stop first sends what is buffered, then "end", and waits for the service's "complete" before
// it closes the socket with 1000.
TEST_F(LiveMeetingTranscriptionClientTest, AnOrderlyStopFlushesEndsAndReportsCoverage)
{
    start();
    auto socket = socketOf(mic);
    socket->deliver(liveClientReady);
    pump();
    // Hold the sender so frames are still buffered when the stop begins.
    socket->holdSends = true;
    // The odd byte is too little for a frame. It stays behind until the stop flushes it as a
    // padded frame of 4800 bytes.
    send(mic, 9600 * 3 + 1);
    pump();
    socket->holdSends = false;
    socket->waiters.wakeAll(QCoreApplication::instance());
    std::optional<bool> result;
    std::optional<bool> joined;
    auto stopping = liveClientAwaitStop(*client, result);
    // A second stop while the first is running joins it and has to get the same verdict, not start
    // another flush.
    auto joining = liveClientAwaitStop(*client, joined);
    advance(Ms(400));
    EXPECT_FALSE(result.has_value()) << "waits for complete";
    EXPECT_EQ(socket->binarySizes(), (std::vector<qsizetype>{9600, 9600, 9600, 4800}));
    ASSERT_FALSE(socket->sent.empty());
    EXPECT_EQ(socket->sent.back(), LiveMeetingSocketMessage::text("end"));
    // Audio arriving during the stop is dropped.
    send(mic, 9600);
    // Once a stop has begun, new audio is not buffered, since nothing would send it any more.
    EXPECT_EQ(client->bufferedBytes(mic), 0);
    socket->deliver(liveClientComplete);
    advance(Ms(50));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
    EXPECT_EQ(joined, result);
    EXPECT_EQ(socket->closeCode, 1000);
    EXPECT_EQ(lastStatus(), LiveMeetingTranscriptionStatus::unavailable);
    EXPECT_FALSE(client->isStopping());
    EXPECT_FALSE(client->artifactID().has_value());
    // A stop of an idle client finds nothing to flush.
    EXPECT_TRUE(stopWithin(Ms(100)));
}

// The verdict is true only if every prepared source had a socket, became ready and got its
// "complete". One source that falls short makes the whole stop false.
TEST_F(LiveMeetingTranscriptionClientTest, StopVerdictsWhenStreamsFallShort)
{
    struct Case {
        const char* name;
        bool micReady;
        bool complete;
        bool systemSocket;
        bool expected;
        // Upper bound for the time between "end" and the verdict. Where "complete" never arrives,
        // the wait of 10 s has to run out first.
        Ms longest;
    };
    const Case cases[] = {
        {"all ready and complete", true, true, true, true, Ms(100)},
        {"one source never ready", false, true, true, false, Ms(100)},
        {"complete never arrives", true, false, true, false, Ms(10100)},
        {"a source without socket", true, true, false, false, Ms(100)},
    };
    for (const Case& c : cases) {
        // Forgets the sockets of the case before, so socketOf and the loops below see just this
        // case's.
        sockets.clear();
        client->prepare({mic, sys}, {}, std::nullopt, std::nullopt);
        // In the last case the system source was prepared but gets no socket, which alone is
        // enough to spoil the verdict.
        start(c.systemSocket ? std::set{mic, sys} : std::set{mic});
        for (const auto& socket : sockets)
            if (socket != socketOf(mic) || c.micReady)
                socket->deliver(liveClientReady);
        pump();
        std::optional<bool> result;
        auto stopping = liveClientAwaitStop(*client, result);
        advance(Ms(50));
        const Ms began = clock.now;
        for (const auto& socket : sockets) {
            // An unready source still gets its "end".
            ASSERT_FALSE(socket->sent.empty()) << c.name;
            EXPECT_EQ(socket->sent.back(), LiveMeetingSocketMessage::text("end")) << c.name;
            if (c.complete)
                socket->deliver(liveClientComplete);
        }
        while (!result && clock.now - began < Ms(12000))
            advance(Ms(25));
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(*result, c.expected) << c.name;
        EXPECT_LE(clock.now - began, c.longest) << c.name;
        // Even after a missing "complete" the socket is closed with 1000, because "end" had been
        // sent.
        for (const auto& socket : sockets)
            EXPECT_EQ(socket->closeCode, 1000) << c.name;
    }
}

// Two ways a silent service can hold up a stop: a frame that does not finish sending, and an "end"
// that does not. Both have a time limit, and both end with code 1001 and a false verdict.
TEST_F(LiveMeetingTranscriptionClientTest, TheWatchdogEndsAStopOnASilentSocket)
{
    start();
    auto socket = socketOf(mic);
    socket->deliver(liveClientReady);
    pump();
    // Fifty frames fill the buffer to its 480000 bytes without overflowing, so the sender still
    // has a long backlog when the stop begins.
    send(mic, 9600 * 50);
    advance(Ms(150));
    // The service stops reading: the next send never completes.
    socket->holdSends = true;
    EXPECT_FALSE(stopWithin(Ms(20000)));
    EXPECT_GE(stopDuration, Ms(6000)) << "the sender wait runs out first";
    EXPECT_LE(stopDuration, Ms(6100));
    EXPECT_EQ(socket->closeCode, 1001) << "the sender still running was given up";

    // Nothing to send, but "end" hangs: the watchdog closes the socket at the deadline.
    sockets.clear();
    start();
    socket = socketOf(mic);
    socket->deliver(liveClientReady);
    pump();
    socket->holdSends = true;
    EXPECT_FALSE(stopWithin(Ms(20000)));
    EXPECT_GE(stopDuration, Ms(16000));
    EXPECT_LE(stopDuration, Ms(16100));
    EXPECT_EQ(socket->closeCode, 1001);
    EXPECT_FALSE(client->isStopping());
}

// Follows one outage from start to end. Audio is confirmed up to 1 s and sent up to 2 s when the
// socket fails, and the third second arrives while it is down. The journal has to supply the
// second that was sent but not confirmed.
TEST_F(LiveMeetingTranscriptionClientTest, BackfillUploadsTheJournalsMissingAudio)
{
    client->prepare({mic}, {}, folder.path(), QStringLiteral("user-1"));
    start();
    auto first = socketOf(mic);
    first->deliver(liveClientReady);
    pump();
    EXPECT_EQ(lastStatus(), LiveMeetingTranscriptionStatus::live);
    send(mic, 96000 * 2); // two seconds, journalled
    advance(Ms(2000));
    first->deliver(liveClientStateMessage(QStringLiteral("microphone"), 1000));
    pump();

    // The socket fails: the gap starts where the service confirmed audio.
    first->fail();
    pump();
    EXPECT_EQ(client->journal()->manifest().openGaps.at(QStringLiteral("microphone")), 1000 * 96) << "a byte offset";
    send(mic, 96000);
    api->backfillAnswers = {false, false, false, true};
    // Just past the first reconnect delay of 250 ms.
    advance(Ms(260));
    auto second = socketOf(mic);
    ASSERT_NE(second, first);
    // 288000 bytes were observed and 96000 are still buffered, so the live stream starts at 192000
    // / 96 = 2000 ms.
    EXPECT_EQ(second->offset(), 2000) << "the buffered second is sent live";
    const Ms readyAt = clock.now;
    second->deliver(liveClientReady);
    ASSERT_TRUE(QTest::qWaitFor([&] { return api->backfills.size() == 1u; })) << "the range is read off the main thread";
    EXPECT_EQ(lastStatus(), LiveMeetingTranscriptionStatus::degraded) << "a range is pending";
    advance(Ms(8000));
    // Pending three times, then accepted: attempts at 0, 1, 3 and 7 s.
    ASSERT_EQ(api->backfills.size(), 4u);
    // The waits between the attempts double: 1, 2 and 4 seconds.
    const std::vector<Ms> attempts{Ms(0), Ms(1000), Ms(3000), Ms(7000)};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(api->backfills[i].at - readyAt, attempts[i]);
        EXPECT_EQ(api->backfills[i].startMilliseconds, 1000);
        EXPECT_EQ(api->backfills[i].account, QStringLiteral("user-1"));
    }
    EXPECT_EQ(api->backfills[0].bytes, 96000) << "from the confirmed 1 s to where the new stream starts";
    // The range leaves the journal only after the accepted attempt, and that in turn brings the
    // status back from degraded to live.
    EXPECT_TRUE(client->journal()->manifest().ranges.empty());
    EXPECT_FALSE(client->isBackfilling());
    EXPECT_EQ(lastStatus(), LiveMeetingTranscriptionStatus::live);
    stopWithin(Ms(20000));
}

// The stop cancels the hanging upload. No answer was received, so the range is not acknowledged
// and stays queued on disk.
TEST_F(LiveMeetingTranscriptionClientTest, AStopDuringAnUploadLeavesTheRangeInTheJournal)
{
    client->prepare({mic}, {}, folder.path(), QStringLiteral("user-1"));
    start();
    socketOf(mic)->deliver(liveClientReady);
    pump();
    send(mic, 96000);
    // Sends the whole second, but the service confirms none of it, so the gap opens at the start
    // of the stream.
    advance(Ms(1000));
    socketOf(mic)->fail();
    pump();
    api->holdBackfill = true;
    advance(Ms(260));
    socketOf(mic)->deliver(liveClientReady);
    ASSERT_TRUE(QTest::qWaitFor([&] { return api->backfills.size() == 1u; }, 10000));
    EXPECT_TRUE(client->isBackfilling());
    socketOf(mic)->deliver(liveClientComplete);
    EXPECT_FALSE(stopWithin(Ms(20000)));
    // Still one call: the cancelled upload must not be retried while the client is stopping.
    EXPECT_EQ(api->backfills.size(), 1u);
    EXPECT_EQ(client->journal()->manifest().ranges.size(), 1u);
    EXPECT_FALSE(client->isBackfilling());
}

TEST_F(LiveMeetingTranscriptionClientTest, ARetriedRangeIsSentAsItWasFirstReadWithItsDigest)
{
    client->prepare({mic}, {}, folder.path(), QStringLiteral("user-1"));
    start();
    socketOf(mic)->deliver(liveClientReady);
    pump();
    send(mic, 96000);
    advance(Ms(1000));
    socketOf(mic)->fail();
    pump();
    // The first answer leaves the range queued and the second accepts it one second later, which
    // leaves time to change the file in between.
    api->backfillAnswers = {false, true};
    advance(Ms(260));
    socketOf(mic)->deliver(liveClientReady);
    ASSERT_TRUE(QTest::qWaitFor([&] { return api->backfills.size() == 1u; }, 10000));

    // The journal's bytes change on disk before the retry: the retry sends
    // what was read the first time, not a second read.
    QFile journalled(QDir(client->journal()->directory()).filePath(QStringLiteral("microphone.pcm")));
    // Opened without truncating and overwritten at full length, so a second read would succeed and
    // return sevens. Only the comparison below can show that none took place.
    ASSERT_TRUE(journalled.open(QIODevice::ReadWrite));
    ASSERT_EQ(journalled.write(QByteArray(journalled.size(), 7)), journalled.size());
    journalled.close();
    advance(Ms(1000));
    ASSERT_EQ(api->backfills.size(), 2u);
    EXPECT_EQ(api->backfills[0].pcm, QByteArray(96000, 1));
    EXPECT_EQ(api->backfills[1].pcm, api->backfills[0].pcm);
    // The digest is the SHA-256 of exactly the bytes sent with it. Reading the file again for the
    // retry would change both, and the two attempts would no longer describe the same audio.
    EXPECT_EQ(api->backfills[0].digest, QCryptographicHash::hash(api->backfills[0].pcm, QCryptographicHash::Sha256));
    EXPECT_EQ(api->backfills[1].digest, api->backfills[0].digest);
    EXPECT_TRUE(client->journal()->manifest().ranges.empty());
}

} // namespace
