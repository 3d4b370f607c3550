#include "LocalServiceTestClient.h"

#include <gtest/gtest.h>

using namespace KestraneLocalServiceTests;
using KestraneFoundation::Json;

namespace {

const QString threadsPath = QStringLiteral("/api/v4/agent/threads");

class VoiceServiceTest : public LocalServiceTest {
protected:
    QString newThread()
    {
        const auto reply = client().post(threadsPath, Json{{"source", "MACOS_ASSISTANT"}});
        EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
        return QString::fromStdString(reply.json["id"].get<std::string>());
    }
    ServiceReply saveExchange(const QString& thread, const Json& body, const QByteArray& key)
    {
        return client().send("POST", threadsPath + "/" + thread + "/realtime/exchanges", body, std::nullopt,
                             {{"Idempotency-Key", key}});
    }
};

} // namespace

TEST_F(VoiceServiceTest, ALiveSessionAnswersTheOfferWithTheThreadsHistoryAndLimit)
{
    signIn();
    const QString thread = newThread();
    const QString sessions = threadsPath + "/" + thread + "/live/sessions";
    const auto first = client().post(sessions, Json{{"offerSdp", "v=0\r\n"}});
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    const std::string sessionId = first.json["sessionId"];
    EXPECT_NE(first.json["answerSdp"].get<std::string>().find("a=kestrane-session:" + sessionId), std::string::npos);
    EXPECT_EQ(first.json["maxDurationSeconds"], 900);
    EXPECT_TRUE(first.json["history"].empty());

    ASSERT_EQ(saveExchange(thread, Json{{"sessionId", sessionId}, {"user", {{"itemId", "u1"}, {"transcript", "Hello"}}}}, "K1").status, 200);
    EXPECT_EQ(client().post("/__local/voice/settings", Json{{"maxDurationSeconds", 60}}).status, 200);
    const auto second = client().post(sessions, Json{{"offerSdp", "v=0\r\n"}});
    EXPECT_EQ(second.json["maxDurationSeconds"], 60);
    ASSERT_EQ(second.json["history"].size(), 1u);
    EXPECT_EQ(second.json["history"][0]["text"], "Hello");
    EXPECT_EQ(second.json["history"][0]["role"], "user");

    EXPECT_EQ(client().post(threadsPath + "/missing/live/sessions", Json{{"offerSdp", "v=0"}}).status, 404);
    EXPECT_EQ(client().post(sessions, Json{{"offer", "v=0"}}).status, 400);
}

TEST_F(VoiceServiceTest, ToolsAnswerTheirOutputOrWaitForApprovalAndRepeatsAreReplays)
{
    signIn();
    const QString tools = threadsPath + "/" + newThread() + "/live/tools";
    EXPECT_EQ(client().post("/__local/voice/tools", Json{{"name", "search_notes"}, {"output", R"({"hits":2})"}}).status, 200);
    EXPECT_EQ(client().post("/__local/voice/tools", Json{{"name", "move_meeting"}, {"output", R"({"moved":true})"},
                                                         {"approvalRequired", true}, {"displayName", "Move meeting"},
                                                         {"arguments", R"({"to":"11:00"})"}}).status, 200);
    const auto call = [&](const char* callId, const char* name, const char* approval) {
        return client().post(tools, Json{{"sessionId", "rt_1"}, {"callId", callId}, {"name", name},
                                         {"arguments", Json::object()}, {"approval", approval}});
    };
    const struct {
        const char* callId;
        const char* name;
        const char* approval;
        Json expected;
    } cases[] = {
        {"c1", "search_notes", "pending", {{"status", "completed"}, {"output", R"({"hits":2})"}, {"replayed", false}}},
        {"c1", "search_notes", "pending", {{"status", "completed"}, {"output", R"({"hits":2})"}, {"replayed", true}}},
        {"c2", "move_meeting", "pending",
         {{"status", "approval_required"}, {"approvalId", "c2"}, {"displayName", "Move meeting"},
          {"arguments", R"({"to":"11:00"})"}, {"replayed", false}}},
        {"c2", "move_meeting", "approved", {{"status", "completed"}, {"output", R"({"moved":true})"}, {"replayed", false}}},
        {"c3", "move_meeting", "rejected",
         {{"status", "rejected"}, {"output", R"({"error":"The user rejected this change."})"}, {"replayed", false}}},
    };
    for (const auto& c : cases) {
        const auto reply = call(c.callId, c.name, c.approval);
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        EXPECT_EQ(reply.json, c.expected) << c.callId << " " << c.approval;
    }
}

TEST_F(VoiceServiceTest, ExchangesBecomeTurnsOnceUnderTheirKey)
{
    signIn();
    const QString thread = newThread();
    const Json exchange{{"sessionId", "rt_1"},
                        {"user", {{"itemId", "u1"}, {"transcript", "What is on today?"}}},
                        {"assistant", {{"itemId", "a1"}, {"transcript", "Two meetings."}}}};
    const auto saved = saveExchange(thread, exchange, "rt_1:u1");
    ASSERT_EQ(saved.status, 200) << saved.body.toStdString();
    EXPECT_EQ(saved.json["replayed"], false);
    const auto again = saveExchange(thread, exchange, "rt_1:u1");
    EXPECT_EQ(again.json["replayed"], true);
    EXPECT_EQ(again.json["turnId"], saved.json["turnId"]);
    ASSERT_EQ(saveExchange(thread, Json{{"sessionId", "rt_1"}, {"user", {{"itemId", "u2"}, {"transcript", "Thanks"}}}}, "rt_1:u2").status,
              200);

    const Json turns = client().get(threadsPath + "/" + thread).json["turns"];
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0]["userMessage"]["parts"][0]["text"], "What is on today?");
    EXPECT_EQ(turns[0]["assistantMessage"]["parts"][0]["text"], "Two meetings.");
    EXPECT_FALSE(turns[1].contains("assistantMessage"));
    EXPECT_EQ(turns[0]["status"], "COMPLETED");
    EXPECT_TRUE(turns[0]["userMessage"].contains("createdAt"));

    EXPECT_EQ(saveExchange(thread, Json{{"sessionId", "rt_1"}}, "rt_1:u3").status, 400);
    EXPECT_EQ(client().post(threadsPath + "/" + thread + "/realtime/exchanges", exchange).status, 400) << "no key";
    EXPECT_EQ(saveExchange(QStringLiteral("missing"), exchange, "k").status, 404);
    EXPECT_EQ(client().post("/__local/failures", {{"method", "POST"}, {"path", "/api/v4/agent/threads/*"}, {"status", 503}}).status, 200);
    EXPECT_EQ(saveExchange(thread, exchange, "rt_1:u9").status, 503);
    EXPECT_EQ(saveExchange(thread, exchange, "rt_1:u9").status, 200);
}
