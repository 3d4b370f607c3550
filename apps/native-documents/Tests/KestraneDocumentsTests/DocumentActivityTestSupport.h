/*
 * Builds document snapshots, journaled operations and the projections that hold them, without a
 * repository or any storage. A test usually makes a snapshot and some operations first and then
 * passes them to activityProjection. The defaults describe a quiet state: a caught-up document, a
 * pending operation without failure or conflict, and no local changes being admitted. A test
 * therefore names just the values its case is about. The functions share no state and return a new
 * value on each call.
 */
#pragma once

// Documents and projections for the tables of the status and review rules.

#include <KestraneDocuments/DocumentModels/DocumentJSON.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentProjection.h>

#include <optional>

namespace DocumentActivityTestSupport {

using namespace KestraneDocuments;

// An output of one note answered with `text`: readable unless the text is blank.
inline DocumentSnapshot activityDocument(DocumentGenerationStatus status = DocumentGenerationStatus::caughtUp,
                                       const QString& text = QStringLiteral("Walls are dry"),
                                       std::optional<QString> errorCode = std::nullopt, bool retryable = false)
{
    // The id is fixed, so documents from separate calls contain the same note and differ just by
    // what the caller passed.
    DocumentItem note;
    note.id = QUuid(QStringLiteral("5a000000-0000-4000-8000-000000000001"));
    note.title = QStringLiteral("Notes");
    note.active = true;
    note.definition.type = DocumentComponentKind::note;
    // The state is answered even for blank text, so a blank document differs from a readable one
    // by its text alone.
    note.value = DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(text)};
    DocumentSection section;
    section.items = {note};
    DocumentSnapshot snapshot;
    snapshot.role = DocumentRole::output;
    snapshot.revision = 4;
    snapshot.sections = {section};
    // Status, error code and retryable are set independently and not checked against each other,
    // so a caller can build any combination.
    snapshot.generation.status = status;
    snapshot.generation.errorCode = std::move(errorCode);
    snapshot.generation.retryable = retryable;
    return snapshot;
}

// A journaled operation in the given state.
inline PendingDocumentOperation activityOperation(PendingDocumentOperationStatus status = PendingDocumentOperationStatus::pending,
                                                std::optional<DocumentFailure> failure = std::nullopt,
                                                bool conflicted = false)
{
    auto operation = PendingDocumentOperation::make(DocumentOperationPayload::refresh(QUuid::createUuid()));
    operation.status = status;
    operation.failure = failure;
    // One default conflict is enough to make the list non-empty; it carries no details.
    if (conflicted)
        operation.conflicts.emplace_back();
    return operation;
}

inline ArtifactDocumentProjection activityProjection(std::optional<DocumentSnapshot> document,
                                                   std::vector<PendingDocumentOperation> pending = {},
                                                   std::optional<DocumentFailure> failure = std::nullopt,
                                                   bool admitting = false)
{
    ArtifactDocumentProjection projection;
    // The copy has to come before the move in the next line, or accepted would receive a
    // moved-from document. Both fields start out equal, so pending operations are listed but not
    // applied to the document.
    projection.accepted = document;
    projection.document = std::move(document);
    projection.pending = std::move(pending);
    projection.failure = failure;
    projection.admittingLocalChanges = admitting;
    return projection;
}

} // namespace DocumentActivityTestSupport
