#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactUpdateRequests.h>

#include <QFlags>

#include <array>

namespace KestraneMac {

// The fields of a note that the user's writes change, each on its own: a read
// that crossed a write keeps only what the write changed.
enum class ArtifactField : unsigned {
    title = 1u << 0,
    description = 1u << 1,
    tags = 1u << 2,
    summary = 1u << 3,
    captureContext = 1u << 4,
    // The speakers' names: the attributions and the names in the transcript.
    speakers = 1u << 5,
};
Q_DECLARE_FLAGS(ArtifactFields, ArtifactField)

inline constexpr std::array<ArtifactField, 6> everyArtifactField{ArtifactField::title,   ArtifactField::description,
                                                                 ArtifactField::tags,    ArtifactField::summary,
                                                                 ArtifactField::captureContext, ArtifactField::speakers};

// What an update writes: the fields it carries.
ArtifactFields fieldsWrittenBy(const ArtifactUpdateRequest& request);

// Sets those fields of `to` as `from` has them, and nothing else.
void copyArtifactFields(Artifact& to, const Artifact& from, ArtifactFields fields);

// What the service's answer to a write of `fields` puts in place of the copy
// shown now: the answer whole, unless the service gave the shown copy after
// it (by their updatedAt: a read that landed while the write was on its way),
// which then keeps what it brought and takes only what the write changed.
Artifact answerOver(const Artifact& shown, const Artifact& answer, ArtifactFields fields);

} // namespace KestraneMac

Q_DECLARE_OPERATORS_FOR_FLAGS(KestraneMac::ArtifactFields)
