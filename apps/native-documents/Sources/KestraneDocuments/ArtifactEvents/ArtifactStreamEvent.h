#pragma once

#include <cstdint>

namespace KestraneDocuments {

// One event of an artifact's change feed: something changed, with the
// sequence number of that change (0 or more, growing), or the account lost
// access to the artifact.
struct ArtifactStreamEvent {
    enum class Kind { changed, accessRevoked };

    Kind kind = Kind::changed;
    std::int64_t sequence = 0; // of a changed event only

    static ArtifactStreamEvent changed(std::int64_t sequence) { return {Kind::changed, sequence}; }
    static ArtifactStreamEvent accessRevoked() { return {Kind::accessRevoked, 0}; }

    bool operator==(const ArtifactStreamEvent& other) const
    {
        return kind == other.kind && (kind == Kind::accessRevoked || sequence == other.sequence);
    }
};

} // namespace KestraneDocuments
