#pragma once

// Hashing of plain records that agrees with their member-wise equality: each
// member of a record's field list is hashed in order; an absent optional hashes
// apart from every present value. Records without a JSON form combine their
// members with `combineHash` themselves.

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneMac/Models/JSONValue.h>

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac::RecordHashing {

inline std::size_t combineHash(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <class T>
std::size_t hashValue(const T& value);
template <class T>
std::size_t hashContainer(const std::vector<T>& values);
template <class T>
std::size_t hashContainer(const std::map<QString, T>& members);

template <class T>
std::size_t hashRecord(const T& record, std::size_t seed = 0)
{
    std::size_t h = seed;
    std::apply([&](const auto&... f) { ((h = combineHash(h, hashValue(record.*(f.member)))), ...); }, T::jsonFields());
    return h;
}

template <class T>
std::size_t hashValue(const T& value)
{
    if constexpr (std::is_same_v<T, QString>) {
        return qHash(value);
    } else if constexpr (std::is_same_v<T, JSONValue>) {
        return value.hash();
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return std::hash<T>{}(value);
    } else if constexpr (KestraneFoundation::IsOptional<T>::value) {
        return value ? combineHash(1, hashValue(*value)) : 0;
    } else if constexpr (KestraneFoundation::JSONRecord<T>) {
        return hashRecord(value);
    } else {
        return hashContainer(value);
    }
}

template <class T>
std::size_t hashContainer(const std::vector<T>& values)
{
    std::size_t h = values.size();
    for (const auto& v : values)
        h = combineHash(h, hashValue(v));
    return h;
}

// Independent of member order by construction, as map equality is.
template <class T>
std::size_t hashContainer(const std::map<QString, T>& members)
{
    std::size_t h = 0;
    for (const auto& [key, v] : members)
        h += combineHash(qHash(key), hashValue(v));
    return combineHash(members.size(), h);
}

} // namespace KestraneMac::RecordHashing
