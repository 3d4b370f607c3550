#pragma once

#include <exception>

namespace KestraneAssistantSkills {

// The skills client's own failures: an identifier it will not put in a path,
// or a library answer that reads but holds an entry it cannot use.
class AssistantSkillsURLError : public std::exception {
public:
    enum class Code { badURL, cannotParseResponse };

    explicit AssistantSkillsURLError(Code code) : m_code(code) {}
    Code code() const { return m_code; }
    const char* what() const noexcept override;

private:
    Code m_code;
};

} // namespace KestraneAssistantSkills
