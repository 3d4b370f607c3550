#pragma once

#include <KestraneDocuments/DocumentRepository/DocumentStorage.h>

#include <KestraneFoundation/AtomicFile.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace KestraneFoundation {
class SerialWorkQueue;
}

namespace KestraneMac {

// The account's document storage on disk: per address a folder
// <base>/ArtifactDocuments/<sha256(account)>/<sha256(artifact id)>/<role>/ with
// "journal-v1.json" and "cache-v1.json". Folders are 0700, files 0600. Saves
// replace a file atomically and durably, so a crash or a failed write leaves
// the previous content whole: a cache through a temporary file, flushed and
// renamed over it (the temporaries of a writer that died go when the folder
// is next opened); a journal, rewritten whole on every change, over the
// spare ".journal-v1.json.spare" that holds its previous version, flushed
// and exchanged with it, so that a large journal's blocks are reused and a
// save that changes its end alone writes about what changed. Operations run
// one at a time, in call order, off the main thread. A journal this storage
// wrote or read last is answered from memory while nothing is queued and the
// file on disk is still the one it left (same inode, size and times), so a
// read-modify-write costs one trip to the queue, not two. A journal saved in
// pieces is written piece by piece and kept so; a caller holding those
// pieces learns that they are still stored without a join or a compare.
class ArtifactDocumentStorage final : public KestraneDocuments::DocumentStorage {
public:
    ArtifactDocumentStorage(QString accountID, QString baseDirectory);
    ~ArtifactDocumentStorage() override;

    const QString& root() const { return m_root; }
    // The slot files of an address.
    QString journalPath(const KestraneDocuments::DocumentAddress& address) const;
    QString cachePath(const KestraneDocuments::DocumentAddress& address) const;

    QCoro::Task<std::optional<QByteArray>> loadJournal(KestraneDocuments::DocumentAddress address) override;
    QCoro::Task<void> saveJournal(QByteArray data, KestraneDocuments::DocumentAddress address) override;
    QCoro::Task<std::optional<QByteArray>> loadCache(KestraneDocuments::DocumentAddress address) override;
    QCoro::Task<void> saveCache(QByteArray data, KestraneDocuments::DocumentAddress address) override;
    QCoro::Task<void> saveJournalPieces(QByteArrayList pieces, KestraneDocuments::DocumentAddress address) override;
    QCoro::Task<JournalLoad> loadJournalUnlessHeld(KestraneDocuments::DocumentAddress address, QByteArrayList held) override;
    // Renames the journal to "journal-v1.corrupt-<UTC time>-<n>.json" beside it.
    QCoro::Task<void> moveJournalAside(KestraneDocuments::DocumentAddress address) override;
    // Renames the cache to "cache-v1.corrupt-<UTC time>-<n>.json" beside it.
    QCoro::Task<void> moveCacheAside(KestraneDocuments::DocumentAddress address) override;

private:
    // What the storage knows of a file it wrote or read last.
    using FileIdentity = KestraneFoundation::FileIdentity;

    // A journal's bytes as saved, in pieces, or as read, in one.
    struct RememberedJournal {
        QByteArrayList pieces;
        FileIdentity identity;
    };
    // The folder and slot files of an address, worked out once (on the
    // calling thread) and shared with the queue's work.
    struct Paths {
        QString folder;
        QString journal;
        QString cache;
        QByteArray journalName; // the journal's path as the system takes it
        // The folder's stale temporaries were removed; touched on the queue only.
        mutable bool cleaned = false;
    };
    // One address: its paths, and while they are known, what its journal and
    // the journal's spare hold (the spare: the version before the last, which
    // the next save goes over). Touched on the calling thread only.
    struct Slot {
        std::shared_ptr<const Paths> paths;
        std::optional<RememberedJournal> journal;
        std::optional<KestraneFoundation::FileVersion> spare;
    };

    QString folder(const KestraneDocuments::DocumentAddress& address) const;
    Slot& slot(const KestraneDocuments::DocumentAddress& address);
    // Runs one piece of work on the queue, counted while it is queued.
    QCoro::Task<void> queued(std::function<void()> work);
    // On the queue, the first time this storage opens a folder: removes the
    // temporaries that a writer killed mid-write left there.
    static void removeStaleTemporariesOnce(const Paths& paths);
    // The slot's remembered journal while the file is still the one it came
    // from and nothing queued can change it; none otherwise.
    const RememberedJournal* rememberedJournal(const Slot& slot) const;

    QString m_root;
    std::unique_ptr<KestraneFoundation::SerialWorkQueue> m_queue;
    std::unordered_map<KestraneDocuments::DocumentAddress, Slot> m_slots;
    int m_queuedWork = 0;
};

} // namespace KestraneMac
