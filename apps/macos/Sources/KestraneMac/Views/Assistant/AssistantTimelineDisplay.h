#pragma once
// How the assistant conversation lists a thread's timeline: messages one by
// one, each run of consecutive tool calls folded into one group, and the texts
// and decisions of a group's calls.
#include <KestraneMac/Models/AssistantThreadContext.h>

#include <QSet>
#include <QString>

#include <utility>
#include <vector>

namespace KestraneMac {

// One item of the drawn timeline: a message or continuation notice, or a
// group of consecutive tool calls named after its first call.
struct AssistantTimelineDisplay {
    enum class Kind { entry, toolGroup };
    Kind kind = Kind::entry;
    QString id;
    std::vector<AssistantTimelineEntry> entries; // the entry, or the group's calls in order

    bool operator==(const AssistantTimelineDisplay&) const = default;
};

// Every maximal run of tool entries becomes one group "group:<first id>",
// whatever turns or runs its calls belong to; the order is the timeline's.
std::vector<AssistantTimelineDisplay> assistantDisplays(const std::vector<AssistantTimelineEntry>& entries);

namespace DesktopToolPresentation {

// The statuses of calls that failed: "FAILED" and "TIMED_OUT".
const QSet<QString>& failed();
// Whether the call's card carries a failed status (a call without a card never did).
bool hasFailed(const AssistantTimelineEntry& entry);
// The call's summary, display name or humanised machine name; the entry's
// text without a card or a usable name.
QString title(const AssistantTimelineEntry& entry);
// One line for several calls: the title of a lone call, "Nothing ran — all
// denied", "Ran n tools — f failed" or "Used n tools", with " · d denied".
QString collapsedLabel(const std::vector<AssistantTimelineEntry>& entries);

} // namespace DesktopToolPresentation

// The three lists a tool group draws, each in the group's order.
struct AssistantToolGroupLists {
    // Waiting calls that carry the run and turn to answer under.
    std::vector<AssistantTimelineEntry> pending;
    // Waiting, approved and denied calls: the approval card's rows.
    std::vector<AssistantTimelineEntry> cardTools;
    // What the summary pill covers: everything once nothing waits.
    std::vector<AssistantTimelineEntry> backgroundTools;

    static AssistantToolGroupLists of(const std::vector<AssistantTimelineEntry>& tools);
    // "n action(s)" when every card row waits, else "p of c remaining".
    QString countText() const;
};

// One approval request: the decisions for the waiting calls of one run and turn.
struct AssistantApprovalBatch {
    QString runId;
    QString turnId;
    std::vector<std::pair<QString, bool>> decisions;

    bool operator==(const AssistantApprovalBatch&) const = default;
};

// The same decision for every waiting call, one request per run and turn in
// the order the calls wait; calls without a card are left out.
std::vector<AssistantApprovalBatch> approvalBatches(const std::vector<AssistantTimelineEntry>& pending, bool approve);

} // namespace KestraneMac
