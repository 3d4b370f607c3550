/*
 * Keeps unsent document work in a journal on disk and, for each address, an entry in memory that
 * lays this work over the last accepted snapshot. A change to a journal takes the lock through
 * acquire, reads with journal, alters that copy and writes it with save, which brings the entry
 * into line. Snapshots from the service pass through accept, which writes the cache before the
 * entry changes. Requests run outside the lock. As invalidate can clear the entries during any
 * suspension, the code checks that it is still active before it goes on.
 */
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>

#include <KestraneDocuments/DocumentAPI/ArtifactDocumentAPI.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentRepository/DocumentStorage.h>

#include <KestraneFoundation/UUIDText.h>

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <span>

namespace KestraneDocuments {

using KestraneFoundation::AsyncMutex;
using KestraneFoundation::CancellationError;
using KestraneFoundation::RequestContext;

namespace ArtifactDocumentRepositoryDetail {

// Re-projects an entry after its journal was read or written. The entry's
// document is its accepted snapshot with its pending mutations applied: when
// the journal holds those same mutations followed by new ones (an edit added
// at the end), only the new ones are applied to it.
void followJournal(ArtifactDocumentProjection& entry, const DocumentJournal& journal)
{
    std::vector<PendingDocumentOperation>& shown = entry.pending;
    const bool longer = shown.size() <= journal.operations.size();
    // The operations shown, unchanged, perhaps followed by more: then only
    // the ones after them are copied in.
    bool kept = longer;
    // The mutations shown, perhaps followed by more. Compared by payload (a
    // mutation's payload carries its id), which the same operation has too.
    bool extended = entry.accepted && entry.document && longer;
    // `kept` compares whole operations, `extended` only payloads. With A and B shown and a journal
    // of A, B and C in which only A's attempts went up, `kept` turns false and `extended` stays
    // true: C alone is applied to the document, while the pending list is copied whole.
    for (std::size_t i = 0; i < shown.size() && (kept || extended); ++i) {
        kept = kept && shown[i] == journal.operations[i];
        extended = extended && (kept || shown[i].payload == journal.operations[i].payload);
    }
    // When the shown mutations are not a prefix of the journal, this points past the end and
    // `added` is empty, because the document is then rebuilt in full.
    const std::size_t from = extended ? shown.size() : journal.operations.size();
    const std::span<const PendingDocumentOperation> added(journal.operations.data() + from,
                                                          journal.operations.size() - from);
    // The ids known so far are the settled ones and those of the operations
    // shown, which never overlap: with as many of them as the journal's
    // settled ids and shown operations, all settled ids among them, the
    // settled ids did not change and only the added operations' ids are new.
    const std::set<QUuid>& known = entry.journalOperationIDs;
    // With X settled and A and B shown, the known ids are X, A and B: 3 equals 1 + 2 and X is
    // among them, so the settled ids are unchanged.
    const bool sameSettled = extended && known.size() == journal.settledOperationIDs.size() + shown.size()
        && std::includes(known.begin(), known.end(), journal.settledOperationIDs.begin(),
                         journal.settledOperationIDs.end());
    // Pending changes are only ever laid on top. Once an operation has been removed or its payload
    // altered, its effect cannot be taken out of the document, so the projection starts again from
    // the accepted snapshot.
    if (extended)
        ArtifactDocumentRepository::apply(*entry.document, added);
    else if (entry.accepted)
        entry.document = ArtifactDocumentRepository::project(*entry.accepted, journal.operations);
    else
        entry.document.reset();
    if (sameSettled) {
        for (const auto& operation : added)
            entry.journalOperationIDs.insert(operation.id);
    } else {
        entry.journalOperationIDs = journal.journalOperationIDs();
    }
    if (kept)
        shown.insert(shown.end(), journal.operations.begin() + static_cast<std::ptrdiff_t>(shown.size()),
                     journal.operations.end());
    else
        shown = journal.operations;
}

} // namespace ArtifactDocumentRepositoryDetail

ArtifactDocumentRepository::JitterSource ArtifactDocumentRepository::defaultJitter()
{
    const auto uniform = KestraneFoundation::systemRandomSource();
    // For a uniform() between 0 and 1 the factor lies between 0.8 and 1.2, so operations that
    // failed together do not all come due at the same moment.
    return [uniform] { return 0.8 + 0.4 * uniform(); };
}

ArtifactDocumentRepository::ArtifactDocumentRepository(QString accountID, std::shared_ptr<const ArtifactDocumentAPI> api,
                                                       std::shared_ptr<DocumentStorage> storage,
                                                       DocumentErrorClassifier classify, KestraneFoundation::Clock now,
                                                       KestraneFoundation::UUIDSource createID, JitterSource random)
    : m_accountID(std::move(accountID))
    , m_api(std::move(api))
    , m_storage(std::move(storage))
    , m_now(std::move(now))
    , m_createID(std::move(createID))
    , m_random(std::move(random))
    , m_classify(std::move(classify))
{
}

ArtifactDocumentRepository::~ArtifactDocumentRepository() = default;

// Leaves the files on disk alone. Coroutines still under way notice at their next checkActive and
// end with CancellationError, and a reference to an entry held across a suspension would dangle
// after the clear.
void ArtifactDocumentRepository::invalidate()
{
    m_active = false;
    m_entries.clear();
    m_cacheLoaded.clear();
}

// Raised by enqueue; an address without edits reads 0. discardChangesAndRefresh compares two
// readings to notice edits made during its requests.
std::int64_t ArtifactDocumentRepository::editRevision(const DocumentAddress& address) const
{
    const auto it = m_editRevisions.find(address);
    return it == m_editRevisions.end() ? 0 : it->second;
}

std::chrono::milliseconds ArtifactDocumentRepository::retryDelay(std::int64_t attempts, double factor)
{
    // The cap applies before the jitter: with the default factor up to 36 s.
    const auto exponent = std::clamp<std::int64_t>(std::min<std::int64_t>(attempts, 6) - 1, 0, 5);
    const double base = std::min(std::ldexp(1.0, static_cast<int>(exponent)), 30.0);
    return std::chrono::milliseconds(std::llround(base * factor * 1000.0));
}

// For each change, finds the latest journaled mutation that overlaps it; the result maps the
// change's target to that operation's id. If A edits one field of an item and B later edits
// another, a new change to the first field waits for A, while a change to the whole item waits for
// B. Targets without overlap get no entry.
std::map<QString, QUuid> ArtifactDocumentRepository::dependencies(const std::vector<DocumentChange>& changes,
                                                                   const std::vector<PendingDocumentOperation>& journaled)
{
    const auto wholeItem = [](const DocumentChange& change) {
        // A target equal to the item's own id in upper-case text stands for the whole item. The
        // case matters, as the strings are compared exactly.
        return change.target() == KestraneFoundation::upperUUIDString(change.itemId());
    };
    std::map<QString, QUuid> map;
    for (const auto& change : changes) {
        const QString target = change.target();
        const bool changeIsWhole = wholeItem(change);
        // Searched from the newest to the oldest, so the first overlap found is the latest one.
        for (auto operation = journaled.rbegin(); operation != journaled.rend(); ++operation) {
            const auto* request = operation->payload.request();
            if (!request)
                continue; // undos and output refreshes are never waited for
            const bool overlaps = std::any_of(request->changes.begin(), request->changes.end(), [&](const auto& earlier) {
                return earlier.itemId() == change.itemId()
                    && (earlier.target() == target || changeIsWhole || wholeItem(earlier));
            });
            if (overlaps) {
                map[target] = operation->id;
                break;
            }
        }
    }
    return map;
}

// Creates an empty entry for an unknown address. Callers need to have checked that the repository
// is active, or a cleared entry would come back, and must not hold the reference across a
// suspension.
ArtifactDocumentProjection& ArtifactDocumentRepository::entry(const DocumentAddress& address)
{
    return m_entries[address];
}

// Hands out a copy, so later changes to the entry do not reach the caller. An unknown address and
// an inactive repository both give an empty projection.
ArtifactDocumentProjection ArtifactDocumentRepository::projection(const DocumentAddress& address) const
{
    if (!m_active)
        return {};
    const auto it = m_entries.find(address);
    return it == m_entries.end() ? ArtifactDocumentProjection() : it->second;
}

// An operation in retry without a time is already due and is passed over, so an empty result does
// not mean that nothing is waiting to be sent.
std::optional<QDateTime> ArtifactDocumentRepository::nextRetry(const DocumentAddress& address) const
{
    const auto it = m_entries.find(address);
    if (it == m_entries.end())
        return std::nullopt;
    std::optional<QDateTime> earliest;
    for (const auto& operation : it->second.pending) {
        if (operation.status != PendingDocumentOperation::Status::retry || !operation.retryAt)
            continue;
        if (!earliest || *operation.retryAt < *earliest)
            earliest = operation.retryAt;
    }
    return earliest;
}

// ---- Lock, journal and cache

void ArtifactDocumentRepository::checkActive(const RequestContext& context) const
{
    // An invalidated repository and a cancelled request end the same way, so callers handle one
    // kind of stop.
    if (!m_active || context.isCancelled())
        throw CancellationError();
}

// The lock is held for as long as the returned guard lives, so callers keep it in a local variable
// until their last change to the journal or the entry.
QCoro::Task<AsyncMutex::Guard> ArtifactDocumentRepository::acquire(const RequestContext& context)
{
    auto guard = co_await m_lock.lock();
    // A waiter cancelled meanwhile still takes its turn, then passes the lock
    // on (the guard releases it as the error leaves).
    checkActive(context);
    co_return guard;
}

// Reads and decodes the journal afresh on each call; callers hold the lock, so that no other
// change comes between this read and their save. An address with nothing stored gives an empty
// journal. One that cannot be loaded or decoded throws instead, which keeps an empty journal from
// being saved over work that is still on disk.
QCoro::Task<DocumentJournal> ArtifactDocumentRepository::journal(const DocumentAddress& address,
                                                                 const RequestContext& context)
{
    std::optional<QByteArray> bytes;
    bool unreadable = false;
    try {
        bytes = co_await m_storage->loadJournal(address);
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (...) {
        unreadable = true;
    }
    // Comes before the unreadable case is reported, so a caller stopped during the load sees a
    // cancellation and not a corrupt journal.
    checkActive(context);
    DocumentJournal journal;
    if (!unreadable && bytes) {
        try {
            journal = m_journalCoders[address].decoded(*bytes);
        } catch (...) {
            unreadable = true;
        }
    }
    if (unreadable)
        throw DocumentContractError::corruptDurableWork();
    // A transient failure never waits for the user: due again at once. Stored
    // with the next save.
    for (auto& operation : journal.operations) {
        if (operation.status == PendingDocumentOperation::Status::failed && operation.failure
            && isTransient(*operation.failure)) {
            operation.status = PendingDocumentOperation::Status::retry;
            operation.retryAt.reset();
        }
    }
    co_return journal;
}

// The journal reaches the disk before the entry changes, so a failed write throws and leaves the
// projection at its previous state.
QCoro::Task<void> ArtifactDocumentRepository::save(DocumentJournal journal, const DocumentAddress& address,
                                                   const RequestContext& context)
{
    checkActive(context);
    const QByteArray bytes = m_journalCoders[address].encoded(journal);
    co_await m_storage->saveJournal(bytes, address);
    // Written; a caller stopped meanwhile goes no further and the projection
    // waits for the next read.
    if (!m_active || context.isCancelled()) {
        // The bytes are on disk although the caller has stopped, so the coder still learns of
        // them. The entry is left alone: after invalidate, entry() would bring back one that had
        // been cleared.
        m_journalCoders[address].written(bytes, std::move(journal));
        throw CancellationError();
    }
    auto& e = entry(address);
    ArtifactDocumentRepositoryDetail::followJournal(e, journal);
    e.readinessStale = true;
    // Moves the journal away, so it has to come after followJournal has read it.
    m_journalCoders[address].written(bytes, std::move(journal));
}

// Reads the cache on the first use of an address and merges it into the entry; later calls return
// at once. restore passes true for dropStorageFailure, so that a cache which can neither be read
// nor moved does not stop it. accept and refreshReadiness pass false because they write the cache
// next.
QCoro::Task<void> ArtifactDocumentRepository::loadCacheOnce(const DocumentAddress& address, bool dropStorageFailure,
                                                            const RequestContext& context)
{
    if (m_cacheLoaded.contains(address))
        co_return;
    std::optional<QByteArray> bytes;
    std::exception_ptr readFailure;
    try {
        bytes = co_await m_storage->loadCache(address);
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (...) {
        // Kept for later because moving the file aside needs co_await, which a catch handler may
        // not contain.
        readFailure = std::current_exception();
    }
    checkActive(context);
    if (readFailure) {
        // The cache only copies the service's document: one that cannot be
        // read is set aside, and the document comes from the service again.
        bool setAside = true;
        try {
            co_await m_storage->moveCacheAside(address);
        } catch (const CancellationError&) {
            throw CancellationError();
        } catch (...) {
            setAside = false;
        }
        checkActive(context);
        // Still in place: restore carries on without the cache and tries
        // again next time; a cache write must not replace what it could not read.
        if (!setAside) {
            if (dropStorageFailure)
                co_return;
            std::rethrow_exception(readFailure);
        }
    }
    // Set only now, so the early exits above leave the address unmarked and the next call tries
    // again. It is set before decoding, so content that turns out unusable is not read again and
    // again.
    m_cacheLoaded.insert(address);
    if (!bytes)
        co_return;
    std::optional<DocumentCache> cache;
    try {
        cache = KestraneFoundation::decodeJSONBytes<DocumentCache>(*bytes);
        if (cache->schemaVersion != 1)
            throwContractInvalid("cache_version");
        if (cache->snapshot)
            cache->snapshot->validated(address.artifactId, address.role);
    } catch (...) {
        cache.reset(); // an unusable cache is passed over
    }
    if (!cache)
        co_return;
    // Another operation may have made the entry first: the higher revision wins.
    auto& e = entry(address);
    // An entry at revision 7 is not replaced by a cached revision 5, and at equal revisions the
    // entry's own snapshot stays.
    if (cache->snapshot && (!e.accepted || e.accepted->revision < cache->snapshot->revision)) {
        e.accepted = cache->snapshot;
        // Operations already read from the journal stay applied over the cached snapshot.
        e.document = project(*e.accepted, e.pending);
    }
    // The cached readiness only fills a gap; an answer already in the entry is kept.
    if (!e.readiness && cache->readiness && cache->readiness->artifactId == address.artifactId)
        e.readiness = cache->readiness;
}

QCoro::Task<void> ArtifactDocumentRepository::writeCache(const DocumentAddress& address,
                                                         const ArtifactDocumentProjection& entry)
{
    // Holds only what came from the service. The pending operations have their own place in the
    // journal, so losing the cache loses no edits.
    const QByteArray bytes = KestraneFoundation::encodeJSONBytes(DocumentCache::make(entry.accepted, entry.readiness));
    co_await m_storage->saveCache(bytes, address);
}

// Loads the cache first and the journal on top of it. If the journal cannot be read, the entry
// still holds the cached document and is marked with a storage failure before the error goes to
// the caller.
QCoro::Task<ArtifactDocumentProjection> ArtifactDocumentRepository::restore(DocumentAddress address,
                                                                            RequestContext context)
{
    auto guard = co_await acquire(context);
    co_await loadCacheOnce(address, true, context);
    checkActive(context);
    // Makes sure the address has an entry even when neither cache nor journal holds anything.
    entry(address);
    DocumentJournal stored;
    try {
        stored = co_await journal(address, context);
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (...) {
        // After invalidate this would recreate a cleared entry, so the failure is noted only while
        // active.
        if (m_active)
            entry(address).failure = DocumentFailure::storage;
        throw;
    }
    auto& e = entry(address);
    ArtifactDocumentRepositoryDetail::followJournal(e, stored);
    // A copy: returning the reference would move the entry out.
    co_return ArtifactDocumentProjection(e);
}

// Works on a copy of the entry and stores it only once the cache is written, so a failed write
// leaves the presented state unchanged. Callers hold the lock; otherwise a change to the entry
// during the write would be overwritten by this copy.
QCoro::Task<void> ArtifactDocumentRepository::accept(const DocumentSnapshot& snapshot, const DocumentAddress& address,
                                                     const RequestContext& context)
{
    snapshot.validated(address.artifactId, address.role);
    // The cached snapshot has to be in the entry before the comparison below, or an older answer
    // could replace a newer cached revision.
    co_await loadCacheOnce(address, false, context);
    const auto it = m_entries.find(address);
    ArtifactDocumentProjection e = it == m_entries.end() ? ArtifactDocumentProjection() : it->second;
    // An older snapshot never replaces a newer one.
    if (e.accepted && (e.accepted->revision > snapshot.revision || *e.accepted == snapshot))
        co_return;
    e.accepted = snapshot;
    e.document = project(snapshot, e.pending);
    e.readinessStale = true;
    co_await writeCache(address, e);
    checkActive(context);
    m_entries[address] = std::move(e);
}

// The request runs without the lock, so editing goes on meanwhile. An answer overtaken by a newer
// snapshot is dropped in accept.
QCoro::Task<void> ArtifactDocumentRepository::refresh(DocumentAddress address, RequestContext context)
{
    checkActive(context);
    const QString accountID = m_accountID;
    const DocumentSnapshot snapshot = co_await m_api->document(accountID, address, context);
    auto guard = co_await acquire(context);
    co_await accept(snapshot, address, context);
}

// Follows the same order as accept: change a copy, write the cache, then store the copy. A wrong
// artifact or a negative number is refused before anything changes.
QCoro::Task<void> ArtifactDocumentRepository::refreshReadiness(QString artifactID, RequestContext context)
{
    checkActive(context);
    const QString accountID = m_accountID;
    const OutputReadiness answer = co_await m_api->readiness(accountID, artifactID, context);
    auto guard = co_await acquire(context);
    if (answer.artifactId != artifactID || answer.documentRevision < 0 || answer.pendingUploads < 0)
        throwContractInvalid("readiness");
    const DocumentAddress address{artifactID, DocumentRole::output};
    co_await loadCacheOnce(address, false, context);
    const auto it = m_entries.find(address);
    ArtifactDocumentProjection e = it == m_entries.end() ? ArtifactDocumentProjection() : it->second;
    e.readiness = answer;
    // The readiness counts as current only if it was made for the accepted revision and nothing is
    // pending. An answer for revision 8 with revision 8 accepted is current, but one journaled
    // operation makes it stale, since the document shown may then differ from what the service
    // judged.
    e.readinessStale = !e.accepted || answer.documentRevision != e.accepted->revision || !e.pending.empty();
    co_await writeCache(address, e);
    checkActive(context);
    m_entries[address] = std::move(e);
}

// ---- Journaling

void ArtifactDocumentRepository::append(const DocumentOperationPayload& payload, std::map<QString, QUuid> dependencies,
                                        DocumentJournal& journal)
{
    // Changes only the journal passed in; nothing is stored until the caller saves it. The id may
    // be neither journaled nor settled, so that one id cannot stand for two operations.
    const QUuid id = payload.id();
    if (journal.operation(id) || journal.settledOperationIDs.contains(id))
        throw DocumentContractError::operationCollision();
    journal.operations.push_back(PendingDocumentOperation::make(payload, std::move(dependencies)));
}

// Needs an accepted snapshot, so restore or refresh has to have supplied one. The request is
// validated before the journal is read, and a refused one leaves no trace. The id is returned once
// the operation is on disk; sending it is left to flush.
QCoro::Task<QUuid> ArtifactDocumentRepository::enqueue(DocumentAddress address, std::vector<DocumentChange> changes,
                                                       std::optional<QUuid> operationID, RequestContext context)
{
    auto guard = co_await acquire(context);
    const auto it = m_entries.find(address);
    if (it == m_entries.end() || !it->second.accepted)
        throwContractInvalid("missing_document");
    // Made against the revision the service confirmed, never the displayed one.
    const QUuid id = operationID ? *operationID : m_createID();
    const DocumentMutationRequest request{id, it->second.accepted->revision,
                                          std::move(changes)};
    request.validate();
    auto stored = co_await journal(address, context);
    // Worked out before append: afterwards the search would find the new operation itself, which
    // would then wait for its own id and never be due.
    auto waitsFor = dependencies(request.changes, stored.operations);
    append(DocumentOperationPayload::mutation(request), std::move(waitsFor), stored);
    co_await save(std::move(stored), address, context);
    // Raised after the save and still under the lock, so the number and the journal change
    // together for others that take the lock.
    ++m_editRevisions[address];
    co_return request.operationId;
}

// Journals an undo or an output refresh. Unlike enqueue it needs no accepted snapshot, sets no
// dependencies and does not raise the edit revision.
QCoro::Task<QUuid> ArtifactDocumentRepository::enqueuePayload(DocumentOperationPayload payload, DocumentAddress address,
                                                              RequestContext context)
{
    auto guard = co_await acquire(context);
    auto stored = co_await journal(address, context);
    append(payload, {}, stored);
    co_await save(std::move(stored), address, context);
    co_return payload.id();
}

QCoro::Task<QUuid> ArtifactDocumentRepository::undo(DocumentAddress address, QUuid targetOperationID,
                                                    RequestContext context)
{
    auto payload = DocumentOperationPayload::undo(m_createID(), targetOperationID);
    co_return co_await enqueuePayload(std::move(payload), std::move(address), std::move(context));
}

QCoro::Task<QUuid> ArtifactDocumentRepository::requestOutputRefresh(QString artifactID, RequestContext context)
{
    auto payload = DocumentOperationPayload::refresh(m_createID());
    DocumentAddress address{std::move(artifactID), DocumentRole::output};
    co_return co_await enqueuePayload(std::move(payload), std::move(address), std::move(context));
}

// Returns the stored bytes without decoding them or taking the lock, so it also works for a
// journal that journal() rejects as unreadable.
QCoro::Task<std::optional<QByteArray>> ArtifactDocumentRepository::exportDurableWork(DocumentAddress address,
                                                                                     RequestContext context)
{
    checkActive(context);
    co_return co_await m_storage->loadJournal(address);
}

// Passes the answer straight through: nothing is journaled or cached, so no lock is taken. The
// locator is validated before the request, and the response has to name the same one.
QCoro::Task<DocumentSourceResponse> ArtifactDocumentRepository::source(QString artifactID,
                                                                       DocumentEvidenceLocator locator,
                                                                       RequestContext context)
{
    checkActive(context);
    locator.validate();
    const QString accountID = m_accountID;
    DocumentSourceResponse response = co_await m_api->source(accountID, artifactID, locator, context);
    checkActive(context);
    if (response.locator != locator)
        throwContractInvalid("source_receipt");
    co_return response;
}

} // namespace KestraneDocuments
