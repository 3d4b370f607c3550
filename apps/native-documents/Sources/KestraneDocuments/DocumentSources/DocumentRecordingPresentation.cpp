/*
 * Hands the text unaltered to the shared ISO 8601 parser and returns whatever it answers.
 */
#include <KestraneDocuments/DocumentSources/DocumentRecordingPresentation.h>

#include <KestraneFoundation/DateCoding.h>

namespace KestraneDocuments {

std::optional<QDateTime> DocumentRecordingPresentation::date(const QString& text)
{
    return KestraneFoundation::parseISO8601(text);
}

} // namespace KestraneDocuments
