#pragma once

#include <KestraneDocuments/DocumentWorkspace/DocumentHeaderActivity.h>
#include <KestraneDocuments/DocumentController/DocumentWorkspaceStatus.h>

#include <memory>
#include <optional>
#include <vector>

namespace KestraneDocuments {

class ArtifactDocumentController;

// The sync state of several documents read from their controllers. Reads
// observed controller state: main thread only.
struct DocumentSyncStatus {
    using Controllers = std::vector<std::shared_ptr<ArtifactDocumentController>>;

    // The controllers' projections and failures summed up in one activity.
    static std::optional<DocumentHeaderActivity> presentation(const Controllers& controllers, bool offline);
    // The one status worth showing behind a sync button: a document waiting
    // for the network, edits to send before a shown copy; nothing while any
    // document needs attention.
    static std::optional<DocumentWorkspaceStatus> state(const Controllers& controllers);
    static bool isWaiting(const Controllers& controllers) { return state(controllers).has_value(); }
};

} // namespace KestraneDocuments
