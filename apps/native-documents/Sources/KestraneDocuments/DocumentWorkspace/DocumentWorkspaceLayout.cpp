/*
 * Computes spacing, anchor and visibility values for a document editing surface, each from its
 * arguments alone, with no state between calls. Where several conditions can hold, the first early
 * return wins, so their order sets the precedence. The last function instead walks a projection's
 * pending operations to collect item ids.
 */
#include <KestraneDocuments/DocumentWorkspace/DocumentWorkspaceLayout.h>

#include <KestraneDocuments/DocumentRepository/ArtifactDocumentProjection.h>

namespace KestraneDocuments {

double DocumentWorkspaceLayout::bottomClearance(bool captureGuidance, bool keyboardVisible,
                                                double bottomOverlayClearance, double missingDockHeight)
{
    if (!captureGuidance)
        return bottomOverlayClearance;
    if (keyboardVisible)
        return 0;
    // An overlay clearance of 50 and a missing dock height of 30 give 50 * 2 + 30 + 24 = 154.
    return bottomOverlayClearance * 2 + missingDockHeight + 24;
}

int DocumentWorkspaceLayout::topSpacing(bool savedReview, bool hasPageHeading, bool activeCapture)
{
    if (savedReview)
        return 0;
    if (hasPageHeading)
        return 4;
    return activeCapture ? 8 : 20;
}

int DocumentWorkspaceLayout::firstSectionTopSpacing(bool activeCapture, bool savedReview)
{
    return activeCapture || savedReview ? 0 : 16;
}

double DocumentWorkspaceLayout::scrollAnchor(bool activeCapture, bool accessibilityTextSize)
{
    return activeCapture && accessibilityTextSize ? 0.35 : 0.25;
}

bool DocumentWorkspaceLayout::showsListening(bool headerOwnsStatus, bool captureGuidance,
                                             std::optional<bool> sharedRevealed, bool documentRevealed,
                                             bool hasContent)
{
    if (headerOwnsStatus || !captureGuidance)
        return false;
    // A shared flag that is set decides alone: shared false with documentRevealed true still goes
    // on to the content check.
    if (sharedRevealed ? *sharedRevealed : documentRevealed)
        return false;
    return !hasContent;
}

std::set<QUuid> DocumentWorkspaceLayout::pendingItems(const ArtifactDocumentProjection& projection)
{
    std::set<QUuid> items;
    for (const PendingDocumentOperation& operation : projection.pending) {
        const DocumentMutationRequest* request = operation.payload.request();
        // Operations whose payload holds no mutation request have no changes to read.
        if (!request)
            continue;
        for (const DocumentChange& change : request->changes) {
            if (!change.locksItemWhilePending())
                continue;
            // Several changes to one item collapse into one id in the set; a change without an
            // item id adds nothing.
            if (const auto item = change.pendingEditItemId())
                items.insert(*item);
        }
    }
    return items;
}

} // namespace KestraneDocuments
