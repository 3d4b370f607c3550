#include <KestraneFoundation/DiskFlushBatch.h>

#include <KestraneFoundation/AtomicFile.h>

#include <QFileInfo>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace KestraneFoundation {

struct DiskFlushBatch::Flushes {
    // Enough flushes at once for the file system to commit them together.
    static constexpr int threads = 4;

    QThreadPool pool;
    std::mutex lock;
    std::optional<std::string> failure; // the first one

    Flushes() { pool.setMaxThreadCount(threads); }

    void flush(const QString& path)
    {
        try {
            flushFileToDisk(path);
        } catch (const FileWriteError& error) {
            const std::lock_guard guard(lock);
            if (!failure)
                failure = error.what();
        }
    }
};

DiskFlushBatch::DiskFlushBatch() : m_flushes(std::make_unique<Flushes>()) {}

DiskFlushBatch::~DiskFlushBatch()
{
    m_flushes->pool.clear();
    m_flushes->pool.waitForDone();
}

void DiskFlushBatch::add(const QString& path)
{
    m_files.push_back(path);
    m_flushes->pool.start([flushes = m_flushes.get(), path] { flushes->flush(path); });
}

void DiskFlushBatch::flush()
{
    m_flushes->pool.waitForDone();
    if (m_flushes->failure)
        throw FileWriteError(*m_flushes->failure);
    QStringList folders;
    for (const QString& path : m_files) {
        // Flushed, then removed: not on disk after all.
        const QFileInfo file(path);
        if (!file.exists())
            throw FileWriteError(
                (QStringLiteral("cannot open %1: ").arg(path) + QString::fromLocal8Bit(std::strerror(ENOENT))).toStdString());
        if (!folders.contains(file.absolutePath()))
            folders.push_back(file.absolutePath());
    }
    for (const QString& folder : folders)
        flushFolderToDisk(folder);
}

} // namespace KestraneFoundation
