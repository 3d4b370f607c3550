/*
 * Turns timeline entries into what the conversation draws, without touching widgets or keeping
 * state beyond one constant set. assistantDisplays() folds the timeline into messages and tool
 * groups; for a group's calls, AssistantToolGroupLists::of() sorts them by status,
 * collapsedLabel() words the summary, and approvalBatches() turns the waiting ones into requests.
 */
#include <KestraneMac/Views/Assistant/AssistantTimelineDisplay.h>

#include <QStringList>

#include <algorithm>

namespace KestraneMac {

std::vector<AssistantTimelineDisplay> assistantDisplays(const std::vector<AssistantTimelineEntry>& entries)
{
    std::vector<AssistantTimelineDisplay> displays;
    for (const AssistantTimelineEntry& entry : entries) {
        if (entry.kind != AssistantTimelineEntry::Kind::tool) {
            displays.push_back({AssistantTimelineDisplay::Kind::entry, entry.id, {entry}});
            continue;
        }
        // Only the last display is checked, so a message between two calls splits them. Tool a,
        // tool b, message m, tool c gives "group:a", "m", "group:c"; a group keeps its id as calls
        // are appended.
        if (!displays.empty() && displays.back().kind == AssistantTimelineDisplay::Kind::toolGroup)
            displays.back().entries.push_back(entry);
        else
            displays.push_back({AssistantTimelineDisplay::Kind::toolGroup, QStringLiteral("group:") + entry.id, {entry}});
    }
    return displays;
}

namespace DesktopToolPresentation {

const QSet<QString>& failed()
{
    static const QSet<QString> statuses{QStringLiteral("FAILED"), QStringLiteral("TIMED_OUT")};
    return statuses;
}

bool hasFailed(const AssistantTimelineEntry& entry)
{
    return entry.tool && failed().contains(entry.tool->status);
}

QString title(const AssistantTimelineEntry& entry)
{
    if (!entry.tool)
        return entry.text;
    if (entry.tool->userSummary)
        return *entry.tool->userSummary;
    if (entry.tool->displayName)
        return *entry.tool->displayName;
    QString name = entry.tool->name;
    // Dashes and underscores both separate words: "web-search_query" becomes "Web search query".
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QStringList parts = name.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    // A name made only of separators leaves no parts; returning here also keeps joined[0] below
    // within bounds.
    if (parts.isEmpty())
        return entry.text;
    QString joined = parts.join(QLatin1Char(' ')).toLower();
    joined[0] = joined[0].toUpper();
    return joined;
}

QString collapsedLabel(const std::vector<AssistantTimelineEntry>& entries)
{
    if (entries.size() == 1)
        return title(entries.front());
    const auto n = static_cast<qsizetype>(entries.size());
    const auto denied = std::count_if(entries.begin(), entries.end(), [](const AssistantTimelineEntry& entry) {
        return entry.tool && entry.tool->status == QLatin1String("DENIED");
    });
    // Checked before failures, and only for several calls, since a lone denied call has already
    // returned its title.
    if (denied == n)
        return QStringLiteral("Nothing ran — all denied");
    const auto failures = std::count_if(entries.begin(), entries.end(), hasFailed);
    // The total counts denied calls too: five calls with one FAILED, one TIMED_OUT and one DENIED
    // read "Ran 5 tools — 2 failed · 1 denied".
    QString label = failures > 0 ? QStringLiteral("Ran %1 tools — %2 failed").arg(n).arg(failures)
                                 : QStringLiteral("Used %1 tools").arg(n);
    if (denied > 0)
        label += QStringLiteral(" · %1 denied").arg(denied);
    return label;
}

} // namespace DesktopToolPresentation

AssistantToolGroupLists AssistantToolGroupLists::of(const std::vector<AssistantTimelineEntry>& tools)
{
    const auto statusIs = [](const AssistantTimelineEntry& entry, const char* status) {
        return entry.tool && entry.tool->status == QLatin1String(status);
    };
    AssistantToolGroupLists lists;
    QSet<QString> cardIDs;
    for (const AssistantTimelineEntry& entry : tools) {
        const bool waiting = statusIs(entry, "AWAITING_APPROVAL");
        // A waiting call without a run or turn id cannot be answered, so it gets a card row but is
        // not pending.
        if (waiting && entry.runId && entry.turnId)
            lists.pending.push_back(entry);
        if (waiting || statusIs(entry, "APPROVED") || statusIs(entry, "DENIED")) {
            lists.cardTools.push_back(entry);
            cardIDs.insert(entry.id);
        }
    }
    // Needs the finished pending list, hence the second pass. With A failed, B approved and C
    // waiting, the background is A alone; once C is approved too, it is A, B and C.
    for (const AssistantTimelineEntry& entry : tools)
        if (lists.pending.empty() || !cardIDs.contains(entry.id))
            lists.backgroundTools.push_back(entry);
    return lists;
}

QString AssistantToolGroupLists::countText() const
{
    const auto p = static_cast<qsizetype>(pending.size());
    const auto c = static_cast<qsizetype>(cardTools.size());
    // Equal sizes mean equal lists, as each pending call is also a card row. One of one reads "1
    // action", two of three "2 of 3 remaining".
    if (p == c)
        return QStringLiteral("%1 action%2").arg(c).arg(c == 1 ? QString() : QStringLiteral("s"));
    return QStringLiteral("%1 of %2 remaining").arg(p).arg(c);
}

std::vector<AssistantApprovalBatch> approvalBatches(const std::vector<AssistantTimelineEntry>& pending, bool approve)
{
    std::vector<AssistantApprovalBatch> batches;
    for (const AssistantTimelineEntry& entry : pending) {
        if (!entry.tool || !entry.runId || !entry.turnId)
            continue;
        auto batch = std::find_if(batches.begin(), batches.end(), [&](const AssistantApprovalBatch& b) {
            return b.runId == *entry.runId && b.turnId == *entry.turnId;
        });
        // Inserting may move the vector's storage, so the search result is replaced by the
        // iterator insert() returns. Calls under r1/t1, r1/t2, r1/t1 make two batches, the first
        // with two decisions.
        if (batch == batches.end())
            batch = batches.insert(batches.end(), AssistantApprovalBatch{*entry.runId, *entry.turnId, {}});
        batch->decisions.emplace_back(entry.tool->toolCallId, approve);
    }
    return batches;
}

} // namespace KestraneMac
