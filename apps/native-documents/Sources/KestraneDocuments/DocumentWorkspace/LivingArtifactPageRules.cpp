/*
 * Derives what a living artifact page shows from the plain fields of one value, recomputing on
 * each call. The output's generation helps settle whether live notes show; from that follow the
 * review presentation, the visible role, and finally panes, tabs and notices. In review the role
 * comes from the review presentation, so that function must not ask for the visible role, or the
 * two would call each other without end. The action rules at the end hold no state and take their
 * inputs as arguments.
 */
#include <KestraneDocuments/DocumentWorkspace/LivingArtifactPageRules.h>

#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>

#include <algorithm>

namespace KestraneDocuments {

std::optional<DocumentGeneration> LivingArtifactPageRules::outputGeneration() const
{
    // A displayed output wins even when a prepared one is also held; with neither there is no
    // generation, and actionOutput is false.
    if (output)
        return output->generation;
    if (preparedOutput)
        return preparedOutput->generation;
    return std::nullopt;
}

bool LivingArtifactPageRules::actionOutput() const
{
    const auto generation = outputGeneration();
    // Both conditions are needed: policy version 1 with the output role does not make this true.
    return generation && generation->capturePolicyVersion == 2 && generation->liveDocumentRole == DocumentRole::output;
}

bool LivingArtifactPageRules::showsNotes() const
{
    if (actionOutput() || !hasLiveNotesController)
        return false;
    return DocumentPresentation::hasLiveNotes(liveNotes, active);
}

bool LivingArtifactPageRules::liveNotesOnly() const
{
    const auto generation = outputGeneration();
    // Unlike actionOutput this ignores the policy version, so the output role under another
    // version also rules out a notes-only page.
    const bool liveIntoOutput = generation && generation->liveDocumentRole == DocumentRole::output;
    return showsNotes() && active && !hasAction && !liveIntoOutput;
}

bool LivingArtifactPageRules::hasHistoricalNotes() const
{
    if (actionOutput())
        return true;
    return inReview && !DocumentPresentation::offersLiveNotes(hasAction, outputGeneration());
}

DocumentReviewPresentation LivingArtifactPageRules::reviewPresentation() const
{
    const bool hasLiveNotes = showsNotes() && DocumentPresentation::offersLiveNotes(hasAction, outputGeneration());
    // The reviewer's selection is passed on only in review, so a leftover choice has no effect
    // outside it.
    return DocumentReviewPresentation::resolve(output, hasLiveNotes, inReview ? reviewSelection : std::nullopt,
                                               reviewProcessing, outputLoadFailed, outputRefreshed, outputAccessDenied,
                                               !active && inReview);
}

bool LivingArtifactPageRules::isProcessing() const
{
    return inReview && reviewPresentation().isProcessing;
}

DocumentRole LivingArtifactPageRules::visibleRole() const
{
    if (inReview)
        return reviewPresentation().role;
    if (liveNotesOnly())
        return DocumentRole::liveNotes;
    if (!showsNotes())
        return DocumentRole::output;
    // Reached only when notes show and are not alone; the host's role then outranks the one chosen
    // on the page.
    return activeRole.value_or(role);
}

bool LivingArtifactPageRules::showsOutputWhileProcessing() const
{
    // A prepared output is enough to keep real content in view while the review waits.
    return isProcessing() && visibleRole() == DocumentRole::output && (output || preparedOutput);
}

bool LivingArtifactPageRules::notesWithoutOutput() const
{
    return liveNotesOnly() || (inReview && !DocumentPresentation::hasReadableOutput(output));
}

bool LivingArtifactPageRules::hasPlaceholderPane() const
{
    return isProcessing() && visibleRole() == DocumentRole::output;
}

int LivingArtifactPageRules::selectedPane() const
{
    // The output is pane 0 and the notes, with a controller, pane 1, so the placeholder comes at 2
    // or, without notes, at 1.
    if (hasPlaceholderPane() && !showsOutputWhileProcessing())
        return hasLiveNotesController ? 2 : 1;
    return visibleRole() == DocumentRole::liveNotes ? 1 : 0;
}

bool LivingArtifactPageRules::showsTabs(bool headerOwnsStatus) const
{
    return !headerOwnsStatus && !inReview && showsNotes() && !liveNotesOnly();
}

bool LivingArtifactPageRules::showsNotice(bool headerOwnsStatus) const
{
    // Excluding processing keeps the notice and the processing card from showing together.
    return !headerOwnsStatus && inReview && !isProcessing()
        && (visibleRole() == DocumentRole::liveNotes || reviewPresentation().warning);
}

bool LivingArtifactPageRules::showsProcessingCard(bool headerOwnsStatus) const
{
    return isProcessing() && !headerOwnsStatus;
}

DocumentRole LivingArtifactPageRules::noteRole() const
{
    return actionOutput() ? DocumentRole::output : DocumentRole::liveNotes;
}

bool LivingArtifactActionRules::hasDestinations(bool hasLifecycle, bool lifecycleHasDestinations,
                                                const std::optional<OutputReadiness>& readiness)
{
    if (hasLifecycle && lifecycleHasDestinations)
        return true;
    if (!readiness)
        return false;
    using Code = DocumentReadinessIssueCode;
    return std::any_of(readiness->issues.begin(), readiness->issues.end(), [](const DocumentReadinessIssue& issue) {
        // An unsupported issue with an item id does not count; the same code without one does.
        return !issue.itemId
            && (issue.code == Code::unsupported || issue.code == Code::unresolved || issue.code == Code::configurationStale
                || issue.code == Code::permissionDenied);
    });
}

bool LivingArtifactActionRules::isSubmitted(const std::optional<QString>& blockedReason,
                                            const std::function<bool(std::optional<std::int64_t>)>& hasSubmittedOutput,
                                            std::optional<std::int64_t> outputRevision)
{
    // An empty function must be caught here, since calling it would throw std::bad_function_call.
    // A blocked reason rules out submitted without asking.
    if (blockedReason || !hasSubmittedOutput)
        return false;
    return hasSubmittedOutput(outputRevision);
}

QString LivingArtifactActionRules::submissionTitle(bool isSubmitted, const std::optional<QString>& blockedReason)
{
    if (isSubmitted)
        return QStringLiteral("Submitted");
    if (!blockedReason)
        return QStringLiteral("Submit");
    // A blocked reason of "Offline" gives "Submit · Offline".
    return QStringLiteral("Submit \u00B7 ") + *blockedReason;
}

bool LivingArtifactActionRules::canExport(bool active, bool hasExport, DocumentRole visibleRole, bool outputAccepted,
                                          bool hasLiveNotesController, bool liveNotesAccepted)
{
    if (active || !hasExport)
        return false;
    if (visibleRole == DocumentRole::output)
        return outputAccepted;
    // Accepted output does not stand in for the notes: they need their own controller and their
    // own accepted copy.
    return hasLiveNotesController && liveNotesAccepted;
}

} // namespace KestraneDocuments
