#pragma once

#include <KestraneDocuments/DocumentRepository/DocumentStorage.h>

#include <QSet>
#include <QString>

#include <memory>

namespace KestraneFoundation {
class SerialWorkQueue;
}

namespace KestraneMac {

// The account's document storage on disk: per address a folder
// <base>/ArtifactDocuments/<sha256(account)>/<sha256(artifact id)>/<role>/ with
// "journal-v1.json" and "cache-v1.json". Folders are 0700, files 0600. Saves
// replace a file atomically and durably (temporary file, flush, rename), so a
// crash or a failed write leaves the previous content whole; the temporaries
// of a writer that died go when the folder is next opened. Operations run
// one at a time, in call order, off the main thread.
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
    // Renames the journal to "journal-v1.corrupt-<UTC time>-<n>.json" beside it.
    QCoro::Task<void> moveJournalAside(KestraneDocuments::DocumentAddress address) override;
    // Renames the cache to "cache-v1.corrupt-<UTC time>-<n>.json" beside it.
    QCoro::Task<void> moveCacheAside(KestraneDocuments::DocumentAddress address) override;

private:
    QString folder(const KestraneDocuments::DocumentAddress& address) const;
    // On the queue, the first time this storage opens a folder: removes the
    // temporaries that a writer killed mid-write left there.
    void removeStaleTemporariesOnce(const KestraneDocuments::DocumentAddress& address);

    QString m_root;
    QSet<QString> m_cleanedFolders; // touched on the queue only
    std::unique_ptr<KestraneFoundation::SerialWorkQueue> m_queue;
};

} // namespace KestraneMac
