#pragma once

#include <QUuid>

#include <optional>
#include <set>

namespace KestraneDocuments {

struct ArtifactDocumentProjection;

// The measures and flags of a document editing surface that follow from its
// inputs alone.
struct DocumentWorkspaceLayout {
    // Room below the scrolled content: during capture guidance the host's
    // bottom controls twice over, the dock and a margin, and nothing while
    // the keyboard shows; otherwise what the host draws over the bottom edge.
    static double bottomClearance(bool captureGuidance, bool keyboardVisible, double bottomOverlayClearance,
                                  double missingDockHeight);
    // Space above the column: none in a saved review, little under a page
    // heading or during a capture.
    static int topSpacing(bool savedReview, bool hasPageHeading, bool activeCapture);
    static int firstSectionTopSpacing(bool activeCapture, bool savedReview);
    // Where a requested field lands, as a fraction of the viewport's height
    // from its top: lower during a capture at an accessibility text size.
    static double scrollAnchor(bool activeCapture, bool accessibilityTextSize);
    // Whether the listening canvas stands in for the document. `sharedRevealed`
    // is the shared reveal flag when a page shares one.
    static bool showsListening(bool headerOwnsStatus, bool captureGuidance, std::optional<bool> sharedRevealed,
                               bool documentRevealed, bool hasContent);
    // Items whose edits are still journaled and lock them: the items of the
    // pending mutations' locking changes, renames and dismissals left out.
    static std::set<QUuid> pendingItems(const ArtifactDocumentProjection& projection);
};

} // namespace KestraneDocuments
