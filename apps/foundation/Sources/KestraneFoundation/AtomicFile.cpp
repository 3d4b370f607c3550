#include <KestraneFoundation/AtomicFile.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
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

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    writeFileAtomically(path, [&](FileSink& sink) { sink.write(bytes); });
}

} // namespace KestraneFoundation
