/*
 * Keeps the rows of one assistant conversation in a map keyed by entry id, and orders threads for
 * the list. A render rebuilds the map from a thread view; stream events then add or replace rows
 * flagged as belonging to the running turn. Placeholder rows under fixed ids stand in for the
 * user's message and the growing reply until the completed items arrive. Display order is worked
 * out only on reading, from the flag and the order number, and publishing replaces the caller's
 * list only when something changed.
 */
#include <KestraneMac/Models/AssistantTimeline.h>

#include <KestraneFoundation/DateCoding.h>

#include <QDateTime>

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

namespace KestraneMac {

namespace {

AssistantTimelineEntry messageEntry(const AgentMessage& message, AssistantTimelineEntry::Kind kind)
{
    AssistantTimelineEntry entry;
    entry.id = message.id;
    entry.kind = kind;
    entry.text = agentDisplayText(message.parts);
    return entry;
}

AssistantTimelineEntry toolEntry(const AgentToolCard& card)
{
    AssistantTimelineEntry entry;
    // The prefix is part of the key: render looks up the same "tool:" form to see whether a call
    // already has a row, and a later event for the call replaces that row.
    entry.id = QStringLiteral("tool:") + card.toolCallId;
    entry.kind = AssistantTimelineEntry::Kind::tool;
    entry.text = timelineToolText(card);
    entry.tool = card;
    return entry;
}

} // namespace

QString timelineToolText(const AgentToolCard& card)
{
    if (card.userSummary)
        return *card.userSummary;
    if (card.displayName)
        return *card.displayName;
    return card.name;
}

void AssistantTimeline::store(AssistantTimelineEntry entry, bool fromTurn)
{
    // The key is copied first because the entry is moved from in the next statement. Storing under
    // an existing id replaces the flag too, so a rendered row updated by the running turn moves to
    // the turn's section.
    const QString id = entry.id;
    m_entries.insert_or_assign(id, Stored{std::move(entry), fromTurn});
}

void AssistantTimeline::storeFromTurn(AssistantTimelineEntry entry) { store(std::move(entry), true); }

bool AssistantTimeline::remove(const QString& id) { return m_entries.erase(id) > 0; }

const AssistantTimelineEntry* AssistantTimeline::find(const QString& id) const
{
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : &it->second.entry;
}

void AssistantTimeline::render(const AgentThreadView& view)
{
    m_entries.clear();
    std::int64_t counter = 0;
    const auto add = [&](AssistantTimelineEntry entry) {
        // Numbers follow the order of the add calls below, so those calls define the display order
        // within a turn: user message, tools, approvals, reply, continuation.
        entry.order = counter++;
        store(std::move(entry), false);
    };
    for (const AgentTurn& turn : view.turns) {
        std::set<QString> awaiting;
        if (turn.pendingApproval) {
            for (const auto& card : turn.pendingApproval->toolCalls)
                awaiting.insert(card.toolCallId);
        }
        // Only calls waiting for approval get a run and turn id here; other rendered tool rows
        // keep both unset.
        const auto markAwaiting = [&](AssistantTimelineEntry& entry, const QString& callID) {
            if (turn.pendingApproval && awaiting.contains(callID)) {
                entry.runId = turn.pendingApproval->runId;
                entry.turnId = turn.id;
            }
        };
        if (turn.userMessage)
            add(messageEntry(*turn.userMessage, AssistantTimelineEntry::Kind::user));
        for (const AgentStep& step : turn.steps) {
            const auto card = step.timelineToolCard();
            if (!card)
                continue;
            AssistantTimelineEntry entry = toolEntry(*card);
            markAwaiting(entry, card->toolCallId);
            add(std::move(entry));
        }
        if (turn.pendingApproval) {
            for (const auto& card : turn.pendingApproval->toolCalls) {
                // A waiting call may already have a row from the steps above, which was marked
                // there. Adding it again would give it a later number and move it down.
                if (m_entries.contains(QStringLiteral("tool:") + card.toolCallId))
                    continue;
                AssistantTimelineEntry entry = toolEntry(card);
                markAwaiting(entry, card.toolCallId);
                add(std::move(entry));
            }
        }
        if (turn.assistantMessage)
            add(messageEntry(*turn.assistantMessage, AssistantTimelineEntry::Kind::assistant));
        if (turn.pendingContinuation) {
            AssistantTimelineEntry entry;
            entry.id = QStringLiteral("continuation:") + turn.pendingContinuation->runId;
            entry.kind = AssistantTimelineEntry::Kind::continuation;
            entry.text = turn.pendingContinuation->message;
            entry.runId = turn.pendingContinuation->runId;
            entry.turnId = turn.id;
            add(std::move(entry));
        }
    }
}

void AssistantTimeline::storeOptimisticMessage(const QString& text)
{
    AssistantTimelineEntry entry;
    entry.id = optimisticUserID;
    // One below the streaming reply's maximum, so the question stays above its answer while both
    // sort after the items numbered by the service.
    entry.order = std::numeric_limits<std::int64_t>::max() - 1;
    entry.kind = AssistantTimelineEntry::Kind::user;
    entry.text = text;
    storeFromTurn(std::move(entry));
}

bool AssistantTimeline::apply(const AgentStreamEvent& event, const QString& turnID)
{
    const AgentStreamEventReading reading = readAgentStreamEvent(event);
    if (const auto* delta = std::get_if<AgentItemDeltaPayload>(&reading)) {
        // A delta without text changes no row, so there is nothing to publish.
        if (!delta->textDelta)
            return false;
        const auto it = m_entries.find(streamingAssistantID);
        if (it != m_entries.end()) {
            // Later deltas append in place; the row keeps its order and flag. "Hel" followed by
            // "lo" reads "Hello".
            it->second.entry.text += *delta->textDelta;
            return true;
        }
        AssistantTimelineEntry entry;
        entry.id = streamingAssistantID;
        entry.order = std::numeric_limits<std::int64_t>::max();
        entry.kind = AssistantTimelineEntry::Kind::assistant;
        entry.text = *delta->textDelta;
        storeFromTurn(std::move(entry));
        return true;
    }
    if (const auto* completed = std::get_if<AgentItemCompletedPayload>(&reading)) {
        const AgentItemEvent& item = completed->item;
        AssistantTimelineEntry entry;
        entry.order = item.seq;
        if (item.kind == QLatin1String("USER_MESSAGE")) {
            // The confirmed message has its own id, so storing it would not overwrite the
            // placeholder; without this removal the text would show twice.
            remove(optimisticUserID);
            entry.id = item.id;
            entry.kind = AssistantTimelineEntry::Kind::user;
            entry.text = agentDisplayText(item.parts);
            storeFromTurn(std::move(entry));
        } else if (item.kind == QLatin1String("ASSISTANT_MESSAGE")) {
            // Drops the accumulated text in favour of the complete message. The next delta then
            // starts a fresh streaming row.
            remove(streamingAssistantID);
            entry.id = item.id;
            entry.kind = AssistantTimelineEntry::Kind::assistant;
            entry.text = agentDisplayText(item.parts);
            storeFromTurn(std::move(entry));
        } else if (item.kind == QLatin1String("TOOL_CALL") && item.tool) {
            // The row is keyed by the tool call id rather than the item id, so repeated items for
            // one call share a row, which takes the latest seq.
            AssistantTimelineEntry tool = toolEntry(*item.tool);
            tool.order = item.seq;
            tool.turnId = turnID;
            storeFromTurn(std::move(tool));
        }
        // Items of other kinds store nothing but still report true; publishInto then finds no
        // difference.
        return true;
    }
    // An unreadable payload is dropped; every other type publishes.
    return !std::holds_alternative<AgentStreamUnreadable>(reading);
}

std::vector<AssistantTimelineEntry> AssistantTimeline::ordered() const
{
    // Sorts pointers so that whole entries are copied only once, at the end. They are collected in
    // map order, so rows equal in flag and number come out by id.
    std::vector<const Stored*> stored;
    stored.reserve(m_entries.size());
    for (const auto& [id, value] : m_entries)
        stored.push_back(&value);
    std::stable_sort(stored.begin(), stored.end(), [](const Stored* a, const Stored* b) {
        // False sorts before true, so the flag outweighs the number: with rendered rows 0 to 5, a
        // turn row with seq 2 still comes after row 5.
        return std::tie(a->fromTurn, a->entry.order) < std::tie(b->fromTurn, b->entry.order);
    });
    std::vector<AssistantTimelineEntry> entries;
    entries.reserve(stored.size());
    for (const Stored* value : stored)
        entries.push_back(value->entry);
    return entries;
}

bool AssistantTimeline::publishInto(std::vector<AssistantTimelineEntry>& published) const
{
    std::vector<AssistantTimelineEntry> next = ordered();
    if (next == published)
        return false;
    published = std::move(next);
    return true;
}

void sortThreadsNewestFirst(std::vector<AgentThreadSummary>& threads)
{
    struct Keyed {
        std::optional<QDateTime> instant;
        const AgentThreadSummary* thread;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(threads.size());
    // Each date is parsed once here rather than at every comparison. The pointers refer into
    // `threads`, which must stay untouched until the sorted copy is complete.
    for (const auto& thread : threads)
        keyed.push_back({KestraneFoundation::parseISO8601(thread.updatedAt), &thread});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.instant && b.instant)
            return *a.instant > *b.instant;
        // Both set was handled above, so the two differ here only when exactly one is readable,
        // and that one goes first.
        if (a.instant != b.instant)
            return a.instant.has_value();
        return a.thread->updatedAt < b.thread->updatedAt;
    });
    std::vector<AgentThreadSummary> sorted;
    sorted.reserve(threads.size());
    for (const auto& value : keyed)
        sorted.push_back(*value.thread);
    threads = std::move(sorted);
}

void upsertThread(std::vector<AgentThreadSummary>& threads, const AgentThreadSummary& summary)
{
    // The summary is appended after the old one is erased, so among threads with the same instant
    // it lands last.
    std::erase_if(threads, [&](const AgentThreadSummary& thread) { return thread.id == summary.id; });
    threads.push_back(summary);
    sortThreadsNewestFirst(threads);
}

std::optional<QString> threadPreview(const AgentThreadView& view)
{
    // Later turns overwrite earlier ones, and within a turn the reply overwrites the question. A
    // blank last message gives no preview; there is no fallback to an earlier one.
    const AgentMessage* last = nullptr;
    for (const auto& turn : view.turns) {
        if (turn.userMessage)
            last = &*turn.userMessage;
        if (turn.assistantMessage)
            last = &*turn.assistantMessage;
    }
    if (!last)
        return std::nullopt;
    const QString text = agentDisplayText(last->parts).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace KestraneMac
