#pragma once

#include <QStringList>

#include <memory>

namespace KestraneFoundation {

// Flushes a set of files written one after another to disk while the caller
// goes on writing the next ones. Each file added is flushed at once on the
// batch's own threads; the flush at the end waits for what is still under
// way, the backlog several files at a time (the file system commits
// concurrent flushes together), then flushes the folders holding them.
class DiskFlushBatch {
public:
    DiskFlushBatch();
    // Waits for the flushes under way; files not flushed yet stay as they are.
    ~DiskFlushBatch();
    DiskFlushBatch(const DiskFlushBatch&) = delete;
    DiskFlushBatch& operator=(const DiskFlushBatch&) = delete;

    // A file written whole and closed.
    void add(const QString& path);
    // Returns once every file added and its folder are on disk. Throws
    // FileWriteError when a file could not be opened or flushed, or is gone.
    void flush();

private:
    struct Flushes;

    QStringList m_files;
    std::unique_ptr<Flushes> m_flushes;
};

} // namespace KestraneFoundation
