#pragma once

namespace KestraneAssistantSkillsViews {

// The secondary pages of a skill, as pushed onto the skills panel's path.
enum class SkillPage { details, shortcut, sharing, projects };

} // namespace KestraneAssistantSkillsViews
