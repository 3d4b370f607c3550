#pragma once

#include <KestraneDocuments/DocumentRepository/DocumentJournal.h>

#include <optional>
#include <set>
#include <vector>

namespace KestraneDocuments {

// What the repository presents for one document address: the last accepted
// snapshot with every journaled operation applied. Kept in memory only.
struct ArtifactDocumentProjection {
    // The last snapshot the service accepted or returned.
    std::optional<DocumentSnapshot> accepted;
    // `accepted` with the pending mutations applied; absent while it is.
    std::optional<DocumentSnapshot> document;
    // The journal's operations, in journal order.
    std::vector<PendingDocumentOperation> pending;
    std::optional<OutputReadiness> readiness;
    // The readiness may not describe `document`.
    bool readinessStale = true;
    // A failure of the address itself (`storage` when its journal is unreadable).
    std::optional<DocumentFailure> failure;
    // The mutation or undo the service accepted last: what the next undo reverses.
    std::optional<QUuid> lastAcceptedOperationID;
    // Used inside the documents package only: every id the journal holds, and
    // whether `document` carries edits not journaled yet.
    std::set<QUuid> journalOperationIDs;
    bool admittingLocalChanges = false;

    // This projection with the operations the journal does not hold yet
    // applied on top, marked as admitting local changes.
    ArtifactDocumentProjection presenting(const std::vector<PendingDocumentOperation>& operations) const;

    bool operator==(const ArtifactDocumentProjection&) const = default;
};

} // namespace KestraneDocuments
