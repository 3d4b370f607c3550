// The optimistic projection: a snapshot with unsent edits applied as if each
// succeeded. A display aid only; the service's answer replaces it.
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentProjection.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>

#include <KestraneFoundation/UUIDText.h>

namespace KestraneDocuments {

namespace DocumentProjectionDetail {

using Change = DocumentChange;

// Names the section that takes notes sent without a sectionId; applyNote() both searches by it and
// creates the section under it.
const QString supplementalNotesKey = QStringLiteral("supplemental-notes");

// Applies one change to the item it names, in place. Changes of value, visibility or rows raise
// valueRevision; a new title does not.
void applyToItem(DocumentItem& item, const Change& change)
{
    switch (change.kind()) {
    case Change::Kind::setValue: {
        const auto& c = *change.as<Change::SetValue>();
        // Without a cellId the value belongs to the item itself. The user's value takes the place
        // of any proposal, so both proposal fields are cleared.
        if (!c.cellId) {
            item.value = c.value;
            item.valueOwner = DocumentValueOwner::user;
            item.proposal.reset();
            item.proposedValue.reset();
        } else if (c.rowId) {
            for (auto& row : item.rows) {
                if (row.id != *c.rowId)
                    continue;
                for (auto& cell : row.cells) {
                    if (cell.id != *c.cellId)
                        continue;
                    cell.value = c.value;
                    cell.owner = DocumentValueOwner::user;
                    cell.proposal.reset();
                    // The cell's revision goes up as well as the item's: a cell at 3 in an item at
                    // 7 ends at 4 and 8.
                    ++cell.revision;
                    break;
                }
                break; // only the first row with that id
            }
        }
        ++item.valueRevision;
        return;
    }
    case Change::Kind::setVisibility:
        item.hidden = change.as<Change::SetVisibility>()->hidden;
        ++item.valueRevision;
        return;
    case Change::Kind::addRow: {
        DocumentRow row = change.as<Change::AddRow>()->row;
        for (const auto& existing : item.rows) {
            // A row that is already there makes the change a no-op, valueRevision included, so
            // applying it twice adds one row.
            if (existing.id == row.id)
                return;
        }
        for (auto& cell : row.cells) {
            // A new row's cells start at revision 1 and belong to the user, whatever the change
            // carried. This edits a copy, as the request is shared and constant.
            cell.revision = 1;
            cell.owner = DocumentValueOwner::user;
        }
        item.rows.push_back(std::move(row));
        ++item.valueRevision;
        return;
    }
    case Change::Kind::removeRow: {
        const QUuid rowId = change.as<Change::RemoveRow>()->rowId;
        std::erase_if(item.rows, [&](const DocumentRow& row) { return row.id == rowId; });
        ++item.valueRevision;
        return;
    }
    case Change::Kind::reorderRows: {
        const auto& ids = change.as<Change::ReorderRows>()->rowIds;
        // Rebuilds the list in the order of ids, with position set to the index: rows A, B, C and
        // ids C, A, B give C 0, A 1, B 2. A row that ids does not name is not carried over, and an
        // id with no row is skipped.
        std::vector<DocumentRow> reordered;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            for (const auto& row : item.rows) {
                if (row.id == ids[i]) {
                    reordered.push_back(row);
                    reordered.back().position = static_cast<std::int64_t>(i);
                    break;
                }
            }
        }
        item.rows = std::move(reordered);
        ++item.valueRevision;
        return;
    }
    case Change::Kind::renameItem:
        item.title = change.as<Change::RenameItem>()->title;
        return;
    case Change::Kind::dismissGuidance:
    case Change::Kind::addNote:
    case Change::Kind::renameSection:
        return;
    }
}

void applyNote(DocumentSnapshot& snapshot, const Change::AddNote& note, const QUuid& operationId)
{
    const auto isSupplemental = [](const DocumentSection& s) { return s.stableKey == supplementalNotesKey; };
    if (!note.sectionId && std::none_of(snapshot.sections.begin(), snapshot.sections.end(), isSupplemental)) {
        DocumentSection section;
        // Using the operation's id gives the section the same id each time the same operation is
        // projected.
        section.id = operationId;
        section.stableKey = supplementalNotesKey;
        section.title = QStringLiteral("Notes");
        section.position = 10000;
        section.revision = 0;
        section.titleEditable = false;
        section.reportedTemplate = false;
        snapshot.sections.push_back(std::move(section));
    }
    // One pass over the sections does two jobs: it stops if the note is there already, in whatever
    // section, and learns whether an item reports titleEditable, which the note must then report
    // too.
    bool anyReportsTitleEditable = false;
    for (const auto& section : snapshot.sections) {
        for (const auto& item : section.items) {
            if (item.id == note.itemId)
                return; // already there, e.g. accepted by the service
            anyReportsTitleEditable = anyReportsTitleEditable || item.reportedTitleEditable.has_value();
        }
    }
    // Searched for only now, because adding the section above may have moved the others in memory.
    DocumentSection* target = nullptr;
    for (auto& section : snapshot.sections) {
        if (note.sectionId ? section.id == *note.sectionId : isSupplemental(section)) {
            target = &section;
            break;
        }
    }
    if (!target)
        return;
    DocumentDefinition definition;
    // A definition that cannot be decoded leaves the note out of the display instead of failing
    // the whole projection.
    try {
        KestraneFoundation::Json encoded = KestraneFoundation::Json::object();
        encoded["type"] = "note";
        encoded["required"] = false;
        encoded["allowsNotApplicable"] = false;
        encoded["format"] = KestraneFoundation::wireString(note.format);
        encoded["maxLength"] = 32000;
        definition = DocumentDefinition::fromJSON(encoded);
    } catch (const std::exception&) {
        return;
    }
    DocumentItem item;
    item.id = note.itemId;
    item.stableKey = KestraneFoundation::lowerUUIDString(note.itemId);
    item.title = note.title;
    // Counted before the item is added, so in a section of three items the note gets position 3,
    // the last place counting from 0.
    item.position = static_cast<std::int64_t>(target->items.size());
    item.definition = std::move(definition);
    item.definitionRevision = 1;
    item.definitionOwner = DocumentDefinitionOwner::user;
    item.value = DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(note.text)};
    item.valueRevision = 1;
    item.valueOwner = DocumentValueOwner::user;
    item.hidden = false;
    item.active = true;
    if (anyReportsTitleEditable)
        item.reportedTitleEditable = true;
    target->items.push_back(std::move(item));
}

void applyChange(DocumentSnapshot& snapshot, const Change& change, const QUuid& operationId)
{
    // A dismissal that does not match the current guidance falls through to the item search, where
    // applyToItem() does nothing with it.
    if (const auto* dismiss = change.as<Change::DismissGuidance>()) {
        auto& guidance = snapshot.generation.guidance;
        if (guidance && guidance->id == dismiss->guidanceId) {
            guidance.reset();
            return;
        }
    }
    if (const auto* rename = change.as<Change::RenameSection>()) {
        for (auto& section : snapshot.sections) {
            if (section.id == rename->sectionId) {
                section.title = rename->title;
                ++section.revision;
                break;
            }
        }
        return;
    }
    if (const auto* note = change.as<Change::AddNote>()) {
        applyNote(snapshot, *note, operationId);
        return;
    }
    const QUuid itemId = change.itemId();
    for (auto& section : snapshot.sections) {
        for (auto& item : section.items) {
            if (item.id == itemId) {
                applyToItem(item, change);
                break;
            }
        }
    }
}

} // namespace DocumentProjectionDetail

DocumentSnapshot ArtifactDocumentRepository::project(const DocumentSnapshot& snapshot,
                                                     const std::vector<PendingDocumentOperation>& operations)
{
    DocumentSnapshot result = snapshot;
    apply(result, operations);
    return result;
}

// Works in place and in list order, so later edits build on earlier ones. Status and failure are
// not looked at: the caller chooses which operations to pass.
void ArtifactDocumentRepository::apply(DocumentSnapshot& snapshot, std::span<const PendingDocumentOperation> operations)
{
    for (const auto& operation : operations) {
        const auto* request = operation.payload.request();
        // Undo and refresh operations carry no request, so they leave the snapshot as it is.
        if (!request)
            continue;
        for (const auto& change : request->changes)
            DocumentProjectionDetail::applyChange(snapshot, change, request->operationId);
    }
}

ArtifactDocumentProjection ArtifactDocumentProjection::presenting(
    const std::vector<PendingDocumentOperation>& operations) const
{
    // journalOperationIDs is not extended in the result, so calling this on a result with the same
    // operations would apply them again; start from the original projection instead.
    std::vector<PendingDocumentOperation> unjournaled;
    for (const auto& operation : operations) {
        if (!journalOperationIDs.contains(operation.id))
            unjournaled.push_back(operation);
    }
    if (unjournaled.empty())
        return *this;
    ArtifactDocumentProjection result = *this;
    // Set even when there is no document to change, or when the operations are only undos and
    // refreshes.
    result.admittingLocalChanges = true;
    result.readinessStale = true;
    if (result.document)
        result.document = ArtifactDocumentRepository::project(*result.document, unjournaled);
    return result;
}

} // namespace KestraneDocuments
