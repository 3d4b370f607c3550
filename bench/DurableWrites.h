#pragma once

// Counts this process's flushes to disk: every fsync and fdatasync call, of a
// file or of a folder, by any thread, from our code or a library's. The
// benchmark that wants the count builds bench/DurableWrites.cpp in; the calls
// still go on to the system as before.
#include <cstdint>

namespace BenchDurableWrites {

// Flushes to disk made so far.
std::uint64_t flushes();

} // namespace BenchDurableWrites
