#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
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

// A file as stat sees it: which file it is, its size and its times. Two
// looks that agree saw the same file, unchanged between them.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of what is at `path` (the name as the system takes it,
// links not followed); none when nothing can be seen there.
std::optional<FileIdentity> fileIdentity(const QByteArray& path);

// The bytes a file holds, in pieces as they were written, and its identity
// from right after.
struct FileVersion {
    QByteArrayList pieces;
    FileIdentity identity;
};

// The same whole-file atomic write for a file rewritten often, which reuses
// the disk blocks of its previous version: the bytes go over a spare file
// beside the target (".<name>.spare", 0600), which is flushed and exchanged
// with the target in one step, and the folder flushed. The spare then holds
// the previous version, and the next write goes over it. Writing over blocks
// a file already has spares the file system allocating new ones and freeing
// the old, which for a large file costs more than the bytes. Writers of one
// folder take turns (an exclusive lock on the folder). A reader that opens
// the target by name sees one version whole, unless it is still reading when
// the second write after it begins (that one goes over the file it holds). A
// spare that is not a plain file of this user's alone (a link, a pipe, a file
// with a second name) is removed for a new one; where none can be had (a
// folder in its place) the write goes through a temporary file as
// writeFileAtomically's does, and where the file system cannot exchange two
// names the spare is renamed over the target. A failure leaves the target as
// it was.
void writeFileThroughSpare(const QString& path, const std::function<void(FileSink&)>& produce);

// What a write through the spare left: the new target's identity, and what
// the spare holds now when that is known (the target's previous version, when
// the caller knew it and it was still that file).
struct SpareWrite {
    FileIdentity target;
    std::optional<FileVersion> spare;
};
// writeFileThroughSpare for bytes in pieces, told what the target and the
// spare hold as far as the caller knows (none: unknown). When the spare is
// still the file `spare` describes, only its pages from the first byte that
// differs on are written, so a version that differs from the one before last
// near its end costs about the bytes that differ. A file that is no longer
// the one described is written whole.
SpareWrite writeFileThroughSpare(const QString& path, const QByteArrayList& pieces, const FileVersion* target,
                                 const FileVersion* spare);

// The spare that writeFileThroughSpare keeps beside `path`.
QString spareFilePath(const QString& path);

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
