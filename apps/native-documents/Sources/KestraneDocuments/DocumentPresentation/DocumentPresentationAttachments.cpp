/*
 * Turns the ids stored in an attachments value into what a screen can show, and sorts out which
 * photos belong where. Stored ids are mapped through the alias table of the field options and then
 * matched with an option, which supplies a label or a photo revision. Tiles prefer the attachment
 * details and fall back to the options for an id without details. The last two functions keep a
 * photo from appearing twice, once as an attachment and once as evidence.
 */
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>

#include <KestraneDocuments/DocumentModels/DocumentAttachment.h>
#include <KestraneDocuments/DocumentModels/DocumentFieldOptions.h>

#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace KestraneDocuments {

namespace {

// Aliases are keyed by the lower-cased id; an id without alias stays as written.
QString attachmentsCanonicalID(const QString& id, const DocumentFieldOptions& options)
{
    const auto alias = options.attachmentAliases.find(id.toLower());
    return alias == options.attachmentAliases.end() ? id : alias->second;
}

// Ids are compared case-sensitively, so look up the canonical id. The pointer leads into options
// and is null when no option has the id.
const DocumentSelectOption* attachmentsOption(const QString& id, const DocumentFieldOptions& options)
{
    const auto found = std::find_if(options.attachments.begin(), options.attachments.end(),
                                    [&](const DocumentSelectOption& option) { return option.id == id; });
    return found == options.attachments.end() ? nullptr : &*found;
}

// Only the hyphenated hexadecimal form reads as a media id.
std::optional<QUuid> attachmentsUUID(const QString& text)
{
    // The pattern is anchored at both ends, so a braced id, which QUuid::fromString would accept,
    // is turned away here.
    static const QRegularExpression form(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

} // namespace

std::vector<QString> DocumentPresentation::attachmentIDs(const std::vector<QString>& ids,
                                                         const DocumentFieldOptions& options)
{
    std::vector<QString> result;
    std::set<QString> seen;
    for (const auto& id : ids) {
        QString canonical = attachmentsCanonicalID(id, options);
        // Duplicates are judged after aliasing: with a mapped to b, the list a, b, a yields b
        // alone. First appearance sets the order.
        if (seen.insert(canonical).second)
            result.push_back(std::move(canonical));
    }
    return result;
}

std::vector<QString> DocumentPresentation::carriedAttachmentIDs(const std::vector<QString>& ids,
                                                                const DocumentFieldOptions& options)
{
    std::vector<QString> result;
    std::set<QString> seen;
    for (const auto& id : ids) {
        // An id with an option is left out. The rest are returned as stored, not as their alias,
        // so duplicates are judged on the stored spelling.
        if (attachmentsOption(attachmentsCanonicalID(id, options), options))
            continue;
        if (seen.insert(id).second)
            result.push_back(id);
    }
    return result;
}

std::vector<DocumentAttachmentTile> DocumentPresentation::attachmentTiles(
    const DocumentValue& value, const std::vector<DocumentAttachment>& details, const DocumentFieldOptions& options)
{
    if (value.state != DocumentValueState::answered)
        return {};
    std::vector<DocumentAttachmentTile> tiles;
    // Stored ids are unique among the tiles, but two different ids with the same alias still give
    // two tiles.
    std::set<QString> seen;
    for (const auto& id : value.data.strings()) {
        if (!seen.insert(id).second)
            continue;
        // An exact valueId match anywhere in the details wins. The attachment's own id is tried
        // only after that, with case ignored on both sides.
        auto attachment = std::find_if(details.begin(), details.end(),
                                       [&](const DocumentAttachment& a) { return a.valueId == id; });
        if (attachment == details.end()) {
            const QString lowered = id.toLower();
            attachment = std::find_if(details.begin(), details.end(), [&](const DocumentAttachment& a) {
                return a.id && a.id->toString(QUuid::WithoutBraces).toLower() == lowered;
            });
        }
        const bool hasAttachment = attachment != details.end();
        const QString canonical = attachmentsCanonicalID(id, options);
        const auto* option = attachmentsOption(canonical, options);

        DocumentAttachmentTile tile;
        tile.id = id;
        if (hasAttachment && attachment->title)
            tile.name = *attachment->title;
        else if (option)
            tile.name = option->label;
        else
            tile.name = QStringLiteral("Attachment");
        // The option's photo is consulted only when no details were found, and then by the
        // canonical id.
        tile.evidence = hasAttachment ? attachment->evidence() : optionEvidence(canonical, options);
        if (hasAttachment)
            tile.source = attachment->linkedSourceTitle();
        tile.unavailable = hasAttachment && attachment->status == DocumentAttachmentStatus::unavailable;
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

std::optional<DocumentEvidence> DocumentPresentation::optionEvidence(const QString& id,
                                                                     const DocumentFieldOptions& options)
{
    // Both conditions must hold: a photo revision stored under exactly this id, and an id that
    // reads as a UUID, since the evidence needs one for its source. No alias is applied here.
    const auto photo = options.attachmentPhotos.find(id);
    if (photo == options.attachmentPhotos.end())
        return std::nullopt;
    const auto uuid = attachmentsUUID(id);
    if (!uuid)
        return std::nullopt;
    DocumentEvidence evidence;
    evidence.id = *uuid;
    evidence.locator.sourceKind = DocumentSourceKind::media;
    evidence.locator.sourceId = *uuid;
    evidence.locator.sourceRevision = photo->second;
    evidence.relationship = DocumentEvidenceRelationship::supports;
    evidence.status = DocumentEvidenceStatus::available;
    evidence.mediaType = QStringLiteral("photo");
    if (const auto* option = attachmentsOption(id, options))
        evidence.sourceTitle = option->label;
    return evidence;
}

std::optional<DocumentEvidence> DocumentPresentation::headerPhoto(const DocumentItem& item)
{
    if (item.definition.type == DocumentComponentKind::attachments)
        return std::nullopt;
    // Photos already attached to the item are skipped, so the result is the first remaining photo
    // in evidence order that is not unavailable.
    std::set<QUuid> attached;
    for (const auto& attachment : item.attachments()) {
        if (attachment.id)
            attached.insert(*attachment.id);
    }
    for (const auto& evidence : item.evidence) {
        if (evidence.mediaType == u"photo" && evidence.status != DocumentEvidenceStatus::unavailable
            && !attached.contains(evidence.locator.sourceId))
            return evidence;
    }
    return std::nullopt;
}

std::vector<DocumentEvidence> DocumentPresentation::withoutAttachedPhotos(
    const std::vector<DocumentEvidence>& evidence, const std::vector<DocumentAttachment>& attachments)
{
    const auto attachedTo = [](const DocumentEvidence& e, const DocumentAttachment& a) {
        if (!a.id || *a.id != e.locator.sourceId)
            return false;
        // The narrowest place named by the evidence decides: its cell, else its row, else the
        // item. Evidence for a row thus matches an attachment in any cell of that row, while
        // evidence for the item itself matches an attachment without a cell.
        if (e.cellId)
            return a.cellId == e.cellId;
        if (e.rowId)
            return a.rowId == e.rowId;
        return !a.cellId.has_value();
    };
    std::vector<DocumentEvidence> result;
    for (const auto& e : evidence) {
        // Evidence from another kind of source stays even if its id equals an attachment's.
        const bool attached = e.locator.sourceKind == DocumentSourceKind::media
                              && std::any_of(attachments.begin(), attachments.end(),
                                             [&](const DocumentAttachment& a) { return attachedTo(e, a); });
        if (!attached)
            result.push_back(e);
    }
    return result;
}

} // namespace KestraneDocuments
