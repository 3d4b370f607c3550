// The assistant timeline: rendering a thread's view, applying a turn's
// events, the display order, the thread list's order and previews.
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/AssistantTimeline.h>

#include <gtest/gtest.h>

#include <limits>

namespace AssistantTimelineTests {

using KestraneMac::AgentStreamEvent;
using KestraneMac::AgentThreadSummary;
using KestraneMac::AgentThreadView;
using KestraneMac::AssistantTimeline;
using KestraneMac::AssistantTimelineEntry;
using KestraneMacTests::decodeText;
using Kind = AssistantTimelineEntry::Kind;

// The argument is pasted in as JSON text, so it must be a whole array, brackets included.
AgentThreadView view(const std::string& turns)
{
    return decodeText<AgentThreadView>(R"({"thread":{"id":"t","status":"ACTIVE","source":"MACOS_ASSISTANT","createdAt":"x","updatedAt":"x"},"turns":)"
                                       + turns + "}");
}

// Neither argument is escaped; a quote or backslash in the text would break the surrounding JSON.
std::string message(const std::string& id, const std::string& text)
{
    return R"({"id":")" + id + R"(","role":"r","parts":[{"type":"text","text":")" + text + R"("}],"status":"COMPLETED","createdAt":"x"})";
}

// The extra text lands right after the last key, so it has to begin with a comma. The card's name
// is built from its id, so "z" is named "name-z".
std::string card(const std::string& id, const std::string& extra = "")
{
    return R"({"toolCallId":")" + id + R"(","namespace":"n","name":"name-)" + id + R"(","status":"COMPLETED","schemaVersion":1)"
           + extra + "}";
}

std::string toolStep(const std::string& id) { return R"({"type":"tool","tool":)" + card(id) + "}"; }

// Pairs the id with the order number, so one comparison covers both the sequence shown and the
// numbering behind it.
std::vector<std::pair<QString, std::int64_t>> idsAndOrders(const std::vector<AssistantTimelineEntry>& entries)
{
    std::vector<std::pair<QString, std::int64_t>> out;
    for (const auto& e : entries)
        out.emplace_back(e.id, e.order);
    return out;
}

TEST(AssistantTimeline, RenderingNumbersTurnsAndMarksCallsAwaitingApproval)
{
    AssistantTimeline timeline;
    timeline.render(view("[]"));
    EXPECT_TRUE(timeline.ordered().empty());

    // Numbers run on across turns. In the first, u1 takes 0, a 1, b 2, the approval's extra call c
    // 3 and the reply 4; in the second, u2 takes 5, a 6 and the continuation 7. The thinking step
    // and the tool step without a tool take no number. Number 1 is missing from the result because
    // the later "tool:a" replaced the earlier one.
    timeline.render(view("[{\"id\":\"turn-1\",\"status\":\"S\",\"userMessage\":" + message("u1", "hi") + ",\"steps\":["
                         + toolStep("a") + "," + toolStep("b") + R"(,{"type":"thinking","text":"x"},{"type":"tool"}],"assistantMessage":)"
                         + message("a1", "reply") + R"(,"pendingApproval":{"runId":"run-1","toolCalls":[)" + card("b") + ","
                         + card("c", R"(,"userSummary":"Sum")") + "]}},"
                         + "{\"id\":\"turn-2\",\"status\":\"S\",\"userMessage\":" + message("u2", "again") + ",\"steps\":["
                         + toolStep("a") + R"(],"pendingContinuation":{"runId":"run-2","reason":"R","message":"Continue?"}}])"));
    const auto entries = timeline.ordered();
    using P = std::pair<QString, std::int64_t>;
    // "tool:a" shows once, where the second turn put it, numbered after both.
    EXPECT_EQ(idsAndOrders(entries), (std::vector<P>{{"u1", 0}, {"tool:b", 2}, {"tool:c", 3}, {"a1", 4}, {"u2", 5},
                                                     {"tool:a", 6}, {"continuation:run-2", 7}}));
    EXPECT_EQ(entries[1].runId, QStringLiteral("run-1")) << "a step among the approval's calls waits";
    EXPECT_EQ(entries[1].turnId, QStringLiteral("turn-1"));
    EXPECT_EQ(entries[2].text, QStringLiteral("Sum"));
    EXPECT_EQ(entries[2].runId, QStringLiteral("run-1")) << "a waiting call without a step follows the steps";
    EXPECT_FALSE(entries[5].runId) << "the same turn's other calls wait for nothing";
    EXPECT_EQ(entries[6].kind, Kind::continuation);
    EXPECT_EQ(entries[6].text, QStringLiteral("Continue?"));
    EXPECT_EQ(entries[6].turnId, QStringLiteral("turn-2"));
}

// Follows one live turn from typed message to completed items. The order of the calls matters: the
// rendered entries come first, then the typed text, then streamed text, and last the service's own
// items, which take the place of both provisional entries.
TEST(AssistantTimeline, TurnEventsGrowTheReplyAndStayAfterEveryRenderedEntry)
{
    AssistantTimeline timeline;
    // Builds five turns with one user message apiece, which gives rendered orders 0 to 4. These
    // are deliberately higher than some of the sequence numbers that arrive later.
    std::string turns = "[";
    for (int i = 0; i < 5; ++i)
        turns += (i ? "," : "") + std::string("{\"id\":\"t") + std::to_string(i) + "\",\"status\":\"S\",\"userMessage\":"
                 + message("u" + std::to_string(i), "m") + ",\"steps\":[]}";
    timeline.render(view(turns + "]"));
    timeline.storeOptimisticMessage(QStringLiteral("typed"));

    // Wraps raw JSON text as a stream event, leaving the optional middle field unset.
    const auto event = [](const char* type, const std::string& data) {
        return AgentStreamEvent{QString::fromLatin1(type), std::nullopt, QByteArray::fromStdString(data)};
    };
    EXPECT_TRUE(timeline.apply(event("item_delta", R"({"textDelta":"A"})"), QStringLiteral("turn")));
    // The turn id inside the data does not start a second reply: A and B end up in one entry
    // reading "AB".
    EXPECT_TRUE(timeline.apply(event("item_delta", R"({"turnId":"other","textDelta":"B"})"), QStringLiteral("turn")));
    EXPECT_FALSE(timeline.apply(event("item_delta", R"({"turnId":"x"})"), QStringLiteral("turn"))) << "no text, nothing to publish";
    // An item that cannot be read, here with a number as its id, reports no change and does not
    // throw.
    EXPECT_FALSE(timeline.apply(event("item_completed", R"({"item":{"id":1}})"), QStringLiteral("turn")));
    // Completion asks for publishing although it adds no entry; the count below is still five
    // rendered messages, the typed one and the reply.
    EXPECT_TRUE(timeline.apply(event("turn_completed", "{}"), QStringLiteral("turn")));

    auto entries = timeline.ordered();
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[5].id, QStringLiteral("optimistic-user"));
    // One below the largest value puts the typed message after any rendered number in this test
    // while leaving a place above it.
    EXPECT_EQ(entries[5].order, std::numeric_limits<std::int64_t>::max() - 1);
    EXPECT_EQ(entries[6].text, QStringLiteral("AB"));

    // The service's seq 1 and 2 are smaller than the rendered numbers 0 to 4,
    // yet the new turn shows after them.
    timeline.apply(event("item_completed", R"({"item":{"id":"u9","seq":1,"kind":"USER_MESSAGE","status":"S","parts":[{"type":"text","text":"other text"}]}})"),
                   QStringLiteral("turn"));
    // Both tool items carry the call id z under different item ids. The entry is keyed by the
    // call, so the second item replaces the first and brings its sequence number 3 with it.
    timeline.apply(event("item_completed", R"({"item":{"id":"tc","seq":2,"kind":"TOOL_CALL","status":"S","parts":[],"tool":)" + card("z") + "}}"),
                   QStringLiteral("turn"));
    timeline.apply(event("item_completed", R"({"item":{"id":"tc2","seq":3,"kind":"TOOL_CALL","status":"S","parts":[],"tool":)"
                                               + card("z", R"(,"displayName":"Shown")") + "}}"),
                   QStringLiteral("turn"));
    // Text is gathered from the parts that have it, whatever their type, and joined by line
    // breaks: A, an image without text, then B gives "A\nB". This finished message also displaces
    // the streamed "AB".
    timeline.apply(event("item_completed", R"({"item":{"id":"a9","seq":7,"kind":"ASSISTANT_MESSAGE","status":"S","parts":[{"type":"text","text":"A"},{"type":"image"},{"type":"x","text":"B"}]}})"),
                   QStringLiteral("turn"));
    entries = timeline.ordered();
    using P = std::pair<QString, std::int64_t>;
    // Eight entries are the five rendered ones plus three from the turn. The orders are not
    // ascending overall, since 1 follows 4: the turn's entries are sorted among themselves and
    // placed after the rendered ones.
    EXPECT_EQ(idsAndOrders(entries),
              (std::vector<P>{{"u0", 0}, {"u1", 1}, {"u2", 2}, {"u3", 3}, {"u4", 4}, {"u9", 1}, {"tool:z", 3}, {"a9", 7}}));
    EXPECT_EQ(entries[5].text, QStringLiteral("other text")) << "the service's message replaces what was typed";
    EXPECT_EQ(entries[6].text, QStringLiteral("Shown")) << "a call completed again replaces its card";
    EXPECT_EQ(entries[6].turnId, QStringLiteral("turn"));
    EXPECT_EQ(entries[7].text, QStringLiteral("A\nB"));

    timeline.render(view("[]"));
    EXPECT_TRUE(timeline.ordered().empty()) << "a render drops the turn's entries";
}

// Sets just the two fields the ordering tests look at.
AgentThreadSummary summary(const char* id, const char* updatedAt)
{
    AgentThreadSummary thread;
    thread.id = QString::fromLatin1(id);
    thread.updatedAt = QString::fromLatin1(updatedAt);
    return thread;
}

TEST(AssistantTimeline, ThreadsOrderByInstantNewestFirstWithUnreadableOnesLast)
{
    struct Case {
        const char* name;
        std::vector<AgentThreadSummary> threads;
        std::vector<QString> expected;
    };
    // The cases separate comparing instants from comparing text. As text, ".250Z" would sort below
    // "Z" and look older, and ".000Z" would not equal "Z". 12:30 at +02:00 is 10:30 UTC, half an
    // hour after the other thread. A blank date counts as unreadable and sorts before "aaa".
    const std::vector<Case> cases = {
        {"a fraction of a second is newer",
         {summary("whole", "2026-03-04T10:00:00Z"), summary("fraction", "2026-03-04T10:00:00.250Z")},
         {"fraction", "whole"}},
        {"an offset is the same instant",
         {summary("utc", "2026-03-04T10:00:00Z"), summary("later", "2026-03-04T12:30:00+02:00")},
         {"later", "utc"}},
        {"equal instants keep their order",
         {summary("b", "2026-03-04T10:00:00Z"), summary("a", "2026-03-04T10:00:00.000Z"), summary("c", "2026-03-04T10:00:00Z")},
         {"b", "a", "c"}},
        {"unreadable texts last, by text",
         {summary("z", "zzz"), summary("ok", "2020-01-01T00:00:00Z"), summary("a", "aaa"), summary("blank", "")},
         {"ok", "blank", "a", "z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sorting happens in place and the table is const, so it works on a copy.
        auto threads = c.threads;
        KestraneMac::sortThreadsNewestFirst(threads);
        std::vector<QString> ids;
        for (const auto& t : threads)
            ids.push_back(t.id);
        EXPECT_EQ(ids, c.expected);
    }

    std::vector<AgentThreadSummary> threads{summary("a", "2026-03-04T10:00:00Z"), summary("b", "2026-03-03T10:00:00Z")};
    // The replacement carries a newer date, so b must also move from second place to first;
    // overwriting it where it stood would not be enough.
    KestraneMac::upsertThread(threads, summary("b", "2026-03-05T10:00:00Z"));
    ASSERT_EQ(threads.size(), 2u) << "replaced, not added";
    EXPECT_EQ(threads[0].id, QStringLiteral("b"));
}

TEST(AssistantTimeline, ThePreviewIsTheLastMessageUnlessBlank)
{
    EXPECT_FALSE(KestraneMac::threadPreview(view("[]")));
    const std::string userOnly = "{\"id\":\"t2\",\"status\":\"S\",\"userMessage\":" + message("u2", " waiting ") + ",\"steps\":[]}";
    // The reply comes after the user's message within a turn, which is why the preview below is
    // "answer" and not "q".
    const std::string answered = "{\"id\":\"t1\",\"status\":\"S\",\"userMessage\":" + message("u1", "q") + ",\"steps\":[],"
                                 + "\"assistantMessage\":" + message("a1", "answer") + "}";
    EXPECT_EQ(KestraneMac::threadPreview(view("[" + answered + "]")), QStringLiteral("answer"));
    // The newest turn has no reply yet, so its user message is used, with the outer spaces
    // trimmed.
    EXPECT_EQ(KestraneMac::threadPreview(view("[" + answered + "," + userOnly + "]")), QStringLiteral("waiting"));
    const std::string blank = "{\"id\":\"t3\",\"status\":\"S\",\"userMessage\":" + message("u3", "  ") + ",\"steps\":[]}";
    // A blank last message gives no preview at all; the search does not go back to the earlier
    // "answer".
    EXPECT_FALSE(KestraneMac::threadPreview(view("[" + answered + "," + blank + "]")));
}

} // namespace AssistantTimelineTests
