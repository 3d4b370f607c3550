#include <KestraneFoundation/AtomicFile.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace KestraneFoundation {

namespace {

[[noreturn]] void fail(const QString& what, int error)
{
    throw FileWriteError((what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error))).toStdString());
}

// A file descriptor closed when it goes out of scope.
struct AtomicFileDescriptor {
    int fd = -1;
    explicit AtomicFileDescriptor(int descriptor) : fd(descriptor) {}
    AtomicFileDescriptor(const AtomicFileDescriptor&) = delete;
    AtomicFileDescriptor& operator=(const AtomicFileDescriptor&) = delete;
    ~AtomicFileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Closes it now, reporting the error that a close can bring.
    int close()
    {
        const int result = ::close(fd);
        fd = -1;
        return result;
    }
};

FileIdentity atomicFileIdentity(const struct stat& info)
{
    const auto ns = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + static_cast<std::int64_t>(time.tv_nsec);
    };
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::int64_t>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
}

// The spare named `name` in `folder`, open for writing from its start, 0600:
// the one there when it is a plain file of this user's with no other name,
// otherwise a new one in its place; `info` as fstat saw it. -1 when no spare
// can be had.
int atomicFileOpenSpare(int folder, const QByteArray& name, struct stat& info)
{
    // Not blocking: a pipe in its place must not hold the writer up (for a
    // plain file the flag changes nothing).
    int fd = ::openat(folder, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid())) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT)
            return -1;
        fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
    }
    // Owner-only, whatever the umask or an earlier hand made it.
    if ((info.st_mode & 07777) != 0600) {
        if (::fchmod(fd, 0600) != 0 || ::fstat(fd, &info) != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// The name of the spare kept beside a target named `fileName`.
QString atomicFileSpareName(const QString& fileName)
{
    return QStringLiteral(".") + fileName + QStringLiteral(".spare");
}

void syncDirectory(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void FileSink::write(const char* data, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("write failed"), errno);
        }
        done += n;
    }
}

void FileSink::write(const QByteArrayList& pieces)
{
    // As many pieces as one call takes, gathered by the system; a call that
    // writes part of them goes on from where it stopped.
    constexpr auto most = static_cast<std::size_t>(IOV_MAX);
    std::vector<iovec> vectors;
    vectors.reserve(std::min(static_cast<std::size_t>(pieces.size()), most));
    qsizetype next = 0;
    while (next < pieces.size()) {
        vectors.clear();
        for (; next < pieces.size() && vectors.size() < most; ++next) {
            const QByteArray& piece = pieces[next];
            if (!piece.isEmpty())
                vectors.push_back({const_cast<char*>(piece.constData()), static_cast<std::size_t>(piece.size())});
        }
        std::size_t first = 0;
        while (first < vectors.size()) {
            const ssize_t n = ::writev(m_fd, vectors.data() + first, static_cast<int>(vectors.size() - first));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(QStringLiteral("write failed"), errno);
            }
            auto done = static_cast<std::size_t>(n);
            while (first < vectors.size() && done >= vectors[first].iov_len) {
                done -= vectors[first].iov_len;
                ++first;
            }
            if (done > 0) {
                vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + done;
                vectors[first].iov_len -= done;
            }
        }
    }
}

int removeStaleTemporaries(const QString& path, std::chrono::seconds age)
{
    const QFileInfo target(path);
    const QString prefix = QLatin1Char('.') + target.fileName() + QLatin1Char('.');
    const QDir dir = target.absoluteDir();
    if (!dir.exists())
        return 0;
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-age.count());
    int removed = 0;
    for (const QFileInfo& entry : dir.entryInfoList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden)) {
        // mkstemp's six characters, nothing else.
        const QString suffix = entry.fileName().mid(prefix.size());
        const bool fromMkstemp = suffix.size() == 6 && std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
            return c.isLetterOrNumber() && c.unicode() < 128;
        });
        if (!fromMkstemp || entry.lastModified().toUTC() > cutoff)
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

void flushFileToDisk(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("cannot open %1").arg(path), errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0)
        fail(QStringLiteral("cannot flush %1").arg(path), error);
}

void flushFolderToDisk(const QString& folder)
{
    syncDirectory(folder);
}

void flushToDisk(const QStringList& files)
{
    QStringList folders;
    for (const QString& path : files) {
        flushFileToDisk(path);
        const QString folder = QFileInfo(path).absolutePath();
        if (!folders.contains(folder))
            folders.push_back(folder);
    }
    for (const QString& folder : folders)
        syncDirectory(folder);
}

void createPrivateDirectory(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir())
        return;
    const QString parent = QFileInfo(clean).path();
    if (parent != clean)
        createPrivateDirectory(parent);
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) != 0) {
        const int error = errno;
        // Made meanwhile by someone else is fine; a file in its place is not.
        if (error != EEXIST || !QFileInfo(clean).isDir())
            fail(QStringLiteral("cannot create folder %1").arg(clean), error);
    }
}

void writeFileAtomically(const QString& path, const std::function<void(FileSink&)>& produce)
{
    const QFileInfo target(path);
    const QString dir = target.absolutePath();
    createPrivateDirectory(dir);

    QByteArray templ = QFile::encodeName(dir + QLatin1Char('/') + QLatin1Char('.') + target.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(templ.data()); // mode 0600
    if (fd < 0)
        fail(QStringLiteral("cannot create a temporary file in %1").arg(dir), errno);
    const auto discard = [&] {
        ::close(fd);
        ::unlink(templ.constData());
    };
    try {
        FileSink sink(fd);
        produce(sink);
    } catch (...) {
        discard();
        throw;
    }
    if (::fsync(fd) != 0) {
        const int e = errno;
        discard();
        fail(QStringLiteral("flush failed"), e);
    }
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(templ.constData());
        fail(QStringLiteral("close failed"), e);
    }
    if (::rename(templ.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        const int e = errno;
        ::unlink(templ.constData());
        fail(QStringLiteral("cannot replace %1").arg(path), e);
    }
    syncDirectory(dir);
}

QString spareFilePath(const QString& path)
{
    const QFileInfo target(path);
    return target.absolutePath() + QLatin1Char('/') + atomicFileSpareName(target.fileName());
}

std::optional<FileIdentity> fileIdentity(const QByteArray& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return std::nullopt;
    return atomicFileIdentity(info);
}

namespace {

// The folder of a target, locked for this writer, and the target's spare in
// it, open for writing; not ready when no spare can be had.
class AtomicFileSpareSlot {
public:
    explicit AtomicFileSpareSlot(const QString& path) : m_path(path)
    {
        const QFileInfo target(path);
        m_name = QFile::encodeName(target.fileName());
        m_spare = QFile::encodeName(atomicFileSpareName(target.fileName()));
        const QString dir = target.absolutePath();
        createPrivateDirectory(dir);
        m_folder.fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_folder.fd < 0)
            fail(QStringLiteral("cannot open %1").arg(dir), errno);
        // Two writers going over one spare at once would mix their bytes. The
        // lock goes with the folder's descriptor.
        int locked = 0;
        while ((locked = ::flock(m_folder.fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked == 0)
            m_file.fd = atomicFileOpenSpare(m_folder.fd, m_spare, m_info);
    }

    bool ready() const { return m_file.fd >= 0; }
    int fd() const { return m_file.fd; }
    // The spare as it was opened.
    FileIdentity spareIdentity() const { return atomicFileIdentity(m_info); }
    // What is at the target's name or the spare's, links not followed.
    std::optional<FileIdentity> identityOf(bool target) const
    {
        struct stat info {};
        if (::fstatat(m_folder.fd, (target ? m_name : m_spare).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return std::nullopt;
        return atomicFileIdentity(info);
    }

    // The spare, `length` bytes long, to disk and in the target's place.
    void finish(off_t length)
    {
        // A shorter version than the one written over leaves no tail of it
        // behind; a longer one or one as long is that long already.
        if (m_info.st_size > length && ::ftruncate(m_file.fd, length) != 0)
            fail(QStringLiteral("cannot size the spare of %1").arg(m_path), errno);
        if (::fsync(m_file.fd) != 0)
            fail(QStringLiteral("flush failed"), errno);
        if (m_file.close() != 0)
            fail(QStringLiteral("close failed"), errno);
        if (::renameat2(m_folder.fd, m_spare.constData(), m_folder.fd, m_name.constData(), RENAME_EXCHANGE) != 0) {
            // No target yet, or a file system that cannot exchange names: the
            // spare becomes the target, and the next write makes a new spare.
            const int e = errno;
            if ((e != ENOENT && e != EINVAL && e != ENOSYS && e != EOPNOTSUPP)
                || ::renameat(m_folder.fd, m_spare.constData(), m_folder.fd, m_name.constData()) != 0)
                fail(QStringLiteral("cannot replace %1").arg(m_path), errno);
        }
        ::fsync(m_folder.fd);
    }

private:
    QString m_path;
    QByteArray m_name;
    QByteArray m_spare;
    AtomicFileDescriptor m_folder{-1};
    AtomicFileDescriptor m_file{-1};
    struct stat m_info {};
};

// Where `now` first differs from `before`, both taken as their pieces
// joined; the length of the shorter when one begins the other. Pieces that
// are the very same bytes in memory are passed over without a look.
qsizetype atomicFileFirstDifference(const QByteArrayList& now, const QByteArrayList& before)
{
    qsizetype offset = 0;
    qsizetype a = 0, b = 0;       // pieces
    qsizetype inA = 0, inB = 0;   // bytes into them
    while (a < now.size() && b < before.size()) {
        const QByteArray& x = now[a];
        const QByteArray& y = before[b];
        const qsizetype n = std::min(x.size() - inA, y.size() - inB);
        const char* p = x.constData() + inA;
        const char* q = y.constData() + inB;
        if (p != q) {
            // Page by page with the library's compare, then in the page that
            // differs block by block, and byte by byte only in the block that
            // differs: a byte loop over a whole page costs more than the
            // write it spares.
            constexpr qsizetype page = 4096;
            constexpr qsizetype block = 64;
            for (qsizetype at = 0; at < n; at += page) {
                const qsizetype length = std::min(page, n - at);
                if (std::memcmp(p + at, q + at, static_cast<std::size_t>(length)) == 0)
                    continue;
                for (qsizetype in = at; in < at + length; in += block) {
                    const qsizetype size = std::min(block, at + length - in);
                    if (std::memcmp(p + in, q + in, static_cast<std::size_t>(size)) != 0)
                        return offset + in + (std::mismatch(p + in, p + in + size, q + in).first - (p + in));
                }
            }
        }
        offset += n;
        inA += n;
        inB += n;
        if (inA == x.size()) {
            ++a;
            inA = 0;
        }
        if (inB == y.size()) {
            ++b;
            inB = 0;
        }
    }
    return offset;
}

// The pieces from byte `from` of their join on.
QByteArrayList atomicFilePiecesFrom(const QByteArrayList& pieces, qsizetype from)
{
    QByteArrayList tail;
    qsizetype offset = 0;
    for (const QByteArray& piece : pieces) {
        if (offset + piece.size() > from)
            tail.push_back(offset >= from ? piece : piece.sliced(from - offset));
        offset += piece.size();
    }
    return tail;
}

} // namespace

void writeFileThroughSpare(const QString& path, const std::function<void(FileSink&)>& produce)
{
    AtomicFileSpareSlot slot(path);
    if (!slot.ready()) {
        writeFileAtomically(path, produce);
        return;
    }
    FileSink sink(slot.fd());
    produce(sink);
    const off_t length = ::lseek(slot.fd(), 0, SEEK_CUR);
    if (length < 0)
        fail(QStringLiteral("cannot size the spare of %1").arg(path), errno);
    slot.finish(length);
}

SpareWrite writeFileThroughSpare(const QString& path, const QByteArrayList& pieces, const FileVersion* target,
                                 const FileVersion* spare)
{
    qsizetype length = 0;
    for (const QByteArray& piece : pieces)
        length += piece.size();
    AtomicFileSpareSlot slot(path);
    if (!slot.ready()) {
        writeFileAtomically(path, [&](FileSink& sink) { sink.write(pieces); });
        const auto written = fileIdentity(QFile::encodeName(path));
        return {written.value_or(FileIdentity{}), std::nullopt};
    }
    // The spare still holds what the caller says: only the pages from the
    // first byte that differs need writing.
    qsizetype from = 0;
    if (spare && slot.spareIdentity() == spare->identity) {
        constexpr qsizetype page = 4096;
        from = atomicFileFirstDifference(pieces, spare->pieces) / page * page;
    }
    if (from > 0 && ::lseek(slot.fd(), static_cast<off_t>(from), SEEK_SET) != static_cast<off_t>(from))
        fail(QStringLiteral("cannot seek in the spare of %1").arg(path), errno);
    FileSink sink(slot.fd());
    sink.write(from > 0 ? atomicFilePiecesFrom(pieces, from) : pieces);
    // The target as it is now, which the exchange makes the spare.
    const std::optional<FileIdentity> previous = slot.identityOf(true);
    slot.finish(static_cast<off_t>(length));

    SpareWrite result;
    result.target = slot.identityOf(true).value_or(FileIdentity{});
    // The exchange changes the files' times of change, nothing else: the
    // spare holds the target the caller knew when it is that same file.
    const std::optional<FileIdentity> now = slot.identityOf(false);
    if (target && previous && *previous == target->identity && now && now->device == previous->device
        && now->inode == previous->inode && now->size == previous->size && now->modifiedNs == previous->modifiedNs)
        result.spare = FileVersion{target->pieces, *now};
    return result;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    writeFileAtomically(path, [&](FileSink& sink) { sink.write(bytes); });
}

} // namespace KestraneFoundation
