#pragma once

// Coding of records whose reader adds its own checks or corrections after the
// members are read. Such a record lists its members like any other record, but
// under fieldList() rather than jsonFields(), and routes its own
// fromJSON/toJSON through these two helpers.

#include <KestraneFoundation/JSONCoding.h>

#include <tuple>

namespace KestraneDocuments {

template <class T, class Fields>
T decodeRecordFields(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path,
                     const Fields& fields)
{
    if (!json.is_object())
        KestraneFoundation::throwJSONTypeMismatch(path, "object", json);
    T value{};
    std::apply([&](const auto&... f) { (KestraneFoundation::detail::decodeField(json, value, f, path), ...); },
               fields);
    return value;
}

template <class T, class Fields>
KestraneFoundation::Json encodeRecordFields(const T& value, const Fields& fields)
{
    KestraneFoundation::Json object = KestraneFoundation::Json::object();
    std::apply([&](const auto&... f) { (KestraneFoundation::detail::encodeField(object, value, f), ...); }, fields);
    return object;
}

} // namespace KestraneDocuments
