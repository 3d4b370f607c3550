/*
 * Decides what a reader sees of a document: which sections and items appear and in what order,
 * which fields count as missing or empty, and how titles are normalised and compared. The
 * functions take snapshots, sections and items by const reference and hand back new values.
 * missingCount is the base of the field rules: hidesWhenEmpty builds on it, showsTemplateField and
 * fieldOutline build on hidesWhenEmpty, and fieldsToComplete adds it up over the result of
 * visibleSections.
 */
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>

#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

namespace KestraneDocuments {

namespace {

// Items of a section kept in ascending position, equal positions in stored order.
template <class T>
void sectionsSortByPosition(std::vector<T>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) { return a.position < b.position; });
}

// The first `limit` user-perceived characters of a text.
QString sectionsLeadingCharacters(const QString& text, qsizetype limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Steps over grapheme boundaries rather than QChars, so a letter with a combining accent
    // counts once and is not cut apart.
    while (count < limit && finder.toNextBoundary() != -1)
        ++count;
    if (count < limit)
        return text;
    return text.left(finder.position());
}

bool sectionsIsSpaceOrTab(QChar c)
{
    // A tab is a control character, outside Separator_Space, so it needs its own test. Line breaks
    // match neither test.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString sectionsTrimSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && sectionsIsSpaceOrTab(text.at(begin)))
        ++begin;
    // The begin < end bound stops the two indices from crossing: a text of blanks only ends with
    // begin == end and gives an empty string. For " a " begin is 1 and end is 2, which leaves "a".
    while (end > begin && sectionsIsSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

// Filters and sorts a copy, so the snapshot keeps its stored order. Hidden items are still in the
// result; fieldOutline and fieldsToComplete test `hidden` themselves.
std::vector<DocumentSection> DocumentPresentation::visibleSections(const DocumentSnapshot& snapshot)
{
    std::vector<DocumentSection> ordered = snapshot.sections;
    sectionsSortByPosition(ordered);
    std::vector<DocumentSection> result;
    for (auto& section : ordered) {
        // Inactive items go before the emptiness test, so a section holding nothing else
        // disappears with them.
        std::erase_if(section.items, [](const DocumentItem& item) { return !item.active; });
        if (section.items.empty())
            continue;
        sectionsSortByPosition(section.items);
        result.push_back(std::move(section));
    }
    return result;
}

bool DocumentPresentation::isTemplateSection(const DocumentSection& section)
{
    return section.isTemplate();
}

bool DocumentPresentation::canRenameSection(const DocumentSection& section)
{
    return section.titleEditable && !isTemplateSection(section);
}

// One item with reportedTitleEditable set settles the answer for the whole snapshot. Inactive and
// hidden items are looked at too, because the raw sections are scanned instead of the visible
// ones.
bool DocumentPresentation::serverRenamesTitles(const DocumentSnapshot& snapshot)
{
    for (const auto& section : snapshot.sections) {
        for (const auto& item : section.items) {
            if (item.reportedTitleEditable)
                return true;
        }
    }
    return false;
}

bool DocumentPresentation::canHide(const DocumentItem& item)
{
    return item.definitionOwner != DocumentDefinitionOwner::action;
}

// A plain field adds at most 1. A group adds the rows it lacks and the required cells left
// unanswered in the rows it has: with minRows 3, one row, and one of that row's two required cells
// unanswered, the result is 2 + 1 = 3.
int DocumentPresentation::missingCount(const DocumentItem& item)
{
    const auto& definition = item.definition;
    if (!isGroup(definition.type))
        return definition.required && item.value.state == DocumentValueState::unanswered ? 1 : 0;

    // An explicit minRows outranks `required`: a required group with minRows 0 lacks no row, while
    // one without minRows needs one.
    const std::int64_t minimum = definition.minRows.value_or(definition.required ? 1 : 0);
    // Rows beyond the minimum would make the difference negative and cancel out missing cells,
    // hence the floor of 0.
    std::int64_t missing = std::max<std::int64_t>(0, minimum - static_cast<std::int64_t>(item.rows.size()));
    if (definition.columns) {
        for (const auto& row : item.rows) {
            for (const auto& column : *definition.columns) {
                if (!column.definition.required)
                    continue;
                const auto cell = std::find_if(row.cells.begin(), row.cells.end(), [&](const DocumentCell& c) {
                    return c.columnKey == column.key;
                });
                // A row that holds no cell for a required column counts the same as one whose cell
                // is unanswered.
                if (cell == row.cells.end() || cell->value.state == DocumentValueState::unanswered)
                    ++missing;
            }
        }
    }
    // The sum is kept in 64 bits and capped before narrowing, so a huge minRows cannot turn into a
    // negative int.
    return static_cast<int>(std::min<std::int64_t>(missing, std::numeric_limits<int>::max()));
}

bool DocumentPresentation::hidesWhenEmpty(const DocumentItem& item)
{
    if (item.valueOwner == DocumentValueOwner::user)
        return false;
    // An unanswered required field has a missing count of 1 and therefore stays on show; evidence
    // or an attachment keeps a field on show even without a value.
    if (missingCount(item) != 0 || !item.evidence.empty() || !item.attachments().empty())
        return false;
    if (isGroup(item.definition.type))
        return item.rows.empty();
    return item.value.state == DocumentValueState::unanswered;
}

// A field defined by an action shows even when empty, except a markdown note keyed "notes" or
// "summary" in any letter case. Such a note follows hidesWhenEmpty, as do fields with another
// definition owner.
bool DocumentPresentation::showsTemplateField(const DocumentItem& item)
{
    if (item.definitionOwner == DocumentDefinitionOwner::action) {
        const QString key = item.stableKey.toLower();
        const bool freeTextNote = item.definition.type == DocumentComponentKind::note
                                  && item.definition.format == DocumentTextFormat::markdown
                                  && (key == u"notes" || key == u"summary");
        if (!freeTextNote)
            return true;
    }
    return !hidesWhenEmpty(item);
}

// Not the opposite of hidesWhenEmpty: a required unanswered field with nothing attached stays on
// show there, yet has no content here.
bool DocumentPresentation::hasContent(const DocumentItem& item)
{
    return item.value.state == DocumentValueState::answered || !item.rows.empty() || !item.attachments().empty()
           || !item.evidence.empty();
}

// The flag in each row is true for a resting field, one that hidesWhenEmpty would hide. With an
// answered A, an empty action-defined B and an empty C defined otherwise and not user-valued, the
// rows are A false and B true, and C is left out.
std::vector<DocumentOutlineRow> DocumentPresentation::fieldOutline(const DocumentSection& section,
                                                                   bool titlesSections)
{
    if (titlesSections)
        return {};
    std::vector<const DocumentItem*> candidates;
    for (const auto& item : section.items) {
        if (!item.hidden)
            candidates.push_back(&item);
    }
    if (candidates.size() < 2)
        return {};

    std::vector<DocumentOutlineRow> rows;
    // When all candidates rest they are all listed, whoever defined them; the definition owner
    // matters only in the mixed case below.
    if (std::all_of(candidates.begin(), candidates.end(), [](const DocumentItem* item) { return hidesWhenEmpty(*item); })) {
        for (const auto* item : candidates)
            rows.push_back({*item, true});
        return rows;
    }
    bool anyResting = false;
    for (const auto* item : candidates) {
        if (!hidesWhenEmpty(*item)) {
            rows.push_back({*item, false});
        } else if (item->definitionOwner == DocumentDefinitionOwner::action) {
            rows.push_back({*item, true});
            anyResting = true;
        }
    }
    // An outline exists only to show resting fields.
    return anyResting ? rows : std::vector<DocumentOutlineRow>{};
}

// Counts what missingCount reports, so one group can add more than 1. Inactive items are already
// gone from visibleSections; hidden ones are left out here.
int DocumentPresentation::fieldsToComplete(const DocumentSnapshot& snapshot)
{
    int total = 0;
    for (const auto& section : visibleSections(snapshot)) {
        for (const auto& item : section.items) {
            if (!item.hidden)
                total += missingCount(item);
        }
    }
    return total;
}

QString DocumentPresentation::fieldsToCompleteLabel(int count)
{
    if (count == 1)
        return QStringLiteral("1 field to complete");
    return QString::number(count) + QStringLiteral(" fields to complete");
}

QString DocumentPresentation::renamedItemTitle(const QString& title)
{
    // simplified() splits at White_Space and joins the pieces with one space.
    const QString joined = title.simplified();
    // The cut can fall right after a space, so the ends are trimmed once more: if character 512 is
    // the gap between two words, 511 remain.
    return sectionsTrimSpacesAndTabs(sectionsLeadingCharacters(joined, 512));
}

bool DocumentPresentation::isDerivedLongManualNoteTitle(const DocumentItem& item)
{
    if (item.definition.type != DocumentComponentKind::note || item.definitionOwner != DocumentDefinitionOwner::user)
        return false;
    if (!item.stableKey.startsWith(u"user:") || item.value.state != DocumentValueState::answered)
        return false;
    const auto body = item.value.data.string();
    if (!body)
        return false;
    // Measured in code points, so a character stored as a surrogate pair counts once and cannot be
    // split at the limit.
    const auto bodyScalars = body->toUcs4();
    // A body of exactly 240 code points is not a long one, so its title never counts as derived
    // here. The check also guarantees that first(240) below has enough elements.
    if (bodyScalars.size() <= 240)
        return false;
    return item.title.toUcs4() == bodyScalars.first(240);
}

bool DocumentPresentation::repeatsNoteBody(const DocumentItem& item)
{
    // The comparison applies to an answered note at definition revision 1; at another revision a
    // title equal to the body is not reported as a repeat.
    if (item.definition.type != DocumentComponentKind::note || item.value.state != DocumentValueState::answered
        || item.definitionRevision != 1)
        return false;
    const auto body = item.value.data.string();
    if (!body)
        return false;
    const QString trimmedBody = body->trimmed();
    // Canonically equivalent texts are the same text.
    return !trimmedBody.isEmpty()
           && item.title.trimmed().normalized(QString::NormalizationForm_C)
                  == trimmedBody.normalized(QString::NormalizationForm_C);
}

} // namespace KestraneDocuments
