/*
 * Answers the questions of the review and live-notes screens: how to name an open issue, which
 * notes or options to offer, and which document to open first. issueTitle walks from section to
 * item to row to cell and names the deepest place it can resolve. The live-notes rules are plain
 * decisions on flags and the generation's settings. reviewRole combines them with
 * hasReadableOutput, which looks for visible answered text in the output.
 */
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>

#include <KestraneDocuments/DocumentOperations/OutputReadiness.h>

#include <algorithm>

namespace KestraneDocuments {

namespace {

// A field key such as due_date read as words: Due Date.
QString reviewFieldKeyWords(const QString& key)
{
    // The rest of each word is lowered, so PO_number reads "Po Number". Doubled underscores leave
    // an empty word, which is skipped here but still joined, keeping the extra space.
    QStringList words = QString(key).replace(u'_', u' ').split(u' ');
    for (auto& word : words) {
        if (word.isEmpty())
            continue;
        // The first character may be a surrogate pair.
        const qsizetype leadLength = word.at(0).isHighSurrogate() && word.size() > 1 ? 2 : 1;
        word = word.left(leadLength).toUpper() + word.mid(leadLength).toLower();
    }
    return words.join(u' ');
}

// An answer made up of white space does not count as text.
bool reviewShowsText(const DocumentValue& value)
{
    return value.state == DocumentValueState::answered && !value.data.display().trimmed().isEmpty();
}

} // namespace

QString DocumentPresentation::issueTitle(const DocumentReadinessIssue& issue,
                                         const std::optional<DocumentSnapshot>& document)
{
    if (document && issue.itemId) {
        for (const auto& section : document->sections) {
            const auto item = std::find_if(section.items.begin(), section.items.end(),
                                           [&](const DocumentItem& i) { return i.id == *issue.itemId; });
            if (item == section.items.end())
                continue;
            // Row, cell and column must all be found for the long form; if one is missing, the
            // item's title alone is used. A row at position 2 under Labour with the column Hours
            // reads "Labour · Entry 3 · Hours".
            if (issue.rowId && issue.cellId) {
                const auto row = std::find_if(item->rows.begin(), item->rows.end(),
                                              [&](const DocumentRow& r) { return r.id == *issue.rowId; });
                if (row != item->rows.end()) {
                    const auto cell = std::find_if(row->cells.begin(), row->cells.end(),
                                                   [&](const DocumentCell& c) { return c.id == *issue.cellId; });
                    const auto& columns = item->definition.columns;
                    if (cell != row->cells.end() && columns) {
                        const auto column = std::find_if(columns->begin(), columns->end(), [&](const DocumentColumn& c) {
                            return c.key == cell->columnKey;
                        });
                        if (column != columns->end())
                            return item->title + QStringLiteral(" \u00B7 Entry ") + QString::number(row->position + 1)
                                   + QStringLiteral(" \u00B7 ") + column->label;
                    }
                }
            }
            return item->title;
        }
    }
    // Reached when there is no document, the issue names no item, or the item is in none of the
    // sections.
    if (!issue.fieldKey)
        return QStringLiteral("Destination setup");
    return reviewFieldKeyWords(*issue.fieldKey);
}

QString DocumentPresentation::unresolvedChoicesMessage(const std::vector<QString>& names)
{
    static const QString tail = QStringLiteral(" appear once this project is linked in destination setup.");
    if (names.empty())
        return QStringLiteral("Choices") + tail;
    if (names.size() == 1)
        return names.front() + QStringLiteral(" choices") + tail;
    // The last name is held back for the "and": A, B and C give "A, B and C choices". The empty
    // case has returned above, so end() - 1 is valid.
    QStringList leading(names.begin(), names.end() - 1);
    return leading.join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.back() + QStringLiteral(" choices")
           + tail;
}

bool DocumentPresentation::hasLiveNotes(const std::optional<DocumentSnapshot>& snapshot, bool active)
{
    return active || snapshot.has_value();
}

bool DocumentPresentation::offersLiveNotes(bool hasAction, const std::optional<DocumentGeneration>& generation)
{
    if (hasAction)
        return false;
    // The role is consulted only under capture policy version 2; with another version, or no
    // generation, live notes are offered.
    if (!generation || generation->capturePolicyVersion != 2)
        return true;
    return generation->liveDocumentRole != DocumentRole::output;
}

bool DocumentPresentation::showsLiveNotesOnly(bool active, bool hasAction, std::optional<DocumentRole> liveDocumentRole)
{
    // An unset role differs from output, so it counts in favour of live notes only.
    return active && !hasAction && liveDocumentRole != DocumentRole::output;
}

bool DocumentPresentation::showsDocumentOptions(bool showsActions, bool canExport, bool active)
{
    return (showsActions || canExport) && !active;
}

bool DocumentPresentation::hasReadableOutput(const std::optional<DocumentSnapshot>& snapshot)
{
    if (!snapshot)
        return false;
    for (const auto& section : snapshot->sections) {
        for (const auto& item : section.items) {
            // An inactive or hidden item is passed over together with its rows, so text inside it
            // does not make the output readable.
            if (!item.active || item.hidden)
                continue;
            if (reviewShowsText(item.value))
                return true;
            for (const auto& row : item.rows) {
                if (std::any_of(row.cells.begin(), row.cells.end(),
                                [](const DocumentCell& cell) { return reviewShowsText(cell.value); }))
                    return true;
            }
        }
    }
    return false;
}

DocumentRole DocumentPresentation::reviewRole(const std::optional<DocumentSnapshot>& output, bool hasLiveNotes,
                                              std::optional<DocumentRole> selection)
{
    // Without live notes the output is the answer even if it is empty and whatever was selected,
    // as there is nothing else to open.
    if (!hasLiveNotes)
        return DocumentRole::output;
    if (selection == DocumentRole::liveNotes)
        return DocumentRole::liveNotes;
    // A chosen output gives way while it has nothing to read.
    return hasReadableOutput(output) ? DocumentRole::output : DocumentRole::liveNotes;
}

} // namespace KestraneDocuments
