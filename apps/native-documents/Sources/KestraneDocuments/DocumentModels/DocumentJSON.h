#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace KestraneDocuments {

// A free JSON value where the service leaves a value's shape open: field
// values, destination selectors and requirements, mapping constants,
// publication results. Written and read as bare JSON. There is no integer
// case: every number is a double, so 5 and 5.0 are the same value.
class DocumentJSON {
public:
    enum class Kind { boolean, number, string, array, object, null };
    using Array = std::vector<DocumentJSON>;
    // Member order carries no meaning, so objects are plain key-to-value maps.
    using Object = std::map<QString, DocumentJSON>;

    DocumentJSON() = default; // null
    static DocumentJSON null() { return {}; }
    static DocumentJSON fromBool(bool value);
    static DocumentJSON fromNumber(double value);
    static DocumentJSON fromString(QString value);
    static DocumentJSON fromArray(Array value);
    static DocumentJSON fromObject(Object value);

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNull() const { return kind() == Kind::null; }

    std::optional<bool> boolValue() const;
    std::optional<double> numberValue() const;
    // The payload of a string value; absent for every other case.
    std::optional<QString> string() const;
    const Array* arrayValue() const { return std::get_if<Array>(&m_value); }
    const Object* objectValue() const { return std::get_if<Object>(&m_value); }

    // For an array, its string elements in order (others skipped); else empty.
    std::vector<QString> strings() const;
    // The text that shows the value to a user.
    QString display() const;

    KestraneFoundation::Json toJSON() const;
    // The same text as toJSON() serialized, written straight into out.
    void appendJSON(std::string& out) const;
    static DocumentJSON fromJSON(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path = {});

    bool operator==(const DocumentJSON& other) const { return m_value == other.m_value; }

private:
    // Alternatives in the order of Kind.
    std::variant<bool, double, QString, Array, Object, std::monostate> m_value = std::monostate{};
};

} // namespace KestraneDocuments
