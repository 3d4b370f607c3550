#pragma once

#include <QStringList>

#include <memory>

class QThreadPool;

namespace KestraneFoundation {

// Flushes a set of files written one after another to disk once they are all
// written, for about the cost of one flush (flushToDisk). Each file added
// starts on its way to disk at once, on a thread of the batch's own, while the
// caller goes on with the next; the flush at the end then finds most of the
// data written already instead of waiting for all of it.
class DiskFlushBatch {
public:
    DiskFlushBatch();
    // Waits for the thread; files not flushed stay as they are.
    ~DiskFlushBatch();
    DiskFlushBatch(const DiskFlushBatch&) = delete;
    DiskFlushBatch& operator=(const DiskFlushBatch&) = delete;

    // A file written whole and closed.
    void add(const QString& path);
    // Flushes every file added, then their folders. Throws FileWriteError
    // when a file cannot be opened or flushed.
    void flush();

private:
    void stopWriteback();

    QStringList m_files;
    std::unique_ptr<QThreadPool> m_writeback;
};

} // namespace KestraneFoundation
