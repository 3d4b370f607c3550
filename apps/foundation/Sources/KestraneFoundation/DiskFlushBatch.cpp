#include <KestraneFoundation/DiskFlushBatch.h>

#include <KestraneFoundation/AtomicFile.h>

#include <QFile>
#include <QThreadPool>

#include <fcntl.h>
#include <unistd.h>

namespace KestraneFoundation {

DiskFlushBatch::DiskFlushBatch() : m_writeback(std::make_unique<QThreadPool>())
{
    m_writeback->setMaxThreadCount(1);
}

DiskFlushBatch::~DiskFlushBatch()
{
    stopWriteback();
}

void DiskFlushBatch::add(const QString& path)
{
    m_files.push_back(path);
    // Only a head start: the kernel is asked to begin writing the file out,
    // and whatever fails here is found and reported by the flush itself.
    m_writeback->start([native = QFile::encodeName(path)] {
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            ::close(fd);
        }
    });
}

void DiskFlushBatch::flush()
{
    stopWriteback();
    flushToDisk(m_files);
}

// Files still waiting for their head start get none: the flush writes them.
void DiskFlushBatch::stopWriteback()
{
    m_writeback->clear();
    m_writeback->waitForDone();
}

} // namespace KestraneFoundation
