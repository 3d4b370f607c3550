#pragma once

#include <KestraneFoundation/BuildSettings.h>

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <optional>

// The names that join a build of the application, its Chrome native host, the
// extensions allowed to call that host and the notification that carries
// speaker observations from the helper to the application. Both executables
// compile this, so they cannot disagree.
namespace KestraneMeetBridgeCore::KestraneMeetBridgeContract {

namespace Settings = KestraneFoundation::BuildSettings;

inline constexpr QLatin1String productionBundleIdentifier{Settings::productionBundleIdentifier};
inline constexpr QLatin1String developmentBundleIdentifier{Settings::developmentBundleIdentifier};
inline constexpr QLatin1String localBundleIdentifier{Settings::localBundleIdentifier};

inline constexpr QLatin1String productionNativeHostName{Settings::productionNativeHostName};
inline constexpr QLatin1String developmentNativeHostName{Settings::developmentNativeHostName};
inline constexpr QLatin1String localNativeHostName{Settings::localNativeHostName};

inline constexpr QLatin1String chromeWebStoreExtensionID{Settings::chromeWebStoreExtensionID};
inline constexpr QLatin1String developmentExtensionID{Settings::developmentExtensionID};
inline constexpr QLatin1String localExtensionID{Settings::localExtensionID};

inline constexpr QLatin1String productionExtensionOrigin{Settings::productionExtensionOrigin};
inline constexpr QLatin1String developmentExtensionOrigin{Settings::developmentExtensionOrigin};
inline constexpr QLatin1String localExtensionOrigin{Settings::localExtensionOrigin};
inline constexpr QLatin1String legacyProductionExtensionOrigin{Settings::legacyProductionExtensionOrigin};

inline constexpr QLatin1String payloadUserInfoKey{"payload"};

// The build whose application receives this extension's observations, or none
// when the origin is not accepted. Comparisons are exact.
std::optional<QString> targetBundleIdentifier(const std::optional<QString>& extensionOrigin,
    const std::optional<QString>& containingApplicationBundleIdentifier);

bool allowsExtensionOrigin(const std::optional<QString>& origin);

// Production and local map to their own values; every other identifier,
// unknown ones included, is the development build.
QString nativeHostName(const QString& bundleIdentifier);
QStringList allowedExtensionOrigins(const QString& bundleIdentifier);
QString distributedNotification(const QString& bundleIdentifier);

} // namespace KestraneMeetBridgeCore::KestraneMeetBridgeContract
