#pragma once

#include <KestraneMac/Models/PendingCapture.h>

#include <KestraneFoundation/WorkerQueue.h>

#include <QCoroTask>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace KestraneMac {

// The capture queue on disk ("CaptureQueue.json", the pending captures of
// every account) and the per-capture folders under "Captures". No copy is
// kept in memory: every operation reads the file afresh and every change
// rewrites it whole and atomically. Operations run one at a time, in call
// order, on a worker of the store's own; callers await them from the main
// thread. Folders are created 0700 and files 0600.
//
// A queue file that cannot be decoded is renamed aside in the root (its bytes
// kept, its name saying when) and the store goes on with an empty queue, so
// new captures queue again; the one-time notice tells the user. While such a
// file lies in the root, orphan clean-up deletes nothing: the capture folders
// may be the only copy of its recordings.
//
// A capture's folder is removed by renaming it aside (a hidden name under
// "Captures" starting with ".removing-") and deleting that in the background:
// a recording's files can take a noticeable time to delete. Orphan clean-up
// deletes whatever such folders a stopped process left behind.
class CaptureQueueStore {
public:
    // `baseDirectory` defaults to the user's application-support folder.
    CaptureQueueStore(std::optional<QString> baseDirectory, const QString& applicationSupportDirectoryName);
    // Waits for folder deletions still in progress.
    ~CaptureQueueStore();
    CaptureQueueStore(const CaptureQueueStore&) = delete;
    CaptureQueueStore& operator=(const CaptureQueueStore&) = delete;

    // "Kestrane", "Kestrane Local" or "Kestrane Dev" for a bundle identifier.
    static QString applicationSupportDirectoryName(const QString& bundleIdentifier);

    static const QString& setAsideNoticeText();

    const QString& rootPath() const { return m_root; }
    const QString& queuePath() const { return m_queuePath; }

    // Every account's entries, in file order.
    QCoro::Task<std::vector<PendingCapture>> load();
    // The entries whose account equals `accountID` exactly.
    QCoro::Task<std::vector<PendingCapture>> load(QString accountID);
    // Inserts or replaces (in place) the entry with the capture's id and
    // returns the whole queue. Refuses, leaving the file as it was, an entry
    // of another account (CancellationError) and a recording plan that is no
    // valid successor of the stored one (its error).
    QCoro::Task<std::vector<PendingCapture>> upsert(PendingCapture capture);
    // Removes every entry with the id; always rewrites the file.
    QCoro::Task<std::vector<PendingCapture>> remove(QUuid id);

    // <root>/Captures/<UPPER-CASE ID>, created when missing.
    QCoro::Task<QString> captureDirectory(QUuid id);
    // <root>/Captures, created when missing.
    QCoro::Task<QString> retainedCaptureDirectory();
    // Once it returns, nothing is left at the capture's folder path; the
    // contents are deleted in the background.
    QCoro::Task<void> removeCaptureFiles(QUuid id);
    // Deletes folders renamed aside for deletion, then what under Captures a
    // kept id does not name (other hidden entries and names that are no UUID
    // stay). Deletes no capture folder while a set-aside queue lies in the
    // root.
    QCoro::Task<void> removeOrphanedCaptureDirectories(QSet<QUuid> keeping);

    // Sets a queue file that could not be read at all aside, as one that does
    // not decode is; false when there was no file to move.
    QCoro::Task<bool> setUnreadableQueueAside();

    // The notice of a queue set aside, once; none afterwards or when nothing
    // was set aside.
    std::optional<QString> takeSetAsideNotice();

private:
    std::vector<PendingCapture> readQueue();
    void writeQueue(const std::vector<PendingCapture>& queue);
    void ensureRoot();
    void setQueueAside();
    bool hasSetAsideQueue() const;
    // Deletes a folder renamed aside on m_remover.
    void removeAside(const QString& path);
    QString capturesPath() const;

    QString m_root;
    QString m_queuePath;
    QMutex m_noticeMutex;
    bool m_noticePending = false;
    KestraneFoundation::WorkerQueue m_worker;
    // Deletes folders renamed aside, apart from m_worker so that queue writes
    // never wait behind a large deletion.
    std::unique_ptr<QThreadPool> m_remover;
};

} // namespace KestraneMac
