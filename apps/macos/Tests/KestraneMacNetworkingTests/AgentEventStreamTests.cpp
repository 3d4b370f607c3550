/*
 * Checks how agent events are read from a server-sent event stream, first on the line parser alone
 * and then through a whole stream against a scripted HTTP server. The parser tests feed byte
 * chunks to a reader and compare the events it returns, so the test decides where each read is
 * cut. The stream tests script an answer, open a turn, pull events one at a time until an empty
 * result marks the end, and then look at the requests the server recorded.
 */
#include <KestraneMacTestSupport/ArtifactAPITestSupport.h>

#include <KestraneMac/Networking/AgentEventStream.h>

#include <KestranePlatform/NetworkByteStream.h>

#include <QTest>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneTestSupport;

namespace {

AgentStreamEvent agentEvent(const char* type, std::optional<std::int64_t> id, const QByteArray& data)
{
    return AgentStreamEvent{QString::fromUtf8(type), id, data};
}

// One reader takes all the chunks, so a line, a CR LF pair or a UTF-8 character cut between two
// chunks is joined by the state the reader keeps.
std::vector<AgentStreamEvent> readLines(const std::vector<QByteArray>& chunks)
{
    AgentEventLineReader reader;
    std::vector<AgentStreamEvent> events;
    for (const auto& chunk : chunks) {
        for (auto& event : reader.append(chunk))
            events.push_back(std::move(event));
    }
    // An event whose closing blank line never came is still held in the reader; without this call
    // the cases where the body ends early would lose it.
    if (auto last = reader.finish())
        events.push_back(std::move(*last));
    return events;
}

// A missing id prints as a dash, which tells it apart from an id of 0: an event may read as
// [message - two].
std::string describe(const std::vector<AgentStreamEvent>& events)
{
    std::string text;
    for (const auto& e : events)
        text += "[" + e.type.toStdString() + " " + (e.id ? std::to_string(*e.id) : "-") + " " + e.data.toStdString() + "]";
    return text;
}

// The rules differ from the standard event-stream format in places: the last data line wins
// instead of being joined to the earlier ones, an id does not carry over to later events, and an
// event cut off by the end of the body is delivered.
TEST(AgentEventLineReader, LineRules)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        std::vector<AgentStreamEvent> events;
    };
    // Each chunk stands for one read. An id must be a signed 64-bit number, so +5 gives 5, while
    // 99999999999999999999 is too large and leaves its event without an id. In the split CR LF
    // case, taking the LF as a second line end would make a blank line and deliver an event "a";
    // only "b" may come out.
    const std::vector<Case> cases{
        {"a whole event", {"event: item_delta\nid: 7\ndata: {\"a\":1}\n\n"}, {agentEvent("item_delta", 7, R"({"a":1})")}},
        {"a later data line replaces the earlier", {"data: one\ndata: two\n\n"}, {agentEvent("message", std::nullopt, "two")}},
        {"a blank line without data resets type and id", {"event: x\nid: 3\n\ndata: d\n\n"},
         {agentEvent("message", std::nullopt, "d")}},
        {"an id belongs to its event only", {"id: 4\ndata: a\n\ndata: b\n\n"},
         {agentEvent("message", 4, "a"), agentEvent("message", std::nullopt, "b")}},
        {"id forms", {"id: abc\ndata: 1\n\nid:\ndata: 2\n\nid: +5\ndata: 3\n\nid: -3\ndata: 4\n\nid: 99999999999999999999\ndata: 5\n\nid: 1 2\ndata: 6\n\n"},
         {agentEvent("message", std::nullopt, "1"), agentEvent("message", std::nullopt, "2"), agentEvent("message", 5, "3"),
          agentEvent("message", -3, "4"), agentEvent("message", std::nullopt, "5"), agentEvent("message", std::nullopt, "6")}},
        {"an empty event name stays empty", {"event:\ndata: x\n\n"}, {agentEvent("", std::nullopt, "x")}},
        {"data of blanks only delivers nothing", {"data:   \n\n"}, {}},
        {"the body ends after a data line", {"event: done\ndata: x\n"}, {agentEvent("done", std::nullopt, "x")}},
        {"the body ends inside a data line", {"data: x"}, {agentEvent("message", std::nullopt, "x")}},
        {"CR LF lines", {"event: a\r\ndata: b\r\n\r\n"}, {agentEvent("a", std::nullopt, "b")}},
        {"CR LF split across reads is one terminator", {"data: a\r", "\ndata: b\r", "\n\r", "\n"},
         {agentEvent("message", std::nullopt, "b")}},
        {"CR alone ends a line", {"data: a\r\rdata: b\n\n"},
         {agentEvent("message", std::nullopt, "a"), agentEvent("message", std::nullopt, "b")}},
        {"tabs and space separators are trimmed", {"event:\t y \ndata: \t x \xC2\xA0\n\n"}, {agentEvent("y", std::nullopt, "x")}},
        {"UTF-8 split across reads", {"data: caf\xC3", "\xA9\n\n"}, {agentEvent("message", std::nullopt, "caf\xC3\xA9")}},
        {"comments, retry and other fields are ignored", {": hi\nretry: 5\nfoo: bar\nDATA: no\ndata: z\n\n"},
         {agentEvent("message", std::nullopt, "z")}},
    };
    // The failure message parses the chunks again, which gives the same events because readLines
    // starts with a fresh reader.
    for (const auto& c : cases)
        EXPECT_EQ(readLines(c.chunks), c.events) << c.name << ": " << describe(readLines(c.chunks));
}

TEST(AgentEventLineReader, ALineIsBoundedAtFourMebibytes)
{
    const qsizetype limit = AgentEventLineReader::maximumLineBytes;
    // The prefix takes 6 bytes, so the whole line comes to exactly the limit and must still be
    // read.
    const QByteArray largest = "data: " + QByteArray(limit - 6, 'x');
    // Cutting the line in half shows that the limit counts the line gathered over several reads;
    // the line end follows it and is not counted.
    const auto events = readLines({largest.left(limit / 2), largest.mid(limit / 2), "\n\n"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data.size(), limit - 6);

    AgentEventLineReader reader;
    // Kept outside the try block, because a line at the limit must not throw even while its end is
    // still to come.
    reader.append(largest);
    try {
        // One byte more fails at once, without waiting for a line end, which keeps the buffered
        // line bounded.
        reader.append("x");
        ADD_FAILURE() << "a longer line is read";
    } catch (const KestraneAPIError& error) {
        EXPECT_EQ(error, KestraneAPIError::invalidResponse());
    }
}

class AgentEventStreamTest : public ArtifactAPITest {
protected:
    std::unique_ptr<AgentEventStream::Events> open(const QString& thread, const QString& turn, std::optional<std::int64_t> after)
    {
        return stream.events(thread, turn, after);
    }
    // Pulls until next() gives an empty optional, the normal end. An error passes through to the
    // caller and the events gathered so far are dropped with it.
    std::vector<AgentStreamEvent> drain(AgentEventStream::Events& events)
    {
        std::vector<AgentStreamEvent> out;
        while (auto event = run(events.next()))
            out.push_back(std::move(*event));
        return out;
    }
    KestraneAPIError failure(AgentEventStream::Events& events)
    {
        return apiError([&] { drain(events); });
    }
    // Keeps GET requests only, so the POST that refreshes the session does not enter the counts
    // the tests compare.
    QList<RecordedRequest> streamRequests() const
    {
        QList<RecordedRequest> out;
        for (const auto& r : server.requests()) {
            if (r.method == "GET")
                out << r;
        }
        return out;
    }

    // Built on the addresses of the base fixture's client and network; as a member of the derived
    // class it is destroyed before the base members.
    AgentEventStream stream{&client, KestranePlatform::networkByteStreamOpener(&network, KestranePlatform::NetworkByteStreamMode::serviceFeed)};
};

TEST_F(AgentEventStreamTest, ReadsTheTurnWithItsResumePointAndEncodedIds)
{
    // The second event is spread over two chunks and lacks its closing blank line, so it can come
    // out only when the body ends.
    server.on("GET", QStringLiteral("/api/v4/agent/threads/*"),
              ScriptedResponse::eventStream({{"id: 1\nevent: item_delta\ndata: {\"d\":1}\n\n", 0},
                                             {"id: 2\nevent: turn_completed\n", 0},
                                             {"data: {}\n", 0}}));
    auto events = open(QStringLiteral("t 1"), QStringLiteral("u?/x"), 0);
    // The extra parentheses keep the comma between the two events from splitting the macro's
    // arguments.
    EXPECT_EQ(drain(*events), (std::vector{agentEvent("item_delta", 1, R"({"d":1})"), agentEvent("turn_completed", 2, "{}")}))
        << "an event the server did not close is kept";
    ASSERT_EQ(streamRequests().size(), 1);
    const auto sent = streamRequests().front();
    EXPECT_EQ(sent.rawTarget, "/api/v4/agent/threads/t%201/turns/u%3F%2Fx/events");
    EXPECT_EQ(sent.header("accept"), "text/event-stream");
    EXPECT_EQ(sent.header("last-event-id"), "0") << "a resume point of 0 is still sent";
    EXPECT_TRUE(sent.header("authorization").startsWith("Bearer "));

    // With the log cleared, front() is the new stream's request. No resume point is given here, so
    // the header must be absent, unlike the 0 above.
    server.clearRequests();
    auto fresh = open(QStringLiteral("t"), QStringLiteral("u"), std::nullopt);
    drain(*fresh);
    EXPECT_FALSE(streamRequests().front().hasHeader("last-event-id"));
}

TEST_F(AgentEventStreamTest, StatusRules)
{
    answerRefresh();
    // A first 401 refreshes once and reads the second answer.
    server.on("GET", QStringLiteral("/api/v4/agent/threads/*"),
              std::vector{ScriptedResponse::json(401, R"({"detail":"expired"})"),
                          ScriptedResponse::eventStream({{"data: {\"ok\":true}\n\n", 0}})});
    auto refreshed = open(QStringLiteral("t"), QStringLiteral("u"), 3);
    EXPECT_EQ(drain(*refreshed), std::vector{agentEvent("message", std::nullopt, R"({"ok":true})")});
    EXPECT_EQ(server.requests("POST", QStringLiteral("/api/auth/refresh")).size(), 1);
    const auto attempts = streamRequests();
    ASSERT_EQ(attempts.size(), 2);
    EXPECT_EQ(attempts[1].header("last-event-id"), "3") << "the second attempt resumes at the same point";

    struct Case {
        const char* name;
        std::vector<ScriptedResponse> answers;
        KestraneAPIError error;
        int requests;
    };
    // The 401 case scripts one answer but expects two requests: the server repeats the last answer
    // once the list is used up. The error text is fixed for the stream, so "boom" from the 500
    // body does not show in it.
    const std::vector<Case> cases{
        {"401 twice", {ScriptedResponse::json(401, "{}")}, KestraneAPIError::httpError(401, QStringLiteral("Assistant stream failed.")), 2},
        {"500", {ScriptedResponse::json(500, R"({"detail":"boom"})")},
         KestraneAPIError::httpError(500, QStringLiteral("Assistant stream failed.")), 1},
        {"404", {ScriptedResponse::json(404, "{}")}, KestraneAPIError::httpError(404, QStringLiteral("Assistant stream failed.")), 1},
    };
    for (const auto& c : cases) {
        // Cleared for each case, or the request counts would add up from one case to the next.
        server.clearRequests();
        server.on("GET", QStringLiteral("/api/v4/agent/threads/*"), c.answers);
        auto events = open(QStringLiteral("t"), QStringLiteral("u"), 0);
        EXPECT_EQ(failure(*events), c.error) << c.name;
        EXPECT_EQ(streamRequests().size(), c.requests) << c.name;
    }
}

TEST_F(AgentEventStreamTest, EventsBeforeAFailureStayDelivered)
{
    // With its prefix this line is 6 bytes over the limit, and it has no line end.
    const QByteArray endless = "data: " + QByteArray(AgentEventLineReader::maximumLineBytes, 'x');
    // The final true keeps the connection open, so the failure comes from the length of the line
    // and not from the end of the body.
    server.on("GET", QStringLiteral("/api/v4/agent/threads/*"),
              ScriptedResponse::eventStream({{"data: first\n\n", 0}, {endless, 0}}, true));
    auto events = open(QStringLiteral("t"), QStringLiteral("u"), 0);
    const auto first = run(events->next());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data, "first");
    EXPECT_EQ(failure(*events), KestraneAPIError::invalidResponse());
}

TEST_F(AgentEventStreamTest, TheConsumerLeavingStopsTheReading)
{
    server.on("GET", QStringLiteral("/api/v4/agent/threads/*"),
              ScriptedResponse::eventStream({{"event: turn_completed\ndata: {}\n\n", 0}}, true));
    auto events = open(QStringLiteral("t"), QStringLiteral("u"), 0);
    const auto completed = run(events->next());
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->type, QStringLiteral("turn_completed"));
    // Seen open first, since a count of 0 from before the connection was made would let the last
    // check pass without proving anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount() == 1; }, 10000));
    // Destroying the events object, with no call to stop(), has to close the connection.
    events.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount() == 0; }, 10000)) << "the connection is closed";
}

TEST_F(AgentEventStreamTest, StoppingEndsAWaitingReadAtOnce)
{
    // The stream stays open with nothing more to say.
    server.on("GET", QStringLiteral("/api/v4/agent/threads/*"), ScriptedResponse::eventStream({{"data: first\n\n", 0}}, true));
    auto events = open(QStringLiteral("t"), QStringLiteral("u"), 0);
    ASSERT_TRUE(run(events->next()));
    // The read is held and not yet run to its end, so it is still unanswered when stop() is
    // called.
    auto waiting = events->next();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount() == 1; }, 10000));
    events->stop();
    EXPECT_FALSE(run(std::move(waiting))) << "the waiting read ends without an event";
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount() == 0; }, 10000)) << "the connection is closed";
}

} // namespace
