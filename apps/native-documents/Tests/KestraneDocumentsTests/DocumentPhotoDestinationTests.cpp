/*
 * Checks how a photo destination turns ids to attach or detach into one document change. A
 * destination names an item, a cell of a table row, or a row still to be created; changing()
 * resolves it against a snapshot and gives back either a SetValue with the whole new list or an
 * AddRow. Tables of cases cover merging, limits and destinations that lead nowhere, and the last
 * tests cover the coded form and the order of table columns. Refusals are compared as short words,
 * so "inactive" can be told from a contract code.
 */
#include "DocumentAttachmentTestSupport.h"
#include "DocumentTestSupport.h"

#include <KestraneDocuments/DocumentEvidence/DocumentPhotoDestination.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/JSONCoding.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace KestraneDocuments;
using namespace KestraneDocumentsTests;
using namespace DocumentTestSupport;

const QUuid photoDestinationItem = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid photoDestinationTable = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
const QUuid photoDestinationRow = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));
const QUuid photoDestinationNoteCell = QUuid::fromString(QStringLiteral("44444444-4444-4444-8444-444444444444"));
const QUuid photoDestinationPhotoCell = QUuid::fromString(QStringLiteral("55555555-5555-4555-8555-555555555555"));
const QUuid photoDestinationNewRow = QUuid::fromString(QStringLiteral("66666666-6666-4666-8666-666666666666"));

// The ids a change writes, or "<unanswered>" for the empty value.
std::vector<QString> photoDestinationWritten(const DocumentValue& value)
{
    if (value.state == DocumentValueState::unanswered && value.data == DocumentJSON::null())
        return {QStringLiteral("<unanswered>")};
    return value.data.strings();
}

// Turns a refusal into text for the tables. The inactive kind gets its own word, others give their
// code, and an exception of another type passes through and fails the test.
std::string photoDestinationOutcome(const std::function<void()>& body)
{
    try {
        body();
    } catch (const DocumentContractError& e) {
        return e.kind() == DocumentContractError::Kind::inactive ? "inactive" : e.code();
    }
    return "ok";
}

} // namespace

TEST(DocumentPhotoDestination, ItemMergesRewriteTheWholeListCanonically)
{
    // Keys and values are in lower case; ids are lowered before the lookup, so "B-ALIAS" also
    // leads to "b".
    const std::map<QString, QString> aliases{{QStringLiteral("b-alias"), QStringLiteral("b")}};
    struct Case {
        const char* name;
        std::vector<QString> held;
        std::optional<std::int64_t> maxCount;
        std::vector<QString> adding;
        std::set<QString> removing;
        std::string outcome;
        std::vector<QString> written;
    };
    // Held ids are lowered, mapped through the aliases and freed of repeats, even when nothing is
    // added or removed. Removal comes before adding: from a, c with a in both sets, a goes first
    // and returns at the end, giving c, a. The limit refuses only a list that is too long and also
    // longer than before. With four held and a limit of 3, swapping one still gives four and
    // passes, while one more gives five and fails.
    const std::vector<Case> cases{
        {"attach", {QStringLiteral("a")}, 5, {QStringLiteral("c")}, {}, "ok", {QStringLiteral("a"), QStringLiteral("c")}},
        {"already held in another case", {QStringLiteral("a"), QStringLiteral("B")}, 5, {QStringLiteral("A")}, {}, "ok",
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"already held through an alias", {QStringLiteral("b"), QStringLiteral("a")}, 5, {QStringLiteral("B-ALIAS")}, {}, "ok",
         {QStringLiteral("b"), QStringLiteral("a")}},
        {"held under an alias and repeated", {QStringLiteral("b-alias"), QStringLiteral("B")}, 5, {}, {}, "ok",
         {QStringLiteral("b")}},
        {"detach the last", {QStringLiteral("a")}, 5, {}, {QStringLiteral("A")}, "ok", {QStringLiteral("<unanswered>")}},
        {"detach through an alias", {QStringLiteral("b"), QStringLiteral("a")}, 5, {}, {QStringLiteral("b-alias")}, "ok",
         {QStringLiteral("a")}},
        {"added and removed ends attached at the end", {QStringLiteral("a"), QStringLiteral("c")}, 5, {QStringLiteral("a")},
         {QStringLiteral("a")}, "ok", {QStringLiteral("c"), QStringLiteral("a")}},
        {"exactly the limit", {QStringLiteral("a"), QStringLiteral("b")}, 3, {QStringLiteral("c")}, {}, "ok",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"one over the limit", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 3, {QStringLiteral("d")}, {},
         "attachment_limit", {}},
        // A template that lowered the limit must not lock the photos in.
        {"over a lowered limit, detaching one",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")}, 3, {},
         {QStringLiteral("e")}, "ok", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {"over a lowered limit, attaching one more",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}, 3, {QStringLiteral("e")}, {},
         "attachment_limit", {}},
        {"over a lowered limit, attaching one held",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}, 3, {QStringLiteral("A")}, {},
         "ok", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {"over a lowered limit, swapping one",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}, 3, {QStringLiteral("e")},
         {QStringLiteral("a")}, "ok", {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")}},
        {"no limit", {QStringLiteral("a")}, std::nullopt, {QStringLiteral("b")}, {}, "ok",
         {QStringLiteral("a"), QStringLiteral("b")}},
    };
    for (const Case& c : cases) {
        const DocumentSnapshot snapshot = photoSnapshot({photoItem(photoDestinationItem, c.held, c.maxCount)});
        const DocumentPhotoDestination destination{photoDestinationItem, {}, {}, {}, {}};
        // Filled inside the lambda and read after it; it stays empty when changing() throws.
        std::optional<DocumentChange> change;
        EXPECT_EQ(photoDestinationOutcome([&] { change = destination.changing(c.adding, c.removing, aliases, snapshot); }),
                  c.outcome)
            << c.name;
        // A refused case has no change to look at, and its outcome was already compared above.
        if (!change)
            continue;
        const auto* set = change->as<DocumentChange::SetValue>();
        ASSERT_NE(set, nullptr) << c.name;
        EXPECT_EQ(set->itemId, photoDestinationItem);
        // A change to the item itself must carry no row, no cell and no proposal.
        EXPECT_FALSE(set->rowId || set->cellId || set->proposalOperationId) << c.name;
        // The revision sent is the one the snapshot holds, so an edit made in between can be
        // noticed.
        EXPECT_EQ(set->expectedValueRevision, 3) << c.name;
        EXPECT_EQ(photoDestinationWritten(set->value), c.written) << c.name;
    }
}

TEST(DocumentPhotoDestination, AStringValueCountsAsNoPhotos)
{
    // The value is replaced by a single string where a list is expected. It is read as no photos,
    // so "a" is dropped and not carried into the new list.
    DocumentItem item = photoItem(photoDestinationItem, {});
    item.value = DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(QStringLiteral("a"))};
    const DocumentChange change = DocumentPhotoDestination::adding({QStringLiteral("B")},
                                                                   DocumentPhotoDestination{photoDestinationItem, {}, {}, {}, {}},
                                                                   photoSnapshot({item}));
    EXPECT_EQ(change.as<DocumentChange::SetValue>()->value.data.strings(), std::vector<QString>{QStringLiteral("b")});
}

TEST(DocumentPhotoDestination, AddingNeedsIdsAndMapsNoAliases)
{
    // The item holds no photos, so what is written comes from the added ids alone.
    const DocumentSnapshot snapshot = photoSnapshot({photoItem(photoDestinationItem, {})});
    const DocumentPhotoDestination item{photoDestinationItem, {}, {}, {}, {}};
    EXPECT_EQ(photoDestinationOutcome([&] { DocumentPhotoDestination::adding({}, item, snapshot); }), "inactive");
    // Without looking at the snapshot: an unknown item fails the same way.
    EXPECT_EQ(photoDestinationOutcome([&] { DocumentPhotoDestination::adding({}, {QUuid::createUuid()}, snapshot); }),
              "inactive");
    // adding() takes no alias map, so "B-ALIAS" is only lowered to "b-alias" and not turned into
    // "b".
    const DocumentChange change = DocumentPhotoDestination::adding({QStringLiteral("B-ALIAS"), QStringLiteral("C")}, item, snapshot);
    EXPECT_EQ(change.as<DocumentChange::SetValue>()->value.data.strings(),
              (std::vector<QString>{QStringLiteral("b-alias"), QStringLiteral("c")}));
}

TEST(DocumentPhotoDestination, CellsAndNewRows)
{
    // The row stands at position 5 and its photo cell holds "X" in upper case, so the tests below
    // can see both the next position and the rewriting of held ids.
    const DocumentItem table = photoTable(
        photoDestinationTable, {photoRow(photoDestinationRow, 5, photoDestinationNoteCell, photoDestinationPhotoCell, {QStringLiteral("X")})});
    const DocumentSnapshot snapshot = photoSnapshot({table});

    // An existing cell, named by its id or by its column.
    for (const DocumentPhotoDestination& destination :
         {DocumentPhotoDestination{photoDestinationTable, photoDestinationRow, photoDestinationPhotoCell, {}, {}},
          DocumentPhotoDestination{photoDestinationTable, photoDestinationRow, {}, {}, QStringLiteral("photos")},
          // A new-row destination whose row now exists edits that row.
          DocumentPhotoDestination{photoDestinationTable, {}, {}, photoDestinationRow, QStringLiteral("photos")}}) {
        // The three ways of naming the cell must give the same change. The third matters when a
        // row was created by an earlier attempt: the same destination then edits that row and does
        // not add it twice.
        const DocumentChange change = destination.changing({QStringLiteral("Y")}, {}, {}, snapshot);
        const auto* set = change.as<DocumentChange::SetValue>();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->rowId, photoDestinationRow);
        EXPECT_EQ(set->cellId, photoDestinationPhotoCell);
        // The revision of the cell is sent here, while adding a row sends the 7 of the table;
        // mixing them up would show.
        EXPECT_EQ(set->expectedValueRevision, 4);
        EXPECT_EQ(set->value.data.strings(), (std::vector<QString>{QStringLiteral("x"), QStringLiteral("y")}));
        const auto field = destination.field(snapshot);
        // The limit of the column is 2, and x with y just reaches it.
        EXPECT_EQ(field.definition.maxCount, 2);
    }

    // A new row after positions 0 and 5 comes at 6 with a cell per column.
    DocumentItem two = table;
    // A second row at position 0 separates two ways of counting: the highest position plus one is
    // 6, while the number of rows is 2.
    two.rows.insert(two.rows.begin(), photoRow(QUuid::createUuid(), 0, QUuid::createUuid(), QUuid::createUuid(), {}));
    const DocumentPhotoDestination fresh{photoDestinationTable, {}, {}, photoDestinationNewRow, QStringLiteral("photos")};
    const DocumentChange added = fresh.changing({QStringLiteral("P")}, {}, {}, photoSnapshot({two}));
    const auto* addRow = added.as<DocumentChange::AddRow>();
    ASSERT_NE(addRow, nullptr);
    EXPECT_EQ(addRow->itemId, photoDestinationTable);
    EXPECT_EQ(addRow->expectedValueRevision, 7);
    // The id of the new row comes from the destination and is not drawn anew, so a later call can
    // recognise the row.
    EXPECT_EQ(addRow->row.id, photoDestinationNewRow);
    EXPECT_EQ(addRow->row.position, 6);
    ASSERT_EQ(addRow->row.cells.size(), 2u);
    EXPECT_EQ(addRow->row.cells[0].columnKey, "note");
    // Columns other than the target get a cell with the default value, so the new row is complete
    // from the start.
    EXPECT_EQ(addRow->row.cells[0].value, DocumentValue{});
    EXPECT_EQ(addRow->row.cells[1].value.data.strings(), std::vector<QString>{QStringLiteral("p")});
    EXPECT_EQ(addRow->row.cells[1].revision, 0);
    // Cell ids are made for the new row and must differ, as changes address a cell by its id.
    EXPECT_NE(addRow->row.cells[0].id, addRow->row.cells[1].id);
    // No rows at all: position 0. The field of a row to come is empty.
    const DocumentChange first = fresh.changing({QStringLiteral("P")}, {}, {}, photoSnapshot({photoTable(photoDestinationTable, {})}));
    // With no row there is no highest position to add one to, so counting starts at 0.
    EXPECT_EQ(first.as<DocumentChange::AddRow>()->row.position, 0);
    EXPECT_EQ(fresh.field(photoSnapshot({photoTable(photoDestinationTable, {})})).value, DocumentValue{});
}

TEST(DocumentPhotoDestination, DestinationsThatNameNothingAreInactive)
{
    // Each variant changes one property of an item that would otherwise accept a photo, so the
    // refusal can be traced to that property.
    DocumentItem hidden = photoItem(photoDestinationItem, {});
    hidden.hidden = true;
    DocumentItem inactive = photoItem(photoDestinationItem, {});
    inactive.active = false;
    DocumentItem full = photoTable(photoDestinationTable, {photoRow(photoDestinationRow, 0, photoDestinationNoteCell,
                                                                    photoDestinationPhotoCell, {})});
    // One row is present and one is allowed, so a second cannot be added.
    full.definition.maxRows = 1;
    const DocumentItem table = photoTable(photoDestinationTable, {photoRow(photoDestinationRow, 0, photoDestinationNoteCell,
                                                                         photoDestinationPhotoCell, {})});
    struct Case {
        const char* name;
        DocumentItem item;
        DocumentPhotoDestination destination;
        std::vector<QString> adding;
    };
    // The cases follow the steps of resolving a destination: the item must be in the snapshot,
    // shown and active, the row must exist, and the cell or column must take photos. A table item
    // without any row is refused, as is a row with neither cell nor column named. A new row also
    // needs at least one id, even though its column is right.
    const std::vector<Case> cases{
        {"unknown item", photoItem(QUuid::createUuid(), {}), {photoDestinationItem, {}, {}, {}, {}}, {QStringLiteral("a")}},
        {"hidden item", hidden, {photoDestinationItem, {}, {}, {}, {}}, {QStringLiteral("a")}},
        {"inactive item", inactive, {photoDestinationItem, {}, {}, {}, {}}, {QStringLiteral("a")}},
        {"item that is a table", table, {photoDestinationTable, {}, {}, {}, {}}, {QStringLiteral("a")}},
        {"unknown row", table, {photoDestinationTable, QUuid::createUuid(), {}, {}, QStringLiteral("photos")}, {QStringLiteral("a")}},
        {"cell of a note column", table, {photoDestinationTable, photoDestinationRow, photoDestinationNoteCell, {}, {}},
         {QStringLiteral("a")}},
        {"no cell named", table, {photoDestinationTable, photoDestinationRow, {}, {}, {}}, {QStringLiteral("a")}},
        {"new row without a column", table, {photoDestinationTable, {}, {}, photoDestinationNewRow, {}}, {QStringLiteral("a")}},
        {"new row in a note column", table, {photoDestinationTable, {}, {}, photoDestinationNewRow, QStringLiteral("note")},
         {QStringLiteral("a")}},
        {"new row without ids", table, {photoDestinationTable, {}, {}, photoDestinationNewRow, QStringLiteral("photos")}, {}},
        {"new row at the row limit", full, {photoDestinationTable, {}, {}, photoDestinationNewRow, QStringLiteral("photos")},
         {QStringLiteral("a")}},
    };
    for (const Case& c : cases) {
        // The snapshot holds just the item of the case, so the "unknown item" case really finds no
        // match for its id.
        const DocumentSnapshot snapshot = photoSnapshot({c.item});
        EXPECT_EQ(photoDestinationOutcome([&] { c.destination.changing(c.adding, {}, {}, snapshot); }), "inactive") << c.name;
    }
}

TEST(DocumentPhotoDestination, CodedFormUsesUpperCaseIDs)
{
    // All optional parts but the row are set, which shows in one go that present ones are written
    // and the absent one is left out.
    const DocumentPhotoDestination destination{photoDestinationTable, std::nullopt, photoDestinationPhotoCell,
                                               photoDestinationNewRow, QStringLiteral("photos")};
    // The capitals meant here are those of the keys, such as itemID and newRowID. These ids
    // consist of digits, so the text does not show how letters in an id are written.
    EXPECT_EQ(KestraneFoundation::encodeJSONBytes(destination),
              R"({"itemID":"22222222-2222-4222-8222-222222222222","cellID":"55555555-5555-4555-8555-555555555555",)"
              R"("newRowID":"66666666-6666-4666-8666-666666666666","columnKey":"photos"})");
    // A null row reads the same as a missing one, so the result equals the destination that was
    // encoded without it.
    const auto read = KestraneFoundation::decodeJSON<DocumentPhotoDestination>(
        jsonText(R"({"itemID":"22222222-2222-4222-8222-222222222222","rowID":null,)"
                 R"("cellID":"55555555-5555-4555-8555-555555555555","newRowID":"66666666-6666-4666-8666-666666666666",)"
                 R"("columnKey":"photos"})"));
    EXPECT_EQ(read, destination);
    // The item is the one required part: a destination without it is refused, and so is an id that
    // does not parse.
    EXPECT_THROW(KestraneFoundation::decodeJSON<DocumentPhotoDestination>(jsonText(R"({"rowID":null})")),
                 KestraneFoundation::JSONDecodingError);
    EXPECT_THROW(KestraneFoundation::decodeJSON<DocumentPhotoDestination>(jsonText(R"({"itemID":"not a uuid"})")),
                 KestraneFoundation::JSONDecodingError);
}

TEST(DocumentEntryPresentation, AttachmentColumnsComeLast)
{
    DocumentDefinition definition = photoTable(photoDestinationTable, {}).definition;
    // Moves the first column to the end, which puts photos in front of note, and count is then
    // appended. The input order is photos, note, count, so returning the columns untouched would
    // fail.
    std::rotate(definition.columns->begin(), definition.columns->begin() + 1, definition.columns->end());
    DocumentDefinition number;
    number.type = DocumentComponentKind::integer;
    definition.columns->push_back(DocumentColumn{QStringLiteral("count"), QStringLiteral("Count"), number});
    std::vector<QString> keys;
    for (const DocumentColumn& column : DocumentEntryPresentation::columns(definition))
        keys.push_back(column.key);
    // Only the photo column moves to the end; note and count keep their order between them.
    EXPECT_EQ(keys, (std::vector<QString>{QStringLiteral("note"), QStringLiteral("count"), QStringLiteral("photos")}));
    // A definition without columns gives an empty list and no error.
    EXPECT_TRUE(DocumentEntryPresentation::columns(DocumentDefinition{}).empty());
}
