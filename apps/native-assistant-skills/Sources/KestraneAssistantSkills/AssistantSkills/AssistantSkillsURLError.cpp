/*
 * Maps each failure code to a fixed message, a literal that outlives the exception.
 */
#include <KestraneAssistantSkills/AssistantSkills/AssistantSkillsURLError.h>

namespace KestraneAssistantSkills {

const char* AssistantSkillsURLError::what() const noexcept
{
    switch (m_code) {
    case Code::badURL:
        return "The skill address is not valid.";
    case Code::cannotParseResponse:
        return "The skills answer could not be read.";
    }
    // Reached only by a value outside the enumerators.
    return "The skills request failed.";
}

} // namespace KestraneAssistantSkills
