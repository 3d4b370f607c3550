// Peak memory of mixing two capture sources of ten minutes and of one hour,
// each mix in a fresh process: a streaming mix stays flat however long the
// recording.
#include "BenchSummary.h"
#include "AudioMixBenchSupport.h"

#include <KestraneMac/Capture/SpeechAudioMixer.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it is passed on so the child runs with the same
// environment.
extern char** environ;

namespace {

// Runs this program as a child that only mixes; answers its peak RSS in KiB.
long audioMixMemoryPeakOfChild(const char* self, const QString& first, const QString& second, const QString& output)
{
    // The encoded names need variables of their own, because the argument array holds bare
    // pointers into them and they must last until the spawn call.
    QByteArray a = QFile::encodeName(first), b = QFile::encodeName(second), o = QFile::encodeName(output);
    char* args[] = {const_cast<char*>(self), const_cast<char*>("--mix"), a.data(), b.data(), o.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, args, environ) != 0)
        return -1;
    int status = 0;
    rusage usage {};
    // A failed wait, a child ended by a signal and a nonzero exit code all give -1, which no real
    // peak can be.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    // Linux counts this field in KiB, which the divisions by 1024 in main rely on to print MiB.
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    // The child's five arguments are the program, the flag and three paths. This test has to come
    // first: without it the child would generate sources and start children of its own.
    if (argc == 5 && std::strcmp(argv[1], "--mix") == 0) {
        KestraneMac::SpeechAudioMixer::mixNow({{QFile::decodeName(argv[2]), 0}, {QFile::decodeName(argv[3]), 37.5}},
                                              QFile::decodeName(argv[4]));
        return 0;
    }
    QTemporaryDir dir;
    struct Run {
        int minutes;
        long peakKiB;
        double seconds;
    };
    // The order matters, because the report below takes index 0 as the ten-minute reference and
    // index 1 as the hour.
    Run runs[] = {{10, 0, 0}, {60, 0, 0}};
    for (auto& run : runs) {
        const QString first = dir.filePath(QStringLiteral("mic-%1.m4a").arg(run.minutes));
        const QString second = dir.filePath(QStringLiteral("sys-%1.m4a").arg(run.minutes));
        std::printf("generating two %d-minute AAC sources...\n", run.minutes);
        AudioMixBench::writeSpeechLikeSource(first, run.minutes, 180, 1);
        AudioMixBench::writeSpeechLikeSource(second, run.minutes, 260, 2);
        const auto start = std::chrono::steady_clock::now();
        // On Linux this path leads to the running program's own binary, so the child is found
        // whatever directory or name the benchmark was started with.
        run.peakKiB = audioMixMemoryPeakOfChild("/proc/self/exe", first, second,
                                                dir.filePath(QStringLiteral("capture-%1.m4a").arg(run.minutes)));
        // Covers starting the child, its mix and its exit, but not the writing of the sources.
        run.seconds = AudioMixBench::secondsSince(start);
        if (run.peakKiB < 0) {
            std::printf("the mix of %d minutes failed\n", run.minutes);
            return 1;
        }
        // The sources go before the next, longer pair is written, which limits the disk space in
        // use; the mixed files stay until the temporary directory is removed.
        QFile::remove(first);
        QFile::remove(second);
    }
    std::printf("peak RSS, ten-minute mix:   %8.1f MiB (%.1f s)\n", runs[0].peakKiB / 1024.0, runs[0].seconds);
    std::printf("peak RSS, one-hour mix:     %8.1f MiB (%.1f s)\n", runs[1].peakKiB / 1024.0, runs[1].seconds);
    // The sign is always printed: 61,440 KiB against 59,392 KiB shows as +2.0 MiB.
    std::printf("difference (reference: the ten-minute mix): %+.1f MiB (goal: within a few MiB)\n",
                (runs[1].peakKiB - runs[0].peakKiB) / 1024.0);
    // The goal is a difference, so the 4 is an amount in MiB and not a factor.
    BenchSummary::print("audio_mix_memory", runs[1].peakKiB / 1024.0, runs[0].peakKiB / 1024.0, "MiB",
                        BenchSummary::Goal::Difference, 4);
    return 0;
}
