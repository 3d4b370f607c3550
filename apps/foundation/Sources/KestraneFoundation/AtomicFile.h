#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace KestraneFoundation {

class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Receives the bytes of a file being written; throws FileWriteError on failure.
class FileSink {
public:
    explicit FileSink(int fd) : m_fd(fd) {}
    void write(const char* data, qsizetype size);
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    // The pieces one after another, as if joined, without joining them.
    void write(const QByteArrayList& pieces);

private:
    int m_fd;
};

// Whole-file atomic writes: a temporary file beside the target (created 0600),
// written, flushed to disk, then renamed over the target, and the folder
// flushed. Missing parent folders are created 0700. A failure at any point
// leaves the old file as it was and no temporary file behind.
void writeFileAtomically(const QString& path, const QByteArray& bytes);
void writeFileAtomically(const QString& path, const std::function<void(FileSink&)>& produce);

// Removes the temporaries that writeFileAtomically leaves beside `path` when
// its writer dies mid-write (".<name>.XXXXXX"), once they were last written
// longer than `age` ago: a younger one may belong to a writer still at work.
// Returns how many were removed; never throws.
int removeStaleTemporaries(const QString& path, std::chrono::seconds age = std::chrono::minutes(10));

// Flushes files written without a flush of their own to disk, then the
// folders holding them, so a set of files costs about one flush instead of
// one each. Throws FileWriteError when a file cannot be opened or flushed.
void flushToDisk(const QStringList& files);
// One file written without a flush of its own, to disk; throws FileWriteError
// as flushToDisk does. Its folder is left to the caller.
void flushFileToDisk(const QString& path);
// A folder's entries to disk, as far as the system allows; never throws.
void flushFolderToDisk(const QString& folder);

// Creates the folder and any missing parents with mode 0700. Existing folders
// keep their mode. Throws FileWriteError on failure.
void createPrivateDirectory(const QString& path);

} // namespace KestraneFoundation
