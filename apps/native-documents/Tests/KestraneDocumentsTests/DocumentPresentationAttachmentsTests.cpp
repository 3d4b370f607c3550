/*
 * Exercises the DocumentPresentation functions that resolve attachment ids, build attachment
 * tiles, derive evidence from options, pick a header photo and filter out photos already attached.
 * One set of options links ids to labels, aliases and photo revisions, and the builders create
 * values, evidence and attachments with chosen links between them. The tests then check which link
 * wins when several could apply, and what remains when none does. The options are returned by
 * value, so a test that changes them does not affect the others.
 */
#include <KestraneDocuments/DocumentModels/DocumentFieldOptions.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>

#include <gtest/gtest.h>

using KestraneDocuments::DocumentAttachment;
using KestraneDocuments::DocumentAttachmentDetails;
using KestraneDocuments::DocumentAttachmentStatus;
using KestraneDocuments::DocumentAttachmentTile;
using KestraneDocuments::DocumentComponentKind;
using KestraneDocuments::DocumentEvidence;
using KestraneDocuments::DocumentEvidenceStatus;
using KestraneDocuments::DocumentFieldOptions;
using KestraneDocuments::DocumentItem;
using KestraneDocuments::DocumentJSON;
using KestraneDocuments::DocumentPresentation;
using KestraneDocuments::DocumentSourceKind;
using KestraneDocuments::DocumentValue;
using KestraneDocuments::DocumentValueState;

namespace {

const QString attachmentsPhotoA = QStringLiteral("1a000000-0000-4000-8000-00000000000a");
const QString attachmentsPhotoB = QStringLiteral("1a000000-0000-4000-8000-00000000000b");

DocumentFieldOptions attachmentsTestOptions()
{
    DocumentFieldOptions options;
    options.attachments = {{attachmentsPhotoA, QStringLiteral("Slab photo")}, {QStringLiteral("media-2"), QStringLiteral("Crane")}};
    // Two aliases lead to the same photo, so a list holding both must collapse to one id.
    options.attachmentAliases = {{QStringLiteral("old-a"), attachmentsPhotoA}, {QStringLiteral("older-a"), attachmentsPhotoA}};
    // Only photo A has a photo entry; "media-2" has just a label.
    options.attachmentPhotos = {{attachmentsPhotoA, 4}};
    return options;
}

DocumentValue attachmentsTestValue(DocumentValueState state, const std::vector<QString>& ids)
{
    DocumentJSON::Array array;
    for (const auto& id : ids)
        array.push_back(DocumentJSON::fromString(id));
    return {state, DocumentJSON::fromArray(std::move(array))};
}

// Each call draws a new random id, so two pieces of evidence for one source remain distinct.
DocumentEvidence attachmentsTestEvidence(const QString& source, DocumentSourceKind kind = DocumentSourceKind::media)
{
    DocumentEvidence evidence;
    evidence.id = QUuid::createUuid();
    evidence.locator.sourceKind = kind;
    evidence.locator.sourceId = QUuid(source);
    evidence.mediaType = QStringLiteral("photo");
    return evidence;
}

// The "value-" prefix keeps the value id different from the UUID text, so a match by UUID cannot
// pass for a match by value id.
DocumentAttachment attachmentsTestAttachment(const QString& id)
{
    DocumentAttachment attachment;
    attachment.id = QUuid(id);
    attachment.valueId = QStringLiteral("value-") + id;
    return attachment;
}

} // namespace

TEST(DocumentPresentationAttachmentsTests, CanonicalAndCarriedIDs)
{
    const auto options = attachmentsTestOptions();
    // Aliases match regardless of case: "old-a", "OLDER-A" and the photo's own id all become photo
    // A, listed once. The unknown "Media-9" keeps its spelling and its repeat is dropped.
    EXPECT_EQ(DocumentPresentation::attachmentIDs({"old-a", "OLDER-A", "Media-9", attachmentsPhotoA, "Media-9"}, options),
              (std::vector<QString>{attachmentsPhotoA, "Media-9"}));
    // Ids that resolve to an option, directly or by alias, are left out. The rest are compared
    // with case, so "Carried" and "carried" both stay.
    EXPECT_EQ(DocumentPresentation::carriedAttachmentIDs({"OLD-A", "media-2", "Carried", "carried", "Carried"}, options),
              (std::vector<QString>{"Carried", "carried"}));
}

TEST(DocumentPresentationAttachmentsTests, Tiles)
{
    const auto options = attachmentsTestOptions();
    // An invalid value gives no tiles, even though "media-2" is a known option.
    EXPECT_TRUE(DocumentPresentation::attachmentTiles(attachmentsTestValue(DocumentValueState::invalid, {"media-2"}), {},
                                                      options)
                    .empty());

    auto titled = attachmentsTestAttachment(attachmentsPhotoB);
    titled.title = QStringLiteral("Rebar");
    titled.status = DocumentAttachmentStatus::processing;
    titled.sourceTitle = QStringLiteral("Morning walk");
    auto unavailable = attachmentsTestAttachment(QStringLiteral("1a000000-0000-4000-8000-0000000000cc"));
    // Replaces the prefixed value id so that the id "media-2" in the value finds this attachment.
    unavailable.valueId = QStringLiteral("media-2");
    unavailable.status = DocumentAttachmentStatus::unavailable;

    // The lower-cased UUID of an attachment finds it although its value id differs.
    const QString byUUID = attachmentsPhotoB.toLower();
    const auto tiles = DocumentPresentation::attachmentTiles(
        attachmentsTestValue(DocumentValueState::answered, {byUUID, "media-2", "old-a", "loose", byUUID}),
        {titled, unavailable}, options);
    // Five ids give four tiles in the order of the value, because the second byUUID is dropped.
    ASSERT_EQ(tiles.size(), 4u);

    EXPECT_EQ(tiles[0].id, byUUID);
    EXPECT_EQ(tiles[0].name, "Rebar");
    EXPECT_EQ(tiles[0].evidence, titled.evidence());
    EXPECT_EQ(tiles[0].source, titled.linkedSourceTitle());
    // The status is processing, which does not count as unavailable.
    EXPECT_FALSE(tiles[0].unavailable);

    // Found by value id; an untitled attachment takes the option's label.
    EXPECT_EQ(tiles[1].name, "Crane");
    EXPECT_TRUE(tiles[1].unavailable);

    // Without attachment: the alias resolves to the option and its photo.
    EXPECT_EQ(tiles[2].id, "old-a");
    EXPECT_EQ(tiles[2].name, "Slab photo");
    EXPECT_EQ(tiles[2].evidence, DocumentPresentation::optionEvidence(attachmentsPhotoA, options));
    EXPECT_EQ(tiles[2].source, std::nullopt);

    // With neither attachment nor option, the tile gets a generic name and no evidence, yet is not
    // marked unavailable.
    EXPECT_EQ(tiles[3], (DocumentAttachmentTile{"loose", "Attachment", std::nullopt, std::nullopt, false}));
}

TEST(DocumentPresentationAttachmentsTests, OptionEvidence)
{
    auto options = attachmentsTestOptions();
    const auto evidence = DocumentPresentation::optionEvidence(attachmentsPhotoA, options);
    ASSERT_TRUE(evidence);
    DocumentEvidence expected;
    // The evidence id is the photo's own UUID rather than a random one, so repeated calls give
    // equal results, which the tile test relies on.
    expected.id = QUuid(attachmentsPhotoA);
    expected.locator.sourceKind = DocumentSourceKind::media;
    expected.locator.sourceId = QUuid(attachmentsPhotoA);
    expected.locator.sourceRevision = 4;
    expected.mediaType = QStringLiteral("photo");
    expected.sourceTitle = QStringLiteral("Slab photo");
    EXPECT_EQ(*evidence, expected);

    const QString upper = attachmentsPhotoB.toUpper();
    // Replaces the whole set, so photo A is now listed only under its braced spelling.
    options.attachmentPhotos = {{upper, 2}, {QStringLiteral("media-2"), 1},
                                {QStringLiteral("{") + attachmentsPhotoA + u'}', 1}};
    const auto unlisted = DocumentPresentation::optionEvidence(upper, options);
    ASSERT_TRUE(unlisted);
    EXPECT_EQ(unlisted->locator.sourceId, QUuid(attachmentsPhotoB));
    // Photo B has no label among the options; evidence is still returned, just without a title.
    EXPECT_EQ(unlisted->sourceTitle, std::nullopt);
    // A photo entry exists, but the id is not a UUID and cannot serve as a source id.
    EXPECT_EQ(DocumentPresentation::optionEvidence("media-2", options), std::nullopt);
    // QUuid can parse the braced form, yet it is refused here. The next check shows that the
    // braced entry does not answer for the plain id either.
    EXPECT_EQ(DocumentPresentation::optionEvidence(QStringLiteral("{") + attachmentsPhotoA + u'}', options), std::nullopt);
    EXPECT_EQ(DocumentPresentation::optionEvidence(attachmentsPhotoA, options), std::nullopt);
}

TEST(DocumentPresentationAttachmentsTests, HeaderPhotoAndAttachedPhotos)
{
    const QString other = QStringLiteral("1a000000-0000-4000-8000-0000000000dd");
    DocumentItem item;
    item.definition.type = DocumentComponentKind::note;
    auto own = attachmentsTestEvidence(attachmentsPhotoA);
    auto gone = attachmentsTestEvidence(attachmentsPhotoB);
    gone.status = DocumentEvidenceStatus::unavailable;
    auto video = attachmentsTestEvidence(other);
    video.mediaType = QStringLiteral("video");
    const auto next = attachmentsTestEvidence(other);
    item.evidence = {own, gone, video, next};
    item.attachmentDetails = DocumentAttachmentDetails{{attachmentsTestAttachment(attachmentsPhotoA)}};
    // The first three are passed over in turn: own is already attached, gone is unavailable and
    // video is not a photo. Video and next share a source, so only the media type separates them.
    EXPECT_EQ(DocumentPresentation::headerPhoto(item), next);
    item.definition.type = DocumentComponentKind::attachments;
    // The evidence is unchanged; an attachments item has no header photo at all.
    EXPECT_EQ(DocumentPresentation::headerPhoto(item), std::nullopt);

    const QUuid row = QUuid::createUuid();
    const QUuid cell = QUuid::createUuid();
    auto attachment = attachmentsTestAttachment(attachmentsPhotoA);
    attachment.rowId = row;
    auto inCell = attachmentsTestAttachment(attachmentsPhotoB);
    inCell.cellId = cell;

    const auto transcript = attachmentsTestEvidence(attachmentsPhotoA, DocumentSourceKind::transcript);
    const auto bare = attachmentsTestEvidence(attachmentsPhotoA);
    auto onOtherRow = attachmentsTestEvidence(attachmentsPhotoA);
    onOtherRow.rowId = QUuid::createUuid();
    auto onRow = attachmentsTestEvidence(attachmentsPhotoA);
    onRow.rowId = row;
    auto onCell = attachmentsTestEvidence(attachmentsPhotoB);
    onCell.cellId = cell;
    // The row deliberately matches nothing, to show that a matching cell is enough.
    onCell.rowId = QUuid::createUuid();
    const auto bareB = attachmentsTestEvidence(attachmentsPhotoB); // its attachment sits in a cell

    // The attachment for photo A sits on a row: it removes bare, which names no place, and onRow,
    // but not onOtherRow. The one for photo B sits in a cell and removes onCell, while bareB stays
    // because it names no cell. The transcript stays because its source is not media, although the
    // source id matches.
    EXPECT_EQ(DocumentPresentation::withoutAttachedPhotos({transcript, bare, onOtherRow, onRow, onCell, bareB},
                                                          {attachment, inCell}),
              (std::vector{transcript, onOtherRow, bareB}));
}
