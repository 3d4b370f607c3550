// Sending journaled document work: one operation of an address in flight at a
// time, marked dispatched and saved before it leaves, its answer checked and
// accepted, its failure classified and backed off.
#include <KestraneDocuments/Support/AccountFiles.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>

#include <KestraneDocuments/DocumentAPI/ArtifactDocumentAPI.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

namespace KestraneDocuments {

using KestraneFoundation::CancellationError;
using KestraneFoundation::RequestContext;

namespace ArtifactDocumentFlushDetail {

// Whether the operation may be sent now. A dependency is met once the
// operation it names has left the journal, whichever way it left.
bool isDue(const PendingDocumentOperation& operation, const std::set<QUuid>& journaled, const QDateTime& now,
           bool ignoringBackoff, const std::set<QUuid>& attempted)
{
    using Status = PendingDocumentOperation::Status;
    if (operation.status != Status::pending && operation.status != Status::retry)
        return false;
    for (const auto& [target, waitsFor] : operation.dependencies) {
        if (journaled.contains(waitsFor))
            return false;
    }
    // Without backoff a failed operation would be due again at once and the loop in flush would
    // not end, so each id gets one try per flush.
    if (ignoringBackoff)
        return !attempted.contains(operation.id);
    return !operation.retryAt || *operation.retryAt <= now;
}

} // namespace ArtifactDocumentFlushDetail

// Each round takes the first due operation in journal order, saves it as dispatched under the
// lock, sends it without the lock and then reads the journal again, so work queued during a
// request is picked up by the same flush. It ends when nothing is due or the repository goes
// inactive or offline. The address and context are parameters by value because the coroutine can
// outlive the caller's variables.
QCoro::Task<void> ArtifactDocumentRepository::flush(DocumentAddress address, bool ignoringBackoff, RequestContext context)
{
    // Nothing suspends between this test and the insert, so a second flush cannot slip in between
    // them.
    if (!m_active || !m_online || m_flushing.contains(address))
        co_return;
    m_flushing.insert(address);
    // The destructor runs on each way out, including an exception; an address left in the set
    // would make later flushes return at once.
    struct StopFlushing {
        std::unordered_set<DocumentAddress>& flushing;
        DocumentAddress address;
        ~StopFlushing() { flushing.erase(address); }
    } stopFlushing{m_flushing, address};

    std::set<QUuid> attempted;
    while (m_active && m_online) {
        std::optional<PendingDocumentOperation> sent;
        {
            // The guard ends with this block, so edits can be journaled while the request runs.
            // sendOne and recordFailure take the lock for themselves.
            auto guard = co_await acquire(context);
            auto stored = co_await journal(address, context);
            std::set<QUuid> journaled;
            for (const auto& operation : stored.operations)
                journaled.insert(operation.id);
            const QDateTime now = m_now();
            for (auto& operation : stored.operations) {
                if (!ArtifactDocumentFlushDetail::isDue(operation, journaled, now, ignoringBackoff, attempted))
                    continue;
                attempted.insert(operation.id);
                operation.dispatched = true;
                ++operation.attempts;
                // Copied after the count went up, so recordFailure computes its delay from the
                // attempt being made now.
                sent = operation;
                break;
            }
            if (!sent)
                break;
            // On disk as dispatched before any byte leaves: after a crash or a
            // cancellation it is sent again under the same operation id.
            co_await save(stored, address, context);
        }

        // A catch handler may not contain co_await, so the error is kept here and dealt with after
        // the block.
        std::exception_ptr failure;
        try {
            co_await sendOne(address, *sent, context);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        // A cancellation is not a failure of the operation: it stays journaled with the status it
        // had, and a later flush can send it again.
        if (isCancellationError(failure))
            throw CancellationError();
        co_await recordFailure(address, *sent, failure, context);
    }
}

// Brings the three kinds of request to one answer type, so that checking and settling are shared.
// The lock is not held during the request, which is why the journal is read anew afterwards: the
// user may have discarded the operation meanwhile.
QCoro::Task<void> ArtifactDocumentRepository::sendOne(const DocumentAddress& address, const PendingDocumentOperation& sent,
                                                      const RequestContext& context)
{
    const QString accountID = m_accountID;
    DocumentMutationResponse answer;
    switch (sent.payload.kind()) {
    case DocumentOperationPayload::Kind::mutation: {
        const DocumentMutationRequest request = *sent.payload.request();
        answer = co_await m_api->mutate(accountID, address, request, context);
        break;
    }
    case DocumentOperationPayload::Kind::undo: {
        const auto undo = *sent.payload.as<DocumentOperationPayload::Undo>();
        answer = co_await m_api->undo(accountID, address, undo.targetOperationID, undo.operationID, context);
        break;
    }
    case DocumentOperationPayload::Kind::refresh: {
        const QString artifactID = address.artifactId;
        const QUuid operationID = sent.id;
        const DocumentRefreshResponse reply = co_await m_api->refresh(accountID, artifactID, operationID, context);
        if (reply.operationId != sent.id)
            throwContractInvalid("refresh_receipt");
        // A refresh reply is treated as an accepted answer without conflicts, with the revision
        // taken from its own output.
        answer = DocumentMutationResponse{reply.operationId, DocumentMutationDisposition::accepted,
                                          reply.output.revision, reply.output, {}};
        break;
    }
    }

    auto guard = co_await acquire(context);
    // A receipt for another operation, or one at odds with its snapshot, throws before anything is
    // stored; flush then records the failure and the operation stays journaled.
    if (answer.operationId != sent.id || answer.revision != answer.snapshot.revision)
        throwContractInvalid("mutation_receipt");
    // A conflict answer carries the service's current document as well.
    co_await accept(answer.snapshot, address, context);
    // The snapshot is taken in before the journal changes. A stop between the two leaves the
    // operation journaled, so it is sent again under its id instead of being lost.
    auto stored = co_await journal(address, context);
    const bool accepted = answer.disposition == DocumentMutationDisposition::accepted;
    if (accepted) {
        std::erase_if(stored.operations, [&](const auto& operation) { return operation.id == sent.id; });
        stored.settledOperationIDs.insert(sent.id);
        for (auto& operation : stored.operations) {
            // Operations already dispatched keep their entry as saved. It does not hold them back,
            // since isDue looks only for ids still in the journal.
            if (!operation.dispatched)
                std::erase_if(operation.dependencies, [&](const auto& entry) { return entry.second == sent.id; });
        }
    } else if (auto* operation = stored.operation(sent.id)) {
        // Reached only while the operation is still journaled; one discarded during the request
        // has nothing left to mark. The conflicts are stored with it, and it waits for the user.
        operation->status = PendingDocumentOperation::Status::conflict;
        operation->failure = DocumentFailure::conflict;
        operation->conflicts = answer.conflicts;
    }
    co_await save(stored, address, context);
    // The undo target is recorded once its settlement is on disk.
    if (accepted && sent.payload.kind() != DocumentOperationPayload::Kind::refresh) {
        const auto it = m_entries.find(address);
        if (it != m_entries.end())
            it->second.lastAcceptedOperationID = sent.id;
    }
}

QCoro::Task<void> ArtifactDocumentRepository::recordFailure(const DocumentAddress& address,
                                                            const PendingDocumentOperation& sent, std::exception_ptr error,
                                                            const RequestContext& context)
{
    auto guard = co_await acquire(context);
    auto stored = co_await journal(address, context);
    auto* operation = stored.operation(sent.id);
    if (!operation)
        co_return; // discarded while it was in flight
    const DocumentFailure failure = m_classify(error);
    operation->failure = failure;
    // Only a transient failure gets a time for its next try. Other failures are passed over by
    // isDue until the user retries or discards them.
    if (isTransient(failure)) {
        operation->status = PendingDocumentOperation::Status::retry;
        // The count was raised before sending, so a first failure passes 1 and waits about 1
        // second, a third passes 3 and waits about 4, each times the jitter.
        operation->retryAt = m_now().addMSecs(retryDelay(sent.attempts, m_random()).count());
    } else {
        operation->status = PendingDocumentOperation::Status::failed;
        operation->retryAt.reset();
    }
    co_await save(stored, address, context);
}

} // namespace KestraneDocuments
