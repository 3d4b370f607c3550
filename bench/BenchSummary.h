#pragma once

// The one line per figure that bench/run_all.sh reads, printed besides each
// benchmark's own text:
//   BENCH <name> figure=<v> reference=<v> ratio=<v> unit=<unit> goal=<goal>
// <goal> is "ratio<=X" (figure / reference at most X), "figure<=X" (the figure
// itself at most X, in <unit>), "difference<=X" (figure - reference at most X)
// or "none" (printed for comparison only). Names are one word: letters,
// digits, '_' and '.'.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace BenchSummary {

enum class Goal { None, Ratio, Figure, Difference };

inline void print(const char* name, double figure, double reference, const char* unit, Goal goal = Goal::None,
                  double limit = 0)
{
    const double ratio = reference != 0 ? figure / reference : NAN;
    std::printf("BENCH %s figure=%.6g reference=%.6g ratio=%.4f unit=%s goal=", name, figure, reference, ratio, unit);
    switch (goal) {
    case Goal::None: std::printf("none\n"); break;
    case Goal::Ratio: std::printf("ratio<=%g\n", limit); break;
    case Goal::Figure: std::printf("figure<=%g\n", limit); break;
    case Goal::Difference: std::printf("difference<=%g\n", limit); break;
    }
    std::fflush(stdout);
}

inline void ratio(const char* name, double figure, double reference, const char* unit, double maxRatio)
{
    print(name, figure, reference, unit, Goal::Ratio, maxRatio);
}

// CPU time (user + system) so far, in seconds, of RUSAGE_SELF or RUSAGE_THREAD.
inline double cpuSecondsOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of every thread of this process so far.
inline double processCPUSeconds()
{
    return cpuSecondsOf(RUSAGE_SELF);
}

// CPU time of the calling thread alone so far.
inline double threadCPUSeconds()
{
    return cpuSecondsOf(RUSAGE_THREAD);
}

// Bytes this process has caused to be written to storage so far
// (/proc/self/io write_bytes); -1 when unreadable.
inline long long processWriteBytes()
{
    std::FILE* io = std::fopen("/proc/self/io", "r");
    if (!io)
        return -1;
    char line[128];
    long long bytes = -1;
    while (std::fgets(line, sizeof line, io)) {
        if (std::strncmp(line, "write_bytes:", 12) == 0) {
            bytes = std::atoll(line + 12);
            break;
        }
    }
    std::fclose(io);
    return bytes;
}

} // namespace BenchSummary
