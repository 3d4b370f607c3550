/*
 * Drives ArtifactEventStream over real HTTP against a loopback server with scripted answers. The
 * fixture builds the requests and logs them, and its run method turns one connect into a list of
 * strings: the events in order, then how it ended. The tests cover status codes, media types,
 * renewal after a 401, frames split over chunks, the frame size cap and cancellation. The last
 * test goes below the event stream and deletes the network manager under a byte stream, once while
 * it is opening and once while it is open.
 */
#include <KestraneDocuments/ArtifactEvents/ArtifactEventStream.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestranePlatform/NetworkByteStream.h>

#include <KestraneFoundation/JSONCoding.h>

#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {

using KestraneDocuments::ArtifactEventStream;
using KestraneDocuments::ArtifactStreamEvent;
using KestraneTestSupport::ScriptedResponse;

// Must match the path the fixture's request builder makes for artifact "a1", since the scripted
// answers are registered under it.
const QString artifactStreamPath = QStringLiteral("/api/v4/artifacts/a1/events");

// The ending is written after both lines and once more for the blank line that closes the frame.
// Passing a carriage return and line feed therefore changes all three.
QByteArray artifactFrame(qint64 sequence, const char* ending = "\n")
{
    return QByteArray("event: artifact_event") + ending + "data: {\"contractVersion\":1,\"sequence\":"
        + QByteArray::number(sequence) + "}" + ending + ending;
}

// A change feed of artifact "a1" of account "acc" over a real loopback server.
struct ArtifactStreamFixture {
    KestraneTestSupport::LoopbackHTTPServer server;
    QNetworkAccessManager session;
    // (after, refresh) of every request built.
    std::vector<std::pair<std::optional<std::int64_t>, bool>> built;
    // Called with each event received.
    std::function<void()> received = [] {};

    // The request builder writes to the fixture's log through a pointer, so the fixture must
    // outlive the stream and must not be moved while the stream is in use.
    ArtifactEventStream stream()
    {
        const QUrl base = server.baseURL();
        auto* log = &built;
        return ArtifactEventStream(
            QStringLiteral("acc"), QStringLiteral("a1"),
            [base, log](QString account, QString artifact, std::optional<std::int64_t> after, bool refresh,
                        KestraneFoundation::RequestContext) -> QCoro::Task<KestraneFoundation::HTTPStreamRequest> {
                // Logged before the request is sent, so a renewed request shows up as a second
                // entry with refresh true, whatever the server answers.
                log->push_back({after, refresh});
                KestraneFoundation::HTTPStreamRequest request;
                request.url = base.resolved(QUrl(QStringLiteral("/api/v4/artifacts/%1/events").arg(artifact)));
                request.setHeader("Accept", "text/event-stream");
                request.setHeader("X-Account", account.toUtf8());
                // Without a cursor the header is left out altogether, so that sequence 0 and "no
                // cursor" stay different.
                if (after)
                    request.setHeader("Last-Event-ID", QByteArray::number(*after));
                // Far longer than the 10-second waits in these tests, so that a quiet connection
                // is not ended by the idle limit first.
                request.idleTimeout = std::chrono::seconds(120);
                co_return request;
            },
            KestranePlatform::networkByteStreamOpener(&session, KestranePlatform::NetworkByteStreamMode::serviceFeed));
    }

    // The events a connect delivered, then "ok" or what it failed with.
    std::vector<std::string> run(std::optional<std::int64_t> cursor = std::nullopt, std::stop_source* stop = nullptr)
    {
        // Events and the final outcome share one list, so their order is checked too: a failure
        // after event 1 gives "changed:1" and then the error.
        std::vector<std::string> out;
        auto receive = [this, &out](ArtifactStreamEvent event) -> QCoro::Task<void> {
            out.push_back(event.kind == ArtifactStreamEvent::Kind::accessRevoked ? "revoked"
                                                                                  : "changed:" + std::to_string(event.sequence));
            // Runs after the event is recorded but still inside connect, which lets a test act
            // while the stream is open.
            received();
            co_return;
        };
        // Used when the caller passes no stop source. Nothing requests a stop on it, so connect
        // runs until the answer ends or fails.
        std::stop_source local;
        std::stop_source& source = stop ? *stop : local;
        try {
            // The temporary stream lives until this whole statement is done, and runTask returns
            // only when connect has finished.
            KestraneTestSupport::runTask(stream().connect(cursor, receive, source.get_token()));
            out.push_back("ok");
        } catch (const KestraneDocuments::DocumentContractError& e) {
            out.push_back("error:" + e.code());
        } catch (const KestraneFoundation::JSONDecodingError&) {
            out.push_back("error:json");
        } catch (const KestraneFoundation::CancellationError&) {
            out.push_back("cancelled");
        } catch (const KestranePlatform::NetworkStreamError&) {
            out.push_back("transport");
        }
        return out;
    }
};

struct ArtifactConnectCase {
    const char* name;
    std::vector<ScriptedResponse> responses;
    std::vector<std::string> expected;
    std::vector<std::pair<std::optional<std::int64_t>, bool>> built;
};

TEST(ArtifactEventStreamConnect, StatusAndMediaTypeTable)
{
    const auto feed = [](QByteArray body, QByteArray type = "text/event-stream") {
        return ScriptedResponse::text(200, body, type);
    };
    const std::vector<std::pair<std::optional<std::int64_t>, bool>> once{{std::nullopt, false}};
    // After a 401 the request is built once more with refresh true, and the cursor is the same as
    // before.
    const std::vector<std::pair<std::optional<std::int64_t>, bool>> renewed{{std::nullopt, false}, {std::nullopt, true}};
    std::vector<ArtifactConnectCase> cases;
    cases.push_back({"200 event stream", {feed(artifactFrame(7))}, {"changed:7", "ok"}, once});
    cases.push_back({"carriage returns", {feed(artifactFrame(8, "\r\n"))}, {"changed:8", "ok"}, once});
    cases.push_back({"charset parameter", {feed(artifactFrame(2), "text/event-stream; charset=utf-8")}, {"changed:2", "ok"}, once});
    cases.push_back({"json media type", {feed(artifactFrame(2), "application/json")}, {"error:event_response"}, once});
    cases.push_back({"204", {ScriptedResponse::empty(204)}, {"error:event_response"}, once});
    cases.push_back({"500", {ScriptedResponse::json(500, "{}")}, {"error:event_response"}, once});
    cases.push_back({"403", {ScriptedResponse::json(403, "{}")}, {"revoked", "ok"}, once});
    cases.push_back({"404", {ScriptedResponse::json(404, "{}")}, {"revoked", "ok"}, once});
    cases.push_back({"401 then 200", {ScriptedResponse::json(401, "{}"), feed(artifactFrame(3))}, {"changed:3", "ok"}, renewed});
    // There is only one renewal. A second 401 is reported as a revocation, as 403 and 404 are at
    // the first answer.
    cases.push_back({"401 twice", {ScriptedResponse::json(401, "{}"), ScriptedResponse::json(401, "{}")}, {"revoked", "ok"}, renewed});
    // The body stops after the data line, with no blank line to close the frame. The event is
    // dropped, yet the end of the body still counts as a normal end.
    cases.push_back({"unfinished frame dropped", {feed("event: artifact_event\ndata: {\"contractVersion\":1,\"sequence\":5}\n")}, {"ok"}, once});
    // Frame 3 is well formed but comes after the refused one, so it must not be delivered.
    cases.push_back({"bad payload fails after earlier events",
                     {feed(artifactFrame(1) + "event: artifact_event\ndata: {\"contractVersion\":2,\"sequence\":2}\n\n" + artifactFrame(3))},
                     {"changed:1", "error:artifact_event"}, once});
    cases.push_back({"dropped connection", {ScriptedResponse::dropped()}, {"transport"}, once});

    // Each row has its own fixture, so neither scripted answers nor logged requests carry over to
    // the next.
    for (auto& c : cases) {
        ArtifactStreamFixture fixture;
        fixture.server.on("GET", artifactStreamPath, c.responses);
        EXPECT_EQ(fixture.run(), c.expected) << c.name;
        EXPECT_EQ(fixture.built, c.built) << c.name;
    }
}

TEST(ArtifactEventStreamConnect, PassesTheCursorAndReadsStreamedChunks)
{
    ArtifactStreamFixture fixture;
    // The first two pieces are "event: art" and "ifact", and the rest comes byte by byte. Field
    // names, the JSON and the two closing line feeds are thus all cut apart and must be put
    // together again before parsing.
    const QByteArray frame = artifactFrame(12);
    // A frame split across chunks, a byte at a time at its end.
    std::vector<ScriptedResponse::Chunk> chunks{{": hello\n\n", 0}, {frame.left(10), 20}, {frame.mid(10, 5), 20}};
    for (qsizetype i = 15; i < frame.size(); ++i)
        chunks.push_back({frame.mid(i, 1), 0});
    fixture.server.on("GET", artifactStreamPath, ScriptedResponse::eventStream(chunks));
    EXPECT_EQ(fixture.run(11), (std::vector<std::string>{"changed:12", "ok"}));
    ASSERT_EQ(fixture.server.requests().size(), 1);
    // The cursor 11 given to connect has to reach the server as the id of the last event seen.
    EXPECT_EQ(fixture.server.requests().first().header("last-event-id"), QByteArray("11"));
    EXPECT_EQ(fixture.server.requests().first().header("accept"), QByteArray("text/event-stream"));
}

TEST(ArtifactEventStreamConnect, FrameCapHoldsBeforeTheLineEnds)
{
    // 524288 content bytes with line-feed endings pass; one more fails at once.
    const QByteArray line = ":" + QByteArray(1023, 'c') + "\n";
    QByteArray exact;
    for (int i = 0; i < 511; ++i)
        exact += line;
    exact += "event: artifact_event\n";
    const QByteArray data = "data: {\"contractVersion\":1,\"sequence\":9}";
    exact += ":" + QByteArray(1024 - 21 - data.size() - 1, 'p') + "\n" + data + "\n\n";
    {
        ArtifactStreamFixture fixture;
        fixture.server.on("GET", artifactStreamPath, ScriptedResponse::text(200, exact, "text/event-stream"));
        EXPECT_EQ(fixture.run(), (std::vector<std::string>{"changed:9", "ok"}));
    }
    {
        // A line that never ends is refused before it grows past the cap.
        ArtifactStreamFixture fixture;
        // There is no line feed in these 600001 bytes, so the parser never gets a whole line. The
        // limit has to be applied to the unfinished line as it is being collected.
        fixture.server.on("GET", artifactStreamPath,
                          ScriptedResponse::text(200, ":" + QByteArray(600000, 'x'), "text/event-stream"));
        EXPECT_EQ(fixture.run(), (std::vector<std::string>{"error:event_size"}));
    }
    {
        // With CRLF endings the carriage return counts while its line is pending.
        QByteArray crlf;
        for (int i = 0; i < 511; ++i)
            crlf += ":" + QByteArray(1023, 'c') + "\r\n";
        // The earlier lines use 523264 bytes and this one brings the count to 524288. Its carriage
        // return is held until the line feed comes and makes 524289, one over the cap.
        crlf += ":" + QByteArray(1023, 'c') + "\r\n\r\n";
        ArtifactStreamFixture fixture;
        fixture.server.on("GET", artifactStreamPath, ScriptedResponse::text(200, crlf, "text/event-stream"));
        EXPECT_EQ(fixture.run(), (std::vector<std::string>{"error:event_size"}));
    }
}

TEST(ArtifactEventStreamConnect, CancellationMidBodyEndsWithCancellationAndClosesTheConnection)
{
    ArtifactStreamFixture fixture;
    // The answer stays open after its only frame, so connect can't end by itself and the stop
    // request has to end it.
    fixture.server.on("GET", artifactStreamPath, ScriptedResponse::eventStream({{artifactFrame(1), 0}}, /*keepOpen=*/true));
    // The stop comes from a zero timer and not from the receiver itself. The receiver returns
    // first, and the request is made when the event loop turns again.
    std::stop_source stop;
    // Stopped once the first frame is in, while the stream waits for more.
    fixture.received = [&stop] { QTimer::singleShot(0, [&stop] { stop.request_stop(); }); };
    EXPECT_EQ(fixture.run(std::nullopt, &stop), (std::vector<std::string>{"changed:1", "cancelled"}));
    // The server learns of the closed connection through its own events, so the loop has to keep
    // running before the count drops to 0.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.server.openStreamCount() == 0; }, 10000));
}

TEST(ArtifactEventStreamConnect, RequestFailureOpensNothing)
{
    ArtifactStreamFixture fixture;
    ArtifactEventStream failing(
        QStringLiteral("acc"), QStringLiteral("a1"),
        [](QString, QString, std::optional<std::int64_t>, bool,
           KestraneFoundation::RequestContext) -> QCoro::Task<KestraneFoundation::HTTPStreamRequest> {
            throw KestraneFoundation::CancellationError();
            // Never reached, but a co_return is what makes the lambda a coroutine. The exception
            // is then stored in the task and comes out when it is awaited, not when the builder is
            // called.
            co_return KestraneFoundation::HTTPStreamRequest{};
        },
        KestranePlatform::networkByteStreamOpener(&fixture.session, KestranePlatform::NetworkByteStreamMode::serviceFeed));
    auto receive = [](ArtifactStreamEvent) -> QCoro::Task<void> { co_return; };
    EXPECT_THROW(KestraneTestSupport::runTask(failing.connect(std::nullopt, receive)), KestraneFoundation::CancellationError);
    // The builder's failure must come through unchanged, and before the opener has sent anything.
    EXPECT_TRUE(fixture.server.requests().isEmpty());
}

} // namespace

// The network manager going away (the application shutting down) under a
// stream that is opening or open ends it as a cancellation, and the stream
// can still be let go of.
TEST(NetworkByteStreamLifetime, AManagerDeletedUnderAStreamEndsItAsCancelled)
{
    KestraneTestSupport::LoopbackHTTPServer server;
    // The server takes this request but holds back the answer, which keeps the client in its
    // opening phase until releaseHeld is called.
    server.on("GET", QStringLiteral("/opening"), ScriptedResponse::eventStream({}, /*keepOpen=*/true).heldUntilReleased());
    server.on("GET", QStringLiteral("/open"), ScriptedResponse::eventStream({{artifactFrame(1), 0}}, /*keepOpen=*/true));
    const auto request = [&server](const char* path) {
        KestraneFoundation::HTTPStreamRequest made;
        made.url = server.baseURL().resolved(QUrl(QString::fromLatin1(path)));
        made.idleTimeout = std::chrono::seconds(120);
        return made;
    };
    using KestranePlatform::NetworkByteStreamMode;

    auto* session = new QNetworkAccessManager;
    // The task starts running as soon as it is created, so the request goes out although nobody
    // awaits it yet.
    auto opening = KestranePlatform::networkByteStreamOpener(session, NetworkByteStreamMode::serviceFeed)(request("/opening"), {});
    // Once the server has the request, the opening is truly under way when the manager is deleted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 10000));
    delete session;
    EXPECT_THROW(KestraneTestSupport::runTask(std::move(opening)), KestraneFoundation::CancellationError);

    session = new QNetworkAccessManager;
    auto stream = KestraneTestSupport::runTask(
        KestranePlatform::networkByteStreamOpener(session, NetworkByteStreamMode::serviceFeed)(request("/open"), {}));
    ASSERT_TRUE(stream);
    QByteArray body;
    // A read may return any part of the body, so the pieces are collected until the payload shows.
    // The stream has then delivered data before its manager goes away.
    while (!body.contains("sequence"))
        body += KestraneTestSupport::runTask(stream->read({}));
    delete session;
    EXPECT_THROW(KestraneTestSupport::runTask(stream->read({})), KestraneFoundation::CancellationError);
    // The stream is destroyed after its manager, so its clean-up must not depend on the manager or
    // on anything the manager owned.
    stream.reset();
    // Lets go of the "/opening" answer still held by the server, whose client is gone by now.
    server.releaseHeld();
}
