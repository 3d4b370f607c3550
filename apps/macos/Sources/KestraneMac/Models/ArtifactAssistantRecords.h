#pragma once

// The per-note assistant: the suggestions offered for one note and the start
// of a conversation about it.

#include <KestraneMac/Models/AgentRuns.h>
#include <KestraneMac/Models/AgentThreads.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <QString>

#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

struct ArtifactAssistantSuggestionsDTO {
    struct Suggestion {
        QString text;

        static auto jsonFields() { return std::tuple{field("text", &Suggestion::text)}; }
        bool operator==(const Suggestion&) const = default;
    };

    QString status; // "pending" while the service still prepares them
    std::vector<Suggestion> suggestions;

    static auto jsonFields()
    {
        using T = ArtifactAssistantSuggestionsDTO;
        return std::tuple{field("status", &T::status), field("suggestions", &T::suggestions)};
    }
    bool operator==(const ArtifactAssistantSuggestionsDTO&) const = default;
};

struct ArtifactAssistantStartDTO {
    std::optional<QString> artifactId;
    QString mode; // "text" or "voice"
    std::optional<QString> text;

    static auto jsonFields()
    {
        using T = ArtifactAssistantStartDTO;
        return std::tuple{field("artifactId", &T::artifactId), field("mode", &T::mode), field("text", &T::text)};
    }
    bool operator==(const ArtifactAssistantStartDTO&) const = default;
};

struct ArtifactAssistantStartResponseDTO {
    AgentThreadSummary thread;
    std::optional<AgentStartRunResponse> run;

    static auto jsonFields()
    {
        using T = ArtifactAssistantStartResponseDTO;
        return std::tuple{field("thread", &T::thread), field("run", &T::run)};
    }
};

} // namespace KestraneMac
