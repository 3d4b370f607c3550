#pragma once

#include <KestraneAssistantSkills/AssistantSkills/AssistantSkill.h>
#include <KestraneAssistantSkills/AssistantSkillComposerField/SkillTextRange.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <optional>
#include <tuple>
#include <vector>

namespace KestraneAssistantSkills {

// Everything the service returns for one account and, optionally, one project.
struct SkillLibrary {
    struct Project {
        QString id;
        QString name;

        static auto jsonFields()
        {
            using KestraneFoundation::field;
            return std::tuple{field("id", &Project::id), field("name", &Project::name)};
        }
        bool operator==(const Project&) const = default;
    };

    std::vector<AssistantSkill> skills;
    std::vector<Project> projects;
    std::optional<QString> organizationId;
    std::optional<std::vector<QString>> defaultSkillIds;

    // A default skill of this library's context is invoked by its bare command.
    QString invocation(const AssistantSkill& skill) const;
    // The skills matching a lower-cased query, best first.
    std::vector<AssistantSkill> suggestions(const QString& query) const;
    // The range of the slash command of the text that names one of the skills.
    std::optional<SkillTextRange> activeCommand(const QString& text) const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("skills", &SkillLibrary::skills),
                          field("projects", &SkillLibrary::projects),
                          field("organizationId", &SkillLibrary::organizationId),
                          field("defaultSkillIds", &SkillLibrary::defaultSkillIds)};
    }
    bool operator==(const SkillLibrary&) const = default;
};

} // namespace KestraneAssistantSkills
