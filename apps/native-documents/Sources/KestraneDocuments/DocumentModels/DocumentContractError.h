#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace KestraneDocuments {

// The one error of every contract check in the documents package. It carries no
// user-facing text: callers tell the cases apart and, for `invalid`, read the
// fixed snake_case code of the check that failed.
class DocumentContractError : public std::exception {
public:
    enum class Kind { invalid, inactive, corruptDurableWork, operationCollision };

    static DocumentContractError invalid(std::string code) { return DocumentContractError(Kind::invalid, std::move(code)); }
    static DocumentContractError inactive() { return DocumentContractError(Kind::inactive, {}); }
    static DocumentContractError corruptDurableWork() { return DocumentContractError(Kind::corruptDurableWork, {}); }
    static DocumentContractError operationCollision() { return DocumentContractError(Kind::operationCollision, {}); }

    Kind kind() const { return m_kind; }
    // The check's code for `invalid`; empty for the other cases.
    const std::string& code() const { return m_code; }
    bool isInvalid(std::string_view code) const { return m_kind == Kind::invalid && m_code == code; }

    // A diagnostic such as "invalid(empty_value)", for logs and test output.
    const char* what() const noexcept override { return m_description.c_str(); }

    bool operator==(const DocumentContractError& other) const { return m_kind == other.m_kind && m_code == other.m_code; }

private:
    DocumentContractError(Kind kind, std::string code);
    Kind m_kind;
    std::string m_code;
    std::string m_description;
};

// Raises `invalid` with the given code.
[[noreturn]] void throwContractInvalid(std::string code);

} // namespace KestraneDocuments
