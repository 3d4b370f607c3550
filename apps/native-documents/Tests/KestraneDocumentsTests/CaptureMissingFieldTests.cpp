/*
 * These tests pin down how a document snapshot is turned into a list of required places still
 * unanswered, and how a selection walks that list. Small builders make items, cells, rows, groups
 * and sections with numbered IDs, so a test can state an expected ID by its number. Snapshots go
 * through the listing, the editor check and the content check, while the selection tests use bare
 * lists that need no snapshot. Most cases sit in tables whose name is printed on failure. The last
 * tests cover the nouns for undelivered rows, the reveal flag's signal and the merging of
 * preference values.
 */
#include <KestraneDocuments/CaptureActivity/CaptureMissingField.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

#include <gtest/gtest.h>

#include <QSignalSpy>

using KestraneDocuments::CaptureDocumentReveal;
using KestraneDocuments::CaptureFieldBounds;
using KestraneDocuments::CaptureMissingField;
using KestraneDocuments::CaptureMissingSelection;
using KestraneDocuments::CaptureNavigationReady;
using KestraneDocuments::DocumentCell;
using KestraneDocuments::DocumentColumn;
using KestraneDocuments::DocumentComponentKind;
using KestraneDocuments::DocumentItem;
using KestraneDocuments::DocumentJSON;
using KestraneDocuments::DocumentRow;
using KestraneDocuments::DocumentSection;
using KestraneDocuments::DocumentSnapshot;
using KestraneDocuments::DocumentValue;
using KestraneDocuments::DocumentValueOwner;
using KestraneDocuments::DocumentValueState;
using KestraneDocuments::NotSentNoun;

namespace {

// Pads n with zeros to twelve decimal digits, so the same number gives the same ID wherever it is
// used: 20 ends in 000000000020. Tests rely on this to compare IDs without keeping the built
// objects.
QUuid missingTestID(int n)
{
    return QUuid(QStringLiteral("0e000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

DocumentValue missingTestAnswer(DocumentJSON data)
{
    return {DocumentValueState::answered, std::move(data)};
}

// An owner is set only when the value is answered, because the content check ignores an answer
// without an owner. The position defaults to 0, so tests that depend on order must pass it.
DocumentItem missingTestField(int n, bool required, DocumentValue value = DocumentValue::unanswered,
                              std::int64_t position = 0)
{
    DocumentItem item;
    item.id = missingTestID(n);
    item.title = QStringLiteral("Field %1").arg(n);
    item.position = position;
    item.active = true;
    item.definition.type = DocumentComponentKind::note;
    item.definition.required = required;
    item.value = std::move(value);
    if (item.value.state == DocumentValueState::answered)
        item.valueOwner = DocumentValueOwner::user;
    return item;
}

DocumentColumn missingTestColumn(const QString& key, bool required)
{
    DocumentColumn column;
    column.key = key;
    column.label = key.toUpper();
    column.definition.type = DocumentComponentKind::note;
    column.definition.required = required;
    return column;
}

// Like a field, a cell gets an owner only together with an answer. The key must equal a column's
// key for the cell to belong to that column.
DocumentCell missingTestCell(int n, const QString& key, DocumentValue value = DocumentValue::unanswered)
{
    DocumentCell cell;
    cell.id = missingTestID(n);
    cell.columnKey = key;
    cell.value = std::move(value);
    if (cell.value.state == DocumentValueState::answered)
        cell.owner = DocumentValueOwner::evaluator;
    return cell;
}

DocumentRow missingTestRow(int n, std::int64_t position, std::vector<DocumentCell> cells)
{
    return {missingTestID(n), position, std::move(cells)};
}

// By default column a is required and column b is optional, so a row with both cells unanswered
// can contribute one missing entry, for a. The group is marked answered after the field builder
// has run, which means its own valueOwner stays unset; the tests vary rows and cells rather than
// the group's value.
DocumentItem missingTestGroup(int n, bool required, std::optional<std::int64_t> minRows, std::vector<DocumentRow> rows,
                              std::vector<DocumentColumn> columns = {missingTestColumn(QStringLiteral("a"), true),
                                                                     missingTestColumn(QStringLiteral("b"), false)})
{
    DocumentItem item = missingTestField(n, required);
    item.definition.type = DocumentComponentKind::repeatableGroup;
    item.definition.columns = std::move(columns);
    item.definition.minRows = minRows;
    item.value = {DocumentValueState::answered, DocumentJSON()};
    item.rows = std::move(rows);
    return item;
}

DocumentSnapshot missingTestSnapshot(std::vector<DocumentSection> sections)
{
    DocumentSnapshot snapshot;
    snapshot.sections = std::move(sections);
    return snapshot;
}

// Adding 900 keeps section IDs apart from the low numbers the tests give to items, rows and cells.
DocumentSection missingTestSection(int n, std::int64_t position, std::vector<DocumentItem> items)
{
    DocumentSection section;
    section.id = missingTestID(900 + n);
    section.title = QStringLiteral("Section %1").arg(n);
    section.position = position;
    section.items = std::move(items);
    return section;
}

// Joins label and context into one string per entry, so a single comparison checks the wording,
// the number of entries and their order.
std::vector<QString> missingTestLabels(const std::vector<CaptureMissingField>& fields)
{
    std::vector<QString> labels;
    for (const auto& field : fields)
        labels.push_back(field.label + QStringLiteral(" | ") + field.context);
    return labels;
}

// Makes entries without a row or cell, so each one's identity is its item ID, starting at 500. An
// ID such as 999 is therefore absent from the short lists used here.
std::vector<CaptureMissingField> missingTestList(int count)
{
    std::vector<CaptureMissingField> fields;
    for (int i = 0; i < count; ++i)
        fields.push_back({missingTestID(500 + i), std::nullopt, std::nullopt, QString::number(i), {}});
    return fields;
}

} // namespace

TEST(CaptureMissingFieldTests, ListsUnansweredRequiredPlacesInDocumentOrder)
{
    // Both items are required and unanswered, so being hidden or inactive is the sole reason each
    // is left out.
    DocumentItem hidden = missingTestField(6, true);
    hidden.hidden = true;
    DocumentItem inactive = missingTestField(7, true);
    inactive.active = false;
    // Stored out of order: sections and items are listed by position.
    const DocumentSnapshot snapshot = missingTestSnapshot({
        missingTestSection(2, 2,
                           {missingTestField(3, true, DocumentValue::unanswered, 5),
                            missingTestField(4, true, missingTestAnswer(DocumentJSON::fromString(QString())), 1)}),
        missingTestSection(1, 1,
                           {missingTestField(2, true, DocumentValue::unanswered, 2),
                            missingTestField(1, false, DocumentValue::unanswered, 1), hidden, inactive,
                            missingTestField(8, true, {DocumentValueState::invalid, DocumentJSON::fromString(QStringLiteral("x"))}, 3),
                            missingTestField(9, true, {DocumentValueState::conflicting, DocumentJSON()}, 3),
                            missingTestField(10, true, {DocumentValueState::notApplicable, DocumentJSON()}, 3)}),
    });
    // Only the unanswered state is listed. Fields 4, 8, 9 and 10 are required too, but answered,
    // invalid, conflicting and notApplicable values each drop out, and field 1 drops out because
    // it is optional. That leaves field 2 from the section at position 1, then field 3 from the
    // section at position 2.
    const auto fields = CaptureMissingField::fields(snapshot);
    EXPECT_EQ(missingTestLabels(fields),
              (std::vector<QString>{QStringLiteral("Field 2 | Section 1"), QStringLiteral("Field 3 | Section 2")}));
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].id(), missingTestID(2));
    // An entry that comes from the listing is a missing answer, not an undelivered row, so the
    // flag stays false and the noun keeps the value item.
    EXPECT_FALSE(fields[0].notSent);
    EXPECT_EQ(fields[0].notSentNoun, NotSentNoun::item);

    // An unanswered optional field alone gives an empty list.
    EXPECT_TRUE(CaptureMissingField::fields(missingTestSnapshot({missingTestSection(1, 0, {missingTestField(1, false)})})).empty());
}

TEST(CaptureMissingFieldTests, GroupsGiveOneEntryForTooFewRowsElseTheirUnansweredRequiredCells)
{
    const auto answered = missingTestAnswer(DocumentJSON::fromString(QStringLiteral("done")));
    // A group short of rows is reported once, as itself, and its cells are not listed: with a
    // minimum of two and one row, the unanswered cell a adds nothing. Being required without a
    // minimum still demands a row. Once there are enough rows, only unanswered cells of required
    // columns count, and a row that has no cell for a required column, like row 11 with only b,
    // yields no entry.
    const struct {
        const char* name;
        DocumentItem group;
        std::vector<QString> expected;
    } cases[] = {
        {"required, no rows", missingTestGroup(1, true, std::nullopt, {}), {QStringLiteral("Field 1 | Section 1")}},
        {"min two, one row", missingTestGroup(1, false, 2, {missingTestRow(10, 0, {missingTestCell(20, QStringLiteral("a"))})}),
         {QStringLiteral("Field 1 | Section 1")}},
        {"optional, no rows", missingTestGroup(1, false, std::nullopt, {}), {}},
        // Rows stored at positions 2 and 1: the row at position 1 is entry 1.
        {"cells by row position",
         missingTestGroup(1, false, 2,
                          {missingTestRow(10, 2, {missingTestCell(20, QStringLiteral("a")), missingTestCell(21, QStringLiteral("b"))}),
                           missingTestRow(11, 1, {missingTestCell(22, QStringLiteral("a")), missingTestCell(23, QStringLiteral("b"))})}),
         {QStringLiteral("A | Field 1, entry 1"), QStringLiteral("A | Field 1, entry 2")}},
        {"answered and missing cells",
         missingTestGroup(1, true, std::nullopt,
                          {missingTestRow(10, 0, {missingTestCell(20, QStringLiteral("a"), answered)}),
                           missingTestRow(11, 1, {missingTestCell(21, QStringLiteral("b"))})}),
         {}},
        {"no columns", missingTestGroup(1, true, std::nullopt, {missingTestRow(10, 0, {})}, {}), {}},
    };
    for (const auto& c : cases) {
        const auto fields = CaptureMissingField::fields(missingTestSnapshot({missingTestSection(1, 0, {c.group})}));
        EXPECT_EQ(missingTestLabels(fields), c.expected) << c.name;
    }
    // Uses the fourth case by its index, so a case inserted before it would change what is checked
    // here. Row 11 has position 1 and row 10 has position 2, so the first entry must carry row 11
    // and its cell 22.
    const auto cells = CaptureMissingField::fields(missingTestSnapshot({missingTestSection(1, 0, {cases[3].group})}));
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].rowID, missingTestID(11));
    EXPECT_EQ(cells[0].cellID, missingTestID(22));
    EXPECT_EQ(cells[0].id(), missingTestID(22));
}

TEST(CaptureMissingFieldTests, IdentityAndEditorFollowTheKindOfEntry)
{
    // The group has no minimum and one row, so row 10 with cell 20 is the one valid cell address
    // in this snapshot.
    const DocumentItem group =
        missingTestGroup(1, false, std::nullopt, {missingTestRow(10, 0, {missingTestCell(20, QStringLiteral("a"))})});
    DocumentItem hidden = missingTestField(3, true);
    hidden.hidden = true;
    const DocumentSnapshot snapshot =
        missingTestSnapshot({missingTestSection(1, 0, {group, missingTestField(2, true), hidden})});

    // The first three values are the item, row and cell. The identity is the cell if there is one,
    // then the row if the entry is marked not sent, and otherwise the item; this is why item 1
    // with row 10 is identified as 10 when not sent but as 1 when merely missing. An editor needs
    // an address that fully resolves: a cell without its row, a cell not in that row, a hidden or
    // unknown item, and a group or row as a whole have none.
    const struct {
        const char* name;
        CaptureMissingField field;
        QUuid id;
        bool editor;
    } cases[] = {
        {"field", {missingTestID(2), std::nullopt, std::nullopt, {}, {}}, missingTestID(2), true},
        {"field with a cell", {missingTestID(2), std::nullopt, missingTestID(20), {}, {}}, missingTestID(20), false},
        {"hidden field", {missingTestID(3), std::nullopt, std::nullopt, {}, {}}, missingTestID(3), false},
        {"unknown item", {missingTestID(99), std::nullopt, std::nullopt, {}, {}}, missingTestID(99), false},
        {"cell", {missingTestID(1), missingTestID(10), missingTestID(20), {}, {}}, missingTestID(20), true},
        {"cell of another row", {missingTestID(1), missingTestID(10), missingTestID(77), {}, {}}, missingTestID(77), false},
        {"group with too few rows", {missingTestID(1), std::nullopt, std::nullopt, {}, {}}, missingTestID(1), false},
        {"not-sent row", {missingTestID(1), missingTestID(10), std::nullopt, {}, {}, true, NotSentNoun::entry}, missingTestID(10), false},
        {"missing row entry is the item", {missingTestID(1), missingTestID(10), std::nullopt, {}, {}}, missingTestID(1), false},
        {"not-sent section", {missingTestID(2), std::nullopt, std::nullopt, {}, {}, true, NotSentNoun::entry}, missingTestID(2), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.field.id(), c.id) << c.name;
        EXPECT_EQ(c.field.hasEditor(snapshot), c.editor) << c.name;
    }
}

TEST(CaptureMissingFieldTests, ContentNeedsThreeFilledPlacesUnlessTheDocumentHasFewer)
{
    const auto text = [](const char* value) { return missingTestAnswer(DocumentJSON::fromString(QString::fromUtf8(value))); };
    const auto plain = [&](int n, DocumentValue value) { return missingTestField(n, false, std::move(value)); };
    // The value is answered with text, so the missing owner is the only reason it fails to fill
    // its place.
    DocumentItem unowned = plain(4, text("x"));
    unowned.valueOwner.reset();
    DocumentItem hidden = plain(5, text("x"));
    hidden.hidden = true;
    const auto filledCell = [&](int n, const char* key) { return missingTestCell(n, QString::fromLatin1(key), text("x")); };
    // A document with fewer than three places passes even when nothing is filled, as the two empty
    // fields show; from three places on, three must be filled. False, zero and an empty object
    // count as filled, while blank text, an empty list and null do not. The hidden case has three
    // visible places with two filled; if its hidden answer counted, the result would turn true. A
    // group counts by cells, so three filled cells across two rows are enough.
    const struct {
        const char* name;
        std::vector<DocumentItem> items;
        bool hasContent;
    } cases[] = {
        {"two empty fields", {plain(1, DocumentValue::unanswered), plain(2, DocumentValue::unanswered)}, true},
        {"five fields, two filled",
         {plain(1, text("a")), plain(2, text("b")), plain(3, DocumentValue::unanswered), plain(4, DocumentValue::unanswered),
          plain(5, DocumentValue::unanswered)},
         false},
        {"five fields, three filled",
         {plain(1, text("a")), plain(2, missingTestAnswer(DocumentJSON::fromBool(false))),
          plain(3, missingTestAnswer(DocumentJSON::fromObject({}))), plain(4, DocumentValue::unanswered),
          plain(5, DocumentValue::unanswered)},
         true},
        {"blank, empty list, null and unowned fill nothing",
         {plain(1, text(" \n")), plain(2, missingTestAnswer(DocumentJSON::fromArray({}))),
          plain(3, missingTestAnswer(DocumentJSON())), unowned},
         false},
        {"numbers and lists fill",
         {plain(1, missingTestAnswer(DocumentJSON::fromNumber(0))),
          plain(2, missingTestAnswer(DocumentJSON::fromArray({DocumentJSON::fromString(QStringLiteral("a"))}))),
          plain(3, text("c")), plain(6, DocumentValue::unanswered)},
         true},
        {"hidden items count for nothing", {plain(1, text("a")), plain(2, text("b")), plain(3, DocumentValue::unanswered), hidden}, false},
        // Two columns by max(1 row, minRows 3): six places, two filled.
        {"group places come from its minimum rows",
         {missingTestGroup(1, false, 3, {missingTestRow(10, 0, {filledCell(20, "a"), filledCell(21, "b")})})},
         false},
        {"group cells fill",
         {missingTestGroup(1, false, 3,
                           {missingTestRow(10, 0, {filledCell(20, "a"), filledCell(21, "b")}),
                            missingTestRow(11, 1, {filledCell(22, "b")})})},
         true},
        {"a group without columns has no places", {missingTestGroup(1, false, 3, {}, {}), plain(2, DocumentValue::unanswered)}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CaptureMissingField::hasContent(missingTestSnapshot({missingTestSection(1, 0, c.items)})), c.hasContent)
            << c.name;
    }
}

TEST(CaptureMissingFieldTests, SelectionKeepsItsEntryByIdentityElseByPosition)
{
    const auto five = missingTestList(5);
    CaptureMissingSelection selection;
    // With nothing selected the index is the kept position, which starts at 0.
    EXPECT_EQ(selection.index(five), 0);
    selection.open(five[2].id(), five);
    // The three values are the selected ID, whether it is open, and the last known position. The
    // position is kept beside the ID so that a neighbour can be chosen when the entry disappears.
    EXPECT_EQ(selection, (CaptureMissingSelection{five[2].id(), true, 2}));

    // The entry moved: followed by identity.
    std::vector<CaptureMissingField> moved{five[2], five[0], five[1]};
    CaptureMissingSelection followed = selection;
    followed.reconcile(moved);
    EXPECT_EQ(followed, (CaptureMissingSelection{five[2].id(), true, 0}));

    // When the selected entry is gone, the one now at its old position takes over and stays open.
    // Without five[2], position 2 holds five[3]; with two entries left, position 2 is limited to 1
    // and gives five[1]. An empty list clears the selection, closes it and resets the position.
    const struct {
        const char* name;
        std::vector<CaptureMissingField> list;
        CaptureMissingSelection expected;
    } cases[] = {
        {"gone from five", {five[0], five[1], five[3], five[4]}, {five[3].id(), true, 2}},
        {"gone, two left", {five[0], five[1]}, {five[1].id(), true, 1}},
        {"empty", {}, {std::nullopt, false, 0}},
    };
    for (const auto& c : cases) {
        CaptureMissingSelection reconciled = selection;
        reconciled.reconcile(c.list);
        EXPECT_EQ(reconciled, c.expected) << c.name;
    }

    // Opening an ID that is not in the list changes nothing, so a stale request cannot lose the
    // current selection.
    CaptureMissingSelection unchanged = selection;
    unchanged.open(missingTestID(999), five);
    EXPECT_EQ(unchanged, selection);

    // Steps stop at both ends instead of wrapping round. A step back from the start does not even
    // select the first entry, and a step forward from position 4 of five stays there. Moving keeps
    // the open flag as it was: closed after the first step, still open after the later one.
    CaptureMissingSelection stepping;
    stepping.move(-1, five);
    EXPECT_EQ(stepping, CaptureMissingSelection());
    stepping.move(1, five);
    EXPECT_EQ(stepping, (CaptureMissingSelection{five[1].id(), false, 1}));
    stepping.open(five[4].id(), five);
    stepping.move(1, five);
    EXPECT_EQ(stepping, (CaptureMissingSelection{five[4].id(), true, 4}));
    // Minimizing only closes; the ID and position remain, so the same entry can be opened again.
    stepping.minimize();
    EXPECT_EQ(stepping, (CaptureMissingSelection{five[4].id(), false, 4}));

    // Opening with nothing selected selects the entry at the kept position,
    // limited to the list.
    CaptureMissingSelection beyond{std::nullopt, false, 9};
    EXPECT_EQ(beyond.index(five), 4);
    beyond.open(five);
    EXPECT_EQ(beyond, (CaptureMissingSelection{five[4].id(), true, 4}));
    // Opening an empty list has no entry to select, so the selection must stay closed and
    // unselected.
    CaptureMissingSelection none;
    none.open({});
    EXPECT_EQ(none, CaptureMissingSelection());
}

TEST(CaptureMissingFieldTests, NounsCountUndeliveredRows)
{
    // The key must match exactly, including letter case, after at most one leading "field:".
    // Longer names, the singular form, a doubled prefix and an absent key all fall back to entry.
    const struct {
        std::optional<QString> key;
        NotSentNoun noun;
    } keys[] = {
        {std::nullopt, NotSentNoun::entry},
        {QStringLiteral("punch_items"), NotSentNoun::item},
        {QStringLiteral("field:punch_items"), NotSentNoun::item},
        {QStringLiteral("observations"), NotSentNoun::observation},
        {QStringLiteral("field:observations"), NotSentNoun::observation},
        {QStringLiteral("punch_items_extra"), NotSentNoun::entry},
        {QStringLiteral("Punch_items"), NotSentNoun::entry},
        {QStringLiteral("observation"), NotSentNoun::entry},
        {QStringLiteral("field:field:punch_items"), NotSentNoun::entry},
    };
    for (const auto& k : keys)
        EXPECT_EQ(KestraneDocuments::notSentNoun(k.key), k.noun) << k.key.value_or(QStringLiteral("<none>")).toStdString();

    using KestraneDocuments::notSentNounCounted;
    // Only a count of 1 takes the singular, so zero reads "0 items". Entry is the noun whose
    // plural is not formed by adding an s.
    EXPECT_EQ(notSentNounCounted(NotSentNoun::item, 1), QStringLiteral("1 item"));
    EXPECT_EQ(notSentNounCounted(NotSentNoun::item, 0), QStringLiteral("0 items"));
    EXPECT_EQ(notSentNounCounted(NotSentNoun::entry, 1), QStringLiteral("1 entry"));
    EXPECT_EQ(notSentNounCounted(NotSentNoun::entry, 2), QStringLiteral("2 entries"));
    EXPECT_EQ(notSentNounCounted(NotSentNoun::observation, 3), QStringLiteral("3 observations"));
    EXPECT_EQ(KestraneDocuments::notSentNounPlural(NotSentNoun::observation), QStringLiteral("observations"));
    EXPECT_EQ(KestraneDocuments::notSentNounPlural(NotSentNoun::entry), QStringLiteral("entries"));
}

TEST(CaptureMissingFieldTests, RevealFlagAndPreferenceKeysSignalAndReduceAsShared)
{
    CaptureDocumentReveal reveal;
    // The spy is attached before the first call, so it would also catch a signal from resetting a
    // flag that is not yet revealed.
    QSignalSpy changes(&reveal, &CaptureDocumentReveal::revealedChanged);
    reveal.reset();
    reveal.reveal();
    reveal.reveal();
    reveal.setRevealed(true);
    EXPECT_TRUE(reveal.revealed());
    reveal.reset();
    // Only real changes signal: the first reveal and the final reset. The opening reset, the
    // second reveal and setting true again leave the flag as it is and add nothing to the count.
    EXPECT_EQ(changes.count(), 2);

    // A later ID replaces an earlier one, but an empty value does not clear it. A contributor with
    // nothing to report therefore cannot erase what another has reported.
    CaptureNavigationReady::Value ready = CaptureNavigationReady::defaultValue();
    CaptureNavigationReady::reduce(ready, missingTestID(1));
    CaptureNavigationReady::reduce(ready, std::nullopt);
    EXPECT_EQ(ready, missingTestID(1));
    CaptureNavigationReady::reduce(ready, missingTestID(2));
    EXPECT_EQ(ready, missingTestID(2));

    // Bounds are merged per ID. The second reduction replaces the rectangle of ID 2, keeps that of
    // ID 1, and so leaves two entries rather than three.
    CaptureFieldBounds::Value bounds = CaptureFieldBounds::defaultValue();
    CaptureFieldBounds::reduce(bounds, {{missingTestID(1), QRectF(0, 0, 1, 1)}, {missingTestID(2), QRectF(0, 0, 2, 2)}});
    CaptureFieldBounds::reduce(bounds, {{missingTestID(2), QRectF(5, 5, 2, 2)}});
    EXPECT_EQ(bounds.size(), 2);
    EXPECT_EQ(bounds.value(missingTestID(2)), QRectF(5, 5, 2, 2));
    EXPECT_EQ(bounds.value(missingTestID(1)), QRectF(0, 0, 1, 1));
}
