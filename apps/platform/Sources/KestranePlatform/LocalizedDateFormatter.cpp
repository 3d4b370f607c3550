#include <KestranePlatform/LocalizedDateFormatter.h>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/reldatefmt.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <array>
#include <map>
#include <utility>

namespace KestranePlatform {

namespace {

QString localizedDateText(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::TimeZone* localizedDateZone(const QTimeZone& timeZone)
{
    const QByteArray id = timeZone.id();
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
    // A zone ICU does not know by name (a bare offset) keeps its offset.
    if (*zone == icu::TimeZone::getUnknown()) {
        const int offset = timeZone.isValid() ? timeZone.offsetFromUtc(QDateTime::currentDateTimeUtc()) : 0;
        return new icu::SimpleTimeZone(offset * 1000, icu::UnicodeString::fromUTF8(id.constData()));
    }
    return zone.release();
}

std::unique_ptr<icu::DateFormat> localizedDateSkeletonFormat(icu::DateTimePatternGenerator* generator,
                                                             const icu::Locale& locale, const char* skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString pattern = generator ? generator->getBestPattern(icu::UnicodeString(skeleton), status)
                                           : icu::UnicodeString(skeleton);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        pattern = icu::UnicodeString(skeleton);
    }
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    return format;
}

} // namespace

// Each format is built when first asked for: a formatter that only ever
// writes a medium date pays for that one, not for all of them (each ICU
// format holds number formatters and symbols of its own).
struct LocalizedDateFormatter::Formats {
    enum Kind {
        date,
        dateTime,
        longDateTime,
        hourMinute,
        hour,
        time,
        weekdayMonthDay,
        weekday,
        monthDay,
        weekdayMonthDayShort,
        monthDayHourMinute,
        numericShortDate,
        monthDayTwelveHour,
        monthYear,
        kinds
    };

    Formats(const QLocale& locale, const QTimeZone& zone)
        : icuLocale(locale.name().toUtf8().constData())
        , timeZone(zone)
    {
    }

    const icu::Locale icuLocale;
    const QTimeZone timeZone;
    std::array<std::unique_ptr<icu::DateFormat>, kinds> made;
    std::array<bool, kinds> tried{};
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
    std::unique_ptr<icu::Calendar> calendar;
    bool relativeTried = false;

    std::unique_ptr<icu::DateFormat> make(Kind kind) const
    {
        using icu::DateFormat;
        // "j" is the locale's preferred hour cycle, with its day-period marker.
        static constexpr const char* skeletons[kinds] = {
            nullptr, nullptr, nullptr, "jmm", "j", nullptr, "EEEEMMMd", "EEE", "MMMd", "EEEMMMd", "MMMdjmm",
            nullptr,
            // "h": the twelve-hour clock with its day-period marker, in every locale.
            "MMMdhmm", "yMMMM"};
        switch (kind) {
        case date:
            return std::unique_ptr<DateFormat>(DateFormat::createDateInstance(DateFormat::kMedium, icuLocale));
        case dateTime:
            return std::unique_ptr<DateFormat>(
                DateFormat::createDateTimeInstance(DateFormat::kMedium, DateFormat::kShort, icuLocale));
        case longDateTime:
            return std::unique_ptr<DateFormat>(
                DateFormat::createDateTimeInstance(DateFormat::kLong, DateFormat::kShort, icuLocale));
        case time:
            return std::unique_ptr<DateFormat>(DateFormat::createTimeInstance(DateFormat::kShort, icuLocale));
        case numericShortDate:
            // A fixed pattern, not a skeleton: the order stays month, day, year everywhere.
            return localizedDateSkeletonFormat(nullptr, icuLocale, "M/d/yy");
        default: {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::DateTimePatternGenerator> generator(
                icu::DateTimePatternGenerator::createInstance(icuLocale, status));
            if (U_FAILURE(status))
                generator.reset();
            return localizedDateSkeletonFormat(generator.get(), icuLocale, skeletons[kind]);
        }
        }
    }

    const icu::DateFormat* format(Kind kind)
    {
        if (!tried[kind]) {
            tried[kind] = true;
            made[kind] = make(kind);
            if (made[kind])
                made[kind]->adoptTimeZone(localizedDateZone(timeZone));
        }
        return made[kind].get();
    }

    QString format(Kind kind, const QDateTime& instant)
    {
        if (!instant.isValid())
            return {};
        const icu::DateFormat* made = format(kind);
        if (!made)
            return {};
        icu::UnicodeString text;
        made->format(static_cast<UDate>(instant.toMSecsSinceEpoch()), text);
        return localizedDateText(text);
    }

    // Wide units ("3 weeks ago"), in the case a date reads in a sentence, on
    // the calendar of the zone.
    bool makeRelative()
    {
        if (!relativeTried) {
            relativeTried = true;
            UErrorCode status = U_ZERO_ERROR;
            relative = std::make_unique<icu::RelativeDateTimeFormatter>(icuLocale, nullptr, UDAT_STYLE_LONG,
                                                                        UDISPCTX_CAPITALIZATION_NONE, status);
            if (U_FAILURE(status))
                relative.reset();
            status = U_ZERO_ERROR;
            calendar = std::make_unique<icu::GregorianCalendar>(localizedDateZone(timeZone), icuLocale, status);
            if (U_FAILURE(status))
                calendar.reset();
        }
        return relative && calendar;
    }
};

LocalizedDateFormatter::LocalizedDateFormatter(const QLocale& locale, const QTimeZone& timeZone)
    : m_formats(std::make_unique<Formats>(locale, timeZone))
{
}

LocalizedDateFormatter::~LocalizedDateFormatter() = default;

LocalizedDateFormatter& LocalizedDateFormatter::shared(const QLocale& locale, const QTimeZone& timeZone)
{
    thread_local std::map<std::pair<QString, QByteArray>, std::unique_ptr<LocalizedDateFormatter>> formatters;
    // Callers format many values for one locale and zone in a row.
    thread_local struct {
        QLocale locale;
        QTimeZone timeZone;
        LocalizedDateFormatter* formatter = nullptr;
    } last;
    if (last.formatter && last.locale == locale && last.timeZone == timeZone)
        return *last.formatter;
    auto& formatter = formatters[{locale.name(), timeZone.id()}];
    if (!formatter)
        formatter = std::make_unique<LocalizedDateFormatter>(locale, timeZone);
    last = {locale, timeZone, formatter.get()};
    return *formatter;
}

QString LocalizedDateFormatter::mediumDate(const QDateTime& instant) const
{
    return m_formats->format(Formats::date, instant);
}

QString LocalizedDateFormatter::mediumDateShortTime(const QDateTime& instant) const
{
    return m_formats->format(Formats::dateTime, instant);
}

QString LocalizedDateFormatter::longDateShortTime(const QDateTime& instant) const
{
    return m_formats->format(Formats::longDateTime, instant);
}

QString LocalizedDateFormatter::hourMinute(const QDateTime& instant, bool withMinutes) const
{
    return m_formats->format(withMinutes ? Formats::hourMinute : Formats::hour, instant);
}

QString LocalizedDateFormatter::shortTime(const QDateTime& instant) const
{
    return m_formats->format(Formats::time, instant);
}

QString LocalizedDateFormatter::weekdayMonthDay(const QDateTime& instant) const
{
    return m_formats->format(Formats::weekdayMonthDay, instant);
}

QString LocalizedDateFormatter::abbreviatedWeekday(const QDateTime& instant) const
{
    return m_formats->format(Formats::weekday, instant);
}

QString LocalizedDateFormatter::abbreviatedMonthDay(const QDateTime& instant) const
{
    return m_formats->format(Formats::monthDay, instant);
}

QString LocalizedDateFormatter::abbreviatedWeekdayMonthDay(const QDateTime& instant) const
{
    return m_formats->format(Formats::weekdayMonthDayShort, instant);
}

QString LocalizedDateFormatter::abbreviatedMonthDayHourMinute(const QDateTime& instant) const
{
    return m_formats->format(Formats::monthDayHourMinute, instant);
}

QString LocalizedDateFormatter::abbreviatedMonthDayTwelveHourMinute(const QDateTime& instant) const
{
    return m_formats->format(Formats::monthDayTwelveHour, instant);
}

QString LocalizedDateFormatter::monthYear(const QDateTime& instant) const
{
    return m_formats->format(Formats::monthYear, instant);
}

QString LocalizedDateFormatter::numericMonthDayShortYear(const QDateTime& instant) const
{
    return m_formats->format(Formats::numericShortDate, instant);
}

} // namespace KestranePlatform

namespace KestranePlatform {

QString LocalizedDateFormatter::relativeDate(const QDateTime& instant, const QDateTime& now) const
{
    if (!instant.isValid() || !now.isValid() || !m_formats->makeRelative())
        return {};
    // Counting from now towards the instant, field by field from the largest:
    // the first unit with a whole step is the one the distance is told in.
    static constexpr struct {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    } units[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},       {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR}, {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    icu::Calendar& calendar = *m_formats->calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(static_cast<UDate>(now.toMSecsSinceEpoch()), status);
    const auto target = static_cast<UDate>(instant.toMSecsSinceEpoch());
    int32_t offset = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& candidate : units) {
        offset = calendar.fieldDifference(target, candidate.field, status);
        if (U_FAILURE(status))
            return {};
        unit = candidate.unit;
        if (offset != 0)
            break;
    }
    icu::UnicodeString text;
    // The text style gives the locale's named forms for the offsets it has
    // them for ("yesterday", "last week", "now") and numbers otherwise.
    m_formats->relative->format(static_cast<double>(offset), unit, text, status);
    if (U_FAILURE(status))
        return {};
    return localizedDateText(text);
}

} // namespace KestranePlatform
