/*
 * Writes the words a document screen shows: value texts, one-line row summaries, type names,
 * prompts and bullet text. value turns one answer into text, and rowSummary calls it for the cells
 * it shows before adding a unit or a label. The prompts build on each other: lowercasedLead
 * prepares the label, addRowPrompt makes it singular, and entryNoun cuts the noun back out of that
 * prompt for rowSummary's fallback title. A change to the wording in addRowPrompt therefore
 * reaches the row titles too.
 */
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>

#include <KestraneDocuments/DocumentModels/DocumentFieldOptions.h>
#include <KestraneDocuments/DocumentPresentation/DocumentClockPair.h>
#include <KestraneDocuments/DocumentPresentation/DocumentTemporal.h>

#include <KestranePlatform/LocalizedDateFormatter.h>

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace KestraneDocuments {

namespace {

// The length of the first user-perceived character of a text.
qsizetype labelsFirstCharacterLength(const QString& text)
{
    // Grapheme boundaries keep a letter and its combining accent, or a surrogate pair, together
    // when the lead is cut off. The finder returns -1 when there is no further boundary, and then
    // the whole text counts as the lead.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? text.size() : next;
}

QString labelsCapitalised(const QString& text)
{
    const qsizetype lead = labelsFirstCharacterLength(text);
    return text.left(lead).toUpper() + text.mid(lead);
}

bool labelsStartsUpper(const QString& character)
{
    // Reads a whole code point, so a capital outside the basic plane, stored as two QChars, is
    // recognised. Only the first code point of the character is tested.
    return !character.isEmpty() && QChar::isUpper(character.toUcs4().value(0));
}

bool labelsIsLineBreak(QChar c)
{
    // The range covers line feed, vertical tab, form feed and carriage return; the others are next
    // line, line separator and paragraph separator.
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The first line that is not empty; a CR LF pair is one break.
QString labelsFirstLine(const QString& text)
{
    qsizetype start = 0;
    // Running one step past the end closes a last line that has no break. In "\r\nabc" the breaks
    // at 0 and 1 enclose nothing and move start to 2, and the step at i = 5 returns "abc".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !labelsIsLineBreak(text.at(i)))
            continue;
        if (i > start)
            return text.mid(start, i - start);
        start = i + 1;
    }
    return {};
}

// Null when the row holds no cell for the column, which callers treat as unanswered. The pointer
// leads into row.
const DocumentCell* labelsCell(const DocumentRow& row, const DocumentColumn& column)
{
    const auto found = std::find_if(row.cells.begin(), row.cells.end(),
                                    [&](const DocumentCell& cell) { return cell.columnKey == column.key; });
    return found == row.cells.end() ? nullptr : &*found;
}

QString labelsChoiceLabel(const std::vector<DocumentSelectOption>& choices, const QString& id)
{
    const auto found = std::find_if(choices.begin(), choices.end(),
                                    [&](const DocumentSelectOption& choice) { return choice.id == id; });
    // An id without a matching choice is shown as it is, so a stored answer does not vanish from
    // the text.
    return found == choices.end() ? id : found->label;
}

} // namespace

QString DocumentPresentation::value(const DocumentValue& value, const DocumentDefinition& definition,
                                    const DocumentFieldOptions& options, const QLocale& locale,
                                    const QTimeZone& timeZone)
{
    if (value.state == DocumentValueState::unanswered)
        return QStringLiteral("Not answered");
    if (value.state == DocumentValueState::notApplicable)
        return QStringLiteral("Not applicable");

    // Invalid and conflicting values get this far too and show whatever data they hold.
    switch (definition.type) {
    case DocumentComponentKind::attachments: {
        QStringList labels;
        // Aliases are merged first, so two ids of one attachment give one label. An id without an
        // option still counts, under a general name.
        for (const auto& id : attachmentIDs(value.data.strings(), options)) {
            const auto option = std::find_if(options.attachments.begin(), options.attachments.end(),
                                             [&](const DocumentSelectOption& o) { return o.id == id; });
            labels.append(option == options.attachments.end() ? QStringLiteral("Attachment") : option->label);
        }
        return labels.join(QStringLiteral(", "));
    }
    case DocumentComponentKind::singleSelect:
    case DocumentComponentKind::multiSelect: {
        // A definition with a resolver key takes its choices from the field options, others from
        // the definition itself. The conditional yields a temporary, which the reference keeps
        // alive to the end of this case.
        const auto& choices = definition.resolverKey ? options.selections
                                                     : definition.options.value_or(std::vector<DocumentSelectOption>{});
        std::vector<QString> ids;
        if (definition.type == DocumentComponentKind::multiSelect)
            ids = value.data.strings();
        else if (const auto id = value.data.string())
            ids.push_back(*id);
        QStringList labels;
        for (const auto& id : ids)
            labels.append(labelsChoiceLabel(choices, id));
        return labels.join(QStringLiteral(", "));
    }
    default:
        break;
    }
    if (const auto text = value.data.string()) {
        // The type takes part in the parsing, and text that gives no instant falls through to the
        // plain display below.
        if (const auto instant = DocumentTemporal::parse(*text, definition.type, timeZone)) {
            const auto& formatter = KestranePlatform::LocalizedDateFormatter::shared(locale, timeZone);
            return definition.type == DocumentComponentKind::datetime ? formatter.mediumDateShortTime(*instant)
                                                                      : formatter.mediumDate(*instant);
        }
    }
    return value.data.display();
}

DocumentPresentation::RowSummary DocumentPresentation::rowSummary(const DocumentItem& item, const DocumentRow& row,
                                                                  int position,
                                                                  const std::map<QUuid, DocumentFieldOptions>& options,
                                                                  const QLocale& locale, const QTimeZone& timeZone)
{
    const auto columns = item.definition.columns.value_or(std::vector<DocumentColumn>{});
    const auto pairs = DocumentClockPair::pairs(columns);
    // A lasting empty object lets the conditional in shown yield a reference in both cases, so a
    // cell's options are not copied.
    static const DocumentFieldOptions noOptions;

    // The text of one cell, or nothing if it is an attachment, absent, not answered or blank.
    // Since the state is checked here, phrases such as "Not answered" cannot slip into a summary.
    const auto shown = [&](const DocumentColumn& column) -> std::optional<QString> {
        if (column.definition.type == DocumentComponentKind::attachments)
            return std::nullopt;
        const auto* cell = labelsCell(row, column);
        if (!cell || cell->value.state != DocumentValueState::answered)
            return std::nullopt;
        const auto cellOptions = options.find(cell->id);
        QString text = DocumentPresentation::value({DocumentValueState::answered, cell->value.data}, column.definition,
                                                   cellOptions == options.end() ? noOptions : cellOptions->second,
                                                   locale, timeZone);
        // The order matters: a note is cut to its first line, a unit comes before the label, and a
        // bare number borrows its column label to have a meaning. So 4 with unit h reads "4 h",
        // while 4 in a column Workers without a unit reads "4 workers".
        if (column.definition.type == DocumentComponentKind::note)
            text = labelsFirstLine(text);
        else if (column.definition.unit)
            text += u' ' + *column.definition.unit;
        else if (column.definition.type == DocumentComponentKind::integer
                 || column.definition.type == DocumentComponentKind::decimal)
            text += u' ' + lowercasedLead(column.label);
        text = text.trimmed();
        return text.isEmpty() ? std::nullopt : std::optional(text);
    };
    // An hour and minute pair is shown once, under its hour column; the minute column gives
    // nothing. If the pair has no date for this row, the hour column gives nothing either.
    const auto shortValue = [&](const DocumentColumn& column) -> std::optional<QString> {
        if (std::any_of(pairs.begin(), pairs.end(), [&](const DocumentClockPair& p) { return p.minute.key == column.key; }))
            return std::nullopt;
        const auto pair = std::find_if(pairs.begin(), pairs.end(),
                                       [&](const DocumentClockPair& p) { return p.hour.key == column.key; });
        if (pair != pairs.end()) {
            if (!pair->date(row, timeZone))
                return std::nullopt;
            return pair->display(row, locale, timeZone);
        }
        return shown(column);
    };

    // The first column is the title even when it is a note; notes in later columns are left out of
    // the details.
    std::optional<QString> title = columns.empty() ? std::nullopt : shortValue(columns.front());
    std::vector<QString> details;
    for (std::size_t i = 1; i < columns.size(); ++i) {
        if (columns[i].definition.type == DocumentComponentKind::note)
            continue;
        if (auto detail = shortValue(columns[i]))
            details.push_back(std::move(*detail));
    }
    // Without a title the first detail moves up, and is erased below so that it does not show
    // twice. With no details either, the title is built from the item's name and a position
    // counted from zero: Crews at position 0 gives "Crew 1". This keeps the title from being unset
    // when it is dereferenced at the end.
    if (!title) {
        if (!details.empty()) {
            title = details.front();
            details.erase(details.begin());
        } else {
            title = labelsCapitalised(entryNoun(item.title)) + u' ' + QString::number(position + 1);
        }
    }

    std::vector<const DocumentColumn*> missingColumns;
    for (const auto& column : columns) {
        if (!column.definition.required)
            continue;
        // An absent cell counts as unanswered. Not applicable satisfies a required column only
        // where its definition allows that answer. Both halves of a clock pair are checked as
        // separate columns here.
        const auto* cell = labelsCell(row, column);
        const auto state = cell ? cell->value.state : DocumentValueState::unanswered;
        const bool missing = state == DocumentValueState::unanswered || state == DocumentValueState::invalid
                             || state == DocumentValueState::conflicting
                             || (state == DocumentValueState::notApplicable && !column.definition.allowsNotApplicable);
        if (missing)
            missingColumns.push_back(&column);
    }
    std::optional<QString> missing;
    // One gap is named, as in "Date needed"; more are counted, as in "2 fields needed".
    if (missingColumns.size() == 1)
        missing = missingColumns.front()->label + QStringLiteral(" needed");
    else if (missingColumns.size() > 1)
        missing = QString::number(missingColumns.size()) + QStringLiteral(" fields needed");
    return {*title, missing, details};
}

QString DocumentPresentation::markdownBullets(const QString& text)
{
    // Lines end at U+000A alone: a CR LF pair does not split.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n' && !(i > 0 && text.at(i - 1) == u'\r')) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The remainder is added even when empty, so a final line break survives the join.
    lines.append(text.mid(start));
    for (auto& line : lines) {
        qsizetype spaces = 0;
        // Only plain spaces count as indent, so a bullet after a tab stays as written. They become
        // no-break spaces to keep their width: "  - item" turns into two no-break spaces, the
        // bullet sign, one more no-break space and "item".
        while (spaces < line.size() && line.at(spaces) == u' ')
            ++spaces;
        const QString rest = line.mid(spaces);
        if (rest.startsWith(QStringLiteral("- ")) || rest.startsWith(QStringLiteral("* "))
            || rest.startsWith(QStringLiteral("+ ")))
            line = QString(spaces, QChar(0x00A0)) + QStringLiteral("\u2022\u00A0") + rest.mid(2);
    }
    return lines.join(u'\n');
}

std::optional<QString> DocumentPresentation::iconSymbol(const std::optional<QString>& icon)
{
    static const std::map<QString, QString> symbols{
        {QStringLiteral("observation"), QStringLiteral("eye")},
        {QStringLiteral("risk"), QStringLiteral("exclamationmark.triangle")},
        {QStringLiteral("decision"), QStringLiteral("arrow.triangle.branch")},
        {QStringLiteral("commitment"), QStringLiteral("hand.raised")},
        {QStringLiteral("follow_up"), QStringLiteral("arrow.turn.up.right")},
        {QStringLiteral("question"), QStringLiteral("questionmark.circle")},
        {QStringLiteral("safety"), QStringLiteral("shield.lefthalf.filled")},
        {QStringLiteral("photo"), QStringLiteral("camera")},
        {QStringLiteral("note"), QStringLiteral("text.alignleft")},
    };
    // Names are matched exactly, case included; an unknown name gives no symbol, the same as no
    // icon.
    if (!icon)
        return std::nullopt;
    const auto found = symbols.find(*icon);
    return found == symbols.end() ? std::nullopt : std::optional(found->second);
}

QString DocumentPresentation::typeLabel(const DocumentDefinition& definition, const std::optional<QString>& provider)
{
    const QString prefix = provider ? labelsCapitalised(*provider) + u' ' : QString();
    // A choice carries the provider's name only if its options are resolved elsewhere, that is,
    // with a resolver key. A reference carries it whenever a provider is given.
    const QString choicePrefix = definition.resolverKey ? prefix : QString();
    using K = DocumentComponentKind;
    switch (definition.type) {
    case K::note:
        return QStringLiteral("text");
    case K::checkbox:
        return QStringLiteral("checkbox");
    case K::singleSelect:
        return choicePrefix + QStringLiteral("choice");
    case K::multiSelect:
        return choicePrefix + QStringLiteral("choices");
    case K::date:
        return QStringLiteral("date");
    case K::datetime:
        return QStringLiteral("date and time");
    case K::duration:
        return QStringLiteral("duration");
    case K::reference: {
        QString noun = QStringLiteral("option");
        if (definition.referenceKind) {
            switch (*definition.referenceKind) {
            case DocumentReferenceKind::person: noun = QStringLiteral("person"); break;
            case DocumentReferenceKind::company: noun = QStringLiteral("company"); break;
            case DocumentReferenceKind::trade: noun = QStringLiteral("trade"); break;
            case DocumentReferenceKind::location: noun = QStringLiteral("location"); break;
            case DocumentReferenceKind::project: noun = QStringLiteral("project"); break;
            case DocumentReferenceKind::providerOption: break;
            }
        }
        return prefix + noun;
    }
    case K::attachments:
        return QStringLiteral("photos");
    case K::table:
    case K::repeatableGroup:
        return QStringLiteral("list");
    case K::integer:
    case K::decimal:
        return definition.unit ? QStringLiteral("number \u00B7 ") + *definition.unit : QStringLiteral("number");
    }
    return {};
}

QString DocumentPresentation::repeatLabel(const DocumentDefinition& definition)
{
    // Only a limit of exactly one row reads as "once".
    return definition.maxRows == 1 ? QStringLiteral("once") : QStringLiteral("repeats");
}

QString DocumentPresentation::lowercasedLead(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    const qsizetype first = labelsFirstCharacterLength(trimmed);
    const QString rest = trimmed.mid(first);
    // Two capitals in a row mark an acronym: "PPE used" stays as it is, while "Due date" becomes
    // "due date". A single letter has no second character to compare and is lowered.
    if (!rest.isEmpty()) {
        const qsizetype second = labelsFirstCharacterLength(rest);
        if (labelsStartsUpper(trimmed.left(first)) && labelsStartsUpper(rest.left(second)))
            return trimmed;
    }
    return trimmed.left(first).toLower() + rest;
}

QString DocumentPresentation::prompt(const DocumentDefinition& definition, const QString& label)
{
    switch (definition.type) {
    case DocumentComponentKind::checkbox:
        return label;
    case DocumentComponentKind::singleSelect:
    case DocumentComponentKind::multiSelect:
    case DocumentComponentKind::reference:
        return QStringLiteral("Choose ") + lowercasedLead(label);
    default:
        return QStringLiteral("Add ") + lowercasedLead(label);
    }
}

QString DocumentPresentation::addRowPrompt(const QString& title)
{
    QString lead = lowercasedLead(title);
    // Only the first character has been lowered, so these titles match when the rest is already in
    // lower case. They get fixed prompts because dropping an ending would not give a fitting noun.
    if (lead == u"work performed")
        return QStringLiteral("Add work entry");
    if (lead == u"manpower" || lead == u"crews and hours")
        return QStringLiteral("Add crew");
    // The "ies" ending must be tested first, or "deliveries" would lose just its s. It becomes
    // "delivery", "tools" becomes "tool", and "glass" is kept by the "ss" test.
    if (lead.endsWith(QStringLiteral("ies")))
        lead = lead.chopped(3) + u'y';
    else if (lead.endsWith(u's') && !lead.endsWith(QStringLiteral("ss")))
        lead.chop(1);
    return QStringLiteral("Add ") + lead;
}

QString DocumentPresentation::entryNoun(const QString& title)
{
    qsizetype begin = 0;
    qsizetype end = title.size();
    const auto spaceOrTab = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (begin < end && spaceOrTab(title.at(begin)))
        ++begin;
    while (end > begin && spaceOrTab(title.at(end - 1)))
        --end;
    // Outer blanks are ignored, so "Tools " is still one word. A title of several words gives the
    // general noun instead of a shortened phrase.
    if (title.mid(begin, end - begin).contains(u' '))
        return QStringLiteral("entry");
    // Drops the four characters of "Add ", so each result of addRowPrompt has to begin with
    // exactly that. "Manpower" gives "crew" this way.
    return addRowPrompt(title).mid(4);
}

} // namespace KestraneDocuments
