/*
 * Tests the client's assistant calls against a scripted server: what each one sends, and how it
 * treats refusals and unreadable answers. The table test routes everything to agentAnswer, which
 * picks a valid body by method and path, and then examines the single recorded request. The other
 * tests mostly script individual routes to provoke a 401, a broken body or a 404. Two rules run
 * through them: a call with an idempotency key is not resent after a 401, and identifiers stay one
 * path segment.
 */
#include <KestraneMacTestSupport/ArtifactAPITestSupport.h>

#include <KestraneMac/Models/AgentRuns.h>
#include <KestraneMac/Models/AgentThreads.h>
#include <KestraneMac/Models/AgentToolCards.h>
#include <KestraneMac/Models/ArtifactAssistantRecords.h>
#include <KestraneMac/Models/RealtimeVoiceRecords.h>

#include <KestraneFoundation/UUIDText.h>

#include <functional>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneTestSupport;
using KestraneFoundation::Json;

namespace {

// Also pasted into larger answers as the value of "thread", so this must remain one complete JSON
// object.
const char* const threadSummary = R"({"id":"t","status":"ACTIVE","source":"MACOS_ASSISTANT","createdAt":"a","updatedAt":"b"})";
const char* const runStarted = R"({"threadId":"t","turnId":"u","runId":"r","status":"RUNNING"})";

// A valid answer for each assistant call, chosen by method and path.
ScriptedResponse agentAnswer(const RecordedRequest& request)
{
    const QString& path = request.path;
    // Checked first, because a delete has the same path as reading a thread and would otherwise
    // get that body.
    if (request.method == "DELETE")
        return ScriptedResponse::empty(204);
    // Paths are matched by their ending, so identifiers in the middle do not matter.
    // ".../runs/r%201/continue" ends in "/continue" and so is not taken for "/runs".
    const std::pair<const char*, std::string> answers[] = {
        {"/capabilities", R"({"voiceModeEnabled":true,"skillsEnabled":false})"},
        {"/assistant-suggestions", R"({"status":"ready","suggestions":[{"text":"Sum up"}]})"},
        {"/conversations/start", std::string(R"({"thread":)") + threadSummary + R"(,"run":)" + runStarted + "}"},
        {"/runs", runStarted},
        {"/continue", runStarted},
        {"/approvals", R"({"newRunId":"r2","status":"RUNNING"})"},
        {"/live/sessions", R"({"sessionId":"s","answerSdp":"v=0 answer","history":[],"maxDurationSeconds":600})"},
        {"/live/tools", R"({"status":"completed","output":"{}","replayed":false})"},
        {"/realtime/exchanges", R"({"turnId":"u","status":"saved","replayed":true})"},
    };
    for (const auto& [suffix, body] : answers) {
        if (path.endsWith(QLatin1String(suffix)))
            return ScriptedResponse::json(200, QByteArray::fromStdString(body));
    }
    // Listing and creating share one path and differ only by method.
    if (path == QLatin1String("/api/v4/agent/threads"))
        return ScriptedResponse::json(200, request.method == "GET" ? QByteArray(R"({"threads":[]})") : QByteArray(threadSummary));
    // What remains is reading a single thread. An endpoint without an entry above also lands here,
    // so a new call needs its own entry unless this shape suits it.
    return ScriptedResponse::json(200, QByteArray(R"({"thread":)") + threadSummary + R"(,"turns":[]})");
}

class AgentEndpointTest : public ArtifactAPITest {
protected:
    // Routes match in the order given, so tests that script single calls
    // leave this out.
    void answerEveryCall()
    {
        server.on("GET", QStringLiteral("/api/*"), agentAnswer);
        server.on("POST", QStringLiteral("/api/*"), agentAnswer);
        server.on("DELETE", QStringLiteral("/api/*"), agentAnswer);
    }
};

// Each case names a call and the exact request it must produce. The answers matter only in so far
// as they decode; a few lambdas also check one member to show that the answer reached the caller.
TEST_F(AgentEndpointTest, EachCallSendsItsMethodPathHeadersAndBody)
{
    answerEveryCall();
    // The space and slash show that an identifier is escaped: "t 1/x" must arrive as "t%201%2Fx".
    // A bare slash would address another endpoint.
    const QString thread = QStringLiteral("t 1/x");
    LiveToolCallRequest tool{QStringLiteral("s"), QStringLiteral("c"), QStringLiteral("send"),
                             {{QStringLiteral("to"), JSONValue::string(QStringLiteral("x"))}}, QStringLiteral("pending")};
    // The unset third member must be missing from the body, as the last case expects.
    RealtimeExchangeRequest exchange{QStringLiteral("s"), {QStringLiteral("u1"), QStringLiteral("Hello")}, std::nullopt};
    struct Case {
        const char* name;
        std::function<void()> call;
        QByteArray method;
        QByteArray target;
        QByteArray idempotencyKey; // "*": any fresh key
        Json body;                 // null: no body and no Content-Type
    };
    // The lambdas capture by reference and run in the loop below, while thread, tool and exchange
    // are still alive. Some cases come in pairs to show what a flag does: ensuring suggestions is
    // a POST and only reading them a GET, and "privateToMeeting" is sent when true but left out
    // when false. The message " Hi\n" must arrive untrimmed. Continuing a run is a POST without a
    // body that still carries a key, one the client makes itself.
    const std::vector<Case> cases{
        {"list threads", [&] { run(client.agentListThreads()); }, "GET", "/api/v4/agent/threads", {}, nullptr},
        {"capabilities", [&] { EXPECT_TRUE(run(client.agentCapabilities()).voiceModeEnabled); }, "GET",
         "/api/v4/agent/capabilities", {}, nullptr},
        {"suggestions, ensuring", [&] { EXPECT_EQ(run(client.artifactAssistantSuggestions(QStringLiteral("a 1"), true)).suggestions.size(), 1u); },
         "POST", "/api/v3/artifacts/a%201/assistant-suggestions", {}, nullptr},
        {"suggestions, reading", [&] { run(client.artifactAssistantSuggestions(QStringLiteral("a1"), false)); }, "GET",
         "/api/v3/artifacts/a1/assistant-suggestions", {}, nullptr},
        {"start a conversation about a note",
         [&] {
             const auto started = run(client.startArtifactConversation({QStringLiteral("a1"), QStringLiteral("text"), std::nullopt},
                                                                      QStringLiteral("op-1")));
             EXPECT_EQ(started.run->runId, QStringLiteral("r"));
         },
         "POST", "/api/v4/agent/conversations/start", "op-1", Json{{"artifactId", "a1"}, {"mode", "text"}}},
        {"create a private thread", [&] { run(client.agentCreateThread(QStringLiteral("INTERNAL"), true)); }, "POST",
         "/api/v4/agent/threads", {}, Json{{"source", "INTERNAL"}, {"privateToMeeting", true}}},
        {"create a thread", [&] { run(client.agentCreateThread(QStringLiteral("MACOS_ASSISTANT"), false)); }, "POST",
         "/api/v4/agent/threads", {}, Json{{"source", "MACOS_ASSISTANT"}}},
        {"read a thread: the id stays one segment", [&] { run(client.agentGetThread(thread)); }, "GET",
         "/api/v4/agent/threads/t%201%2Fx", {}, nullptr},
        {"delete a thread", [&] { run(client.agentDeleteThread(thread)); }, "DELETE", "/api/v4/agent/threads/t%201%2Fx", {},
         nullptr},
        {"start a run", [&] { run(client.agentStartRun(thread, QStringLiteral(" Hi\n"), QStringLiteral("k-1"))); }, "POST",
         "/api/v4/agent/threads/t%201%2Fx/runs", "k-1",
         Json::parse(R"({"message":{"parts":[{"type":"text","text":" Hi\n"}]},
                         "presentationCapabilities":{"markdownHeadings":true,"markdownTables":false}})")},
        {"continue a run", [&] { run(client.agentContinueRun(QStringLiteral("t"), QStringLiteral("r 1"))); }, "POST",
         "/api/v4/agent/threads/t/runs/r%201/continue", "*", nullptr},
        {"submit approvals",
         [&] {
             // The answer names a new run, and its id has to come back to the caller. In the body,
             // true becomes the word "approve".
             EXPECT_EQ(run(client.agentSubmitApprovals(QStringLiteral("t"), QStringLiteral("r"),
                                                       AgentApprovalRequest::deciding({{QStringLiteral("c1"), true}}).decisions))
                           .newRunId,
                       QStringLiteral("r2"));
         },
         "POST", "/api/v4/agent/threads/t/runs/r/approvals", {},
         Json::parse(R"({"decisions":[{"toolCallId":"c1","decision":"approve"}]})")},
        {"open a live session", [&] { EXPECT_EQ(run(client.agentCreateLiveSession(thread, QStringLiteral("v=0"))).sessionId, "s"); },
         "POST", "/api/v4/agent/threads/t%201%2Fx/live/sessions", {}, Json{{"offerSdp", "v=0"}}},
        {"run a live tool", [&] { run(client.agentExecuteLiveTool(QStringLiteral("t"), tool)); }, "POST",
         "/api/v4/agent/threads/t/live/tools", {},
         Json{{"sessionId", "s"}, {"callId", "c"}, {"name", "send"}, {"arguments", {{"to", "x"}}}, {"approval", "pending"}}},
        {"save an exchange", [&] { EXPECT_TRUE(run(client.agentSaveRealtimeExchange(QStringLiteral("t"), exchange, QStringLiteral("k-2"))).replayed); },
         "POST", "/api/v4/agent/threads/t/realtime/exchanges", "k-2",
         Json{{"sessionId", "s"}, {"user", {{"itemId", "u1"}, {"transcript", "Hello"}}}}},
    };
    for (const auto& c : cases) {
        // Forgetting earlier requests lets the count below prove that this call sent exactly one.
        server.clearRequests();
        c.call();
        const auto requests = server.requests();
        // Has to be an ASSERT: front() on an empty list would be undefined behaviour.
        ASSERT_EQ(requests.size(), 1) << c.name;
        const auto& sent = requests.front();
        EXPECT_EQ(sent.method, c.method) << c.name;
        EXPECT_EQ(sent.rawTarget, c.target) << c.name;
        EXPECT_TRUE(sent.header("authorization").startsWith("Bearer ")) << c.name;
        // The "*" cases accept any UUID, since the client makes a new one on each call. In the
        // other cases the key must arrive unchanged, and an empty expectation means that no key
        // was sent.
        if (c.idempotencyKey == "*")
            EXPECT_TRUE(KestraneFoundation::isUUIDText(QString::fromLatin1(sent.header("idempotency-key")))) << c.name;
        else
            EXPECT_EQ(sent.header("idempotency-key"), c.idempotencyKey) << c.name;
        if (c.body.is_null()) {
            EXPECT_TRUE(sent.body.isEmpty()) << c.name;
            EXPECT_FALSE(sent.hasHeader("content-type")) << c.name << ": a bodiless call says no Content-Type";
        } else {
            // Both sides are compared as parsed JSON, so spacing in the sent body does not matter.
            EXPECT_EQ(Json::parse(sent.body.toStdString()), c.body) << c.name;
            EXPECT_EQ(sent.header("content-type"), "application/json") << c.name;
        }
    }
}

// Continuing takes no key from the caller, so two equal calls must count as two separate requests
// and carry different keys. Thirty-six characters is the length of a UUID with its hyphens.
TEST_F(AgentEndpointTest, AContinueMakesAFreshUpperCaseKeyEachTime)
{
    answerEveryCall();
    run(client.agentContinueRun(QStringLiteral("t"), QStringLiteral("r")));
    run(client.agentContinueRun(QStringLiteral("t"), QStringLiteral("r")));
    const auto sent = server.requests("POST", QStringLiteral("/api/v4/agent/threads/t/runs/r/continue"));
    ASSERT_EQ(sent.size(), 2);
    const QByteArray first = sent[0].header("idempotency-key");
    EXPECT_NE(first, sent[1].header("idempotency-key"));
    EXPECT_EQ(first, first.toUpper());
    EXPECT_EQ(first.size(), 36);
}

// Two answers to a 401 are compared. Starting a run and deleting a thread report it as it is, with
// no refresh at all, while the two reads refresh the session and send again.
TEST_F(AgentEndpointTest, KeyedCallsAreSentOnceAndOthersRefreshOnce)
{
    answerRefresh();
    // A keyed call meets 401 as it is: resending could repeat the work.
    server.on("POST", QStringLiteral("/api/v4/agent/threads/t/runs"), ScriptedResponse::json(401, R"({"detail":"expired"})"));
    EXPECT_EQ(apiError([&] { run(client.agentStartRun(QStringLiteral("t"), QStringLiteral("Hi"), QStringLiteral("k"))); }),
              KestraneAPIError::httpError(401, QStringLiteral("expired")));
    // Deleting carries no idempotency key, yet its 401 is passed on in the same way. The check
    // that no refresh arrived covers both calls.
    server.on("DELETE", QStringLiteral("/api/v4/agent/threads/t"), ScriptedResponse::json(401, R"({"detail":"expired"})"));
    EXPECT_EQ(apiError([&] { run(client.agentDeleteThread(QStringLiteral("t"))); }).statusCode(), 401);
    EXPECT_TRUE(server.requests("POST", QStringLiteral("/api/auth/refresh")).isEmpty());

    // A plain call refreshes the session once and sends again.
    server.on("GET", QStringLiteral("/api/v4/agent/threads/t"),
              std::vector{ScriptedResponse::json(401, R"({"detail":"expired"})"),
                          ScriptedResponse::json(200, QByteArray(R"({"thread":)") + threadSummary + R"(,"turns":[]})")});
    // The scripted answers are used in order, so the first attempt gets the 401 and the repeat
    // gets the thread. That makes two reads and one refresh.
    EXPECT_EQ(run(client.agentGetThread(QStringLiteral("t"))).thread.id, QStringLiteral("t"));
    EXPECT_EQ(server.requests("GET", QStringLiteral("/api/v4/agent/threads/t")).size(), 2);
    EXPECT_EQ(server.requests("POST", QStringLiteral("/api/auth/refresh")).size(), 1);
    server.on("GET", QStringLiteral("/api/v4/agent/capabilities"),
              std::vector{ScriptedResponse::json(401, R"({"detail":"expired"})"), ScriptedResponse::json(200, R"({"voiceModeEnabled":false})")});
    EXPECT_FALSE(run(client.agentCapabilities()).voiceModeEnabled);
    // The count runs over the whole test: one refresh for the thread and one for the capabilities.
    EXPECT_EQ(server.requests("POST", QStringLiteral("/api/auth/refresh")).size(), 2);
}

// Which error a caller sees for a bad body depends on the endpoint, so code that catches only
// KestraneAPIError would miss the decoding errors of the first group.
TEST_F(AgentEndpointTest, UnreadableAnswersAndEmptyDeletes)
{
    // Keyed calls and the capabilities report the decoder's own error; the
    // others report an invalid response.
    server.on("POST", QStringLiteral("/api/v4/agent/threads/t/runs"), ScriptedResponse::text(200, "not json"));
    EXPECT_THROW(run(client.agentStartRun(QStringLiteral("t"), QStringLiteral("Hi"), QStringLiteral("k"))),
                 KestraneFoundation::JSONDecodingError);
    // Valid JSON that lacks a required member fails in the same way as text that is no JSON.
    server.on("POST", QStringLiteral("/api/v4/agent/threads/t/realtime/exchanges"), ScriptedResponse::json(200, R"({"turnId":"u"})"));
    EXPECT_THROW(run(client.agentSaveRealtimeExchange(QStringLiteral("t"), {}, QStringLiteral("k"))),
                 KestraneFoundation::JSONDecodingError);
    server.on("GET", QStringLiteral("/api/v4/agent/capabilities"), ScriptedResponse::json(200, R"({"skillsEnabled":true})"));
    EXPECT_THROW(run(client.agentCapabilities()), KestraneFoundation::JSONDecodingError);
    server.on("GET", QStringLiteral("/api/v4/agent/threads/t"), ScriptedResponse::text(200, "not json"));
    EXPECT_EQ(apiError([&] { run(client.agentGetThread(QStringLiteral("t"))); }), KestraneAPIError::invalidResponse());
    // Compared with the answer in agentAnswer, this one has no "history". A missing list is not
    // taken as an empty one.
    server.on("POST", QStringLiteral("/api/v4/agent/threads/t/live/sessions"),
              ScriptedResponse::json(200, R"({"sessionId":"s","answerSdp":"a","maxDurationSeconds":6})"));
    EXPECT_EQ(apiError([&] { run(client.agentCreateLiveSession(QStringLiteral("t"), QStringLiteral("v=0"))); }),
              KestraneAPIError::invalidResponse());

    // A delete looks only at the status, so unreadable text with a 200 still succeeds. The check
    // is that run does not throw.
    server.on("DELETE", QStringLiteral("/api/v4/agent/threads/t"), ScriptedResponse::text(200, "gone, not json"));
    run(client.agentDeleteThread(QStringLiteral("t")));
    // Scripting the same method and path again takes over from the script before it, so this
    // delete gets the 404.
    server.on("DELETE", QStringLiteral("/api/v4/agent/threads/t"), ScriptedResponse::json(404, R"({"detail":"No such thread"})"));
    EXPECT_EQ(apiError([&] { run(client.agentDeleteThread(QStringLiteral("t"))); }),
              KestraneAPIError::httpError(404, QStringLiteral("No such thread")));
    // An id no encoding keeps one segment is refused before anything is sent.
    server.clearRequests();
    // encodeSegment throws for "..", so the call fails while its path is still being built. The
    // empty request list proves that the refusal was local and not an answer from the server.
    EXPECT_EQ(apiError([&] { run(client.agentGetThread(QStringLiteral(".."))); }), KestraneAPIError::invalidResponse());
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
