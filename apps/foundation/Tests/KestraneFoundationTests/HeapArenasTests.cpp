#include <KestraneFoundation/HeapArenas.h>

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The process's resident anonymous memory (its heaps among it), in KB.
long residentAnonymousKB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

TEST(HeapArenas, ReleaseFreeGivesBackWhatABurstLeftFreeInsideTheHeap)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed blocks in its own quarantine, out of the C library's heap";
#endif
    // 48 MB in blocks small enough to come from the heap itself, written so
    // that they are resident, then a block after them that stays: the freed
    // blocks lie below it, where the heap cannot shrink on its own.
    constexpr std::size_t blockSize = 16 * 1024;
    constexpr std::size_t blocks = 48 * 1024 * 1024 / blockSize;
    std::vector<void*> burst;
    burst.reserve(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        void* block = std::malloc(blockSize);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5a, blockSize);
        burst.push_back(block);
    }
    void* kept = std::malloc(blockSize);
    std::memset(kept, 0x5a, blockSize);
    for (void* block : burst)
        std::free(block);

    const long before = residentAnonymousKB();
    ASSERT_GT(before, 40 * 1024) << "the freed blocks should still be resident";
    KestraneFoundation::HeapArenas::releaseFree();
    const long after = residentAnonymousKB();
    std::free(kept);
    EXPECT_LT(after, before - 32 * 1024) << "before " << before << " KB, after " << after << " KB";
}
