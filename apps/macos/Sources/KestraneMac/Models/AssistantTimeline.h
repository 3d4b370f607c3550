#pragma once
// The timeline of one assistant surface, keyed by entry id: rebuilt from the
// service's view of a thread, grown by the events of a running turn, and
// shown in one order. Also the order of the thread list and a thread's preview.
#include <KestraneMac/Models/AgentRuns.h>
#include <KestraneMac/Models/AgentThreads.h>
#include <KestraneMac/Models/AssistantThreadContext.h>

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace KestraneMac {

class AssistantTimeline {
public:
    static inline const QString optimisticUserID = QStringLiteral("optimistic-user");
    static inline const QString streamingAssistantID = QStringLiteral("streaming-assistant");

    // Drops everything and makes the view's entries, numbered from 0.
    void render(const AgentThreadView& view);
    // Applies one event of the turn being read; whether the timeline is to be
    // published (an unreadable delta or item is not).
    bool apply(const AgentStreamEvent& event, const QString& turnID);
    // The user's message before the service confirms it.
    void storeOptimisticMessage(const QString& text);
    // An entry made while a turn runs; it is shown after every rendered entry.
    void storeFromTurn(AssistantTimelineEntry entry);
    bool remove(const QString& id);
    void clear() { m_entries.clear(); }
    bool isEmpty() const { return m_entries.empty(); }
    const AssistantTimelineEntry* find(const QString& id) const;

    // The entries in display order: rendered entries by their number, then
    // those of the running turn by the service's item seq (the optimistic
    // message and the streaming reply last). A running turn's entries never
    // fall among older messages, whatever numbers the two kinds carry.
    std::vector<AssistantTimelineEntry> ordered() const;
    // Publishing: the ordered entries replace `published` when they differ;
    // whether they did.
    bool publishInto(std::vector<AssistantTimelineEntry>& published) const;

private:
    struct Stored {
        AssistantTimelineEntry entry;
        bool fromTurn = false;
    };
    void store(AssistantTimelineEntry entry, bool fromTurn);

    std::map<QString, Stored> m_entries;
};

// A tool card's line in the timeline: its summary, else its display name, else its name.
QString timelineToolText(const AgentToolCard& card);

// The thread list: newest update first. Updates compare as instants (a
// fraction of a second counts); texts that do not read as an instant go last,
// in text order; equal ones keep their order.
void sortThreadsNewestFirst(std::vector<AgentThreadSummary>& threads);
// Replaces or adds the summary, then sorts.
void upsertThread(std::vector<AgentThreadSummary>& threads, const AgentThreadSummary& summary);
// The text of the view's last message, trimmed; none when there is none or it is blank.
std::optional<QString> threadPreview(const AgentThreadView& view);

} // namespace KestraneMac
