/*
 * Holds one free JSON value in a variant and converts it to and from the library's Json type, to
 * JSON text and to text for display. The factories set the variant, whose index is the kind, and
 * the conversions switch on that kind. Arrays and objects are handled by calling the same method
 * on their elements, so the depth of the recursion is the depth of the value. Numbers need the
 * most care: they are held as doubles, yet whole ones are written as integers.
 */
#include <KestraneDocuments/DocumentModels/DocumentJSON.h>

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace KestraneDocuments {

using KestraneFoundation::Json;
using KestraneFoundation::JSONPath;

DocumentJSON DocumentJSON::fromBool(bool value)
{
    DocumentJSON j;
    // The exact type of the parameter picks the variant's alternative, and with it the kind.
    j.m_value = value;
    return j;
}

DocumentJSON DocumentJSON::fromNumber(double value)
{
    DocumentJSON j;
    j.m_value = value;
    return j;
}

DocumentJSON DocumentJSON::fromString(QString value)
{
    DocumentJSON j;
    j.m_value = std::move(value);
    return j;
}

DocumentJSON DocumentJSON::fromArray(Array value)
{
    DocumentJSON j;
    j.m_value = std::move(value);
    return j;
}

DocumentJSON DocumentJSON::fromObject(Object value)
{
    DocumentJSON j;
    j.m_value = std::move(value);
    return j;
}

// The getters do not convert: a number 1 gives no bool, and the string "5" gives no number.
std::optional<bool> DocumentJSON::boolValue() const
{
    if (const auto* b = std::get_if<bool>(&m_value))
        return *b;
    return std::nullopt;
}

std::optional<double> DocumentJSON::numberValue() const
{
    if (const auto* d = std::get_if<double>(&m_value))
        return *d;
    return std::nullopt;
}

std::optional<QString> DocumentJSON::string() const
{
    if (const auto* s = std::get_if<QString>(&m_value))
        return *s;
    return std::nullopt;
}

std::vector<QString> DocumentJSON::strings() const
{
    std::vector<QString> out;
    if (const auto* a = arrayValue()) {
        for (const auto& element : *a) {
            // Nested arrays are not searched: ["a", 1, ["b"], "c"] gives "a" and "c".
            if (const auto* s = std::get_if<QString>(&element.m_value))
                out.push_back(*s);
        }
    }
    return out;
}

namespace {
QString displayNumber(double value)
{
    // This is the default locale, so the text is for reading and not for parsing: 1234.5 shows as
    // 1,234.5 in US English and as 1.234,5 in German.
    const QLocale locale;
    // Plain digits for everyday magnitudes; the shortest exact form otherwise,
    // so a huge value never turns into hundreds of digits.
    if (std::fabs(value) < 1e15)
        return locale.toString(value, 'f', QLocale::FloatingPointShortest);
    // A magnitude of exactly 1e15 already comes here, and so does NaN, for which the comparison is
    // false.
    return locale.toString(value, 'g', QLocale::FloatingPointShortest);
}
} // namespace

QString DocumentJSON::display() const
{
    switch (kind()) {
    case Kind::boolean:
        return std::get<bool>(m_value) ? QStringLiteral("Checked") : QStringLiteral("Unchecked");
    case Kind::number:
        return displayNumber(std::get<double>(m_value));
    case Kind::string:
        return std::get<QString>(m_value);
    case Kind::array: {
        QStringList parts;
        // A null element shows as empty text but keeps its place: [1, null, "a"] becomes "1, , a".
        for (const auto& element : std::get<Array>(m_value))
            parts.push_back(element.display());
        return parts.join(QStringLiteral(", "));
    }
    case Kind::object: {
        const auto& object = std::get<Object>(m_value);
        const auto it = object.find(QStringLiteral("label"));
        // A missing label and a label that is not a string both fall through to the fixed text,
        // while an empty string is returned as it is.
        if (it != object.end()) {
            if (const auto label = it->second.string())
                return *label;
        }
        return QStringLiteral("Unresolved reference");
    }
    case Kind::null:
        return {};
    }
    return {};
}

Json DocumentJSON::toJSON() const
{
    switch (kind()) {
    case Kind::boolean:
        return std::get<bool>(m_value);
    case Kind::number: {
        // Whole numbers go out without a fraction, as integers do elsewhere on
        // the wire; the value read back is the same double either way.
        const double d = std::get<double>(m_value);
        double whole = 0;
        // 5.0 becomes the integer 5 and 5.5 stays a double. The bound, two to the 53rd power,
        // keeps the cast in range: 1e300 and infinity have no fraction either, and casting them to
        // a 64-bit integer would be undefined.
        if (std::modf(d, &whole) == 0.0 && std::fabs(d) <= 9007199254740992.0)
            return static_cast<std::int64_t>(d);
        return d;
    }
    case Kind::string:
        return std::get<QString>(m_value).toStdString();
    case Kind::array: {
        Json a = Json::array();
        for (const auto& element : std::get<Array>(m_value))
            a.push_back(element.toJSON());
        return a;
    }
    case Kind::object: {
        Json o = Json::object();
        for (const auto& [key, value] : std::get<Object>(m_value))
            o[key.toStdString()] = value.toJSON();
        return o;
    }
    case Kind::null:
        return nullptr;
    }
    return nullptr;
}

void DocumentJSON::appendJSON(std::string& out) const
{
    switch (kind()) {
    case Kind::boolean:
        out += std::get<bool>(m_value) ? "true" : "false";
        return;
    case Kind::number: {
        const double d = std::get<double>(m_value);
        double whole = 0;
        // This must stay the same test as in toJSON(), or the two would write the same number
        // differently.
        if (std::modf(d, &whole) == 0.0 && std::fabs(d) <= 9007199254740992.0)
            KestraneFoundation::appendJSONInteger(out, static_cast<std::int64_t>(d));
        else
            KestraneFoundation::appendJSONText(out, Json(d));
        return;
    }
    case Kind::string:
        KestraneFoundation::appendJSONString(out, std::get<QString>(m_value));
        return;
    case Kind::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& element : std::get<Array>(m_value)) {
            // The comma goes before each element except the first, so an empty array gives "[]"
            // and none is left at the end.
            if (!first)
                out.push_back(',');
            first = false;
            element.appendJSON(out);
        }
        out.push_back(']');
        return;
    }
    case Kind::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, value] : std::get<Object>(m_value)) {
            if (!first)
                out.push_back(',');
            first = false;
            KestraneFoundation::appendJSONString(out, key);
            out.push_back(':');
            value.appendJSON(out);
        }
        out.push_back('}');
        return;
    }
    case Kind::null:
        out += "null";
        return;
    }
    // Each kind returns above, so this would only serve an index outside Kind, and out would still
    // get a complete value.
    out += "null";
}

// Each level extends the path, so a failure deep inside names the place of the bad value and not
// just the root.
DocumentJSON DocumentJSON::fromJSON(const Json& json, const JSONPath& path)
{
    switch (json.type()) {
    case Json::value_t::null:
        return {};
    case Json::value_t::boolean:
        return fromBool(json.get<bool>());
    case Json::value_t::number_integer:
        // Integers beyond two to the 53rd power may be rounded: 9007199254740993 is held as
        // 9007199254740992.
        return fromNumber(static_cast<double>(json.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
        // Read as unsigned, since a value above 9223372036854775807 does not fit the signed type.
        return fromNumber(static_cast<double>(json.get<std::uint64_t>()));
    case Json::value_t::number_float: {
        const double d = json.get<double>();
        // Leaves the switch and reaches the failure at the end. The check applies to reading only;
        // fromNumber() takes the double it is given.
        if (!std::isfinite(d))
            break;
        return fromNumber(d);
    }
    case Json::value_t::string:
        return fromString(QString::fromStdString(json.get_ref<const std::string&>()));
    case Json::value_t::array: {
        Array a;
        a.reserve(json.size());
        for (std::size_t i = 0; i < json.size(); ++i)
            a.push_back(fromJSON(json[i], path.index(i)));
        return fromArray(std::move(a));
    }
    case Json::value_t::object: {
        Object o;
        for (auto it = json.begin(); it != json.end(); ++it)
            o.insert_or_assign(QString::fromStdString(it.key()), fromJSON(it.value(), path.member(it.key())));
        return fromObject(std::move(o));
    }
    default:
        break;
    }
    // Not finite, binary or discarded: nothing a JSON value can hold.
    KestraneFoundation::throwJSONTypeMismatch(path, "object", json);
}

} // namespace KestraneDocuments
