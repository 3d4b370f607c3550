#pragma once

#include <KestraneAssistantSkills/AssistantSkillComposerField/AssistantSkillToken.h>
#include <KestraneAssistantSkills/AssistantSkillComposerField/SkillTextRange.h>

#include <QChar>
#include <QString>

#include <optional>
#include <vector>

namespace KestraneAssistantSkills {

// The text rules of slash commands in composer text. Pure; any thread.
class AssistantSkillQuery {
public:
    AssistantSkillQuery() = delete;

    struct Command {
        // Slash, qualifier and name, without trailing punctuation.
        SkillTextRange range;
        // "personal", "project" or "org" as written.
        std::optional<QString> scope;
        QString command;
        bool operator==(const Command&) const = default;
    };

    static std::optional<AssistantSkillToken> token(const QString& text, SkillTextRange selection);
    static std::vector<Command> commands(const QString& text);
    static bool hasCommand(const QString& text);
    static bool hasSlashWord(const QString& text);
    // One UTF-16 unit of white space or line break; a surrogate half never is.
    static bool isComposerWhitespace(QChar unit);
};

} // namespace KestraneAssistantSkills
