#pragma once

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleJournal.h>
#include <KestraneDocuments/DocumentOperations/DocumentAddress.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <KestraneFoundation/AsyncMutex.h>
#include <KestraneFoundation/Injectables.h>

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <set>
#include <stop_token>
#include <vector>

namespace KestraneDocuments {

class CaptureLifecycleAPI;
class DocumentStorage;

// The durable outbox of one account's lifecycle commands. A command is written
// to the journal before anything is sent; flush(online:) then sends one
// operation at a time, in queueing order within each scope, records each
// accepted command with its receipt, and backs off after transient failures.
// Queueing is idempotent by operation id, so a command is only ever sent under
// its own operation id.
//
// Lives on the main thread. A first-in-first-out lock keeps each
// read-change-write of the journal whole across its storage waits; it is never
// held across a send. The stored bytes stay the truth: each read asks the
// storage for them, but bytes still those this outbox last read or wrote are
// not decoded again. The journal they hold is kept and changed in place under
// the lock, never copied, and a write codes again only what changed since its
// last write and hands the storage the bytes in pieces that share the kept
// codings, so the cost of a command does not grow with the journal.
class CaptureLifecycleRepository {
public:
    CaptureLifecycleRepository(QString accountID, std::shared_ptr<const CaptureLifecycleAPI> api,
                               std::shared_ptr<DocumentStorage> storage, DocumentErrorClassifier classify,
                               KestraneFoundation::Clock now = KestraneFoundation::systemClock(),
                               KestraneFoundation::RandomSource random = KestraneFoundation::systemRandomSource());
    ~CaptureLifecycleRepository();
    CaptureLifecycleRepository(const CaptureLifecycleRepository&) = delete;
    CaptureLifecycleRepository& operator=(const CaptureLifecycleRepository&) = delete;

    // The journal's slot: artifact "__capture_lifecycle_operations_v1__", role output.
    static DocumentAddress address();

    const QString& accountID() const { return m_accountID; }
    bool isActive() const { return m_active; }

    // The journal as stored.
    QCoro::Task<CaptureLifecycleJournal> journal(std::stop_token stop = {});
    // Queues the command unless its operation id is known: the same command
    // again changes nothing; another command under a known id raises
    // operationCollision; an invalid command raises its own error.
    QCoro::Task<void> enqueue(CaptureLifecycleCommand command, std::stop_token stop = {});
    // Makes a pending operation due now and clears its failure.
    QCoro::Task<void> retry(QString operationID, std::stop_token stop = {});
    // Removes a pending operation.
    QCoro::Task<void> discard(QString operationID, std::stop_token stop = {});
    // The stored journal bytes, unread, for export and diagnostics.
    QCoro::Task<std::optional<QByteArray>> exportDurableWork(std::stop_token stop = {});
    // From now on every operation fails with CancellationError and flush does nothing.
    void invalidate() { m_active = false; }
    // Sends what is due, one operation per pass, until a pass finds nothing to
    // send. Returns at once while offline or while another flush runs.
    QCoro::Task<void> flush(bool online, std::stop_token stop = {});

    // The ordering scope: a capture's creation and its recording sessions share
    // one, every command of an artifact another. An artifact id that is a UUID
    // is written in upper case, so letter case never splits an artifact's scope.
    static QString scope(const CaptureLifecycleCommand& command);
    // The wait after the a-th send failed transiently, with r uniform in [0, 1]:
    // 2^min(a - 1, 5) s times a factor in [0.8, 1.2], never above 30 s.
    static std::chrono::milliseconds retryDelay(std::int64_t attempts, double random);

private:
    QCoro::Task<KestraneFoundation::AsyncMutex::Guard> acquire(const std::stop_token& stop);
    // The journal as stored, held here; valid while the lock is held. Call
    // change() before altering it and save() after.
    QCoro::Task<CaptureLifecycleJournal*> read(const std::stop_token& stop);
    void change() { m_held->changed = true; }
    // change() for an entry of the receipts or accepted commands.
    void changeEntry(const QString& operationID);
    QCoro::Task<void> save(const std::stop_token& stop);
    void checkActive(const std::stop_token& stop) const;
    QCoro::Task<void> recordFailure(const PendingCaptureLifecycleOperation& sent, std::exception_ptr error,
                                    std::set<QString>& blocked, const std::stop_token& stop);

    // The journal as last read or written here, with its stored bytes in
    // pieces as read or written (none: no journal is stored). A journal
    // changed but not saved no longer matches its bytes and is read again
    // from storage.
    struct HeldJournal {
        std::optional<QByteArrayList> bytes;
        CaptureLifecycleJournal journal;
        bool changed = false;
    };
    std::optional<HeldJournal> m_held;
    CaptureLifecycleJournalWriter m_writer;
    // The map entries changed since the writer last coded the held journal;
    // none: the writer has not seen it (read from storage since), so it
    // compares every entry.
    std::optional<std::vector<QString>> m_changedEntries;

    QString m_accountID;
    std::shared_ptr<const CaptureLifecycleAPI> m_api;
    std::shared_ptr<DocumentStorage> m_storage;
    KestraneFoundation::Clock m_now;
    KestraneFoundation::RandomSource m_random;
    DocumentErrorClassifier m_classify;
    bool m_active = true;
    bool m_flushing = false;
    KestraneFoundation::AsyncMutex m_lock;
};

} // namespace KestraneDocuments
