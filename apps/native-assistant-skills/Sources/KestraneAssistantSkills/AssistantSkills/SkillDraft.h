#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>

namespace KestraneAssistantSkills {

struct AssistantSkill;

// The editable form of a skill, and the body of a create or update request.
struct SkillDraft {
    QString name;
    QString command;
    QString description;
    QString prompt;
    QString scope = QStringLiteral("personal");
    std::optional<QString> projectId;
    std::optional<std::int64_t> expectedRevision;

    SkillDraft() = default;
    // A new skill (no skill), the skill for editing, or a new personal copy of it.
    SkillDraft(const std::optional<AssistantSkill>& skill, bool duplicate);

    static QString suggestedCommand(const QString& name);

    bool isValid() const;
    bool hasValidCommand() const;
    // The first length limit the draft exceeds, as the message shown for it.
    std::optional<QString> lengthIssue() const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("name", &SkillDraft::name),
                          field("command", &SkillDraft::command),
                          field("description", &SkillDraft::description),
                          field("prompt", &SkillDraft::prompt),
                          field("scope", &SkillDraft::scope),
                          field("projectId", &SkillDraft::projectId),
                          field("expectedRevision", &SkillDraft::expectedRevision)};
    }
    bool operator==(const SkillDraft&) const = default;
};

} // namespace KestraneAssistantSkills
