/*
 * Maps extension origins to builds, and builds to their host name, allowed origins and
 * notification name, from fixed strings and without state. targetBundleIdentifier decides which
 * origins are accepted, and allowsExtensionOrigin asks it instead of keeping a second list. The
 * notification name is built on nativeHostName, so an unknown identifier gets the development name
 * in both.
 */
#include <KestraneMeetBridgeCore/KestraneMeetBridgeContract.h>

namespace KestraneMeetBridgeCore::KestraneMeetBridgeContract {

std::optional<QString> targetBundleIdentifier(const std::optional<QString>& extensionOrigin,
    const std::optional<QString>& containingApplicationBundleIdentifier)
{
    if (!extensionOrigin)
        return std::nullopt;
    const QString& origin = *extensionOrigin;
    if (origin == productionExtensionOrigin)
        return QString(productionBundleIdentifier);
    // The containing application settles these two origins: production keeps them for itself,
    // while another build, or none given, sends them to development.
    if (origin == developmentExtensionOrigin || origin == legacyProductionExtensionOrigin) {
        // The production build still serves the extension it used to ship with.
        if (containingApplicationBundleIdentifier == QString(productionBundleIdentifier))
            return QString(productionBundleIdentifier);
        return QString(developmentBundleIdentifier);
    }
    if (origin == localExtensionOrigin)
        return QString(localBundleIdentifier);
    return std::nullopt;
}

bool allowsExtensionOrigin(const std::optional<QString>& origin)
{
    // The container can change which build is the target but not whether there is one, so none is
    // passed.
    return targetBundleIdentifier(origin, std::nullopt).has_value();
}

QString nativeHostName(const QString& bundleIdentifier)
{
    if (bundleIdentifier == productionBundleIdentifier)
        return productionNativeHostName;
    if (bundleIdentifier == localBundleIdentifier)
        return localNativeHostName;
    return developmentNativeHostName;
}

QStringList allowedExtensionOrigins(const QString& bundleIdentifier)
{
    if (bundleIdentifier == productionBundleIdentifier)
        return {productionExtensionOrigin, legacyProductionExtensionOrigin};
    if (bundleIdentifier == localBundleIdentifier)
        return {localExtensionOrigin};
    return {developmentExtensionOrigin};
}

QString distributedNotification(const QString& bundleIdentifier)
{
    return nativeHostName(bundleIdentifier) + QLatin1String(".speaker-observation");
}

} // namespace KestraneMeetBridgeCore::KestraneMeetBridgeContract
