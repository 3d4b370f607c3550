/*
 * Joins the hour and minute columns of a group into one time of day that can be shown and edited.
 * pairs finds the columns; cells then fetches a row's two cells, and date, display and the changes
 * overloads start from it and give up when either is missing. integer decides which stored values
 * count as a usable hour or minute. The overload for a picked time ends in the one for values,
 * which builds the changes.
 */
#include <KestraneDocuments/DocumentPresentation/DocumentClockPair.h>

#include <KestranePlatform/LocalizedDateFormatter.h>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace KestraneDocuments {

namespace {

// The result points into the row's own cells, so it holds only while the row lives and its cells
// stay put. With a repeated column key the first cell wins.
const DocumentCell* clockPairCell(const DocumentRow& row, const QString& key)
{
    const auto found = std::find_if(row.cells.begin(), row.cells.end(),
                                    [&](const DocumentCell& cell) { return cell.columnKey == key; });
    return found == row.cells.end() ? nullptr : &*found;
}

bool clockPairEmptyState(const DocumentValue& value)
{
    return value.state == DocumentValueState::unanswered || value.state == DocumentValueState::notApplicable;
}

} // namespace

std::vector<DocumentClockPair> DocumentClockPair::pairs(const std::vector<DocumentColumn>& columns)
{
    std::vector<DocumentClockPair> result;
    for (const auto& column : columns) {
        if (!column.key.endsWith(QStringLiteral("_hour")) || column.definition.type != DocumentComponentKind::integer)
            continue;
        // "_hour" is five characters long: "start_hour" is cut to "start" and looked up as
        // "start_minute". An hour column without an integer partner yields no pair.
        const QString minuteKey = column.key.chopped(5) + QStringLiteral("_minute");
        const auto minute = std::find_if(columns.begin(), columns.end(), [&](const DocumentColumn& c) {
            return c.key == minuteKey && c.definition.type == DocumentComponentKind::integer;
        });
        if (minute != columns.end())
            result.push_back({column, *minute});
    }
    return result;
}

std::optional<int> DocumentClockPair::integer(const DocumentValue& value, int maximum)
{
    if (value.state != DocumentValueState::answered)
        return std::nullopt;
    const auto number = value.data.numberValue();
    // The range is checked before the cast below. With a maximum of 23, 23 passes while 24, -1 and
    // 7.5 give none.
    if (!number || !std::isfinite(*number) || *number < 0 || *number > maximum || std::round(*number) != *number)
        return std::nullopt;
    return static_cast<int>(*number);
}

QString DocumentClockPair::label() const
{
    static const QRegularExpression trailingHour(QStringLiteral("\\s*hour$"),
                                                 QRegularExpression::CaseInsensitiveOption
                                                     | QRegularExpression::UseUnicodePropertiesOption);
    // "Start hour" becomes "Start"; a bare "Hour" leaves nothing and falls back to "Time".
    const QString text = QString(hour.label).remove(trailingHour).trimmed();
    return text.isEmpty() ? QStringLiteral("Time") : text;
}

std::optional<DocumentClockPair::Cells> DocumentClockPair::cells(const DocumentRow& row) const
{
    const auto* hourCell = clockPairCell(row, hour.key);
    const auto* minuteCell = clockPairCell(row, minute.key);
    if (!hourCell || !minuteCell)
        return std::nullopt;
    return Cells{*hourCell, *minuteCell};
}

std::optional<QDateTime> DocumentClockPair::date(const DocumentRow& row, const QTimeZone& timeZone) const
{
    const auto found = cells(row);
    if (!found)
        return std::nullopt;
    const auto hours = integer(found->hour.value, 23);
    if (!hours)
        return std::nullopt;
    // An unanswered or unusable minute counts as 0 here, so hour 9 alone gives 09:00. Callers that
    // need to tell the difference test the minute themselves.
    const int minutes = integer(found->minute.value, 59).value_or(0);
    return QDateTime(QDate(2001, 1, 1), QTime(*hours, minutes), timeZone);
}

QString DocumentClockPair::display(const DocumentRow& row, const QLocale& locale, const QTimeZone& timeZone) const
{
    const auto found = cells(row);
    if (!found)
        return QStringLiteral("Not answered");
    const auto& hourValue = found->hour.value;
    const auto& minuteValue = found->minute.value;
    if (hourValue.state == DocumentValueState::unanswered && minuteValue.state == DocumentValueState::unanswered)
        return QStringLiteral("Not answered");
    if (hourValue.state == DocumentValueState::notApplicable && minuteValue.state == DocumentValueState::notApplicable)
        return QStringLiteral("Not applicable");
    const auto instant = date(row, timeZone);
    const bool withMinutes = integer(minuteValue, 59).has_value();
    // Hour 9 with an unanswered minute passes and shows the hour alone. Hour 9 with minute 75, or
    // a minute without an hour, ends here.
    if (!instant || (!clockPairEmptyState(minuteValue) && !withMinutes))
        return QStringLiteral("Check this value");
    return KestranePlatform::LocalizedDateFormatter::shared(locale, timeZone).hourMinute(*instant, withMinutes);
}

std::vector<DocumentChange> DocumentClockPair::changes(const QUuid& itemID, const DocumentRow& row,
                                                       const std::vector<DocumentValue>& values) const
{
    const auto found = cells(row);
    if (!found || values.size() != 2)
        return {};
    // The change carries the cell revision found in the given row, so a row read earlier sends its
    // older revision.
    const auto change = [&](const DocumentCell& cell, const DocumentValue& value) {
        return DocumentChange(DocumentChange::SetValue{itemID, row.id, cell.id, cell.revision, value, std::nullopt});
    };
    return {change(found->hour, values[0]), change(found->minute, values[1])};
}

std::vector<DocumentChange> DocumentClockPair::changes(const QUuid& itemID, const DocumentRow& row,
                                                       const std::optional<QDateTime>& selection,
                                                       const QTimeZone& timeZone) const
{
    const auto found = cells(row);
    if (!found)
        return {};
    if (!selection)
        return changes(itemID, row, std::vector{DocumentValue::unanswered, DocumentValue::unanswered});
    // Saving the time the row already shows keeps its cells as they are, so an
    // unanswered minute stays unanswered.
    const auto& minuteValue = found->minute.value;
    // With hour 9 and no minute, picking 09:00 writes back the values both cells hold. A minute of
    // 75 also reads as 09:00 but fails the second test, so it is replaced by 0.
    if (date(row, timeZone) == *selection
        && (integer(minuteValue, 59) || clockPairEmptyState(minuteValue)))
        return changes(itemID, row, std::vector{found->hour.value, minuteValue});
    // The selection may be expressed in another zone, so its clock time is taken in the zone that
    // date uses for the row.
    const QTime time = selection->toTimeZone(timeZone).time();
    return changes(itemID, row,
                   std::vector{DocumentValue{DocumentValueState::answered, DocumentJSON::fromNumber(time.hour())},
                               DocumentValue{DocumentValueState::answered, DocumentJSON::fromNumber(time.minute())}});
}

} // namespace KestraneDocuments
