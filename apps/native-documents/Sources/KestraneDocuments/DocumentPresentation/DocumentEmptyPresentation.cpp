/*
 * Picks the sentence shown in place of content; the checks run in order, so live notes stay silent
 * even while processing, and processing outranks an attached file.
 */
#include <KestraneDocuments/DocumentPresentation/DocumentEmptyPresentation.h>

namespace KestraneDocuments {

QString DocumentEmptyPresentation::message(DocumentRole role, bool hasAttachedFile, bool processing,
                                           bool headerOwnsStatus)
{
    if (role == DocumentRole::liveNotes)
        return {};
    if (processing)
        return headerOwnsStatus ? QString() : QStringLiteral("Your summary is on its way.");
    return hasAttachedFile ? QStringLiteral("No notes added to this file yet.")
                           : QStringLiteral("This document has no content yet.");
}

} // namespace KestraneDocuments
