/*
 * Converts parsed JSON to JSONValue and back, descending into objects and arrays, and defines
 * equality and a hash that agrees with it. kind() is the index of the variant's alternative, so
 * the switches here rely on Kind and Storage listing their cases in the same order.
 */
#include <KestraneMac/Models/JSONValue.h>

#include <QHash>

#include <cmath>
#include <limits>

namespace KestraneMac {

using KestraneFoundation::Json;
using KestraneFoundation::JSONPath;

JSONValue JSONValue::fromJSON(const Json& json, const JSONPath& path)
{
    if (json.is_null())
        return null();
    if (json.is_boolean())
        return boolean(json.get<bool>());
    // Integers become doubles as well, so beyond 2^53 neighbouring values can merge:
    // 9007199254740993 is held as 9007199254740992.
    if (json.is_number())
        return number(json.get<double>());
    if (json.is_string())
        return string(QString::fromStdString(json.get_ref<const std::string&>()));
    if (json.is_object()) {
        Object members;
        // The path grows with each step down, so an error raised deep inside names the place where
        // it occurred.
        for (auto it = json.begin(); it != json.end(); ++it)
            members.insert_or_assign(QString::fromStdString(it.key()), fromJSON(it.value(), path.member(it.key())));
        return object(std::move(members));
    }
    if (json.is_array()) {
        Array elements;
        elements.reserve(json.size());
        for (std::size_t i = 0; i < json.size(); ++i)
            elements.push_back(fromJSON(json[i], path.index(i)));
        return array(std::move(elements));
    }
    KestraneFoundation::throwJSONTypeMismatch(path, "array", json);
}

Json JSONValue::toJSON() const
{
    switch (kind()) {
    case Kind::string:
        return std::get<QString>(storage).toStdString();
    case Kind::number: {
        const double v = std::get<double>(storage);
        // Whole numbers are written without a fraction, as the service writes them.
        double whole = 0;
        // 3.0 is written as 3, while 2.5 stays a double. Negative zero stays a double because an
        // integer would lose its sign. The bound lies just under the largest 64-bit integer, about
        // 9.223e18, so the cast cannot overflow.
        if (std::isfinite(v) && std::modf(v, &whole) == 0.0 && !(v == 0.0 && std::signbit(v))
            && std::fabs(v) < 9.2e18)
            return static_cast<std::int64_t>(v);
        return v;
    }
    case Kind::boolean:
        return std::get<bool>(storage);
    case Kind::object: {
        Json o = Json::object();
        for (const auto& [key, value] : std::get<Object>(storage))
            o[key.toStdString()] = value.toJSON();
        return o;
    }
    case Kind::array: {
        Json a = Json::array();
        for (const auto& value : std::get<Array>(storage))
            a.push_back(value.toJSON());
        return a;
    }
    case Kind::null:
        break;
    }
    return nullptr;
}

bool JSONValue::operator==(const JSONValue& other) const
{
    // std::map compares members by key, so key order never matters; doubles
    // compare by value (so -0 equals +0).
    return storage == other.storage;
}

namespace {

// The result depends on the order of the calls, which suits arrays. Objects avoid that by adding
// their members' hashes.
std::size_t combine(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

std::size_t JSONValue::hash() const
{
    // Mixing in the alternative's index first sets apart values with like payloads, such as an
    // empty object and an empty array.
    std::size_t h = combine(0, static_cast<std::size_t>(storage.index()));
    switch (kind()) {
    case Kind::string:
        return combine(h, qHash(std::get<QString>(storage)));
    case Kind::number: {
        const double v = std::get<double>(storage);
        // Both zeros compare equal, so they must hash alike; -0 is replaced by +0 before hashing.
        return combine(h, std::hash<double>{}(v == 0.0 ? 0.0 : v));
    }
    case Kind::boolean:
        return combine(h, std::get<bool>(storage) ? 1 : 0);
    case Kind::object: {
        // Sum of per-member hashes: independent of order by construction.
        std::size_t members = 0;
        for (const auto& [key, value] : std::get<Object>(storage))
            members += combine(qHash(key), value.hash());
        return combine(h, members);
    }
    case Kind::array:
        for (const auto& value : std::get<Array>(storage))
            h = combine(h, value.hash());
        return h;
    case Kind::null:
        break;
    }
    return h;
}

} // namespace KestraneMac
