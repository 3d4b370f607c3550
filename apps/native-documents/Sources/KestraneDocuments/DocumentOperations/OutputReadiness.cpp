/*
 * Maps readiness issue codes to wording the app controls, and sorts the issues about a whole
 * destination from those about an item. Both methods read only the issue itself, never the message
 * the service supplied.
 */
#include <KestraneDocuments/DocumentOperations/OutputReadiness.h>

namespace KestraneDocuments {

QString DocumentReadinessIssue::safeMessage() const
{
    // Without a default case, compilers can warn when a new code has no sentence here.
    switch (code) {
    case Code::unanswered:
        return QStringLiteral("Complete this field.");
    case Code::invalid:
        return QStringLiteral("Check this value.");
    case Code::conflicting:
        return QStringLiteral("Review conflicting information.");
    case Code::notApplicable:
        return QStringLiteral("This destination requires a value.");
    case Code::unsupported:
        return QStringLiteral("This field needs a supported value.");
    case Code::unresolved:
        return QStringLiteral("Choose an available option.");
    case Code::configurationStale:
        return QStringLiteral("Refresh this destination's requirements before sending.");
    case Code::permissionDenied:
        return QStringLiteral("Your access to this destination has changed.");
    }
    // Only a value outside the enumerators gets here, and it yields a null string.
    return {};
}

bool DocumentReadinessIssue::isDestinationIssue() const
{
    // An item id outweighs the code: unsupported with an item is an item issue, and without one it
    // is a destination issue.
    if (itemId)
        return false;
    switch (code) {
    case Code::unsupported:
    case Code::unresolved:
    case Code::configurationStale:
    case Code::permissionDenied:
        return true;
    default:
        return false;
    }
}

} // namespace KestraneDocuments
