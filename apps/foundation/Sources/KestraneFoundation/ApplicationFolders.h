#pragma once

#include <QString>

namespace KestraneFoundation {

// "Kestrane" for the production build, "Kestrane Local" for the local build,
// "Kestrane Dev" for any other identifier or none.
QString applicationFolderName(const QString& bundleIdentifier);

// Where the application-support folder of a build lies; nothing is created.
QString applicationSupportPath(const QString& bundleIdentifier);

// The application-support and caches folders of a build, created 0700 when
// missing. Throws FileWriteError when they cannot be created.
QString applicationSupportDirectory(const QString& bundleIdentifier);
QString cachesDirectory(const QString& bundleIdentifier);

// The user's own application-support and caches roots (no application folder).
QString userApplicationSupportRoot();
QString userCachesRoot();

} // namespace KestraneFoundation
