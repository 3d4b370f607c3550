#pragma once

#include <KestraneDocuments/Vocabulary/DocumentVocabularyRecords.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <tuple>
#include <vector>

namespace KestraneFoundation {
class SerialWorkQueue;
}

namespace KestraneDocuments {

// The on-disk half of the choices cache: one JSON file per account holding
// the lists that account loaded, at most 64 and none older than seven days.
// Operations run one at a time off the main thread and never fail; a file
// that cannot be trusted is deleted. The folder is private to the user and
// every file is private from its first byte: the lists name an outside
// system's people and companies.
class DocumentVocabularyFiles {
public:
    struct Record {
        DocumentVocabularyKey key;
        DocumentVocabularyPage page;
        QDateTime storedAt;

        static auto jsonFields()
        {
            using KestraneFoundation::field;
            return std::tuple{field("key", &Record::key), field("page", &Record::page),
                              field("storedAt", &Record::storedAt, KestraneFoundation::referenceDateSeconds)};
        }
        bool operator==(const Record&) const = default;
    };

    static constexpr int formatVersion = 2;
    static constexpr std::size_t recordLimit = 64;
    static constexpr double recordLifetime = 604800;

    // Touches nothing on disk.
    explicit DocumentVocabularyFiles(QString root);
    ~DocumentVocabularyFiles();

    // The user's caches root + "KestraneDocumentChoices".
    static QString defaultRoot();

    const QString& root() const { return m_root; }
    // The account's file: lower-case hex SHA-256 of the account id as given, ".json".
    QString filePath(const QString& accountID) const;

    QCoro::Task<std::vector<Record>> read(QString accountID, QDateTime now);
    QCoro::Task<void> write(QString accountID, std::vector<Record> records, QDateTime now);
    // Deletes every other account file (64 lower-case hex digits + ".json").
    QCoro::Task<void> removeOtherAccounts(QString keeping);
    QCoro::Task<void> removeAll();

    // Drops records 7 days old or older, newest first (stable), at most 64.
    static std::vector<Record> retained(std::vector<Record> records, const QDateTime& now);

    // The blocking forms of read and write, as run on the worker.
    static std::vector<Record> readNow(const QString& root, const QString& accountID, const QDateTime& now);
    static void writeNow(const QString& root, const QString& accountID, std::vector<Record> records,
                         const QDateTime& now);

private:
    QString m_root;
    std::shared_ptr<KestraneFoundation::SerialWorkQueue> m_queue;
};

} // namespace KestraneDocuments
