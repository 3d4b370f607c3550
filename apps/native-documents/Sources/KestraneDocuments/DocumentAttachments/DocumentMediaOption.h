#pragma once

#include <KestraneDocuments/DocumentModels/DocumentDefinition.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneDocuments {

// One medium of an artifact as the media list answers it.
struct DocumentMediaOption {
    // Extra flags; reading them never fails: anything but a boolean true
    // leaves a medium in the capture.
    struct Metadata {
        bool captureExcluded = false;

        KestraneFoundation::Json toJSON() const;
        static Metadata fromJSON(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path);
        bool operator==(const Metadata&) const = default;
    };

    QString artifactId;
    QString mediaId;
    std::optional<QUuid> publicId;
    std::optional<QString> fileName;
    QString type;
    std::optional<QString> status;
    std::optional<QString> mimeType;
    std::optional<std::int64_t> contentRevision;
    std::optional<Metadata> metadata;

    // The public id, else the media id read as a UUID, else none.
    std::optional<QUuid> canonicalID() const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using O = DocumentMediaOption;
        return std::tuple{field("artifactId", &O::artifactId),         field("mediaId", &O::mediaId),
                          field("publicId", &O::publicId),             field("fileName", &O::fileName),
                          field("type", &O::type),                     field("status", &O::status),
                          field("mimeType", &O::mimeType),             field("contentRevision", &O::contentRevision),
                          field("metadata", &O::metadata)};
    }
    bool operator==(const DocumentMediaOption&) const = default;
};

// The artifact's attachable media reduced to what the field views use.
struct DocumentAttachmentChoices {
    // One per accepted medium, in the service's order; ids are canonical
    // lower-case UUID texts.
    std::vector<DocumentSelectOption> options;
    // Lower-case media id to lower-case canonical id, where they differ.
    std::map<QString, QString> aliases;
    // Lower-case canonical id of each photo with a content revision.
    std::map<QString, std::int64_t> photos;

    // Reduces the media list of `artifactID`; fails with invalid
    // "attachment_artifact" when any medium names another artifact.
    static DocumentAttachmentChoices reduce(const std::vector<DocumentMediaOption>& media, const QString& artifactID);

    bool operator==(const DocumentAttachmentChoices&) const = default;
};

} // namespace KestraneDocuments
