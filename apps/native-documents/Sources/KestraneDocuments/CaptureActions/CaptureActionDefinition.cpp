/*
 * Turns an action's issue code into a sentence for the user.
 */
#include <KestraneDocuments/CaptureActions/CaptureActionDefinition.h>

namespace KestraneDocuments {

std::optional<QString> CaptureActionDefinition::captureStartMessage() const
{
    if (!captureStartIssue || *captureStartIssue == QLatin1String("action_project_required"))
        return std::nullopt;
    if (*captureStartIssue == QLatin1String("action_project_connection_ambiguous"))
        return QStringLiteral("Review this project's integration links before starting.");
    // Codes not matched above end here, so an unknown one still yields a message rather than none.
    return QStringLiteral("This project needs a ready link to the template's integration connection.");
}

} // namespace KestraneDocuments
