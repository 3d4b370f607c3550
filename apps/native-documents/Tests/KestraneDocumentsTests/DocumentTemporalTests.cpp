/*
 * Checks how dates, instants and times of day in a document are read from text, written back and
 * shown. DocumentTemporal is exercised in both directions, text to instant with parse and instant
 * to text with stored. DocumentClockPair is followed from finding its hour and minute columns,
 * through reading a row as one time, to the SetValue changes that a new time produces. The helpers
 * agree on keys, ids and revisions, so the pair from temporalStartPair fits a row from
 * temporalRow. Zones and locales are passed in explicitly, so expected values do not depend on the
 * machine's own settings.
 */
#include <KestraneDocuments/DocumentPresentation/DocumentClockPair.h>
#include <KestraneDocuments/DocumentPresentation/DocumentTemporal.h>

#include <gtest/gtest.h>

using KestraneDocuments::DocumentCell;
using KestraneDocuments::DocumentChange;
using KestraneDocuments::DocumentClockPair;
using KestraneDocuments::DocumentColumn;
using KestraneDocuments::DocumentComponentKind;
using KestraneDocuments::DocumentJSON;
using KestraneDocuments::DocumentRow;
using KestraneDocuments::DocumentTemporal;
using KestraneDocuments::DocumentValue;
using KestraneDocuments::DocumentValueState;
using K = KestraneDocuments::DocumentComponentKind;

namespace {

// QDateTime compares instants, so this UTC value equals a parse result in any other zone as long
// as both mean the same moment.
QDateTime temporalUTC(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// An empty label falls back to the key, so a column made without one still has text to show.
DocumentColumn temporalColumn(const QString& key, K kind, const QString& label = {})
{
    DocumentColumn column;
    column.key = key;
    column.label = label.isEmpty() ? key : label;
    column.definition.type = kind;
    return column;
}

DocumentValue temporalNumber(double n)
{
    return {DocumentValueState::answered, DocumentJSON::fromNumber(n)};
}

// The invalid state carries the number 1, which would be a fine hour or minute. Tests that reject
// such a cell therefore show that the state decides, not the data.
DocumentValue temporalState(DocumentValueState state)
{
    return {state, state == DocumentValueState::invalid ? DocumentJSON::fromNumber(1) : DocumentJSON()};
}

// A nullopt argument leaves the cell out of the row, which is a different case from a cell whose
// state is unanswered. The hour cell goes in first, and ClockPairChanges relies on that when it
// takes cells[0] and cells[1]. The revisions 4 and 7 differ so that mixed-up cells are noticed.
DocumentRow temporalRow(std::optional<DocumentValue> hour, std::optional<DocumentValue> minute)
{
    DocumentRow row;
    row.id = QUuid(QStringLiteral("3c000000-0000-4000-8000-000000000001"));
    if (hour) {
        DocumentCell cell;
        cell.id = QUuid(QStringLiteral("3c000000-0000-4000-8000-000000000002"));
        cell.columnKey = "start_hour";
        cell.value = *hour;
        cell.revision = 4;
        row.cells.push_back(cell);
    }
    if (minute) {
        DocumentCell cell;
        cell.id = QUuid(QStringLiteral("3c000000-0000-4000-8000-000000000003"));
        cell.columnKey = "start_minute";
        cell.value = *minute;
        cell.revision = 7;
        row.cells.push_back(cell);
    }
    return row;
}

// The keys must equal the columnKey texts in temporalRow, or the pair would find no cells there.
DocumentClockPair temporalStartPair()
{
    return {temporalColumn("start_hour", K::integer, "Start hour"), temporalColumn("start_minute", K::integer)};
}

} // namespace

TEST(DocumentTemporalTests, DatesAreNoonOfTheDayInTheZone)
{
    // Zones on both sides of UTC: noon there is another hour in UTC.
    for (const auto& [zone, utcHour, utcDay] : std::vector<std::tuple<QByteArray, int, int>>{
             {"America/Los_Angeles", 20, 5}, {"Pacific/Kiritimati", 22, 4}, {"UTC", 12, 5}}) {
        // Noon on 5 January is 20:00 UTC in Los Angeles, eight hours behind, and 22:00 UTC on the
        // 4th in Kiritimati, fourteen hours ahead. Going back through stored must still give the
        // 5th, with or without an earlier text.
        const QTimeZone timeZone(zone);
        const auto parsed = DocumentTemporal::parse("2024-01-05", K::date, timeZone);
        ASSERT_TRUE(parsed) << zone.constData();
        EXPECT_EQ(*parsed, temporalUTC(2024, 1, utcDay, utcHour, 0)) << zone.constData();
        EXPECT_EQ(DocumentTemporal::stored(*parsed, K::date, std::nullopt, timeZone), "2024-01-05");
        EXPECT_EQ(DocumentTemporal::stored(*parsed, K::date, QStringLiteral("2024-01-05"), timeZone), "2024-01-05");
    }
    // Across the spring change in Berlin noon is still noon.
    const QTimeZone berlin("Europe/Berlin");
    // Berlin is one hour ahead of UTC on 30 March and two on the 31st, so noon moves from 11:00 to
    // 10:00 UTC.
    EXPECT_EQ(DocumentTemporal::parse("2024-03-30", K::date, berlin), temporalUTC(2024, 3, 30, 11, 0));
    EXPECT_EQ(DocumentTemporal::parse("2024-03-31", K::date, berlin), temporalUTC(2024, 3, 31, 10, 0));
    // 23:30 UTC on the 30th is 00:30 on the 31st in Berlin. The stored day is the one in the zone,
    // not the UTC day.
    EXPECT_EQ(DocumentTemporal::stored(temporalUTC(2024, 3, 30, 23, 30), K::date, std::nullopt, berlin), "2024-03-31");

    // Only a real calendar day in the exact form of four, two and two digits is accepted.
    // Impossible days, a zero year, month or day, missing padding, other separators, a sign and
    // trailing text all give nullopt instead of a corrected date.
    for (const char* text : {"2024-02-30", "2024-13-01", "2024-00-10", "2024-01-00", "0000-01-01", "2024-1-05",
                             "24-01-05", "2024/01/05", "2024-01-05T12:00:00Z", "2024--05", "-2024-01-05"}) {
        EXPECT_EQ(DocumentTemporal::parse(text, K::date, berlin), std::nullopt) << text;
    }
    // Full-width and Arabic-Indic digits are digits to Unicode, but a stored date takes ASCII
    // digits only.
    EXPECT_EQ(DocumentTemporal::parse(QStringLiteral("\uFF12\uFF10\uFF12\uFF14-01-05"), K::date, berlin), std::nullopt);
    EXPECT_EQ(DocumentTemporal::parse(QStringLiteral("\u0662\u0660\u0662\u0664-01-05"), K::date, berlin), std::nullopt);

    // A year below 1000 must keep its leading zero on the way back, or the text would no longer
    // parse.
    const auto early = DocumentTemporal::parse("0987-03-04", K::date, QTimeZone::utc());
    ASSERT_TRUE(early);
    EXPECT_EQ(DocumentTemporal::stored(*early, K::date, std::nullopt, QTimeZone::utc()), "0987-03-04");
}

TEST(DocumentTemporalTests, DateTimesAreInstants)
{
    // Tokyo is nine hours ahead of UTC, yet no expected value below moves by nine hours. The
    // offset in the text fixes the instant, and the zone argument has no effect on it.
    const QTimeZone tokyo("Asia/Tokyo");
    EXPECT_EQ(DocumentTemporal::parse("2024-05-01T14:30:00.250Z", K::datetime, tokyo),
              temporalUTC(2024, 5, 1, 14, 30, 0, 250));
    EXPECT_EQ(DocumentTemporal::parse("2024-05-01T14:30:00Z", K::datetime, tokyo), temporalUTC(2024, 5, 1, 14, 30));
    // The offset is read with and without a colon, and 16:30 at two hours ahead is 14:30 UTC both
    // times.
    EXPECT_EQ(DocumentTemporal::parse("2024-05-01T16:30:00+0200", K::datetime, tokyo), temporalUTC(2024, 5, 1, 14, 30));
    EXPECT_EQ(DocumentTemporal::parse("2024-05-01T16:30:00+02:00", K::datetime, tokyo), temporalUTC(2024, 5, 1, 14, 30));
    // A datetime needs a time, an offset and the letter T. Without an offset the text is refused
    // instead of being read in the given zone.
    for (const char* text : {"2024-05-01", "2024-05-01T14:30:00", "2024-05-01 14:30:00Z"})
        EXPECT_EQ(DocumentTemporal::parse(text, K::datetime, tokyo), std::nullopt) << text;
    // Kinds other than date and datetime give nullopt even for text that would parse under one of
    // those two.
    for (const K kind : {K::note, K::integer, K::duration, K::checkbox}) {
        EXPECT_EQ(DocumentTemporal::parse("2024-05-01T14:30:00Z", kind, tokyo), std::nullopt);
        EXPECT_EQ(DocumentTemporal::parse("2024-05-01", kind, tokyo), std::nullopt);
    }

    // With no earlier text the instant is written in UTC with whole seconds, so the 250
    // milliseconds are dropped.
    const auto fractional = temporalUTC(2024, 5, 1, 14, 30, 0, 250);
    EXPECT_EQ(DocumentTemporal::stored(fractional, K::datetime, std::nullopt, tokyo), "2024-05-01T14:30:00Z");
    // The earlier text means the same instant, 23:30:00.250 at nine hours ahead, so it comes back
    // unchanged with its offset and fraction. Saving an untouched value thus does not rewrite it.
    EXPECT_EQ(DocumentTemporal::stored(fractional, K::datetime, QStringLiteral("2024-05-01T23:30:00.250+0900"), tokyo),
              "2024-05-01T23:30:00.250+0900");
    // The earlier text lacks the quarter second, but a fresh text would read the same, so the
    // result does not change.
    EXPECT_EQ(DocumentTemporal::stored(fractional, K::datetime, QStringLiteral("2024-05-01T14:30:00Z"), tokyo),
              "2024-05-01T14:30:00Z");
    // Here the instants differ by half an hour, so the earlier text gives way to a new one.
    EXPECT_EQ(DocumentTemporal::stored(temporalUTC(2024, 5, 1, 15, 0), K::datetime, QStringLiteral("2024-05-01T14:30:00Z"),
                                       tokyo),
              "2024-05-01T15:00:00Z");
}

TEST(DocumentTemporalTests, ClockPairsAmongColumns)
{
    // A pair needs the same prefix before _hour and _minute and an integer type on both sides. The
    // end columns fail because the minute is decimal, and the Lunch columns because the capital H
    // does not match. The start minute stands before its hour and still pairs.
    const auto pairs = DocumentClockPair::pairs({temporalColumn("end_minute", K::decimal),
                                                 temporalColumn("start_minute", K::integer),
                                                 temporalColumn("start_hour", K::integer),
                                                 temporalColumn("end_hour", K::integer),
                                                 temporalColumn("Lunch_Hour", K::integer),
                                                 temporalColumn("Lunch_minute", K::integer),
                                                 temporalColumn("_hour", K::integer),
                                                 temporalColumn("_minute", K::integer)});
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].hour.key, "start_hour");
    EXPECT_EQ(pairs[0].minute.key, "start_minute");
    // An empty prefix is allowed, so the bare _hour and _minute form a pair of their own.
    EXPECT_EQ(pairs[1].minute.key, "_minute");

    // The last word "hour" is cut off in any letter case, and a label with nothing left becomes
    // "Time". "Hours" is another word and stays. The label " hour " is only trimmed, and a
    // no-break space separates words like a plain one.
    for (const auto& [label, expected] : std::vector<std::pair<QString, QString>>{
             {"Start hour", "Start"}, {"Arrival HOUR", "Arrival"}, {"Hour", "Time"}, {" hour ", "hour"},
             {"Hours", "Hours"}, {"Start\u00A0hour", "Start"}, {"", "Time"}}) {
        DocumentClockPair pair = temporalStartPair();
        // Only the hour column's label varies. The minute keeps its label start_minute in every
        // case, and none of it reaches the result.
        pair.hour.label = label;
        EXPECT_EQ(pair.label(), expected) << label.toStdString();
    }

    using S = DocumentValueState;
    // The range runs from 0 to the maximum with both ends included, so 23 passes and 24 does not.
    // Minus zero becomes 0, while fractions and NaN are refused without rounding. The text "9" is
    // not converted, and an invalid state is refused although its data is 9.
    for (const auto& [value, maximum, expected] : std::vector<std::tuple<DocumentValue, int, std::optional<int>>>{
             {temporalNumber(9), 23, 9}, {temporalNumber(-0.0), 23, 0}, {temporalNumber(23), 23, 23},
             {temporalNumber(24), 23, std::nullopt}, {temporalNumber(7.5), 23, std::nullopt},
             {temporalNumber(-1), 23, std::nullopt}, {temporalNumber(std::nan("")), 23, std::nullopt},
             {{S::answered, DocumentJSON::fromString("9")}, 23, std::nullopt},
             {{S::invalid, DocumentJSON::fromNumber(9)}, 23, std::nullopt}}) {
        EXPECT_EQ(DocumentClockPair::integer(value, maximum), expected) << value.data.display().toStdString();
    }
}

TEST(DocumentTemporalTests, ClockPairDatesAndDisplay)
{
    using S = DocumentValueState;
    const auto pair = temporalStartPair();
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QTimeZone newYork("America/New_York");
    const QTimeZone tokyo("Asia/Tokyo");
    // The expected US texts have this narrow no-break space before AM and PM, so a comparison with
    // a plain space would fail.
    const QString narrow = QString(QChar(0x202F));

    // The time is placed on 1 January 2001 in the zone passed in. The changes test builds its
    // 09:00 selection on the same day.
    EXPECT_EQ(pair.date(temporalRow(temporalNumber(9), temporalNumber(5)), tokyo),
              QDateTime(QDate(2001, 1, 1), QTime(9, 5), tokyo));
    // An unanswered minute counts as 0 as long as the hour is there, but a minute cell that is
    // absent from the row gives no date at all.
    EXPECT_EQ(pair.date(temporalRow(temporalNumber(9), temporalState(S::unanswered)), newYork),
              QDateTime(QDate(2001, 1, 1), QTime(9, 0), newYork));
    EXPECT_EQ(pair.date(temporalRow(temporalNumber(9), std::nullopt), newYork), std::nullopt);

    // An hour without a minute value is shown as the hour alone, 9 AM or 09 Uhr, not as 9:00. Two
    // cells in the same empty state show that state's text. Mixed empty states, a minute without
    // an hour, and any invalid, fractional or out-of-range part ask for a check. A row lacking the
    // minute cell reads as not answered, even though its hour is 9.
    const struct {
        std::optional<DocumentValue> hour;
        std::optional<DocumentValue> minute;
        QString us;
        QString german;
    } cases[] = {
        {temporalNumber(14), temporalNumber(5), "2:05" + narrow + "PM", "14:05"},
        {temporalNumber(9), temporalState(S::unanswered), "9" + narrow + "AM", "09 Uhr"},
        {temporalNumber(0), temporalState(S::notApplicable), "12" + narrow + "AM", "00 Uhr"},
        {temporalNumber(9), std::nullopt, "Not answered", "Not answered"},
        {temporalState(S::unanswered), temporalState(S::unanswered), "Not answered", "Not answered"},
        {temporalState(S::notApplicable), temporalState(S::notApplicable), "Not applicable", "Not applicable"},
        {temporalState(S::notApplicable), temporalState(S::unanswered), "Check this value", "Check this value"},
        {temporalState(S::unanswered), temporalNumber(30), "Check this value", "Check this value"},
        {temporalNumber(7.5), temporalNumber(0), "Check this value", "Check this value"},
        {temporalState(S::invalid), temporalNumber(0), "Check this value", "Check this value"},
        {temporalNumber(9), temporalNumber(60), "Check this value", "Check this value"},
        {temporalNumber(9), temporalState(S::invalid), "Check this value", "Check this value"},
    };
    for (const auto& c : cases) {
        const auto row = temporalRow(c.hour, c.minute);
        // The pair is a time of day: the zone does not move it.
        EXPECT_EQ(pair.display(row, us, newYork), c.us);
        EXPECT_EQ(pair.display(row, us, tokyo), c.us);
        EXPECT_EQ(pair.display(row, german, tokyo), c.german);
    }
}

TEST(DocumentTemporalTests, ClockPairChanges)
{
    using S = DocumentValueState;
    const auto pair = temporalStartPair();
    const QTimeZone berlin("Europe/Berlin");
    const QUuid item = QUuid(QStringLiteral("3c000000-0000-4000-8000-0000000000ff"));
    // Unpacks the changes into plain SetValue structs that can be compared as a whole. Each change
    // passed in must hold a SetValue, since the result of as is dereferenced directly.
    const auto setValues = [](const std::vector<DocumentChange>& changes) {
        std::vector<DocumentChange::SetValue> values;
        for (const auto& change : changes)
            values.push_back(*change.as<DocumentChange::SetValue>());
        return values;
    };
    const auto row = temporalRow(temporalNumber(9), temporalState(S::unanswered));
    // These are references into row, so row has to stay unchanged while expected is in use.
    const auto& hourCell = row.cells[0];
    const auto& minuteCell = row.cells[1];
    // The hour change comes first, and each change carries its own cell's id and revision, 4 for
    // the hour and 7 for the minute.
    const auto expected = [&](const DocumentValue& hour, const DocumentValue& minute) {
        return std::vector{DocumentChange::SetValue{item, row.id, hourCell.id, 4, hour, std::nullopt},
                           DocumentChange::SetValue{item, row.id, minuteCell.id, 7, minute, std::nullopt}};
    };

    // The values are matched by position, hour and then minute.
    EXPECT_EQ(setValues(pair.changes(item, row, {temporalNumber(1), temporalNumber(2)})),
              expected(temporalNumber(1), temporalNumber(2)));
    // One value for two columns yields no change, and neither does a row without the minute cell.
    // A pair is written whole or not at all, so the hour is never changed alone.
    EXPECT_TRUE(pair.changes(item, row, {temporalNumber(1)}).empty());
    EXPECT_TRUE(pair.changes(item, temporalRow(temporalNumber(9), std::nullopt), {temporalNumber(1), temporalNumber(2)})
                    .empty());

    // Saving the shown 09:00 keeps the unanswered minute.
    const QDateTime nine(QDate(2001, 1, 1), QTime(9, 0), berlin);
    // The unanswered minute counts as 0, so the row already stands for 09:00 and the selection
    // equals it. Both cells are still sent, with the values they had. A written 0 would turn an
    // open answer into a given one.
    EXPECT_EQ(setValues(pair.changes(item, row, nine, berlin)), expected(temporalNumber(9), temporalState(S::unanswered)));
    // Another instant writes hour and minute of the selection in the zone.
    const QDateTime picked(QDate(2024, 6, 1), QTime(16, 45), berlin);
    // The selection arrives as 14:45 UTC. It has to be converted to Berlin time before its parts
    // are taken, which gives 16 and 45.
    EXPECT_EQ(setValues(pair.changes(item, row, picked.toUTC(), berlin)), expected(temporalNumber(16), temporalNumber(45)));
    // An invalid minute is rewritten even when the instant matches.
    const auto invalidMinute = temporalRow(temporalNumber(9), temporalState(S::invalid));
    // The minute is the last change. Its cell held an invalid 1, and the selection's minute
    // replaces it with an answered 0.
    EXPECT_EQ(setValues(pair.changes(item, invalidMinute, nine, berlin)).back().value, temporalNumber(0));

    // No selection clears the time, so both cells become unanswered. The row must have both cells
    // for this as well.
    EXPECT_EQ(setValues(pair.changes(item, row, std::nullopt, berlin)),
              expected(DocumentValue::unanswered, DocumentValue::unanswered));
    EXPECT_TRUE(pair.changes(item, temporalRow(temporalNumber(9), std::nullopt), std::nullopt, berlin).empty());
}
