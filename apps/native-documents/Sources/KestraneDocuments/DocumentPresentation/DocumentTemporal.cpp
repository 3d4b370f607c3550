/*
 * Converts the stored text of date and date-time values to QDateTime and back. A date is checked
 * piece by piece and placed at noon in the given zone, while a date-time goes to the ISO 8601
 * helpers. Writing first parses the original text again and returns it untouched if it means the
 * same instant. Reading and writing a date need the same zone, or the day can shift.
 */
#include <KestraneDocuments/DocumentPresentation/DocumentTemporal.h>

#include <KestraneFoundation/DateCoding.h>

#include <QStringList>

namespace KestraneDocuments {

namespace {

// ASCII digits only: digits of other scripts are not a stored date.
std::optional<int> temporalDigits(const QString& piece, qsizetype length)
{
    // The fixed length, 4 at most here, also keeps the number far below the int limit.
    if (piece.size() != length)
        return std::nullopt;
    int number = 0;
    for (const QChar c : piece) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
}

} // namespace

std::optional<QDateTime> DocumentTemporal::parse(const QString& text, DocumentComponentKind kind,
                                                 const QTimeZone& timeZone)
{
    if (kind == DocumentComponentKind::datetime)
        return KestraneFoundation::parseISO8601(text);
    if (kind != DocumentComponentKind::date)
        return std::nullopt;
    const QStringList pieces = text.split(u'-');
    if (pieces.size() != 3)
        return std::nullopt;
    const auto year = temporalDigits(pieces[0], 4);
    const auto month = temporalDigits(pieces[1], 2);
    const auto day = temporalDigits(pieces[2], 2);
    if (!year || !month || !day)
        return std::nullopt;
    // An impossible day (30 February, month 13, year 0) gives no date at all.
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    const QDateTime noon(date, QTime(12, 0), timeZone);
    // A zone can skip local times, so the result must still fall on the requested day.
    if (!noon.isValid() || noon.date() != date)
        return std::nullopt;
    return noon;
}

QString DocumentTemporal::stored(const QDateTime& date, DocumentComponentKind kind,
                                 const std::optional<QString>& original, const QTimeZone& timeZone)
{
    if (original && parse(*original, kind, timeZone) == date)
        return *original;
    if (kind == DocumentComponentKind::date) {
        // The day is taken in the given zone: 23:30 UTC on 1 May is stored as 2 May two hours
        // further east.
        const QDate day = date.toTimeZone(timeZone).date();
        return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
    }
    return KestraneFoundation::formatISO8601(date);
}

} // namespace KestraneDocuments
