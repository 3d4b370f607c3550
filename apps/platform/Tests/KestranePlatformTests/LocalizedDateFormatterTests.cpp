/*
 * Pins the exact texts LocalizedDateFormatter gives for fixed instants in several pairs of locale
 * and time zone. Instants are built in UTC, so what a test expects depends on the formatter's own
 * zone and not on the machine's. Formatters come either from shared, which hands back a reference
 * kept per thread, or from the constructor, and both are held to the same texts. An invalid
 * QDateTime gives an empty text wherever one is tried.
 */
#include <KestranePlatform/LocalizedDateFormatter.h>

#include <gtest/gtest.h>

#include <thread>

using KestranePlatform::LocalizedDateFormatter;

namespace {

// Months and days count from 1, hours from 0, and the seconds are zero. The result is tagged as
// UTC, so converting it to a zone is left to the formatter under test.
QDateTime formatterTestUTC(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

} // namespace

TEST(LocalizedDateFormatterTests, LocaleAndZoneDecideTheTexts)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QTimeZone newYork("America/New_York");
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone tokyo("Asia/Tokyo");
    // 03:30 UTC on 5 January is still the 4th in New York and already noon-ish in Tokyo.
    const auto instant = formatterTestUTC(2024, 1, 5, 3, 30);
    // U+202F, the narrow no-break space that stands before AM and PM in the American texts. An
    // ordinary space looks the same in a failure message but does not compare equal.
    const QString narrow = QString(QChar(0x202F));
    // One instant seen through four pairs, so a mix-up of locale and zone shows: the last row has
    // German wording with New York's day, 22:30 on the 4th, while Berlin already reads 04:30 on
    // the 5th. The fields hourMinute and hour belong to the same method, called with true and with
    // false.
    const struct {
        QLocale locale;
        QTimeZone zone;
        QString date;
        QString dateTime;
        QString hourMinute;
        QString hour;
        QString weekday;
        QString monthDay;
    } cases[] = {
        {us, newYork, "Jan 4, 2024", "Jan 4, 2024, 10:30" + narrow + "PM", "10:30" + narrow + "PM", "10" + narrow + "PM", "Thu", "Jan 4"},
        {us, tokyo, "Jan 5, 2024", "Jan 5, 2024, 12:30" + narrow + "PM", "12:30" + narrow + "PM", "12" + narrow + "PM", "Fri", "Jan 5"},
        {german, berlin, "05.01.2024", "05.01.2024, 04:30", "04:30", "04 Uhr", "Fr", "5. Jan."},
        {german, newYork, "04.01.2024", "04.01.2024, 22:30", "22:30", "22 Uhr", "Do", "4. Jan."},
    };
    for (const auto& c : cases) {
        const auto& formatter = LocalizedDateFormatter::shared(c.locale, c.zone);
        EXPECT_EQ(formatter.mediumDate(instant), c.date) << c.zone.id().constData();
        EXPECT_EQ(formatter.mediumDateShortTime(instant), c.dateTime) << c.zone.id().constData();
        EXPECT_EQ(formatter.hourMinute(instant, true), c.hourMinute) << c.zone.id().constData();
        // Without minutes the hour is cut, not rounded: 10:30 PM gives 10 PM, and 22:30 gives "22
        // Uhr".
        EXPECT_EQ(formatter.hourMinute(instant, false), c.hour) << c.zone.id().constData();
        EXPECT_EQ(formatter.abbreviatedWeekday(instant), c.weekday) << c.zone.id().constData();
        EXPECT_EQ(formatter.abbreviatedMonthDay(instant), c.monthDay) << c.zone.id().constData();
    }
    // A zone made from a bare offset of 3600 seconds, with no region behind it, must work too:
    // 03:30 UTC plus one hour is 4:30 AM.
    EXPECT_EQ(LocalizedDateFormatter(us, QTimeZone(3600)).hourMinute(instant, true), "4:30" + narrow + "AM");
    // The month and year are those of the zone: 02:00 UTC on 1 March is still February in New York.
    EXPECT_EQ(LocalizedDateFormatter::shared(us, tokyo).monthYear(instant), "January 2024");
    // New York is five hours behind UTC here, so the instant falls at 21:00 on 28 February.
    EXPECT_EQ(LocalizedDateFormatter::shared(us, newYork).monthYear(formatterTestUTC(2025, 3, 1, 2, 0)), "February 2025");
    EXPECT_EQ(LocalizedDateFormatter::shared(german, berlin).monthYear(formatterTestUTC(2025, 3, 14, 0, 0)),
              QString::fromUtf8("März 2025"));
    // The long form joins date and time with a word of the locale, "at" or "um", where the medium
    // form above uses a comma.
    EXPECT_EQ(LocalizedDateFormatter(us, newYork).longDateShortTime(instant), "January 4, 2024 at 10:30" + narrow + "PM");
    EXPECT_EQ(LocalizedDateFormatter(german, berlin).longDateShortTime(instant), "5. Januar 2024 um 04:30");
    // An invalid date gives an empty text, not a placeholder or some default day.
    EXPECT_EQ(LocalizedDateFormatter(us, berlin).mediumDate(QDateTime()), "");
}

TEST(LocalizedDateFormatterTests, DayLabelsAndShortTimesFollowLocaleAndZone)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QString narrow = QString(QChar(0x202F));
    // 23:15 UTC on Friday 7 March is already Saturday in Berlin.
    const auto instant = formatterTestUTC(2025, 3, 7, 23, 15);
    const auto& newYork = LocalizedDateFormatter::shared(us, QTimeZone("America/New_York"));
    EXPECT_EQ(newYork.weekdayMonthDay(instant), "Friday, Mar 7");
    // New York is still on winter time on 7 March 2025, so 23:15 UTC less five hours is 18:15.
    EXPECT_EQ(newYork.shortTime(instant), "6:15" + narrow + "PM");
    // The reference newYork is used again further down, so asking shared for another pair must
    // leave the earlier formatter usable.
    const auto& berlin = LocalizedDateFormatter::shared(german, QTimeZone("Europe/Berlin"));
    EXPECT_EQ(berlin.weekdayMonthDay(instant), QString::fromUtf8("Samstag, 8. März"));
    EXPECT_EQ(berlin.shortTime(instant), "00:15");
    EXPECT_EQ(berlin.shortTime(QDateTime()), "");
    // The recordings' times keep the twelve-hour clock in every locale.
    EXPECT_EQ(newYork.abbreviatedMonthDayTwelveHourMinute(instant), "Mar 7, 6:15" + narrow + "PM");
    // Only the start of the text and the clock digits are checked, which leaves the German mark
    // for the half of the day open. Berlin's 00:15 has to appear as 12:15 here, unlike in
    // shortTime.
    EXPECT_TRUE(berlin.abbreviatedMonthDayTwelveHourMinute(instant).startsWith(QString::fromUtf8("8. März")))
        << berlin.abbreviatedMonthDayTwelveHourMinute(instant).toStdString();
    EXPECT_TRUE(berlin.abbreviatedMonthDayTwelveHourMinute(instant).contains(QStringLiteral("12:15")))
        << berlin.abbreviatedMonthDayTwelveHourMinute(instant).toStdString();
}

TEST(LocalizedDateFormatterTests, DaylightSavingChangesTheOffset)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const auto& berlin = LocalizedDateFormatter::shared(german, QTimeZone("Europe/Berlin"));
    // Summer time starts at 01:00 UTC on 31 March 2024.
    EXPECT_EQ(berlin.hourMinute(formatterTestUTC(2024, 3, 31, 0, 30), true), "01:30");
    // One hour later in UTC is two hours later on Berlin's clock: 00:30 plus one hour is 01:30,
    // but 01:30 plus two hours is 03:30. The same formatter gives both, so the offset has to be
    // worked out for each instant and not once for the formatter.
    EXPECT_EQ(berlin.hourMinute(formatterTestUTC(2024, 3, 31, 1, 30), true), "03:30");
}

TEST(LocalizedDateFormatterTests, EachThreadHasItsOwnFormatter)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QTimeZone utc = QTimeZone::utc();
    const auto* mine = &LocalizedDateFormatter::shared(us, utc);
    // Within one thread the same locale and zone give the same object again, not an equal copy.
    EXPECT_EQ(mine, &LocalizedDateFormatter::shared(us, utc));
    const LocalizedDateFormatter* theirs = nullptr;
    QString text;
    // The join comes before theirs and text are read, so the two threads never touch them at once.
    // Afterwards theirs is only compared, never followed, because a formatter belonging to the
    // ended thread may be gone. The text is therefore made inside the thread.
    std::thread([&] {
        theirs = &LocalizedDateFormatter::shared(us, utc);
        text = theirs->mediumDate(formatterTestUTC(2024, 1, 5, 3, 30));
    }).join();
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(text, "Jan 5, 2024");
}

TEST(LocalizedDateFormatterTests, RelativeDatesNameDaysAndOtherwiseCountTheLargestWholeUnit)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // The present moment is passed to relativeDate along with the instant, so the expected texts
    // do not change with the day the test runs.
    const QTimeZone berlin("Europe/Berlin");
    // 10:00 in Berlin on Wednesday 17 April 2024.
    const QDateTime now = formatterTestUTC(2024, 4, 17, 8, 0);
    // The rows climb from moments to years, with several on the edge of a unit: 60 seconds is
    // already a minute, 59 minutes is not yet an hour, and 7 days is already last week. Which
    // distances have a name is the locale's matter: two days back is "vorgestern" in German but "2
    // days ago" in English. From the first day of year 1 to April 2024 there are 2,023 whole
    // years.
    const struct {
        QLocale locale;
        QDateTime instant;
        QString text;
    } cases[] = {
        {us, now, "now"},
        {us, now.addMSecs(-400), "now"},
        {us, now.addSecs(-30), "30 seconds ago"},
        {us, now.addSecs(-60), "1 minute ago"},
        {us, now.addSecs(-59 * 60), "59 minutes ago"},
        {us, now.addSecs(2 * 3600), "in 2 hours"},
        {us, now.addDays(-1), "yesterday"},
        {us, now.addDays(1), "tomorrow"},
        {us, now.addDays(-2), "2 days ago"},
        {us, now.addDays(-7), "last week"},
        {us, now.addDays(-21), "3 weeks ago"},
        {us, now.addMonths(-1), "last month"},
        {us, now.addMonths(5), "in 5 months"},
        {us, now.addYears(-2), "2 years ago"},
        // Eighteen days are two whole weeks.
        {us, QDateTime(QDate(2024, 3, 30), QTime(10, 0), berlin), "2 weeks ago"},
        {german, now.addDays(-1), "gestern"},
        {german, now.addDays(-2), "vorgestern"},
        {german, now.addDays(-21), "vor 3 Wochen"},
        {german, now.addSecs(2 * 3600), "in 2 Stunden"},
        // An unreadable date stands for the earliest day there is.
        {us, QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()), "2,023 years ago"},
        {us, QDateTime(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalizedDateFormatter::shared(c.locale, berlin).relativeDate(c.instant, now), c.text)
            << c.instant.toString(Qt::ISODate).toStdString() << " " << c.locale.name().toStdString();

    // 23:00 the evening before, seen at 01:00: two hours, not "yesterday".
    EXPECT_EQ(LocalizedDateFormatter::shared(us, berlin)
                  .relativeDate(QDateTime(QDate(2024, 4, 16), QTime(23, 0), berlin),
                                QDateTime(QDate(2024, 4, 17), QTime(1, 0), berlin)),
              "2 hours ago");
    // Across a change of clocks (23 or 25 hours) a calendar day still counts as one.
    const QDateTime afterSpringForward(QDate(2024, 4, 1), QTime(10, 0), berlin);
    EXPECT_EQ(LocalizedDateFormatter::shared(us, berlin)
                  .relativeDate(QDateTime(QDate(2024, 3, 31), QTime(10, 0), berlin), afterSpringForward),
              "yesterday");
    // 10:00 on 30 March is 09:00 UTC and 10:00 on 31 March is 08:00 UTC, only 23 hours apart.
    // Dividing the elapsed time by 24 hours would find no whole day, so the days have to be
    // counted on the zone's calendar.
    EXPECT_EQ(LocalizedDateFormatter::shared(us, berlin)
                  .relativeDate(QDateTime(QDate(2024, 3, 30), QTime(10, 0), berlin),
                                QDateTime(QDate(2024, 3, 31), QTime(10, 0), berlin)),
              "yesterday");
}

TEST(LocalizedDateFormatterTests, AbbreviatedWeekdayMonthDayAndMonthDayHourMinute)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QString narrow = QString(QChar(0x202F));
    // 23:15 UTC on Friday 7 March is already Saturday in Berlin.
    const auto instant = formatterTestUTC(2025, 3, 7, 23, 15);
    // The middle row sets an American locale in Berlin's zone: the wording is English, but the day
    // is Saturday the 8th and 00:15 reads 12:15 AM. The German weekday carries a point in this
    // combined form, while abbreviatedWeekday gives a bare "Fr".
    const struct {
        QLocale locale;
        QTimeZone zone;
        QString weekdayMonthDay;
        QString monthDayHourMinute;
    } cases[] = {
        {us, QTimeZone("America/New_York"), "Fri, Mar 7", "Mar 7, 6:15" + narrow + "PM"},
        {us, QTimeZone("Europe/Berlin"), "Sat, Mar 8", "Mar 8, 12:15" + narrow + "AM"},
        {german, QTimeZone("Europe/Berlin"), QString::fromUtf8("Sa., 8. März"), QString::fromUtf8("8. März, 00:15")},
    };
    for (const auto& c : cases) {
        const auto& formatter = LocalizedDateFormatter::shared(c.locale, c.zone);
        EXPECT_EQ(formatter.abbreviatedWeekdayMonthDay(instant), c.weekdayMonthDay) << c.zone.id().constData();
        // This one follows the locale's own clock, so German gets 00:15 where
        // abbreviatedMonthDayTwelveHourMinute gives 12:15.
        EXPECT_EQ(formatter.abbreviatedMonthDayHourMinute(instant), c.monthDayHourMinute) << c.zone.id().constData();
    }
    // The whole text is empty for an invalid date, with no comma left over from joining day and
    // time.
    EXPECT_EQ(LocalizedDateFormatter::shared(us, QTimeZone::utc()).abbreviatedMonthDayHourMinute(QDateTime()), "");
}
