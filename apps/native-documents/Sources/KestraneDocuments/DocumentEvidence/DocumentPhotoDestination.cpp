/*
 * Resolves a photo destination against a document snapshot and builds the one change that adds or
 * removes media ids there. From the item, the path leads to its own field, to a cell of an
 * existing row, or to a column of a row still to be added. changing() runs field() first, so
 * whatever field() refuses is refused there too, then merges the ids and attaches the revision
 * found in the snapshot. The snapshot itself is not altered. Separately, the column ordering for
 * entries is worked out here.
 */
#include <KestraneDocuments/DocumentEvidence/DocumentPhotoDestination.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

namespace KestraneDocuments {

namespace DocumentPhotoDestinationDetail {

[[noreturn]] void inactive() { throw DocumentContractError::inactive(); }

// Lower-cases before the lookup, so an alias matches only if its key is lower case. The
// replacement is returned as stored and not looked up again: with "p1" mapped to "m7", "P1" gives
// "m7" even if "m7" has an alias of its own.
QString canonical(const QString& id, const std::map<QString, QString>& aliases)
{
    const QString lower = id.toLower();
    const auto found = aliases.find(lower);
    return found == aliases.end() ? lower : found->second;
}

// The pointer leads into the snapshot, so it must not outlive it.
const DocumentItem* findItem(const DocumentSnapshot& snapshot, const QUuid& itemID)
{
    for (const DocumentSection& section : snapshot.sections) {
        for (const DocumentItem& item : section.items) {
            if (item.id == itemID)
                return &item;
        }
    }
    return nullptr;
}

// A column with the right key but another type counts as absent. The pointer leads into the
// definition's own list, and changing() relies on that to recognise the column by address.
const DocumentColumn* attachmentsColumn(const DocumentDefinition& definition, const QString& key)
{
    if (!definition.columns)
        return nullptr;
    for (const DocumentColumn& column : *definition.columns) {
        if (column.key == key && column.definition.type == DocumentComponentKind::attachments)
            return &column;
    }
    return nullptr;
}

// A cell id takes precedence: once it is set the column key is ignored, even when no cell has that
// id. With neither set, nothing matches.
const DocumentCell* matchingCell(const DocumentRow& row, const DocumentPhotoDestination& destination)
{
    for (const DocumentCell& cell : row.cells) {
        if (destination.cellID ? cell.id == *destination.cellID
                               : destination.columnKey && *destination.columnKey == cell.columnKey)
            return &cell;
    }
    return nullptr;
}

// Collects two lists without duplicates: what the field holds now and what it will hold. The ids
// in `removing` must already be canonical, as they are compared as they stand. An id both removed
// and added loses its old place and goes to the end.
DocumentValue merged(const DocumentValue& current, std::optional<std::int64_t> maximum, const std::vector<QString>& adding,
                     const std::set<QString>& removing, const std::map<QString, QString>& aliases)
{
    std::vector<QString> kept;
    std::vector<QString> held;
    const auto keep = [](std::vector<QString>& list, const QString& id) {
        if (std::find(list.begin(), list.end(), id) == list.end())
            list.push_back(id);
    };
    for (const QString& id : current.data.strings()) {
        const QString canonicalID = canonical(id, aliases);
        keep(held, canonicalID);
        if (!removing.contains(canonicalID))
            keep(kept, canonicalID);
    }
    for (const QString& id : adding)
        keep(kept, canonical(id, aliases));
    // A field already over a lowered limit may shrink, or stay as it is.
    const auto count = [](const std::vector<QString>& list) { return static_cast<std::int64_t>(list.size()); };
    // With a maximum of 3 and 5 ids held, removing one leaves 4 and passes, while adding one makes
    // 6 and throws. Duplicates in the stored value do not count towards what is held.
    if (maximum && count(kept) > *maximum && count(kept) > count(held))
        throwContractInvalid("attachment_limit");
    // An emptied field goes back to unanswered with null, not to an answered empty array.
    if (kept.empty())
        return DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()};
    DocumentJSON::Array array;
    for (const QString& id : kept)
        array.push_back(DocumentJSON::fromString(id));
    return DocumentValue{DocumentValueState::answered, DocumentJSON::fromArray(std::move(array))};
}

} // namespace DocumentPhotoDestinationDetail

DocumentPhotoDestination::Field DocumentPhotoDestination::field(const DocumentSnapshot& snapshot) const
{
    using namespace DocumentPhotoDestinationDetail;
    const DocumentItem* item = findItem(snapshot, itemID);
    if (!item || !item->active || item->hidden)
        inactive();
    // rowID wins over newRowID; with neither, the destination is the item's own field.
    const std::optional<QUuid> target = rowID ? rowID : newRowID;
    if (!target) {
        if (item->definition.type != DocumentComponentKind::attachments)
            inactive();
        Field field{item->definition, item->value, {}};
        for (const DocumentAttachment& attachment : item->attachments()) {
            // The item's attachments include those of its cells; the ones without a cell id belong
            // to the item's own field.
            if (!attachment.cellId)
                field.attachments.push_back(attachment);
        }
        return field;
    }
    // newRowID is looked up as well, so once that row has been added the same destination resolves
    // to its real cell.
    const auto row = std::find_if(item->rows.begin(), item->rows.end(), [&](const DocumentRow& r) { return r.id == *target; });
    if (row != item->rows.end()) {
        const DocumentCell* cell = matchingCell(*row, *this);
        if (!cell)
            inactive();
        const DocumentColumn* column = attachmentsColumn(item->definition, cell->columnKey);
        if (!column)
            inactive();
        Field field{column->definition, cell->value, {}};
        for (const DocumentAttachment& attachment : item->attachments()) {
            if (attachment.cellId == cell->id)
                field.attachments.push_back(attachment);
        }
        return field;
    }
    // Only a row still to be added may be absent; an unknown rowID is an error. The new row has no
    // cells to find by id, so the column key is required.
    if (rowID || !columnKey)
        inactive();
    const DocumentColumn* column = attachmentsColumn(item->definition, *columnKey);
    if (!column)
        inactive();
    return Field{column->definition, DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()}, {}};
}

DocumentChange DocumentPhotoDestination::changing(const std::vector<QString>& adding, const std::set<QString>& removing,
                                                  const std::map<QString, QString>& aliases,
                                                  const DocumentSnapshot& snapshot) const
{
    using namespace DocumentPhotoDestinationDetail;
    // Called for its checks alone: it throws for an inactive or hidden item, which the code below
    // does not test again.
    field(snapshot);
    // merged() compares canonical ids, so without this step an upper-case id would match nothing
    // and its photo would stay.
    std::set<QString> removed;
    for (const QString& id : removing)
        removed.insert(canonical(id, aliases));
    const DocumentItem* item = findItem(snapshot, itemID);
    if (!item)
        inactive();
    const std::optional<QUuid> target = rowID ? rowID : newRowID;
    if (!target) {
        if (item->definition.type != DocumentComponentKind::attachments)
            inactive();
        return DocumentChange::SetValue{item->id, std::nullopt, std::nullopt, item->valueRevision,
                                        merged(item->value, item->definition.maxCount, adding, removed, aliases),
                                        std::nullopt};
    }
    const auto row = std::find_if(item->rows.begin(), item->rows.end(), [&](const DocumentRow& r) { return r.id == *target; });
    if (row != item->rows.end()) {
        const DocumentCell* cell = matchingCell(*row, *this);
        if (!cell)
            inactive();
        const DocumentColumn* column = attachmentsColumn(item->definition, cell->columnKey);
        if (!column)
            inactive();
        // A cell change carries the cell's own revision, where a change to the item's field
        // carries the item's value revision.
        return DocumentChange::SetValue{item->id, row->id, cell->id, cell->revision,
                                        merged(cell->value, column->definition.maxCount, adding, removed, aliases),
                                        std::nullopt};
    }
    if (rowID)
        inactive();
    // Without an id to add, a pure removal would create a row with no photos in it.
    if (adding.empty() || !columnKey || !item->definition.columns)
        inactive();
    const DocumentColumn* column = attachmentsColumn(item->definition, *columnKey);
    if (!column)
        inactive();
    // With a limit of 10, a row can be added at 9 rows but not at 10. field() does not test this,
    // so it can succeed where this call throws.
    if (item->definition.maxRows && static_cast<std::int64_t>(item->rows.size()) >= *item->definition.maxRows)
        inactive();
    DocumentRow newRow;
    newRow.id = *newRowID;
    // Starting at -1 gives the first row position 0. Positions 0, 1 and 5 give 6: gaps are not
    // filled.
    std::int64_t highest = -1;
    for (const DocumentRow& r : item->rows)
        highest = std::max(highest, r.position);
    newRow.position = highest + 1;
    for (const DocumentColumn& c : *item->definition.columns) {
        DocumentCell cell;
        cell.id = QUuid::createUuid();
        cell.columnKey = c.key;
        // Compares addresses, not keys, which works because the loop refers to the same list that
        // `column` points into. Iterating over copies would leave the photos out of the row.
        cell.value = &c == column ? merged(DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()},
                                            c.definition.maxCount, adding, removed, aliases)
                                  : c.definition.newRowValue();
        newRow.cells.push_back(std::move(cell));
    }
    return DocumentChange::AddRow{item->id, item->valueRevision, std::move(newRow)};
}

DocumentChange DocumentPhotoDestination::adding(const std::vector<QString>& ids,
                                                const DocumentPhotoDestination& destination,
                                                const DocumentSnapshot& snapshot)
{
    if (ids.empty())
        DocumentPhotoDestinationDetail::inactive();
    return destination.changing(ids, {}, {}, snapshot);
}

std::vector<DocumentColumn> DocumentEntryPresentation::columns(const DocumentDefinition& definition)
{
    // Two passes keep the definition order within each run: photos, name, scans, note becomes
    // name, note, photos, scans.
    std::vector<DocumentColumn> ordered;
    if (!definition.columns)
        return ordered;
    for (const DocumentColumn& column : *definition.columns) {
        if (column.definition.type != DocumentComponentKind::attachments)
            ordered.push_back(column);
    }
    for (const DocumentColumn& column : *definition.columns) {
        if (column.definition.type == DocumentComponentKind::attachments)
            ordered.push_back(column);
    }
    return ordered;
}

} // namespace KestraneDocuments
