/*
 * Checks a batch of document changes before anyone relies on it, failing at the first broken rule
 * with that rule's code. validate() tests the batch as a whole, then takes the changes in order,
 * checking each one by itself and then against those before it. A batch that passes therefore
 * holds no two changes that reach the same target.
 */
#include <KestraneDocuments/DocumentOperations/DocumentMutation.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/UUIDText.h>


namespace KestraneDocuments {


namespace {

// Blank once Unicode white space and line breaks are trimmed from both ends
// (QChar::isSpace is exactly that set).
bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

bool overlaps(const DocumentChange& earlier, const DocumentChange& later)
{
    if (earlier.itemId() != later.itemId())
        return false;
    // A change whose target is the item's own UUID covers the whole item, so it collides with
    // every other change to that item. Two different targets that are both narrower than the item
    // can share a batch.
    const QString wholeItem = KestraneFoundation::upperUUIDString(earlier.itemId());
    const QString earlierTarget = earlier.target();
    const QString laterTarget = later.target();
    return earlierTarget == laterTarget || earlierTarget == wholeItem || laterTarget == wholeItem;
}

void validateChange(const DocumentChange& change)
{
    // A change without an expected value revision passes; only a negative one is refused.
    if (const auto revision = change.expectedValueRevision(); revision && *revision < 0)
        throwContractInvalid("value_revision");
    if (const auto* c = change.as<DocumentChange::RenameSection>()) {
        if (c->expectedSectionRevision < 0)
            throwContractInvalid("value_revision");
        // The length is counted on the untrimmed title, so outer spaces use up the limit: 160
        // clusters pass and 161 fail.
        if (isBlank(c->title) || graphemeClusterCount(c->title) > DocumentMutationRequest::sectionTitleLimit)
            throwContractInvalid("section_title");
    }
    if (const auto* c = change.as<DocumentChange::RenameItem>()) {
        if (c->expectedDefinitionRevision < 0)
            throwContractInvalid("value_revision");
        if (isBlank(c->title) || graphemeClusterCount(c->title) > DocumentChange::itemTitleLimit)
            throwContractInvalid("item_title");
    }
}

} // namespace

void DocumentMutationRequest::validate() const
{
    if (expectedRevision < 0 || changes.empty() || changes.size() > changeLimit)
        throwContractInvalid("changes");
    for (std::size_t i = 0; i < changes.size(); ++i) {
        validateChange(changes[i]);
        // Looking back only at earlier changes tests each pair once, at most 4950 pairs for 100
        // changes.
        for (std::size_t j = 0; j < i; ++j) {
            if (overlaps(changes[j], changes[i]))
                throwContractInvalid("overlapping_targets");
        }
    }
}

} // namespace KestraneDocuments
