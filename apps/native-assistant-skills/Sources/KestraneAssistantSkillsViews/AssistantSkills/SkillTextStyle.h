#pragma once

#include <QFont>

namespace KestraneAssistantSkillsViews {

// The platform text styles the skills views name, mapped in one table.
enum class SkillTextStyle { largeTitle, title2, headline, body, subheadline, footnote };

QFont skillFont(SkillTextStyle style);

} // namespace KestraneAssistantSkillsViews
