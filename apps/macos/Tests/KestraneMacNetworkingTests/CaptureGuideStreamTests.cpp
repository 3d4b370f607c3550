/*
 * Exercises the capture guide's client side, from single event-stream lines up to whole HTTP
 * exchanges with a scripted server. The parser tests feed lines by hand: fields gather until a
 * blank line dispatches them, and the byte count is checked against a cap. The stream tests send
 * the same format over a connection and check what reaches the handler, the true or false result,
 * and which failures end the reading. The last test covers the guide's ordinary requests,
 * comparing the exact paths and bodies the server received. Responses must be scripted before the
 * call that consumes them, and the fixture's event list keeps growing across the streams opened in
 * one test.
 */
#include <KestraneMacTestSupport/ArtifactAPITestSupport.h>
#include <KestraneMacTestSupport/CaptureGuideTestSupport.h>

#include <KestraneMac/Models/CaptureGuideMutation.h>
#include <KestraneMac/Networking/CaptureGuideEventStream.h>

#include <KestraneFoundation/Cancellation.h>

#include <QTimer>

#include <gtest/gtest.h>

namespace KestraneMacTests {

using namespace KestraneMac;
using KestraneTestSupport::ScriptedResponse;

namespace {

class CaptureGuideAPITest : public ArtifactAPITest {
protected:
    std::vector<CaptureGuideEvent> events;

    CaptureGuideEventStream stream() { return CaptureGuideEventStream::live(&client, &network); }
    // The handler captures the fixture, so a stream using it must end before the test does. Events
    // are appended in the order of delivery.
    CaptureGuideEventStream::Handler collect()
    {
        return [this](CaptureGuideEvent event) -> QCoro::Task<void> {
            events.push_back(std::move(event));
            co_return;
        };
    }
    // The default identifier is upper case while the scripted routes use "cap-1", so tests relying
    // on it also check that the capture identifier is lowercased in the path.
    QCoro::Task<bool> open(const QString& capture = QStringLiteral("CAP-1"))
    {
        return stream()(capture, collect());
    }
};

// Returns the line without a terminator, so it can go straight to the parser or be given CRLF
// endings for the wire.
QByteArray captureGuideStreamSnapshotLine(std::int64_t revision)
{
    return "data: " + KestraneFoundation::serializeJSON(KestraneFoundation::encodeJSON(captureGuideTestSnapshot(QStringLiteral("cap-1"), revision)));
}

// Result i belongs to line i. With an event line, a data line and a blank line, the dispatched
// event is therefore at index 2.
std::vector<std::optional<CaptureGuideEvent>> captureGuideStreamFeed(CaptureGuideSSEParser& parser, const QStringList& lines)
{
    std::vector<std::optional<CaptureGuideEvent>> out;
    for (const auto& line : lines)
        out.push_back(parser.append(line));
    return out;
}

} // namespace

TEST(CaptureGuideSSEParser, LinesFieldsAndDispatch)
{
    CaptureGuideSSEParser parser;
    // Two data lines: the first loses one leading space, the second has none.
    captureGuideStreamFeed(parser, {QStringLiteral("event: \t snapshot \t"), QStringLiteral("data: a"), QStringLiteral("data:b")});
    // Spaces and tabs are trimmed from both ends of an event name, unlike data, which loses at
    // most one leading space.
    EXPECT_EQ(parser.event(), QStringLiteral("snapshot"));
    EXPECT_EQ(parser.data(), QStringLiteral("a\nb"));
    // The blank line dispatches "a\nb" as a snapshot, which is not valid JSON.
    EXPECT_THROW(parser.append(QString()), KestraneFoundation::JSONDecodingError);
    EXPECT_EQ(parser.event(), QStringLiteral("message")); // reset on failure too
    EXPECT_EQ(parser.bufferedBytes(), 0);

    captureGuideStreamFeed(parser, {QStringLiteral("data:  two")});
    // Two spaces follow the colon and just one is removed, so the second belongs to the value.
    EXPECT_EQ(parser.data(), QStringLiteral(" two"));
    // No event line came before this data, so the name is still "message". The data is dropped
    // without being decoded and without an error.
    EXPECT_FALSE(parser.append(QString())); // the default name gives nothing
    EXPECT_TRUE(parser.data().isEmpty());

    // Comments, ids, unknown fields and case-different prefixes change nothing but the count.
    captureGuideStreamFeed(parser, {QStringLiteral("event: heartbeat"), QStringLiteral(": comment"), QStringLiteral("id: 4"),
                                    QStringLiteral("Data: x"), QStringLiteral("retry")});
    EXPECT_TRUE(parser.data().isEmpty());
    // The terms are the UTF-8 lengths of the five lines in order, 42 in total. Line terminators
    // are not counted, but ignored lines are, so a run of comments also uses up the cap.
    EXPECT_EQ(parser.bufferedBytes(), 16 + 9 + 5 + 7 + 5);
    EXPECT_FALSE(parser.append(QString())); // a blank line without data: nothing, and the name resets
    EXPECT_EQ(parser.event(), QStringLiteral("message"));

    // The unknown key "x" is tolerated, revision 0 is valid, and the capture identifier keeps its
    // case in the decoded event.
    const auto heartbeat = captureGuideStreamFeed(parser, {QStringLiteral("event: heartbeat"),
                                                           QStringLiteral(R"(data: {"captureId":"CAP-1","schemaVersion":1,"revision":0,"x":1})"),
                                                           QString()});
    ASSERT_TRUE(heartbeat[2]);
    EXPECT_EQ(*heartbeat[2], CaptureGuideEvent(CaptureGuideHeartbeat{QStringLiteral("CAP-1"), 0}));

    // One payload has a schema version other than 1, the other a negative revision. The parser has
    // to reset after the first failure, or the second payload would be joined to the first and
    // fail as malformed JSON instead.
    for (const char* bad : {R"({"captureId":"c","schemaVersion":2,"revision":0})", R"({"captureId":"c","schemaVersion":1,"revision":-1})"}) {
        captureGuideStreamFeed(parser, {QStringLiteral("event: heartbeat"), QStringLiteral("data: ") + QString::fromUtf8(bad)});
        // A plain try block is used because the error's value is compared, not just its type.
        // Reaching ADD_FAILURE means the payload was accepted.
        try {
            parser.append(QString());
            ADD_FAILURE() << bad;
        } catch (const CaptureGuideError& error) {
            EXPECT_EQ(error, CaptureGuideError::invalidSnapshot());
        }
    }

    // A well-formed payload under an unknown event name is skipped without an error.
    captureGuideStreamFeed(parser, {QStringLiteral("event: other"), QStringLiteral("data: {}")});
    EXPECT_FALSE(parser.append(QString()));

    captureGuideStreamFeed(parser, {QStringLiteral("event: snapshot"), QString::fromUtf8(captureGuideStreamSnapshotLine(3))});
    const auto snapshot = parser.append(QString());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(std::get<CaptureGuideSnapshot>(*snapshot), captureGuideTestSnapshot(QStringLiteral("cap-1"), 3));
}

TEST(CaptureGuideSSEParser, ByteCap)
{
    CaptureGuideSSEParser parser;
    // Exactly at the cap is still parsed; one byte more fails without a reset.
    parser.append(QStringLiteral("data: ") + QString(CaptureGuideSSEParser::byteCap - 6, QLatin1Char('x')));
    // The prefix "data: " takes 6 bytes and the filler the remaining byteCap - 6, so the sum is
    // exactly the cap.
    EXPECT_EQ(parser.bufferedBytes(), CaptureGuideSSEParser::byteCap);
    EXPECT_THROW(parser.append(QStringLiteral("y")), CaptureGuideError);
    EXPECT_EQ(parser.bufferedBytes(), CaptureGuideSSEParser::byteCap + 1);
    // Bytes, not characters, count.
    CaptureGuideSSEParser wide;
    // U+00E9 takes two bytes in UTF-8, so three of them count as 6.
    wide.append(QString(3, QChar(0x00E9)));
    EXPECT_EQ(wide.bufferedBytes(), 6);
}

TEST_F(CaptureGuideAPITest, StreamDeliversEventsWithCRLFAndDropsTheUnfinishedOne)
{
    const QByteArray snapshot = "event: snapshot\r\n" + captureGuideStreamSnapshotLine(2) + "\r\n\r\n";
    // The first piece ends after "event: sna", so the reader must join a line split across
    // deliveries. The first heartbeat uses bare LF after a CRLF snapshot. The last heartbeat has
    // its data line but no blank line, so revision 3 is never dispatched when the body ends.
    server.on("GET", QStringLiteral("/api/v4/captures/cap-1/events"),
              ScriptedResponse::eventStream({{snapshot.left(10)}, {snapshot.mid(10), 20},
                                             {"event: heartbeat\ndata: {\"captureId\":\"cap-1\",\"schemaVersion\":1,\"revision\":2}\n\n", 10},
                                             {"event: heartbeat\ndata: {\"captureId\":\"cap-1\",\"schemaVersion\":1,\"revision\":3}\n"}}));
    EXPECT_TRUE(run(open()));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<CaptureGuideSnapshot>(events[0]).revision, 2);
    EXPECT_EQ(std::get<CaptureGuideHeartbeat>(events[1]).revision, 2);

    const auto request = server.requests()[0];
    EXPECT_EQ(request.rawTarget, "/api/v4/captures/cap-1/events");
    EXPECT_EQ(request.header("accept"), "text/event-stream");
    EXPECT_EQ(request.header("cache-control"), "no-cache");
    EXPECT_TRUE(request.header("authorization").startsWith("Bearer "));
}

TEST_F(CaptureGuideAPITest, StreamWithoutEventsAnswersFalse)
{
    // A comment followed by a blank line is a valid stream with nothing to deliver. The result is
    // false rather than an error, which lets a caller tell a silent connection from one that
    // delivered events.
    server.on("GET", QStringLiteral("/api/v4/captures/cap-1/events"), ScriptedResponse::eventStream({{": hello\n\n"}}));
    EXPECT_FALSE(run(open()));
}

TEST_F(CaptureGuideAPITest, StreamStatusesAndTypes)
{
    answerRefresh();
    // The 401 is answered by one token refresh and a second attempt, and the caller sees only the
    // successful stream.
    server.on("GET", QStringLiteral("/api/v4/captures/cap-1/events"),
              std::vector<ScriptedResponse>{ScriptedResponse::json(401, "{}"),
                                            ScriptedResponse::eventStream({{"event: heartbeat\ndata: {\"captureId\":\"cap-1\",\"schemaVersion\":1,\"revision\":1}\n\n"}})});
    EXPECT_TRUE(run(open()));
    EXPECT_EQ(server.requests("POST", QStringLiteral("/api/auth/refresh")).size(), 1);

    // A second 401 after the refresh is final and reaches the caller with a fixed message, not the
    // response body.
    server.on("GET", QStringLiteral("/api/v4/captures/cap-2/events"),
              std::vector<ScriptedResponse>{ScriptedResponse::json(401, "{}"), ScriptedResponse::json(401, "{}")});
    auto twice = apiError([&] { run(open(QStringLiteral("cap-2"))); });
    EXPECT_EQ(twice.statusCode(), 401);
    EXPECT_EQ(twice.message(), QStringLiteral("Live notes connection unavailable."));

    server.on("GET", QStringLiteral("/api/v4/captures/cap-3/events"), ScriptedResponse::json(500, "{}"));
    EXPECT_EQ(apiError([&] { run(open(QStringLiteral("cap-3"))); }).statusCode(), 500);
    // Unlike a 401, a 500 is not tried again: the server saw a single request.
    EXPECT_EQ(server.requests("GET", QStringLiteral("/api/v4/captures/cap-3/events")).size(), 1);

    // A 200 status is not enough; a body that is not an event stream is rejected as an invalid
    // response.
    server.on("GET", QStringLiteral("/api/v4/captures/cap-4/events"), ScriptedResponse::json(200, "{}"));
    EXPECT_EQ(apiError([&] { run(open(QStringLiteral("cap-4"))); }).kind(), KestraneAPIError::Kind::invalidResponse);
    ScriptedResponse withParameters = ScriptedResponse::eventStream({{"\n"}});
    // Replacing the first header relies on eventStream putting the content type there. A charset
    // parameter must not stop the type from being recognised.
    withParameters.headers[0].second = "text/event-stream; charset=utf-8";
    server.on("GET", QStringLiteral("/api/v4/captures/cap-5/events"), withParameters);
    EXPECT_FALSE(run(open(QStringLiteral("cap-5"))));
}

TEST_F(CaptureGuideAPITest, StreamSizeCapAndFailuresEndTheStream)
{
    // A single line one byte over the cap fails before it ends.
    QByteArray huge(CaptureGuideSSEParser::byteCap + 1, 'x');
    // The body has no line break, so the cap must also apply to a line still being received, not
    // just to finished ones.
    server.on("GET", QStringLiteral("/api/v4/captures/cap-1/events"), ScriptedResponse::eventStream({{huge}}, true));
    EXPECT_THROW(run(open()), CaptureGuideError);

    // A data line of exactly the cap, its field name included, is dispatched (and
    // fails decoding as a snapshot, which ends the stream with that failure).
    QByteArray exact = "data:" + QByteArray(CaptureGuideSSEParser::byteCap - 5, 'y');
    // The data line alone fills the cap, and the 15 bytes of "event: snapshot" push the event over
    // it.
    server.on("GET", QStringLiteral("/api/v4/captures/cap-2/events"),
              ScriptedResponse::eventStream({{"event: snapshot\n"}, {exact + "\n\n"}}));
    EXPECT_THROW(run(open(QStringLiteral("cap-2"))), CaptureGuideError); // the event line counts too
    // Subtracting 5 for "data:" and 15 for "event: snapshot" makes the two lines add up to exactly
    // the cap. The event is dispatched, and the failure is now one of decoding, which shows that
    // the cap did not trigger.
    const QByteArray fits = "data:" + QByteArray(CaptureGuideSSEParser::byteCap - 5 - 15, 'y');
    server.on("GET", QStringLiteral("/api/v4/captures/cap-3/events"), ScriptedResponse::eventStream({{"event: snapshot\n" + fits + "\n\n"}}));
    EXPECT_THROW(run(open(QStringLiteral("cap-3"))), KestraneFoundation::JSONDecodingError);

    // A failing handler ends the stream with its failure.
    server.on("GET", QStringLiteral("/api/v4/captures/cap-4/events"),
              ScriptedResponse::eventStream({{"event: heartbeat\ndata: {\"captureId\":\"c\",\"schemaVersion\":1,\"revision\":1}\n\n"}}, true));
    // The unreachable co_return makes the lambda a coroutine. Without it the exception would be
    // thrown by the call itself instead of being carried by the returned task.
    auto failing = stream()(QStringLiteral("cap-4"), [](CaptureGuideEvent) -> QCoro::Task<void> {
        throw CaptureGuideError::unsupported();
        co_return;
    });
    EXPECT_THROW(run(std::move(failing)), CaptureGuideError);
}

TEST_F(CaptureGuideAPITest, StopAbortsAnOpenStream)
{
    server.on("GET", QStringLiteral("/api/v4/captures/cap-1/events"),
              ScriptedResponse::eventStream({{"event: heartbeat\ndata: {\"captureId\":\"c\",\"schemaVersion\":1,\"revision\":1}\n\n"}}, true));
    std::stop_source stop;
    auto reading = stream()(QStringLiteral("cap-1"), [&](CaptureGuideEvent) -> QCoro::Task<void> {
        // The stop comes 50 ms after the first event, so the handler has returned and the stream
        // is waiting for more data when it is cancelled.
        QTimer::singleShot(50, [&stop] { stop.request_stop(); });
        co_return;
    }, stop.get_token());
    // Cancellation is reported as an error even though an event was already delivered; the call
    // does not return true.
    EXPECT_THROW(run(std::move(reading)), KestraneFoundation::CancellationError);
}

TEST_F(CaptureGuideAPITest, EndpointPathsAndBodies)
{
    const QByteArray receipt = KestraneFoundation::serializeJSON(
        KestraneFoundation::Json{{"operationId", "op"}, {"snapshot", KestraneFoundation::encodeJSON(captureGuideTestSnapshot(QStringLiteral("cap-1"), 4))}});
    server.on("GET", QStringLiteral("/api/v4/captures/cap-1/guide"),
              ScriptedResponse::json(200, KestraneFoundation::serializeJSON(KestraneFoundation::encodeJSON(captureGuideTestSnapshot(QStringLiteral("cap-1"), 4)))));
    server.on("GET", QStringLiteral("/api/v4/captures/cap-1/sources/*"),
              ScriptedResponse::json(200, R"({"captureId":"cap-1","artifactId":"a","sourceId":"S 1","sourceKind":"transcript","revision":1,"status":"ready"})"));
    // One wildcard route answers all the edits with the same receipt, so the checks on the
    // recorded requests below are what tell the actions apart.
    server.on("POST", QStringLiteral("/api/v4/captures/cap-1/*"), ScriptedResponse::json(200, receipt));

    EXPECT_EQ(run(client.captureGuide(QStringLiteral("CAP-1"))).revision, 4);
    EXPECT_EQ(run(client.captureGuideSource(QStringLiteral("CAP-1"), QStringLiteral("Transcript"), QStringLiteral("S 1"))).sourceId,
              QStringLiteral("S 1"));

    // The item identifier contains a slash and a space to check its encoding, and its case is
    // kept, unlike that of the capture identifier. The extra fields set below must not appear in
    // the body, which carries the operation identifier alone.
    auto hide = captureGuideTestMutation(QStringLiteral("op"), QStringLiteral("CAP-1"), CaptureGuideMutationAction::hide, QStringLiteral("It/em 1"));
    hide.text = QStringLiteral("ignored");
    hide.clientNoteId = QStringLiteral("n");
    hide.mediaIds = std::vector<QString>{QStringLiteral("m")};
    run(client.applyCaptureGuideMutation(hide));
    auto restore = captureGuideTestMutation(QStringLiteral("op"), QStringLiteral("cap-1"), CaptureGuideMutationAction::restore, QStringLiteral("i"));
    run(client.applyCaptureGuideMutation(restore));
    // A note creates an item, so the item identifier passed here must not show up in the path or
    // the body.
    auto note = captureGuideTestMutation(QStringLiteral("op"), QStringLiteral("cap-1"), CaptureGuideMutationAction::note, QStringLiteral("ignored"));
    note.text = QStringLiteral("Hello");
    run(client.applyCaptureGuideMutation(note));
    auto respond = captureGuideTestMutation(QStringLiteral("op"), QStringLiteral("cap-1"), CaptureGuideMutationAction::respond, QStringLiteral("i"));
    // An empty selection is an answer of its own and is sent as an explicit null. The option
    // labels set below are not sent.
    respond.response = CaptureGuideResponse::singleSelect(std::nullopt);
    respond.definitionRevision = 2;
    respond.selectedOptionLabels = std::map<QString, QString>{{QStringLiteral("a"), QStringLiteral("A")}};
    run(client.applyCaptureGuideMutation(respond));
    run(client.requestCaptureGuideEvaluation(QStringLiteral("CAP-1"), QStringLiteral("pause"), QStringLiteral("op")));

    const auto r = server.requests();
    // Requests are recorded in call order: the guide, the source, hide, restore, note, respond,
    // evaluation. The size is asserted first because the checks below index into the list.
    ASSERT_EQ(r.size(), 7);
    EXPECT_EQ(r[1].rawTarget, "/api/v4/captures/cap-1/sources/Transcript/S%201");
    EXPECT_EQ(r[2].rawTarget, "/api/v4/captures/cap-1/guide/items/It%2Fem%201/dismiss");
    EXPECT_EQ(r[2].body, R"({"operationId":"op"})");
    EXPECT_EQ(r[3].rawTarget, "/api/v4/captures/cap-1/guide/items/i/restore");
    EXPECT_EQ(r[4].rawTarget, "/api/v4/captures/cap-1/guide/items");
    EXPECT_EQ(r[4].body, R"({"operationId":"op","text":"Hello"})");
    EXPECT_EQ(r[5].rawTarget, "/api/v4/captures/cap-1/guide/items/i/response");
    EXPECT_EQ(r[5].body, R"({"operationId":"op","definitionRevision":2,"expectedAnswerRevision":0,"response":{"type":"single_select","selectedOptionId":null}})");
    EXPECT_EQ(r[5].header("content-type"), "application/json");
    EXPECT_EQ(r[6].rawTarget, "/api/v4/captures/cap-1/evaluation");
    EXPECT_EQ(r[6].body, R"({"operationId":"op","trigger":"pause"})");

    // Edits that lack what their action needs fail before anything is sent.
    server.clearRequests();
    // These mutations are built without an item identifier, which all three actions need for their
    // path.
    for (auto action : {CaptureGuideMutationAction::hide, CaptureGuideMutationAction::restore, CaptureGuideMutationAction::respond}) {
        auto bad = captureGuideTestMutation(QStringLiteral("op"), QStringLiteral("cap-1"), action);
        EXPECT_THROW(run(client.applyCaptureGuideMutation(bad)), CaptureGuideError);
    }
    // Copying the complete response edit that succeeded above and removing one field shows that
    // the missing definition revision alone causes the failure.
    auto noDefinition = respond;
    noDefinition.definitionRevision.reset();
    EXPECT_THROW(run(client.applyCaptureGuideMutation(noDefinition)), CaptureGuideError);
    EXPECT_TRUE(server.requests().empty());
}

} // namespace KestraneMacTests
