#pragma once

#include <KestraneMac/Models/RecordCoding.h>

#include <QUuid>

#include <cstdint>
#include <tuple>

namespace KestraneMac {

// The identity and revision of one document of an artifact, without its
// content, as artifact records list them.
struct ArtifactDocumentHead {
    QUuid id;
    std::int64_t revision = 0;

    static auto jsonFields()
    {
        using T = ArtifactDocumentHead;
        return std::tuple{field("id", &T::id), field("revision", &T::revision)};
    }
    bool operator==(const ArtifactDocumentHead&) const = default;
};

} // namespace KestraneMac
