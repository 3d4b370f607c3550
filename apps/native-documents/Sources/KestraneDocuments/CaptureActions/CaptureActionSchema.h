#pragma once

#include <KestraneDocuments/DocumentModels/DocumentDefinition.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <cstdint>
#include <tuple>
#include <vector>

namespace KestraneDocuments {

// The output schema of a capture action version: the sections and fields the
// output document of a new capture is made of. Read from the service only;
// keys need not be unique here (the prepared document checks that).
struct CaptureActionField {
    QString key;
    QString title;
    DocumentDefinition definition;

    const QString& id() const { return key; }

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using T = CaptureActionField;
        return std::tuple{field("key", &T::key), field("title", &T::title), field("definition", &T::definition)};
    }
    bool operator==(const CaptureActionField&) const = default;
};

struct CaptureActionSection {
    QString key;
    QString title;
    std::vector<CaptureActionField> fields;

    const QString& id() const { return key; }

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using T = CaptureActionSection;
        return std::tuple{field("key", &T::key), field("title", &T::title), field("fields", &T::fields)};
    }
    bool operator==(const CaptureActionSection&) const = default;
};

struct CaptureActionSchema {
    // Carried unchanged; no value is checked.
    std::int64_t contractVersion = 0;
    std::vector<CaptureActionSection> sections;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using T = CaptureActionSchema;
        return std::tuple{field("contractVersion", &T::contractVersion), field("sections", &T::sections)};
    }
    bool operator==(const CaptureActionSchema&) const = default;
};

} // namespace KestraneDocuments
