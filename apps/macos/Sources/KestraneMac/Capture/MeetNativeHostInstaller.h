#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <optional>

namespace KestranePlatform {
class ApplicationBundle;
}

// Writes the Chrome native-messaging host manifest of the running build, so
// that Chrome can start the bundled KestraneChromeBridge for the companion
// extension. Rewritten at every start so that it follows a moved bundle;
// failures are only logged.
namespace KestraneMac::MeetNativeHostInstaller {

inline constexpr QLatin1String helperRelativePath{"Contents/Helpers/KestraneChromeBridge"};
inline constexpr QLatin1String manifestDescription{"Kestrane Google Meet speaker labels"};

// The per-user host folders of Google Chrome (stable, beta and unstable) and
// Chromium.
QStringList manifestFolders(const QString& configurationFolder);

// The manifest for a build identity and the helper's absolute path.
QByteArray manifest(const QString& bundleIdentifier, const QString& helperPath);

// The running bundle, into the user's configuration folder (XDG_CONFIG_HOME,
// else ~/.config).
void install();

// A given bundle, into a given configuration folder.
void install(const KestranePlatform::ApplicationBundle& bundle, const QString& configurationFolder);

} // namespace KestraneMac::MeetNativeHostInstaller
