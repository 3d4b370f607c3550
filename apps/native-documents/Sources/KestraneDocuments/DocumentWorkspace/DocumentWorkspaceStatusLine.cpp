/*
 * Builds the status row's value from the edited document and an optional target. The edited
 * document's status is resolved first and gives way to the target's only when saved; headline and
 * retry then follow from that choice. Issues and completeness come from the target's projection
 * even when the edited document supplies the status. Callers must supply a non-null projection for
 * the edited document and for a target that is set.
 */
#include <KestraneDocuments/DocumentWorkspace/DocumentWorkspaceStatusLine.h>

#include <KestraneDocuments/DocumentRepository/ArtifactDocumentProjection.h>

namespace KestraneDocuments {

bool DocumentWorkspaceStatusLine::showsAddNoteFor(bool canEdit, bool activeCapture, bool savedReview, DocumentRole role)
{
    return canEdit && !activeCapture && !savedReview && role == DocumentRole::liveNotes;
}

DocumentWorkspaceStatusLine DocumentWorkspaceStatusLine::resolve(const Inputs& inputs)
{
    using Indicator = DocumentWorkspaceStatus::Indicator;
    // Without a separate target the edited document is its own target, so the code below needs no
    // second path.
    const Document& target = inputs.target ? *inputs.target : inputs.own;
    const auto headline = [&](const Document& document) {
        return DocumentWorkspaceStatus::resolve(*document.projection, document.failure, document.role,
                                                inputs.captureGuidance, inputs.savedReview);
    };
    const DocumentWorkspaceStatus own = headline(inputs.own);
    const bool ownSaved = own.indicator == Indicator::saved;
    const DocumentWorkspaceStatus chosen = ownSaved ? headline(target) : own;
    const ArtifactDocumentProjection& targetProjection = *target.projection;

    DocumentWorkspaceStatusLine line;
    line.showsAddNote = showsAddNoteFor(inputs.canEdit, inputs.activeCapture, inputs.savedReview, inputs.own.role);
    // Stale readiness yields no issues, which also keeps titleOpensIssue false.
    if (!targetProjection.readinessStale && targetProjection.readiness) {
        for (const DocumentReadinessIssue& issue : targetProjection.readiness->issues) {
            // Capture guidance drops only the unanswered issues; the others keep their order.
            if (inputs.captureGuidance && issue.code == DocumentReadinessIssueCode::unanswered)
                continue;
            line.issues.push_back(issue);
        }
    }
    const bool quietWhileProcessing =
        inputs.reviewIsProcessing && chosen.indicator == Indicator::working && inputs.own.projection->pending.empty();
    // Left empty, the status also skips the retry block below, so neither is shown.
    if (!quietWhileProcessing)
        line.status = DocumentWorkspaceStatus::headline(
            chosen, DocumentWorkspaceStatus::completeness(targetProjection, inputs.captureGuidance), inputs.activeCapture);
    if (line.status && line.status->retry) {
        switch (*line.status->retry) {
        case DocumentWorkspaceStatus::Retry::refresh:
            line.showsRetry = true;
            // The retry must reach the document whose status was chosen above.
            line.retryTarget = ownSaved ? RetryTarget::target : RetryTarget::own;
            break;
        case DocumentWorkspaceStatus::Retry::generation:
            // The target is set even when showsRetry stays false, so showsRetry has to be read
            // first.
            line.showsRetry = inputs.activeCapture && inputs.canEdit;
            line.retryTarget = RetryTarget::target;
            break;
        }
    }
    return line;
}

} // namespace KestraneDocuments
