// Stands in for the C library's fsync and fdatasync in the benchmark that
// links it: a definition in the executable comes before the C library's, for
// our static libraries as for the shared ones loaded with it. Each call is
// counted, then made as the system call itself.
#include "DurableWrites.h"

#include <atomic>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<std::uint64_t> flushCount{0};

} // namespace

extern "C" int fsync(int fd)
{
    flushCount.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    flushCount.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

std::uint64_t BenchDurableWrites::flushes()
{
    return flushCount.load(std::memory_order_relaxed);
}
