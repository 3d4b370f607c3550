#pragma once

#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <QString>

#include <optional>
#include <vector>

namespace KestraneDocuments {

struct ArtifactDocumentProjection;

// One summary of what several documents of an artifact are doing.
struct DocumentHeaderActivity {
    enum class Kind {
        // Edits or the last copy are safe on this device; the service cannot
        // be reached or refreshed and is tried again by itself.
        waiting,
        // Edits are on their way to the service.
        syncing,
        // The service prepares a document, or the documents still load.
        processing,
    };

    Kind kind = Kind::processing;
    QString title;
    QString detail;

    // None when all is settled. `failures` are those known outside the
    // projections; `offline` says the device is known to be offline.
    static std::optional<DocumentHeaderActivity> resolve(const std::vector<ArtifactDocumentProjection>& projections,
                                                         const std::vector<DocumentFailure>& failures, bool offline);

    bool operator==(const DocumentHeaderActivity&) const = default;
};

} // namespace KestraneDocuments
