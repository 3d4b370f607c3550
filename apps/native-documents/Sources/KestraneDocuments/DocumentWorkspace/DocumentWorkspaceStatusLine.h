#pragma once

#include <KestraneDocuments/DocumentOperations/OutputReadiness.h>
#include <KestraneDocuments/DocumentController/DocumentWorkspaceStatus.h>

#include <optional>
#include <vector>

namespace KestraneDocuments {

struct ArtifactDocumentProjection;

// What the status row of a document editing surface shows and what its
// controls do. The edited document speaks first; only once it is saved does
// the artifact's output (the target) show its state and its missing fields.
struct DocumentWorkspaceStatusLine {
    // One document as the row reads it.
    struct Document {
        const ArtifactDocumentProjection* projection = nullptr;
        std::optional<DocumentFailure> failure;
        DocumentRole role = DocumentRole::output;
    };
    struct Inputs {
        Document own;
        // The output when another document is edited; none: the own document.
        std::optional<Document> target;
        bool canEdit = false;
        bool captureGuidance = false;
        bool savedReview = false;
        bool reviewIsProcessing = false;
        bool activeCapture = false;
    };
    enum class RetryTarget { own, target };

    // The headline shown; none hides it (the row may still offer "Add note").
    std::optional<DocumentWorkspaceStatus> status;
    // The target's readiness issues the title jumps to, in order.
    std::vector<DocumentReadinessIssue> issues;
    // "Retry" is offered, and which controller it wakes or asks to update.
    bool showsRetry = false;
    RetryTarget retryTarget = RetryTarget::own;
    bool showsAddNote = false;

    // The title jumps to the first relevant issue.
    bool titleOpensIssue() const
    {
        return status && status->indicator == DocumentWorkspaceStatus::Indicator::saved && !issues.empty();
    }
    // The row draws something (a host whose header shows the status draws no row).
    bool isShown() const { return status || showsAddNote; }

    static DocumentWorkspaceStatusLine resolve(const Inputs& inputs);
    // "Add note" belongs to an editable live-notes document outside a capture
    // and outside a saved review.
    static bool showsAddNoteFor(bool canEdit, bool activeCapture, bool savedReview, DocumentRole role);
};

} // namespace KestraneDocuments
