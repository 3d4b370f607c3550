/*
 * Checks how a piece of evidence becomes readable context, how answers are summarised by kind,
 * which date texts are accepted and when required fields count as unfinished. Small helpers build
 * values with predictable ids, and sourceSnapshot joins them into one section with a note and a
 * two-row group. The two resolve tests pick evidence out of that snapshot by index, so the order
 * of its evidence lists matters to them. The last test builds its own one-item snapshots and
 * checks them against a table.
 */
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentSources/DocumentRecordingPresentation.h>
#include <KestraneDocuments/DocumentSources/DocumentSourceContext.h>
#include <KestraneDocuments/DocumentController/DocumentWorkspaceStatus.h>

#include <gtest/gtest.h>

namespace {

using namespace KestraneDocuments;

// The number is written in decimal and padded with zeros to fill the last twelve digits, so 20
// ends in 000000000020. Equal numbers give equal ids, which lets a row or cell be named again
// without keeping the object at hand.
QUuid sourceContextID(int n) { return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// The first number identifies the evidence itself, the second the source it points to, so two
// pieces of evidence can share a source. Leaving out both row and cell ties it to the whole field,
// a row alone to an entry, and both to one cell.
DocumentEvidence sourceEvidence(int id, int sourceId, std::optional<QUuid> row = {}, std::optional<QUuid> cell = {})
{
    DocumentEvidence e;
    e.id = sourceContextID(id);
    e.locator.sourceId = sourceContextID(sourceId);
    e.rowId = row;
    e.cellId = cell;
    return e;
}

// Options, columns and minimum row counts keep their defaults here; callers set them on the
// returned definition.
DocumentDefinition sourceDefinition(DocumentComponentKind kind, bool required = false)
{
    DocumentDefinition d;
    d.type = kind;
    d.required = required;
    return d;
}

// State and data are set independently and nothing checks that they agree, so a test can pair an
// answered state with empty data.
DocumentValue sourceValue(DocumentJSON data, DocumentValueState state = DocumentValueState::answered)
{
    return DocumentValue{state, std::move(data)};
}

// Section "Site" with a note "Weather" and a group "Crew" whose rows hold
// a "trade" and a "count" column.
DocumentSnapshot sourceSnapshot()
{
    DocumentItem weather;
    weather.id = sourceContextID(1);
    weather.title = QStringLiteral("Weather");
    weather.icon = QStringLiteral("cloud");
    weather.active = true;
    weather.definition = sourceDefinition(DocumentComponentKind::note);
    weather.value = sourceValue(DocumentJSON::fromString(QStringLiteral("Sunny")));
    // Three pieces of evidence cover only two sources, since the first and third both point to
    // 900. The preview check depends on that repeat.
    weather.evidence = {sourceEvidence(101, 900), sourceEvidence(102, 901), sourceEvidence(103, 900)};

    DocumentItem crew;
    crew.id = sourceContextID(2);
    crew.title = QStringLiteral("Crew");
    crew.active = true;
    crew.definition = sourceDefinition(DocumentComponentKind::repeatableGroup);
    DocumentDefinition trade = sourceDefinition(DocumentComponentKind::singleSelect, true);
    // Cells store the option id, not its label: a stored "b" has to be looked up here to read
    // "Beta".
    trade.options = std::vector<DocumentSelectOption>{{QStringLiteral("a"), QStringLiteral("Alpha")},
                                                      {QStringLiteral("b"), QStringLiteral("Beta")}};
    crew.definition.columns = std::vector<DocumentColumn>{{QStringLiteral("trade"), QStringLiteral("Trade"), trade},
                                                          {QStringLiteral("count"), QStringLiteral("Count"),
                                                           sourceDefinition(DocumentComponentKind::integer)}};
    DocumentRow row;
    row.id = sourceContextID(20);
    // Positions count from zero while titles count from one, so position 2 reads "Entry 3". The
    // title does not come from the index in the rows list, which is 0 for this row.
    row.position = 2;
    row.cells = {DocumentCell{sourceContextID(21), QStringLiteral("trade"), sourceValue(DocumentJSON::fromString(QStringLiteral("b")))},
                 DocumentCell{sourceContextID(22), QStringLiteral("count"), sourceValue(DocumentJSON::fromNumber(4))}};
    DocumentRow other;
    other.id = sourceContextID(30);
    other.position = 3;
    other.cells = {DocumentCell{sourceContextID(31), QStringLiteral("trade"), sourceValue(DocumentJSON::fromString(QStringLiteral("a")))}};
    crew.rows = {row, other};
    // In order: one cell of the first row, that row without a cell, a cell of the second row, and
    // ids 99 and 98 that match no row or cell. The tests refer to these by index, so inserting one
    // in the middle would change what they check.
    crew.evidence = {sourceEvidence(201, 902, row.id, sourceContextID(21)), sourceEvidence(202, 903, row.id),
                     sourceEvidence(203, 904, other.id, sourceContextID(31)),
                     sourceEvidence(204, 905, sourceContextID(99), sourceContextID(98))};

    DocumentSection section;
    section.id = sourceContextID(3);
    section.title = QStringLiteral("Site");
    section.items = {weather, crew};
    DocumentSnapshot snapshot;
    snapshot.artifactId = QStringLiteral("a1");
    snapshot.sections = {section};
    return snapshot;
}

TEST(DocumentSourceContext, ResolvesFieldsCellsAndFallbacks)
{
    const DocumentSnapshot snapshot = sourceSnapshot();
    const auto& weather = snapshot.sections[0].items[0];
    const auto& crew = snapshot.sections[0].items[1];

    // The second of the note's three pieces of evidence is asked for, yet the context carries the
    // full set, because evidence without a row belongs to the field as a whole.
    const auto field = DocumentSourceContext::resolve(weather.evidence[1], snapshot);
    // An empty result ends the test here, before the lines below dereference it.
    ASSERT_TRUE(field);
    EXPECT_EQ(field->category, QStringLiteral("Site"));
    EXPECT_EQ(field->title, QStringLiteral("Weather"));
    EXPECT_EQ(field->text, QStringLiteral("Sunny"));
    EXPECT_EQ(field->icon, QStringLiteral("cloud"));
    EXPECT_EQ(field->evidence.size(), 3u);
    // The preview holds the pieces for sources 900 and 901; the third, which repeats 900, is
    // absent although the full list keeps it.
    EXPECT_EQ(field->previewEvidence(), (std::vector<DocumentEvidence>{weather.evidence[0], weather.evidence[1]}));

    // For a cell the context moves one level down: the group title becomes the category, and entry
    // and column form the title. Evidence 202 names the same row but no cell, so it is not among
    // the cell's evidence.
    const auto cell = DocumentSourceContext::resolve(crew.evidence[0], snapshot);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->category, QStringLiteral("Crew"));
    EXPECT_EQ(cell->title, QStringLiteral("Entry 3 \u00b7 Trade"));
    EXPECT_EQ(cell->text, QStringLiteral("Beta"));
    EXPECT_EQ(cell->evidence, std::vector<DocumentEvidence>{crew.evidence[0]});

    // A row without a cell, and a removed row, give the field context.
    EXPECT_EQ(DocumentSourceContext::resolve(crew.evidence[1], snapshot)->title, QStringLiteral("Crew"));
    // Row 99 is not in the group, so the category is the section again, but the context carries
    // just this one piece and not the group's other evidence.
    const auto removed = DocumentSourceContext::resolve(crew.evidence[3], snapshot);
    EXPECT_EQ(removed->category, QStringLiteral("Site"));
    EXPECT_EQ(removed->evidence, std::vector<DocumentEvidence>{crew.evidence[3]});

    // Evidence that no item in the snapshot holds gives no context, and neither does known
    // evidence when there is no snapshot to search.
    EXPECT_FALSE(DocumentSourceContext::resolve(sourceEvidence(555, 1), snapshot));
    EXPECT_FALSE(DocumentSourceContext::resolve(weather.evidence[0], std::nullopt));
}

TEST(DocumentSourceContext, ResolvesListsToTheirEntry)
{
    const DocumentSnapshot snapshot = sourceSnapshot();
    const auto& crew = snapshot.sections[0].items[1];

    // Both pieces name row 20, so the list resolves to the whole entry. Its text has one "column:
    // value" line for each filled column, in column order, with the option label in place of "b".
    const auto entry = DocumentSourceContext::resolve(std::vector{crew.evidence[0], crew.evidence[1]}, snapshot);
    EXPECT_EQ(entry.category, QStringLiteral("Crew"));
    EXPECT_EQ(entry.title, QStringLiteral("Entry 3"));
    EXPECT_EQ(entry.text, QStringLiteral("Trade: Beta\nCount: 4"));

    // Two rows: no entry holds both; the first evidence's own context carries both.
    const auto split = DocumentSourceContext::resolve(std::vector{crew.evidence[0], crew.evidence[2]}, snapshot);
    EXPECT_EQ(split.title, QStringLiteral("Entry 3 \u00b7 Trade"));
    EXPECT_EQ(split.evidence.size(), 2u);

    // The other row lacks a "count" cell: its line is left out.
    EXPECT_EQ(DocumentSourceContext::resolve(std::vector{crew.evidence[2]}, snapshot).text, QStringLiteral("Trade: Alpha"));

    // The first piece is unknown, so the generic "Sources" context is used even though the second
    // could be resolved by itself. Both are still carried along, and an empty list gives a context
    // without evidence.
    const auto fallback = DocumentSourceContext::resolve(std::vector{sourceEvidence(555, 1), crew.evidence[0]}, snapshot);
    EXPECT_EQ(fallback.title, QStringLiteral("Sources"));
    EXPECT_TRUE(fallback.category.isEmpty());
    EXPECT_EQ(fallback.evidence.size(), 2u);
    EXPECT_TRUE(DocumentSourceContext::resolve(std::vector<DocumentEvidence>{}, snapshot).evidence.empty());
}

TEST(DocumentSourceContext, SummariesByKind)
{
    DocumentDefinition select = sourceDefinition(DocumentComponentKind::multiSelect);
    select.options = std::vector<DocumentSelectOption>{{QStringLiteral("a"), QStringLiteral("Alpha")},
                                                       {QStringLiteral("b"), QStringLiteral("Beta")}};
    // Turns a list of ids into a JSON array of strings, the form in which a multiple choice or a
    // set of files is stored.
    const auto strings = [](std::initializer_list<const char*> ids) {
        DocumentJSON::Array array;
        for (const char* id : ids)
            array.push_back(DocumentJSON::fromString(QString::fromUtf8(id)));
        return DocumentJSON::fromArray(array);
    };
    // The unknown id "x" is dropped without leaving a gap between the commas. A single string
    // instead of an array is also accepted for a multiple choice.
    EXPECT_EQ(DocumentSourceContext::summary(sourceValue(strings({"a", "x", "b"})), select), QStringLiteral("Alpha, Beta"));
    EXPECT_EQ(DocumentSourceContext::summary(sourceValue(DocumentJSON::fromString(QStringLiteral("b"))), select),
              QStringLiteral("Beta"));
    // Without options there is no label for "a", and the summary is empty rather than showing the
    // raw id.
    EXPECT_EQ(DocumentSourceContext::summary(sourceValue(strings({"a"})), sourceDefinition(DocumentComponentKind::singleSelect)),
              QString());
    const auto files = sourceDefinition(DocumentComponentKind::attachments);
    // Files are counted, not named, with the singular for exactly one. A bare string is not an
    // array and therefore counts as zero files.
    EXPECT_EQ(DocumentSourceContext::summary(sourceValue(strings({"m1"})), files), QStringLiteral("1 file"));
    EXPECT_EQ(DocumentSourceContext::summary(sourceValue(strings({})), files), QStringLiteral("0 files"));
    EXPECT_EQ(DocumentSourceContext::summary(sourceValue(DocumentJSON::fromString(QStringLiteral("m1"))), files),
              QStringLiteral("0 files"));
}

TEST(DocumentRecordingPresentation, ReadsInternetDateTimes)
{
    // A full date and time with a zone is needed, and fractions of a second are optional. A date
    // alone is refused, and so is a leading space, which means the text is not trimmed first.
    EXPECT_TRUE(DocumentRecordingPresentation::date(QStringLiteral("2024-05-01T09:30:00Z")));
    EXPECT_TRUE(DocumentRecordingPresentation::date(QStringLiteral("2024-05-01T09:30:00.250Z")));
    EXPECT_FALSE(DocumentRecordingPresentation::date(QStringLiteral("2024-05-01")));
    EXPECT_FALSE(DocumentRecordingPresentation::date(QStringLiteral(" 2024-05-01T09:30:00Z")));
}

TEST(DocumentWorkspaceStatus, IncompleteRequiredFieldsTable)
{
    // The value is null whatever the state. "required answered" still counts as complete, so for a
    // plain field the state decides and not the data.
    const auto item = [](DocumentDefinition definition, DocumentValueState state) {
        DocumentItem i;
        i.id = QUuid::createUuid();
        i.active = true;
        i.definition = std::move(definition);
        i.value = DocumentValue{state, DocumentJSON::null()};
        return i;
    };
    const auto snapshotOf = [](std::vector<DocumentItem> items) {
        DocumentSnapshot s;
        DocumentSection section;
        section.items = std::move(items);
        s.sections = {section};
        return s;
    };
    using K = DocumentComponentKind;
    using S = DocumentValueState;
    DocumentDefinition requiredNote = sourceDefinition(K::note, true);
    DocumentDefinition allowsNA = requiredNote;
    allowsNA.allowsNotApplicable = true;

    DocumentItem hidden = item(requiredNote, S::unanswered);
    hidden.hidden = true;
    DocumentItem inactive = item(requiredNote, S::unanswered);
    inactive.active = false;

    DocumentDefinition group = sourceDefinition(K::repeatableGroup);
    DocumentDefinition requiredColumn = sourceDefinition(K::integer, true);
    group.columns = std::vector<DocumentColumn>{{QStringLiteral("n"), QStringLiteral("N"), requiredColumn}};
    // The group has a required column, but without rows there is no cell to fill in, so an
    // optional empty group is complete.
    DocumentItem emptyGroup = item(group, S::unanswered);
    DocumentItem minRows = item(group, S::unanswered);
    // The one row below is fully answered; the item is incomplete only because one row is fewer
    // than the two required.
    minRows.definition.minRows = 2;
    minRows.rows = {DocumentRow{QUuid::createUuid(), 0, {DocumentCell{QUuid::createUuid(), QStringLiteral("n"), sourceValue({})}}}};
    DocumentItem requiredEmpty = item(group, S::unanswered);
    requiredEmpty.definition.required = true;
    DocumentItem missingCell = item(group, S::unanswered);
    // The row has no cell at all for the required column, which must count the same as an
    // unanswered one.
    missingCell.rows = {DocumentRow{QUuid::createUuid(), 0, {}}};
    DocumentItem answeredRow = item(group, S::unanswered);
    // The same row as in minRows but without the minimum, so the pair shows that the row count
    // alone makes the difference.
    answeredRow.rows = minRows.rows;

    const std::vector<std::pair<const char*, std::pair<DocumentItem, bool>>> cases = {
        {"required unanswered", {item(requiredNote, S::unanswered), true}},
        {"required answered", {item(requiredNote, S::answered), false}},
        {"not applicable not allowed", {item(requiredNote, S::notApplicable), true}},
        {"not applicable allowed", {item(allowsNA, S::notApplicable), false}},
        {"optional unanswered", {item(sourceDefinition(K::note), S::unanswered), false}},
        {"hidden", {hidden, false}},
        {"inactive", {inactive, false}},
        {"optional empty group", {emptyGroup, false}},
        {"fewer rows than minimum", {minRows, true}},
        {"required group without rows", {requiredEmpty, true}},
        {"row lacking a required cell", {missingCell, true}},
        {"answered row", {answeredRow, false}},
    };
    // The case name is printed on failure, since the line number is the same for the whole table.
    for (const auto& [name, c] : cases)
        EXPECT_EQ(DocumentWorkspaceStatus::hasIncompleteRequiredFields(snapshotOf({c.first})), c.second) << name;
}

} // namespace
