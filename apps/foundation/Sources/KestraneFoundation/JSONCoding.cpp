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

void appendJSONText(std::string& out, const Json& value)
{
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// ASCII written as it is, without escaping.
inline bool jsonCodingIsPlain(char16_t c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Escapes one character below 0x80 as the serializer does.
inline void jsonCodingAppendASCII(std::string& out, char c)
{
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    if (static_cast<unsigned char>(c) <= 0x1F) {
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\u00";
        out.push_back(hex[(c >> 4) & 0xF]);
        out.push_back(hex[c & 0xF]);
        return;
    }
    out.push_back(c);
}

} // namespace

void appendJSONString(std::string& out, std::string_view utf8)
{
    bool plain = true;
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Anything beyond ASCII may be invalid UTF-8: let the serializer
            // check it and replace what is not valid.
            appendJSONText(out, Json(std::string(utf8)));
            return;
        }
        plain = plain && jsonCodingIsPlain(static_cast<char16_t>(c));
    }
    out.push_back('"');
    if (plain) {
        out.append(utf8);
    } else {
        for (const char c : utf8)
            jsonCodingAppendASCII(out, c);
    }
    out.push_back('"');
}

void appendJSONString(std::string& out, const QString& value)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(value.utf16());
    const qsizetype length = value.size();
    const std::size_t start = out.size();
    // The plain ASCII that most strings are, up to the first character that
    // is not, goes through a pointer into room made for one byte a unit; the
    // rest is written a character at a time.
    out.resize(start + 1 + static_cast<std::size_t>(length));
    char* plain = out.data() + start;
    *plain++ = '"';
    qsizetype i = 0;
    for (; i < length && jsonCodingIsPlain(units[i]); ++i)
        *plain++ = static_cast<char>(units[i]);
    out.resize(static_cast<std::size_t>(plain - out.data()));
    if (i < length)
        out.reserve(out.size() + static_cast<std::size_t>(length - i) + 1);
    for (; i < length; ++i) {
        char32_t c = units[i];
        if (c < 0x80) {
            jsonCodingAppendASCII(out, static_cast<char>(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            const bool paired = c <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
            if (!paired) {
                // A lone surrogate: write the string as its UTF-8 conversion
                // does, through the checking path.
                out.resize(start);
                appendJSONString(out, std::string_view(value.toStdString()));
                return;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    out.push_back('"');
}

} // namespace KestraneFoundation
