/*
 * Passes the active project id through unchanged when the three conditions hold; an empty set of
 * available ids therefore gives no default.
 */
#include <KestraneDocuments/CaptureActions/ActiveProjectDefault.h>

namespace KestraneDocuments {

std::optional<QString> ActiveProjectDefault::resolve(const std::optional<QString>& activeID,
                                                     const QSet<QString>& availableIDs, bool unavailable)
{
    if (!activeID || unavailable || !availableIDs.contains(*activeID))
        return std::nullopt;
    return activeID;
}

} // namespace KestraneDocuments
