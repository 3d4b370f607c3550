// The push channel: its framing and retry delay, and the channel itself
// against a scriptable loopback server.
#include <KestraneMac/Networking/APIRequest.h>
#include <KestraneMac/Networking/LiveUpdateCoordinator.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

#include <chrono>

using KestraneMac::AppUpdateFrameParser;
using KestraneMac::AppUpdateRetryPolicy;
using KestraneMac::LiveUpdateCoordinator;
using KestraneMac::LiveUpdateStreamError;
using KestraneMac::LiveUpdateTopics;
using KestraneTestSupport::ScriptedResponse;

namespace {

using namespace std::chrono_literals;

// Returns the topics of the last event completed by these bytes, so an earlier event in the same
// input is overwritten. It stays empty when no event was completed or when the completed ones gave
// no topics. Errors the parser throws pass straight through.
std::optional<LiveUpdateTopics> liveUpdateFeed(AppUpdateFrameParser& parser, const QByteArray& bytes)
{
    std::optional<LiveUpdateTopics> last;
    for (const char byte : bytes) {
        if (auto topics = parser.append(byte))
            last = topics;
    }
    return last;
}

// The blank line at the end is what completes the event. The id part is spliced in as raw JSON, so
// it must bring its own leading comma, and an empty one leaves the field out altogether.
QByteArray liveUpdateEvent(const QByteArray& topicsJSON, const QByteArray& idPart = ",\"eventId\":\"e1\"")
{
    return "data: {\"version\":1,\"topics\":" + topicsJSON + idPart + "}\n\n";
}

// Turns the event loop of the calling thread between checks, because the code under test only
// moves on while that loop runs. A plain sleep here would stall it.
template <class Condition>
bool liveUpdateWaitUntil(Condition condition, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more after the loop, so a condition that came true in the last turn before the
    // deadline still counts.
    return condition();
}

// The recovery interval with the random source at 0.5.
constexpr std::chrono::milliseconds liveUpdateRecoveryWait = 60s;

// A channel over the loopback server with recorded operations. Back-off waits
// pass at once (with realBackoff, only a stop ends them); recovery waits pass
// when the test releases them.
class LiveUpdateChannelTest : public ::testing::Test {
protected:
    void SetUp() override { makeCoordinator(); }
    // The run must have returned before the members go, since its callbacks use them through
    // `this`.
    void TearDown() override { stopRun(); }

    void makeCoordinator()
    {
        coordinator = std::make_unique<LiveUpdateCoordinator>(
            [this](bool refresh, KestraneFoundation::RequestContext) -> QCoro::Task<KestraneMac::APIRequest> {
                refreshes.push_back(refresh);
                KestraneMac::APIRequest request;
                request.url = server.baseURL().resolved(QUrl(QStringLiteral("/api/v4/events")));
                request.method = "GET";
                request.setHeader("Accept", "text/event-stream");
                request.timeout = 45s;
                co_return request;
            },
            [this](LiveUpdateTopics topics, std::stop_token) -> QCoro::Task<void> {
                // Recorded before the hold and the failure below, so this list counts reconciles
                // begun, not reconciles that succeeded.
                reconciled.push_back(topics);
                // This wait does not look at the stop token. A held reconcile goes on after a stop
                // request until the flag is cleared.
                if (holdReconcile) {
                    while (holdReconcile)
                        co_await KestraneFoundation::sleepFor(5ms);
                }
                // Each failing reconcile uses up one count, so with 2 the first two throw and the
                // third succeeds.
                if (failReconciles > 0) {
                    --failReconciles;
                    throw std::runtime_error("offline");
                }
            },
            [this](bool connected) { connections.push_back(connected); },
            [this](std::chrono::milliseconds duration, std::stop_token stop) -> QCoro::Task<void> {
                // The two kinds of wait are told apart by length alone, so a back-off of exactly
                // 60 s would be taken for a recovery wait.
                if (duration == liveUpdateRecoveryWait) {
                    // Each wait takes the next number and passes once that many have been
                    // released. The second wait has number 2 and ends when `releasedRecoveries`
                    // reaches 2. Releases are counted, so one given before its wait begins is not
                    // lost.
                    const int mine = ++recoveryWaits;
                    while (releasedRecoveries < mine)
                        co_await KestraneFoundation::sleepFor(5ms, stop);
                    co_return;
                }
                // Noted before the sleep, so a test can see that a back-off has begun while it is
                // still being waited for.
                backoffs.push_back(duration);
                // A back-off that is waited for outlasts the test: only a stop ends it.
                co_await KestraneFoundation::sleepFor(realBackoff ? KestraneTestSupport::eventTimeout : 0ms, stop);
            });
        // A fixed 0.5 takes the chance out of the waits: back-offs come out at whole values such
        // as 1000, 2000 and 4000 ms, and the recovery wait matches the 60 s constant exactly.
        coordinator->setRandomSource([] { return 0.5; });
    }

    void startRun()
    {
        // A stop source that was once asked to stop stays so, hence a new one for each run.
        stop = std::stop_source();
        // A QCoro task starts when it is called, so the run has already gone as far as its first
        // suspension when this returns.
        running.emplace(coordinator->run(stop.get_token()));
    }
    // Stops the run and waits until it has returned.
    void stopRun()
    {
        // Makes a second call harmless: a test may stop the run itself, and `TearDown` then finds
        // nothing left to do.
        if (!running)
            return;
        stop.request_stop();
        // The stop is only a request. Running the task to its end here is what makes the final
        // connection report visible to the caller.
        KestraneTestSupport::runTask(std::move(*running));
        running.reset();
    }

    // The default first chunk is a comment line, which opens the stream without bringing topics or
    // an event id.
    static ScriptedResponse openStream(const QByteArray& contentType = "text/event-stream", QByteArray first = ": hi\n\n")
    {
        ScriptedResponse response = ScriptedResponse::eventStream({{std::move(first), 0}}, true);
        // Replaces the first header by position, so it relies on the content type being the first
        // one in an event stream response.
        response.headers[0].second = contentType;
        return response;
    }

    // Members are destroyed in reverse order, so the task goes before the coordinator it runs in,
    // and the coordinator before the server it talks to.
    KestraneTestSupport::LoopbackHTTPServer server;
    std::unique_ptr<LiveUpdateCoordinator> coordinator;
    std::stop_source stop;
    std::optional<QCoro::Task<void>> running;

    // One entry for each request built, true when fresh credentials were asked for.
    std::vector<bool> refreshes;
    std::vector<LiveUpdateTopics> reconciled;
    // One entry for each report of a connection made (true) or lost (false), in order.
    std::vector<bool> connections;
    std::vector<std::chrono::milliseconds> backoffs;
    // Recovery waits begun so far. A new one beginning shows that the check after the previous one
    // is over.
    int recoveryWaits = 0;
    int releasedRecoveries = 0;
    bool holdReconcile = false;
    int failReconciles = 0;
    bool realBackoff = false;
};

} // namespace

// Expected topics and event id are independent: an event of version 2 gives no topics, yet its id
// is still taken over.
TEST(AppUpdateFrameParser, FramesEventsFromDataLines)
{
    const LiveUpdateTopics task{QStringLiteral("task")};
    // The lone CR case turns on what ends a line. Only LF does, with one CR before it dropped, so
    // `\r\r\n` is a single line end and no blank line follows to complete the event. In the joined
    // case neither data line is valid JSON alone, and the tab and the trailing space survive as
    // JSON white space.
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<LiveUpdateTopics> topics;
        std::optional<QString> eventId;
    } cases[] = {
        {"unknown topics dropped", liveUpdateEvent(R"(["task","billing"])"), task, QStringLiteral("e1")},
        {"no event id", liveUpdateEvent(R"(["task"])", ""), task, std::nullopt},
        {"null event id", liveUpdateEvent(R"(["task"])", ",\"eventId\":null"), task, std::nullopt},
        {"two data lines joined", "data: {\"version\":1,\ndata:\t\"topics\":[\"task\"]} \n\n", task, std::nullopt},
        {"CR LF endings", "data: {\"version\":1,\"topics\":[\"task\"]}\r\n\r\n", task, std::nullopt},
        {"fields and comments ignored", ": ping\nid: 9\nevent: x\nretry: 5\n" + liveUpdateEvent(R"(["task"])"), task, QStringLiteral("e1")},
        {"blank line without data", "\n\n: ping\n\n", std::nullopt, std::nullopt},
        {"version 2 ignored", "data: {\"version\":2,\"topics\":[\"task\"],\"eventId\":\"v2\"}\n\n", std::nullopt, QStringLiteral("v2")},
        {"a lone CR ends nothing", "data: {\"version\":1,\"topics\":[\"task\"]}\r\r\n", std::nullopt, std::nullopt},
        {"DATA: is not data", "DATA: {}\n\n", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The parser keeps its event id between events, so a shared one would carry an id from one
        // case into the next.
        AppUpdateFrameParser parser;
        EXPECT_EQ(liveUpdateFeed(parser, c.bytes), c.topics) << c.name;
        EXPECT_EQ(parser.currentEventId(), c.eventId) << c.name;
    }

    // A version 1 event has to be well formed. A missing version, missing topics, a version given
    // as a string, or text that is no JSON each throw, where an unknown version number is merely
    // skipped.
    const QByteArray invalid[] = {"data: {\"topics\":[\"task\"]}\n\n", "data: {\"version\":1}\n\n",
                                  "data: {\"version\":\"1\",\"topics\":[]}\n\n", "data: not json\n\n"};
    for (const QByteArray& bytes : invalid) {
        AppUpdateFrameParser parser;
        EXPECT_THROW(liveUpdateFeed(parser, bytes), KestraneFoundation::JSONDecodingError) << bytes.constData();
    }
}

TEST(AppUpdateFrameParser, BoundsLinesAndEventData)
{
    AppUpdateFrameParser longest;
    // Exactly the maximum: two bytes for the colon and space plus the filling. The LF that ends
    // the line is not counted.
    EXPECT_NO_THROW(liveUpdateFeed(longest, ": " + QByteArray(AppUpdateFrameParser::maximumBytes - 2, 'x') + "\n"));
    AppUpdateFrameParser tooLong;
    try {
        // There is no LF in this input, so the limit has to act while the line is still growing.
        // Otherwise an endless line would be buffered without bound.
        liveUpdateFeed(tooLong, QByteArray(AppUpdateFrameParser::maximumBytes + 1, 'x'));
        ADD_FAILURE() << "a line of 16,385 bytes was accepted";
    } catch (const LiveUpdateStreamError& error) {
        EXPECT_EQ(error.kind(), LiveUpdateStreamError::Kind::dataLengthExceedsMaximum);
    }
    // Many short data lines of one event add up.
    AppUpdateFrameParser manyLines;
    // Each line is far below the limit and gives 1000 bytes of data. Sixteen of them stay under
    // 16,384 bytes, the seventeenth brings 17,000. No blank line comes, so the sum is checked as
    // the data arrives.
    const QByteArray line = "data: " + QByteArray(1000, 'y') + "\n";
    EXPECT_THROW(liveUpdateFeed(manyLines, line.repeated(17)), LiveUpdateStreamError);
}

TEST(AppUpdateRetryPolicy, DoublesToACapAndHonoursAServerHint)
{
    // The wait is 2^(failures - 1) seconds times the jitter, capped at 30 afterwards: six failures
    // give 32, so 30 with jitter 1.0 but 25.6 with 0.8. Jitter is held between 0.8 and 1.2, and
    // zero failures count as one. Forty failures would be 2^39 seconds, so the doubling must not
    // overflow. A hint is trimmed and capped at 300. One that is not a positive whole number is
    // dropped, leaving 8 seconds for four failures.
    const struct {
        int failures;
        std::optional<QString> retryAfter;
        double jitter;
        double seconds;
    } cases[] = {
        {1, std::nullopt, 1.0, 1},       {2, std::nullopt, 1.0, 2},        {5, std::nullopt, 1.0, 16},
        {6, std::nullopt, 1.0, 30},      {6, std::nullopt, 0.8, 25.6},     {40, std::nullopt, 1.2, 30},
        {0, std::nullopt, 1.0, 1},       {1, std::nullopt, 5.0, 1.2},      {1, std::nullopt, 0.1, 0.8},
        {4, QStringLiteral("120"), 1.0, 120}, {4, QStringLiteral(" 900\t"), 1.0, 300},
        {4, QStringLiteral("0"), 1.0, 8},     {4, QStringLiteral("-5"), 1.0, 8},
        {4, QStringLiteral("Wed, 21 Oct 2015 07:28:00 GMT"), 1.0, 8},
        {4, QStringLiteral("2.5"), 1.0, 8},   {4, QStringLiteral(""), 1.0, 8},
        {4, QStringLiteral("12abc"), 1.0, 8}, {4, QStringLiteral("inf"), 1.0, 8},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(AppUpdateRetryPolicy::delaySeconds(c.failures, c.retryAfter, c.jitter), c.seconds)
            << c.failures << " " << c.retryAfter.value_or(QStringLiteral("-")).toStdString();
}

TEST_F(LiveUpdateChannelTest, AcceptsOnlyAnEventStreamWithStatus200)
{
    // The first three answers are refused: a 204, a wrong type, and the right type in capitals, as
    // the comparison heeds case. A charset parameter after the type is accepted.
    server.on("GET", QStringLiteral("/api/v4/events"),
              std::vector<ScriptedResponse>{ScriptedResponse::empty(204), openStream("text/plain"),
                                            openStream("TEXT/EVENT-STREAM"), openStream("text/event-stream; charset=utf-8")});
    startRun();
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return coordinator->isConnected(); }));
    EXPECT_EQ(server.requests("GET", QStringLiteral("/api/v4/events")).size(), 4);
    // Refused answers are not reported as connections, nor as drops.
    EXPECT_EQ(connections, std::vector<bool>{true});
    EXPECT_EQ(backoffs, (std::vector<std::chrono::milliseconds>{1000ms, 2000ms, 4000ms}));
    // Only a 401 asks for fresh credentials, and none of the refusals here is one.
    EXPECT_EQ(refreshes, (std::vector<bool>{false, false, false, false}));
    const QList<KestraneTestSupport::RecordedRequest> sent = server.requests();
    // No event had arrived when this request went out, so there was no id to resume from.
    EXPECT_FALSE(sent.back().hasHeader("last-event-id"));

    // The run began with a full reconcile and the connection asked for another.
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return reconciled.size() >= 2 && coordinator->pending().empty(); }));
    for (const auto& topics : reconciled)
        EXPECT_EQ(topics, LiveUpdateCoordinator::allTopics());
    // Stopped here and not left to `TearDown`, so that the report of the drop can be checked.
    stopRun();
    EXPECT_EQ(connections, (std::vector<bool>{true, false}));
}

TEST_F(LiveUpdateChannelTest, A401IsRefreshedOnceWithinAnAttempt)
{
    // The first attempt uses two answers, a 401 and a 401 after the refresh. The second attempt
    // gets the third 401, refreshes, and opens the stream.
    server.on("GET", QStringLiteral("/api/v4/events"),
              std::vector<ScriptedResponse>{ScriptedResponse::json(401, "{}"), ScriptedResponse::json(401, "{}"),
                                            ScriptedResponse::json(401, "{}"), openStream()});
    startRun();
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return coordinator->isConnected(); }));
    // The second 401 waits the normal back-off; the next attempt refreshes again only after a 401.
    EXPECT_EQ(refreshes, (std::vector<bool>{false, true, false, true}));
    // Three refusals but one wait: the repeat with fresh credentials follows its 401 at once.
    EXPECT_EQ(backoffs, std::vector<std::chrono::milliseconds>{1000ms});
}

TEST_F(LiveUpdateChannelTest, BacksOffLongerWhenTheServerAsks)
{
    server.on("GET", QStringLiteral("/api/v4/events"),
              std::vector<ScriptedResponse>{ScriptedResponse::json(503, "{}"), ScriptedResponse::json(503, "{}"),
                                            ScriptedResponse::json(503, "{}"),
                                            ScriptedResponse::json(503, "{}").withHeader("Retry-After", "120"),
                                            ScriptedResponse::json(429, "{}").withHeader("Retry-After", "900"),
                                            ScriptedResponse::json(503, "{}").withHeader("Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"),
                                            openStream()});
    startRun();
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return coordinator->isConnected(); }));
    // Failures answered with a hint still count. The date in the sixth answer is no usable hint,
    // so that wait is 2^5 = 32 seconds, capped at 30. The 900 of the fifth is cut to 300.
    EXPECT_EQ(backoffs, (std::vector<std::chrono::milliseconds>{1000ms, 2000ms, 4000ms, 120000ms, 300000ms, 30000ms}));

    // The ended stream is retried after a short wait: the count started again.
    server.closeStreams();
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return backoffs.size() == 7; }));
    EXPECT_EQ(backoffs.back(), 1000ms);
}

TEST_F(LiveUpdateChannelTest, ABurstOfEventsIsOneReconcile)
{
    server.on("GET", QStringLiteral("/api/v4/events"), openStream());
    startRun();
    // Both opening reconciles have to be over first, or one of them could be counted as the answer
    // to the events below.
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return coordinator->isConnected() && reconciled.size() >= 2 && coordinator->pending().empty(); }));
    const std::size_t before = reconciled.size();
    // The value before the stream has given any id.
    EXPECT_EQ(coordinator->latestEventID(), QStringLiteral("initial"));

    // One write with three events. The topics are gathered into one set, the unknown one is
    // dropped, and the event without an id leaves the latest id alone until `e3` arrives.
    server.sendToStreams(QStringLiteral("/api/v4/events"),
                         liveUpdateEvent(R"(["task"])") + liveUpdateEvent(R"(["artifact","billing"])", "")
                             + liveUpdateEvent(R"(["task"])", ",\"eventId\":\"e3\""));
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return reconciled.size() > before; }));
    // Gives a surplus reconcile the chance to begin, so that the count below means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(reconciled.size(), before + 1);
    EXPECT_EQ(reconciled.back(), (LiveUpdateTopics{QStringLiteral("artifact"), QStringLiteral("task")}));
    EXPECT_EQ(coordinator->latestEventID(), QStringLiteral("e3"));

    // A version 2 event is ignored and the stream stays: the next event's
    // topics are reconciled alone.
    server.sendToStreams(QStringLiteral("/api/v4/events"), "data: {\"version\":2,\"topics\":[\"task\"]}\n\n");
    server.sendToStreams(QStringLiteral("/api/v4/events"), liveUpdateEvent(R"(["access"])", ",\"eventId\":\"e4\""));
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return reconciled.size() > before + 1; }));
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return coordinator->pending().empty(); }));
    EXPECT_EQ(reconciled.size(), before + 2);
    EXPECT_EQ(reconciled.back(), LiveUpdateTopics{QStringLiteral("access")});
    EXPECT_EQ(coordinator->latestEventID(), QStringLiteral("e4"));
    EXPECT_TRUE(coordinator->isConnected());

    // Event data that is not the event's JSON drops the connection.
    server.sendToStreams(QStringLiteral("/api/v4/events"), "data: {}\n\n");
    // The object is valid JSON but lacks the version, so the parser throws and the reader gives up
    // the stream.
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return std::count(connections.begin(), connections.end(), false) == 1; }));
    EXPECT_EQ(backoffs, std::vector<std::chrono::milliseconds>{1000ms});
}

TEST_F(LiveUpdateChannelTest, FailedReconcilesAreRecoveredAndTheOwnerCanAskForAll)
{
    server.on("GET", QStringLiteral("/api/v4/events"), openStream());
    failReconciles = 2; // the start's and the connection's
    startRun();
    // Both reconciles are in the list although both throw, since they are recorded on entry.
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return coordinator->isConnected() && reconciled.size() == 2; }));
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return coordinator->needsRecovery(); }));
    EXPECT_EQ(coordinator->pending(), LiveUpdateCoordinator::allTopics()) << "failed topics wait";
    // A failure is not repeated at once. Its topics stay pending until an event or a recovery
    // check brings the next reconcile.
    EXPECT_EQ(reconciled.size(), 2u);

    // The next event's topics go together with the ones that failed.
    server.sendToStreams(QStringLiteral("/api/v4/events"), liveUpdateEvent(R"(["task"])"));
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return reconciled.size() == 3; }));
    // The event named only `task`. Joined to the pending topics it makes the full set again.
    EXPECT_EQ(reconciled.back(), LiveUpdateCoordinator::allTopics());
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return !coordinator->needsRecovery(); }));

    // Connected and recovered: the recovery check does nothing... (a check
    // offers its topics before it waits again)
    ++releasedRecoveries;
    // The second wait beginning proves that the first check has ended, so the absence of a new
    // reconcile is certain and not merely early.
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return recoveryWaits == 2; }));
    EXPECT_TRUE(coordinator->pending().empty());
    EXPECT_EQ(reconciled.size(), 3u);
    // ...until the owner asks, and then once.
    coordinator->setNeedsQueryRecovery(true);
    ++releasedRecoveries;
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return reconciled.size() == 4; }));
    // The request is used up by the check that served it, so the third check finds nothing to do.
    EXPECT_FALSE(coordinator->needsQueryRecovery());
    ++releasedRecoveries;
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return recoveryWaits == 4; }));
    EXPECT_TRUE(coordinator->pending().empty());
    EXPECT_EQ(reconciled.size(), 4u);
}

TEST_F(LiveUpdateChannelTest, WhileTheStreamIsDownEveryCheckReconcilesAll)
{
    server.on("GET", QStringLiteral("/api/v4/events"), ScriptedResponse::json(503, "{}"));
    // Without this the reader would keep retrying at once, and the list of back-offs would not
    // stay at one.
    realBackoff = true; // the reader waits in its first back-off
    startRun();
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return reconciled.size() == 1 && backoffs.size() == 1; }));
    // The reconcile at the start is number 1, so the two released checks bring numbers 2 and 3.
    // Neither a failure nor a request by the owner is needed while the stream is down.
    for (int check = 2; check <= 3; ++check) {
        ++releasedRecoveries;
        ASSERT_TRUE(liveUpdateWaitUntil([&] { return reconciled.size() == std::size_t(check); }));
        EXPECT_EQ(reconciled.back(), LiveUpdateCoordinator::allTopics());
    }
}

TEST_F(LiveUpdateChannelTest, CancellingDuringABackOffEndsPromptly)
{
    server.on("GET", QStringLiteral("/api/v4/events"), ScriptedResponse::json(503, "{}"));
    realBackoff = true;
    startRun();
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return backoffs.size() == 1; }));
    QElapsedTimer clock;
    clock.start();
    stopRun();
    // The time covers the whole return of the run. A back-off that ignored the stop would last for
    // `eventTimeout`.
    EXPECT_LT(clock.elapsed(), KestraneTestSupport::promptMs);
    EXPECT_TRUE(connections.empty()) << "never connected, so never reported";
}

TEST_F(LiveUpdateChannelTest, CancellingAnOpenStreamReportsTheDrop)
{
    server.on("GET", QStringLiteral("/api/v4/events"), openStream());
    holdReconcile = true; // a reconcile is in flight when the run stops
    startRun();
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return coordinator->isConnected() && !reconciled.empty(); }));
    // Must come before the stop, or waiting for the run could hang on the held reconcile. No event
    // loop turn lies between the two calls, so the reconcile is still in flight when the stop is
    // requested.
    holdReconcile = false;
    stopRun();
    EXPECT_EQ(connections, (std::vector<bool>{true, false}));
    EXPECT_FALSE(coordinator->isConnected());
}

TEST_F(LiveUpdateChannelTest, AConnectionOlderThanItsLifetimeIsReplaced)
{
    server.on("GET", QStringLiteral("/api/v4/events"), openStream());
    // Set before the run starts, so that it already holds for the first connection.
    coordinator->setConnectionLifetime(150ms);
    startRun();
    // The server never closes the stream here, so a second request can only come from the lifetime
    // running out.
    ASSERT_TRUE(liveUpdateWaitUntil([&] { return server.requests("GET", QStringLiteral("/api/v4/events")).size() >= 2; }));
    EXPECT_GE(backoffs.size(), 1u);
    // Replacing an old connection goes through the ordinary back-off, beginning at its first step.
    EXPECT_EQ(backoffs.front(), 1000ms);
    // A lower bound, because the replacement may itself be opening or already past its 150 ms when
    // this is read.
    EXPECT_GE(std::count(connections.begin(), connections.end(), true), 1);
}
