#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>

namespace KestraneAssistantSkills {

// One skill as the service keeps it: reusable instructions invoked by a slash
// command at the start of a composer text.
struct AssistantSkill {
    QString id;
    QString name;
    QString command;
    QString description;
    QString prompt;
    QString scope;
    std::optional<QString> projectId;
    std::int64_t revision = 0;
    bool canEdit = false;
    QString invocation;

    // The scope as shown to the user: "Personal", "Project", "Organization".
    QString scopeLabel() const;
    // The composer text with this skill's invocation (or the one given) put at
    // its start, replacing a slash token the user was typing there.
    QString inserting(const QString& composerText, const std::optional<QString>& invocationOverride = std::nullopt) const;
    // How well the skill matches a lower-cased query: 0 (best) to 4, or none.
    std::optional<int> matchRank(const QString& query) const;
    // The same, given the query's length in user-perceived characters, which a
    // caller ranking a whole library counts once.
    std::optional<int> matchRank(const QString& query, qsizetype queryCharacters) const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("id", &AssistantSkill::id),
                          field("name", &AssistantSkill::name),
                          field("command", &AssistantSkill::command),
                          field("description", &AssistantSkill::description),
                          field("prompt", &AssistantSkill::prompt),
                          field("scope", &AssistantSkill::scope),
                          field("projectId", &AssistantSkill::projectId),
                          field("revision", &AssistantSkill::revision),
                          field("canEdit", &AssistantSkill::canEdit),
                          field("invocation", &AssistantSkill::invocation)};
    }
    bool operator==(const AssistantSkill&) const = default;
};

size_t qHash(const AssistantSkill& skill, size_t seed = 0);

} // namespace KestraneAssistantSkills
