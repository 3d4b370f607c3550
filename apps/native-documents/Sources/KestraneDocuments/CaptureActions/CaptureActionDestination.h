#pragma once

#include <KestraneDocuments/DocumentModels/DocumentJSON.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneDocuments {

// Where one value of a destination's field mapping comes from; "field" names
// an output-schema field (and optionally one of its columns).
struct CaptureActionMappingSource {
    QString kind;
    std::optional<QString> fieldKey;
    std::optional<QString> columnKey;
    // A JSON null reads as no constant.
    std::optional<DocumentJSON> constant;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using T = CaptureActionMappingSource;
        return std::tuple{field("kind", &T::kind), field("fieldKey", &T::fieldKey), field("columnKey", &T::columnKey),
                          field("constant", &T::constant)};
    }
    bool operator==(const CaptureActionMappingSource&) const = default;
};

struct CaptureActionRequirementSelector {
    QString key;
    QString label;
    QString inputPath;
    std::optional<QString> vocabularyType;
    std::vector<QString> values;
    bool required = false;

    const QString& id() const { return key; }

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using T = CaptureActionRequirementSelector;
        return std::tuple{field("key", &T::key),
                          field("label", &T::label),
                          field("inputPath", &T::inputPath),
                          field("vocabularyType", &T::vocabularyType),
                          field("values", &T::values),
                          field("required", &T::required)};
    }
    bool operator==(const CaptureActionRequirementSelector&) const = default;
};

// What binding a destination to a project link needs: the connection the
// link must go through and the binding's selector values.
struct CaptureDestinationContext {
    QUuid connectionId;
    // A null inside stays a JSON null value.
    DocumentJSON::Object selector;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using T = CaptureDestinationContext;
        return std::tuple{field("connectionId", &T::connectionId), field("selector", &T::selector)};
    }
    bool operator==(const CaptureDestinationContext&) const = default;
};

// One destination definition of an action version: an outside provider's
// operation that the finished output document can be published to.
struct CaptureActionDestination {
    QUuid id;
    QString key;
    QString provider;
    QString operationKey;
    std::optional<std::int64_t> operationSchemaVersion;
    std::optional<std::int64_t> mappingVersion;
    std::optional<QString> forEachSourceKey;
    std::optional<std::map<QString, QString>> collectionSources;
    std::optional<std::map<QString, CaptureActionMappingSource>> fields;
    std::optional<CaptureDestinationContext> setupContext;
    std::optional<std::map<QString, QString>> contextLabels;
    std::optional<std::vector<CaptureActionRequirementSelector>> requirementSelectors;

    // The display title from provider and operation ("Procore Daily Log"),
    // "Destination" for a pair the table does not know.
    QString title() const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using T = CaptureActionDestination;
        return std::tuple{field("id", &T::id),
                          field("key", &T::key),
                          field("provider", &T::provider),
                          field("operationKey", &T::operationKey),
                          field("operationSchemaVersion", &T::operationSchemaVersion),
                          field("mappingVersion", &T::mappingVersion),
                          field("forEachSourceKey", &T::forEachSourceKey),
                          field("collectionSources", &T::collectionSources),
                          field("fields", &T::fields),
                          field("setupContext", &T::setupContext),
                          field("contextLabels", &T::contextLabels),
                          field("requirementSelectors", &T::requirementSelectors)};
    }
    bool operator==(const CaptureActionDestination&) const = default;
};

} // namespace KestraneDocuments
