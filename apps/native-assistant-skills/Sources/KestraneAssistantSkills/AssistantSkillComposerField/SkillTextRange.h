#pragma once

#include <QtGlobal>

namespace KestraneAssistantSkills {

// A span of composer text in UTF-16 code units, the unit of the caret and
// selection a text field reports.
struct SkillTextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    bool operator==(const SkillTextRange&) const = default;
};

} // namespace KestraneAssistantSkills
