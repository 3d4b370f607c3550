#pragma once

namespace KestraneDocuments {

struct DocumentSnapshot;

// The state of the document editing surface.
struct DocumentWorkspaceStatus {
    // Whether a visible, active item still lacks a required answer: a required
    // field not answered (not applicable counts where the definition allows
    // it), a table or group with fewer rows than its minimum or required with
    // none, or a row lacking an answer in a required column.
    static bool hasIncompleteRequiredFields(const DocumentSnapshot& snapshot);
};

} // namespace KestraneDocuments
