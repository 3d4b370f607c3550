#include <KestraneFoundation/ExecutablePages.h>
#include <KestraneFoundation/HeapArenas.h>

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A resident share of the process from /proc/self/status, in KB: "RssAnon"
// (its heaps among it) or "RssFile" (the pages of mapped files, its
// executable among them).
long residentKB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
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

    const long before = residentKB("RssAnon");
    ASSERT_GT(before, 40 * 1024) << "the freed blocks should still be resident";
    KestraneFoundation::HeapArenas::releaseFree();
    const long after = residentKB("RssAnon");
    std::free(kept);
    EXPECT_LT(after, before - 32 * 1024) << "before " << before << " KB, after " << after << " KB";
}

TEST(ExecutablePages, ReleaseRelocationsHandsBackTheLoadersRecordsAndTheProgramRunsOn)
{
    // This program's classes over the libraries' virtual functions give it
    // relocation records over many pages, which the loader read before main.
    const long before = residentKB("RssFile");
    const std::size_t released = KestraneFoundation::ExecutablePages::releaseRelocations();
    const long after = residentKB("RssFile");
    ASSERT_GT(released, 0u);
    // Other threads of the program may bring in a few pages of their own
    // between the two readings: at least half of what was handed back is
    // gone from what the process holds.
    EXPECT_LE(after, before - long(released / 2048)) << "before " << before << " KB, after " << after << " KB, released "
                                                     << released;
    // The program ran on from the pages it still needs; a second call finds
    // the same records and hands them back again.
    EXPECT_EQ(KestraneFoundation::ExecutablePages::releaseRelocations(), released);
}
