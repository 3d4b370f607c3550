#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace KestraneDocuments {

// Dates of the source and delivery views.
struct DocumentRecordingPresentation {
    // An ISO 8601 internet date-time, with or without fractional seconds; the
    // text is not trimmed and no other form is read.
    static std::optional<QDateTime> date(const QString& text);
};

} // namespace KestraneDocuments
