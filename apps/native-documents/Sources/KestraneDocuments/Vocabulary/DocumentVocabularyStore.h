#pragma once

#include <KestraneDocuments/Vocabulary/DocumentVocabularyClient.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyRecords.h>

#include <KestraneFoundation/Injectables.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <stop_token>
#include <unordered_map>
#include <unordered_set>

namespace KestraneDocuments {

class DocumentVocabularyFiles;
class LifecycleTask;

// The signed-in account's field choice lists in memory: the latest page of
// each list with the time it was accepted, at most one load per list, the
// lists loading and the lists whose last load failed. Restores the account's
// cached lists when it starts and writes them all back after every load.
// Main thread only; its tasks hold it weakly and every result of a task
// started before stop() is dropped.
class DocumentVocabularyStore final : public QObject {
    Q_OBJECT

public:
    struct Entry {
        DocumentVocabularyPage page;
        QDateTime storedAt;
        bool operator==(const Entry&) const = default;
    };
    using Entries = std::unordered_map<DocumentVocabularyKey, Entry, DocumentVocabularyKeyHash>;
    using KeySet = std::unordered_set<DocumentVocabularyKey, DocumentVocabularyKeyHash>;

    static constexpr double revalidateAfter = 300;
    static constexpr double staleAfter = 86400;
    static constexpr double retryAfter = 30;

    DocumentVocabularyStore(QString accountID, DocumentVocabularyClient client,
                            std::shared_ptr<DocumentVocabularyFiles> files, bool completeDirectories,
                            KestraneFoundation::Clock now = KestraneFoundation::systemClock(),
                            QObject* parent = nullptr);
    ~DocumentVocabularyStore() override;

    const Entries& entries() const { return m_entries; }
    const KeySet& loading() const { return m_loading; }
    const KeySet& failed() const { return m_failed; }
    const QString& accountID() const { return m_accountID; }
    bool completeDirectories() const { return m_completeDirectories; }

    // Loads the list unless it is fresh or was tried too recently; returns at once.
    void ensure(const DocumentVocabularyKey& key);
    // Starts the list's load unless one runs; returns at once.
    void load(const DocumentVocabularyKey& key, bool more, bool refresh);
    bool isStale(const DocumentVocabularyKey& key) const;

    // Ends every task (a write in progress completes); lists stay.
    QCoro::Task<void> stop();
    // stop(), then forgets every list, failure and attempt.
    QCoro::Task<void> invalidate();

signals:
    void entriesChanged();
    void loadingChanged();
    void failedChanged();

private:
    static QCoro::Task<void> runLoad(QPointer<DocumentVocabularyStore> self, DocumentVocabularyKey key, bool more,
                                     bool refresh, std::int64_t generation, std::stop_token stop);
    static QCoro::Task<void> runRestore(QPointer<DocumentVocabularyStore> self,
                                        std::shared_ptr<DocumentVocabularyFiles> files, QString accountID,
                                        QDateTime now);
    double age(const Entry& entry) const;
    void setEntry(const DocumentVocabularyKey& key, Entry entry);
    void setLoading(const DocumentVocabularyKey& key, bool on);
    void setFailed(const DocumentVocabularyKey& key, bool on);
    void persist();

    QString m_accountID;
    DocumentVocabularyClient m_client;
    bool m_completeDirectories = false;
    std::shared_ptr<DocumentVocabularyFiles> m_files;
    KestraneFoundation::Clock m_now;

    Entries m_entries;
    KeySet m_loading;
    KeySet m_failed;
    std::unordered_map<DocumentVocabularyKey, std::shared_ptr<LifecycleTask>, DocumentVocabularyKeyHash> m_tasks;
    std::unordered_map<DocumentVocabularyKey, QDateTime, DocumentVocabularyKeyHash> m_attempts;
    std::shared_ptr<LifecycleTask> m_restoring;
    std::shared_ptr<LifecycleTask> m_persisting;
    std::int64_t m_generation = 0;
};

} // namespace KestraneDocuments
