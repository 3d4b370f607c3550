#include <KestraneFoundation/DiskFlushBatch.h>

#include <KestraneFoundation/AtomicFile.h>

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace KestraneFoundation {

void DiskFlushBatch::add(const QString& path)
{
    m_files.push_back(path);
    // Only a head start: the kernel is asked to begin writing the file out
    // without waiting for it or for the journal. Whatever fails here is found
    // and reported by the flush itself.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(fd);
    }
}

void DiskFlushBatch::flush()
{
    flushToDisk(m_files);
}

} // namespace KestraneFoundation
