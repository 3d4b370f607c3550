// The assistant timeline's pure rules as tables: folding entries into display
// items, the titles and summaries of tool calls, the three lists of a tool
// group with the approval card's count, and the approval requests of "Approve all".
#include <KestraneMac/Views/Assistant/AssistantTimelineDisplay.h>

#include <gtest/gtest.h>

#include <QStringList>

namespace AssistantTimelineDisplayTests {

using KestraneMac::AgentToolCard;
using KestraneMac::AssistantApprovalBatch;
using KestraneMac::AssistantTimelineDisplay;
using KestraneMac::AssistantTimelineEntry;
using KestraneMac::AssistantToolGroupLists;
using Kind = AssistantTimelineEntry::Kind;

// An entry without a text gets one made from its id, such as "text of n". This lets a test
// recognise when a rule fell back to the entry's own text. No tool card is set, even for a tool
// entry.
AssistantTimelineEntry timelineEntry(const char* id, Kind kind, QString text = {})
{
    AssistantTimelineEntry entry;
    entry.id = QString::fromUtf8(id);
    entry.kind = kind;
    entry.text = text.isEmpty() ? QStringLiteral("text of ") + entry.id : text;
    return entry;
}

// A tool call with a card; run and turn are "r1"/"t1" unless cleared.
AssistantTimelineEntry toolCall(const char* id, const char* status, const char* run = "r1", const char* turn = "t1")
{
    AssistantTimelineEntry entry = timelineEntry(id, Kind::tool);
    AgentToolCard card;
    // The call id differs from the entry id ("call-a" against "a"), so code that confuses the two
    // fails the approval test.
    card.toolCallId = QStringLiteral("call-") + entry.id;
    card.name = QStringLiteral("search_notes");
    card.status = QString::fromUtf8(status);
    entry.tool = card;
    // A null run or turn leaves the field unset, which the pending rule treats as missing.
    if (run)
        entry.runId = QString::fromUtf8(run);
    if (turn)
        entry.turnId = QString::fromUtf8(turn);
    return entry;
}

// Each display becomes one string of its id and its entries' ids: a group of calls a and b reads
// "group:a=a,b", and a single message u reads "u=u". One comparison then covers grouping, naming
// and order.
QStringList displayShape(const std::vector<AssistantTimelineDisplay>& displays)
{
    QStringList shape;
    for (const auto& display : displays) {
        QStringList ids;
        for (const auto& entry : display.entries)
            ids << entry.id;
        shape << display.id + QStringLiteral("=") + ids.join(QLatin1Char(','));
    }
    return shape;
}

QStringList idsOf(const std::vector<AssistantTimelineEntry>& entries)
{
    QStringList ids;
    for (const auto& entry : entries)
        ids << entry.id;
    return ids;
}

// Because a group is named after its first call, its id stays the same while further calls join
// it: "group:a" holds a alone in one case and a with b in another.
TEST(AssistantTimelineDisplayRules, RunsOfToolCallsFoldIntoGroupsNamedAfterTheirFirstCall)
{
    // This call has another run and turn than the default, to show that only an entry in between
    // splits a group, not a change of turn.
    AssistantTimelineEntry otherTurn = toolCall("b", "COMPLETED", "r2", "t2");
    const struct {
        const char* name;
        std::vector<AssistantTimelineEntry> entries;
        QStringList shape;
    } cases[] = {
        {"empty", {}, {}},
        {"message, two calls, answer, call",
         {timelineEntry("u", Kind::user), toolCall("a", "COMPLETED"), toolCall("b", "COMPLETED"),
          timelineEntry("x", Kind::assistant), toolCall("c", "COMPLETED")},
         {"u=u", "group:a=a,b", "x=x", "group:c=c"}},
        {"a continuation splits two calls",
         {toolCall("a", "COMPLETED"), timelineEntry("k", Kind::continuation), toolCall("b", "COMPLETED")},
         {"group:a=a", "k=k", "group:b=b"}},
        {"calls of different turns with nothing between share a group",
         {toolCall("a", "COMPLETED"), otherTurn},
         {"group:a=a,b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(displayShape(KestraneMac::assistantDisplays(c.entries)), c.shape) << c.name;
}

TEST(AssistantTimelineDisplayRules, ToolTitlesAndGroupSummaries)
{
    using namespace KestraneMac::DesktopToolPresentation;
    // The optional parameters distinguish a value that is absent from one that is present but
    // empty, which the last title case depends on.
    const auto named = [](const char* name, std::optional<QString> displayName = {}, std::optional<QString> summary = {}) {
        AssistantTimelineEntry entry = toolCall("n", "COMPLETED");
        entry.tool->name = QString::fromUtf8(name);
        entry.tool->displayName = std::move(displayName);
        entry.tool->userSummary = std::move(summary);
        return entry;
    };
    // The order of preference is the summary, then the display name, then the tidied tool name,
    // then the entry's text. Tidying turns separators into spaces and lowers all but the first
    // letter, so "getHTTP_Status" becomes "Gethttp status". "__--__" has nothing left and falls
    // back to the text. A summary that is set but empty still wins, giving an empty title.
    const struct {
        AssistantTimelineEntry entry;
        QString title;
    } titles[] = {
        {timelineEntry("plain", Kind::tool, QStringLiteral("Looked something up")), "Looked something up"},
        {named("search_project-notes"), "Search project notes"},
        {named("getHTTP_Status"), "Gethttp status"},
        {named("__--__"), "text of n"},
        {named("x", QStringLiteral("Send a text")), "Send a text"},
        {named("x", QStringLiteral("Send a text"), QStringLiteral("Texted Maya")), "Texted Maya"},
        {named("x", QStringLiteral("Send a text"), QString()), ""},
    };
    // An entry may have no card, so an empty one stands in when the failure message needs a tool
    // name.
    for (const auto& c : titles)
        EXPECT_EQ(title(c.entry), c.title) << c.entry.tool.value_or(AgentToolCard{}).name.toStdString();

    // A single call shows its title. Otherwise the number covers every call, denied ones included:
    // one denied, one failed and one approved give "Ran 3 tools — 1 failed · 1 denied". The
    // wording is "Ran" as soon as something failed and "Used" otherwise, and a timeout counts as a
    // failure. Calls without a card are counted but are neither failed nor denied.
    const struct {
        std::vector<AssistantTimelineEntry> entries;
        QString label;
    } labels[] = {
        {{named("search_notes")}, "Search notes"},
        {{toolCall("a", "COMPLETED"), toolCall("b", "COMPLETED"), toolCall("c", "RUNNING")}, "Used 3 tools"},
        {{toolCall("a", "COMPLETED"), toolCall("b", "TIMED_OUT"), toolCall("c", "COMPLETED")}, "Ran 3 tools — 1 failed"},
        {{toolCall("a", "DENIED"), toolCall("b", "DENIED")}, "Nothing ran — all denied"},
        {{toolCall("a", "DENIED"), toolCall("b", "FAILED"), toolCall("c", "APPROVED")}, "Ran 3 tools — 1 failed · 1 denied"},
        {{toolCall("a", "DENIED"), toolCall("b", "COMPLETED")}, "Used 2 tools · 1 denied"},
        {{timelineEntry("a", Kind::tool), timelineEntry("b", Kind::tool)}, "Used 2 tools"},
    };
    for (const auto& c : labels)
        EXPECT_EQ(collapsedLabel(c.entries), c.label) << c.label.toStdString();
    EXPECT_FALSE(hasFailed(timelineEntry("cardless", Kind::tool)));
    EXPECT_TRUE(hasFailed(toolCall("t", "TIMED_OUT")));
    // A denied call never ran, so it is kept apart from the failures.
    EXPECT_FALSE(hasFailed(toolCall("d", "DENIED")));
}

TEST(AssistantTimelineDisplayRules, PendingCardAndBackgroundListsWithTheCount)
{
    // Approvals are grouped by run and turn, so a waiting call that lacks either one cannot be
    // answered. These two entries miss one each.
    AssistantTimelineEntry noRun = toolCall("n", "AWAITING_APPROVAL", nullptr, "t1");
    AssistantTimelineEntry noTurn = toolCall("m", "AWAITING_APPROVAL", "r1", nullptr);
    // The card takes waiting, approved and denied calls; pending is the part that waits and has
    // both run and turn. While something is pending, the background list holds only calls outside
    // the card; once nothing is, it holds them all, so a call can be in both lists. The count
    // reads "2 actions" when the whole card is pending and "1 of 2 remaining" when part of it is
    // decided.
    const struct {
        const char* name;
        std::vector<AssistantTimelineEntry> tools;
        QStringList pending, card, background;
        QString count;
    } cases[] = {
        {"nothing waits", {toolCall("a", "COMPLETED"), toolCall("b", "FAILED"), toolCall("c", "COMPLETED")},
         {}, {}, {"a", "b", "c"}, "0 actions"},
        {"waiting, approved and a background call",
         {toolCall("a", "AWAITING_APPROVAL"), toolCall("b", "APPROVED"), toolCall("c", "COMPLETED")},
         {"a"}, {"a", "b"}, {"c"}, "1 of 2 remaining"},
        {"two waiting", {toolCall("a", "AWAITING_APPROVAL"), toolCall("b", "AWAITING_APPROVAL")},
         {"a", "b"}, {"a", "b"}, {}, "2 actions"},
        {"one waiting", {toolCall("a", "AWAITING_APPROVAL")}, {"a"}, {"a"}, {}, "1 action"},
        {"a waiting call without its run is not pending", {noRun}, {}, {"n"}, {"n"}, "0 of 1 remaining"},
        {"... nor without its turn, but stays in a card", {toolCall("a", "AWAITING_APPROVAL"), noTurn},
         {"a"}, {"a", "m"}, {}, "1 of 2 remaining"},
        {"decided calls join the pill once nothing waits", {toolCall("a", "APPROVED"), toolCall("b", "DENIED")},
         {}, {"a", "b"}, {"a", "b"}, "0 of 2 remaining"},
        {"a call without a card never waits", {timelineEntry("x", Kind::tool), toolCall("a", "AWAITING_APPROVAL")},
         {"a"}, {"a"}, {"x"}, "1 action"},
    };
    // The case name is added to each check because the loop reports the same source position for
    // every case.
    for (const auto& c : cases) {
        const AssistantToolGroupLists lists = AssistantToolGroupLists::of(c.tools);
        EXPECT_EQ(idsOf(lists.pending), c.pending) << c.name;
        EXPECT_EQ(idsOf(lists.cardTools), c.card) << c.name;
        EXPECT_EQ(idsOf(lists.backgroundTools), c.background) << c.name;
        EXPECT_EQ(lists.countText(), c.count) << c.name;
    }
}

TEST(AssistantTimelineDisplayRules, ApproveAllAnswersEachCallUnderItsOwnRunAndTurn)
{
    // Only the card is taken away; run and turn stay set. Its absence from the batches can
    // therefore only come from the missing card.
    AssistantTimelineEntry cardless = toolCall("x", "AWAITING_APPROVAL");
    cardless.tool.reset();
    // Calls a and c share run and turn but have b between them, so grouping cannot rest on
    // neighbours alone. Call d shares only the run and needs its own batch.
    const std::vector<AssistantTimelineEntry> pending{
        toolCall("a", "AWAITING_APPROVAL", "r1", "t1"), toolCall("b", "AWAITING_APPROVAL", "r2", "t2"),
        toolCall("c", "AWAITING_APPROVAL", "r1", "t1"), toolCall("d", "AWAITING_APPROVAL", "r1", "t9"), cardless};
    // Batches come in the order in which their run and turn first appear, and the decisions inside
    // keep the order of the calls.
    const std::vector<AssistantApprovalBatch> expected{
        {"r1", "t1", {{"call-a", true}, {"call-c", true}}},
        {"r2", "t2", {{"call-b", true}}},
        {"r1", "t9", {{"call-d", true}}},
    };
    EXPECT_EQ(KestraneMac::approvalBatches(pending, true), expected);
    // Both calls use the default run and turn, so a refusal of all of them is one batch with false
    // for each call.
    const auto denied = KestraneMac::approvalBatches({toolCall("a", "AWAITING_APPROVAL"), toolCall("b", "AWAITING_APPROVAL")}, false);
    // The size is asserted because the next check reads the first element.
    ASSERT_EQ(denied.size(), 1u);
    EXPECT_EQ(denied[0].decisions, (std::vector<std::pair<QString, bool>>{{"call-a", false}, {"call-b", false}}));
    EXPECT_TRUE(KestraneMac::approvalBatches({}, true).empty());
}

} // namespace AssistantTimelineDisplayTests
