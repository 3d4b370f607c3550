#pragma once

#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace KestraneDocuments {

// Availability of an attachment's media.
enum class DocumentAttachmentStatus { available, processing, unavailable };

} // namespace KestraneDocuments

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentAttachmentStatus> {
    using E = KestraneDocuments::DocumentAttachmentStatus;
    static constexpr std::array values{std::pair{E::available, "available"}, std::pair{E::processing, "processing"},
                                       std::pair{E::unavailable, "unavailable"}};
};

namespace KestraneDocuments {

// One entry of an attachments field.
struct DocumentAttachment {
    using Status = DocumentAttachmentStatus;

    std::optional<QUuid> id;
    QString valueId;
    std::optional<QString> mediaType;
    std::optional<QString> title;
    Status status = Status::available;
    std::optional<QString> sourceArtifactId;
    std::optional<QString> sourceTitle;
    std::optional<QUuid> snapshotId;
    std::optional<std::int64_t> sourceRevision;
    std::optional<QUuid> rowId;
    std::optional<QUuid> cellId;

    // The entry as a media evidence link, when it names a revision and a media
    // identity.
    std::optional<DocumentEvidence> evidence() const;
    // The title of the linked source, shown only while that source is usable.
    std::optional<QString> linkedSourceTitle() const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using A = DocumentAttachment;
        return std::tuple{field("id", &A::id),
                          field("valueId", &A::valueId),
                          field("mediaType", &A::mediaType),
                          field("title", &A::title),
                          field("status", &A::status),
                          field("sourceArtifactId", &A::sourceArtifactId),
                          field("sourceTitle", &A::sourceTitle),
                          field("snapshotId", &A::snapshotId),
                          field("sourceRevision", &A::sourceRevision),
                          field("rowId", &A::rowId),
                          field("cellId", &A::cellId)};
    }
    bool operator==(const DocumentAttachment&) const = default;
};

// The entries of an attachments field; in JSON a bare array. Its reader is
// lenient: an entry that cannot be read is dropped, so one damaged attachment
// never costs the item or the document around it.
struct DocumentAttachmentDetails {
    std::vector<DocumentAttachment> entries;

    static DocumentAttachmentDetails fromJSON(const KestraneFoundation::Json& json,
                                              const KestraneFoundation::JSONPath& path = {});
    KestraneFoundation::Json toJSON() const;

    bool operator==(const DocumentAttachmentDetails&) const = default;
};

} // namespace KestraneDocuments
