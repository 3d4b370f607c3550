#pragma once

#include <KestraneAssistantSkills/AssistantSkillComposerField/SkillTextRange.h>

#include <QString>

#include <optional>

namespace KestraneAssistantSkills {

// The slash word under the composer caret.
struct AssistantSkillToken {
    // The text between the slash and the caret, lower-cased.
    QString query;
    // From the slash to the end of the word, which may reach past the caret.
    SkillTextRange range;
    // Only white space precedes the slash.
    bool isLeading = false;

    struct Applied {
        QString text;
        qsizetype cursor = 0;
        bool operator==(const Applied&) const = default;
    };
    // The composer text with this token's whole word replaced by an invocation
    // and the caret just after the blank that follows it.
    Applied applying(const QString& invocation, const QString& text) const;

    bool operator==(const AssistantSkillToken&) const = default;
};

// The composer's caret state as a suggestion list sees it.
struct AssistantSkillComposerState {
    SkillTextRange selection;
    std::optional<SkillTextRange> command;
    bool operator==(const AssistantSkillComposerState&) const = default;
};

} // namespace KestraneAssistantSkills
