/*
 * Checks the records exchanged for realtime voice: session set-up, tool calls, transcript
 * exchanges and agent capabilities. A table first lists which answers can be read at all, then a
 * few are decoded and their values compared. Requests are built in code and checked in the other
 * direction, from record to JSON. Answers may omit some members, whereas a tool call request
 * writes its full set of keys each time.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/RealtimeVoiceRecords.h>

namespace RealtimeVoiceRecordTestsDetail {

using KestraneMacTests::decodes;
using KestraneMacTests::decodeText;
using KestraneMacTests::encodeValue;
using KestraneMacTests::keysOf;
using Json = KestraneFoundation::Json;
using namespace KestraneMac;

TEST(RealtimeVoiceRecords, ReadingTable)
{
    // The valid base case. Its history is empty but present, and the next entry shows that leaving
    // the key out is an error.
    const std::string session = R"({"sessionId":"s","answerSdp":"v=0","history":[],"maxDurationSeconds":600})";
    struct Case {
        const char* name;
        bool reads;
        bool actual;
    };
    // Every decode runs while the table is being built, so the loop only compares two flags and
    // reports the name. Limits must be whole numbers: "600" as text and 1.5 both fail. A null
    // output reads like a missing one, but a numeric output fails. For capabilities only
    // voiceModeEnabled is required.
    const std::vector<Case> cases{
        {"session with an empty history", true, decodes<RealtimeSessionResponse>(session)},
        {"session without history", false,
         decodes<RealtimeSessionResponse>(R"({"sessionId":"s","answerSdp":"v=0","maxDurationSeconds":600})")},
        {"session whose limit is text", false,
         decodes<RealtimeSessionResponse>(R"({"sessionId":"s","answerSdp":"v=0","history":[],"maxDurationSeconds":"600"})")},
        {"session whose limit has a fraction", false,
         decodes<RealtimeSessionResponse>(R"({"sessionId":"s","answerSdp":"v=0","history":[],"maxDurationSeconds":1.5})")},
        {"session whose history role is a number", false,
         decodes<RealtimeSessionResponse>(
             R"({"sessionId":"s","answerSdp":"v=0","history":[{"id":"1","role":2,"text":"x"}],"maxDurationSeconds":6})")},
        {"session with a null answer", false,
         decodes<RealtimeSessionResponse>(R"({"sessionId":"s","answerSdp":null,"history":[],"maxDurationSeconds":6})")},
        {"tool answer with status and replayed only", true,
         decodes<LiveToolCallResponse>(R"({"status":"completed","replayed":false})")},
        {"tool answer with a null output", true,
         decodes<LiveToolCallResponse>(R"({"status":"completed","output":null,"replayed":true})")},
        {"tool answer whose output is a number", false,
         decodes<LiveToolCallResponse>(R"({"status":"completed","output":3,"replayed":true})")},
        {"tool answer without replayed", false, decodes<LiveToolCallResponse>(R"({"status":"completed"})")},
        {"exchange answer", true, decodes<RealtimeExchangeResponse>(R"({"turnId":"t","status":"saved","replayed":false})")},
        {"exchange answer whose replayed is text", false,
         decodes<RealtimeExchangeResponse>(R"({"turnId":"t","status":"saved","replayed":"no"})")},
        {"capabilities without skillsEnabled", true, decodes<AgentCapabilitiesResponse>(R"({"voiceModeEnabled":true})")},
        {"capabilities without voiceModeEnabled", false, decodes<AgentCapabilitiesResponse>(R"({"skillsEnabled":true})")},
        {"capabilities with voiceModeEnabled null", false,
         decodes<AgentCapabilitiesResponse>(R"({"voiceModeEnabled":null})")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.reads) << c.name;

    // The limit is 2^53 + 1, which a double cannot hold; going through one would give
    // 9007199254740992. The expected value thus proves that it is read as an integer. The unknown
    // key "extra" is ignored.
    const auto read = decodeText<RealtimeSessionResponse>(
        R"({"sessionId":"s","answerSdp":" v=0\n","history":[{"id":"1","role":"user","text":"Hi"}],"maxDurationSeconds":9007199254740993,"extra":1})");
    // The leading space and the line break must survive, so the text may not be trimmed.
    EXPECT_EQ(read.answerSdp, QStringLiteral(" v=0\n")) << "texts are taken as they come";
    EXPECT_EQ(read.history, (std::vector<RealtimeHistoryItem>{{"1", "user", "Hi"}}));
    EXPECT_EQ(read.maxDurationSeconds, 9007199254740993LL);
    // Here the arguments arrive as a string that itself contains JSON, whereas a tool call request
    // writes them as an object.
    const auto tool = decodeText<LiveToolCallResponse>(R"({"status":"approval_required","approvalId":"ap","displayName":"Send",
        "arguments":"{\"to\":\"x\"}","replayed":true})");
    EXPECT_EQ(tool.approvalId, QStringLiteral("ap"));
    EXPECT_EQ(tool.output, std::nullopt);
    // Stays unset rather than becoming false, so callers can tell "not sent" from "switched off".
    EXPECT_EQ(decodeText<AgentCapabilitiesResponse>(R"({"voiceModeEnabled":false})").skillsEnabled, std::nullopt);
}

TEST(RealtimeVoiceRecords, WritingKeepsEveryRequiredKeyAndLeavesAbsentOnesOut)
{
    EXPECT_EQ(encodeValue(RealtimeSessionRequest{QStringLiteral("v=0")}), Json::parse(R"({"offerSdp":"v=0"})"));

    const RealtimeExchangeRequest userOnly{QStringLiteral("s"), {QStringLiteral("u1"), QStringLiteral("Hello")}, std::nullopt};
    // An exchange with only the user's side has no assistant key at all, not a null.
    EXPECT_EQ(keysOf(encodeValue(userOnly)), (std::vector<std::string>{"sessionId", "user"}));
    // Copied from the first request, so the assistant item is the only difference between the two.
    RealtimeExchangeRequest both = userOnly;
    both.assistant = RealtimeTranscriptItem{QStringLiteral("a1"), QStringLiteral("Hi")};
    EXPECT_EQ(encodeValue(both),
              Json::parse(R"({"sessionId":"s","user":{"itemId":"u1","transcript":"Hello"},"assistant":{"itemId":"a1","transcript":"Hi"}})"));

    // All five keys always, arguments as an object even when empty.
    LiveToolCallRequest call{QStringLiteral("s"), QStringLiteral("c"), QStringLiteral("send_email"), {}, QStringLiteral("pending")};
    // An empty map must be written as {} and not be dropped or turned into null.
    EXPECT_EQ(encodeValue(call), Json::parse(R"({"sessionId":"s","callId":"c","name":"send_email","arguments":{},"approval":"pending"})"));
    // Arguments may nest. The null inside the array is a value in its own right and is written,
    // unlike an unset member of a record. The number is held as a floating-point value, hence 1.0
    // in the expected text.
    call.arguments = {{QStringLiteral("to"), JSONValue::string(QStringLiteral("x"))},
                      {QStringLiteral("n"), JSONValue::array({JSONValue::number(1), JSONValue::null()})}};
    call.approval = QStringLiteral("approved");
    EXPECT_EQ(encodeValue(call)["arguments"], Json::parse(R"({"n":[1.0,null],"to":"x"})"));
}

} // namespace RealtimeVoiceRecordTestsDetail
