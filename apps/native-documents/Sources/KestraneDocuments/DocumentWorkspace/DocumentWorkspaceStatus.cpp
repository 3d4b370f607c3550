/*
 * Decides whether a snapshot still has a required answer missing, stopping at the first incomplete
 * item. Inactive or hidden items are passed over; a plain field is judged by its own value, a
 * group by its row count and then cell by cell.
 */
#include <KestraneDocuments/DocumentWorkspace/DocumentWorkspaceStatus.h>

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

namespace KestraneDocuments {

namespace DocumentWorkspaceStatusDetail {

bool isAnswered(const DocumentValue& value, const DocumentDefinition& definition)
{
    return value.state == DocumentValueState::answered
        || (value.state == DocumentValueState::notApplicable && definition.allowsNotApplicable);
}

bool isIncomplete(const DocumentItem& item)
{
    const DocumentDefinition& definition = item.definition;
    if (!isGroup(definition.type))
        return definition.required && !isAnswered(item.value, definition);
    const auto rows = static_cast<std::int64_t>(item.rows.size());
    // The minimum applies even when the group is not required: minRows 2 with one row is
    // incomplete.
    if (definition.minRows && rows < *definition.minRows)
        return true;
    if (definition.required && rows == 0)
        return true;
    if (!definition.columns)
        return false;
    // Rows that exist are checked even in an optional group, while zero rows skip the loop and
    // pass.
    for (const DocumentRow& row : item.rows) {
        for (const DocumentColumn& column : *definition.columns) {
            if (!column.definition.required)
                continue;
            const auto cell = std::find_if(row.cells.begin(), row.cells.end(),
                                           [&](const DocumentCell& c) { return c.columnKey == column.key; });
            // A row with no cell for a required column counts as unanswered; the end test must
            // come before the dereference.
            if (cell == row.cells.end() || !isAnswered(cell->value, column.definition))
                return true;
        }
    }
    return false;
}

} // namespace DocumentWorkspaceStatusDetail

bool DocumentWorkspaceStatus::hasIncompleteRequiredFields(const DocumentSnapshot& snapshot)
{
    for (const DocumentSection& section : snapshot.sections) {
        for (const DocumentItem& item : section.items) {
            if (item.active && !item.hidden && DocumentWorkspaceStatusDetail::isIncomplete(item))
                return true;
        }
    }
    return false;
}

} // namespace KestraneDocuments
