/*
 * Derives a media evidence link and a showable source title from an attachment, and converts the
 * attachment list to and from a JSON array. Reading forgives a damaged entry but not a value that
 * is no array.
 */
#include <KestraneDocuments/DocumentModels/DocumentAttachment.h>

#include <KestraneFoundation/UUIDText.h>

namespace KestraneDocuments {

using namespace KestraneFoundation;

std::optional<DocumentEvidence> DocumentAttachment::evidence() const
{
    if (!sourceRevision)
        return std::nullopt;
    // valueId is parsed only when there is no id; text that is not a UUID then yields no link.
    const std::optional<QUuid> mediaId = id ? id : parseUUID(valueId);
    if (!mediaId)
        return std::nullopt;

    DocumentEvidence link;
    link.id = *mediaId;
    link.locator.sourceKind = DocumentSourceKind::media;
    link.locator.sourceId = *mediaId;
    link.locator.sourceRevision = *sourceRevision;
    link.locator.snapshotId = snapshotId;
    link.relationship = DocumentEvidenceRelationship::supports;
    switch (status) {
    case Status::available:
        link.status = DocumentEvidenceStatus::available;
        break;
    case Status::processing:
        link.status = DocumentEvidenceStatus::processing;
        break;
    case Status::unavailable:
        link.status = DocumentEvidenceStatus::unavailable;
        break;
    }
    link.mediaType = mediaType;
    link.sourceTitle = title;
    return link;
}

std::optional<QString> DocumentAttachment::linkedSourceTitle() const
{
    // The title needs a snapshot id, and is still given while the media is processing.
    if (snapshotId && status != Status::unavailable)
        return sourceTitle;
    return std::nullopt;
}

DocumentAttachmentDetails DocumentAttachmentDetails::fromJSON(const Json& json, const JSONPath& path)
{
    if (!json.is_array())
        throwJSONTypeMismatch(path, "array", json);
    DocumentAttachmentDetails details;
    details.entries.reserve(json.size());
    // Three entries with an unreadable second give two, in their original order. Errors of other
    // types still reach the caller.
    for (std::size_t i = 0; i < json.size(); ++i) {
        try {
            details.entries.push_back(decodeJSON<DocumentAttachment>(json[i], path.index(i)));
        } catch (const JSONDecodingError&) {
            // Dropped on purpose; see the type's comment.
        }
    }
    return details;
}

Json DocumentAttachmentDetails::toJSON() const
{
    return encodeJSON(entries);
}

} // namespace KestraneDocuments
