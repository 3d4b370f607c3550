#include <KestranePlatform/LocalizedDateFormatter.h>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/reldatefmt.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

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

struct LocalizedDateFormatter::Formats {
    std::unique_ptr<icu::DateFormat> date;
    std::unique_ptr<icu::DateFormat> dateTime;
    std::unique_ptr<icu::DateFormat> longDateTime;
    std::unique_ptr<icu::DateFormat> hourMinute;
    std::unique_ptr<icu::DateFormat> hour;
    std::unique_ptr<icu::DateFormat> time;
    std::unique_ptr<icu::DateFormat> weekdayMonthDay;
    std::unique_ptr<icu::DateFormat> weekday;
    std::unique_ptr<icu::DateFormat> monthDay;
    std::unique_ptr<icu::DateFormat> weekdayMonthDayShort;
    std::unique_ptr<icu::DateFormat> monthDayHourMinute;
    std::unique_ptr<icu::DateFormat> numericShortDate;
    std::unique_ptr<icu::DateFormat> monthDayTwelveHour;
    std::unique_ptr<icu::DateFormat> monthYear;
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
    std::unique_ptr<icu::Calendar> calendar;

    static QString format(const icu::DateFormat* format, const QDateTime& instant)
    {
        if (!format || !instant.isValid())
            return {};
        icu::UnicodeString text;
        format->format(static_cast<UDate>(instant.toMSecsSinceEpoch()), text);
        return localizedDateText(text);
    }
};

LocalizedDateFormatter::LocalizedDateFormatter(const QLocale& locale, const QTimeZone& timeZone)
    : m_formats(std::make_unique<Formats>())
{
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    m_formats->date.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale));
    m_formats->dateTime.reset(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, icuLocale));
    m_formats->longDateTime.reset(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kLong, icu::DateFormat::kShort, icuLocale));
    m_formats->time.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status))
        generator.reset();
    // "j" is the locale's preferred hour cycle, with its day-period marker.
    m_formats->hourMinute = localizedDateSkeletonFormat(generator.get(), icuLocale, "jmm");
    m_formats->hour = localizedDateSkeletonFormat(generator.get(), icuLocale, "j");
    m_formats->weekdayMonthDay = localizedDateSkeletonFormat(generator.get(), icuLocale, "EEEEMMMd");
    m_formats->weekday = localizedDateSkeletonFormat(generator.get(), icuLocale, "EEE");
    m_formats->monthDay = localizedDateSkeletonFormat(generator.get(), icuLocale, "MMMd");
    m_formats->weekdayMonthDayShort = localizedDateSkeletonFormat(generator.get(), icuLocale, "EEEMMMd");
    m_formats->monthDayHourMinute = localizedDateSkeletonFormat(generator.get(), icuLocale, "MMMdjmm");
    // "h": the twelve-hour clock with its day-period marker, in every locale.
    m_formats->monthDayTwelveHour = localizedDateSkeletonFormat(generator.get(), icuLocale, "MMMdhmm");
    m_formats->monthYear = localizedDateSkeletonFormat(generator.get(), icuLocale, "yMMMM");
    // A fixed pattern, not a skeleton: the order stays month, day, year everywhere.
    m_formats->numericShortDate = localizedDateSkeletonFormat(nullptr, icuLocale, "M/d/yy");
    // Wide units ("3 weeks ago"), in the case a date reads in a sentence.
    status = U_ZERO_ERROR;
    m_formats->relative = std::make_unique<icu::RelativeDateTimeFormatter>(
        icuLocale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        m_formats->relative.reset();
    status = U_ZERO_ERROR;
    m_formats->calendar = std::make_unique<icu::GregorianCalendar>(localizedDateZone(timeZone), icuLocale, status);
    if (U_FAILURE(status))
        m_formats->calendar.reset();
    for (auto* format : {m_formats->date.get(), m_formats->dateTime.get(), m_formats->longDateTime.get(),
                         m_formats->hourMinute.get(),
                         m_formats->hour.get(), m_formats->time.get(), m_formats->weekdayMonthDay.get(),
                         m_formats->weekday.get(), m_formats->monthDay.get(), m_formats->numericShortDate.get(),
                         m_formats->monthDayTwelveHour.get(), m_formats->monthYear.get(),
                         m_formats->weekdayMonthDayShort.get(), m_formats->monthDayHourMinute.get()}) {
        if (format)
            format->adoptTimeZone(localizedDateZone(timeZone));
    }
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
    return Formats::format(m_formats->date.get(), instant);
}

QString LocalizedDateFormatter::mediumDateShortTime(const QDateTime& instant) const
{
    return Formats::format(m_formats->dateTime.get(), instant);
}

QString LocalizedDateFormatter::longDateShortTime(const QDateTime& instant) const
{
    return Formats::format(m_formats->longDateTime.get(), instant);
}

QString LocalizedDateFormatter::hourMinute(const QDateTime& instant, bool withMinutes) const
{
    return Formats::format(withMinutes ? m_formats->hourMinute.get() : m_formats->hour.get(), instant);
}

QString LocalizedDateFormatter::shortTime(const QDateTime& instant) const
{
    return Formats::format(m_formats->time.get(), instant);
}

QString LocalizedDateFormatter::weekdayMonthDay(const QDateTime& instant) const
{
    return Formats::format(m_formats->weekdayMonthDay.get(), instant);
}

QString LocalizedDateFormatter::abbreviatedWeekday(const QDateTime& instant) const
{
    return Formats::format(m_formats->weekday.get(), instant);
}

QString LocalizedDateFormatter::abbreviatedMonthDay(const QDateTime& instant) const
{
    return Formats::format(m_formats->monthDay.get(), instant);
}

QString LocalizedDateFormatter::abbreviatedWeekdayMonthDay(const QDateTime& instant) const
{
    return Formats::format(m_formats->weekdayMonthDayShort.get(), instant);
}

QString LocalizedDateFormatter::abbreviatedMonthDayHourMinute(const QDateTime& instant) const
{
    return Formats::format(m_formats->monthDayHourMinute.get(), instant);
}

QString LocalizedDateFormatter::abbreviatedMonthDayTwelveHourMinute(const QDateTime& instant) const
{
    return Formats::format(m_formats->monthDayTwelveHour.get(), instant);
}

QString LocalizedDateFormatter::monthYear(const QDateTime& instant) const
{
    return Formats::format(m_formats->monthYear.get(), instant);
}

QString LocalizedDateFormatter::numericMonthDayShortYear(const QDateTime& instant) const
{
    return Formats::format(m_formats->numericShortDate.get(), instant);
}

} // namespace KestranePlatform

namespace KestranePlatform {

QString LocalizedDateFormatter::relativeDate(const QDateTime& instant, const QDateTime& now) const
{
    if (!m_formats->relative || !m_formats->calendar || !instant.isValid() || !now.isValid())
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
