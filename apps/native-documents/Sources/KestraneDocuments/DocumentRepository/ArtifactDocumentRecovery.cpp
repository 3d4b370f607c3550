// The user's recovery of failed or conflicting document work: retry, discard,
// discard everything and refresh, and keep my change.
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>

#include <KestraneDocuments/DocumentAPI/ArtifactDocumentAPI.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentRepository/DocumentStorage.h>
#include <KestraneDocuments/Support/DocumentsLog.h>

#include <array>

namespace KestraneDocuments {

using KestraneFoundation::RequestContext;

namespace ArtifactDocumentRecoveryDetail {

// Settled ids are left out, so the set tells only which work is still waiting.
std::set<QUuid> operationIDs(const DocumentJournal& journal)
{
    std::set<QUuid> ids;
    for (const auto& operation : journal.operations)
        ids.insert(operation.id);
    return ids;
}

bool isCorruptDurableWork(const DocumentContractError& error)
{
    return error.kind() == DocumentContractError::Kind::corruptDurableWork;
}

// A journal as discard-and-refresh sees it: one that cannot be read is
// reported as such instead of ending the operation.
struct ReadJournal {
    DocumentJournal journal;
    // Tells an unreadable journal from an empty one, as both leave `journal` without operations.
    bool unreadable = false;
};

} // namespace ArtifactDocumentRecoveryDetail

// Makes the operation due as if new, under the same id: the backoff starts over and the next flush
// may send it once its dependencies are met. Nothing is sent here, and an unknown id changes
// nothing.
QCoro::Task<void> ArtifactDocumentRepository::retry(DocumentAddress address, QUuid operationID, RequestContext context)
{
    auto guard = co_await acquire(context);
    auto stored = co_await journal(address, context);
    auto* operation = stored.operation(operationID);
    if (!operation)
        co_return;
    operation->status = PendingDocumentOperation::Status::pending;
    operation->attempts = 0;
    operation->retryAt.reset();
    // A dependency on work that left the journal (accepted, discarded,
    // replaced) can never be met by it: it counts as met.
    const auto live = ArtifactDocumentRecoveryDetail::operationIDs(stored);
    std::erase_if(operation->dependencies, [&](const auto& entry) { return !live.contains(entry.second); });
    co_await save(stored, address, context);
}

// Removing the operation alone would release the ones waiting for it, since isDue counts a
// dependency as met once its id has left the journal. They are therefore marked as conflicts and
// wait for the user.
QCoro::Task<void> ArtifactDocumentRepository::discard(DocumentAddress address, QUuid operationID, RequestContext context)
{
    auto guard = co_await acquire(context);
    auto stored = co_await journal(address, context);
    std::erase_if(stored.operations, [&](const auto& operation) { return operation.id == operationID; });
    // Remembering the id makes append refuse a later operation that carries it.
    stored.settledOperationIDs.insert(operationID);
    for (auto& operation : stored.operations) {
        // Only direct waiters are marked. An operation waiting for one of those stays blocked,
        // because that one is still in the journal.
        const bool waits = std::any_of(operation.dependencies.begin(), operation.dependencies.end(),
                                       [&](const auto& entry) { return entry.second == operationID; });
        if (waits) {
            operation.status = PendingDocumentOperation::Status::conflict;
            operation.failure = DocumentFailure::conflict;
        }
    }
    co_await save(stored, address, context);
}

// Replaces the conflicting mutation with a new one instead of sending it again: fresh id, the
// accepted revision as its base, and each change rebased. The replacement goes to the end of the
// journal without dependencies of its own.
QCoro::Task<void> ArtifactDocumentRepository::reapplyConflict(DocumentAddress address, QUuid operationID,
                                                              RequestContext context)
{
    auto guard = co_await acquire(context);
    auto stored = co_await journal(address, context);
    const auto it = m_entries.find(address);
    const auto* old = stored.operation(operationID);
    // An undo or a refresh carries no request and so cannot be reapplied; it is refused like an
    // operation that is not in conflict.
    if (it == m_entries.end() || !it->second.accepted || !old
        || old->status != PendingDocumentOperation::Status::conflict || !old->payload.request())
        throwContractInvalid("conflict");
    // After a conflict answer the accepted snapshot is the service's current
    // document, so rebasing takes its revisions.
    const DocumentSnapshot& accepted = *it->second.accepted;
    DocumentMutationRequest request{m_createID(), accepted.revision, {}};
    for (const auto& change : old->payload.request()->changes)
        request.changes.push_back(change.rebased(accepted));
    // `old` points into stored.operations, which may move when append grows it, so its changes are
    // read out before this call.
    append(DocumentOperationPayload::mutation(request), {}, stored);
    std::erase_if(stored.operations, [&](const auto& operation) { return operation.id == operationID; });
    stored.settledOperationIDs.insert(operationID);
    for (auto& operation : stored.operations) {
        // Waiting operations are moved to the new id. Left on the old one, their dependency would
        // count as met and they could be sent ahead of the replacement.
        for (auto& [target, waitsFor] : operation.dependencies) {
            if (waitsFor == operationID)
                waitsFor = request.operationId;
        }
    }
    co_await save(stored, address, context);
}

// Works in three phases: note the state of both addresses under the lock, fetch the documents
// without it, then take the lock again and replace local work only if nothing changed meanwhile.
// Both addresses are compared before either is emptied, so a change found at that point leaves
// both journals as they were.
QCoro::Task<void> ArtifactDocumentRepository::discardChangesAndRefresh(QString artifactID, RequestContext context)
{
    using ArtifactDocumentRecoveryDetail::ReadJournal;
    const std::array<DocumentAddress, 2> addresses{DocumentAddress{artifactID, DocumentRole::liveNotes},
                                                   DocumentAddress{artifactID, DocumentRole::output}};
    // Reads a journal; one that cannot be read counts as unreadable, not as a failure.
    const auto read = [this, &context](DocumentAddress address) -> QCoro::Task<ReadJournal> {
        ReadJournal result;
        try {
            result.journal = co_await journal(address, context);
        } catch (const DocumentContractError& error) {
            if (!ArtifactDocumentRecoveryDetail::isCorruptDurableWork(error))
                throw;
            result.unreadable = true;
        }
        co_return result;
    };
    const auto flushingEither = [&] { return isFlushing(addresses[0]) || isFlushing(addresses[1]); };

    struct Remembered {
        std::set<QUuid> ids;
        // Catches an edit that came and went during the fetch: enqueue raises this number, and it
        // stays raised after the operation has left the journal, when the id sets could look alike
        // again.
        std::int64_t edits = 0;
        bool unreadable = false;
    };
    std::array<Remembered, 2> remembered;
    {
        auto guard = co_await acquire(context);
        if (!m_online || flushingEither())
            throwContractInvalid("sync_in_progress");
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const ReadJournal current = co_await read(addresses[i]);
            remembered[i] = {ArtifactDocumentRecoveryDetail::operationIDs(current.journal), editRevision(addresses[i]),
                             current.unreadable};
        }
    }

    std::array<std::optional<DocumentSnapshot>, 2> fetched;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const auto it = m_entries.find(addresses[i]);
        const bool hasAccepted = it != m_entries.end() && it->second.accepted;
        // An address without an accepted snapshot, without operations and with a readable journal
        // has nothing to bring up to date, so no request is made for it.
        if (!hasAccepted && remembered[i].ids.empty() && !remembered[i].unreadable)
            continue;
        const QString accountID = m_accountID;
        const DocumentAddress address = addresses[i];
        DocumentSnapshot snapshot = co_await m_api->document(accountID, address, context);
        // Checked while all local work is still in place: an invalid document or a failed request
        // ends the operation with nothing discarded.
        snapshot.validated(address.artifactId, address.role);
        fetched[i] = std::move(snapshot);
    }

    auto guard = co_await acquire(context);
    // The lock was free during the requests, so a flush may have started since the first check.
    if (flushingEither())
        throwContractInvalid("sync_in_progress");
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (editRevision(addresses[i]) != remembered[i].edits)
            throwContractInvalid("edits_changed_during_refresh");
        const ReadJournal current = co_await read(addresses[i]);
        if (ArtifactDocumentRecoveryDetail::operationIDs(current.journal) != remembered[i].ids
            || current.unreadable != remembered[i].unreadable)
            throwContractInvalid("edits_changed_during_refresh");
    }
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const DocumentAddress& address = addresses[i];
        ReadJournal current = co_await read(address);
        if (current.unreadable) {
            // Its bytes stay beside it for support; the document carries on
            // with an empty journal instead of staying blocked.
            qCWarning(documentsLog()).noquote()
                << "Document journal could not be read and was moved aside; role=" << KestraneFoundation::wireString(address.role);
            co_await m_storage->moveJournalAside(address);
            checkActive(context);
            current.journal = DocumentJournal();
        }
        DocumentJournal emptied;
        emptied.schemaVersion = current.journal.schemaVersion;
        // The dropped operations' ids join the settled ones, so none of them can be journaled
        // again for another operation.
        emptied.settledOperationIDs = current.journal.journalOperationIDs();
        // The journal is emptied before the snapshot is taken in: save clears the entry's pending
        // operations, and accept then projects the fetched document without the discarded edits.
        co_await save(emptied, address, context);
        if (fetched[i])
            co_await accept(*fetched[i], address, context);
        auto& e = entry(address);
        // The next undo must not aim at an operation from before the discard.
        e.lastAcceptedOperationID.reset();
        if (current.unreadable)
            e.failure.reset();
    }
}

} // namespace KestraneDocuments
