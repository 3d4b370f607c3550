#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <cstddef>
#include <map>
#include <variant>
#include <vector>

namespace KestraneMac {

// A free JSON value for open-ended payloads of the service (tool card content,
// tool call arguments, publication summaries). Numbers are doubles; objects
// compare and hash without regard to key order. Users switch over `storage`.
class JSONValue {
public:
    enum class Kind { string, number, boolean, object, array, null };
    using Object = std::map<QString, JSONValue>;
    using Array = std::vector<JSONValue>;
    using Storage = std::variant<QString, double, bool, Object, Array, std::nullptr_t>;

    JSONValue() : storage(nullptr) {}
    static JSONValue string(QString text) { return JSONValue(Storage(std::in_place_index<0>, std::move(text))); }
    static JSONValue number(double value) { return JSONValue(Storage(std::in_place_index<1>, value)); }
    static JSONValue boolean(bool value) { return JSONValue(Storage(std::in_place_index<2>, value)); }
    static JSONValue object(Object members) { return JSONValue(Storage(std::in_place_index<3>, std::move(members))); }
    static JSONValue array(Array elements) { return JSONValue(Storage(std::in_place_index<4>, std::move(elements))); }
    static JSONValue null() { return JSONValue(); }

    Kind kind() const { return static_cast<Kind>(storage.index()); }

    // Null, then Boolean, number, string, object and array, in that order.
    static JSONValue fromJSON(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path);
    KestraneFoundation::Json toJSON() const;

    bool operator==(const JSONValue& other) const;
    // Agrees with ==: the case first, then the payload; -0 and +0 alike,
    // object members independent of order.
    std::size_t hash() const;

    Storage storage;

private:
    explicit JSONValue(Storage s) : storage(std::move(s)) {}
};

} // namespace KestraneMac

template <>
struct std::hash<KestraneMac::JSONValue> {
    std::size_t operator()(const KestraneMac::JSONValue& value) const noexcept { return value.hash(); }
};
