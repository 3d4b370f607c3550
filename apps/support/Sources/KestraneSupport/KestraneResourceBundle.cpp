/*
 * Looks for the resource bundle folder by trying a list of root folders in order. The roots come
 * from the caller or are worked out from the main bundle and the program's first argument, and the
 * first root with a usable folder wins. The disk is searched again on each call.
 */
#include "KestraneResourceBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <set>

namespace KestraneResourceBundle {

QStringList defaultSearchRoots(const KestranePlatform::ApplicationBundle& mainBundle,
                               const QStringList& loadedExecutables, const QString& firstArgument)
{
    QStringList roots;
    if (const auto resources = mainBundle.resourcesPath())
        roots.append(*resources);
    roots.append(mainBundle.bundlePath());

    QStringList executables;
    if (const auto exe = mainBundle.executablePath())
        executables.append(*exe);
    executables.append(loadedExecutables);
    // A relative argument is left out, since its meaning would depend on the current folder.
    if (firstArgument.startsWith(QLatin1Char('/')))
        executables.append(firstArgument);

    for (const QString& executable : executables) {
        QString folder = QFileInfo(executable).path();
        for (int level = 0; level < 5; ++level) {
            roots.append(folder);
            const QString parent = QFileInfo(folder).path();
            // The file system root is its own parent, so a shallow path stops early: "/a/b/tool"
            // gives "/a/b", "/a" and "/".
            if (parent == folder)
                break;
            folder = parent;
        }
    }

    QStringList unique;
    std::set<QString> seen;
    for (const QString& root : roots) {
        // Compares cleaned paths but keeps the root as first written, so "/a/" followed by "/a"
        // leaves just "/a/".
        if (seen.insert(QDir::cleanPath(root)).second)
            unique.append(root);
    }
    return unique;
}

std::optional<QString> resolve(const std::optional<QStringList>& searchRoots)
{
    QStringList roots;
    // An empty list is not the same as no list: it searches nothing and finds nothing.
    if (searchRoots) {
        roots = *searchRoots;
    } else {
        const QStringList arguments = QCoreApplication::arguments();
        roots = defaultSearchRoots(KestranePlatform::ApplicationBundle::main(), {},
                                   arguments.isEmpty() ? QString() : arguments.first());
    }
    for (const QString& root : roots) {
        const QString candidate = QDir(root).filePath(QLatin1String(bundleName));
        const QFileInfo info(candidate);
        // Something that is not a readable folder cannot be opened as a bundle.
        if (info.exists() && info.isDir() && info.isReadable() && info.isExecutable())
            return candidate;
    }
    return std::nullopt;
}

} // namespace KestraneResourceBundle
