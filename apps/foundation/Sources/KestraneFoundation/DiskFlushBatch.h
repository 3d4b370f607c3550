#pragma once

#include <QStringList>

namespace KestraneFoundation {

// Flushes a set of files written one after another to disk while the caller
// goes on writing the next ones. Each file added starts on its way to disk at
// once, without waiting; the flush at the end waits for each file in turn
// (by then mostly written, and committed to the journal together with the
// others by the first one's flush), then flushes the folders holding them.
//
// Flushing each file as it comes instead, several at a time, makes one
// journal commit after another that the writes of the next files wait for.
class DiskFlushBatch {
public:
    DiskFlushBatch() = default;
    DiskFlushBatch(const DiskFlushBatch&) = delete;
    DiskFlushBatch& operator=(const DiskFlushBatch&) = delete;

    // A file written whole and closed.
    void add(const QString& path);
    // Returns once every file added and its folder are on disk. Throws
    // FileWriteError when a file could not be opened or flushed, or is gone.
    void flush();

private:
    QStringList m_files;
};

} // namespace KestraneFoundation
