/*
 * Exercises the text that DocumentPresentation builds from document values, rows, markdown, icon
 * names, field types and titles. Small helpers assemble definitions, values, columns and cells in
 * memory, and each test compares the returned strings exactly, down to no-break spaces. Locale and
 * time zone are passed in explicitly, so the expected dates and times do not follow the settings
 * of the machine. Most cases sit in tables walked by a loop of EXPECT checks, which lets later
 * cases run after a failure. The row summary test instead edits one item and one row step by step,
 * so the order of its blocks matters.
 */
#include <KestraneDocuments/DocumentModels/DocumentFieldOptions.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>

#include <gtest/gtest.h>

using KestraneDocuments::DocumentCell;
using KestraneDocuments::DocumentColumn;
using KestraneDocuments::DocumentComponentKind;
using KestraneDocuments::DocumentDefinition;
using KestraneDocuments::DocumentFieldOptions;
using KestraneDocuments::DocumentItem;
using KestraneDocuments::DocumentJSON;
using KestraneDocuments::DocumentPresentation;
using KestraneDocuments::DocumentReferenceKind;
using KestraneDocuments::DocumentRow;
using KestraneDocuments::DocumentSelectOption;
using KestraneDocuments::DocumentValue;
using KestraneDocuments::DocumentValueState;
using K = KestraneDocuments::DocumentComponentKind;
using S = KestraneDocuments::DocumentValueState;

namespace {

const QLocale labelsUS(QLocale::English, QLocale::UnitedStates);
const QLocale labelsGerman(QLocale::German, QLocale::Germany);

// Sets the component kind and leaves the other fields at their defaults; cases that need options,
// a resolver key or a row limit add them to the returned copy.
DocumentDefinition labelsDefinition(K kind)
{
    DocumentDefinition definition;
    definition.type = kind;
    return definition;
}

// The text is kept whatever the state, so a case can tell whether the state or the data decides
// the output: an invalid "Odd" still reads "Odd".
DocumentValue labelsText(const QString& text, S state = S::answered)
{
    return {state, DocumentJSON::fromString(text)};
}

// Keeps order, letter case and duplicates of the ids, because the expected texts depend on all
// three.
DocumentValue labelsList(const std::vector<QString>& ids)
{
    DocumentJSON::Array array;
    for (const auto& id : ids)
        array.push_back(DocumentJSON::fromString(id));
    return {S::answered, DocumentJSON::fromArray(std::move(array))};
}

DocumentColumn labelsColumn(const QString& key, const QString& label, K kind, bool required = false)
{
    DocumentColumn column;
    column.key = key;
    column.label = label;
    column.definition.type = kind;
    column.definition.required = required;
    return column;
}

// Each call draws a fresh random id. A cell whose id also serves as a key in an options map must
// therefore be built once and copied, as tradeCell is in the row summary test.
DocumentCell labelsCell(const QString& key, DocumentValue value)
{
    DocumentCell cell;
    cell.id = QUuid::createUuid();
    cell.columnKey = key;
    cell.value = std::move(value);
    return cell;
}

DocumentValue labelsNumber(double n)
{
    return {S::answered, DocumentJSON::fromNumber(n)};
}

} // namespace

TEST(DocumentPresentationLabelsTests, ValueTexts)
{
    DocumentFieldOptions options;
    options.attachments = {{"m1", "Slab"}};
    // An alias leads from a former id to the current one. For the list old, M1, m1, x the first
    // becomes m1 and reads "Slab", and the later m1 is dropped as the same attachment. M1 differs
    // by case and x is unknown, so each reads "Attachment": four ids, three labels.
    options.attachmentAliases = {{"old", "m1"}};
    options.selections = {{"c1", "Concrete"}};
    auto listed = labelsDefinition(K::singleSelect);
    listed.options = std::vector<DocumentSelectOption>{{"sun", "Sunny"}, {"rain", "Rain"}};
    auto resolved = labelsDefinition(K::multiSelect);
    // With a resolver key the labels come from the selections passed in, not from the definition's
    // own options. That is why "c1" reads "Concrete" while "sun" stays "sun", although the options
    // copied below would call it "Sunny".
    resolved.resolverKey = QStringLiteral("trades");
    resolved.options = listed.options;
    // Copied from the single select so that both share the same options and differ in kind alone.
    auto multi = listed;
    multi.type = K::multiSelect;
    // New York is five hours behind UTC in January, so 03:30 UTC on the 5th is 22:30 on the 4th.
    // The case fails if the zone is ignored.
    const QTimeZone newYork("America/New_York");

    // Unanswered and not applicable give fixed texts whatever the kind. Otherwise the data must
    // have the shape of its kind: a list for a single select, or plain text for a multi select,
    // gives an empty string. Ids without a label and dates that cannot be read, such as February
    // 30, come back unchanged. A bare date in a datetime field and a timestamp in a note are not
    // reformatted either. The space before PM is U+202F, so an ordinary space would fail the
    // comparison.
    const struct {
        DocumentValue value;
        DocumentDefinition definition;
        QString text;
    } cases[] = {
        {DocumentValue::unanswered, labelsDefinition(K::date), "Not answered"},
        {{S::notApplicable, {}}, labelsDefinition(K::attachments), "Not applicable"},
        {{S::notApplicable, {}}, labelsDefinition(K::checkbox), "Not applicable"},
        {labelsText("Odd", S::invalid), labelsDefinition(K::note), "Odd"},
        {labelsList({"old", "M1", "m1", "x"}), labelsDefinition(K::attachments), "Slab, Attachment, Attachment"},
        {labelsText("sun"), listed, "Sunny"},
        {labelsText("hail"), listed, "hail"},
        {labelsList({"sun"}), listed, ""},
        {labelsList({"rain", "hail", "sun"}), multi, "Rain, hail, Sunny"},
        {labelsText("sun"), multi, ""},
        {labelsList({"c1", "sun"}), resolved, "Concrete, sun"},
        {{S::answered, DocumentJSON::fromBool(true)}, labelsDefinition(K::checkbox), "Checked"},
        {labelsText("2024-01-05"), labelsDefinition(K::date), "Jan 5, 2024"},
        {labelsText("2024-02-30"), labelsDefinition(K::date), "2024-02-30"},
        {labelsText("2024-01-05T03:30:00Z"), labelsDefinition(K::datetime),
         QStringLiteral("Jan 4, 2024, 10:30\u202FPM")},
        {labelsText("2024-01-05T03:30:00Z"), labelsDefinition(K::note), "2024-01-05T03:30:00Z"},
        {labelsText("2024-01-05"), labelsDefinition(K::datetime), "2024-01-05"},
    };
    // The value's own display text is added to a failure, since the table rows have no names.
    for (const auto& c : cases)
        EXPECT_EQ(DocumentPresentation::value(c.value, c.definition, options, labelsUS, newYork), c.text)
            << c.value.data.display().toStdString();

    // In Tokyo the same instant is already the 5th, written the German way.
    EXPECT_EQ(DocumentPresentation::value(labelsText("2024-01-05T03:30:00Z"), labelsDefinition(K::datetime), options,
                                          labelsGerman, QTimeZone("Asia/Tokyo")),
              "05.01.2024, 12:30");
    // A date is its calendar day wherever it is read.
    EXPECT_EQ(DocumentPresentation::value(labelsText("2024-01-05"), labelsDefinition(K::date), options, labelsGerman,
                                          QTimeZone("Pacific/Kiritimati")),
              "05.01.2024");
}

// Walks one row through the parts of a summary: a title, an optional note on what is needed, and a
// list of details. Columns and cells are matched by key, and both are changed along the way, so a
// new check must account for the state left by the ones before it.
TEST(DocumentPresentationLabelsTests, RowSummaries)
{
    DocumentItem deliveries;
    deliveries.title = QStringLiteral("Deliveries");
    deliveries.definition.type = K::repeatableGroup;
    auto crew = labelsColumn("crew", "Crew size", K::integer);
    auto hours = labelsColumn("hours", "Hours", K::decimal);
    // A unit replaces the column label in the detail: hours read "8 h", while crew, which has no
    // unit, reads "4 crew size" with its label in lower case.
    hours.definition.unit = QStringLiteral("h");
    auto trade = labelsColumn("trade", "Trade", K::singleSelect, true);
    trade.definition.resolverKey = QStringLiteral("trades");
    auto remark = labelsColumn("remark", "Remark", K::note);
    auto permit = labelsColumn("permit", "Permit", K::checkbox, true);
    auto site = labelsColumn("site", "Site", K::note, true);
    // Permit and site are both required and both marked not applicable below. The flag makes that
    // an acceptable answer for site, so the summary asks for the permit alone.
    site.definition.allowsNotApplicable = true;
    // The hour and minute columns join into the title, 7 and 30 giving 7:30 AM, and are not
    // repeated as details. The photos column adds no text at all.
    deliveries.definition.columns = std::vector{labelsColumn("start_hour", "Start hour", K::integer),
                                                labelsColumn("start_minute", "Start minute", K::integer),
                                                labelsColumn("photos", "Photos", K::attachments),
                                                crew, hours, trade, remark, permit, site};
    const QTimeZone zone("Europe/Berlin");

    DocumentRow row;
    auto tradeCell = labelsCell("trade", labelsText("c1"));
    // Later steps address these cells by index: 0 is the start hour, 7 the permit and 8 the site.
    // Inserting a cell in between would shift them.
    row.cells = {labelsCell("start_hour", labelsNumber(7)), labelsCell("start_minute", labelsNumber(30)),
                 labelsCell("photos", labelsList({"m1"})), labelsCell("crew", labelsNumber(4)),
                 labelsCell("hours", labelsNumber(8)), tradeCell, labelsCell("remark", labelsText("Late")),
                 labelsCell("permit", {S::notApplicable, {}}), labelsCell("site", {S::notApplicable, {}})};
    DocumentFieldOptions tradeOptions;
    tradeOptions.selections = {{"c1", "Concrete"}};
    // Options are keyed by cell id, not by column key, so that two rows can resolve the same
    // column differently. The row holds a copy of tradeCell with the same id, which makes the
    // lookup succeed.
    const std::map<QUuid, DocumentFieldOptions> options{{tradeCell.id, tradeOptions}};

    using Summary = DocumentPresentation::RowSummary;
    EXPECT_EQ(DocumentPresentation::rowSummary(deliveries, row, 0, options, labelsUS, zone),
              (Summary{QStringLiteral("7:30\u202FAM"), QStringLiteral("Permit needed"), {"4 crew size", "8 h", "Concrete"}}));
    // Without options for the cell the stored id "c1" is shown instead of "Concrete"; a missing
    // lookup does not drop the detail.
    EXPECT_EQ(DocumentPresentation::rowSummary(deliveries, row, 0, {}, labelsGerman, zone).details,
              (std::vector<QString>{"4 crew size", "8 h", "c1"}));

    // Without a readable hour the first detail becomes the title.
    row.cells[0].value = DocumentValue::unanswered;
    // An invalid answer leaves a required column needed, so site joins permit and the text changes
    // from a column name to a count.
    row.cells[8].value = {S::invalid, DocumentJSON::fromString("?")};
    EXPECT_EQ(DocumentPresentation::rowSummary(deliveries, row, 0, options, labelsUS, zone),
              (Summary{"4 crew size", QStringLiteral("2 fields needed"), {"8 h", "Concrete"}}));

    // Nothing to show: the entry noun and the one-based position.
    DocumentRow empty;
    // The crew cell has no column in the list set next, so it cannot supply text. The conflicting
    // trade cell counts as needed, and its "x" is not shown.
    empty.cells = {labelsCell("crew", labelsText("  ")), labelsCell("trade", {S::conflicting, DocumentJSON::fromString("x")})};
    // These columns replace the earlier ones for the rest of the test. Trade is the one required
    // column among them.
    deliveries.definition.columns = std::vector{remark, trade, labelsColumn("note2", "Notes", K::note)};
    // The index passed in is zero-based, so 2 becomes "Delivery 3". The noun is the singular of
    // the item title.
    EXPECT_EQ(DocumentPresentation::rowSummary(deliveries, empty, 2, {}, labelsUS, zone),
              (Summary{"Delivery 3", QStringLiteral("Trade needed"), {}}));
    // A title of several words gives the plain noun "entry", in line with the entryNoun cases of
    // the last test.
    deliveries.title = QStringLiteral("Site visits");
    EXPECT_EQ(DocumentPresentation::rowSummary(deliveries, empty, 0, {}, labelsUS, zone).title, "Entry 1");

    // A note shows its first non-empty line; later notes never appear.
    DocumentRow notes;
    // The blank lines are skipped, the spaces around the text are trimmed, and U+2028 ends the
    // line just as a newline would, which leaves "First line". Trade is answered here, so nothing
    // is needed.
    notes.cells = {labelsCell("remark", labelsText(QStringLiteral("\r\n\n  First line \u2028second"))),
                   labelsCell("trade", labelsText("c9")), labelsCell("note2", labelsText("Hidden"))};
    EXPECT_EQ(DocumentPresentation::rowSummary(deliveries, notes, 0, {}, labelsUS, zone),
              (Summary{"First line", std::nullopt, {"c9"}}));
}

// A hyphen, asterisk or plus sign counts as a list marker when one space follows it and nothing
// but spaces precedes it. "-Three" lacks the space and "\t- Four" is indented by a tab, so both
// stay as they are.
TEST(DocumentPresentationLabelsTests, MarkdownBullets)
{
    const QString nbsp = QStringLiteral("\u00A0");
    // Marker and following space turn into these two characters, one for one. In "-  spaced" the
    // second space is therefore left over as an ordinary one. Leading spaces become no-break
    // spaces, and line endings, including a carriage return, are kept.
    const QString bullet = QStringLiteral("\u2022\u00A0");
    const std::vector<std::pair<QString, QString>> cases{
        {"  - Pour", nbsp + nbsp + bullet + "Pour"},
        {"* One\n+ Two\n\n-Three\n\t- Four\n", bullet + "One\n" + bullet + "Two\n\n-Three\n\t- Four\n"},
        {"- a\r\n- b", bullet + "a\r\n- b"},
        {"-  spaced", bullet + " spaced"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(DocumentPresentation::markdownBullets(text), expected) << text.toStdString();
}

TEST(DocumentPresentationLabelsTests, SymbolsTypesAndPrompts)
{
    EXPECT_EQ(DocumentPresentation::iconSymbol(QStringLiteral("risk")), "exclamationmark.triangle");
    EXPECT_EQ(DocumentPresentation::iconSymbol(QStringLiteral("follow_up")), "arrow.turn.up.right");
    // Keys match exactly, so a capital letter is enough to make one unknown. An unknown key and an
    // absent one both give no symbol instead of a default.
    EXPECT_EQ(DocumentPresentation::iconSymbol(QStringLiteral("Risk")), std::nullopt);
    EXPECT_EQ(DocumentPresentation::iconSymbol(std::nullopt), std::nullopt);

    // Builds a definition from just the parts a type label looks at. The resolver key's text does
    // not matter, only that one is set.
    const auto definition = [](K kind, bool resolver = false, std::optional<DocumentReferenceKind> reference = {},
                               std::optional<QString> unit = {}) {
        auto d = labelsDefinition(kind);
        if (resolver)
            d.resolverKey = QStringLiteral("r");
        d.referenceKind = reference;
        d.unit = unit;
        return d;
    };
    const std::optional<QString> procore = QStringLiteral("procore");
    // The provider name is put in front for references and for choices with a resolver key; a note
    // or a choice with fixed options ignores it. Without a provider the bare noun remains. A
    // reference without a kind is called an option, and a unit follows a middle dot.
    const struct {
        DocumentDefinition definition;
        std::optional<QString> provider;
        QString label;
    } types[] = {
        {definition(K::note), procore, "text"},
        {definition(K::singleSelect), procore, "choice"},
        {definition(K::singleSelect, true), procore, "Procore choice"},
        {definition(K::multiSelect, true), std::nullopt, "choices"},
        {definition(K::reference, false, DocumentReferenceKind::company), procore, "Procore company"},
        {definition(K::reference, false, DocumentReferenceKind::providerOption), std::nullopt, "option"},
        {definition(K::reference), procore, "Procore option"},
        {definition(K::datetime), std::nullopt, "date and time"},
        {definition(K::attachments), std::nullopt, "photos"},
        {definition(K::table), std::nullopt, "list"},
        {definition(K::decimal), std::nullopt, "number"},
        {definition(K::integer, false, {}, QStringLiteral("m\u00B3")), std::nullopt, QStringLiteral("number \u00B7 m\u00B3")},
    };
    for (const auto& t : types)
        EXPECT_EQ(DocumentPresentation::typeLabel(t.definition, t.provider), t.label);

    auto limited = labelsDefinition(K::table);
    EXPECT_EQ(DocumentPresentation::repeatLabel(limited), "repeats");
    // Just a limit of exactly one row reads "once". Zero is treated like no limit at all, not as a
    // list that takes no rows.
    for (const auto& [maxRows, label] : std::vector<std::pair<std::int64_t, QString>>{{1, "once"}, {2, "repeats"}, {0, "repeats"}}) {
        limited.maxRows = maxRows;
        EXPECT_EQ(DocumentPresentation::repeatLabel(limited), label);
    }

    // A checkbox title is the full prompt and comes back untouched, outer spaces included. The
    // other kinds trim the title, put a verb in front and lower its first letter.
    EXPECT_EQ(DocumentPresentation::prompt(labelsDefinition(K::checkbox), " Permit posted "), " Permit posted ");
    EXPECT_EQ(DocumentPresentation::prompt(labelsDefinition(K::reference), " Site lead"), "Choose site lead");
    // The first letter stays a capital when another capital follows, so "RFI log" is not turned
    // into "rFI log". A lone "A" has no second letter and is lowered.
    EXPECT_EQ(DocumentPresentation::prompt(labelsDefinition(K::multiSelect), "RFI log"), "Choose RFI log");
    EXPECT_EQ(DocumentPresentation::prompt(labelsDefinition(K::note), QStringLiteral("\u00C9tat")), QStringLiteral("Add \u00E9tat"));
    EXPECT_EQ(DocumentPresentation::prompt(labelsDefinition(K::date), "A"), "Add a");
    EXPECT_EQ(DocumentPresentation::prompt(labelsDefinition(K::date), ""), "Add ");

    // The prompt makes the last word singular: "ies" becomes "y", a final "s" is dropped, and
    // "Glass" keeps its double s. A few titles have wording of their own, matched with regard to
    // case, so "Manpower" becomes "crew" but "MANPOWER" stays. The noun can differ from the
    // prompt: "Crews and hours" adds a crew yet counts entries.
    for (const auto& [title, prompt, noun] : std::vector<std::tuple<QString, QString, QString>>{
             {"Site visits", "Add site visit", "entry"},
             {"Activities", "Add activity", "activity"},
             {"Glass", "Add glass", "glass"},
             {"Work performed", "Add work entry", "entry"},
             {"Manpower", "Add crew", "crew"},
             {"MANPOWER", "Add MANPOWER", "MANPOWER"},
             {"Crews and hours", "Add crew", "entry"},
             {" \tDeliveries ", "Add delivery", "delivery"},
             {"Photos", "Add photo", "photo"},
         }) {
        EXPECT_EQ(DocumentPresentation::addRowPrompt(title), prompt) << title.toStdString();
        EXPECT_EQ(DocumentPresentation::entryNoun(title), noun) << title.toStdString();
    }
}
