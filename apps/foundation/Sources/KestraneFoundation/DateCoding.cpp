#include <KestraneFoundation/DateCoding.h>

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace KestraneFoundation {

namespace {

std::optional<QDateTime> parseWith(const QRegularExpression& pattern, const QString& text, bool withFraction)
{
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    int millis = 0;
    int zoneIndex = 7;
    if (withFraction) {
        // Keep millisecond precision; further digits are dropped.
        const QString digits = (m.captured(7) + QStringLiteral("00")).left(3);
        millis = digits.toInt();
        zoneIndex = 8;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = m.captured(zoneIndex);
    int offsetSeconds = 0;
    if (zone != QLatin1String("Z")) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const QString rest = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int hh = rest.left(2).toInt();
        const int mm = rest.mid(2, 2).toInt();
        if (hh > 23 || mm > 59)
            return std::nullopt;
        offsetSeconds = sign * (hh * 3600 + mm * 60);
    }
    QDateTime result(date, time, QTimeZone(offsetSeconds));
    if (!result.isValid())
        return std::nullopt;
    return result.toUTC();
}

} // namespace

std::optional<QDateTime> parseISO8601(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|[+-]\d{2}:?\d{2})$)"));
    static const QRegularExpression fractional(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d+)(Z|[+-]\d{2}:?\d{2})$)"));
    if (auto d = parseWith(plain, text, false))
        return d;
    return parseWith(fractional, text, true);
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
    return static_cast<double>(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime dateFromSecondsSinceReferenceDate(double seconds)
{
    return referenceDate().addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

} // namespace KestraneFoundation
