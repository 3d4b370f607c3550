/*
 * Judges a submission record by its own fields: whether it proves delivery, and whether a new
 * submission may follow.
 */
#include <KestraneDocuments/CaptureLifecycleModels/ArtifactSubmissionResult.h>

namespace KestraneDocuments {

bool ArtifactSubmissionResult::confirms(std::int64_t revision, const QSet<QUuid>& destinationIDs) const
{
    // Without the test for an empty set, the last loop would find nothing missing and confirm a
    // delivery to nobody.
    if (status != Status::submitted || documentRevision != revision || destinationIDs.isEmpty())
        return false;
    // A destination listed more than once counts as delivered when any entry says so.
    QSet<QUuid> delivered;
    for (const Destination& destination : destinations) {
        if (destination.status == Destination::Status::submitted)
            delivered.insert(destination.destinationId);
    }
    for (const QUuid& id : destinationIDs) {
        if (!delivered.contains(id))
            return false;
    }
    return true;
}

bool ArtifactSubmissionResult::canSubmitCurrentOutput() const
{
    if (status != Status::failed || canRetry)
        return false;
    // One destination still submitting or unconfirmed blocks a new submission, even though the
    // whole has failed; an empty list blocks nothing.
    for (const Destination& destination : destinations) {
        if (destination.status == Destination::Status::submitting
            || destination.status == Destination::Status::unconfirmed)
            return false;
    }
    return true;
}

} // namespace KestraneDocuments
