/*
 * Finds where evidence sits in a snapshot and describes that place by category, title and current
 * text. Resolving one evidence looks for the first item that lists its id and narrows to a cell
 * when row, cell and column can all be found. Resolving a list starts with its front evidence,
 * then prefers a single group row that holds the whole list. Values are put into words by the same
 * summary in both, and nothing is kept between calls.
 */
#include <KestraneDocuments/DocumentSources/DocumentSourceContext.h>

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

namespace KestraneDocuments {

namespace DocumentSourceContextDetail {

// Positions count from zero and titles from one: position 0 reads "Entry 1".
QString entryTitle(const DocumentRow& row)
{
    return QStringLiteral("Entry %1").arg(row.position + 1);
}

// A matching row id is enough. Otherwise the cell id decides, so evidence that names a cell but no
// row is still found in the row that owns the cell.
bool rowHolds(const DocumentRow& row, const DocumentEvidence& evidence)
{
    if (evidence.rowId == row.id)
        return true;
    if (!evidence.cellId)
        return false;
    return std::any_of(row.cells.begin(), row.cells.end(), [&](const DocumentCell& cell) { return cell.id == *evidence.cellId; });
}

const DocumentColumn* column(const DocumentDefinition& definition, const QString& key)
{
    if (!definition.columns)
        return nullptr;
    for (const DocumentColumn& candidate : *definition.columns) {
        if (candidate.key == key)
            return &candidate;
    }
    return nullptr;
}

} // namespace DocumentSourceContextDetail

QString DocumentSourceContext::summary(const DocumentValue& value, const DocumentDefinition& definition)
{
    switch (definition.type) {
    case DocumentComponentKind::singleSelect:
    case DocumentComponentKind::multiSelect: {
        std::vector<QString> ids;
        // A lone string becomes a list of one, so both select kinds share the label lookup below.
        if (const auto text = value.data.string())
            ids.push_back(*text);
        else
            ids = value.data.strings();
        QStringList labels;
        // Labels follow the order of the value, not of the options. An id without an option is
        // left out: ids a, x, b with options for a and b give "A, B", and a definition without
        // options gives empty text.
        for (const QString& id : ids) {
            if (!definition.options)
                break;
            for (const DocumentSelectOption& option : *definition.options) {
                if (option.id == id) {
                    labels.append(option.label);
                    break;
                }
            }
        }
        return labels.join(QStringLiteral(", "));
    }
    case DocumentComponentKind::attachments: {
        const std::size_t count = value.data.strings().size();
        return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
    }
    default:
        return value.data.display();
    }
}

std::optional<DocumentSourceContext> DocumentSourceContext::resolve(const DocumentEvidence& evidence,
                                                                    const std::optional<DocumentSnapshot>& snapshot)
{
    if (!snapshot)
        return std::nullopt;
    for (const DocumentSection& section : snapshot->sections) {
        for (const DocumentItem& item : section.items) {
            // The item's own evidence list decides, by id, whether the evidence belongs to it; the
            // row and cell ids are used only afterwards. The first such item in snapshot order
            // ends the search.
            const bool lists = std::any_of(item.evidence.begin(), item.evidence.end(),
                                           [&](const DocumentEvidence& e) { return e.id == evidence.id; });
            if (!lists)
                continue;
            DocumentSourceContext context;
            // Gathers what the item lists for the same place. Two absent ids are equal, so
            // evidence for a whole field collects only other evidence that names neither row nor
            // cell.
            for (const DocumentEvidence& e : item.evidence) {
                if (e.rowId == evidence.rowId && e.cellId == evidence.cellId)
                    context.evidence.push_back(e);
            }
            context.icon = item.icon;
            // Each lookup may fail, for instance when the row is no longer in the item. The code
            // then falls through to the context of the whole item, so a listed evidence always
            // gets some context.
            if (evidence.rowId && evidence.cellId) {
                const auto row = std::find_if(item.rows.begin(), item.rows.end(),
                                              [&](const DocumentRow& r) { return r.id == *evidence.rowId; });
                if (row != item.rows.end()) {
                    const auto cell = std::find_if(row->cells.begin(), row->cells.end(),
                                                   [&](const DocumentCell& c) { return c.id == *evidence.cellId; });
                    if (cell != row->cells.end()) {
                        // The column is needed both for its label and for the definition that
                        // tells how to read the cell's value.
                        if (const DocumentColumn* column = DocumentSourceContextDetail::column(item.definition, cell->columnKey)) {
                            context.category = item.title;
                            context.title = DocumentSourceContextDetail::entryTitle(*row) + QStringLiteral(" · ")
                                + column->label;
                            context.text = summary(cell->value, column->definition);
                            return context;
                        }
                    }
                }
            }
            context.category = section.title;
            context.title = item.title;
            context.text = summary(item.value, item.definition);
            return context;
        }
    }
    return std::nullopt;
}

DocumentSourceContext DocumentSourceContext::resolve(const std::vector<DocumentEvidence>& evidence,
                                                     const std::optional<DocumentSnapshot>& snapshot)
{
    std::optional<DocumentSourceContext> first;
    if (!evidence.empty())
        first = resolve(evidence.front(), snapshot);
    // An empty list stops here, and so does an absent snapshot, because the single resolve then
    // gives none. Past this point the snapshot can be dereferenced and the evidence list has a
    // front.
    if (!first)
        return DocumentSourceContext{QString(), QStringLiteral("Sources"), QString(), std::nullopt, evidence};

    for (const DocumentSection& section : snapshot->sections) {
        for (const DocumentItem& item : section.items) {
            if (!isGroup(item.definition.type))
                continue;
            for (const DocumentRow& row : item.rows) {
                // One row must hold every evidence. If the first belongs to entry 1 and the second
                // to entry 2, neither row qualifies and the first evidence's own context is used.
                const bool holdsAll = std::all_of(evidence.begin(), evidence.end(), [&](const DocumentEvidence& e) {
                    return DocumentSourceContextDetail::rowHolds(row, e);
                });
                if (!holdsAll)
                    continue;
                QStringList lines;
                if (item.definition.columns) {
                    // Going by columns keeps the lines in column order whatever the order of the
                    // cells; a column without a cell gives no line.
                    for (const DocumentColumn& column : *item.definition.columns) {
                        const auto cell = std::find_if(row.cells.begin(), row.cells.end(),
                                                       [&](const DocumentCell& c) { return c.columnKey == column.key; });
                        if (cell != row.cells.end())
                            lines.append(column.label + QStringLiteral(": ") + summary(cell->value, column.definition));
                    }
                }
                return DocumentSourceContext{item.title, DocumentSourceContextDetail::entryTitle(row),
                                             lines.join(QLatin1Char('\n')), item.icon, evidence};
            }
        }
    }
    // The single resolve gathered only evidence for the first one's place, so the caller's full
    // list replaces it.
    first->evidence = evidence;
    return *first;
}

std::vector<DocumentEvidence> DocumentSourceContext::previewEvidence() const
{
    std::vector<DocumentEvidence> kept;
    for (const DocumentEvidence& candidate : evidence) {
        // Comparing with those already kept needs only equality of locators: A, B, A keeps the
        // first A and B.
        const bool seen = std::any_of(kept.begin(), kept.end(),
                                      [&](const DocumentEvidence& e) { return e.locator == candidate.locator; });
        if (!seen)
            kept.push_back(candidate);
    }
    return kept;
}

} // namespace KestraneDocuments
