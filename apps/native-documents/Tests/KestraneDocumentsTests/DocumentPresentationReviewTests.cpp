/*
 * Exercises the decisions and messages around reviewing a document: titles of readiness issues,
 * the hint about unresolved choices, when live notes and options are offered, whether there is
 * output to read, and which role a review opens with. A shared fixture supplies a snapshot with
 * one repeatable group, and tests that need another shape change their own copy. The flag
 * functions are checked through tables of inputs, so the tables together spell out the precedence
 * between their arguments.
 */
#include <KestraneDocuments/DocumentOperations/OutputReadiness.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>

#include <gtest/gtest.h>

using KestraneDocuments::DocumentCell;
using KestraneDocuments::DocumentColumn;
using KestraneDocuments::DocumentComponentKind;
using KestraneDocuments::DocumentGeneration;
using KestraneDocuments::DocumentItem;
using KestraneDocuments::DocumentJSON;
using KestraneDocuments::DocumentPresentation;
using KestraneDocuments::DocumentReadinessIssue;
using KestraneDocuments::DocumentRole;
using KestraneDocuments::DocumentRow;
using KestraneDocuments::DocumentSection;
using KestraneDocuments::DocumentSnapshot;
using KestraneDocuments::DocumentValue;
using KestraneDocuments::DocumentValueState;

namespace {

// Builds one section with one active group, one row and one cell. The cell's value is left at its
// default, which hasReadableOutput treats as nothing to read; tests that want content must fill it
// in.
DocumentSnapshot reviewTestDeliveries()
{
    DocumentColumn trade;
    trade.key = QStringLiteral("trade");
    trade.label = QStringLiteral("Trade");
    DocumentItem item;
    // The ids are fixed and differ between item, row and cell, so a lookup at the wrong level
    // cannot match by accident.
    item.id = QUuid(QStringLiteral("2b000000-0000-4000-8000-000000000001"));
    item.title = QStringLiteral("Deliveries");
    item.active = true;
    item.definition.type = DocumentComponentKind::repeatableGroup;
    item.definition.columns = std::vector{trade};
    DocumentRow row;
    row.id = QUuid(QStringLiteral("2b000000-0000-4000-8000-000000000002"));
    // The row is the first in its list but has position 2. The issue title says "Entry 3", which
    // shows that the number comes from the position plus one and not from the index.
    row.position = 2;
    DocumentCell cell;
    cell.id = QUuid(QStringLiteral("2b000000-0000-4000-8000-000000000003"));
    // This key ties the cell to the column above. The label "Trade" can be found just as long as
    // the two agree.
    cell.columnKey = QStringLiteral("trade");
    row.cells = {cell};
    item.rows = {row};
    DocumentSection section;
    section.items = {item};
    DocumentSnapshot snapshot;
    snapshot.sections = {section};
    return snapshot;
}

} // namespace

TEST(DocumentPresentationReviewTests, IssueTitles)
{
    const auto document = reviewTestDeliveries();
    // A reference into the local snapshot, which stays alive and unchanged to the end of the test;
    // the renaming at the bottom works on a copy.
    const auto& item = document.sections[0].items[0];
    // Every part is optional, so a case can leave out or spoil one link of the chain from item to
    // row to cell.
    const auto issue = [&](std::optional<QUuid> itemId, std::optional<QUuid> rowId, std::optional<QUuid> cellId,
                           std::optional<QString> fieldKey) {
        DocumentReadinessIssue result;
        result.itemId = itemId;
        result.rowId = rowId;
        result.cellId = cellId;
        result.fieldKey = fieldKey;
        return result;
    };
    const QUuid row = item.rows[0].id;
    const QUuid cell = item.rows[0].cells[0].id;
    // A random id that matches nothing in the fixture stands for a target that is no longer in the
    // document.
    const QUuid stranger = QUuid::createUuid();
    // The full path needs the item, its row and its cell to be found; if the row or the cell
    // fails, the item title stands alone. If the item is unknown or there is no document, the
    // field key is used, even when the row id is valid. With no key either, a fixed text remains.
    // Keys turn each underscore into a space and capitalise each word, so "DUE_date" gives "Due
    // Date" and a double underscore gives two spaces.
    const struct {
        DocumentReadinessIssue issue;
        bool withDocument;
        QString title;
    } cases[] = {
        {issue(item.id, row, cell, std::nullopt), true, QStringLiteral("Deliveries \u00B7 Entry 3 \u00B7 Trade")},
        {issue(item.id, row, stranger, std::nullopt), true, "Deliveries"},
        {issue(item.id, row, std::nullopt, std::nullopt), true, "Deliveries"},
        {issue(item.id, stranger, cell, std::nullopt), true, "Deliveries"},
        {issue(stranger, row, cell, "site_contact_name"), true, "Site Contact Name"},
        {issue(item.id, row, cell, "DUE_date"), false, "Due Date"},
        {issue(std::nullopt, std::nullopt, std::nullopt, "due__date"), true, "Due  Date"},
        {issue(stranger, std::nullopt, std::nullopt, std::nullopt), true, "Destination setup"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DocumentPresentation::issueTitle(c.issue, c.withDocument ? std::optional(document) : std::nullopt),
                  c.title);
    }

    // A cell whose column the definition no longer has names the item alone.
    auto renamed = document;
    // The cell still names "trade" while the column is now "crew". All three ids are found, yet
    // there is no label to show, so the title falls back to the item.
    renamed.sections[0].items[0].definition.columns->front().key = QStringLiteral("crew");
    EXPECT_EQ(DocumentPresentation::issueTitle(issue(item.id, row, cell, std::nullopt), renamed), "Deliveries");
}

TEST(DocumentPresentationReviewTests, UnresolvedChoicesMessage)
{
    // The tail begins with a space, so the expected texts join it straight to the word "choices".
    const QString tail = QStringLiteral(" appear once this project is linked in destination setup.");
    // With no names the sentence starts with a capital "Choices". Names keep the order given, and
    // the last is joined by "and" without a comma before it.
    EXPECT_EQ(DocumentPresentation::unresolvedChoicesMessage({}), "Choices" + tail);
    EXPECT_EQ(DocumentPresentation::unresolvedChoicesMessage({"Trade"}), "Trade choices" + tail);
    EXPECT_EQ(DocumentPresentation::unresolvedChoicesMessage({"Trade", "Crew"}), "Trade and Crew choices" + tail);
    EXPECT_EQ(DocumentPresentation::unresolvedChoicesMessage({"Trade", "Location", "Crew"}),
              "Trade, Location and Crew choices" + tail);
}

TEST(DocumentPresentationReviewTests, LiveNotesAndOptionsFlags)
{
    // Either argument is enough: the flag without a snapshot, or a snapshot without the flag, even
    // one that has no sections.
    EXPECT_TRUE(DocumentPresentation::hasLiveNotes(std::nullopt, true));
    EXPECT_FALSE(DocumentPresentation::hasLiveNotes(std::nullopt, false));
    EXPECT_TRUE(DocumentPresentation::hasLiveNotes(DocumentSnapshot{}, false));

    // Sets just the two fields the decision reads. Both may be absent, which the table treats as
    // cases of their own.
    const auto generation = [](std::optional<std::int64_t> version, std::optional<DocumentRole> role) {
        DocumentGeneration result;
        result.capturePolicyVersion = version;
        result.liveDocumentRole = role;
        return std::optional(result);
    };
    using R = DocumentRole;
    // An existing action rules the offer out whatever the generation says. Otherwise the single
    // refusal is version 2 together with the output role: version 3, no version, no role or the
    // live notes role all leave the offer in place.
    const struct {
        bool hasAction;
        std::optional<DocumentGeneration> generation;
        bool offers;
    } cases[] = {
        {true, std::nullopt, false},
        {true, generation(1, R::liveNotes), false},
        {false, std::nullopt, true},
        {false, generation(std::nullopt, R::output), true},
        {false, generation(3, R::output), true},
        {false, generation(2, R::output), false},
        {false, generation(2, std::nullopt), true},
        {false, generation(2, R::liveNotes), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocumentPresentation::offersLiveNotes(c.hasAction, c.generation), c.offers);

    // True needs the first flag set, the second clear and a role other than output. An absent role
    // counts in favour, just like live notes.
    EXPECT_TRUE(DocumentPresentation::showsLiveNotesOnly(true, false, std::nullopt));
    EXPECT_TRUE(DocumentPresentation::showsLiveNotesOnly(true, false, R::liveNotes));
    EXPECT_FALSE(DocumentPresentation::showsLiveNotesOnly(true, false, R::output));
    EXPECT_FALSE(DocumentPresentation::showsLiveNotesOnly(true, true, std::nullopt));
    EXPECT_FALSE(DocumentPresentation::showsLiveNotesOnly(false, false, std::nullopt));

    // Either actions or exports are enough to show the options, but the third flag overrides both.
    for (const auto& [actions, exports, active, shows] : std::vector<std::tuple<bool, bool, bool, bool>>{
             {true, false, false, true}, {false, true, false, true}, {false, false, false, false},
             {true, true, true, false}}) {
        EXPECT_EQ(DocumentPresentation::showsDocumentOptions(actions, exports, active), shows);
    }
}

TEST(DocumentPresentationReviewTests, ReadableOutputAndReviewRole)
{
    // Turns the fixture's group into a plain note. The rows are cleared so that the value, the
    // hidden flag and the active flag alone decide the result.
    const auto withItem = [](DocumentValue value, bool hidden, bool active) {
        auto snapshot = reviewTestDeliveries();
        auto& item = snapshot.sections[0].items[0];
        item.definition.type = DocumentComponentKind::note;
        item.rows.clear();
        item.value = std::move(value);
        item.hidden = hidden;
        item.active = active;
        return snapshot;
    };
    // The text is kept in every state, so the invalid and conflicting cases below fail because of
    // their state and not for lack of data.
    const auto text = [](DocumentValueState state, const QString& data) {
        return DocumentValue{state, DocumentJSON::fromString(data)};
    };
    using S = DocumentValueState;
    EXPECT_FALSE(DocumentPresentation::hasReadableOutput(std::nullopt));
    EXPECT_TRUE(DocumentPresentation::hasReadableOutput(withItem(text(S::answered, "Pour"), false, true)));
    // Whitespace does not count as output, and that includes the paragraph separator U+2029.
    EXPECT_FALSE(DocumentPresentation::hasReadableOutput(withItem(text(S::answered, " \n\u2029"), false, true)));
    EXPECT_FALSE(DocumentPresentation::hasReadableOutput(withItem(text(S::answered, "Pour"), true, true)));
    EXPECT_FALSE(DocumentPresentation::hasReadableOutput(withItem(text(S::answered, "Pour"), false, false)));
    EXPECT_FALSE(DocumentPresentation::hasReadableOutput(withItem(text(S::invalid, "Pour"), false, true)));
    EXPECT_FALSE(DocumentPresentation::hasReadableOutput(withItem(text(S::conflicting, "Pour"), false, true)));

    auto group = reviewTestDeliveries();
    EXPECT_FALSE(DocumentPresentation::hasReadableOutput(group));
    // Just the cell is filled in and the group's own value stays as it was, so the answer must
    // come from the rows. The snapshot is readable from here on, and the role checks rely on that.
    group.sections[0].items[0].rows[0].cells[0].value = text(S::answered, "Concrete");
    EXPECT_TRUE(DocumentPresentation::hasReadableOutput(group));

    // A fresh fixture is needed because the group above now has output.
    const auto unreadable = std::optional(reviewTestDeliveries());
    using R = DocumentRole;
    // While the second argument is true, a request for live notes is honoured. Any other request
    // gives output if there is something to read and live notes if not, so even an explicit output
    // role yields to live notes for an unreadable snapshot.
    EXPECT_EQ(DocumentPresentation::reviewRole(unreadable, true, std::nullopt), R::liveNotes);
    EXPECT_EQ(DocumentPresentation::reviewRole(unreadable, true, R::output), R::liveNotes);
    EXPECT_EQ(DocumentPresentation::reviewRole(group, true, std::nullopt), R::output);
    EXPECT_EQ(DocumentPresentation::reviewRole(group, true, R::liveNotes), R::liveNotes);
    // With the flag false the answer is output, whatever role is asked for and even without a
    // snapshot.
    EXPECT_EQ(DocumentPresentation::reviewRole(unreadable, false, R::liveNotes), R::output);
    EXPECT_EQ(DocumentPresentation::reviewRole(std::nullopt, false, std::nullopt), R::output);
}
