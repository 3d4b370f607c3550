/*
 * Keeps the list of pending captures in one JSON file and each capture's files in a folder named
 * after its id under Captures. A change to the list reads it whole, edits it and writes it back
 * within one job on m_worker. A list that cannot be decoded is renamed aside and a notice is
 * raised; while such a file exists, the orphan clean-up spares capture folders, because the lost
 * list may have named them. Capture folders are deleted in two steps: a quick rename on the
 * worker, then the slow deletion on m_remover.
 */
#include <KestraneMac/Persistence/CaptureQueueStore.h>

#include <KestraneMac/Models/FileAccessError.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneFoundation/ApplicationFolders.h>
#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <cerrno>
#include <cstring>

namespace KestraneMac {

namespace CaptureQueueStoreDetail {

const QString queueFileName = QStringLiteral("CaptureQueue.json");
// setQueueAside writes this prefix and hasSetAsideQueue searches for it. If it changed, set-aside
// lists already on disk would go unnoticed and the orphan clean-up would delete the recordings
// they name.
const QString setAsidePrefix = QStringLiteral("CaptureQueue.unreadable-");
// The leading dot makes these folders hidden, which keeps them out of the orphan scan, as that
// does not ask for hidden entries.
const QString removingPrefix = QStringLiteral(".removing-");

QString makePrivateFolder(const QString& path)
{
    try {
        KestraneFoundation::createPrivateDirectory(path);
    } catch (const KestraneFoundation::FileWriteError& error) {
        throw FileAccessError(path, QString::fromUtf8(error.what()));
    }
    return path;
}

} // namespace CaptureQueueStoreDetail

CaptureQueueStore::CaptureQueueStore(std::optional<QString> baseDirectory,
                                     const QString& applicationSupportDirectoryName)
    : m_remover(std::make_unique<QThreadPool>())
{
    const QString base = baseDirectory.value_or(KestraneFoundation::userApplicationSupportRoot());
    m_root = QDir(base).filePath(applicationSupportDirectoryName);
    m_queuePath = QDir(m_root).filePath(CaptureQueueStoreDetail::queueFileName);
    // One thread runs deletions in the order they were started, so two of them never work on the
    // same folder at once.
    m_remover->setMaxThreadCount(1);
    m_remover->setExpiryTimeout(30000);
}

// The members' own destructors wait: first the queue's jobs, then the deletions.
CaptureQueueStore::~CaptureQueueStore() = default;

QString CaptureQueueStore::applicationSupportDirectoryName(const QString& bundleIdentifier)
{
    return KestraneFoundation::applicationFolderName(bundleIdentifier);
}

const QString& CaptureQueueStore::setAsideNoticeText()
{
    static const QString text = QStringLiteral("The list of queued captures could not be read and was set aside. "
                                               "Recordings already saved on this computer are kept.");
    return text;
}

QString CaptureQueueStore::capturesPath() const
{
    return QDir(m_root).filePath(QStringLiteral("Captures"));
}

// Called before each read and write of the list, so a root folder that vanished while the
// application runs is made again.
void CaptureQueueStore::ensureRoot()
{
    CaptureQueueStoreDetail::makePrivateFolder(m_root);
}

// Looks at the disk and not at m_noticePending, so the answer stays true after a restart and after
// the notice was taken, for as long as the file is there.
bool CaptureQueueStore::hasSetAsideQueue() const
{
    return !QDir(m_root)
                .entryList({CaptureQueueStoreDetail::setAsidePrefix + QStringLiteral("*")},
                           QDir::Files | QDir::Hidden | QDir::System)
                .isEmpty();
}

void CaptureQueueStore::setQueueAside()
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target;
    // The first name has no number: "<stamp>.json", then "<stamp>-1.json" for another list set
    // aside in the same second. rename would replace an existing file, so the name must be free.
    for (int n = 0;; ++n) {
        target = QDir(m_root).filePath(CaptureQueueStoreDetail::setAsidePrefix + stamp
                                       + (n ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".json"));
        if (!QFileInfo::exists(target))
            break;
    }
    // A failed rename throws before the notice is raised, and readQueue then fails too instead of
    // starting an empty list over the old one.
    if (::rename(QFile::encodeName(m_queuePath).constData(), QFile::encodeName(target).constData()) != 0)
        throw FileAccessError(m_queuePath, QString::fromLocal8Bit(std::strerror(errno)));
    qCWarning(KestraneLog::capture()).noquote()
        << "Capture queue unreadable; set aside path=" + QFileInfo(target).fileName();
    // The worker sets the flag while takeSetAsideNotice may read it on the caller's thread.
    QMutexLocker lock(&m_noticeMutex);
    m_noticePending = true;
}

std::vector<PendingCapture> CaptureQueueStore::readQueue()
{
    ensureRoot();
    if (!QFileInfo::exists(m_queuePath))
        return {};
    QFile file(m_queuePath);
    if (!file.open(QIODevice::ReadOnly))
        throw FileAccessError(m_queuePath, file.errorString());
    const QByteArray bytes = file.readAll();
    // Catches a read that broke off midway; its partial bytes would otherwise fail to decode and
    // an intact list would be set aside.
    if (file.error() != QFileDevice::NoError)
        throw FileAccessError(m_queuePath, file.errorString());
    file.close();
    try {
        return KestraneFoundation::decodeJSONBytes<std::vector<PendingCapture>>(bytes);
    } catch (const KestraneFoundation::JSONDecodingError& error) {
        qCWarning(KestraneLog::capture()).noquote()
            << "Capture queue decoding failed; error=" + QString::fromUtf8(error.what());
        setQueueAside();
        return {};
    }
}

void CaptureQueueStore::writeQueue(const std::vector<PendingCapture>& queue)
{
    ensureRoot();
    // Encoded before the file is opened for writing, so a failure here leaves the stored list as
    // it was.
    const QByteArray bytes = KestraneFoundation::encodeJSONBytes(queue);
    try {
        // Rewritten at every step of every capture's processing: over the
        // spare that holds its version before last.
        KestraneFoundation::writeFileThroughSpare(m_queuePath, [&](KestraneFoundation::FileSink& sink) { sink.write(bytes); });
    } catch (const KestraneFoundation::FileWriteError& error) {
        throw FileAccessError(m_queuePath, QString::fromUtf8(error.what()));
    }
}

QCoro::Task<std::vector<PendingCapture>> CaptureQueueStore::load()
{
    auto reading = m_worker.run([this] { return readQueue(); });
    co_return co_await std::move(reading);
}

// Filters a freshly read copy, which is why entries can be moved out of it. Captures of other
// accounts stay in the file.
QCoro::Task<std::vector<PendingCapture>> CaptureQueueStore::load(QString accountID)
{
    auto reading = m_worker.run([this, accountID] {
        std::vector<PendingCapture> own;
        for (auto& capture : readQueue()) {
            if (capture.accountID == accountID)
                own.push_back(std::move(capture));
        }
        return own;
    });
    co_return co_await std::move(reading);
}

QCoro::Task<std::vector<PendingCapture>> CaptureQueueStore::upsert(PendingCapture capture)
{
    auto writing = m_worker.run([this, capture = std::move(capture)] {
        std::vector<PendingCapture> queue = readQueue();
        auto stored = std::find_if(queue.begin(), queue.end(), [&](const auto& c) { return c.id == capture.id; });
        // A new capture goes to the end and a known one keeps its place, so updates do not reorder
        // the list. The result is the whole list, with the captures of every account.
        if (stored == queue.end()) {
            queue.push_back(capture);
        } else {
            // Work of another account stops as if cancelled.
            if (stored->accountID != capture.accountID)
                throw KestraneFoundation::CancellationError();
            // Both this check and the one on the account come before the entry is replaced and the
            // list written, so a refused update leaves the file unchanged. A capture stored
            // without a plan accepts any first plan.
            if (stored->recordingPlan)
                stored->recordingPlan->validateSuccessor(capture.recordingPlan);
            *stored = capture;
        }
        writeQueue(queue);
        return queue;
    });
    co_return co_await std::move(writing);
}

// Takes the capture off the list only; its folder stays until removeCaptureFiles or the orphan
// clean-up deletes it. An unknown id is no error.
QCoro::Task<std::vector<PendingCapture>> CaptureQueueStore::remove(QUuid id)
{
    auto writing = m_worker.run([this, id] {
        std::vector<PendingCapture> queue = readQueue();
        std::erase_if(queue, [&](const auto& c) { return c.id == id; });
        writeQueue(queue);
        return queue;
    });
    co_return co_await std::move(writing);
}

// Creates the folder when it is missing, so asking for a capture whose files were removed brings
// back an empty one. The upper-case name must match the one removeCaptureFiles builds.
QCoro::Task<QString> CaptureQueueStore::captureDirectory(QUuid id)
{
    auto making = m_worker.run([this, id] {
        return CaptureQueueStoreDetail::makePrivateFolder(
            QDir(capturesPath()).filePath(KestraneFoundation::upperUUIDString(id)));
    });
    co_return co_await std::move(making);
}

QCoro::Task<QString> CaptureQueueStore::retainedCaptureDirectory()
{
    auto making = m_worker.run([this] { return CaptureQueueStoreDetail::makePrivateFolder(capturesPath()); });
    co_return co_await std::move(making);
}

namespace CaptureQueueStoreDetail {

void removeEntry(const QFileInfo& entry)
{
    // isDir follows symbolic links, so the second test is needed: a link to a folder is removed as
    // a link, and the contents of the folder it points to are left alone.
    const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                             : QFile::remove(entry.filePath());
    if (!removed)
        throw FileAccessError(entry.filePath(), QStringLiteral("The item could not be deleted."));
}

} // namespace CaptureQueueStoreDetail

// Returns at once; the deletion runs later on the remover's thread. The same path may be queued
// twice, in which case the second run finds nothing and ends quietly.
void CaptureQueueStore::removeAside(const QString& path)
{
    m_remover->start([path] {
        const QFileInfo entry(path);
        // exists is false for a link whose target is gone, so such a link has to be asked about
        // separately or it would stay for ever.
        if (!entry.exists() && !entry.isSymLink())
            return;
        // An exception must not leave a thread pool job. After a failure the rest keeps its
        // ".removing-" name, by which removeOrphanedCaptureDirectories finds it again.
        try {
            CaptureQueueStoreDetail::removeEntry(entry);
        } catch (const std::exception&) {
            qCWarning(KestraneLog::capture()) << "Capture folder deletion incomplete; retried at next start";
        }
    });
}

// Done once the folder has been renamed, however large it is: the capture's own path is free from
// then on, while its disk space may be released later. A capture without files is no error.
QCoro::Task<void> CaptureQueueStore::removeCaptureFiles(QUuid id)
{
    auto removing = m_worker.run([this, id] {
        const QDir captures(capturesPath());
        const QString upper = KestraneFoundation::upperUUIDString(id);
        const QFileInfo entry(captures.filePath(upper));
        if (!entry.exists() && !entry.isSymLink())
            return;
        QString aside;
        // An earlier deletion of the same capture may still be under way or unfinished, so
        // ".removing-<id>" can be taken; the next tries are ".removing-<id>-1" and "-2".
        for (int n = 0;; ++n) {
            aside = captures.filePath(CaptureQueueStoreDetail::removingPrefix + upper
                                      + (n ? QStringLiteral("-%1").arg(n) : QString()));
            if (!QFileInfo::exists(aside) && !QFileInfo(aside).isSymLink())
                break;
        }
        if (::rename(QFile::encodeName(entry.filePath()).constData(), QFile::encodeName(aside).constData()) != 0) {
            // Not movable aside: delete it in place, as before.
            CaptureQueueStoreDetail::removeEntry(entry);
            return;
        }
        removeAside(aside);
    });
    co_await std::move(removing);
}

// Deletes the folder of any capture that keeping does not name. Folders carry no account, so the
// set must cover the captures of all accounts, not just the result of load for one of them.
QCoro::Task<void> CaptureQueueStore::removeOrphanedCaptureDirectories(QSet<QUuid> keeping)
{
    auto removing = m_worker.run([this, keeping] {
        const QDir captures(capturesPath());
        if (!captures.exists())
            return;
        // Folders a stopped process was deleting: their captures are done with.
        // Queued behind any deletion of this process, which may hold the same.
        const QStringList aside = captures.entryList({CaptureQueueStoreDetail::removingPrefix + QStringLiteral("*")},
                                                     QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : aside)
            removeAside(captures.filePath(name));
        // Comes after the ".removing-" folders, which were already given up and can go whatever
        // the lost list said.
        if (hasSetAsideQueue()) {
            qCWarning(KestraneLog::capture()) << "Orphaned capture clean-up skipped; a set-aside capture queue is kept";
            return;
        }
        const auto entries = captures.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        for (const QFileInfo& entry : entries) {
            const auto id = KestraneFoundation::parseUUID(entry.fileName());
            // A name that is not a UUID was not made by captureDirectory and is left alone.
            if (!id || keeping.contains(*id))
                continue;
            // The first entry that cannot be deleted ends the job with an error; the remaining
            // orphans wait for the next call.
            CaptureQueueStoreDetail::removeEntry(entry);
        }
    });
    co_await std::move(removing);
}

// Meant for a list that cannot even be read, where readQueue throws and leaves the file in place.
// The content is not examined, so a good list would be moved as well: call this only after loading
// has failed. False means there was no file.
QCoro::Task<bool> CaptureQueueStore::setUnreadableQueueAside()
{
    auto moving = m_worker.run([this] {
        if (!QFileInfo::exists(m_queuePath))
            return false;
        setQueueAside();
        return true;
    });
    co_return co_await std::move(moving);
}

// Hands out the text once per raised notice; several lists set aside before the call give a single
// notice. The flag lives in memory, so a notice not taken before the process ends is gone.
std::optional<QString> CaptureQueueStore::takeSetAsideNotice()
{
    QMutexLocker lock(&m_noticeMutex);
    if (!m_noticePending)
        return std::nullopt;
    m_noticePending = false;
    return setAsideNoticeText();
}

} // namespace KestraneMac
