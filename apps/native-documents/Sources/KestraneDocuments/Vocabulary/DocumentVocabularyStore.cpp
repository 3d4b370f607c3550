/*
 * Keeps an account's choice lists current: ensure() decides whether a list is due, load()
 * registers a task for it, and runLoad() fetches, joins and stores the pages. Each load first
 * waits for the restore begun in the constructor, and after each wait on the client it checks that
 * the store still exists and that m_generation has not moved. Accepted pages go into m_entries,
 * and persist() queues a snapshot of the whole map behind the write before it. stop() raises the
 * generation, cancels and waits; invalidate() does the same and then empties the maps.
 */
#include <KestraneDocuments/Vocabulary/DocumentVocabularyStore.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/Support/AccountFiles.h>
#include <KestraneDocuments/Support/CanonicalText.h>
#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>

#include <KestraneFoundation/Cancellation.h>

#include <QSet>

#include <set>

namespace KestraneDocuments {

using KestraneFoundation::CancellationError;

namespace DocumentVocabularyStoreDetail {

// Takes the scope back out of the key, as the client wants scope and resolver separately. The
// values are matched by position, and three neighbours are QUuid, so a swapped pair would still
// compile.
DocumentVocabularyScope scopeOf(const DocumentVocabularyKey& key)
{
    return DocumentVocabularyScope{key.provider(),  key.operationKey(),          key.operationSchemaVersion(),
                                   key.connectionID(), key.projectID(), key.projectExternalLinkID(),
                                   key.recordID()};
}

// The first option of each value, in order.
std::vector<DocumentVocabularyPage::Option> uniqueByValue(std::vector<DocumentVocabularyPage::Option> options)
{
    QSet<QString> seen;
    std::vector<DocumentVocabularyPage::Option> result;
    result.reserve(options.size());
    for (auto& option : options) {
        // Composed and decomposed spellings, such as U+00E9 and e followed by U+0301, count as one
        // value. Only the comparison uses this form; the kept option has its own spelling.
        const QString canonical = option.value.normalized(QString::NormalizationForm_C);
        if (seen.contains(canonical))
            continue;
        seen.insert(canonical);
        result.push_back(std::move(option));
    }
    return result;
}

// Writes one snapshot once the write before it has ended, so the newest snapshot reaches the disk
// last. The parameters are taken by value because they must outlive the caller while the coroutine
// is suspended.
QCoro::Task<void> persistAfter(std::shared_ptr<LifecycleTask> previous, std::shared_ptr<DocumentVocabularyFiles> files,
                               QString accountID, std::vector<DocumentVocabularyFiles::Record> records, QDateTime now)
{
    if (previous)
        co_await previous->finished();
    co_await files->write(std::move(accountID), std::move(records), now);
}

} // namespace DocumentVocabularyStoreDetail

namespace StoreDetail = DocumentVocabularyStoreDetail;

DocumentVocabularyStore::DocumentVocabularyStore(QString accountID, DocumentVocabularyClient client,
                                                 std::shared_ptr<DocumentVocabularyFiles> files,
                                                 bool completeDirectories, KestraneFoundation::Clock now,
                                                 QObject* parent)
    : QObject(parent)
    , m_accountID(std::move(accountID))
    , m_client(std::move(client))
    , m_completeDirectories(completeDirectories)
    , m_files(std::move(files))
    , m_now(std::move(now))
{
    // Without files the store works in memory only: nothing is restored and persist() returns at
    // once.
    if (m_files) {
        auto task = LifecycleTask::make();
        m_restoring = task;
        task->start([self = QPointer<DocumentVocabularyStore>(this), files = m_files, accountID = m_accountID,
                     at = m_now()](std::stop_token) { return runRestore(self, files, accountID, at); });
    }
}

// Tasks hold the store weakly and end without effect once it is gone.
DocumentVocabularyStore::~DocumentVocabularyStore() = default;

// Age in seconds, kept fractional: 1500 ms gives 1.5.
double DocumentVocabularyStore::age(const Entry& entry) const
{
    return static_cast<double>(entry.storedAt.msecsTo(m_now())) / 1000.0;
}

// The comparison includes storedAt, so the same page accepted at a later time still replaces the
// entry and signals.
void DocumentVocabularyStore::setEntry(const DocumentVocabularyKey& key, Entry entry)
{
    auto it = m_entries.find(key);
    if (it != m_entries.end() && it->second == entry)
        return;
    m_entries.insert_or_assign(key, std::move(entry));
    emit entriesChanged();
}

// insert().second and erase() > 0 tell whether the set really changed, so repeating a state sends
// no signal.
void DocumentVocabularyStore::setLoading(const DocumentVocabularyKey& key, bool on)
{
    if (on ? m_loading.insert(key).second : m_loading.erase(key) > 0)
        emit loadingChanged();
}

void DocumentVocabularyStore::setFailed(const DocumentVocabularyKey& key, bool on)
{
    if (on ? m_failed.insert(key).second : m_failed.erase(key) > 0)
        emit failedChanged();
}

void DocumentVocabularyStore::ensure(const DocumentVocabularyKey& key)
{
    const QDateTime t = m_now();
    const auto entry = m_entries.find(key);
    // An entry 299 s old is fresh and one 300 s old is not. When whole directories are wanted, an
    // entry that still has a cursor is incomplete and never counts as fresh.
    if (entry != m_entries.end() && entry->second.storedAt.msecsTo(t) < revalidateAfter * 1000
        && (!m_completeDirectories || !entry->second.page.nextCursor))
        return;
    if (const auto attempt = m_attempts.find(key); attempt != m_attempts.end()) {
        // With nothing to show, a new try is allowed after 30 s; with an old list to show, after
        // 300 s. An attempt 40 s ago therefore lets a missing list load but holds back one that is
        // present.
        const double limit = entry == m_entries.end() ? retryAfter : revalidateAfter;
        if (attempt->second.msecsTo(t) < limit * 1000)
            return;
    }
    load(key, false, false);
}

void DocumentVocabularyStore::load(const DocumentVocabularyKey& key, bool more, bool refresh)
{
    // A running load wins: a request for more or for a refresh made meanwhile is dropped, not
    // queued.
    if (m_tasks.contains(key))
        return;
    if (more) {
        const auto entry = m_entries.find(key);
        if (entry == m_entries.end() || !entry->second.page.nextCursor)
            return;
    }
    setLoading(key, true);
    const std::int64_t generation = m_generation;
    auto task = LifecycleTask::make();
    // Registered before it starts, because finish() removes this entry. A load that ended inside
    // start() would otherwise leave it behind and block later loads of the list.
    m_tasks.insert_or_assign(key, task);
    task->start([self = QPointer<DocumentVocabularyStore>(this), key, more, refresh, generation](std::stop_token stop) {
        return runLoad(self, key, more, refresh, generation, std::move(stop));
    });
}

// A list that is not held is not stale. Otherwise the service's own mark is enough, or an age of
// 86400 s or more.
bool DocumentVocabularyStore::isStale(const DocumentVocabularyKey& key) const
{
    const auto entry = m_entries.find(key);
    if (entry == m_entries.end())
        return false;
    return entry->second.page.stale || entry->second.storedAt.msecsTo(m_now()) >= staleAfter * 1000;
}

QCoro::Task<void> DocumentVocabularyStore::runLoad(QPointer<DocumentVocabularyStore> self, DocumentVocabularyKey key,
                                                   bool more, bool refresh, std::int64_t generation,
                                                   std::stop_token stop)
{
    if (!self)
        co_return;
    // False once the store is gone or stop() has run since this load began.
    auto current = [&] { return self && self->m_generation == generation; };
    // Does nothing for an outdated load: stop() has already taken its task out of m_tasks, and the
    // key may by now belong to a newer load.
    auto finish = [&] {
        if (current()) {
            self->m_tasks.erase(key);
            self->setLoading(key, false);
        }
    };
    // Waiting for the restore lets a cached list answer the request without a call to the client.
    // The store may be destroyed during the wait, hence the second check.
    if (auto restoring = self->m_restoring) {
        co_await restoring->finished();
        if (!self)
            co_return;
    }
    if (!current() || stop.stop_requested()) {
        finish();
        co_return;
    }

    std::optional<QString> cursor;
    if (more) {
        // Looked up again, since the entries may have changed since load() checked them.
        const auto entry = self->m_entries.find(key);
        if (entry == self->m_entries.end() || !entry->second.page.nextCursor) {
            finish();
            co_return;
        }
        cursor = entry->second.page.nextCursor;
    } else if (!refresh) {
        // The same freshness test as in ensure(), repeated because the restore may have brought in
        // a recent list. A refresh skips it.
        const auto entry = self->m_entries.find(key);
        if (entry != self->m_entries.end() && self->age(entry->second) < revalidateAfter
            && (!self->m_completeDirectories || !entry->second.page.nextCursor)) {
            finish();
            co_return;
        }
    }
    // Recorded only when a request is about to go out, so the early returns above do not delay the
    // next ensure().
    self->m_attempts.insert_or_assign(key, self->m_now());

    // Copied so that the requests below need nothing from the store while it may be going away.
    const DocumentVocabularyClient client = self->m_client;
    const QString accountID = self->m_accountID;
    const bool completeDirectories = self->m_completeDirectories;
    const DocumentVocabularyScope scope = StoreDetail::scopeOf(key);
    std::exception_ptr failure;
    try {
        KestraneFoundation::RequestContext context{stop, std::nullopt};
        DocumentVocabularyPage page = co_await client.page(accountID, scope, key.resolver(), cursor, refresh, context);
        if (stop.stop_requested())
            throw CancellationError();
        if (!current()) {
            finish();
            co_return;
        }
        if (completeDirectories) {
            // Options gather here while page is replaced by each page that follows. At the end
            // page holds the last page's other fields, with no cursor left.
            const QString fingerprint = page.fingerprint;
            std::vector<DocumentVocabularyPage::Option> options = std::move(page.options);
            std::set<QString> followed;
            while (page.nextCursor) {
                const QString next = *page.nextCursor;
                // A cursor seen before would loop forever. With c1, c2, c1 the third insert fails
                // and the load ends with an error.
                if (!followed.insert(next).second)
                    throwContractInvalid("vocabulary_cursor");
                std::optional<QString> nextCursor = next;
                // Only the first request passes on the refresh flag.
                DocumentVocabularyPage following =
                    co_await client.page(accountID, scope, key.resolver(), nextCursor, false, context);
                if (stop.stop_requested())
                    throw CancellationError();
                if (!current()) {
                    finish();
                    co_return;
                }
                // Pages of different snapshots must not be mixed. Throwing here comes before
                // setEntry(), so the list already held stays as it was.
                if (!canonicallyEqual(following.fingerprint, fingerprint)
                    || !canonicallyEqual(following.externalProjectId, page.externalProjectId))
                    throwContractInvalid("vocabulary_snapshot_changed");
                options.insert(options.end(), std::make_move_iterator(following.options.begin()),
                               std::make_move_iterator(following.options.end()));
                page = std::move(following);
            }
            page.options = StoreDetail::uniqueByValue(std::move(options));
        }
        // The options already held go first, so they win over repeats: A, B joined with B, C gives
        // A, B, C.
        if (more) {
            std::vector<DocumentVocabularyPage::Option> joined;
            if (const auto entry = self->m_entries.find(key); entry != self->m_entries.end())
                joined = entry->second.page.options;
            joined.insert(joined.end(), std::make_move_iterator(page.options.begin()),
                          std::make_move_iterator(page.options.end()));
            page.options = StoreDetail::uniqueByValue(std::move(joined));
        }
        self->setEntry(key, Entry{std::move(page), self->m_now()});
        self->setFailed(key, false);
        // Runs after setEntry() so that the snapshot includes the new page.
        self->persist();
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled load is not a failed one. After a real failure the old entry stays, and the
    // recorded attempt makes ensure() wait before trying again.
    if (failure && !stop.stop_requested() && !isCancellationError(failure) && current())
        self->setFailed(key, true);
    finish();
}

QCoro::Task<void> DocumentVocabularyStore::runRestore(QPointer<DocumentVocabularyStore> self,
                                                      std::shared_ptr<DocumentVocabularyFiles> files,
                                                      QString accountID, QDateTime now)
{
    const std::vector<DocumentVocabularyFiles::Record> records = co_await files->read(std::move(accountID), now);
    // The generation starts at 0 and only stop() raises it, so any other value means the restored
    // lists are no longer wanted.
    if (!self || self->m_generation != 0 || records.empty())
        co_return;
    for (const DocumentVocabularyFiles::Record& record : records) {
        const auto entry = self->m_entries.find(record.key);
        // An entry in memory that is as new as the record, or newer, is kept.
        if (entry != self->m_entries.end() && !(entry->second.storedAt < record.storedAt))
            continue;
        self->setEntry(record.key, Entry{record.page, record.storedAt});
    }
}

void DocumentVocabularyStore::persist()
{
    if (!m_files)
        return;
    std::vector<DocumentVocabularyFiles::Record> records;
    records.reserve(m_entries.size());
    for (const auto& [key, entry] : m_entries)
        records.push_back(DocumentVocabularyFiles::Record{key, entry.page, entry.storedAt});
    auto task = LifecycleTask::make();
    // The new task becomes the end of the chain and waits for the one it replaces.
    auto previous = std::exchange(m_persisting, task);
    task->start([previous, files = m_files, accountID = m_accountID, records = std::move(records),
                 at = m_now()](std::stop_token) {
        return StoreDetail::persistAfter(previous, files, accountID, records, at);
    });
}

QCoro::Task<void> DocumentVocabularyStore::stop()
{
    QPointer<DocumentVocabularyStore> self(this);
    // Raised before anything is cancelled, so a task that resumes already sees itself as outdated.
    ++m_generation;
    // Moved to a local map, as m_tasks may change while this coroutine waits in the loop below.
    auto tasks = std::move(m_tasks);
    m_tasks.clear();
    // All are cancelled before the first wait, so they can wind down together.
    for (auto& [key, task] : tasks)
        task->cancel();
    auto restoring = m_restoring;
    if (restoring)
        restoring->cancel();
    for (auto& [key, task] : tasks)
        co_await task->finished();
    if (restoring)
        co_await restoring->finished();
    if (!self)
        co_return;
    if (self->m_restoring == restoring)
        self->m_restoring.reset();
    // A write in progress completes.
    if (auto persisting = self->m_persisting) {
        co_await persisting->finished();
        if (!self)
            co_return;
        // A newer write may have taken this place during the wait, and its task has to stay as the
        // end of the chain.
        if (self->m_persisting == persisting)
            self->m_persisting.reset();
    }
    // Outdated loads leave this set alone in finish(), so their keys are cleared here.
    if (!self->m_loading.empty()) {
        self->m_loading.clear();
        emit self->loadingChanged();
    }
}

QCoro::Task<void> DocumentVocabularyStore::invalidate()
{
    QPointer<DocumentVocabularyStore> self(this);
    // Comes first so that no earlier load or restore can put a list back after the maps are
    // emptied. The cache files are not touched.
    co_await stop();
    if (!self)
        co_return;
    if (!self->m_entries.empty()) {
        self->m_entries.clear();
        emit self->entriesChanged();
    }
    if (!self->m_failed.empty()) {
        self->m_failed.clear();
        emit self->failedChanged();
    }
    // With the attempts forgotten, the next ensure() can load at once.
    self->m_attempts.clear();
}

} // namespace KestraneDocuments
