/*
 * Builds a full input descriptor and picks its evidence id, with the source artifact id as the
 * fallback.
 */
#include <KestraneDocuments/CaptureLifecycleModels/CaptureInputRecords.h>

#include <KestraneFoundation/UUIDText.h>

#include <utility>

namespace KestraneDocuments {

// Members are initialised in declared order, not parameter order, so sourcePublicId stands third
// here though it is the last argument.
ArtifactInputDescriptor::ArtifactInputDescriptor(QUuid id, QString sourceArtifactId, QUuid snapshotId,
                                                 std::int64_t sourceRevision, QString fingerprint, bool active,
                                                 std::int64_t revision, bool accessible, bool newerSnapshotAvailable,
                                                 std::optional<QString> title, std::optional<QUuid> sourcePublicId)
    : id(id)
    , sourceArtifactId(std::move(sourceArtifactId))
    , sourcePublicId(sourcePublicId)
    , snapshotId(snapshotId)
    , sourceRevision(sourceRevision)
    , fingerprint(std::move(fingerprint))
    , active(active)
    , revision(revision)
    , accessible(accessible)
    , newerSnapshotAvailable(newerSnapshotAvailable)
    , title(std::move(title))
{
}

std::optional<QUuid> ArtifactInputDescriptor::evidenceSourceID() const
{
    if (sourcePublicId)
        return sourcePublicId;
    // Text that is not a UUID yields no value, so callers must handle an input without an evidence
    // id.
    return KestraneFoundation::parseUUID(sourceArtifactId);
}

} // namespace KestraneDocuments
