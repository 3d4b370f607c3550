/*
 * Checks the plain text that DocumentPlainText::render builds from a title, a snapshot, a task
 * list and a flag that controls the "To-dos" heading. Small builders in the anonymous namespace
 * assemble items, sections, cells and columns in memory, and the tests compare the whole returned
 * string, so separators and line breaks count as much as words. Sections, items and rows are
 * partly stored out of position order or hold content that yields no text, because ordering and
 * omission are being pinned down too. The tests share these builders but no mutable state.
 */
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPlainText.h>

#include <gtest/gtest.h>

using KestraneDocuments::DocumentCell;
using KestraneDocuments::DocumentColumn;
using KestraneDocuments::DocumentComponentKind;
using KestraneDocuments::DocumentItem;
using KestraneDocuments::DocumentJSON;
using KestraneDocuments::DocumentPlainText;
using KestraneDocuments::DocumentRow;
using KestraneDocuments::DocumentSection;
using KestraneDocuments::DocumentSelectOption;
using KestraneDocuments::DocumentSnapshot;
using KestraneDocuments::DocumentValueState;

namespace {

// Passing std::nullopt leaves the item's default value in place, which the tests use for an
// unfilled field and for tables, whose content sits in rows instead. Ids are random, so
// expectations can rest only on the rendered text.
DocumentItem plainTextItem(const QString& title, DocumentComponentKind kind, std::int64_t position,
                           std::optional<DocumentJSON> answer)
{
    DocumentItem item;
    item.id = QUuid::createUuid();
    item.title = title;
    item.position = position;
    item.active = true;
    item.definition.type = kind;
    if (answer)
        item.value = {DocumentValueState::answered, *answer};
    return item;
}

DocumentSection plainTextSection(const QString& title, std::int64_t position, std::vector<DocumentItem> items)
{
    DocumentSection section;
    section.id = QUuid::createUuid();
    section.title = title;
    section.position = position;
    section.items = std::move(items);
    return section;
}

// Data is kept only for an answered cell. With another state the cell gets a default DocumentJSON,
// so a caller can pass {} there.
DocumentCell plainTextCell(const QString& key, DocumentJSON data, DocumentValueState state = DocumentValueState::answered)
{
    DocumentCell cell;
    cell.columnKey = key;
    cell.value = {state, state == DocumentValueState::answered ? std::move(data) : DocumentJSON()};
    return cell;
}

DocumentColumn plainTextColumn(const QString& key, const QString& label, DocumentComponentKind kind)
{
    DocumentColumn column;
    column.key = key;
    column.label = label;
    column.definition.type = kind;
    return column;
}

DocumentSnapshot plainTextSiteVisit()
{
    auto summary = plainTextItem("Summary", DocumentComponentKind::note, 0, DocumentJSON::fromString("Crew on site at 7."));
    auto hiddenCheckbox = plainTextItem("Hidden", DocumentComponentKind::checkbox, 1, DocumentJSON::fromBool(true));
    // The checkbox is answered with true, so being hidden is the only reason it is absent from the
    // expected text.
    hiddenCheckbox.hidden = true;

    auto workers = plainTextItem("Workers", DocumentComponentKind::integer, 1, DocumentJSON::fromNumber(12));
    workers.definition.unit = QStringLiteral("people");
    auto weather = plainTextItem("Weather", DocumentComponentKind::singleSelect, 2, DocumentJSON::fromString("sun"));
    // The answer stores the option id "sun"; the expected text shows the label "Sunny".
    weather.definition.options = std::vector<DocumentSelectOption>{{"sun", "Sunny"}};
    auto deliveries = plainTextItem("Deliveries", DocumentComponentKind::table, 4, std::nullopt);
    deliveries.definition.columns = std::vector{plainTextColumn("item", "Item", DocumentComponentKind::note),
                                                plainTextColumn("qty", "Qty", DocumentComponentKind::integer)};
    DocumentRow row;
    row.cells = {plainTextCell("item", DocumentJSON::fromString("Rebar")), plainTextCell("qty", DocumentJSON::fromNumber(40))};
    deliveries.rows = {row};

    DocumentSnapshot snapshot;
    // Stored out of order: the rendering orders by position.
    snapshot.sections = {
        plainTextSection("Details", 1,
                         {weather, plainTextItem("Next visit", DocumentComponentKind::date, 3, std::nullopt),
                          plainTextItem("Permit posted", DocumentComponentKind::checkbox, 0, DocumentJSON::fromBool(true)),
                          workers, deliveries}),
        plainTextSection("Summary", 0, {summary, hiddenCheckbox}),
    };
    return snapshot;
}

} // namespace

TEST(DocumentPlainTextTests, RendersTheSiteVisit)
{
    const auto snapshot = plainTextSiteVisit();
    const std::vector<DocumentPlainText::Task> tasks{{"Order pump", false}, {"Call inspector", true}};
    // "Next visit" at position 3 has no answer, so the list goes from Weather (2) straight to the
    // Deliveries row (4). The table's own title does not appear; its row becomes one bullet made
    // of column labels and cell texts.
    const QString details = QStringLiteral("Details\n"
                                           "\u2022 Permit posted: Checked\n"
                                           "\u2022 Workers: 12 people\n"
                                           "\u2022 Weather: Sunny\n"
                                           "\u2022 Item: Rebar; Qty: 40");
    // The Summary note has the same title as its section, so its text follows the heading without
    // a title line of its own.
    EXPECT_EQ(DocumentPlainText::render("Site visit", snapshot, tasks, true),
              "Site visit\n\nSummary\nCrew on site at 7.\n\n" + details
                  + QStringLiteral("\n\nTo-dos\n\u2022 Order pump\n\u2022 Call inspector (done)"));
    // Passing false removes only the "To-dos" line; the blank line before the tasks stays.
    EXPECT_EQ(DocumentPlainText::render("Site visit", snapshot, tasks, false),
              "Site visit\n\nSummary\nCrew on site at 7.\n\n" + details
                  + QStringLiteral("\n\n\u2022 Order pump\n\u2022 Call inspector (done)"));

    // Alone, the summary section loses its heading.
    auto summaryOnly = snapshot;
    // Details is stored first although its position is 1, so erasing the first element leaves the
    // Summary section.
    summaryOnly.sections.erase(summaryOnly.sections.begin());
    EXPECT_EQ(DocumentPlainText::render("Site visit", summaryOnly, {}, true), "Site visit\n\nCrew on site at 7.");
    // An empty title must not leave a blank line at the top.
    EXPECT_EQ(DocumentPlainText::render("", summaryOnly, {}, true), "Crew on site at 7.");
}

TEST(DocumentPlainTextTests, EmptyPartsLeaveNoBlock)
{
    EXPECT_EQ(DocumentPlainText::render("", DocumentSnapshot{}, {}, true), "");
    EXPECT_EQ(DocumentPlainText::render("Site visit", DocumentSnapshot{}, {}, true), "Site visit");
    // A title of spaces is not treated as empty and comes back unchanged.
    EXPECT_EQ(DocumentPlainText::render("  ", DocumentSnapshot{}, {}, true), "  ");

    // The four items below drop out for different reasons: inactive, an invalid state despite its
    // string data, text that is only whitespace, and a multi-select array without a single string.
    auto inactive = plainTextItem("Gone", DocumentComponentKind::note, 0, DocumentJSON::fromString("x"));
    inactive.active = false;
    auto invalid = plainTextItem("Bad", DocumentComponentKind::note, 1, std::nullopt);
    invalid.value = {DocumentValueState::invalid, DocumentJSON::fromString("x")};
    auto blank = plainTextItem("Blank", DocumentComponentKind::note, 2, DocumentJSON::fromString(" \n\t"));
    auto noStrings = plainTextItem("Crew", DocumentComponentKind::multiSelect, 3,
                                   DocumentJSON::fromArray({DocumentJSON::fromNumber(1)}));
    DocumentSnapshot snapshot;
    snapshot.sections = {plainTextSection("Quiet", 0, {inactive, invalid, blank, noStrings}),
                         plainTextSection("Only", 1, {plainTextItem("Only", DocumentComponentKind::note, 0,
                                                                    DocumentJSON::fromString("Text"))})};
    // The quiet section does not count toward headings.
    EXPECT_EQ(DocumentPlainText::render("", snapshot, {}, true), "Text");
}

TEST(DocumentPlainTextTests, NoteTitlesAndValueTexts)
{
    const auto note = [](const QString& title, std::int64_t position, const QString& text) {
        return plainTextItem(title, DocumentComponentKind::note, position, DocumentJSON::fromString(text));
    };
    DocumentSnapshot snapshot;
    // The first note repeats the section title and gives only its text. The second puts its title
    // on a line of its own without a bullet, keeps the inner line break and loses the two trailing
    // spaces.
    snapshot.sections = {plainTextSection("Notes", 0, {note("Notes", 0, "Same title"), note("Pour", 1, "Line one\nLine two  ")})};
    EXPECT_EQ(DocumentPlainText::render("", snapshot, {}, false), "Same title\nPour\nLine one\nLine two");

    // "gone" matches none of the options, so the stored id itself is printed.
    auto stale = plainTextItem("Stale", DocumentComponentKind::singleSelect, 0, DocumentJSON::fromString("gone"));
    stale.definition.options = std::vector<DocumentSelectOption>{{"sun", "Sunny"}};
    auto crews = plainTextItem("Crews", DocumentComponentKind::multiSelect, 1,
                               DocumentJSON::fromArray({DocumentJSON::fromString("a"), DocumentJSON::fromNumber(2),
                                                        DocumentJSON::fromString("b")}));
    // Both options have the id "a" and the first label wins. The array a, 2, b therefore becomes
    // "Alpha, b": the number is skipped, and "b", having no option, stands for itself.
    crews.definition.options = std::vector<DocumentSelectOption>{{"a", "Alpha"}, {"a", "Again"}};
    auto one = plainTextItem("One", DocumentComponentKind::attachments, 2,
                             DocumentJSON::fromArray({DocumentJSON::fromString("m")}));
    // An answered empty array still produces a line, "0 attachments", unlike an item with no
    // answer. One entry takes the singular.
    auto none = plainTextItem("None", DocumentComponentKind::attachments, 3, DocumentJSON::fromArray({}));
    auto emptyUnit = plainTextItem("Count", DocumentComponentKind::decimal, 4, DocumentJSON::fromNumber(2.5));
    // The unit is present but empty, so the number must end without a trailing space.
    emptyUnit.definition.unit = QString();
    // The object carries an id but no display text; the line shows a fixed phrase rather than the
    // raw id.
    auto person = plainTextItem("Lead", DocumentComponentKind::reference, 5,
                                DocumentJSON::fromObject({{"id", DocumentJSON::fromString("p")}}));
    snapshot.sections = {plainTextSection("Values", 0, {stale, crews, one, none, emptyUnit, person})};
    EXPECT_EQ(DocumentPlainText::render("", snapshot, {}, false),
              QStringLiteral("\u2022 Stale: gone\n\u2022 Crews: Alpha, b\n\u2022 One: 1 attachment\n"
                             "\u2022 None: 0 attachments\n\u2022 Count: 2.5\n\u2022 Lead: Unresolved reference"));
}

TEST(DocumentPlainTextTests, TableRows)
{
    auto table = plainTextItem("Deliveries", DocumentComponentKind::repeatableGroup, 0, std::nullopt);
    table.definition.columns = std::vector{plainTextColumn("item", "Item", DocumentComponentKind::note),
                                           plainTextColumn("qty", "Qty", DocumentComponentKind::integer)};
    // Units on a column apply to its cells, giving "3 t" below.
    table.definition.columns->back().definition.unit = QStringLiteral("t");
    DocumentRow later;
    later.position = 1;
    // Cells are stored with qty first, but the line must follow the column order: Item, then Qty.
    later.cells = {plainTextCell("qty", DocumentJSON::fromNumber(3)), plainTextCell("item", DocumentJSON::fromString("Sand"))};
    DocumentRow first;
    first.position = 0;
    // Two cells share one column key and the first is used. With no qty cell, the line ends after
    // the item and has no dangling separator.
    first.cells = {plainTextCell("item", DocumentJSON::fromString("Rebar")), plainTextCell("item", DocumentJSON::fromString("Ignored"))};
    DocumentRow quiet;
    quiet.position = 1;
    // No cell here gives text: one has an unknown column key, one is unanswered and one is
    // whitespace. The row must vanish instead of leaving an empty bullet.
    quiet.cells = {plainTextCell("other", DocumentJSON::fromString("x")), plainTextCell("qty", {}, DocumentValueState::unanswered),
                   plainTextCell("item", DocumentJSON::fromString(" \n "))};
    // Stored positions are 1, 1, 0, so Rebar must move ahead of Sand.
    table.rows = {later, quiet, first};
    DocumentSnapshot snapshot;
    snapshot.sections = {plainTextSection("Deliveries", 0, {table})};
    EXPECT_EQ(DocumentPlainText::render("", snapshot, {}, false),
              QStringLiteral("\u2022 Item: Rebar\n\u2022 Item: Sand; Qty: 3 t"));
}
