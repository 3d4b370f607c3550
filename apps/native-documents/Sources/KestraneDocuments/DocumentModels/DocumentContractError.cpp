/*
 * Builds contract errors with their diagnostic text and offers a single call that raises the
 * invalid kind.
 */
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

namespace KestraneDocuments {

namespace {
const char* kindName(DocumentContractError::Kind kind)
{
    switch (kind) {
    case DocumentContractError::Kind::invalid:
        return "invalid";
    case DocumentContractError::Kind::inactive:
        return "inactive";
    case DocumentContractError::Kind::corruptDurableWork:
        return "corruptDurableWork";
    case DocumentContractError::Kind::operationCollision:
        return "operationCollision";
    }
    return "unknown";
}
} // namespace

DocumentContractError::DocumentContractError(Kind kind, std::string code)
    : m_kind(kind), m_code(std::move(code))
{
    // Built once here, because what() is noexcept and returns a pointer into this string. Only the
    // invalid kind shows its code, as in "invalid(options)".
    m_description = kindName(kind);
    if (kind == Kind::invalid)
        m_description += "(" + m_code + ")";
}

void throwContractInvalid(std::string code)
{
    throw DocumentContractError::invalid(std::move(code));
}

} // namespace KestraneDocuments
