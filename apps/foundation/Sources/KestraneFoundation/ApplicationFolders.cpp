/*
 * Builds each folder path from a per-user root and a name chosen by bundle identifier, so builds
 * keep their data apart. The two directory functions also create the folder, while the path
 * function touches nothing on disk.
 */
#include <KestraneFoundation/ApplicationFolders.h>
#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/BuildSettings.h>

#include <QStandardPaths>

namespace KestraneFoundation {

QString applicationFolderName(const QString& bundleIdentifier)
{
    if (bundleIdentifier == QLatin1String(BuildSettings::productionBundleIdentifier))
        return QStringLiteral("Kestrane");
    if (bundleIdentifier == QLatin1String(BuildSettings::localBundleIdentifier))
        return QStringLiteral("Kestrane Local");
    // An empty or misspelt identifier lands here too, and so never opens the production folder.
    return QStringLiteral("Kestrane Dev");
}

QString userApplicationSupportRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString userCachesRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

QString applicationSupportPath(const QString& bundleIdentifier)
{
    return userApplicationSupportRoot() + QLatin1Char('/') + applicationFolderName(bundleIdentifier);
}

QString applicationSupportDirectory(const QString& bundleIdentifier)
{
    const QString path = applicationSupportPath(bundleIdentifier);
    // Runs before the return, so a failure throws instead of handing back an unusable path.
    createPrivateDirectory(path);
    return path;
}

QString cachesDirectory(const QString& bundleIdentifier)
{
    const QString path = userCachesRoot() + QLatin1Char('/') + applicationFolderName(bundleIdentifier);
    createPrivateDirectory(path);
    return path;
}

} // namespace KestraneFoundation
