/*
 * Writes files to a temporary folder, adds their paths to a DiskFlushBatch and checks how flush
 * reports on them. Twenty files that are present pass without an exception, while a file removed
 * after it was added must surface as a FileWriteError naming it.
 */
#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/DiskFlushBatch.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Closes the file before returning its path, so the 100000 bytes have left QFile's own buffer by
// the time the batch gets it.
QString diskFlushBatchWrite(const KestraneTestSupport::TemporaryFolder& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(100000, 'x'));
    file.close();
    return path;
}

} // namespace

TEST(DiskFlushBatch, FlushesWhatWasAddedAndReportsAFileThatWentMissing)
{
    KestraneTestSupport::TemporaryFolder folder;
    {
        KestraneFoundation::DiskFlushBatch batch;
        for (int n = 0; n < 20; ++n)
            batch.add(diskFlushBatchWrite(folder, QStringLiteral("kept-%1.wav").arg(n)));
        EXPECT_NO_THROW(batch.flush());
    }
    {
        KestraneFoundation::DiskFlushBatch batch;
        batch.add(diskFlushBatchWrite(folder, QStringLiteral("one.wav")));
        const QString gone = diskFlushBatchWrite(folder, QStringLiteral("gone.wav"));
        batch.add(gone);
        // The file still existed when it was added, and both add calls stand outside the try, so
        // the error has to come from flush.
        QFile::remove(gone);
        try {
            batch.flush();
            FAIL() << "a missing file was flushed";
        } catch (const KestraneFoundation::FileWriteError& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("gone.wav")));
        }
    }
    // Given up before its flush (an export that failed half-way), a batch
    // ends without flushing, and one given nothing flushes nothing.
    {
        KestraneFoundation::DiskFlushBatch batch;
        batch.add(diskFlushBatchWrite(folder, QStringLiteral("left.wav")));
    }
    KestraneFoundation::DiskFlushBatch empty;
    EXPECT_NO_THROW(empty.flush());
}
