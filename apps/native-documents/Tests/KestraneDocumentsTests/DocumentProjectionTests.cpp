// The optimistic projection of unsent edits over the recorded output document.
#include "DocumentTestSupport.h"

#include <KestraneDocuments/DocumentRepository/ArtifactDocumentProjection.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>

#include <KestraneFoundation/UUIDText.h>

#include <gtest/gtest.h>

namespace DocumentProjectionTests {

using KestraneDocuments::ArtifactDocumentProjection;
using KestraneDocuments::ArtifactDocumentRepository;
using KestraneDocuments::DocumentChange;
using KestraneDocuments::DocumentItem;
using KestraneDocuments::DocumentJSON;
using KestraneDocuments::DocumentOperationPayload;
using KestraneDocuments::DocumentRow;
using KestraneDocuments::DocumentSnapshot;
using KestraneDocuments::DocumentValue;
using KestraneDocuments::DocumentValueOwner;
using KestraneDocuments::DocumentValueState;
using KestraneDocuments::PendingDocumentOperation;

namespace {

// The suffix supplies the last twelve hex digits, so "000000000100" gives
// 0C000000-0000-4000-8000-000000000100. The parse result is dereferenced at once, so every suffix
// must complete a well-formed UUID.
QUuid projectionID(const char* suffix)
{
    return *KestraneFoundation::parseUUID(QStringLiteral("0C000000-0000-4000-8000-") + QLatin1String(suffix));
}

// These ids have to match documents-output.json, because projectionItem throws for an item the
// fixture lacks. The row ids and projectionWorkers together address cells of the table item.
// projectionLabor names a section, not an item, so it belongs in RenameSection and AddNote.
const QUuid projectionNote = projectionID("000000000100");
const QUuid projectionCheckbox = projectionID("000000000101");
const QUuid projectionTable = projectionID("000000000200");
const QUuid projectionRow1 = projectionID("000000002001");
const QUuid projectionRow2 = projectionID("000000002002");
const QUuid projectionWorkers = projectionID("000000020012");
const QUuid projectionLabor = projectionID("000000000020");

// Decodes the fixture anew on each call, so a test can hold its own base and compare a projected
// result with it.
DocumentSnapshot projectionSnapshot()
{
    return KestraneFoundation::decodeJSON<DocumentSnapshot>(DocumentTestSupport::loadFixture(QStringLiteral("documents-output.json")));
}

// Wraps all the given changes in one mutation, so changes passed together share an operation while
// separate calls make separate ones. The id is random unless given; pass one when a test checks
// where the operation's id ends up.
PendingDocumentOperation projectionEdit(std::vector<DocumentChange> changes, const QUuid& id = QUuid::createUuid())
{
    return PendingDocumentOperation::make(DocumentOperationPayload::mutation({id, 42, std::move(changes)}));
}

// Searches the sections in order and returns a reference into the given snapshot, which must
// therefore outlive the result. An unknown id throws, so a test stops there instead of checking
// the wrong item.
const DocumentItem& projectionItem(const DocumentSnapshot& snapshot, const QUuid& id)
{
    for (const auto& section : snapshot.sections) {
        for (const auto& item : section.items) {
            if (item.id == id)
                return item;
        }
    }
    throw std::runtime_error("no such item");
}

DocumentValue projectionText(const char* text)
{
    return {DocumentValueState::answered, DocumentJSON::fromString(QString::fromUtf8(text))};
}

} // namespace

// Projects one operation per case over the same base and compares a single item before and after.
// In the case with two values the second change carries 8 after the first one's 7, and the item
// ends up 2 revisions higher, so each change in a request counts separately.
TEST(DocumentProjection, AppliesEveryItemChangeKind)
{
    const DocumentSnapshot base = projectionSnapshot();
    // Both references point into base, and some of the lambdas below capture them by reference, so
    // base has to stay alive and unchanged until the loop has finished.
    const DocumentItem& note = projectionItem(base, projectionNote);
    const DocumentItem& table = projectionItem(base, projectionTable);
    // Position 7 is deliberately not the next index in a table of two rows, so the check can tell
    // a kept position from a renumbered one. The cell goes in with 0 and no owner, while the check
    // expects revision 1 and a user owner, so the projection must fill these in.
    const DocumentRow newRow{projectionID("000000009999"), 7,
                             {{projectionID("00000009999A"), QStringLiteral("trade"), projectionText("Roofing"), 0, std::nullopt, std::nullopt}}};

    struct Case {
        const char* name;
        std::vector<DocumentChange> changes;
        QUuid item;
        // Expected rise of the item's valueRevision. It does not simply follow from a visible
        // change: removing an absent row raises it by 1 with the rows untouched, while renaming
        // the item changes the title and raises it by 0.
        std::int64_t revisionRise;
        std::function<void(const DocumentItem&)> check;
    };
    const std::vector<Case> cases{
        {"set the item's value",
         {DocumentChange::SetValue{projectionNote, std::nullopt, std::nullopt, 7, projectionText("New"), std::nullopt}},
         projectionNote, 1,
         [](const DocumentItem& i) {
             EXPECT_EQ(i.value, projectionText("New"));
             EXPECT_EQ(i.valueOwner, DocumentValueOwner::user);
             // A value set by the user also settles any suggestion, so this fails if either the
             // proposal or the proposed value survives.
             EXPECT_FALSE(i.proposal || i.proposedValue);
         }},
        {"two values in one request, the second wins",
         {DocumentChange::SetValue{projectionNote, std::nullopt, std::nullopt, 7, projectionText("A"), std::nullopt},
          DocumentChange::SetValue{projectionNote, std::nullopt, std::nullopt, 8, projectionText("B"), std::nullopt}},
         projectionNote, 2, [](const DocumentItem& i) { EXPECT_EQ(i.value, projectionText("B")); }},
        {"set a cell",
         {DocumentChange::SetValue{projectionTable, projectionRow1, projectionWorkers, 4, projectionText("9"), std::nullopt}},
         projectionTable, 1,
         [&](const DocumentItem& i) {
             // The change names the cell by row and column id, but the check reads it by index, so
             // it relies on the fixture keeping this cell second in its first row.
             const auto& cell = i.rows[0].cells[1];
             EXPECT_EQ(cell.value, projectionText("9"));
             // The cell has its own revision, which rises by 1 alongside the item's valueRevision.
             EXPECT_EQ(cell.revision, table.rows[0].cells[1].revision + 1);
             EXPECT_EQ(cell.owner, DocumentValueOwner::user);
         }},
        {"a missing cell changes no value but raises the item",
         {DocumentChange::SetValue{projectionTable, projectionRow2, projectionWorkers, 4, projectionText("9"), std::nullopt}},
         projectionTable, 1, [&](const DocumentItem& i) { EXPECT_EQ(i.rows, table.rows); }},
        {"visibility",
         {DocumentChange::SetVisibility{projectionNote, 7, true}}, projectionNote, 1,
         [](const DocumentItem& i) { EXPECT_TRUE(i.hidden); }},
        {"add a row",
         {DocumentChange::AddRow{projectionTable, 11, newRow}}, projectionTable, 1,
         [&](const DocumentItem& i) {
             // The fixture's two rows plus the new one. The fatal assertion protects the index 2
             // used below.
             ASSERT_EQ(i.rows.size(), 3u);
             EXPECT_EQ(i.rows[2].position, 7);
             EXPECT_EQ(i.rows[2].cells[0].revision, 1);
             EXPECT_EQ(i.rows[2].cells[0].owner, DocumentValueOwner::user);
         }},
        {"adding an existing row changes nothing",
         {DocumentChange::AddRow{projectionTable, 11, DocumentRow{projectionRow1, 0, {}}}}, projectionTable, 0,
         [&](const DocumentItem& i) { EXPECT_EQ(i.rows, table.rows); }},
        {"remove a row",
         {DocumentChange::RemoveRow{projectionTable, projectionRow1, 11}}, projectionTable, 1,
         [](const DocumentItem& i) {
             ASSERT_EQ(i.rows.size(), 1u);
             EXPECT_EQ(i.rows[0].position, 1); // not renumbered
         }},
        {"removing a missing row still raises the item",
         {DocumentChange::RemoveRow{projectionTable, projectionID("000000007777"), 11}}, projectionTable, 1,
         [&](const DocumentItem& i) { EXPECT_EQ(i.rows, table.rows); }},
        {"reorder with a missing id",
         {DocumentChange::ReorderRows{projectionTable, 11, {projectionRow2, projectionID("000000007777"), projectionRow1}}},
         projectionTable, 1,
         [](const DocumentItem& i) {
             // Three ids were given but only two rows exist, so the unknown id must not create an
             // empty row.
             ASSERT_EQ(i.rows.size(), 2u);
             EXPECT_EQ(i.rows[0].id, projectionRow2);
             EXPECT_EQ(i.rows[0].position, 0);
             EXPECT_EQ(i.rows[1].id, projectionRow1);
             // A position is the index in the requested list, not in the resulting rows: row 2 was
             // named at 0, the unknown id used up 1, and row 1 was named at 2.
             EXPECT_EQ(i.rows[1].position, 2);
         }},
        {"reorder drops unnamed rows",
         {DocumentChange::ReorderRows{projectionTable, 11, {projectionRow2}}}, projectionTable, 1,
         [](const DocumentItem& i) { ASSERT_EQ(i.rows.size(), 1u); }},
        {"rename an item keeps its definition revision",
         {DocumentChange::RenameItem{projectionNote, 1, QStringLiteral("Daily summary")}}, projectionNote, 0,
         [&](const DocumentItem& i) {
             EXPECT_EQ(i.title, QStringLiteral("Daily summary"));
             // The new title is shown while both the definition revision and, through a rise of 0,
             // the value revision stay as they were.
             EXPECT_EQ(i.definitionRevision, note.definitionRevision);
         }},
        {"an unknown item changes nothing, later changes still apply",
         {DocumentChange::SetVisibility{projectionID("000000007777"), 0, true},
          DocumentChange::SetVisibility{projectionCheckbox, 2, true}},
         projectionCheckbox, 1, [](const DocumentItem& i) { EXPECT_TRUE(i.hidden); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the untouched base, so no case depends on the one before it.
        const auto result = ArtifactDocumentRepository::project(base, {projectionEdit(c.changes)});
        const DocumentItem& before = projectionItem(base, c.item);
        const DocumentItem& after = projectionItem(result, c.item);
        EXPECT_EQ(after.valueRevision, before.valueRevision + c.revisionRise);
        c.check(after);
        // Unsent edits raise item revisions only; the document keeps the revision and id it was
        // recorded with.
        EXPECT_EQ(result.revision, base.revision);
        EXPECT_EQ(result.id, base.id);
    }
}

TEST(DocumentProjection, SectionsGuidanceAndOperationsThatChangeNothing)
{
    const DocumentSnapshot base = projectionSnapshot();
    // Needs a fixture whose generation carries guidance, since its id is read here and reused for
    // the matching dismissal below.
    const QUuid guidance = base.generation.guidance->id;

    auto renamed = ArtifactDocumentRepository::project(
        base, {projectionEdit({DocumentChange::RenameSection{projectionLabor, 9, QStringLiteral("Crew")}})});
    EXPECT_EQ(renamed.sections[1].title, QStringLiteral("Crew"));
    // Renaming a section raises its revision by 1, unlike renaming an item, which leaves the
    // definition revision alone. The section is read by index, so projectionLabor must be the
    // fixture's second section.
    EXPECT_EQ(renamed.sections[1].revision, base.sections[1].revision + 1);

    // The dismissal names one particular guidance. With any other id the whole snapshot must come
    // back equal, so a dismissal meant for different guidance cannot remove the one on show.
    auto otherGuidance = ArtifactDocumentRepository::project(
        base, {projectionEdit({DocumentChange::DismissGuidance{projectionCheckbox, 2, QUuid::createUuid()}})});
    EXPECT_EQ(otherGuidance, base);
    auto dismissed = ArtifactDocumentRepository::project(
        base, {projectionEdit({DocumentChange::DismissGuidance{projectionCheckbox, 2, guidance}})});
    EXPECT_FALSE(dismissed.generation.guidance);
    EXPECT_EQ(dismissed.generation.status, base.generation.status);

    // Undos and refreshes change nothing; failed and conflicting edits apply.
    auto conflicting = projectionEdit({DocumentChange::SetVisibility{projectionNote, 7, true}});
    // Set after make, because the edit is built like any other and only its status differs. The
    // projection must still show what the user did while the conflict is open.
    conflicting.status = PendingDocumentOperation::Status::conflict;
    // The undo and the refresh come first in the list, so this also shows that skipping them does
    // not stop the operations behind them.
    const auto result = ArtifactDocumentRepository::project(
        base, {PendingDocumentOperation::make(DocumentOperationPayload::undo(QUuid::createUuid(), QUuid::createUuid())),
               PendingDocumentOperation::make(DocumentOperationPayload::refresh(QUuid::createUuid())), conflicting});
    EXPECT_TRUE(projectionItem(result, projectionNote).hidden);
    EXPECT_EQ(ArtifactDocumentRepository::project(base, {}), base);
}

TEST(DocumentProjection, NotesWithoutASectionGoToTheSupplementalSection)
{
    const DocumentSnapshot base = projectionSnapshot();
    // Fixed in advance because the section created for loose notes takes the id of the operation
    // that first needed it.
    const QUuid operation = QUuid::createUuid();
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    using Format = KestraneDocuments::DocumentTextFormat;
    // Two separate operations, each with a note that names no section. The first creates the
    // supplemental section and the second has to find and reuse it, so the section count rises by
    // 1, not 2.
    const auto result = ArtifactDocumentRepository::project(
        base, {projectionEdit({DocumentChange::AddNote{first, std::nullopt, QStringLiteral("Gate"), QStringLiteral("Gate locked"), Format::markdown}},
                              operation),
               projectionEdit({DocumentChange::AddNote{second, std::nullopt, QStringLiteral("Crane"), QStringLiteral("Crane idle"), Format::plainText}})});
    ASSERT_EQ(result.sections.size(), base.sections.size() + 1);
    const auto& notes = result.sections.back();
    EXPECT_EQ(notes.id, operation);
    EXPECT_EQ(notes.stableKey, QStringLiteral("supplemental-notes"));
    EXPECT_EQ(notes.title, QStringLiteral("Notes"));
    EXPECT_EQ(notes.position, 10000);
    // Stays 0 even after two notes went in, because adding a note does not raise its section's
    // revision.
    EXPECT_EQ(notes.revision, 0);
    EXPECT_EQ(notes.reportedTemplate, false);
    ASSERT_EQ(notes.items.size(), 2u);
    const auto& note = notes.items[0];
    EXPECT_EQ(note.position, 0);
    EXPECT_EQ(notes.items[1].position, 1);
    // The key derives from the note's own id in lower case, so it is known before anything has
    // been sent.
    EXPECT_EQ(note.stableKey, KestraneFoundation::lowerUUIDString(first));
    EXPECT_EQ(note.definition.type, KestraneDocuments::DocumentComponentKind::note);
    EXPECT_EQ(note.definition.format, Format::markdown);
    EXPECT_EQ(note.definition.maxLength, 32000);
    EXPECT_EQ(note.value, projectionText("Gate locked"));
    // A new note starts at value revision 1, as the cell of a newly added row does.
    EXPECT_EQ(note.valueRevision, 1);
    EXPECT_EQ(note.definitionRevision, 1);
    EXPECT_EQ(note.valueOwner, DocumentValueOwner::user);
    EXPECT_TRUE(note.active);
    // The fixture reports title editability, so the new note does too.
    EXPECT_EQ(note.reportedTitleEditable, true);

    // A note already there adds nothing but still gets its section; a note
    // for a missing section adds nothing.
    const auto existing = ArtifactDocumentRepository::project(
        base, {projectionEdit({DocumentChange::AddNote{projectionNote, std::nullopt, QStringLiteral("x"), QStringLiteral("y"), Format::plainText}})});
    ASSERT_EQ(existing.sections.size(), base.sections.size() + 1);
    EXPECT_TRUE(existing.sections.back().items.empty());
    // A named section that does not exist is not replaced by the supplemental one: the result
    // equals base, with no extra section.
    const auto missing = ArtifactDocumentRepository::project(
        base, {projectionEdit({DocumentChange::AddNote{first, QUuid::createUuid(), QStringLiteral("x"), QStringLiteral("y"), Format::plainText}})});
    EXPECT_EQ(missing, base);
    const auto inSection = ArtifactDocumentRepository::project(
        base, {projectionEdit({DocumentChange::AddNote{first, projectionLabor, QStringLiteral("x"), QStringLiteral("y"), Format::plainText}})});
    EXPECT_EQ(inSection.sections.size(), base.sections.size());
    EXPECT_EQ(inSection.sections[1].items.back().id, first);
    // The new note goes last, after the items at positions 0 and 1, and the section's own revision
    // does not move.
    EXPECT_EQ(inSection.sections[1].items.back().position, 2);
    EXPECT_EQ(inSection.sections[1].revision, base.sections[1].revision);
}

TEST(DocumentProjection, PresentingLayersOnlyUnjournaledEdits)
{
    ArtifactDocumentProjection projection;
    projection.accepted = projectionSnapshot();
    // The document is left without the journaled edit's effect on purpose. If presenting applied
    // that edit again, the note would turn hidden and the check further down would catch it.
    projection.document = projection.accepted;
    projection.readinessStale = false;
    const auto journaled = projectionEdit({DocumentChange::SetVisibility{projectionNote, 7, true}});
    // Operations listed here count as already contained in the document, so presenting must leave
    // them out.
    projection.journalOperationIDs = {journaled.id};

    // With nothing left to layer the projection comes back equal, so neither the local changes
    // flag nor stale readiness is raised.
    EXPECT_EQ(projection.presenting({journaled}), projection);

    const auto local = projectionEdit({DocumentChange::SetVisibility{projectionCheckbox, 2, true}});
    const auto presented = projection.presenting({journaled, local});
    EXPECT_TRUE(presented.admittingLocalChanges);
    EXPECT_TRUE(presented.readinessStale);
    EXPECT_TRUE(projectionItem(*presented.document, projectionCheckbox).hidden);
    EXPECT_FALSE(projectionItem(*presented.document, projectionNote).hidden); // already part of document
    // Only the presented document carries the local edit; the accepted one stays as the base.
    EXPECT_EQ(presented.accepted, projection.accepted);

    ArtifactDocumentProjection withoutDocument;
    withoutDocument.readinessStale = false;
    const auto flagged = withoutDocument.presenting({local});
    // Without a document there is nothing to apply the edit to and none is made up, yet both flags
    // must still rise because a local edit exists.
    EXPECT_FALSE(flagged.document);
    EXPECT_TRUE(flagged.admittingLocalChanges && flagged.readinessStale);
}

} // namespace DocumentProjectionTests
