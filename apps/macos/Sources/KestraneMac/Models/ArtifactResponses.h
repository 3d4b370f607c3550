#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactMedia.h>
#include <KestraneMac/Models/ArtifactPerson.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// One page of the artifact list. One failing artifact fails the page.
struct ArtifactListResponse {
    std::vector<Artifact> artifacts;
    std::optional<QString> cursor;
    std::int64_t totalCount = 0;
    bool hasMore = false;

    static auto jsonFields()
    {
        using T = ArtifactListResponse;
        return std::tuple{field("artifacts", &T::artifacts),
                          field("cursor", &T::cursor),
                          field("totalCount", &T::totalCount),
                          field("hasMore", &T::hasMore)};
    }
};

// {"artifact": …}: the answer of updates, speaker naming, calendar linking and processing.
struct ArtifactWrappedResponse {
    Artifact artifact;

    static auto jsonFields() { return std::tuple{field("artifact", &ArtifactWrappedResponse::artifact)}; }
};

// An artifact with its media, people and the user's rights on it. The lists and
// flags read as empty and false when absent or null, and are always written so
// that a cached detail reads back exactly.
struct ArtifactDetailResponse {
    Artifact artifact;
    std::vector<ArtifactMedia> media;
    std::vector<ArtifactPerson> people;
    bool canEditPeople = false;
    bool canManagePeople = false;
    bool assistantAvailable = false;

    static auto jsonFields()
    {
        using T = ArtifactDetailResponse;
        return std::tuple{field("artifact", &T::artifact),
                          field("media", &T::media).orDefault(),
                          field("people", &T::people).orDefault(),
                          field("canEditPeople", &T::canEditPeople).orDefault(),
                          field("canManagePeople", &T::canManagePeople).orDefault(),
                          field("assistantAvailable", &T::assistantAvailable).orDefault()};
    }
    bool operator==(const ArtifactDetailResponse&) const = default;
};

} // namespace KestraneMac
