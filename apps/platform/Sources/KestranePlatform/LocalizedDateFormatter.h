#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <memory>

namespace KestranePlatform {

// Locale-conventional date and time texts (CLDR through ICU), for one locale
// and one time zone. Building the formats is the costly part, so shared()
// keeps them per thread, locale and zone; an instance is used on one thread.
class LocalizedDateFormatter {
public:
    LocalizedDateFormatter(const QLocale& locale, const QTimeZone& timeZone);
    ~LocalizedDateFormatter();
    LocalizedDateFormatter(const LocalizedDateFormatter&) = delete;
    LocalizedDateFormatter& operator=(const LocalizedDateFormatter&) = delete;

    // The calling thread's formatter for the locale and zone.
    static LocalizedDateFormatter& shared(const QLocale& locale, const QTimeZone& timeZone);

    // The abbreviated (medium) date style: "Jan 5, 2024".
    QString mediumDate(const QDateTime& instant) const;
    // The medium date followed by the short time: "Jan 5, 2024, 2:30 PM".
    QString mediumDateShortTime(const QDateTime& instant) const;
    // The long date style followed by the short time: "January 5, 2024 at 2:30 PM".
    QString longDateShortTime(const QDateTime& instant) const;
    // The locale's preferred hour cycle with minutes ("2:30 PM", "14:30"), or
    // the hour alone ("2 PM", "14 Uhr") when withMinutes is false.
    QString hourMinute(const QDateTime& instant, bool withMinutes) const;
    // The short time style with the date omitted: "2:30 PM", "14:30".
    QString shortTime(const QDateTime& instant) const;
    // The full weekday, the abbreviated month and the day: "Friday, Mar 7",
    // "Freitag, 7. März".
    QString weekdayMonthDay(const QDateTime& instant) const;

    // The abbreviated weekday ("Tue", "Di.") and the abbreviated month with
    // the day ("Mar 4", "4. März"), in the locale's order.
    QString abbreviatedWeekday(const QDateTime& instant) const;
    QString abbreviatedMonthDay(const QDateTime& instant) const;
    // Both together: "Tue, Mar 4", "Di., 4. März".
    QString abbreviatedWeekdayMonthDay(const QDateTime& instant) const;
    // The abbreviated month, the day, the locale's hour (with its day-period
    // marker where it uses one) and the minute: "Mar 7, 2:30 PM", "7. März, 14:30".
    QString abbreviatedMonthDayHourMinute(const QDateTime& instant) const;
    // The abbreviated month, the day, the twelve-hour clock's hour with its
    // day-period marker and the minute: "Mar 7, 2:30 PM".
    QString abbreviatedMonthDayTwelveHourMinute(const QDateTime& instant) const;
    // The full month name and the year, standing alone: "March 2025",
    // "März 2025".
    QString monthYear(const QDateTime& instant) const;
    // Month, day and two-digit year as "M/d/yy" in every locale (the
    // locale's digits): "3/7/26".
    QString numericMonthDayShortYear(const QDateTime& instant) const;

    // The instant relative to `now`, in words: a named day, week, month or
    // year where the locale has one ("yesterday", "next week", "now"),
    // otherwise the distance in the largest whole calendar unit, written out
    // in full ("3 weeks ago", "in 2 hours"). Units are counted on the
    // calendar of the zone, so 23:00 yesterday seen at 01:00 is "2 hours ago".
    QString relativeDate(const QDateTime& instant, const QDateTime& now) const;

private:
    struct Formats;
    std::unique_ptr<Formats> m_formats;
};

} // namespace KestranePlatform
