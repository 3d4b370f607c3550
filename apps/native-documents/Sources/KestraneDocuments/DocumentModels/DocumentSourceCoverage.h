#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <cstdint>

namespace KestraneDocuments {

// How far one source has been covered. Reading checks it, so no entry with an
// empty kind or identifier or a negative number is ever held.
struct DocumentSourceCoverage {
    QString sourceKind;
    QString sourceId;
    std::int64_t revision = 0;
    std::int64_t offset = 0;

    // Fails with invalid "coverage".
    static DocumentSourceCoverage fromJSON(const KestraneFoundation::Json& json,
                                           const KestraneFoundation::JSONPath& path = {});
    KestraneFoundation::Json toJSON() const;

    bool operator==(const DocumentSourceCoverage&) const = default;
};

} // namespace KestraneDocuments
