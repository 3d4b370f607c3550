#include <KestraneFoundation/DateCoding.h>

#include <cmath>

namespace KestraneFoundation {

namespace DateCodingDetail {

// The value of `count` ASCII digits from `at`, or -1 where one is not a digit.
int digitsAt(const QString& text, qsizetype at, int count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool separatorAt(const QString& text, qsizetype at, char16_t separator)
{
    return text[at].unicode() == separator;
}

} // namespace DateCodingDetail

// Read by hand rather than through a pattern: lists parse a date per record
// on every read. What is accepted is what
//   ^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{2}:?\d{2})$
// accepts (its "$" allowing one final line feed), with ASCII digits.
std::optional<QDateTime> parseISO8601(const QString& text)
{
    using DateCodingDetail::digitsAt;
    using DateCodingDetail::separatorAt;
    qsizetype end = text.size();
    if (end > 0 && text[end - 1] == QLatin1Char('\n'))
        --end;
    // "yyyy-MM-ddTHH:mm:ss" and at least "Z".
    if (end < 20 || !separatorAt(text, 4, u'-') || !separatorAt(text, 7, u'-') || !separatorAt(text, 10, u'T')
        || !separatorAt(text, 13, u':') || !separatorAt(text, 16, u':'))
        return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    qsizetype at = 19;
    int millis = 0;
    if (separatorAt(text, at, u'.')) {
        // Millisecond precision; further digits are dropped.
        const qsizetype first = ++at;
        while (at < end && digitsAt(text, at, 1) >= 0)
            ++at;
        if (at == first)
            return std::nullopt;
        for (qsizetype i = first; i < first + 3; ++i)
            millis = millis * 10 + (i < at ? digitsAt(text, i, 1) : 0);
    }
    int offsetSeconds = 0;
    if (at + 1 == end && separatorAt(text, at, u'Z')) {
        // UTC.
    } else if (at < end && (separatorAt(text, at, u'+') || separatorAt(text, at, u'-'))) {
        const int sign = separatorAt(text, at, u'-') ? -1 : 1;
        const bool colon = end - at == 6 && separatorAt(text, at + 3, u':');
        if (end - at != (colon ? 6 : 5))
            return std::nullopt;
        const int hh = digitsAt(text, at + 1, 2);
        const int mm = digitsAt(text, at + (colon ? 4 : 3), 2);
        if (hh < 0 || mm < 0 || hh > 23 || mm > 59)
            return std::nullopt;
        offsetSeconds = sign * (hh * 3600 + mm * 60);
    } else {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime result = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

QString formatISO8601(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString formatISO8601WithFractionalSeconds(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QDateTime referenceDate()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

double secondsSinceReferenceDate(const QDateTime& date)
{
    // 2001-01-01T00:00:00Z in milliseconds since 1970: lists sort by this
    // for every record, so the reference date is not built each time.
    constexpr qint64 referenceDateMSecsSinceEpoch = 978307200000;
    if (!date.isValid())
        return 0;
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceDateMSecsSinceEpoch) / 1000.0;
}

QDateTime dateFromSecondsSinceReferenceDate(double seconds)
{
    return referenceDate().addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

} // namespace KestraneFoundation
