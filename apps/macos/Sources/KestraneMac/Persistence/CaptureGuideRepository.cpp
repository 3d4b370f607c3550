/*
 * Keeps capture guides as JSON files in one folder per account and capture, with nothing cached in
 * memory between calls. An operation copies the root and the bound account into a job for the
 * worker, and the job turns them into a path with locate, reads what is stored and writes the
 * result back whole. Snapshots, presentations and sources are read leniently, so a damaged one
 * counts as absent. The queue of edits is read strictly, because treating a failed read as an
 * empty queue would let the next write drop edits. Bind an account with activate before any other
 * operation.
 */
#include <KestraneMac/Persistence/CaptureGuideRepository.h>

#include <KestraneMac/Models/FileAccessError.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneFoundation/ApplicationFolders.h>
#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/TextMetrics.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace KestraneMac {

namespace CaptureGuideRepositoryDetail {

using Queue = std::vector<CaptureGuidePendingMutation>;

const QString snapshotFile = QStringLiteral("snapshot.json");
const QString pendingFile = QStringLiteral("pending.json");
const QString presentationFile = QStringLiteral("presentation.json");

// The file of a capture under the bound account; its folder is created.
QString locate(const QString& root, const std::optional<QString>& account, const QString& captureID, const QString& relative)
{
    // Checked inside the job and before any folder is made, so a call without an account leaves no
    // trace on disk.
    if (!account)
        throw CaptureGuideError::inactive();
    // Both ids are hashed, so whatever characters they contain, they cannot add path levels or
    // form an invalid file name.
    const QString path = QDir(root).filePath(CaptureGuideFileRepository::safeName(*account) + QLatin1Char('/')
                                             + CaptureGuideFileRepository::safeName(captureID) + QLatin1Char('/') + relative);
    // Taken from the full path rather than from the capture's folder, because relative may hold a
    // folder of its own: "sources/<hash>.json" needs the sources folder as well. Reads pass
    // through here too, so asking for an unknown capture also creates its folder.
    const QString folder = QFileInfo(path).absolutePath();
    try {
        KestraneFoundation::createPrivateDirectory(folder);
    } catch (const KestraneFoundation::FileWriteError& error) {
        throw FileAccessError(folder, QString::fromUtf8(error.what()));
    }
    return path;
}

QString sourceFile(const QString& sourceID)
{
    return QStringLiteral("sources/") + CaptureGuideFileRepository::safeName(sourceID) + QStringLiteral(".json");
}

// The bytes of a file, or none when there is no file.
std::optional<QByteArray> readBytes(const QString& path)
{
    // A missing file gives none while a failed read throws. readQueue depends on the difference:
    // only a missing file may stand for an empty queue.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileAccessError(path, file.errorString());
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error. Without this check a cut-off queue would go
    // on to the decoder and be moved aside as corrupt, although the file itself may be intact.
    if (file.error() != QFileDevice::NoError)
        throw FileAccessError(path, file.errorString());
    return bytes;
}

// A stored record that cannot be read or decoded counts as none.
template <class T>
std::optional<T> readLenient(const QString& path)
{
    // Covers only the read and the decoding. Callers evaluate locate as the argument, before this
    // function is entered, so a missing account or a folder that cannot be made still reaches them
    // as an error.
    try {
        const auto bytes = readBytes(path);
        if (!bytes)
            return std::nullopt;
        return KestraneFoundation::decodeJSONBytes<T>(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    try {
        KestraneFoundation::writeFileAtomically(path, bytes);
    } catch (const KestraneFoundation::FileWriteError& error) {
        throw FileAccessError(path, QString::fromUtf8(error.what()));
    }
}

// Renames within the same folder, so the bytes are kept without being copied. The stamp counts
// whole seconds, hence the number after it: two queues set aside in the same second end in
// "-1.json" and "-2.json".
void setQueueAside(const QString& path, const std::string& reason)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString folder = QFileInfo(path).absolutePath();
    QString target;
    for (int n = 1;; ++n) {
        target = QDir(folder).filePath(QStringLiteral("pending.corrupt-%1-%2.json").arg(stamp).arg(n));
        // rename replaces an existing target without complaint, so a free name has to be found
        // first or an earlier set-aside queue would be lost.
        if (!QFileInfo::exists(target))
            break;
    }
    // Throwing here keeps readQueue from returning an empty queue while the undecodable file is
    // still in place, where the next write would replace it.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        throw FileAccessError(path, QString::fromLocal8Bit(std::strerror(errno)));
    qCWarning(KestraneLog::sync()).noquote() << "Capture guide queue could not be decoded and was moved aside; path="
                                                    + QFileInfo(target).fileName() + QStringLiteral(" error=")
                                                    + QString::fromStdString(reason);
}

// Only a decoding error sets the file aside; read errors pass through and leave it where it is. As
// the reading operations come through here too, even projection can rename the file.
Queue readQueue(const QString& path)
{
    const auto bytes = readBytes(path);
    if (!bytes)
        return {};
    try {
        return KestraneFoundation::decodeJSONBytes<Queue>(*bytes);
    } catch (const KestraneFoundation::JSONDecodingError& error) {
        setQueueAside(path, error.what());
        return {};
    }
}

// An empty queue is stored as no file at all, which readQueue turns back into an empty queue.
void writeQueue(const QString& path, const Queue& queue)
{
    if (!queue.empty()) {
        writeBytes(path, KestraneFoundation::encodeJSONBytes(queue));
        return;
    }
    // QFile::remove reports failure for a missing file, so without the first test
    // retryFailedChanges would fail for a capture that has no queued edits.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw FileAccessError(path, QStringLiteral("The file could not be removed."));
}

void removeEntries(Queue& queue, const QString& operationID)
{
    std::erase_if(queue, [&](const CaptureGuidePendingMutation& e) { return e.mutation.operationId == operationID; });
}

} // namespace CaptureGuideRepositoryDetail

namespace Detail = CaptureGuideRepositoryDetail;

// Only puts the path together: base "/b" and name "App" give "/b/App/CaptureGuides". Folders are
// made later, by locate.
CaptureGuideFileRepository::CaptureGuideFileRepository(std::optional<QString> baseDirectory,
                                                       const QString& applicationSupportDirectoryName,
                                                       KestraneFoundation::Clock clock)
    : m_root(QDir(QDir(baseDirectory.value_or(KestraneFoundation::userApplicationSupportRoot()))
                      .filePath(applicationSupportDirectoryName))
                 .filePath(QStringLiteral("CaptureGuides")))
    , m_clock(std::move(clock))
{
}

// Lower-casing comes before hashing, so "AB1" and "ab1" lead to the same file. Changing either
// step would cut off everything already stored.
QString CaptureGuideFileRepository::safeName(const QString& id)
{
    return KestraneFoundation::sha256Hex(id.toLower());
}

// Affects later calls only: a job already queued keeps the account it copied and still writes to
// that account's folder. The member has no lock, so calls to this method, deactivate and the
// operations must not overlap on different threads.
void CaptureGuideFileRepository::activate(const QString& accountID) { m_accountID = accountID; }

// The files stay on disk and are found again when the same account is activated.
void CaptureGuideFileRepository::deactivate() { m_accountID.reset(); }

QCoro::Task<CaptureGuideProjection> CaptureGuideFileRepository::projection(QString captureID)
{
    // The three files are read in one job, so no write of another operation can fall between them
    // and pair a new snapshot with an old queue.
    auto work = m_worker.run([root = m_root, account = m_accountID, id = captureID.toLower()] {
        const auto snapshot = Detail::readLenient<CaptureGuideSnapshot>(Detail::locate(root, account, id, Detail::snapshotFile));
        const auto presentation =
            Detail::readLenient<CaptureGuidePresentation>(Detail::locate(root, account, id, Detail::presentationFile));
        const auto queue = Detail::readQueue(Detail::locate(root, account, id, Detail::pendingFile));
        return CaptureGuideProjection::make(snapshot, id, presentation.value_or(CaptureGuidePresentation{}), queue);
    });
    co_return co_await std::move(work);
}

// Gives the edits in the order they were enqueued, including those marked permanently failed, so
// callers have to look at each entry's state.
QCoro::Task<std::vector<CaptureGuidePendingMutation>> CaptureGuideFileRepository::pendingMutations(QString captureID)
{
    auto work = m_worker.run([root = m_root, account = m_accountID, id = captureID.toLower()] {
        return Detail::readQueue(Detail::locate(root, account, id, Detail::pendingFile));
    });
    co_return co_await std::move(work);
}

// Answers from the stored snapshot alone; queued edits do not count. None means either that no
// readable snapshot is stored or that no section holds the item. Unlike the capture id, the item
// id must match in case.
QCoro::Task<std::optional<std::int64_t>> CaptureGuideFileRepository::serverAnswerRevision(QString captureID, QString itemID)
{
    auto work = m_worker.run([root = m_root, account = m_accountID, id = captureID.toLower(), itemID]() -> std::optional<std::int64_t> {
        const auto snapshot = Detail::readLenient<CaptureGuideSnapshot>(Detail::locate(root, account, id, Detail::snapshotFile));
        if (!snapshot)
            return std::nullopt;
        for (const auto& section : snapshot->sections) {
            for (const auto& item : section.items) {
                if (item.id == itemID)
                    return item.answerRevision;
            }
        }
        return std::nullopt;
    });
    co_return co_await std::move(work);
}

// The result carries no address or lifetime, since cacheSource strips both before writing.
QCoro::Task<std::optional<CaptureGuideSource>> CaptureGuideFileRepository::cachedSource(QString captureID, QString sourceID)
{
    auto work = m_worker.run([root = m_root, account = m_accountID, id = captureID.toLower(), sourceID] {
        return Detail::readLenient<CaptureGuideSource>(Detail::locate(root, account, id, Detail::sourceFile(sourceID)));
    });
    co_return co_await std::move(work);
}

QCoro::Task<bool> CaptureGuideFileRepository::accept(CaptureGuideSnapshot snapshot, QString captureID)
{
    auto work = m_worker.run([root = m_root, account = m_accountID, id = captureID.toLower(), snapshot = std::move(snapshot)] {
        // Runs before locate, so a snapshot rejected here by an exception leaves neither folder
        // nor file behind.
        snapshot.validated(id);
        const QString path = Detail::locate(root, account, id, Detail::snapshotFile);
        const auto stored = Detail::readLenient<CaptureGuideSnapshot>(path);
        // An equal revision is refused too: with 7 stored, 6 and 7 return false and 8 is written.
        // A stored snapshot that cannot be decoded counts as none, so any revision replaces it.
        if (stored && stored->revision >= snapshot.revision)
            return false;
        Detail::writeBytes(path, KestraneFoundation::encodeJSONBytes(snapshot));
        return true;
    });
    co_return co_await std::move(work);
}

// Replaces the stored presentation without comparing anything: the last call wins.
QCoro::Task<void> CaptureGuideFileRepository::savePresentation(CaptureGuidePresentation presentation, QString captureID)
{
    auto work = m_worker.run([root = m_root, account = m_accountID, id = captureID.toLower(), presentation] {
        Detail::writeBytes(Detail::locate(root, account, id, Detail::presentationFile),
                           KestraneFoundation::encodeJSONBytes(presentation));
    });
    co_await std::move(work);
}

QCoro::Task<void> CaptureGuideFileRepository::cacheSource(CaptureGuideSource source)
{
    // The signed address and its lifetime are never kept on disk.
    source.url.reset();
    source.expiresInSeconds.reset();
    auto work = m_worker.run([root = m_root, account = m_accountID, source] {
        const QString path = Detail::locate(root, account, source.captureId.toLower(), Detail::sourceFile(source.sourceId));
        const auto stored = Detail::readLenient<CaptureGuideSource>(path);
        // Unlike accept, an equal revision is written again: with 5 stored, 4 is dropped while 5
        // and 6 are written.
        if (stored && stored->revision > source.revision)
            return;
        Detail::writeBytes(path, KestraneFoundation::encodeJSONBytes(source));
    });
    co_await std::move(work);
}

QCoro::Task<void> CaptureGuideFileRepository::enqueue(CaptureGuideMutation mutation)
{
    // Checked before a job exists, so a bad note fails without touching the disk. The length
    // counts what a reader sees as characters: an emoji built from several code points is one,
    // 4000 pass and 4001 do not. Other actions are not checked here.
    if (mutation.action == CaptureGuideMutationAction::note
        && (!mutation.text || mutation.text->isEmpty()
            || KestraneFoundation::graphemeClusterCount(*mutation.text) > maximumNoteLength))
        throw CaptureGuideError::invalidNote();
    // The clock is read at the call, so createdAt does not include the time the job waits for the
    // worker.
    auto work = m_worker.run([root = m_root, account = m_accountID, mutation = std::move(mutation), now = m_clock()] {
        const QString path = Detail::locate(root, account, mutation.captureId.toLower(), Detail::pendingFile);
        auto queue = Detail::readQueue(path);
        // A repeated operation id returns without an error and leaves the first entry as it is,
        // with its attempts and state. Sending a permanently failed edit again therefore does not
        // revive it; retryFailedChanges does.
        for (const auto& entry : queue) {
            if (entry.mutation.operationId == mutation.operationId)
                return;
        }
        CaptureGuidePendingMutation entry;
        entry.mutation = mutation;
        entry.createdAt = now;
        queue.push_back(std::move(entry));
        Detail::writeQueue(path, queue);
    });
    co_await std::move(work);
}

// An unknown operation id is no error: the queue is written back unchanged. Completing the last
// edit removes the file.
QCoro::Task<void> CaptureGuideFileRepository::markCompleted(QString captureID, QString operationID)
{
    auto work = m_worker.run([root = m_root, account = m_accountID, id = captureID.toLower(), operationID] {
        const QString path = Detail::locate(root, account, id, Detail::pendingFile);
        auto queue = Detail::readQueue(path);
        Detail::removeEntries(queue, operationID);
        Detail::writeQueue(path, queue);
    });
    co_await std::move(work);
}

QCoro::Task<void> CaptureGuideFileRepository::markAttempt(QString captureID, QString operationID,
                                                          std::optional<CaptureGuideFailureClass> failure)
{
    auto work = m_worker.run([root = m_root, account = m_accountID, id = captureID.toLower(), operationID, failure,
                              now = m_clock()] {
        const QString path = Detail::locate(root, account, id, Detail::pendingFile);
        auto queue = Detail::readQueue(path);
        for (auto& entry : queue) {
            if (entry.mutation.operationId != operationID)
                continue;
            entry.attempts += 1;
            entry.lastAttemptAt = now;
            // Passing a failure class makes the failure permanent. For an attempt that may be
            // repeated pass none: it is counted and dated, and the state stays as it was.
            if (failure) {
                entry.state = CaptureGuidePendingState::permanentlyFailed;
                entry.failureClass = failure;
            }
            // Written only when the entry was found, so an attempt reported after the edit was
            // completed or discarded changes nothing.
            Detail::writeQueue(path, queue);
            return;
        }
    });
    co_await std::move(work);
}

// Puts permanently failed edits back to pending in their old places in the queue. Their attempts
// and lastAttemptAt are kept, so the count goes on from the earlier tries.
QCoro::Task<void> CaptureGuideFileRepository::retryFailedChanges(QString captureID)
{
    auto work = m_worker.run([root = m_root, account = m_accountID, id = captureID.toLower()] {
        const QString path = Detail::locate(root, account, id, Detail::pendingFile);
        auto queue = Detail::readQueue(path);
        for (auto& entry : queue) {
            if (entry.state == CaptureGuidePendingState::permanentlyFailed) {
                entry.state = CaptureGuidePendingState::pending;
                entry.failureClass.reset();
            }
        }
        Detail::writeQueue(path, queue);
    });
    co_await std::move(work);
}

// On disk, discarding and completing are the same: the entry goes and the stored snapshot is not
// touched.
QCoro::Task<void> CaptureGuideFileRepository::discardChange(QString captureID, QString operationID)
{
    co_await markCompleted(std::move(captureID), std::move(operationID));
}

} // namespace KestraneMac
