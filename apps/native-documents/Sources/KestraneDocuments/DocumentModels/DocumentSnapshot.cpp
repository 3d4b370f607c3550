/*
 * Checks a received snapshot against its contract and answers questions about its sections, items
 * and cells. validated() walks from the snapshot down through sections, items, rows, cells and
 * evidence, passing one IdentitySet along so that an id used twice is found wherever the two uses
 * are. It stops at the first broken rule. The lookups do not validate, and take the first match
 * for an id.
 */
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <QSet>

namespace KestraneDocuments {

bool DocumentItem::titleEditable() const
{
    // Without a report from the service the title counts as fixed.
    return reportedTitleEditable.value_or(false) && definitionOwner != DocumentDefinitionOwner::action;
}

const std::vector<DocumentAttachment>& DocumentItem::attachments() const
{
    // A shared empty list lets the method return a reference even without details; a local one
    // would be gone on return.
    static const std::vector<DocumentAttachment> none;
    return attachmentDetails ? attachmentDetails->entries : none;
}

bool DocumentSection::isTemplate() const
{
    // A reported false is final too; the guess below is for sections without a report.
    if (reportedTemplate)
        return *reportedTemplate;
    if (titleEditable)
        return false;
    for (const auto& item : items) {
        if (item.definitionOwner == DocumentDefinitionOwner::action)
            return true;
    }
    return false;
}

namespace {

// Every identifier of a snapshot, whatever element holds it, is unique.
class IdentitySet {
public:
    explicit IdentitySet(qsizetype expected) { m_seen.reserve(expected); }
    void add(const QUuid& id)
    {
        // QSet::insert does not tell whether the id was new, so an unchanged size reveals the
        // duplicate.
        const auto before = m_seen.size();
        m_seen.insert(id);
        if (m_seen.size() == before)
            throwContractInvalid("duplicate_identity");
    }

private:
    QSet<QUuid> m_seen;
};

bool hasColumn(const DocumentDefinition& definition, const QString& key)
{
    if (!definition.columns)
        return false;
    for (const auto& column : *definition.columns) {
        if (column.key == key)
            return true;
    }
    return false;
}

void validateItem(const DocumentItem& item, IdentitySet& ids)
{
    ids.add(item.id);
    if (item.stableKey.isEmpty() || item.definitionRevision < 0 || item.valueRevision < 0 || item.position < 0)
        throwContractInvalid("item");
    if (item.proposal)
        item.proposal->validate();
    for (const auto& row : item.rows) {
        ids.add(row.id);
        // The kind is tested per row, so an item that is not a group passes as long as it has no
        // rows.
        if (!isGroup(item.definition.type) || row.position < 0)
            throwContractInvalid("row");
        // Starts afresh for each row: a column may appear once in a row and again in the next.
        QSet<QString> columnKeys;
        for (const auto& cell : row.cells) {
            ids.add(cell.id);
            if (cell.proposal)
                cell.proposal->validate();
            if (cell.revision < 0 || columnKeys.contains(cell.columnKey))
                throwContractInvalid("cell");
            columnKeys.insert(cell.columnKey);
            if (!hasColumn(item.definition, cell.columnKey))
                throwContractInvalid("cell");
        }
    }
    for (const auto& evidence : item.evidence) {
        ids.add(evidence.id);
        evidence.locator.validate();
    }
}

} // namespace

const DocumentSnapshot& DocumentSnapshot::validated(const QString& expectedArtifactId, DocumentRole expectedRole) const
{
    // The test for an empty id matters when the expected id is empty as well, since the two would
    // then match.
    if (schemaVersion != 1 || artifactId != expectedArtifactId || artifactId.isEmpty() || role != expectedRole
        || revision < 0)
        throwContractInvalid("snapshot_identity");

    // One id for the snapshot, one per section and a guess of four per item, so a section with 10
    // items adds 41. It only sizes the set; a low guess costs time, not correctness.
    qsizetype expected = 1;
    for (const auto& section : sections)
        expected += 1 + static_cast<qsizetype>(section.items.size()) * 4;
    IdentitySet ids(expected);
    ids.add(id);
    for (const auto& section : sections) {
        ids.add(section.id);
        if (section.stableKey.isEmpty() || section.revision < 0 || section.position < 0)
            throwContractInvalid("section");
        for (const auto& item : section.items)
            validateItem(item, ids);
    }
    return *this;
}

std::vector<DocumentItem> DocumentSnapshot::items() const
{
    std::vector<DocumentItem> all;
    for (const auto& section : sections)
        all.insert(all.end(), section.items.begin(), section.items.end());
    return all;
}

std::optional<std::int64_t> DocumentSnapshot::valueRevision(const QUuid& itemId, const std::optional<QUuid>& rowId,
                                                            const std::optional<QUuid>& cellId) const
{
    const DocumentItem* item = nullptr;
    for (const auto& section : sections) {
        for (const auto& candidate : section.items) {
            if (candidate.id == itemId) {
                item = &candidate;
                break;
            }
        }
        // The break above leaves only the inner loop.
        if (item)
            break;
    }
    if (!item)
        return std::nullopt;
    // Without a cell the row is ignored and the item's own revision is returned.
    if (!cellId)
        return item->valueRevision;
    // A cell is looked up only within a named row, so a cell id alone finds nothing.
    if (!rowId)
        return std::nullopt;
    for (const auto& row : item->rows) {
        if (row.id != *rowId)
            continue;
        for (const auto& cell : row.cells) {
            if (cell.id == *cellId)
                return cell.revision;
        }
        // Row ids are unique in a validated snapshot, so no later row can hold the cell.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace KestraneDocuments
