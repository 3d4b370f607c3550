/*
 * Pins down what crosses between the voice web page and the native side, in both directions.
 * Inbound text goes through decodeMessage, whose result is a variant: an event for the session, a
 * log entry, or std::monostate when nothing usable was sent. Outbound commands are compared as
 * whole JavaScript strings, since the page runs exactly that text. The command buffer sits in
 * front of the outbound side and holds scripts back until the page can run them.
 */
#include <KestraneMac/Assistant/RealtimeVoiceTransport.h>
#include <KestraneMac/Assistant/VoiceBridgeEvent.h>

#include <gtest/gtest.h>

using KestraneFoundation::Json;
using KestraneMac::VoiceBridgeCommandBuffer;
using KestraneMac::VoiceBridgeEvent;
using KestraneMac::VoiceBridgeLog;
using KestraneMac::VoiceBridgeMessage;
namespace Protocol = KestraneMac::VoiceBridgeProtocol;

TEST(VoiceBridgeProtocol, PageMessagesBecomeEventsWithTheirDefaults)
{
    using Kind = VoiceBridgeEvent::Kind;
    // Missing or mistyped fields take one of two paths. Where a fallback makes sense it is filled
    // in: the reason 7 is no string and becomes "unknown", and the string "true" is no boolean and
    // so counts as not muted. A realtimeEvent is dropped instead when eventJSON is absent or is an
    // object rather than a string, because there is no text to hand on.
    const std::vector<std::pair<const char*, VoiceBridgeMessage>> cases = {
        {R"({"type":"ready"})", VoiceBridgeEvent::of(Kind::ready)},
        {R"({"type":"offer","sdp":"v=0\r\no=-"})", VoiceBridgeEvent::offer(QStringLiteral("v=0\r\no=-"))},
        {R"({"type":"offer"})", VoiceBridgeEvent::offer(QString())},
        {R"({"type":"dataChannelOpen"})", VoiceBridgeEvent::of(Kind::dataChannelOpen)},
        {R"({"type":"realtimeEvent","eventJSON":"{\"type\":\"x\"}"})", VoiceBridgeEvent::realtime(R"({"type":"x"})")},
        {R"({"type":"realtimeEvent"})", std::monostate{}},
        {R"({"type":"realtimeEvent","eventJSON":{"type":"x"}})", std::monostate{}},
        {R"({"type":"muteState","muted":true})", VoiceBridgeEvent::muteState(true)},
        {R"({"type":"muteState","muted":"true"})", VoiceBridgeEvent::muteState(false)},
        {R"({"type":"connectionState"})", VoiceBridgeEvent::connectionState(QStringLiteral("unknown"))},
        {R"({"type":"connectionState","state":"connected"})", VoiceBridgeEvent::connectionState(QStringLiteral("connected"))},
        {R"({"type":"connectionError","reason":7})", VoiceBridgeEvent::connectionError(QStringLiteral("unknown"))},
        {R"({"type":"mediaError"})", VoiceBridgeEvent::of(Kind::mediaError)},
        {R"({"type":"sendError"})", VoiceBridgeEvent::of(Kind::sendError)},
        {R"({"type":"closed"})", VoiceBridgeEvent::of(Kind::closed)},
        {R"({"type":"log"})", VoiceBridgeLog{QStringLiteral("info"), QString()}},
        {R"({"type":"log","level":"ERROR","message":"m"})", VoiceBridgeLog{QStringLiteral("ERROR"), QStringLiteral("m")}},
        {R"({"type":"unknown"})", std::monostate{}},
        {R"({"type":5})", std::monostate{}},
        {R"({})", std::monostate{}},
        {R"([1,2])", std::monostate{}},
        {R"("ready")", std::monostate{}},
        {R"(not json)", std::monostate{}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Protocol::decodeMessage(QByteArray(text)), expected) << text;
}

TEST(VoiceBridgeProtocol, PageLogTextsAreCapped)
{
    // The 50000 characters must exceed maximumLogLength for the equality below to prove the cut.
    // The body is passed as parsed Json here, not as bytes.
    Json body = {{"type", "log"}, {"message", std::string(50000, 'x')}};
    const auto message = Protocol::decodeMessage(body);
    ASSERT_TRUE(std::holds_alternative<VoiceBridgeLog>(message));
    EXPECT_EQ(std::get<VoiceBridgeLog>(message).message.size(), Protocol::maximumLogLength);
}

TEST(VoiceBridgeProtocol, CommandScriptsAreExact)
{
    EXPECT_EQ(Protocol::startScript(), QStringLiteral("window.KestraneVoiceBridge.start()"));
    EXPECT_EQ(Protocol::activateMicrophoneScript(), QStringLiteral("window.KestraneVoiceBridge.activateMicrophone()"));
    EXPECT_EQ(Protocol::setMutedScript(false), QStringLiteral("window.KestraneVoiceBridge.setMuted(false)"));
    EXPECT_EQ(Protocol::setMutedScript(true), QStringLiteral("window.KestraneVoiceBridge.setMuted(true)"));
    EXPECT_EQ(Protocol::releaseMicrophoneScript(), QStringLiteral("window.KestraneVoiceBridge.releaseMicrophone()"));
    EXPECT_EQ(Protocol::closeScript(), QStringLiteral("window.KestraneVoiceBridge.close()"));
    // The answer is embedded as a JSON string literal, so line breaks and quotes cannot end the
    // script's string early, and "/" is written as "\/". The expected text is a raw string: its
    // \r\n are four visible characters, not a line break. The second case also fixes the key
    // order, "type" before "event_id", as inserted.
    EXPECT_EQ(Protocol::applyAnswerScript(QStringLiteral("v=0\r\na=\"x\"/y")),
              QStringLiteral(R"(window.KestraneVoiceBridge.applyAnswer("v=0\r\na=\"x\"\/y"))"));
    EXPECT_EQ(Protocol::sendEventScript(Json{{"type", "response.create"}, {"event_id", "a/b"}}),
              QStringLiteral(R"(window.KestraneVoiceBridge.sendEvent({"type":"response.create","event_id":"a\/b"}))"));
}

TEST(VoiceBridgeProtocol, EventsThatAreNoJSONObjectAreNotSent)
{
    // An array and a bare string serialise without trouble, so they are refused for their shape;
    // the result then tests as false and there is no script to run.
    EXPECT_FALSE(Protocol::sendEventScript(Json::array({1, 2})));
    EXPECT_FALSE(Protocol::sendEventScript(Json("text")));
    // Text that is not UTF-8 cannot be serialised.
    EXPECT_FALSE(Protocol::sendEventScript(Json{{"type", std::string("\xff\xfe")}}));
}

TEST(VoiceBridgeCommandBuffer, QueuesUntilReadyAndRunsAtOnceAfter)
{
    VoiceBridgeCommandBuffer buffer;
    EXPECT_TRUE(buffer.submit(QStringLiteral("a")).isEmpty());
    EXPECT_TRUE(buffer.submit(QStringLiteral("b")).isEmpty());
    EXPECT_EQ(buffer.queuedScripts, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Setting isReady does not drain the queue: "a" and "b" are still in it at the end, and submit
    // returned just "c". Whoever sets the flag has to run queuedScripts first, or the earlier
    // commands are lost or run out of order.
    buffer.isReady = true;
    EXPECT_EQ(buffer.submit(QStringLiteral("c")), QStringList{QStringLiteral("c")});
    EXPECT_EQ(buffer.queuedScripts.size(), 2);
}
