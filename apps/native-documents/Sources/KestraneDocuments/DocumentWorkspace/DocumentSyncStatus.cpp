/*
 * Reduces a list of document controllers to one sync summary, read afresh on each call with
 * nothing stored. One path gathers projections and failures and leaves the combining to
 * DocumentHeaderActivity; the other resolves a status per controller and picks one by precedence,
 * where list order breaks ties.
 */
#include <KestraneDocuments/DocumentWorkspace/DocumentSyncStatus.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>

#include <algorithm>

namespace KestraneDocuments {

std::optional<DocumentHeaderActivity> DocumentSyncStatus::presentation(const Controllers& controllers, bool offline)
{
    std::vector<ArtifactDocumentProjection> projections;
    std::vector<DocumentFailure> failures;
    for (const auto& controller : controllers) {
        // Only failing controllers add to failures, so the two lists can differ in length and
        // their indexes do not pair up.
        projections.push_back(controller->projection());
        if (controller->failure())
            failures.push_back(*controller->failure());
    }
    return DocumentHeaderActivity::resolve(projections, failures, offline);
}

std::optional<DocumentWorkspaceStatus> DocumentSyncStatus::state(const Controllers& controllers)
{
    using Indicator = DocumentWorkspaceStatus::Indicator;
    std::vector<DocumentWorkspaceStatus> statuses;
    for (const auto& controller : controllers)
        statuses.push_back(DocumentWorkspaceStatus::resolve(controller->projection(), controller->failure(),
                                                            controller->address().role, false, true));
    // One warning silences the rest, so this check must come before a waiting status is picked.
    if (std::any_of(statuses.begin(), statuses.end(), [](const auto& s) { return s.indicator == Indicator::warning; }))
        return std::nullopt;
    const auto waiting = [](const DocumentWorkspaceStatus& s) { return s.indicator == Indicator::waiting; };
    // If the first waiting status has a retry and the second has none, the second is returned.
    const auto unsent = std::find_if(statuses.begin(), statuses.end(),
                                     [&](const auto& s) { return waiting(s) && !s.retry; });
    if (unsent != statuses.end())
        return *unsent;
    const auto first = std::find_if(statuses.begin(), statuses.end(), waiting);
    if (first != statuses.end())
        return *first;
    return std::nullopt;
}

} // namespace KestraneDocuments
