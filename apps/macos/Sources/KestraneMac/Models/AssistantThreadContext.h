#pragma once

// What an assistant thread is about (a note, a project) and the in-memory
// rows of the assistant timeline.

#include <KestraneMac/Models/AgentToolCards.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// The note a thread is about.
struct ArtifactAssistantReference {
    QString artifactId;
    QString title;
    std::optional<bool> available;

    // Only an explicit false marks the note as gone.
    bool isAvailable() const { return available.value_or(true); }

    static auto jsonFields()
    {
        using T = ArtifactAssistantReference;
        return std::tuple{field("artifactId", &T::artifactId), field("title", &T::title),
                          field("available", &T::available)};
    }
    bool operator==(const ArtifactAssistantReference&) const = default;
};

// The project a thread is bound to; every member required.
struct AgentProjectContext {
    QString contextType;
    QString projectId;
    QString projectName;
    QString projectStatus;

    static auto jsonFields()
    {
        using T = AgentProjectContext;
        return std::tuple{field("contextType", &T::contextType), field("projectId", &T::projectId),
                          field("projectName", &T::projectName), field("projectStatus", &T::projectStatus)};
    }
    bool operator==(const AgentProjectContext&) const = default;
};

// One row of the conversation timeline; in memory only.
struct AssistantTimelineEntry {
    enum class Kind { user, assistant, tool, continuation };

    QString id;
    std::int64_t order = 0;
    Kind kind = Kind::user;
    QString text;
    std::optional<AgentToolCard> tool;
    std::optional<QString> runId;
    std::optional<QString> turnId;

    bool operator==(const AssistantTimelineEntry&) const = default;
};

// Ascending `order`; rows of equal order keep their relative positions.
void sortTimelineEntries(std::vector<AssistantTimelineEntry>& entries);

std::size_t qHash(const ArtifactAssistantReference& value, std::size_t seed = 0) noexcept;
std::size_t qHash(const AgentProjectContext& value, std::size_t seed = 0) noexcept;
std::size_t qHash(AssistantTimelineEntry::Kind kind, std::size_t seed = 0) noexcept;
std::size_t qHash(const AssistantTimelineEntry& value, std::size_t seed = 0) noexcept;

} // namespace KestraneMac

template <>
struct std::hash<KestraneMac::AssistantTimelineEntry> {
    std::size_t operator()(const KestraneMac::AssistantTimelineEntry& v) const noexcept { return KestraneMac::qHash(v); }
};
