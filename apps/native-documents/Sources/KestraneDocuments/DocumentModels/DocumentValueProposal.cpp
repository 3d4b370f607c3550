/*
 * Checks a proposal's contents and decides whether it fits a given revision; the two are
 * independent, as canApply() does not call validate().
 */
#include <KestraneDocuments/DocumentModels/DocumentValueProposal.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

namespace KestraneDocuments {

void DocumentValueProposal::validate() const
{
    if (targetRevision < 0)
        throwContractInvalid("proposal_revision");
    for (const auto& locator : evidence)
        locator.validate();
}

bool DocumentValueProposal::canApply(std::int64_t revision) const
{
    // Equality, not order: a proposal for revision 4 fails at 5 and at 3.
    return targetRevision == revision && sourceStatus == SourceStatus::available;
}

} // namespace KestraneDocuments
