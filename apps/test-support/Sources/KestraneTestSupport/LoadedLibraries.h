#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>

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
