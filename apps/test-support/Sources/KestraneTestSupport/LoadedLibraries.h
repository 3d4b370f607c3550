#pragma once

#include <QByteArray>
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
