/*
 * Derives what a publication view shows and allows from the current inputs and a small view state.
 * One submission is chosen, tested for whether it still matters to this view, and, if so, sets the
 * status; otherwise pending work, issues and connectivity do. Starting is gated by the readiness
 * checks and recorded in the view state, and superseding resets that state for another round. Only
 * those two steps change the state; the rest is worked out afresh on each call.
 */
#include <KestraneDocuments/DocumentSubmission/DocumentPublicationState.h>

#include <algorithm>

namespace KestraneDocuments {

namespace {

using Destination = ArtifactSubmissionResult::Destination;

bool hasUnconfirmedDestination(const ArtifactSubmissionResult& result)
{
    return std::any_of(result.destinations.begin(), result.destinations.end(),
                       [](const Destination& d) { return d.status == Destination::Status::unconfirmed; });
}

std::optional<std::int64_t> documentRevision(const DocumentPublicationInputs& inputs)
{
    if (!inputs.projection.document)
        return std::nullopt;
    return inputs.projection.document->revision;
}

} // namespace

// Superseded submissions are removed before the selection is looked up, so a superseded or absent
// selection falls back to the first one left. With A, B, C and A superseded, no selection gives B,
// selecting C gives C, and selecting A gives B.
std::optional<ArtifactSubmissionResult> DocumentPublicationState::result(const DocumentPublicationInputs& inputs,
                                                                         const DocumentPublicationViewState& state)
{
    std::vector<const ArtifactSubmissionResult*> remaining;
    for (const auto& submission : inputs.submissions) {
        if (!state.supersededSubmissionIDs.contains(submission.id))
            remaining.push_back(&submission);
    }
    if (state.selectedSubmissionID) {
        for (const auto* submission : remaining) {
            if (submission->id == *state.selectedSubmissionID)
                return *submission;
        }
    }
    if (remaining.empty())
        return std::nullopt;
    return *remaining.front();
}

std::vector<DocumentReadinessIssue> DocumentPublicationState::issues(const ArtifactDocumentProjection& projection)
{
    std::vector<DocumentReadinessIssue> list;
    if (!projection.readiness)
        return list;
    // An issue equal to one already listed is skipped, so one reported for the document and again
    // for two destinations appears once, at its first place.
    const auto add = [&](const DocumentReadinessIssue& issue) {
        if (std::find(list.begin(), list.end(), issue) == list.end())
            list.push_back(issue);
    };
    for (const auto& issue : projection.readiness->issues)
        add(issue);
    for (const auto& destination : projection.readiness->destinations) {
        for (const auto& issue : destination.issues)
            add(issue);
    }
    return list;
}

bool DocumentPublicationState::isSetupIssue(const DocumentReadinessIssue& issue)
{
    using Code = DocumentReadinessIssue::Code;
    // An issue tied to an item is a field issue whatever its code, since there is a field to lead
    // the user to.
    if (issue.itemId)
        return false;
    return issue.code == Code::unsupported || issue.code == Code::unresolved || issue.code == Code::configurationStale
        || issue.code == Code::permissionDenied;
}

// Together with setupIssues this splits the list: each issue lands in exactly one of the two, in
// its original order.
std::vector<DocumentReadinessIssue> DocumentPublicationState::fieldIssues(const std::vector<DocumentReadinessIssue>& issues)
{
    std::vector<DocumentReadinessIssue> list;
    std::copy_if(issues.begin(), issues.end(), std::back_inserter(list), [](const auto& i) { return !isSetupIssue(i); });
    return list;
}

std::vector<DocumentReadinessIssue> DocumentPublicationState::setupIssues(const std::vector<DocumentReadinessIssue>& issues)
{
    std::vector<DocumentReadinessIssue> list;
    std::copy_if(issues.begin(), issues.end(), std::back_inserter(list), [](const auto& i) { return isSetupIssue(i); });
    return list;
}

// Absent readiness answers false here, just as it gives an empty issue list. Neither means ready,
// which is why canSubmit tests for readiness itself.
bool DocumentPublicationState::pendingInputs(const ArtifactDocumentProjection& projection)
{
    return projection.readiness && (projection.readiness->pendingInputs || projection.readiness->pendingUploads > 0);
}

bool DocumentPublicationState::canSubmit(const DocumentPublicationInputs& inputs)
{
    // Looks at all submissions, superseded ones included, so one still in flight blocks a second
    // even after the view has moved on.
    const bool submitting = std::any_of(inputs.submissions.begin(), inputs.submissions.end(), [](const auto& s) {
        return s.status == ArtifactSubmissionResult::Status::submitting;
    });
    // Both pending lists must be empty, the one in the inputs and the one in the projection. A
    // document must be present too, as start takes its revision.
    return !inputs.failure && inputs.hasLoadedSubmissions && inputs.online && inputs.canEdit && inputs.pending.empty()
        && inputs.projection.pending.empty() && inputs.projection.document && inputs.projection.readiness
        && !inputs.submissionBlockedReason && issues(inputs.projection).empty() && !pendingInputs(inputs.projection)
        && !submitting;
}

// An old result is hidden unless something ties it to this view. With the document at revision 6,
// a failed result for revision 4 is dropped if it was neither selected nor started here, but shown
// if a destination is unconfirmed.
bool DocumentPublicationState::showsResult(const ArtifactSubmissionResult& result, const DocumentPublicationInputs& inputs,
                                           const DocumentPublicationViewState& state)
{
    return state.selectedSubmissionID == result.id || result.status == ArtifactSubmissionResult::Status::submitting
        || state.submittedRevision == result.documentRevision || documentRevision(inputs) == result.documentRevision
        || hasUnconfirmedDestination(result);
}

// When the chosen result is not worth showing the answer is none; no other submission is tried in
// its place.
std::optional<ArtifactSubmissionResult> DocumentPublicationState::shownResult(const DocumentPublicationInputs& inputs,
                                                                              const DocumentPublicationViewState& state)
{
    auto current = result(inputs, state);
    if (current && !showsResult(*current, inputs, state))
        return std::nullopt;
    return current;
}

DocumentPublicationStatus DocumentPublicationState::status(const DocumentPublicationInputs& inputs,
                                                           const DocumentPublicationViewState& state)
{
    using Status = DocumentPublicationStatus;
    // A shown result outranks everything below, so a failed submission reads as failed even while
    // offline or with open issues.
    if (const auto shown = shownResult(inputs, state)) {
        switch (shown->status) {
        case ArtifactSubmissionResult::Status::submitting:
            return Status::submitting;
        case ArtifactSubmissionResult::Status::submitted:
            return Status::submitted;
        case ArtifactSubmissionResult::Status::failed:
            return Status::failed;
        }
    }
    // Tested before the starting state, because an operation that needs attention is itself
    // pending and would otherwise read as merely starting.
    const bool attention = std::any_of(inputs.pending.begin(), inputs.pending.end(),
                                       [](const auto& operation) { return operation.needsAttention; });
    if (attention || inputs.failure)
        return Status::attention;
    // The started flag covers the gap between start and the moment its submission appears in the
    // inputs.
    if (state.started || !inputs.pending.empty())
        return Status::starting;
    // From here the order sets what the user hears first: a document with issues that is also
    // offline reports the issues.
    if (!issues(inputs.projection).empty())
        return Status::issues;
    if (pendingInputs(inputs.projection))
        return Status::finishing;
    if (!inputs.online)
        return Status::offline;
    // Also the answer when nothing stands in the way and no submission has been started.
    return Status::checking;
}

// Tells only whether a new submission is wanted. Whether one is possible is left to start, which
// checks canSubmit.
bool DocumentPublicationState::wantsAutomaticStart(const DocumentPublicationInputs& inputs,
                                                   const DocumentPublicationViewState& state)
{
    if (const auto current = result(inputs, state)) {
        // A submission of this very revision, or one still settling, is
        // followed rather than repeated.
        if (documentRevision(inputs) == current->documentRevision || hasUnconfirmedDestination(*current)
            || current->status == ArtifactSubmissionResult::Status::submitting)
            return false;
    }
    // A selection means the user is looking at a particular submission, so nothing new starts,
    // even when its id is not found among the inputs.
    return !state.selectedSubmissionID;
}

std::optional<std::int64_t> DocumentPublicationState::start(const DocumentPublicationInputs& inputs,
                                                            DocumentPublicationViewState& state)
{
    // The started flag makes a second call return none, so one round gives at most one revision to
    // submit until supersede clears the flag.
    if (state.started || !canSubmit(inputs) || !inputs.projection.document)
        return std::nullopt;
    state.started = true;
    // Remembered so that the result stays visible when the document moves on: after a start at
    // revision 7 and an edit to 8, showsResult still accepts the result for 7.
    state.submittedRevision = inputs.projection.document->revision;
    return state.submittedRevision;
}

void DocumentPublicationState::supersede(const DocumentPublicationInputs& inputs, DocumentPublicationViewState& state)
{
    // The set is rebuilt from the submissions present now, so result returns none until one with a
    // new id arrives. Ids no longer listed are dropped.
    state.supersededSubmissionIDs.clear();
    for (const auto& submission : inputs.submissions)
        state.supersededSubmissionIDs.insert(submission.id);
    state.selectedSubmissionID.reset();
    state.started = false;
}

// The way back is offered with no submission at all, while one is submitting, and after one
// failed; only a submitted result removes it.
bool DocumentPublicationState::showsBackToDocument(const DocumentPublicationInputs& inputs,
                                                   const DocumentPublicationViewState& state)
{
    const auto current = result(inputs, state);
    return !current || current->status != ArtifactSubmissionResult::Status::submitted;
}

} // namespace KestraneDocuments
