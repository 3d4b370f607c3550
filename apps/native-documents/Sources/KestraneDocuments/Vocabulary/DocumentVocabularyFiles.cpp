/*
 * Keeps each account's choice lists as one JSON file in a cache folder. Every operation hands its
 * work to the queue with copies of the root and arguments, and the static readNow() and writeNow()
 * do the file work. Both pass the records through retained(), so age and count limits hold on the
 * way in and out. Problems with the cache are not reported to the caller: an unusable file reads
 * as empty and a failed write leaves no file behind.
 */
#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>

#include <KestraneDocuments/Support/AccountFiles.h>

#include <KestraneFoundation/ApplicationFolders.h>
#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/DateCoding.h>
#include <KestraneFoundation/SerialWorkQueue.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <functional>

namespace KestraneDocuments {

namespace DocumentVocabularyFilesDetail {

using Record = DocumentVocabularyFiles::Record;

// The whole content of an account's file. The version and account are stored beside the records so
// that readNow() can refuse a file in another format or of another account.
struct Index {
    std::int64_t version = 0;
    QString accountID;
    std::vector<Record> records;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("version", &Index::version), field("accountID", &Index::accountID),
                          field("records", &Index::records)};
    }
};

} // namespace DocumentVocabularyFilesDetail

namespace FilesDetail = DocumentVocabularyFilesDetail;

DocumentVocabularyFiles::DocumentVocabularyFiles(QString root)
    : m_root(std::move(root))
    , m_queue(std::make_shared<KestraneFoundation::SerialWorkQueue>())
{
}

DocumentVocabularyFiles::~DocumentVocabularyFiles() = default;

QString DocumentVocabularyFiles::defaultRoot()
{
    return QDir(KestraneFoundation::userCachesRoot()).filePath(QStringLiteral("KestraneDocumentChoices"));
}

QString DocumentVocabularyFiles::filePath(const QString& accountID) const
{
    return QDir(m_root).filePath(accountFileName(accountID));
}

// Removes expired records, then keeps the newest up to recordLimit. A record exactly
// recordLifetime old is already expired, and one dated after now has a negative age and stays.
// Sorting must come before the cut, or newer records could be lost; those with equal times keep
// their order.
std::vector<DocumentVocabularyFiles::Record> DocumentVocabularyFiles::retained(std::vector<Record> records,
                                                                               const QDateTime& now)
{
    const double at = KestraneFoundation::secondsSinceReferenceDate(now);
    std::erase_if(records, [at](const Record& record) {
        return at - KestraneFoundation::secondsSinceReferenceDate(record.storedAt) >= recordLifetime;
    });
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.storedAt > b.storedAt; });
    if (records.size() > recordLimit)
        records.resize(recordLimit);
    return records;
}

std::vector<DocumentVocabularyFiles::Record> DocumentVocabularyFiles::readNow(const QString& root,
                                                                              const QString& accountID,
                                                                              const QDateTime& now)
{
    const QString path = QDir(root).filePath(accountFileName(accountID));
    QFile file(path);
    // A file that is missing or cannot be read gives no records and is left alone, since the cause
    // may pass. Only content that was read and found unusable is deleted below.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    file.close();
    FilesDetail::Index index;
    try {
        index = KestraneFoundation::decodeJSONBytes<FilesDetail::Index>(bytes);
    } catch (const std::exception&) {
        QFile::remove(path);
        return {};
    }
    if (index.version != formatVersion || index.accountID != accountID) {
        QFile::remove(path);
        return {};
    }
    // Time has passed since the write, so records that were fresh then may have expired by now.
    return retained(std::move(index.records), now);
}

void DocumentVocabularyFiles::writeNow(const QString& root, const QString& accountID, std::vector<Record> records,
                                       const QDateTime& now)
{
    const QString path = QDir(root).filePath(accountFileName(accountID));
    try {
        KestraneFoundation::createPrivateDirectory(root);
        // The folder may predate us with a wider mode.
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        FilesDetail::Index index{formatVersion, accountID, retained(std::move(records), now)};
        KestraneFoundation::writeFileAtomically(path, KestraneFoundation::encodeJSONBytes(index));
    } catch (const std::exception&) {
        // If any step fails, the earlier file goes as well, so that the next read finds nothing
        // rather than lists older than the ones this write was meant to store.
        QFile::remove(path);
    }
}

QCoro::Task<std::vector<DocumentVocabularyFiles::Record>> DocumentVocabularyFiles::read(QString accountID,
                                                                                       QDateTime now)
{
    // The local copy keeps the queue alive until the work is done, and the work captures the root
    // by value, so neither needs this object after the call has started.
    auto queue = m_queue;
    std::function<std::vector<Record>()> work = [root = m_root, accountID = std::move(accountID), now] {
        return readNow(root, accountID, now);
    };
    co_return co_await queue->call(std::move(work));
}

QCoro::Task<void> DocumentVocabularyFiles::write(QString accountID, std::vector<Record> records, QDateTime now)
{
    auto queue = m_queue;
    // The lambda is mutable so that the records can be moved on to writeNow() instead of copied.
    // That empties the capture, so the work may run only once.
    std::function<void()> work = [root = m_root, accountID = std::move(accountID), records = std::move(records),
                                  now]() mutable { writeNow(root, accountID, std::move(records), now); };
    co_await queue->run(std::move(work));
}

QCoro::Task<void> DocumentVocabularyFiles::removeOtherAccounts(QString keeping)
{
    auto queue = m_queue;
    std::function<void()> work = [root = m_root, keeping = std::move(keeping)] {
        removeOtherAccountFiles(root, keeping);
    };
    co_await queue->run(std::move(work));
}

// Deletes the root folder with everything in it, for all accounts. A later write creates the
// folder again.
QCoro::Task<void> DocumentVocabularyFiles::removeAll()
{
    auto queue = m_queue;
    std::function<void()> work = [root = m_root] { QDir(root).removeRecursively(); };
    co_await queue->run(std::move(work));
}

} // namespace KestraneDocuments
