#include <KestraneFoundation/JSONCoding.h>

#include <vector>

namespace KestraneFoundation {

std::string JSONPath::toString() const
{
    std::vector<const JSONPath*> chain;
    for (const JSONPath* p = this; p && !p->m_isRoot; p = p->m_parent)
        chain.push_back(p);
    if (chain.empty())
        return "$";
    std::string text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const JSONPath* p = *it;
        if (p->m_isIndex) {
            text += '[';
            text += std::to_string(p->m_index);
            text += ']';
        } else {
            if (!text.empty())
                text += '.';
            text += p->m_key;
        }
    }
    return text;
}

JSONDecodingError::JSONDecodingError(const std::string& path, const std::string& reason)
    : std::runtime_error(path + ": " + reason), m_path(path), m_reason(reason)
{
}

void throwJSONTypeMismatch(const JSONPath& path, const char* expected, const Json& found)
{
    throw JSONDecodingError(path.toString(), std::string("expected ") + expected + ", found " + found.type_name());
}

void throwJSONError(const JSONPath& path, const std::string& reason)
{
    throw JSONDecodingError(path.toString(), reason);
}

Json parseJSON(std::string_view text)
{
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // Syntax errors, and numbers too large for a double ("1e400"), which
        // the parser reports as out of range.
        throw JSONDecodingError("$", std::string("invalid JSON: ") + e.what());
    }
}

Json parseJSON(const QByteArray& bytes)
{
    return parseJSON(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QByteArray serializeJSON(const Json& value)
{
    // Invalid UTF-8 in a string is replaced rather than aborting the whole write.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace KestraneFoundation
