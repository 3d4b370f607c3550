/*
 * Describes how a document item, or a column of its rows, is answered: a component kind, two flags
 * and a set of optional settings. Definitions nest, since a definition may hold columns and each
 * column holds a whole definition, and the order of the declarations follows from that cycle. The
 * EnumStrings specializations give the enumerators their JSON strings. They stand between two
 * KestraneDocuments blocks because C++ does not allow a template of another namespace to be
 * specialized from inside this one.
 */
#pragma once

#include <KestraneDocuments/DocumentModels/DocumentValue.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace KestraneDocuments {

enum class DocumentComponentKind {
    note,
    checkbox,
    singleSelect,
    multiSelect,
    integer,
    decimal,
    date,
    datetime,
    duration,
    reference,
    attachments,
    table,
    repeatableGroup,
};

enum class DocumentTextFormat { plainText, markdown };

enum class DocumentReferenceKind { person, company, trade, location, project, providerOption };

// Who owns an item's definition.
enum class DocumentDefinitionOwner { user, evaluator, output, action, provider };

} // namespace KestraneDocuments

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentComponentKind> {
    using E = KestraneDocuments::DocumentComponentKind;
    // The strings are snake_case where the enumerators are camelCase, as with repeatableGroup and
    // "repeatable_group". A kind added to the enum has no string until it gets a pair here.
    static constexpr std::array values{
        std::pair{E::note, "note"},
        std::pair{E::checkbox, "checkbox"},
        std::pair{E::singleSelect, "single_select"},
        std::pair{E::multiSelect, "multi_select"},
        std::pair{E::integer, "integer"},
        std::pair{E::decimal, "decimal"},
        std::pair{E::date, "date"},
        std::pair{E::datetime, "datetime"},
        std::pair{E::duration, "duration"},
        std::pair{E::reference, "reference"},
        std::pair{E::attachments, "attachments"},
        std::pair{E::table, "table"},
        std::pair{E::repeatableGroup, "repeatable_group"},
    };
};

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentTextFormat> {
    using E = KestraneDocuments::DocumentTextFormat;
    static constexpr std::array values{std::pair{E::plainText, "plain_text"}, std::pair{E::markdown, "markdown"}};
};

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentReferenceKind> {
    using E = KestraneDocuments::DocumentReferenceKind;
    static constexpr std::array values{std::pair{E::person, "person"},     std::pair{E::company, "company"},
                                       std::pair{E::trade, "trade"},       std::pair{E::location, "location"},
                                       std::pair{E::project, "project"},   std::pair{E::providerOption, "provider_option"}};
};

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentDefinitionOwner> {
    using E = KestraneDocuments::DocumentDefinitionOwner;
    static constexpr std::array values{std::pair{E::user, "user"}, std::pair{E::evaluator, "evaluator"},
                                       std::pair{E::output, "output"}, std::pair{E::action, "action"},
                                       std::pair{E::provider, "provider"}};
};

namespace KestraneDocuments {

// Tables and repeatable groups hold rows of cells under columns.
constexpr bool isGroup(DocumentComponentKind kind)
{
    // Snapshot validation rejects a row on an item whose kind gives false here, so a new kind with
    // rows must be added to this test.
    return kind == DocumentComponentKind::table || kind == DocumentComponentKind::repeatableGroup;
}

struct DocumentSelectOption {
    QString id;
    QString label;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("id", &DocumentSelectOption::id), field("label", &DocumentSelectOption::label)};
    }
    bool operator==(const DocumentSelectOption&) const = default;
};

// Breaks the cycle between the two structs: a vector may name an incomplete element type as a
// member, as long as the type is complete before the vector's own members are used.
struct DocumentColumn;

// How one item, or one column of a table or repeatable group, is answered.
// Reading enforces the rules of the kind, so every definition held obeys them.
struct DocumentDefinition {
    DocumentComponentKind type = DocumentComponentKind::note;
    bool required = false;
    bool allowsNotApplicable = false;
    // From here on, absent is a state of its own: a definition without maxLength is not equal to
    // one whose maxLength is 0.
    std::optional<QString> instructions;
    std::optional<DocumentTextFormat> format;
    std::optional<std::int64_t> maxLength;
    std::optional<std::vector<DocumentSelectOption>> options;
    std::optional<QString> unit;
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<DocumentReferenceKind> referenceKind;
    std::optional<QString> resolverKey;
    std::optional<QString> defaultOptionId;
    std::optional<std::int64_t> maxCount;
    // Row cells are matched to these columns by key, so without columns no cell passes snapshot
    // validation.
    std::optional<std::vector<DocumentColumn>> columns;
    std::optional<std::int64_t> minRows;
    std::optional<std::int64_t> maxRows;

    // The value a cell of this definition starts with in a new row.
    DocumentValue newRowValue() const;

    // Fails with invalid and the code of the kind's first broken rule.
    static DocumentDefinition fromJSON(const KestraneFoundation::Json& json,
                                       const KestraneFoundation::JSONPath& path = {});
    KestraneFoundation::Json toJSON() const;

    // Not defaulted here, because comparing the columns needs DocumentColumn to be complete.
    bool operator==(const DocumentDefinition&) const;
};

struct DocumentColumn {
    QString key;
    QString label;
    DocumentDefinition definition;

    // Returns a reference into the column, so it must not outlive the column.
    const QString& id() const { return key; }

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("key", &DocumentColumn::key), field("label", &DocumentColumn::label),
                          field("definition", &DocumentColumn::definition)};
    }
    bool operator==(const DocumentColumn&) const = default;
};

// DocumentColumn is complete from here on, so the comparison can be generated. The inline keyword
// is needed because a function defaulted outside its class is not inline by itself, and several
// sources may include this header.
inline bool DocumentDefinition::operator==(const DocumentDefinition&) const = default;

} // namespace KestraneDocuments
