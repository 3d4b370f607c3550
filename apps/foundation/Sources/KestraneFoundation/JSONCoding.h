#pragma once

// Declarative JSON coding of plain records over nlohmann::ordered_json.
//
// A record lists its members once, in declaration order:
//
//   struct Person {
//       QString id;
//       std::optional<QString> name;
//       static auto jsonFields() {
//           return std::tuple{field("id", &Person::id), field("name", &Person::name)};
//       }
//       bool operator==(const Person&) const = default;
//   };
//
// Rules: members are written in the listed order; an absent optional is
// omitted (or written as null with .explicitNull()); null and missing both
// read as absent; unknown members are ignored; a missing required member or a
// type mismatch fails the whole record with an error naming the member path.

#include <KestraneFoundation/DateCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace KestraneFoundation {

using Json = nlohmann::ordered_json;

// A position inside a JSON document. Built as a chain on the stack while
// decoding; turned into text only when an error is raised.
class JSONPath {
public:
    JSONPath() = default;
    JSONPath member(std::string_view key) const { return JSONPath(this, key, 0, false); }
    JSONPath index(std::size_t i) const { return JSONPath(this, {}, i, true); }
    // "$" for the root, else e.g. "sections[2].items[0].value".
    std::string toString() const;

private:
    JSONPath(const JSONPath* parent, std::string_view key, std::size_t index, bool isIndex)
        : m_parent(parent), m_key(key), m_index(index), m_isIndex(isIndex), m_isRoot(false) {}
    const JSONPath* m_parent = nullptr;
    std::string_view m_key;
    std::size_t m_index = 0;
    bool m_isIndex = false;
    bool m_isRoot = true;
};

class JSONDecodingError : public std::runtime_error {
public:
    JSONDecodingError(const std::string& path, const std::string& reason);
    const std::string& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }

private:
    std::string m_path;
    std::string m_reason;
};

[[noreturn]] void throwJSONTypeMismatch(const JSONPath& path, const char* expected, const Json& found);
[[noreturn]] void throwJSONError(const JSONPath& path, const std::string& reason);

// Parses bytes as one JSON value; invalid JSON raises JSONDecodingError at "$".
Json parseJSON(const QByteArray& bytes);
Json parseJSON(std::string_view text);
// Compact UTF-8 text of a JSON value, members in their stored order.
QByteArray serializeJSON(const Json& value);

// The same text appended to a buffer. Coders use these to write a value's text
// straight into the output (encodeJSONBytes), without building the document
// first; the result is byte for byte what serializeJSON(encode(value)) gives.
void appendJSONText(std::string& out, const Json& value);
void appendJSONString(std::string& out, const QString& value);
void appendJSONString(std::string& out, std::string_view utf8);
template <class I>
    requires std::is_integral_v<I>
void appendJSONInteger(std::string& out, I value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

inline std::string toStdString(const QString& s) { return s.toStdString(); }
inline QString toQString(const std::string& s) { return QString::fromStdString(s); }

// ---------------------------------------------------------------------------
// Enumerations travel as strings through one table per enumeration:
//
//   template <> struct EnumStrings<DocumentRole> {
//       static constexpr std::array values{std::pair{DocumentRole::output, "output"}, ...};
//   };
template <class E>
struct EnumStrings;

template <class E>
concept WireEnum = std::is_enum_v<E> && requires { EnumStrings<E>::values; };

template <WireEnum E>
const char* wireString(E value)
{
    for (const auto& [v, s] : EnumStrings<E>::values) {
        if (v == value)
            return s;
    }
    return "";
}

template <WireEnum E>
std::optional<E> enumFromWireString(std::string_view text)
{
    for (const auto& [v, s] : EnumStrings<E>::values) {
        if (text == s)
            return v;
    }
    return std::nullopt;
}

template <WireEnum E>
std::optional<E> enumFromWireString(const QString& text)
{
    return enumFromWireString<E>(std::string_view(text.toStdString()));
}

// ---------------------------------------------------------------------------
// Coders. A coder is a value with
//   Json encode(const V&) const;  V decode(const Json&, const JSONPath&) const;
// JSONCoder<V> is the default coder of a type; records, enumerations with a
// table, optionals, vectors and string-keyed maps get one automatically.

template <class T>
struct JSONCoder;

template <class T>
concept JSONRecord = requires { T::jsonFields(); };

template <class T>
concept CustomJSON = requires(const T& t, const Json& j, const JSONPath& p) {
    { t.toJSON() } -> std::convertible_to<Json>;
    { T::fromJSON(j, p) } -> std::same_as<T>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <>
struct JSONCoder<bool> {
    Json encode(bool v) const { return v; }
    void append(std::string& out, bool v) const { out += v ? "true" : "false"; }
    bool decode(const Json& j, const JSONPath& p) const
    {
        if (!j.is_boolean())
            throwJSONTypeMismatch(p, "boolean", j);
        return j.get<bool>();
    }
};

template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct JSONCoder<I> {
    Json encode(I v) const { return v; }
    void append(std::string& out, I v) const { appendJSONInteger(out, v); }
    I decode(const Json& j, const JSONPath& p) const
    {
        if (j.is_number_unsigned()) {
            const auto v = j.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                throwJSONError(p, "integer out of range");
            return static_cast<I>(v);
        }
        if (j.is_number_integer()) {
            const auto v = j.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<I>) {
                if (v < 0)
                    throwJSONError(p, "integer out of range");
                if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                    throwJSONError(p, "integer out of range");
            } else {
                if (v < static_cast<std::int64_t>(std::numeric_limits<I>::min())
                    || v > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
                    throwJSONError(p, "integer out of range");
            }
            return static_cast<I>(v);
        }
        if (j.is_number_float()) {
            // A whole number written with a fraction part ("3.0") is still that
            // integer; anything else is a mismatch.
            const double d = j.get<double>();
            double whole = 0;
            if (std::modf(d, &whole) != 0.0 || !std::isfinite(d))
                throwJSONError(p, "expected an integer, found a fraction");
            if (d < static_cast<double>(std::numeric_limits<I>::min())
                || d >= std::ldexp(1.0, std::numeric_limits<I>::digits))
                throwJSONError(p, "integer out of range");
            return static_cast<I>(d);
        }
        throwJSONTypeMismatch(p, "integer", j);
    }
};

template <class F>
    requires std::is_floating_point_v<F>
struct JSONCoder<F> {
    Json encode(F v) const { return v; }
    F decode(const Json& j, const JSONPath& p) const
    {
        if (!j.is_number())
            throwJSONTypeMismatch(p, "number", j);
        return j.get<F>();
    }
};

template <>
struct JSONCoder<QString> {
    Json encode(const QString& v) const { return v.toStdString(); }
    void append(std::string& out, const QString& v) const { appendJSONString(out, v); }
    QString decode(const Json& j, const JSONPath& p) const
    {
        if (!j.is_string())
            throwJSONTypeMismatch(p, "string", j);
        return QString::fromStdString(j.get_ref<const std::string&>());
    }
};

template <>
struct JSONCoder<std::string> {
    Json encode(const std::string& v) const { return v; }
    void append(std::string& out, const std::string& v) const { appendJSONString(out, std::string_view(v)); }
    std::string decode(const Json& j, const JSONPath& p) const
    {
        if (!j.is_string())
            throwJSONTypeMismatch(p, "string", j);
        return j.get<std::string>();
    }
};

// A free JSON value: anything, null included.
template <>
struct JSONCoder<Json> {
    Json encode(const Json& v) const { return v; }
    void append(std::string& out, const Json& v) const { appendJSONText(out, v); }
    Json decode(const Json& j, const JSONPath&) const { return j; }
};

// UUIDs: accepted in either letter case, written in the coder's case.
struct UUIDCoder {
    UUIDCase letterCase = UUIDCase::upper;
    Json encode(const QUuid& v) const { return uuidString(v, letterCase).toStdString(); }
    // Hex digits and hyphens need no escaping: written as they are.
    void append(std::string& out, const QUuid& v) const
    {
        const std::size_t at = out.size();
        out.resize(at + 38);
        out[at] = '"';
        writeUUIDText(out.data() + at + 1, v, letterCase);
        out[at + 37] = '"';
    }
    QUuid decode(const Json& j, const JSONPath& p) const
    {
        if (!j.is_string())
            throwJSONTypeMismatch(p, "UUID string", j);
        const auto parsed = parseUUID(QString::fromStdString(j.get_ref<const std::string&>()));
        if (!parsed)
            throwJSONError(p, "malformed UUID");
        return *parsed;
    }
};
inline constexpr UUIDCoder uuidUpper{UUIDCase::upper};
inline constexpr UUIDCoder uuidLower{UUIDCase::lower};

template <>
struct JSONCoder<QUuid> : UUIDCoder {};

// Dates as ISO-8601 text "yyyy-MM-ddTHH:mm:ssZ"; read without, then with, a fraction.
struct ISO8601DateCoder {
    bool fractionalSeconds = false;
    Json encode(const QDateTime& v) const
    {
        return (fractionalSeconds ? formatISO8601WithFractionalSeconds(v) : formatISO8601(v)).toStdString();
    }
    void append(std::string& out, const QDateTime& v) const
    {
        appendJSONString(out, fractionalSeconds ? formatISO8601WithFractionalSeconds(v) : formatISO8601(v));
    }
    QDateTime decode(const Json& j, const JSONPath& p) const
    {
        if (!j.is_string())
            throwJSONTypeMismatch(p, "date string", j);
        const auto parsed = parseISO8601(QString::fromStdString(j.get_ref<const std::string&>()));
        if (!parsed)
            throwJSONError(p, "malformed ISO-8601 date");
        return *parsed;
    }
};
inline constexpr ISO8601DateCoder iso8601Date{false};
inline constexpr ISO8601DateCoder iso8601DateWithFraction{true};

// Dates as seconds since 2001-01-01T00:00:00Z (a JSON number).
struct ReferenceDateCoder {
    Json encode(const QDateTime& v) const { return secondsSinceReferenceDate(v); }
    QDateTime decode(const Json& j, const JSONPath& p) const
    {
        if (!j.is_number())
            throwJSONTypeMismatch(p, "number of seconds", j);
        return dateFromSecondsSinceReferenceDate(j.get<double>());
    }
};
inline constexpr ReferenceDateCoder referenceDateSeconds{};

template <>
struct JSONCoder<QDateTime> : ISO8601DateCoder {};

template <WireEnum E>
struct JSONCoder<E> {
    Json encode(E v) const { return wireString(v); }
    void append(std::string& out, E v) const { appendJSONString(out, std::string_view(wireString(v))); }
    E decode(const Json& j, const JSONPath& p) const
    {
        if (!j.is_string())
            throwJSONTypeMismatch(p, "string", j);
        const auto v = enumFromWireString<E>(std::string_view(j.get_ref<const std::string&>()));
        if (!v)
            throwJSONError(p, "unknown value \"" + j.get<std::string>() + "\"");
        return *v;
    }
};

// Appends a value's text with its coder: the coder's own append where it has
// one, else the text of its encoded document.
template <class Coder, class V>
void appendEncoded(const Coder& coder, std::string& out, const V& value)
{
    if constexpr (requires { coder.append(out, value); })
        coder.append(out, value);
    else
        appendJSONText(out, coder.encode(value));
}

// Arrays with a given element coder.
template <class C>
struct ArrayCoder {
    C element;
    template <class V>
    Json encode(const std::vector<V>& values) const
    {
        Json a = Json::array();
        for (const auto& v : values)
            a.push_back(element.encode(v));
        return a;
    }
    template <class V>
    void append(std::string& out, const std::vector<V>& values) const
    {
        out.push_back('[');
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                out.push_back(',');
            appendEncoded(element, out, values[i]);
        }
        out.push_back(']');
    }
    template <class V>
    std::vector<V> decodeAs(const Json& j, const JSONPath& p) const
    {
        if (!j.is_array())
            throwJSONTypeMismatch(p, "array", j);
        std::vector<V> out;
        out.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i)
            out.push_back(element.decode(j[i], p.index(i)));
        return out;
    }
};

template <class C>
constexpr ArrayCoder<C> arrayOf(C element)
{
    return ArrayCoder<C>{element};
}

template <class T>
struct JSONCoder<std::vector<T>> {
    Json encode(const std::vector<T>& values) const { return ArrayCoder<JSONCoder<T>>{}.encode(values); }
    void append(std::string& out, const std::vector<T>& values) const { ArrayCoder<JSONCoder<T>>{}.append(out, values); }
    std::vector<T> decode(const Json& j, const JSONPath& p) const
    {
        return ArrayCoder<JSONCoder<T>>{}.template decodeAs<T>(j, p);
    }
};

template <class T>
struct JSONCoder<std::map<QString, T>> {
    Json encode(const std::map<QString, T>& values) const
    {
        Json o = Json::object();
        for (const auto& [k, v] : values)
            o[k.toStdString()] = JSONCoder<T>{}.encode(v);
        return o;
    }
    void append(std::string& out, const std::map<QString, T>& values) const
    {
        out.push_back('{');
        bool first = true;
        for (const auto& [k, v] : values) {
            if (!first)
                out.push_back(',');
            first = false;
            appendJSONString(out, k);
            out.push_back(':');
            appendEncoded(JSONCoder<T>{}, out, v);
        }
        out.push_back('}');
    }
    std::map<QString, T> decode(const Json& j, const JSONPath& p) const
    {
        if (!j.is_object())
            throwJSONTypeMismatch(p, "object", j);
        std::map<QString, T> out;
        for (auto it = j.begin(); it != j.end(); ++it)
            out.emplace(QString::fromStdString(it.key()), JSONCoder<T>{}.decode(it.value(), p.member(it.key())));
        return out;
    }
};

template <class T>
struct JSONCoder<std::optional<T>> {
    Json encode(const std::optional<T>& v) const { return v ? JSONCoder<T>{}.encode(*v) : Json(nullptr); }
    void append(std::string& out, const std::optional<T>& v) const
    {
        if (v)
            appendEncoded(JSONCoder<T>{}, out, *v);
        else
            out += "null";
    }
    std::optional<T> decode(const Json& j, const JSONPath& p) const
    {
        if (j.is_null())
            return std::nullopt;
        return JSONCoder<T>{}.decode(j, p);
    }
};

template <CustomJSON T>
    requires(!JSONRecord<T>)
struct JSONCoder<T> {
    Json encode(const T& v) const { return v.toJSON(); }
    // A type that can write its own text says so with appendJSON(std::string&).
    void append(std::string& out, const T& v) const
    {
        if constexpr (requires { v.appendJSON(out); })
            v.appendJSON(out);
        else
            appendJSONText(out, v.toJSON());
    }
    T decode(const Json& j, const JSONPath& p) const { return T::fromJSON(j, p); }
};

// ---------------------------------------------------------------------------
// Fields of a record.

template <class Record, class Member, class Coder>
struct JSONField {
    const char* key;
    Member Record::*member;
    Coder coder;
    bool writeNullWhenAbsent = false;
    bool defaultWhenAbsent = false;

    // An absent optional is written as an explicit null instead of being omitted.
    constexpr JSONField explicitNull() const
    {
        JSONField f = *this;
        f.writeNullWhenAbsent = true;
        return f;
    }
    // A missing or null member reads as the member's default value.
    constexpr JSONField orDefault() const
    {
        JSONField f = *this;
        f.defaultWhenAbsent = true;
        return f;
    }
};

namespace detail {
template <class M>
struct ValueOf {
    using type = M;
};
template <class M>
struct ValueOf<std::optional<M>> {
    using type = M;
};
} // namespace detail

template <class Record, class Member>
constexpr auto field(const char* key, Member Record::*member)
{
    using Value = typename detail::ValueOf<Member>::type;
    return JSONField<Record, Member, JSONCoder<Value>>{key, member, JSONCoder<Value>{}};
}

// A field with its own coder (for an optional member, the coder of the wrapped value).
template <class Record, class Member, class Coder>
constexpr auto field(const char* key, Member Record::*member, Coder coder)
{
    return JSONField<Record, Member, Coder>{key, member, coder};
}

namespace detail {

template <class Coder, class V>
V decodeWith(const Coder& coder, const Json& j, const JSONPath& p)
{
    if constexpr (requires { coder.template decodeAs<typename V::value_type>(j, p); })
        return coder.template decodeAs<typename V::value_type>(j, p);
    else
        return coder.decode(j, p);
}

template <class Record, class Member, class Coder>
void encodeField(Json& object, const Record& record, const JSONField<Record, Member, Coder>& f)
{
    const Member& value = record.*(f.member);
    if constexpr (IsOptional<Member>::value) {
        if (!value) {
            if (f.writeNullWhenAbsent)
                object[f.key] = nullptr;
            return;
        }
        object[f.key] = f.coder.encode(*value);
    } else {
        object[f.key] = f.coder.encode(value);
    }
}

template <class Record, class Member, class Coder>
void appendField(std::string& out, bool& first, const Record& record, const JSONField<Record, Member, Coder>& f)
{
    const Member& value = record.*(f.member);
    const auto key = [&] {
        if (!first)
            out.push_back(',');
        first = false;
        appendJSONString(out, std::string_view(f.key));
        out.push_back(':');
    };
    if constexpr (IsOptional<Member>::value) {
        if (!value) {
            if (f.writeNullWhenAbsent) {
                key();
                out += "null";
            }
            return;
        }
        key();
        appendEncoded(f.coder, out, *value);
    } else {
        key();
        appendEncoded(f.coder, out, value);
    }
}

template <class Record, class Member, class Coder>
void decodeField(const Json& object, Record& record, const JSONField<Record, Member, Coder>& f, const JSONPath& p)
{
    const auto it = object.find(f.key);
    const bool absent = it == object.end() || it->is_null();
    const JSONPath memberPath = p.member(f.key);
    if constexpr (IsOptional<Member>::value) {
        if (absent) {
            record.*(f.member) = std::nullopt;
            return;
        }
        record.*(f.member) = decodeWith<Coder, typename Member::value_type>(f.coder, *it, memberPath);
    } else {
        if (absent) {
            if (f.defaultWhenAbsent) {
                record.*(f.member) = Member{};
                return;
            }
            throwJSONError(memberPath, "missing required member");
        }
        record.*(f.member) = decodeWith<Coder, Member>(f.coder, *it, memberPath);
    }
}

} // namespace detail

template <JSONRecord T>
struct JSONCoder<T> {
    Json encode(const T& value) const
    {
        Json object = Json::object();
        std::apply([&](const auto&... f) { (detail::encodeField(object, value, f), ...); }, T::jsonFields());
        return object;
    }
    void append(std::string& out, const T& value) const
    {
        out.push_back('{');
        bool first = true;
        std::apply([&](const auto&... f) { (detail::appendField(out, first, value, f), ...); }, T::jsonFields());
        out.push_back('}');
    }
    T decode(const Json& j, const JSONPath& p) const
    {
        if (!j.is_object())
            throwJSONTypeMismatch(p, "object", j);
        T value{};
        std::apply([&](const auto&... f) { (detail::decodeField(j, value, f, p), ...); }, T::jsonFields());
        return value;
    }
};

// ---------------------------------------------------------------------------
// The members of one hand-written object, each with its value's default
// coder, either built into a document (JSONObjectBuilder) or written as text
// (JSONObjectWriter). A coder that names its members once, for a sink of
// either kind, writes the same bytes both ways.
class JSONObjectBuilder {
public:
    template <class V>
    void member(const char* key, const V& value)
    {
        m_object[key] = JSONCoder<V>{}.encode(value);
    }
    void member(const char* key, std::string_view text) { m_object[key] = text; }
    // Omitted when absent.
    template <class V>
    void optionalMember(const char* key, const std::optional<V>& value)
    {
        if (value)
            member(key, *value);
    }
    Json json() && { return std::move(m_object); }

private:
    Json m_object = Json::object();
};

class JSONObjectWriter {
public:
    explicit JSONObjectWriter(std::string& out) : m_out(out) { m_out.push_back('{'); }
    template <class V>
    void member(const char* key, const V& value)
    {
        writeKey(key);
        appendEncoded(JSONCoder<V>{}, m_out, value);
    }
    void member(const char* key, std::string_view text)
    {
        writeKey(key);
        appendJSONString(m_out, text);
    }
    template <class V>
    void optionalMember(const char* key, const std::optional<V>& value)
    {
        if (value)
            member(key, *value);
    }
    // Ends the object; nothing more is written through this writer.
    void close() { m_out.push_back('}'); }

private:
    void writeKey(const char* key)
    {
        if (!m_first)
            m_out.push_back(',');
        m_first = false;
        appendJSONString(m_out, std::string_view(key));
        m_out.push_back(':');
    }
    std::string& m_out;
    bool m_first = true;
};

// The document, and the text, of the object whose members `write` gives to
// the sink it is called with.
template <class Write>
Json jsonObject(Write&& write)
{
    JSONObjectBuilder o;
    write(o);
    return std::move(o).json();
}

template <class Write>
void appendJSONObject(std::string& out, Write&& write)
{
    JSONObjectWriter o(out);
    write(o);
    o.close();
}

// ---------------------------------------------------------------------------
// Entry points.

template <class T>
Json encodeJSON(const T& value)
{
    return JSONCoder<T>{}.encode(value);
}

template <class T>
T decodeJSON(const Json& json, const JSONPath& path = {})
{
    return JSONCoder<T>{}.decode(json, path);
}

// The text of a value, written straight from the value (the same bytes as
// serializeJSON(encodeJSON(value))).
template <class T>
QByteArray encodeJSONBytes(const T& value)
{
    std::string text;
    appendEncoded(JSONCoder<T>{}, text, value);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

template <class T>
T decodeJSONBytes(const QByteArray& bytes)
{
    return decodeJSON<T>(parseJSON(bytes));
}

// Helpers for hand-written coders (enumerations with payloads and the like).
template <class T>
T decodeMember(const Json& object, const char* key, const JSONPath& path)
{
    if (!object.is_object())
        throwJSONTypeMismatch(path, "object", object);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        throwJSONError(path.member(key), "missing required member");
    return decodeJSON<T>(*it, path.member(key));
}

template <class T>
std::optional<T> decodeOptionalMember(const Json& object, const char* key, const JSONPath& path)
{
    if (!object.is_object())
        throwJSONTypeMismatch(path, "object", object);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return decodeJSON<T>(*it, path.member(key));
}

// Enumerations with payloads travel as an object with exactly one case-name
// key ({"caseName": payload}); other keys are ignored. Returns the index of the
// one case name present; none or several is a decoding error.
template <std::size_t N>
std::size_t singleCaseKeyIndex(const Json& json, const std::array<const char*, N>& caseNames, const JSONPath& path)
{
    if (!json.is_object())
        throwJSONTypeMismatch(path, "object", json);
    std::size_t found = N;
    for (std::size_t i = 0; i < N; ++i) {
        if (!json.contains(caseNames[i]))
            continue;
        if (found != N)
            throwJSONError(path, "Invalid number of keys found, expected one.");
        found = i;
    }
    if (found == N)
        throwJSONError(path, "Invalid number of keys found, expected one.");
    return found;
}

} // namespace KestraneFoundation
