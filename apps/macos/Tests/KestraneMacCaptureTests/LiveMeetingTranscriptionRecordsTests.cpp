/*
 * Checks both ends of a live transcription socket: the request that opens it and the decoding of
 * the text messages it carries. The request tests use the fixture's client and local server, but
 * inspect only the built URL, method and headers, so no connection is made. The decoding test
 * needs no fixture; it feeds JSON strings to the decoder and compares the resulting kind and
 * optional event, then opens one event to check that field values survive.
 */
#include <KestraneMacTestSupport/ArtifactAPITestSupport.h>

#include <KestraneMac/Networking/LiveMeetingAudioRouter.h>
#include <KestraneMac/Capture/LiveMeetingTranscriptionRecords.h>
#include <KestraneMac/Networking/APIRequest.h>
#include <KestraneMac/Networking/LiveMeetingTranscriptionRequest.h>

#include <QUuid>

namespace {

using KestraneMac::LiveMeetingTranscriptionEvent;
using KestraneMacTests::ArtifactAPITest;
using KestraneMac::LiveMeetingTranscriptionMessageKind;

TEST_F(ArtifactAPITest, LiveTranscriptionSocketRequestIsAWebSocketURLWithTheSourceQuery)
{
    // The id holds a slash and a space on purpose, so that path escaping is exercised. Passing
    // nullopt for the session must leave recordingSessionId out of the query altogether.
    const auto request = run(KestraneMac::liveMeetingTranscriptionRequest(client, QStringLiteral("Art/1 x"),
                                                                    KestraneMac::LiveMeetingAudioSource::system, 1500,
                                                                    std::nullopt));
    EXPECT_EQ(request.url.scheme(), "ws");
    EXPECT_EQ(request.url.host(), server.baseURL().host());
    EXPECT_EQ(request.url.port(), server.baseURL().port());
    // The fully encoded form is needed because a decoded path would show %2F as a plain slash,
    // hiding whether the id stayed one path segment.
    EXPECT_EQ(request.url.path(QUrl::FullyEncoded), "/api/v3/artifacts/Art%2F1%20x/live-transcription");
    EXPECT_EQ(request.url.query(), "source=system&sampleRate=48000&captureOffsetMs=1500");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.timeout.count(), 0);
    ASSERT_TRUE(request.header("Authorization"));
    EXPECT_TRUE(request.header("Authorization")->startsWith("Bearer "));
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));

    const auto living = run(KestraneMac::liveMeetingTranscriptionRequest(
        client, QStringLiteral("a1"), KestraneMac::LiveMeetingAudioSource::microphone, 0,
        QUuid::fromString(QStringLiteral("{0F5B9B1E-3C1A-4F7B-9D3E-2C1A4F7B9D3E}"))));
    // A zero offset is still written out, and the session id comes last, in lower case and without
    // the braces it was parsed from.
    EXPECT_EQ(living.url.query(),
              "source=microphone&sampleRate=48000&captureOffsetMs=0&recordingSessionId=0f5b9b1e-3c1a-4f7b-9d3e-2c1a4f7b9d3e");
    // Building the request sends nothing.
    EXPECT_TRUE(server.requests().empty());
}

TEST(LiveMeetingTranscriptionMessageTests, MessagesByTypeAndShape)
{
    const QString segment = QStringLiteral(
        R"({"segmentId":"s1","speakerId":"S1","speakerLabel":"Speaker 1","source":"system","startMs":0,"endMs":900,)"
        R"("text":"hello","attributionConfidence":"low","attributionMethod":"voice"})");
    // The last table row keeps only artifactId from this object and is ignored, so a state payload
    // can't be decoded from that field alone.
    const QString state = QStringLiteral(R"({"artifactId":"a1","revision":2,"transcriptSegments":[],"isFinal":false})");
    struct Case {
        QString text;
        LiveMeetingTranscriptionMessageKind kind;
        // Kept apart from kind because a partial with a null segment, or a state with no payload,
        // keeps its kind but carries no event.
        bool hasEvent;
    };
    const Case cases[] = {
        {R"({"type":"ready"})", LiveMeetingTranscriptionMessageKind::ready, false},
        {R"({"type":"complete","extra":1})", LiveMeetingTranscriptionMessageKind::complete, false},
        {R"({"type":"partial","segment":)" + segment + "}", LiveMeetingTranscriptionMessageKind::partial, true},
        {R"({"type":"partial","segment":null})", LiveMeetingTranscriptionMessageKind::partial, false},
        {R"({"type":"state","state":)" + state + "}", LiveMeetingTranscriptionMessageKind::state, true},
        {R"({"type":"state"})", LiveMeetingTranscriptionMessageKind::state, false},
        {R"({"type":"Ready"})", LiveMeetingTranscriptionMessageKind::ignored, false},
        {R"({"type":"other"})", LiveMeetingTranscriptionMessageKind::ignored, false},
        {R"({"type":7})", LiveMeetingTranscriptionMessageKind::ignored, false},
        {R"({"segment":{}})", LiveMeetingTranscriptionMessageKind::ignored, false},
        {R"(["ready"])", LiveMeetingTranscriptionMessageKind::ignored, false},
        {"not json", LiveMeetingTranscriptionMessageKind::ignored, false},
        // A payload of the wrong shape spoils the whole message, whatever its type.
        {R"({"type":"ready","segment":{"segmentId":1}})", LiveMeetingTranscriptionMessageKind::ignored, false},
        {R"({"type":"state","state":{"artifactId":"a1"}})", LiveMeetingTranscriptionMessageKind::ignored, false},
    };
    for (const Case& c : cases) {
        const auto message = KestraneMac::decodeLiveMeetingTranscriptionMessage(c.text);
        // Streaming the input text identifies the failing row, since all rows share these two
        // checks.
        EXPECT_EQ(message.kind, c.kind) << c.text.toStdString();
        EXPECT_EQ(message.event.has_value(), c.hasEvent) << c.text.toStdString();
    }
    const auto partial = KestraneMac::decodeLiveMeetingTranscriptionMessage(R"({"type":"partial","segment":)" + segment + "}");
    ASSERT_TRUE(partial.event);
    // get_if yields null when the variant holds another alternative, so the assertion below must
    // pass before payload is dereferenced.
    const auto* payload = std::get_if<LiveMeetingTranscriptionEvent::Partial>(&partial.event->value);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->segment.text, "hello");
    EXPECT_EQ(payload->segment.endMs, 900);
}

} // namespace
