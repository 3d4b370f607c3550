/*
 * Decides which sync failures are transient, words each one for the user, and converts them to and
 * from stored text through the header's single EnumStrings table.
 */
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

namespace KestraneDocuments {

bool isTransient(DocumentFailure failure)
{
    // A newly added failure counts as not transient until it is named here.
    return failure == DocumentFailure::offline || failure == DocumentFailure::retryable;
}

QString message(DocumentFailure failure)
{
    // Without a default case, compilers that check enum switches can warn about a failure that has
    // no sentence.
    switch (failure) {
    case DocumentFailure::offline:
        return QStringLiteral("Your changes are saved on this device and will sync when you reconnect.");
    case DocumentFailure::retryable:
        return QStringLiteral("This change couldn\u2019t sync yet. Try again.");
    case DocumentFailure::unauthorized:
        return QStringLiteral("Your access has changed. Your unsent changes remain saved on this device.");
    case DocumentFailure::notFound:
        return QStringLiteral("This document is no longer available. Your unsent changes remain saved.");
    case DocumentFailure::conflict:
        return QStringLiteral("Couldn\u2019t save because this field changed elsewhere. Your changes remain on this device.");
    case DocumentFailure::invalid:
        return QStringLiteral("This change needs attention before it can sync.");
    case DocumentFailure::storage:
        return QStringLiteral("Saved changes need recovery. They have not been removed.");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; gives a null
    // QString.
    return {};
}

const char* rawValue(DocumentFailure failure)
{
    // Renaming a table entry would leave text stored earlier unmatched in documentFailure.
    return KestraneFoundation::wireString(failure);
}

std::optional<DocumentFailure> documentFailure(const QString& rawValue)
{
    return KestraneFoundation::enumFromWireString<DocumentFailure>(rawValue);
}

} // namespace KestraneDocuments
