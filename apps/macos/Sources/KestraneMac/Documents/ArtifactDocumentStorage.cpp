#include <KestraneMac/Documents/ArtifactDocumentStorage.h>

#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/Hashing.h>

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace KestraneMac {

using KestraneDocuments::DocumentAddress;
using KestraneFoundation::sha256Hex;

namespace {

std::optional<QByteArray> readIfPresent(const QString& path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    return bytes;
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

ArtifactDocumentStorage::ArtifactDocumentStorage(QString accountID, QString baseDirectory)
    : m_root(QDir(baseDirectory).filePath(QStringLiteral("ArtifactDocuments/") + sha256Hex(accountID)))
    , m_queue(std::make_unique<QThreadPool>())
{
    // One worker: operations run one at a time, in the order they were asked for.
    m_queue->setMaxThreadCount(1);
    m_queue->setExpiryTimeout(30000);
}

ArtifactDocumentStorage::~ArtifactDocumentStorage()
{
    m_queue->waitForDone();
}

QString ArtifactDocumentStorage::folder(const DocumentAddress& address) const
{
    return m_root + QLatin1Char('/') + sha256Hex(address.artifactId) + QLatin1Char('/')
        + QString::fromLatin1(KestraneFoundation::wireString(address.role));
}

void ArtifactDocumentStorage::removeStaleTemporariesOnce(const DocumentAddress& address)
{
    if (m_cleanedFolders.contains(folder(address)))
        return;
    m_cleanedFolders.insert(folder(address));
    KestraneFoundation::removeStaleTemporaries(journalPath(address));
    KestraneFoundation::removeStaleTemporaries(cachePath(address));
}

QString ArtifactDocumentStorage::journalPath(const DocumentAddress& address) const
{
    return folder(address) + QStringLiteral("/journal-v1.json");
}

QString ArtifactDocumentStorage::cachePath(const DocumentAddress& address) const
{
    return folder(address) + QStringLiteral("/cache-v1.json");
}

template <class T>
QCoro::Task<T> ArtifactDocumentStorage::onQueue(std::function<T()> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    m_queue->start([promise, work = std::move(work)] {
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    if constexpr (std::is_void_v<T>)
        co_await future;
    else
        co_return co_await future;
}

QCoro::Task<std::optional<QByteArray>> ArtifactDocumentStorage::loadJournal(DocumentAddress address)
{
    std::function<std::optional<QByteArray>()> read = [this, address, path = journalPath(address)] {
        removeStaleTemporariesOnce(address);
        return readIfPresent(path);
    };
    co_return co_await onQueue(std::move(read));
}

QCoro::Task<void> ArtifactDocumentStorage::saveJournal(QByteArray data, DocumentAddress address)
{
    std::function<void()> write = [this, address, path = journalPath(address), data] {
        removeStaleTemporariesOnce(address);
        KestraneFoundation::writeFileAtomically(path, data);
    };
    co_await onQueue(std::move(write));
}

QCoro::Task<std::optional<QByteArray>> ArtifactDocumentStorage::loadCache(DocumentAddress address)
{
    std::function<std::optional<QByteArray>()> read = [this, address, path = cachePath(address)] {
        removeStaleTemporariesOnce(address);
        return readIfPresent(path);
    };
    co_return co_await onQueue(std::move(read));
}

QCoro::Task<void> ArtifactDocumentStorage::saveCache(QByteArray data, DocumentAddress address)
{
    std::function<void()> write = [this, address, path = cachePath(address), data] {
        removeStaleTemporariesOnce(address);
        KestraneFoundation::writeFileAtomically(path, data);
    };
    co_await onQueue(std::move(write));
}

QCoro::Task<void> ArtifactDocumentStorage::moveJournalAside(DocumentAddress address)
{
    std::function<void()> move = [path = journalPath(address), dir = folder(address)] {
        if (!QFileInfo::exists(path))
            return;
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        for (int n = 1;; ++n) {
            const QString target = QStringLiteral("%1/journal-v1.corrupt-%2-%3.json").arg(dir, stamp).arg(n);
            if (QFileInfo::exists(target))
                continue;
            if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
                throw KestraneFoundation::FileWriteError(
                    QStringLiteral("cannot move %1 aside: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
            syncFolder(dir);
            return;
        }
    };
    co_await onQueue(std::move(move));
}

} // namespace KestraneMac
