/*
 * Checks how the assistant's records are read from JSON, written back, compared and hashed, and
 * how a stream event selects its payload. Tables of small JSON texts go through decodes, which
 * tells whether a type accepts them, while decodeText yields a value whose fields can be examined
 * and encodeText or encodeValue shows what is written. Small builders splice a tool card into a
 * turn and a turn into a thread view, so one faulty record can be tried at several depths. The
 * tests share only constant text and can run in any order.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/AgentRuns.h>
#include <KestraneMac/Models/AgentThreads.h>
#include <KestraneMac/Models/AgentToolCards.h>
#include <KestraneMac/Models/AssistantThreadContext.h>

#include <QHash>
#include <QSet>

#include <unordered_set>

namespace AgentRecordTestsDetail {

using KestraneMacTests::decodes;
using KestraneMacTests::decodeText;
using KestraneMacTests::encodeText;
using KestraneMacTests::encodeValue;
using KestraneMacTests::keysOf;
using Json = KestraneFoundation::Json;
using namespace KestraneMac;

// Holds just the five required keys. Other tests rely on this when they compare a card with an
// optional value against one without.
const std::string minimalCard = R"({"toolCallId":"c1","namespace":"docs","name":"search","status":"RUNNING","schemaVersion":1})";

// Adds members before the closing brace. The argument must hold at least one member and no comma
// at either end, or the result is not valid JSON. A key that is already in the base card then
// appears twice, which the status test makes use of.
std::string cardWith(const std::string& extraMembers)
{
    return R"({"toolCallId":"c1","namespace":"docs","name":"search","status":"RUNNING","schemaVersion":1,)" + extraMembers + "}";
}

std::string turnWithCard(const std::string& card)
{
    return R"({"id":"t1","status":"COMPLETED","steps":[{"type":"tool","tool":)" + card + "}]}";
}

// The argument goes straight between the array brackets, so it may also be several turns separated
// by commas.
std::string threadViewWithTurn(const std::string& turn)
{
    return R"({"thread":{"id":"th","status":"ACTIVE","source":"MACOS_ASSISTANT","createdAt":"a","updatedAt":"b"},"turns":[)"
        + turn + "]}";
}

TEST(AgentToolCardRecords, ReadingTable)
{
    struct Case {
        const char* name;
        std::string json;
        bool reads;
    };
    // Optional members may be absent or null, but a present value must have the right type. The
    // latency must be a whole number that fits: 18446744073709551616 is 2 to the power 64, one
    // more than the largest unsigned 64-bit integer. Required members accept neither absence nor
    // null.
    const std::vector<Case> cases{
        {"only the five required keys", minimalCard, true},
        {"every optional present", cardWith(R"("displayName":"Search","userSummary":"Searched","inputPreview":"q=x",
            "latencyMs":12,"structuredContent":{"a":[1,"x",null]},"uiPayload":{},"error":{"code":"E","message":"m"})"), true},
        {"latencyMs null reads as absent", cardWith(R"("latencyMs":null)"), true},
        {"uiPayload null reads as absent", cardWith(R"("uiPayload":null)"), true},
        {"unknown keys are ignored", cardWith(R"("somethingNew":{"x":1})"), true},
        {"latencyMs with a fraction", cardWith(R"("latencyMs":12.5)"), false},
        {"latencyMs beyond 64 bits", cardWith(R"("latencyMs":18446744073709551616)"), false},
        {"latencyMs as text", cardWith(R"("latencyMs":"12")"), false},
        {"structuredContent as an array", cardWith(R"("structuredContent":[1])"), false},
        {"structuredContent as text", cardWith(R"("structuredContent":"x")"), false},
        {"uiPayload as a number", cardWith(R"("uiPayload":3)"), false},
        {"error without a message", cardWith(R"("error":{"code":"E"})"), false},
        {"no schemaVersion", R"({"toolCallId":"c1","namespace":"docs","name":"search","status":"RUNNING"})", false},
        {"schemaVersion null", R"({"toolCallId":"c1","namespace":"docs","name":"search","status":"RUNNING","schemaVersion":null})", false},
        {"namespace missing", R"({"toolCallId":"c1","name":"search","status":"RUNNING","schemaVersion":1})", false},
        {"status as a number", R"({"toolCallId":"c1","namespace":"docs","name":"search","status":3,"schemaVersion":1})", false},
    };
    // Each row is read three times: as a card alone, inside a tool step, and inside a pending
    // approval. The expected answer is the same each time, so no outer record may drop a bad card
    // quietly.
    for (const auto& c : cases) {
        EXPECT_EQ(decodes<AgentToolCard>(c.json), c.reads) << c.name;
        // One bad card fails the thread view that holds it, however deep.
        EXPECT_EQ(decodes<AgentThreadView>(threadViewWithTurn(turnWithCard(c.json))), c.reads) << c.name;
        // The steps are empty here, so a failure can come only from the card in the approval.
        const std::string approval = R"({"id":"t","status":"s","steps":[],"pendingApproval":{"runId":"r","toolCalls":[)" + c.json + "]}}";
        EXPECT_EQ(decodes<AgentThreadView>(threadViewWithTurn(approval)), c.reads) << c.name;
    }
}

TEST(AgentToolCardRecords, WritingKeepsExactlyThePresentKeys)
{
    const auto minimal = decodeText<AgentToolCard>(minimalCard);
    EXPECT_FALSE(minimal.displayName);
    EXPECT_FALSE(minimal.latencyMs);
    EXPECT_FALSE(minimal.structuredContent);
    // Comparing the full key list catches an absent optional written as null, which checks on
    // single fields would miss.
    EXPECT_EQ(keysOf(encodeValue(minimal)),
              (std::vector<std::string>{"toolCallId", "namespace", "name", "status", "schemaVersion"}));

    // An empty object is a present value. It must be kept as an empty map and written as {}, not
    // treated like an absent member.
    const auto full = decodeText<AgentToolCard>(cardWith(R"("latencyMs":7,"structuredContent":{},"error":{"code":"E","message":"m"})"));
    ASSERT_TRUE(full.structuredContent);
    EXPECT_TRUE(full.structuredContent->empty());
    EXPECT_EQ(encodeValue(full)["structuredContent"], Json::object());
    EXPECT_EQ(decodeText<AgentToolCard>(encodeText(full)), full);
    EXPECT_EQ(encodeValue(full)["latencyMs"], 7);
}

TEST(AgentToolCardRecords, StatusesTheApplicationDistinguishes)
{
    // Matching is exact and depends on case, so the lower-case spelling is ordinary, as are an
    // empty status and RUNNING. A timeout counts as a failure.
    const std::vector<std::pair<QString, AgentToolCallState>> table{
        {QStringLiteral("AWAITING_APPROVAL"), AgentToolCallState::awaitingApproval},
        {QStringLiteral("APPROVED"), AgentToolCallState::approved},
        {QStringLiteral("DENIED"), AgentToolCallState::denied},
        {QStringLiteral("FAILED"), AgentToolCallState::failed},
        {QStringLiteral("TIMED_OUT"), AgentToolCallState::failed},
        {QStringLiteral("RUNNING"), AgentToolCallState::ordinary},
        {QStringLiteral("awaiting_approval"), AgentToolCallState::ordinary},
        {QString(), AgentToolCallState::ordinary},
    };
    for (const auto& [status, state] : table)
        EXPECT_EQ(agentToolCallState(status), state) << status.toStdString();
    // Unknown words survive reading and writing unchanged.
    const auto card = decodeText<AgentToolCard>(cardWith(R"("status":"SOMETHING_NEW")"));
    // The text holds status twice, first RUNNING from the base card and then the added one. The
    // later one wins, so the card reads SOMETHING_NEW.
    EXPECT_EQ(card.status, QStringLiteral("SOMETHING_NEW"));
}

TEST(AgentToolCardRecords, EqualityAndHashingAgree)
{
    // The first two cards differ only in key order, at the outer level and inside y, and must be
    // equal with equal hashes. The third changes one number, x from 1 to 2.
    const auto a = decodeText<AgentToolCard>(cardWith(R"("structuredContent":{"x":1,"y":{"p":true,"q":[1,2]}})"));
    const auto b = decodeText<AgentToolCard>(cardWith(R"("structuredContent":{"y":{"q":[1,2],"p":true},"x":1})"));
    const auto c = decodeText<AgentToolCard>(cardWith(R"("structuredContent":{"x":2,"y":{"p":true,"q":[1,2]}})"));
    const auto d = decodeText<AgentToolCard>(cardWith(R"("structuredContent":{})"));
    const auto minimal = decodeText<AgentToolCard>(minimalCard);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, c);
    EXPECT_NE(d, minimal); // an empty map is not an absent one
    // Hashes of unequal values may collide in general. For these fixed values the check shows that
    // the presence of a map goes into the hash, not just its contents.
    EXPECT_NE(qHash(d), qHash(minimal));
    auto e = minimal;
    // Zero is a present latency. A comparison or hash that put zero in place of an absent value
    // would wrongly merge the two cards.
    e.latencyMs = 0;
    EXPECT_NE(e, minimal);
    EXPECT_NE(qHash(e), qHash(minimal));

    QSet<AgentToolCard> set{a, b, c, d, minimal};
    // Five cards go in and four remain, because a and b are equal. The standard set below needs a
    // std::hash that agrees with equality as well, and keeps two of its three.
    EXPECT_EQ(set.size(), 4);
    std::unordered_set<AgentToolCard> standard{a, b, c};
    EXPECT_EQ(standard.size(), 2u);
}

TEST(AgentApprovalRecords, PendingRecordsAndDecisions)
{
    // An empty list of calls is accepted, but leaving out the list or the run id is not.
    EXPECT_TRUE(decodes<AgentPendingApproval>(R"({"runId":"r","toolCalls":[]})"));
    EXPECT_FALSE(decodes<AgentPendingApproval>(R"({"toolCalls":[]})"));
    EXPECT_FALSE(decodes<AgentPendingApproval>(R"({"runId":"r"})"));
    EXPECT_TRUE(decodes<AgentPendingContinuation>(R"({"runId":"r","reason":"budget","message":"Paused"})"));
    EXPECT_FALSE(decodes<AgentPendingContinuation>(R"({"runId":"r","message":"Paused"})"));

    // Each pair holds a call id and whether it is approved: true is written as approve and false
    // as deny, in the order given. With no pairs the decisions key is still written, as an empty
    // array.
    const auto request = AgentApprovalRequest::deciding({{QStringLiteral("c1"), true}, {QStringLiteral("c2"), false}});
    EXPECT_EQ(encodeText(request),
              R"({"decisions":[{"toolCallId":"c1","decision":"approve"},{"toolCallId":"c2","decision":"deny"}]})");
    EXPECT_EQ(encodeText(AgentApprovalRequest::deciding({})), R"({"decisions":[]})");

    // Only the exact upper-case word means that approval is still awaited. An empty, lower-case or
    // different status does not, although each of them reads without error.
    const std::vector<std::pair<std::string, bool>> answers{
        {R"({"newRunId":"r2","status":"AWAITING_APPROVAL"})", true},
        {R"({"newRunId":"r2","status":"RUNNING"})", false},
        {R"({"newRunId":"r2","status":""})", false},
        {R"({"newRunId":"r2","status":"awaiting_approval"})", false},
    };
    for (const auto& [json, reload] : answers)
        EXPECT_EQ(decodeText<AgentApprovalResponse>(json).stillAwaitingApproval(), reload) << json;
    EXPECT_FALSE(decodes<AgentApprovalResponse>(R"({"status":"RUNNING"})"));
}

TEST(AssistantThreadContextRecords, ReferencesContextsAndTheirHashes)
{
    const auto absent = decodeText<ArtifactAssistantReference>(R"({"artifactId":"a","title":"Notes"})");
    const auto nullAvailable = decodeText<ArtifactAssistantReference>(R"({"artifactId":"a","title":"Notes","available":null})");
    const auto yes = decodeText<ArtifactAssistantReference>(R"({"artifactId":"a","title":"Notes","available":true})");
    const auto no = decodeText<ArtifactAssistantReference>(R"({"artifactId":"a","title":"Notes","available":false})");
    EXPECT_FALSE(absent.available);
    // Null and absent read to the same value. Both count as available, so a reference is
    // unavailable only when the member is explicitly false.
    EXPECT_EQ(absent, nullAvailable);
    EXPECT_TRUE(absent.isAvailable());
    EXPECT_TRUE(yes.isAvailable());
    EXPECT_FALSE(no.isAvailable());
    // The default is not written out: a reference that came without the member goes back without
    // it, while an explicit false is kept.
    EXPECT_EQ(encodeText(absent), R"({"artifactId":"a","title":"Notes"})");
    EXPECT_EQ(encodeText(no), R"({"artifactId":"a","title":"Notes","available":false})");
    // Four references give three members, since the absent and null ones are the same. The absent
    // one and the explicit true stay apart even though isAvailable() agrees for both.
    EXPECT_EQ(QSet<ArtifactAssistantReference>({absent, yes, no, nullAvailable}).size(), 3);
    EXPECT_FALSE(decodes<ArtifactAssistantReference>(R"({"artifactId":"a"})"));

    // An empty project status is accepted, but a missing one is not.
    EXPECT_TRUE(decodes<AgentProjectContext>(R"({"contextType":"PROJECT","projectId":"p","projectName":"N","projectStatus":""})"));
    EXPECT_FALSE(decodes<AgentProjectContext>(R"({"contextType":"PROJECT","projectId":"p","projectName":"N"})"));
    // The context members are optional on a thread, yet a broken one fails the whole summary
    // instead of reading as absent. Here the reference lacks its title, and below the project
    // context lacks its status.
    EXPECT_FALSE(decodes<AgentThreadSummary>(
        R"({"id":"th","status":"s","source":"x","createdAt":"a","updatedAt":"b","artifactContext":{"artifactId":"a"}})"));
    EXPECT_FALSE(decodes<AgentThreadSummary>(
        R"({"id":"th","status":"s","source":"x","createdAt":"a","updatedAt":"b","context":{"contextType":"P","projectId":"p","projectName":"N"}})"));
}

TEST(AssistantThreadContextRecords, TimelineEntries)
{
    const auto card = decodeText<AgentToolCard>(minimalCard);
    auto otherCard = card;
    otherCard.uiPayload = std::map<QString, JSONValue>{{QStringLiteral("k"), JSONValue::string(QStringLiteral("v"))}};
    // The copies that follow each change one field of this entry: the card's payload, the text, or
    // whether there is a card. Each difference must count in equality.
    const AssistantTimelineEntry tool{QStringLiteral("tool:c1"), 2, AssistantTimelineEntry::Kind::tool, {}, card, {}, {}};
    auto otherTool = tool;
    otherTool.tool = otherCard;
    auto otherText = tool;
    otherText.text = QStringLiteral("x");
    EXPECT_NE(tool, otherTool);
    EXPECT_NE(tool, otherText);
    auto noCard = tool;
    noCard.tool.reset();
    EXPECT_NE(tool, noCard);
    // Five values go in, but the last repeats the first, so four remain.
    EXPECT_EQ(QSet<AssistantTimelineEntry>({tool, otherTool, otherText, noCard, tool}).size(), 4);

    // Two entries share position 2, and b2 stands before b1 in the input. Sorting by id or by text
    // would swap them, so the expected order shows that ties keep their input order.
    std::vector<AssistantTimelineEntry> entries{
        {QStringLiteral("c"), 3, AssistantTimelineEntry::Kind::assistant, QStringLiteral("3"), {}, {}, {}},
        {QStringLiteral("a"), 1, AssistantTimelineEntry::Kind::user, QStringLiteral("1"), {}, {}, {}},
        {QStringLiteral("b2"), 2, AssistantTimelineEntry::Kind::continuation, QStringLiteral("2b"), {}, {}, {}},
        {QStringLiteral("b1"), 2, AssistantTimelineEntry::Kind::tool, QStringLiteral("2a"), {}, {}, {}},
    };
    sortTimelineEntries(entries);
    std::vector<QString> ids;
    for (const auto& e : entries)
        ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b2"), QStringLiteral("b1"), QStringLiteral("c")}));
}

TEST(AgentThreadRecords, ReadingTable)
{
    // Left without its closing brace so that each case can add members before closing it.
    const std::string summary = R"({"id":"th","status":"ACTIVE","source":"MACOS_ASSISTANT","createdAt":"a","updatedAt":"b")";
    struct Case {
        const char* name;
        std::string json;
        bool reads;
    };
    const std::vector<Case> summaries{
        {"minimal", summary + "}", true},
        {"null title", summary + R"(,"title":null})", true},
        {"unknown status kept", R"({"id":"th","status":"NEVER_SEEN","source":"OTHER","createdAt":"a","updatedAt":"b"})", true},
        {"no updatedAt", R"({"id":"th","status":"ACTIVE","source":"S","createdAt":"a"})", false},
        {"id as a number", R"({"id":1,"status":"ACTIVE","source":"S","createdAt":"a","updatedAt":"b"})", false},
    };
    // An unknown status or source is kept as text, so a new word does not make a thread
    // unreadable. A missing or wrongly typed required member does.
    for (const auto& c : summaries)
        EXPECT_EQ(decodes<AgentThreadSummary>(c.json), c.reads) << c.name;
    const auto nullTitle = decodeText<AgentThreadSummary>(summary + R"(,"title":null})");
    EXPECT_FALSE(nullTitle.title);
    // A null title reads as absent and is then left out when written, so null does not survive a
    // round trip.
    EXPECT_FALSE(encodeValue(nullTitle).contains("title"));
    EXPECT_FALSE(nullTitle.context);
    EXPECT_FALSE(nullTitle.artifactContext);

    EXPECT_TRUE(decodeText<AgentThreadListResponse>(R"({"threads":[]})").threads.empty());
    // An empty list is a valid answer, but a missing threads key is not.
    EXPECT_FALSE(decodes<AgentThreadListResponse>("{}"));
    // The first thread is complete and the second has just an id. One bad entry fails the whole
    // list.
    EXPECT_FALSE(decodes<AgentThreadListResponse>(R"({"threads":[)" + summary + R"(},{"id":"x"}]})"));

    const std::string message = R"({"id":"m","role":"user","parts":[],"status":"DONE","createdAt":"c"})";
    // A turn needs its steps as an array, while messages may be left out. A message that is
    // present must be complete down to the type of each part, and unknown keys are passed over.
    const std::vector<Case> turns{
        {"empty steps, no messages", R"({"id":"t","status":"RUNNING","steps":[]})", true},
        {"unknown keys inside", R"({"id":"t","status":"RUNNING","steps":[],"future":{"x":1}})", true},
        {"with messages", R"({"id":"t","status":"s","steps":[],"userMessage":)" + message + R"(,"assistantMessage":)" + message + "}", true},
        {"no steps", R"({"id":"t","status":"RUNNING"})", false},
        {"message without parts", R"({"id":"t","status":"s","steps":[],"userMessage":{"id":"m","role":"user","status":"DONE","createdAt":"c"}})", false},
        {"message with null status", R"({"id":"t","status":"s","steps":[],"userMessage":{"id":"m","role":"user","parts":[],"status":null,"createdAt":"c"}})", false},
        {"part without type", R"({"id":"t","status":"s","steps":[],"userMessage":{"id":"m","role":"user","parts":[{"text":"x"}],"status":"D","createdAt":"c"}})", false},
        {"steps as an object", R"({"id":"t","status":"s","steps":{}})", false},
    };
    for (const auto& c : turns) {
        EXPECT_EQ(decodes<AgentTurn>(c.json), c.reads) << c.name;
        // A good turn goes in front of the tested one, so the view must check the later turns as
        // well as the first.
        EXPECT_EQ(decodes<AgentThreadView>(threadViewWithTurn(R"({"id":"ok","status":"s","steps":[]},)" + c.json)), c.reads) << c.name;
    }
    const auto bare = decodeText<AgentTurn>(R"({"id":"t","status":"RUNNING","steps":[]})");
    EXPECT_FALSE(bare.userMessage);
    EXPECT_FALSE(bare.assistantMessage);
    EXPECT_FALSE(bare.pendingApproval);
    EXPECT_FALSE(bare.pendingContinuation);
}

TEST(AgentThreadRecords, MessagesStepsAndEquality)
{
    const auto linkOnly = decodeText<AgentPart>(R"({"type":"file","url":"https://x.test/f"})");
    EXPECT_FALSE(linkOnly.text);
    EXPECT_FALSE(linkOnly.mediaType);
    EXPECT_FALSE(linkOnly.name);
    // A part with a link and no text adds nothing to the displayed text.
    EXPECT_EQ(agentDisplayText({linkOnly}), QString());
    const AgentPart first{QStringLiteral("text"), QStringLiteral("Hello"), {}, {}, {}};
    const AgentPart second{QStringLiteral("markdown"), QStringLiteral("world"), {}, {}, {}};
    // Texts are joined by one line break whatever the part's type, and the link between them is
    // skipped without leaving an empty line.
    EXPECT_EQ(agentDisplayText({first, linkOnly, second}), QStringLiteral("Hello\nworld"));

    const auto card = decodeText<AgentToolCard>(minimalCard);
    // A step yields its card only when its type is exactly tool and a card is present. The next
    // three checks break one condition each: no card, another type, and a capital letter.
    EXPECT_EQ(AgentStep({QStringLiteral("tool"), card, {}}).timelineToolCard(), card);
    EXPECT_FALSE(AgentStep({QStringLiteral("tool"), {}, {}}).timelineToolCard());
    EXPECT_FALSE(AgentStep({QStringLiteral("reasoning"), card, {}}).timelineToolCard());
    EXPECT_FALSE(AgentStep({QStringLiteral("Tool"), card, {}}).timelineToolCard());

    // The two threads differ only in updatedAt, b against c, and that alone must change both
    // equality and hash. A thread touched again therefore counts as a changed value.
    const std::string s1 = R"({"id":"th","status":"A","source":"S","createdAt":"a","updatedAt":"b"})";
    const std::string s2 = R"({"id":"th","status":"A","source":"S","createdAt":"a","updatedAt":"c"})";
    EXPECT_NE(decodeText<AgentThreadSummary>(s1), decodeText<AgentThreadSummary>(s2));
    EXPECT_NE(qHash(decodeText<AgentThreadSummary>(s1)), qHash(decodeText<AgentThreadSummary>(s2)));
    EXPECT_EQ(qHash(decodeText<AgentThreadSummary>(s1)), qHash(decodeText<AgentThreadSummary>(s1)));
}

// A thread with tool steps, a pending approval and a pending continuation
// survives writing and reading again, and a streamed tool item reads into the
// card the view holds.
TEST(AgentThreadRecords, ThreadViewFixtureRoundTripsAndMatchesStreamedCards)
{
    // This one text is used for the step, the approval and the streamed item, so the comparisons
    // at the end set three reading paths against the same card. It includes a nested null and a
    // fraction, which must pass through the free-form content unchanged.
    const std::string card = R"({"toolCallId":"call-7","namespace":"crm","name":"create_task","displayName":"Create task",
        "userSummary":"Creating a follow-up","inputPreview":"title=Call back","status":"AWAITING_APPROVAL","latencyMs":340,
        "structuredContent":{"task":{"id":"t9","tags":["a","b"],"due":null,"score":0.5}},"uiPayload":{"kind":"task"},"schemaVersion":2})";
    const std::string view = R"({"thread":{"context":{"contextType":"PROJECT","projectId":"p1","projectName":"Depot","projectStatus":"ACTIVE"},
        "artifactContext":{"artifactId":"a1","title":"Site walk","available":false},"id":"th1","title":"Follow-ups",
        "status":"ACTIVE","source":"MACOS_ASSISTANT","createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:05:00.250Z"},
      "turns":[{"id":"turn1","status":"COMPLETED",
         "userMessage":{"id":"m1","role":"user","parts":[{"type":"text","text":"Plan the week"}],"status":"DONE","createdAt":"x"},
         "steps":[{"type":"thinking","text":"…"},{"type":"tool","tool":)" + card + R"(}],
         "assistantMessage":{"id":"m2","role":"assistant","parts":[{"type":"text","text":"Done"},{"type":"image","url":"https://x.test/i.png","mediaType":"image/png","name":"i.png"}],"status":"DONE","createdAt":"y"}},
        {"id":"turn2","status":"WAITING","steps":[],
         "pendingApproval":{"runId":"run2","toolCalls":[)" + card + R"(]},
         "pendingContinuation":{"runId":"run2","reason":"step_limit","message":"Paused after 20 steps"}}]})";
    const auto parsed = decodeText<AgentThreadView>(view);
    ASSERT_EQ(parsed.turns.size(), 2u);
    const auto again = decodeText<AgentThreadView>(encodeText(parsed));
    // Comparing the records alone would not notice a member lost on first reading, since it would
    // be missing from both sides. The comparison with the source text further down covers that.
    EXPECT_EQ(again.thread, parsed.thread);
    EXPECT_EQ(again.turns, parsed.turns);
    // Key order is not significant: compare as unordered JSON.
    EXPECT_EQ(nlohmann::json::parse(encodeText(parsed)), nlohmann::json::parse(view));

    // The event carries the same card inside a completed item. Its null role must read as absent.
    const auto streamed = readAgentStreamEvent(
        {QStringLiteral("item_completed"), 5, QByteArray::fromStdString(R"({"item":{"id":"i1","seq":3,"kind":"TOOL_CALL","role":null,
            "status":"DONE","parts":[],"tool":)" + card + "}}")});
    const auto* completed = std::get_if<AgentItemCompletedPayload>(&streamed);
    ASSERT_TRUE(completed);
    ASSERT_TRUE(completed->item.tool);
    EXPECT_FALSE(completed->item.role);
    // The card is in the second step, as the first is a thinking step without one.
    EXPECT_EQ(*completed->item.tool, *parsed.turns[0].steps[1].timelineToolCard());
    EXPECT_EQ(*completed->item.tool, parsed.turns[1].pendingApproval->toolCalls[0]);
}

TEST(AgentRunRecords, RequestBodies)
{
    // The private flag appears only when it is true. A surface created with false writes no such
    // member at all.
    EXPECT_EQ(encodeText(AgentCreateThreadRequest::mainAssistant()), R"({"source":"MACOS_ASSISTANT"})");
    EXPECT_EQ(encodeText(AgentCreateThreadRequest::meetingAssistant()), R"({"source":"INTERNAL","privateToMeeting":true})");
    EXPECT_EQ(encodeText(AgentCreateThreadRequest::forSurface(QStringLiteral("X"), false)), R"({"source":"X"})");

    // Each text is paired with its expected JSON string. Spaces and the final line break are kept,
    // quotes and backslashes are escaped, and é is written as it is. A null QString becomes an
    // empty string, not null.
    const std::vector<std::pair<QString, std::string>> texts{
        {QStringLiteral("Plan my week"), R"("Plan my week")"},
        {QStringLiteral("  spaced \n"), R"("  spaced \n")"},
        {QStringLiteral("quote \" and \\ and é"), R"("quote \" and \\ and é")"},
        {QString(), R"("")"},
    };
    for (const auto& [text, written] : texts) {
        // The whole body is compared as text, so the order of the members and the fixed
        // presentation flags are part of what is checked.
        EXPECT_EQ(encodeText(AgentStartRunRequest::typedMessage(text)),
                  R"({"message":{"parts":[{"type":"text","text":)" + written
                      + R"(}]},"presentationCapabilities":{"markdownHeadings":true,"markdownTables":false}})");
    }

    EXPECT_TRUE(decodes<AgentStartRunResponse>(R"({"threadId":"th","turnId":"t","runId":"r","status":"QUEUED"})"));
    // The thread and run ids are there, but without a turn id the answer does not read.
    EXPECT_FALSE(decodes<AgentStartRunResponse>(R"({"threadId":"th","runId":"r","status":"QUEUED"})"));
}

TEST(AgentRunRecords, StreamEventsSelectTheirPayloads)
{
    // Builds an event from a type and its data, with no value for the second field, and returns
    // the variant that the reader selects.
    const auto read = [](const char* type, const char* data) {
        return readAgentStreamEvent({QString::fromLatin1(type), std::nullopt, QByteArray(data)});
    };
    // An empty object is a valid delta whose text is absent, which is different from an unreadable
    // one.
    const auto emptyDelta = read("item_delta", "{}");
    ASSERT_TRUE(std::holds_alternative<AgentItemDeltaPayload>(emptyDelta));
    EXPECT_FALSE(std::get<AgentItemDeltaPayload>(emptyDelta).textDelta);
    const auto delta = read("item_delta", R"({"turnId":"t","textDelta":"Hel"})");
    EXPECT_EQ(std::get<AgentItemDeltaPayload>(delta).textDelta, QStringLiteral("Hel"));

    struct Case {
        const char* type;
        const char* data;
        std::size_t alternative;
    };
    // These numbers are positions in the variant that the reader returns. Reordering its
    // alternatives means changing them too.
    constexpr std::size_t isDelta = 0, isCompleted = 1, isEnd = 2, isIgnored = 3, isUnreadable = 4;
    // The type is matched first and depends on case: an unknown one is ignored even when its data
    // would suit a delta. For a known item type, bad data gives the unreadable alternative. The
    // data of a turn's end does not decide the outcome, so text that is not JSON still ends the
    // turn. A completed item fails with a fractional seq or with a card that lacks its schema
    // version.
    const std::vector<Case> cases{
        {"item_delta", "not json", isUnreadable},
        {"item_delta", R"({"textDelta":5})", isUnreadable},
        {"item_delta", "[]", isUnreadable},
        {"item_completed", R"({"item":{"id":"i","seq":1,"kind":"TOOL_CALL","status":"DONE","parts":[]}})", isCompleted},
        {"item_completed", R"({"item":{"id":"i","kind":"USER_MESSAGE","status":"DONE","parts":[]}})", isUnreadable},
        {"item_completed", R"({"item":{"id":"i","seq":1,"kind":"X","status":"DONE"}})", isUnreadable},
        {"item_completed", R"({"item":{"id":"i","seq":1.5,"kind":"X","status":"DONE","parts":[]}})", isUnreadable},
        {"item_completed",
         R"({"item":{"id":"i","seq":1,"kind":"TOOL_CALL","status":"DONE","parts":[],"tool":{"toolCallId":"c","namespace":"n","name":"x","status":"s"}}})",
         isUnreadable},
        {"turn_completed", "whatever", isEnd},
        {"turn_failed", "{}", isEnd},
        {"message", R"({"textDelta":"x"})", isIgnored},
        {"ITEM_DELTA", R"({"textDelta":"x"})", isIgnored},
        {"heartbeat", "{}", isIgnored},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.type, c.data).index(), c.alternative) << c.type << " " << c.data;
    // Both endings select the same alternative, so the failed flag is what tells them apart.
    EXPECT_TRUE(std::get<AgentStreamTurnEnded>(read("turn_failed", "{}")).failed);
    EXPECT_FALSE(std::get<AgentStreamTurnEnded>(read("turn_completed", "{}")).failed);
    (void)isDelta;
}

} // namespace AgentRecordTestsDetail
