/*
 * Folds the state of several document projections, and failures known outside them, into a single
 * header message. Pending operations that can still go through are gathered first, because they
 * both supply failures and choose the wording. The cases are then tried in order of precedence,
 * and the first that fits returns: trouble reaching the service, edits syncing, a document being
 * generated, first load. When none fits, the header has nothing to say.
 */
#include <KestraneDocuments/DocumentWorkspace/DocumentHeaderActivity.h>

#include <KestraneDocuments/DocumentRepository/ArtifactDocumentProjection.h>

#include <algorithm>

namespace KestraneDocuments {

namespace {

// Work still on its way: no conflicts, no failure or a transient one, and
// not stopped in conflict or failure without a failure to retry on.
bool isActive(const PendingDocumentOperation& operation)
{
    if (!operation.conflicts.empty())
        return false;
    // Returning here skips the status test, so an operation with status failed still counts as
    // active when its failure is transient.
    if (operation.failure)
        return isTransient(*operation.failure);
    return operation.status != PendingDocumentOperationStatus::conflict
        && operation.status != PendingDocumentOperationStatus::failed;
}

// Reads the status alone, so it is not the opposite of isActive: an operation with conflicts
// listed but another status is neither active nor stopped.
bool isStopped(const PendingDocumentOperation& operation)
{
    return operation.status == PendingDocumentOperationStatus::conflict
        || operation.status == PendingDocumentOperationStatus::failed;
}

} // namespace

std::optional<DocumentHeaderActivity> DocumentHeaderActivity::resolve(const std::vector<ArtifactDocumentProjection>& projections,
                                                                      const std::vector<DocumentFailure>& failures,
                                                                      bool offline)
{
    std::vector<const PendingDocumentOperation*> active;
    for (const ArtifactDocumentProjection& projection : projections)
        for (const PendingDocumentOperation& operation : projection.pending)
            if (isActive(operation))
                active.push_back(&operation);

    // Order matters, since the first transient failure picks the wording: the caller's failures
    // come first, then the projections', then those of active operations.
    std::vector<DocumentFailure> list = failures;
    for (const ArtifactDocumentProjection& projection : projections)
        if (projection.failure)
            list.push_back(*projection.failure);
    for (const PendingDocumentOperation* operation : active)
        if (operation->failure)
            list.push_back(*operation->failure);
    const auto decisive = std::find_if(list.begin(), list.end(), [](DocumentFailure failure) { return isTransient(failure); });

    if (decisive != list.end() || offline) {
        // Testing offline first keeps decisive from being dereferenced when it is the end
        // iterator.
        const bool isOffline = offline || *decisive == DocumentFailure::offline;
        if (!active.empty())
            return DocumentHeaderActivity{Kind::waiting, QStringLiteral("Saved on this Mac"),
                                          isOffline ? QStringLiteral("Your edits sync automatically when you’re back online.")
                                                    : QStringLiteral("Your edits sync automatically when Kestrane can reach the server.")};
        return DocumentHeaderActivity{Kind::waiting, isOffline ? QStringLiteral("Offline") : QStringLiteral("Couldn’t refresh"),
                                      QStringLiteral("Showing the copy saved on ") + QStringLiteral("this Mac")
                                          + QStringLiteral(". Kestrane will try again automatically.")};
    }
    const auto admitting = [](const ArtifactDocumentProjection& p) { return p.admittingLocalChanges; };
    if (!active.empty() || std::any_of(projections.begin(), projections.end(), admitting))
        return DocumentHeaderActivity{Kind::syncing, QStringLiteral("Syncing"),
                                      QStringLiteral("Your changes are saved on this Mac and are syncing.")};
    // std::all_of is true for an empty range, so without this exit having no projections at all
    // could read as Loading.
    if (projections.empty())
        return std::nullopt;
    const auto generating = [](const ArtifactDocumentProjection& p) {
        return p.document
            && (p.document->generation.status == DocumentGenerationStatus::running
                || p.document->generation.status == DocumentGenerationStatus::pending);
    };
    if (std::any_of(projections.begin(), projections.end(), generating))
        return DocumentHeaderActivity{Kind::processing, QStringLiteral("Processing"),
                                      QStringLiteral("Kestrane is preparing your notes.")};
    const auto loading = [](const ArtifactDocumentProjection& p) {
        return !p.document && !p.failure && std::none_of(p.pending.begin(), p.pending.end(), isStopped);
    };
    // One projection with a document, a failure or a stopped operation is enough to end Loading,
    // as is any outside failure.
    if (failures.empty() && std::all_of(projections.begin(), projections.end(), loading))
        return DocumentHeaderActivity{Kind::processing, QStringLiteral("Loading"),
                                      QStringLiteral("Kestrane is loading your note.")};
    return std::nullopt;
}

} // namespace KestraneDocuments
