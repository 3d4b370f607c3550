#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace KestraneFoundation {

// ISO-8601 internet date-time: "yyyy-MM-ddTHH:mm:ss" then "Z" or a "+hh:mm"
// offset. The text is tried first without and then with fractional seconds; a
// date without a time is not a date.
std::optional<QDateTime> parseISO8601(const QString& text);
// "yyyy-MM-ddTHH:mm:ssZ" in UTC (whole seconds, truncated).
QString formatISO8601(const QDateTime& date);
// "yyyy-MM-ddTHH:mm:ss.SSSZ" in UTC.
QString formatISO8601WithFractionalSeconds(const QDateTime& date);

// Seconds since 2001-01-01T00:00:00Z.
QDateTime referenceDate();
double secondsSinceReferenceDate(const QDateTime& date);
QDateTime dateFromSecondsSinceReferenceDate(double seconds);

} // namespace KestraneFoundation
