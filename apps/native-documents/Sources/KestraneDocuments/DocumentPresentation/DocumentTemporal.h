#pragma once

#include <KestraneDocuments/DocumentModels/DocumentDefinition.h>

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace KestraneDocuments {

// Reads and writes the stored text of date and date-time values. Pure.
class DocumentTemporal {
public:
    DocumentTemporal() = delete;

    // A date ("yyyy-MM-dd") is noon of that day in the zone; a date-time is an
    // ISO-8601 instant with its own designator. Nothing for other kinds.
    static std::optional<QDateTime> parse(const QString& text, DocumentComponentKind kind, const QTimeZone& timeZone);
    // The text to store for an instant; an untouched original is kept as written.
    static QString stored(const QDateTime& date, DocumentComponentKind kind, const std::optional<QString>& original,
                          const QTimeZone& timeZone);
};

} // namespace KestraneDocuments
