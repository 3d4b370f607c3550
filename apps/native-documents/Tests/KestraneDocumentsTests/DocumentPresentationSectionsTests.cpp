/*
 * Exercises how DocumentPresentation arranges and judges sections and their items: order and
 * visibility, template and renaming rules, counts of missing fields, empty fields, the field
 * outline, and the cleaning and comparison of titles. Helpers build items, sections, columns and
 * cells with predictable ids, and each test alters one property at a time to show which one tips
 * the result. Several tests keep changing the same item or group, so a check depends on the edits
 * above it.
 */
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>

#include <gtest/gtest.h>

#include <QStringList>

using KestraneDocuments::DocumentAttachment;
using KestraneDocuments::DocumentAttachmentDetails;
using KestraneDocuments::DocumentCell;
using KestraneDocuments::DocumentColumn;
using KestraneDocuments::DocumentComponentKind;
using KestraneDocuments::DocumentDefinitionOwner;
using KestraneDocuments::DocumentEvidence;
using KestraneDocuments::DocumentItem;
using KestraneDocuments::DocumentJSON;
using KestraneDocuments::DocumentPresentation;
using KestraneDocuments::DocumentRow;
using KestraneDocuments::DocumentSection;
using KestraneDocuments::DocumentSnapshot;
using KestraneDocuments::DocumentTextFormat;
using KestraneDocuments::DocumentValue;
using KestraneDocuments::DocumentValueOwner;
using KestraneDocuments::DocumentValueState;

namespace {

// Pads the number with zeros to the twelve digits of the last UUID group: 101 gives an id ending
// in 000000000101. Shorter or longer text would not parse as a UUID.
QUuid sectionsTestID(int n)
{
    return QUuid(QStringLiteral("0d000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// The item is active, owned by the output and has no value set. Tests of template behaviour switch
// the definition owner to action themselves.
DocumentItem sectionsTestItem(int n, DocumentComponentKind kind = DocumentComponentKind::note, bool required = false)
{
    DocumentItem item;
    item.id = sectionsTestID(n);
    item.title = QStringLiteral("Item %1").arg(n);
    item.active = true;
    item.definition.type = kind;
    item.definition.required = required;
    item.definitionOwner = DocumentDefinitionOwner::output;
    return item;
}

// Text is stored for answered and invalid values alone; for other states it is dropped and the
// data is a default JSON value. An answered value without text holds an empty string, which
// differs from unanswered.
DocumentValue sectionsTestValue(DocumentValueState state, const QString& text = {})
{
    return {state, state == DocumentValueState::answered || state == DocumentValueState::invalid
                       ? DocumentJSON::fromString(text)
                       : DocumentJSON()};
}

DocumentSection sectionsTestSection(int n, std::int64_t position, std::vector<DocumentItem> items)
{
    DocumentSection section;
    // The offset keeps section ids apart from item ids, as long as the item numbers stay at 100 or
    // below.
    section.id = sectionsTestID(100 + n);
    section.title = QStringLiteral("Section %1").arg(n);
    section.position = position;
    section.items = std::move(items);
    return section;
}

// Reduces items to their ids, so an order can be checked without comparing whole items.
std::vector<QUuid> sectionsTestIDs(const std::vector<DocumentItem>& items)
{
    std::vector<QUuid> ids;
    for (const auto& item : items)
        ids.push_back(item.id);
    return ids;
}

DocumentColumn sectionsTestColumn(const QString& key, bool required)
{
    DocumentColumn column;
    column.key = key;
    column.label = key;
    column.definition.type = DocumentComponentKind::note;
    column.definition.required = required;
    return column;
}

// The cell gets no id of its own, since the tests here find cells by column key. The "x" survives
// for answered and invalid cells and is dropped by sectionsTestValue for the rest.
DocumentCell sectionsTestCell(const QString& key, DocumentValueState state)
{
    DocumentCell cell;
    cell.columnKey = key;
    cell.value = sectionsTestValue(state, QStringLiteral("x"));
    return cell;
}

} // namespace

TEST(DocumentPresentationSectionsTests, VisibleSectionsOrderStablyAndDropInactive)
{
    auto first = sectionsTestItem(1);
    first.position = 2;
    auto second = sectionsTestItem(2);
    second.position = 1;
    auto third = sectionsTestItem(3);
    // Shares its position with the second item, so the sort must be stable to keep the two in
    // stored order.
    third.position = 1;
    third.hidden = true;
    auto inactive = sectionsTestItem(4);
    inactive.active = false;
    DocumentSnapshot snapshot;
    // The positions are 3, 1, 1 and 0. The last section would come first, but its single item is
    // inactive, so the whole section is dropped. That leaves sections 2, 3 and 1, the two with
    // equal positions in stored order.
    snapshot.sections = {sectionsTestSection(1, 3, {sectionsTestItem(5)}),
                         sectionsTestSection(2, 1, {first, second, third, inactive}),
                         sectionsTestSection(3, 1, {sectionsTestItem(6)}),
                         sectionsTestSection(4, 0, {inactive})};

    const auto visible = DocumentPresentation::visibleSections(snapshot);
    // A wrong count has to stop the test here, because the lines below index into the list.
    ASSERT_EQ(visible.size(), 3u);
    EXPECT_EQ(visible[0].id, snapshot.sections[1].id);
    EXPECT_EQ(visible[1].id, snapshot.sections[2].id);
    EXPECT_EQ(visible[2].id, snapshot.sections[0].id);
    // Equal positions keep their stored order; hidden items stay.
    EXPECT_EQ(sectionsTestIDs(visible[0].items), (std::vector{second.id, third.id, first.id}));
    EXPECT_EQ(visible[0].title, snapshot.sections[1].title);
}

TEST(DocumentPresentationSectionsTests, TemplateSectionsRenamingAndHiding)
{
    auto actionItem = sectionsTestItem(1);
    actionItem.definitionOwner = DocumentDefinitionOwner::action;
    // A reported flag, when present, decides alone whether a section is a template. Without it a
    // section is one if its title cannot be edited and it holds an item owned by the action.
    // Renaming needs an editable title and a section that is not a template, which is why the
    // fourth case refuses it although the title is editable.
    const struct {
        bool titleEditable;
        std::optional<bool> reported;
        bool actionItem;
        bool isTemplate;
        bool canRename;
    } cases[] = {
        {false, std::nullopt, true, true, false},  {false, std::nullopt, false, false, false},
        {true, std::nullopt, true, false, true},   {true, true, false, true, false},
        {false, false, true, false, false},        {true, false, true, false, true},
    };
    for (const auto& c : cases) {
        auto section = sectionsTestSection(1, 0, {c.actionItem ? actionItem : sectionsTestItem(2)});
        section.titleEditable = c.titleEditable;
        section.reportedTemplate = c.reported;
        EXPECT_EQ(DocumentPresentation::isTemplateSection(section), c.isTemplate) << c.titleEditable << c.actionItem;
        EXPECT_EQ(DocumentPresentation::canRenameSection(section), c.canRename) << c.titleEditable << c.actionItem;
    }
    // Hiding depends on who owns the definition: a field that comes from the action cannot be
    // hidden, one from the output can.
    EXPECT_FALSE(DocumentPresentation::canHide(actionItem));
    EXPECT_TRUE(DocumentPresentation::canHide(sectionsTestItem(2)));

    DocumentSnapshot snapshot;
    snapshot.sections = {sectionsTestSection(1, 0, {sectionsTestItem(1)})};
    EXPECT_FALSE(DocumentPresentation::serverRenamesTitles(snapshot));
    auto reporting = sectionsTestItem(2);
    // The mere presence of this flag shows that the server reports it. Its value is false and the
    // item is inactive, and serverRenamesTitles is still expected to answer true.
    reporting.reportedTitleEditable = false;
    reporting.active = false;
    snapshot.sections.push_back(sectionsTestSection(2, 1, {reporting}));
    EXPECT_TRUE(DocumentPresentation::serverRenamesTitles(snapshot));
}

TEST(DocumentPresentationSectionsTests, MissingCountOfFieldsAndGroups)
{
    using S = DocumentValueState;
    // A field is missing if it is required and unanswered. Invalid and not applicable values count
    // as dealt with, and so does an answer with empty text, because the state is read and not the
    // data.
    for (const auto& [state, required, missing] : std::vector<std::tuple<S, bool, int>>{
             {S::unanswered, true, 1}, {S::notApplicable, true, 0}, {S::invalid, true, 0},
             {S::answered, true, 0},   {S::unanswered, false, 0}}) {
        auto note = sectionsTestItem(1, DocumentComponentKind::note, required);
        note.value = sectionsTestValue(state);
        EXPECT_EQ(DocumentPresentation::missingCount(note), missing) << int(state) << required;
    }

    auto group = sectionsTestItem(2, DocumentComponentKind::repeatableGroup, true);
    group.definition.columns = std::vector{sectionsTestColumn("trade", true), sectionsTestColumn("crew", true),
                                           sectionsTestColumn("remark", false)};
    // A required group without rows counts as one missing field, not one for each of its two
    // required columns.
    EXPECT_EQ(DocumentPresentation::missingCount(group), 1);
    group.definition.required = false;
    EXPECT_EQ(DocumentPresentation::missingCount(group), 0);

    // The minimum applies although the group itself is no longer required.
    group.definition.minRows = 3;
    DocumentRow row;
    row.cells = {sectionsTestCell("trade", S::answered), sectionsTestCell("crew", S::invalid),
                 sectionsTestCell("remark", S::unanswered)};
    group.rows = {row};
    // Two more rows are needed to reach three. The invalid crew cell adds nothing, and the
    // unanswered remark belongs to an optional column.
    EXPECT_EQ(DocumentPresentation::missingCount(group), 2);
    group.rows[0].cells[1].value = DocumentValue::unanswered;
    // Two absent rows plus the crew cell that is now unanswered.
    EXPECT_EQ(DocumentPresentation::missingCount(group), 3);
    // A row without the cell of a required column misses it; the first cell of a key is the one read.
    group.rows[0].cells = {sectionsTestCell("trade", S::answered), sectionsTestCell("trade", S::unanswered)};
    EXPECT_EQ(DocumentPresentation::missingCount(group), 3);
    // The local row was copied into the group, so it still has its answered trade and invalid crew
    // in spite of the edits above.
    group.rows = {row, row, row, row};
    group.rows[0].cells[1].value = DocumentValue::unanswered;
    // Four rows exceed the minimum of three, and the surplus must not be set off against missing
    // cells: the result is 0 + 1, not -1 + 1.
    EXPECT_EQ(DocumentPresentation::missingCount(group), 1);
}

TEST(DocumentPresentationSectionsTests, EmptyItemsTemplateFieldsAndContent)
{
    const auto empty = sectionsTestItem(1);
    EXPECT_TRUE(DocumentPresentation::hidesWhenEmpty(empty));
    EXPECT_FALSE(DocumentPresentation::hasContent(empty));

    auto owned = empty;
    // A value owned by the user keeps the field in view even while it is empty. Evidence, an
    // attachment, an answer or the required flag does the same in the cases below.
    owned.valueOwner = DocumentValueOwner::user;
    EXPECT_FALSE(DocumentPresentation::hidesWhenEmpty(owned));
    auto withEvidence = empty;
    withEvidence.evidence.push_back(DocumentEvidence{});
    EXPECT_FALSE(DocumentPresentation::hidesWhenEmpty(withEvidence));
    EXPECT_TRUE(DocumentPresentation::hasContent(withEvidence));
    auto withAttachment = empty;
    withAttachment.attachmentDetails = DocumentAttachmentDetails{{DocumentAttachment{}}};
    EXPECT_FALSE(DocumentPresentation::hidesWhenEmpty(withAttachment));
    EXPECT_TRUE(DocumentPresentation::hasContent(withAttachment));
    auto required = sectionsTestItem(2, DocumentComponentKind::note, true);
    EXPECT_FALSE(DocumentPresentation::hidesWhenEmpty(required));
    auto answered = empty;
    answered.value = sectionsTestValue(DocumentValueState::answered, "Pour");
    EXPECT_FALSE(DocumentPresentation::hidesWhenEmpty(answered));
    EXPECT_TRUE(DocumentPresentation::hasContent(answered));
    auto invalid = empty;
    // An invalid value carries data, yet it does not count as content.
    invalid.value = sectionsTestValue(DocumentValueState::invalid, "?");
    EXPECT_FALSE(DocumentPresentation::hasContent(invalid));

    // A group is empty by its rows, whatever its value.
    auto group = sectionsTestItem(3, DocumentComponentKind::table);
    group.value = sectionsTestValue(DocumentValueState::answered, "x");
    EXPECT_TRUE(DocumentPresentation::hidesWhenEmpty(group));
    // A row without a single cell is enough to make the group count as filled.
    group.rows.push_back(DocumentRow{});
    EXPECT_FALSE(DocumentPresentation::hidesWhenEmpty(group));
    EXPECT_TRUE(DocumentPresentation::hasContent(group));

    auto checkbox = sectionsTestItem(4, DocumentComponentKind::checkbox);
    // The owner makes the difference: the same empty checkbox is shown as a template field when it
    // belongs to the action and not when it belongs to the output.
    checkbox.definitionOwner = DocumentDefinitionOwner::action;
    EXPECT_TRUE(DocumentPresentation::showsTemplateField(checkbox));
    EXPECT_FALSE(DocumentPresentation::showsTemplateField(sectionsTestItem(5, DocumentComponentKind::checkbox)));

    auto summary = sectionsTestItem(6);
    summary.definitionOwner = DocumentDefinitionOwner::action;
    // Markdown format is one part of the exception tested here. The other is the stable key: an
    // empty summary or notes field stays out of view until it has a value, and the key is compared
    // without regard to case.
    summary.definition.format = DocumentTextFormat::markdown;
    for (const char* key : {"summary", "SuMmArY", "notes"}) {
        summary.stableKey = key;
        // Resets the answer left by the previous pass, so that each key is first tried empty.
        summary.value = DocumentValue::unanswered;
        EXPECT_FALSE(DocumentPresentation::showsTemplateField(summary)) << key;
        summary.value = sectionsTestValue(DocumentValueState::answered, "Done");
        EXPECT_TRUE(DocumentPresentation::showsTemplateField(summary)) << key;
    }
    summary.value = DocumentValue::unanswered;
    // A key outside the exception is shown while still empty, even in markdown.
    summary.stableKey = "remarks";
    EXPECT_TRUE(DocumentPresentation::showsTemplateField(summary));
    summary.stableKey = "summary";
    // With the key back at "summary", plain text alone is enough to lift the exception.
    summary.definition.format = DocumentTextFormat::plainText;
    EXPECT_TRUE(DocumentPresentation::showsTemplateField(summary));
}

TEST(DocumentPresentationSectionsTests, FieldOutline)
{
    auto answered = sectionsTestItem(1);
    answered.value = sectionsTestValue(DocumentValueState::answered, "Pour");
    const auto emptyOutput = sectionsTestItem(2);
    auto emptyAction = sectionsTestItem(3);
    emptyAction.definitionOwner = DocumentDefinitionOwner::action;
    auto hidden = sectionsTestItem(4);
    hidden.hidden = true;

    // Reduces the outline to pairs of item id and resting flag, the two things compared below. The
    // second argument goes straight to fieldOutline and is false unless a case sets it.
    const auto outline = [](std::vector<DocumentItem> items, bool titles = false) {
        std::vector<std::pair<QUuid, bool>> rows;
        for (const auto& row : DocumentPresentation::fieldOutline(sectionsTestSection(1, 0, std::move(items)), titles))
            rows.emplace_back(row.item.id, row.resting);
        return rows;
    };
    using Rows = std::vector<std::pair<QUuid, bool>>;
    EXPECT_EQ(outline({emptyOutput, hidden}), Rows{});
    // One empty field of the action is enough to bring up the outline. As nothing in the section
    // is answered, the empty output field is listed too and both rest. The hidden item is left
    // out.
    EXPECT_EQ(outline({emptyOutput, emptyAction, hidden}),
              (Rows{{emptyOutput.id, true}, {emptyAction.id, true}}));
    // The same two items give no outline once the flag is set.
    EXPECT_EQ(outline({emptyOutput, emptyAction}, true), Rows{});
    EXPECT_EQ(outline({answered, emptyOutput}), Rows{});
    // Beside an answered field the empty output field disappears, while the empty action field
    // stays as a resting row. The answered one is listed as not resting.
    EXPECT_EQ(outline({answered, emptyOutput, emptyAction}),
              (Rows{{answered.id, false}, {emptyAction.id, true}}));
}

TEST(DocumentPresentationSectionsTests, FieldsToComplete)
{
    auto missing = sectionsTestItem(1, DocumentComponentKind::note, true);
    auto hidden = sectionsTestItem(2, DocumentComponentKind::note, true);
    hidden.hidden = true;
    auto inactive = sectionsTestItem(3, DocumentComponentKind::note, true);
    inactive.active = false;
    auto group = sectionsTestItem(4, DocumentComponentKind::table, false);
    // The group has no rows, so it adds two to the total. With the one missing note this makes 3;
    // the hidden and the inactive note are both required and unanswered but add nothing.
    group.definition.minRows = 2;
    DocumentSnapshot snapshot;
    snapshot.sections = {sectionsTestSection(1, 0, {missing, hidden, inactive}), sectionsTestSection(2, 1, {group})};
    EXPECT_EQ(DocumentPresentation::fieldsToComplete(snapshot), 3);

    EXPECT_EQ(DocumentPresentation::fieldsToCompleteLabel(1), "1 field to complete");
    // Zero takes the plural, so the singular is tied to exactly one.
    EXPECT_EQ(DocumentPresentation::fieldsToCompleteLabel(0), "0 fields to complete");
    EXPECT_EQ(DocumentPresentation::fieldsToCompleteLabel(2), "2 fields to complete");
    EXPECT_EQ(DocumentPresentation::fieldsToCompleteLabel(12), "12 fields to complete");
}

TEST(DocumentPresentationSectionsTests, RenamedItemTitle)
{
    // Runs of spaces, tabs and line breaks shrink to one space, and the ends are trimmed. U+2028
    // counts as whitespace here, as does the no-break space in the next check, so a title made of
    // such characters comes out empty.
    EXPECT_EQ(DocumentPresentation::renamedItemTitle(QStringLiteral("  Site\n\tvisit \u2028")), "Site visit");
    EXPECT_EQ(DocumentPresentation::renamedItemTitle(QStringLiteral(" \n\t\u00A0")), "");

    EXPECT_EQ(DocumentPresentation::renamedItemTitle(QString(600, u'a')), QString(512, u'a'));
    // Shrinking the two spaces puts one space at place 512, right where the title is cut. It would
    // be left at the end, so trimming must happen after the cut as well, which gives 511 letters.
    EXPECT_EQ(DocumentPresentation::renamedItemTitle(QString(511, u'a') + QStringLiteral("  bcd")), QString(511, u'a'));
    EXPECT_EQ(DocumentPresentation::renamedItemTitle(QString(512, u'a') + QStringLiteral(" bcd")), QString(512, u'a'));

    // Characters are what the user sees: an accented letter of two code points
    // and an emoji of two UTF-16 units each count once.
    const QString accented = QStringLiteral("e\u0301");
    QString accents;
    for (int i = 0; i < 520; ++i)
        accents += accented;
    // 520 accented letters take 1040 UTF-16 units. Keeping 512 of them means 1024 units; a limit
    // counted in units would stop at 256 letters.
    EXPECT_EQ(DocumentPresentation::renamedItemTitle(accents), accents.left(1024));
    const QString emoji = QStringLiteral("\U0001F477");
    // Cutting by UTF-16 units could also split a surrogate pair; whole characters are kept, so 513
    // becomes 512.
    EXPECT_EQ(DocumentPresentation::renamedItemTitle(emoji.repeated(513)), emoji.repeated(512));
}

TEST(DocumentPresentationSectionsTests, NoteTitlesThatRepeatTheBody)
{
    auto note = sectionsTestItem(1);
    note.definitionOwner = DocumentDefinitionOwner::user;
    note.stableKey = "user:1";
    // Scalars, not UTF-16 units: the body is built of characters outside the BMP.
    const QString scalar = QStringLiteral("\U0001F4DD");
    // The body needs more than 240 characters and the title must be exactly its first 240. A body
    // of 241 passes, while a title of 239 or a body of just 240 fails below. In UTF-16 units the
    // title is already 480 long.
    note.value = sectionsTestValue(DocumentValueState::answered, scalar.repeated(241));
    note.title = scalar.repeated(240);
    EXPECT_TRUE(DocumentPresentation::isDerivedLongManualNoteTitle(note));
    note.title = scalar.repeated(239);
    EXPECT_FALSE(DocumentPresentation::isDerivedLongManualNoteTitle(note));
    note.title = scalar.repeated(240);
    note.value = sectionsTestValue(DocumentValueState::answered, scalar.repeated(240));
    EXPECT_FALSE(DocumentPresentation::isDerivedLongManualNoteTitle(note));
    // The matching body is restored first, so that the stable key alone can cause the next result.
    // The key is then put back in the same way before the owner is changed.
    note.value = sectionsTestValue(DocumentValueState::answered, scalar.repeated(241));
    note.stableKey = "action:1";
    EXPECT_FALSE(DocumentPresentation::isDerivedLongManualNoteTitle(note));
    note.stableKey = "user:1";
    note.definitionOwner = DocumentDefinitionOwner::output;
    EXPECT_FALSE(DocumentPresentation::isDerivedLongManualNoteTitle(note));

    auto repeated = sectionsTestItem(2);
    // The comparison applies at this definition revision. At 2 the same matching title and body no
    // longer count as a repeat.
    repeated.definitionRevision = 1;
    // Whitespace around the body is ignored in the comparison, so the indent and the final newline
    // do not matter.
    repeated.value = sectionsTestValue(DocumentValueState::answered, "   Pour the slab today.\n");
    repeated.title = "Pour the slab today.";
    EXPECT_TRUE(DocumentPresentation::repeatsNoteBody(repeated));
    repeated.title = QStringLiteral("Caf\u00E9");
    // The title has one code point for the accented letter and the body has a letter plus a
    // combining accent. They count as equal, so the texts cannot be compared unit by unit.
    repeated.value = sectionsTestValue(DocumentValueState::answered, QStringLiteral("Cafe\u0301"));
    EXPECT_TRUE(DocumentPresentation::repeatsNoteBody(repeated));
    repeated.definitionRevision = 2;
    EXPECT_FALSE(DocumentPresentation::repeatsNoteBody(repeated));
    // Goes back to the revision that allows a match, which leaves the blank text as the sole
    // reason for the results below.
    repeated.definitionRevision = 1;
    // Title and body are identical in both cases, but a body that is empty or all whitespace does
    // not count as repeated.
    for (const char* body : {"", "  \n "}) {
        repeated.value = sectionsTestValue(DocumentValueState::answered, body);
        repeated.title = body;
        EXPECT_FALSE(DocumentPresentation::repeatsNoteBody(repeated)) << body;
    }
}
