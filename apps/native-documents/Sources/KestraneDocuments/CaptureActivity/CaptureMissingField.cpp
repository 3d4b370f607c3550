/*
 * Lists what a document snapshot still lacks, words the counts of unsent entries and keeps a
 * selection within the list of missing fields. fields() builds that list in position order, and
 * hasEditor() tells whether one of its entries can be edited in a given snapshot.
 * CaptureMissingSelection finds its entry again by id when the list has been rebuilt and otherwise
 * falls back on the last index. hasContent() weighs the document by a stricter test of its own, in
 * which a value also needs an owner.
 */
#include <KestraneDocuments/CaptureActivity/CaptureMissingField.h>

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>

#include <algorithm>

namespace KestraneDocuments {

namespace {

struct MissingNounWords {
    const char* singular;
    const char* plural;
};

MissingNounWords missingNounWords(NotSentNoun noun)
{
    switch (noun) {
    case NotSentNoun::item:
        return {"item", "items"};
    case NotSentNoun::observation:
        return {"observation", "observations"};
    case NotSentNoun::entry:
        break;
    }
    // Serves entry and also a value outside the enumerators.
    return {"entry", "entries"};
}

// The sort is stable, so equal positions keep their snapshot order: a at 2, b at 1 and c at 1 come
// out as b, c, a.
template <typename T>
std::vector<T> missingFieldsByPosition(std::vector<T> values)
{
    std::stable_sort(values.begin(), values.end(), [](const T& a, const T& b) { return a.position < b.position; });
    return values;
}

// The result points into the row and is valid only while its cells stay unchanged; null means that
// the row has no cell for the column.
const DocumentCell* missingFieldsCell(const DocumentRow& row, const QString& columnKey)
{
    const auto found = std::find_if(row.cells.begin(), row.cells.end(),
                                    [&](const DocumentCell& cell) { return cell.columnKey == columnKey; });
    return found == row.cells.end() ? nullptr : &*found;
}

// Judges presence, not truth: false, 0 and an empty object count as something, while blank text,
// an empty array and null do not.
bool missingHoldsSomething(const DocumentJSON& data)
{
    switch (data.kind()) {
    case DocumentJSON::Kind::string:
        return !data.string()->trimmed().isEmpty();
    case DocumentJSON::Kind::array:
        return !data.arrayValue()->empty();
    case DocumentJSON::Kind::boolean:
    case DocumentJSON::Kind::number:
    case DocumentJSON::Kind::object:
        return true;
    case DocumentJSON::Kind::null:
        break;
    }
    return false;
}

bool missingIsFilled(const std::optional<DocumentValueOwner>& owner, const DocumentValue& value)
{
    return owner && value.state == DocumentValueState::answered && missingHoldsSomething(value.data);
}

bool missingIsShownItem(const DocumentItem& item)
{
    return item.active && !item.hidden;
}

} // namespace

// The prefix is optional: "field:punch_items" and "punch_items" both give item. A missing or
// unknown key gives entry.
NotSentNoun notSentNoun(const std::optional<QString>& groupKey)
{
    if (!groupKey)
        return NotSentNoun::entry;
    QString key = *groupKey;
    if (key.startsWith(QStringLiteral("field:")))
        key.remove(0, 6);
    if (key == QStringLiteral("punch_items"))
        return NotSentNoun::item;
    if (key == QStringLiteral("observations"))
        return NotSentNoun::observation;
    return NotSentNoun::entry;
}

QString notSentNounCounted(NotSentNoun noun, int count)
{
    // Only a count of exactly 1 takes the singular, so 0 gives "0 entries".
    const MissingNounWords words = missingNounWords(noun);
    return QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(count == 1 ? words.singular : words.plural);
}

QString notSentNounPlural(NotSentNoun noun)
{
    return QString::fromLatin1(missingNounWords(noun).plural);
}

// Uses the most specific id, so that two missing cells of one group stay distinct. A row id counts
// only for an unsent entry; otherwise an entry without a cell goes by its item.
QUuid CaptureMissingField::id() const
{
    if (cellID)
        return *cellID;
    if (notSent && rowID)
        return *rowID;
    return itemID;
}

// A plain item needs only to be shown still, while a group needs a cell that still exists in one
// of its rows. A group listed for having too few rows names no cell and so has no editor. Section
// visibility is not checked here, unlike in fields().
bool CaptureMissingField::hasEditor(const DocumentSnapshot& snapshot) const
{
    const DocumentItem* found = nullptr;
    for (const DocumentSection& section : snapshot.sections) {
        for (const DocumentItem& item : section.items) {
            if (item.id == itemID && missingIsShownItem(item)) {
                found = &item;
                break;
            }
        }
        if (found)
            break;
    }
    if (!found)
        return false;
    if (!isGroup(found->definition.type))
        return !cellID;
    if (!cellID)
        return false;
    return std::any_of(found->rows.begin(), found->rows.end(), [&](const DocumentRow& row) {
        return std::any_of(row.cells.begin(), row.cells.end(), [&](const DocumentCell& cell) { return cell.id == *cellID; });
    });
}

std::vector<CaptureMissingField> CaptureMissingField::fields(const DocumentSnapshot& snapshot)
{
    std::vector<CaptureMissingField> result;
    for (const DocumentSection& section : DocumentPresentation::visibleSections(snapshot)) {
        std::vector<DocumentItem> items = section.items;
        std::erase_if(items, [](const DocumentItem& item) { return !missingIsShownItem(item); });
        for (const DocumentItem& item : missingFieldsByPosition(std::move(items))) {
            const DocumentDefinition& definition = item.definition;
            if (!isGroup(definition.type)) {
                if (definition.required && item.value.state == DocumentValueState::unanswered)
                    result.push_back({item.id, std::nullopt, std::nullopt, item.title, section.title});
                continue;
            }
            // A required group without minRows needs 1 row, minRows 3 needs 3 whether required or
            // not, and with neither the group may stay empty.
            const std::int64_t needed = std::max<std::int64_t>(definition.minRows.value_or(0), definition.required ? 1 : 0);
            // A group short of rows gives one entry for the whole group; its cells are looked at
            // only once there are enough rows.
            if (static_cast<std::int64_t>(item.rows.size()) < needed) {
                result.push_back({item.id, std::nullopt, std::nullopt, item.title, section.title});
                continue;
            }
            // Sorted first, because the entry number in the label is the row's rank, not its
            // stored position: the second row by position reads ", entry 2".
            const std::vector<DocumentRow> rows = missingFieldsByPosition(item.rows);
            const std::vector<DocumentColumn> columns = definition.columns.value_or(std::vector<DocumentColumn>{});
            for (std::size_t r = 0; r < rows.size(); ++r) {
                for (const DocumentColumn& column : columns) {
                    if (!column.definition.required)
                        continue;
                    const DocumentCell* cell = missingFieldsCell(rows[r], column.key);
                    // A row that has no cell for a required column adds nothing here.
                    if (cell && cell->value.state == DocumentValueState::unanswered) {
                        result.push_back({item.id, rows[r].id, cell->id, column.label,
                                          item.title + QStringLiteral(", entry ") + QString::number(r + 1)});
                    }
                }
            }
        }
    }
    return result;
}

// True with at least three filled places, or when the document has fewer than three places at all.
// Two plain items pass while blank; three pass only when all are filled.
bool CaptureMissingField::hasContent(const DocumentSnapshot& snapshot)
{
    std::int64_t places = 0;
    std::int64_t filled = 0;
    // Read in place: a long document is weighed on every refresh.
    static const std::vector<DocumentColumn> noColumns;
    for (const DocumentSection& section : snapshot.sections) {
        for (const DocumentItem& item : section.items) {
            if (!missingIsShownItem(item))
                continue;
            const DocumentDefinition& definition = item.definition;
            if (!isGroup(definition.type)) {
                ++places;
                if (missingIsFilled(item.valueOwner, item.value))
                    ++filled;
                continue;
            }
            const std::vector<DocumentColumn>& columns = definition.columns ? *definition.columns : noColumns;
            // A group counts at least one row, so an empty one still adds its columns: 3 columns
            // with minRows 4 and one row present make 12 places.
            const std::int64_t rows = std::max<std::int64_t>(
                {static_cast<std::int64_t>(item.rows.size()), definition.minRows.value_or(0), std::int64_t(1)});
            places += static_cast<std::int64_t>(columns.size()) * rows;
            for (const DocumentRow& row : item.rows) {
                for (const DocumentColumn& column : columns) {
                    const DocumentCell* cell = missingFieldsCell(row, column.key);
                    if (cell && missingIsFilled(cell->owner, cell->value))
                        ++filled;
                }
            }
        }
    }
    return filled >= 3 || places < 3;
}

int CaptureMissingSelection::index(const std::vector<CaptureMissingField>& fields) const
{
    if (selectedID) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].id() == *selectedID)
                return static_cast<int>(i);
        }
    }
    // Clamped to the last entry: lastIndex 4 in a list of 3 gives 2. An empty list gives 0, which
    // is no valid index, so callers must check for that first.
    return std::min(lastIndex, std::max(static_cast<int>(fields.size()) - 1, 0));
}

// When the selected entry has left the list, the one now at its old index takes over: with B
// selected in A, B, C, losing B selects C. A non-empty list leaves expanded as it was.
void CaptureMissingSelection::reconcile(const std::vector<CaptureMissingField>& fields)
{
    const int i = index(fields);
    if (fields.empty()) {
        selectedID.reset();
        expanded = false;
    } else {
        selectedID = fields[static_cast<std::size_t>(i)].id();
    }
    lastIndex = i;
}

void CaptureMissingSelection::open(const std::vector<CaptureMissingField>& fields)
{
    reconcile(fields);
    expanded = !fields.empty();
}

// An id that is not in the list changes nothing, neither the selection nor expanded.
void CaptureMissingSelection::open(const QUuid& id, const std::vector<CaptureMissingField>& fields)
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].id() == id) {
            selectedID = id;
            lastIndex = static_cast<int>(i);
            expanded = true;
            return;
        }
    }
}

void CaptureMissingSelection::move(int offset, const std::vector<CaptureMissingField>& fields)
{
    const int target = index(fields) + offset;
    // Does not wrap round: a step past either end, or in an empty list, leaves the selection where
    // it is.
    if (target < 0 || target >= static_cast<int>(fields.size()))
        return;
    selectedID = fields[static_cast<std::size_t>(target)].id();
    lastIndex = target;
}

void CaptureDocumentReveal::setRevealed(bool revealed)
{
    // Setting the same value again emits nothing, so a slot that writes the value back starts no
    // loop.
    if (m_revealed == revealed)
        return;
    m_revealed = revealed;
    emit revealedChanged(revealed);
}

} // namespace KestraneDocuments
