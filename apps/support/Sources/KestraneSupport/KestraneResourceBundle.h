#pragma once

#include <KestranePlatform/ApplicationBundle.h>

#include <QString>
#include <QStringList>

#include <optional>

// Finds the application's resource bundle folder "KestraneMac_KestraneMac.bundle"
// in the bundle's resources folder, the bundle's folder, or beside or up to
// four folders above a running executable. Caches nothing.
namespace KestraneResourceBundle {

inline constexpr const char bundleName[] = "KestraneMac_KestraneMac.bundle";

// The first root holding a readable resource bundle folder, or none. Without
// roots, the default roots of the main bundle are searched.
std::optional<QString> resolve(const std::optional<QStringList>& searchRoots = std::nullopt);

// Resources folder, bundle folder, then each executable's folder and its four
// nearest ancestors; duplicates (by cleaned path) dropped, first kept.
QStringList defaultSearchRoots(const KestranePlatform::ApplicationBundle& mainBundle,
                               const QStringList& loadedExecutables, const QString& firstArgument);

} // namespace KestraneResourceBundle
