/*
 * Orders assistant timeline rows and hashes the thread context records, so that they can be sorted
 * for display and used as hash keys. The two plain records go through the shared record hashing,
 * while a timeline entry, which has no jsonFields, is hashed member by member.
 */
#include <KestraneMac/Models/AssistantThreadContext.h>

#include <KestraneMac/Models/RecordHashing.h>

#include <algorithm>

namespace KestraneMac {

void sortTimelineEntries(std::vector<AssistantTimelineEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const AssistantTimelineEntry& a, const AssistantTimelineEntry& b) { return a.order < b.order; });
}

std::size_t qHash(const ArtifactAssistantReference& value, std::size_t seed) noexcept
{
    return RecordHashing::hashRecord(value, seed);
}

std::size_t qHash(const AgentProjectContext& value, std::size_t seed) noexcept
{
    return RecordHashing::hashRecord(value, seed);
}

std::size_t qHash(AssistantTimelineEntry::Kind kind, std::size_t seed) noexcept
{
    return RecordHashing::combineHash(seed, static_cast<std::size_t>(kind));
}

std::size_t qHash(const AssistantTimelineEntry& value, std::size_t seed) noexcept
{
    using RecordHashing::combineHash;
    using RecordHashing::hashValue;
    // Each step feeds the previous result in as the seed, so the order of members matters. Hash
    // nothing that operator== ignores, or equal entries could get different hashes.
    std::size_t h = combineHash(seed, hashValue(value.id));
    h = combineHash(h, hashValue(value.order));
    h = combineHash(h, hashValue(value.kind));
    h = combineHash(h, hashValue(value.text));
    h = combineHash(h, hashValue(value.tool));
    h = combineHash(h, hashValue(value.runId));
    return combineHash(h, hashValue(value.turnId));
}

} // namespace KestraneMac
