#pragma once

#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>
#include <KestraneDocuments/DocumentOperations/DocumentAddress.h>
#include <KestraneDocuments/DocumentOperations/DocumentChange.h>
#include <KestraneDocuments/DocumentOperations/DocumentSourceResponse.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentProjection.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>
#include <KestraneDocuments/DocumentRepository/DocumentJournalCoder.h>

#include <KestraneFoundation/AsyncMutex.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/Injectables.h>

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace KestraneDocuments {

class ArtifactDocumentAPI;
class DocumentStorage;

// The durable document store of one signed-in account. Every edit, undo and
// output refresh is journaled on disk before anything is sent; flush sends
// them one at a time per document in journal order under their operation ids,
// accepts the snapshot each answer carries, records conflicts and retries
// transient failures with a capped, jittered delay. Each document is presented
// as its last accepted snapshot with every unsent change applied.
//
// Lives on the main thread; its operations interleave only at co_await. A
// first-in-first-out lock keeps each read-change-write of a journal whole; it
// is never held across a service call. The journal on disk is the only truth:
// it is read, changed, validated and written whole, and the projection follows
// only after the write. Cancellation (the context's stop token) and
// invalidate() end operations with KestraneFoundation::CancellationError.
class ArtifactDocumentRepository {
public:
    // The jitter factor of a retry delay itself, in [0.8, 1.2].
    using JitterSource = std::function<double()>;
    static JitterSource defaultJitter();

    ArtifactDocumentRepository(QString accountID, std::shared_ptr<const ArtifactDocumentAPI> api,
                               std::shared_ptr<DocumentStorage> storage, DocumentErrorClassifier classify,
                               KestraneFoundation::Clock now = KestraneFoundation::systemClock(),
                               KestraneFoundation::UUIDSource createID = KestraneFoundation::systemUUIDSource(),
                               JitterSource random = defaultJitter());
    ~ArtifactDocumentRepository();
    ArtifactDocumentRepository(const ArtifactDocumentRepository&) = delete;
    ArtifactDocumentRepository& operator=(const ArtifactDocumentRepository&) = delete;

    const QString& accountID() const { return m_accountID; }
    bool isActive() const { return m_active; }
    bool isOnline() const { return m_online; }

    // Inactive for ever: projections read empty, operations fail with a
    // cancellation error. Stored journals and caches stay.
    void invalidate();
    // Flush and discard-and-refresh do nothing while offline.
    void setOnline(bool online) { m_online = online; }

    // Loads the address's cache (once) and journal into its projection.
    // Fails with corruptDurableWork, leaving failure `storage` on the
    // projection, when the journal cannot be read.
    QCoro::Task<ArtifactDocumentProjection> restore(DocumentAddress address, KestraneFoundation::RequestContext context = {});
    // The address's projection; the empty projection when none or inactive.
    ArtifactDocumentProjection projection(const DocumentAddress& address) const;
    // Fetches the document and accepts it unless an accepted one is newer.
    QCoro::Task<void> refresh(DocumentAddress address, KestraneFoundation::RequestContext context = {});
    // Fetches the readiness of the artifact's output document.
    QCoro::Task<void> refreshReadiness(QString artifactID, KestraneFoundation::RequestContext context = {});

    // Journals one edit made against the accepted snapshot and returns its
    // operation id. Fails with "missing_document" before any snapshot was accepted.
    QCoro::Task<QUuid> enqueue(DocumentAddress address, std::vector<DocumentChange> changes,
                               std::optional<QUuid> operationID = std::nullopt,
                               KestraneFoundation::RequestContext context = {});
    // Journals the undo of an accepted operation; returns the undo's id.
    QCoro::Task<QUuid> undo(DocumentAddress address, QUuid targetOperationID,
                            KestraneFoundation::RequestContext context = {});
    // Journals a request to regenerate the artifact's output document.
    QCoro::Task<QUuid> requestOutputRefresh(QString artifactID, KestraneFoundation::RequestContext context = {});
    // Makes the operation pending and due at once; dependencies on operations
    // that are settled or no longer journaled are dropped.
    QCoro::Task<void> retry(DocumentAddress address, QUuid operationID, KestraneFoundation::RequestContext context = {});
    // Removes the operation and settles its id; operations that waited for it
    // become conflicts.
    QCoro::Task<void> discard(DocumentAddress address, QUuid operationID, KestraneFoundation::RequestContext context = {});
    // Drops the unsent work of both documents of the artifact and takes the
    // service's documents. Fails with "sync_in_progress" or
    // "edits_changed_during_refresh" without changing anything. A journal that
    // cannot be read is moved aside.
    QCoro::Task<void> discardChangesAndRefresh(QString artifactID, KestraneFoundation::RequestContext context = {});
    // Keep my change: replaces a conflicting mutation by one rebased on the
    // accepted snapshot, at the end of the journal.
    QCoro::Task<void> reapplyConflict(DocumentAddress address, QUuid operationID,
                                      KestraneFoundation::RequestContext context = {});
    // The stored journal bytes, undecoded.
    QCoro::Task<std::optional<QByteArray>> exportDurableWork(DocumentAddress address,
                                                             KestraneFoundation::RequestContext context = {});

    // The earliest retry time of the address's operations in `retry`.
    std::optional<QDateTime> nextRetry(const DocumentAddress& address) const;
    // Sends the address's due operations, one at a time, in journal order.
    // With ignoringBackoff, operations waiting for their retry time are sent
    // too, each at most once per call. Returns at once while inactive,
    // offline or already flushing the address.
    QCoro::Task<void> flush(DocumentAddress address, bool ignoringBackoff,
                            KestraneFoundation::RequestContext context = {});
    // Resolves the source behind an evidence locator.
    QCoro::Task<DocumentSourceResponse> source(QString artifactID, DocumentEvidenceLocator locator,
                                               KestraneFoundation::RequestContext context = {});

    bool isFlushing(const DocumentAddress& address) const { return m_flushing.contains(address); }
    // Mutations enqueued for the address since the repository was made.
    std::int64_t editRevision(const DocumentAddress& address) const;

    // The snapshot with the operations' mutations applied, as if each succeeded.
    static DocumentSnapshot project(const DocumentSnapshot& snapshot,
                                    const std::vector<PendingDocumentOperation>& operations);
    // Applies the operations' mutations to the snapshot in place, in order.
    static void apply(DocumentSnapshot& snapshot, std::span<const PendingDocumentOperation> operations);
    // Target key -> id of the newest earlier journaled mutation with an
    // overlapping change, for each change of a new mutation.
    static std::map<QString, QUuid> dependencies(const std::vector<DocumentChange>& changes,
                                                 const std::vector<PendingDocumentOperation>& journaled);
    // The wait after the a-th send failed transiently: 2^(min(a, 6) - 1) s,
    // capped at 30 s, times the jitter factor.
    static std::chrono::milliseconds retryDelay(std::int64_t attempts, double factor);

private:
    QCoro::Task<KestraneFoundation::AsyncMutex::Guard> acquire(const KestraneFoundation::RequestContext& context);
    void checkActive(const KestraneFoundation::RequestContext& context) const;
    QCoro::Task<DocumentJournal> journal(const DocumentAddress& address, const KestraneFoundation::RequestContext& context);
    QCoro::Task<void> save(DocumentJournal journal, const DocumentAddress& address,
                           const KestraneFoundation::RequestContext& context);
    QCoro::Task<void> loadCacheOnce(const DocumentAddress& address, bool dropStorageFailure,
                                    const KestraneFoundation::RequestContext& context);
    QCoro::Task<void> accept(const DocumentSnapshot& snapshot, const DocumentAddress& address,
                             const KestraneFoundation::RequestContext& context);
    QCoro::Task<QUuid> enqueuePayload(DocumentOperationPayload payload, DocumentAddress address,
                                      KestraneFoundation::RequestContext context);
    static void append(const DocumentOperationPayload& payload, std::map<QString, QUuid> dependencies,
                       DocumentJournal& journal);
    QCoro::Task<void> writeCache(const DocumentAddress& address, const ArtifactDocumentProjection& entry);
    ArtifactDocumentProjection& entry(const DocumentAddress& address);
    QCoro::Task<void> sendOne(const DocumentAddress& address, const PendingDocumentOperation& sent,
                              const KestraneFoundation::RequestContext& context);
    QCoro::Task<void> recordFailure(const DocumentAddress& address, const PendingDocumentOperation& sent,
                                    std::exception_ptr error, const KestraneFoundation::RequestContext& context);

    QString m_accountID;
    std::unordered_map<DocumentAddress, std::int64_t> m_editRevisions;
    std::shared_ptr<const ArtifactDocumentAPI> m_api;
    std::shared_ptr<DocumentStorage> m_storage;
    KestraneFoundation::Clock m_now;
    KestraneFoundation::UUIDSource m_createID;
    JitterSource m_random;
    DocumentErrorClassifier m_classify;
    bool m_active = true;
    bool m_online = true;
    std::unordered_map<DocumentAddress, ArtifactDocumentProjection> m_entries;
    // Addresses whose stored cache has been read into their entry; an entry
    // made by another operation first still gets its cache on restore.
    std::unordered_set<DocumentAddress> m_cacheLoaded;
    std::unordered_set<DocumentAddress> m_flushing;
    std::unordered_map<DocumentAddress, DocumentJournalCoder> m_journalCoders;
    KestraneFoundation::AsyncMutex m_lock;
};

} // namespace KestraneDocuments
