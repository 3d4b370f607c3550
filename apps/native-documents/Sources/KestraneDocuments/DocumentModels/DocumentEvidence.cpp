/*
 * Checks a locator in two steps: first the ranges and the nesting of ids that hold for every
 * source kind, then what its own kind demands.
 */
#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

namespace KestraneDocuments {

void DocumentEvidenceLocator::validate() const
{
    if (sourceRevision < 0)
        throwContractInvalid("locator");
    if (startMs && *startMs < 0)
        throwContractInvalid("locator");
    // Without a start the end is measured from 0. With a start of 500, an end of 500 passes and
    // 499 fails.
    if (endMs && *endMs < (startMs ? *startMs : 0))
        throwContractInvalid("locator");
    if (cellId && !rowId)
        throwContractInvalid("locator");
    // Together with the check before it, this makes a cell need both its row and its item.
    if (rowId && !itemId)
        throwContractInvalid("locator");

    switch (sourceKind) {
    case DocumentSourceKind::transcript:
    case DocumentSourceKind::media:
        break;
    case DocumentSourceKind::artifactSnapshot:
        if (!snapshotId)
            throwContractInvalid("snapshot_id");
        break;
    case DocumentSourceKind::externalToolResult:
        // A tool result is one whole record at revision 1: it has no inner places.
        if (sourceRevision != 1 || recordingSessionId || snapshotId || documentId || itemId || rowId || cellId
            || startMs || endMs)
            throwContractInvalid("external_source_locator");
        break;
    }
}

} // namespace KestraneDocuments
