#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace KestraneTestSupport {

// Whether a file whose path contains `fragment` is mapped into this process:
// a library or plugin it loaded ("/imageformats/", "libQt6WebEngineCore").
// Tests of what a start leaves unloaded run it in a fresh process (a death
// test in the "threadsafe" style re-runs the program with that test alone).
inline bool isLoadedLibrary(const QByteArray& fragment)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    return maps.readAll().contains(fragment);
}

} // namespace KestraneTestSupport

namespace KestraneTestSupport {

// Whether a thread of this process has the given name (as the kernel keeps
// it: its first 15 bytes), e.g. a QThread's object name.
inline bool hasThreadNamed(const QByteArray& name)
{
    const QByteArray kept = name.left(15);
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == kept)
            return true;
    }
    return false;
}

} // namespace KestraneTestSupport

namespace KestraneTestSupport {

// The body of a death test (run in a fresh process) of a library loaded on
// first use: exits 0 when the library named by `fragment` was not mapped before
// `use` ran, was after, and `use` answered true; prints the three to stderr
// ("before=0 after=1 used=1") for the test to match.
[[noreturn]] inline void exitWhetherLoadedByFirstUse(const QByteArray& fragment, const std::function<bool()>& use)
{
    const bool before = isLoadedLibrary(fragment);
    const bool used = use();
    const bool after = isLoadedLibrary(fragment);
    std::fprintf(stderr, "before=%d after=%d used=%d\n", before, after, used);
    std::fflush(stderr);
    std::_Exit(!before && after && used ? 0 : 1);
}

} // namespace KestraneTestSupport
