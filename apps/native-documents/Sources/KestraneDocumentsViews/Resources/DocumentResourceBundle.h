#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace KestraneDocumentsViews {

// The documents package's own images, in the resource bundle folder
// "KestraneDocuments_KestraneDocuments.bundle". The package's copy is
// compiled into the views library (under ":/"); a bundle folder beside the
// application is found first. A missing bundle or image is never an error:
// the caller gets a blank 20 x 20 image.
namespace DocumentResourceBundle {

inline constexpr const char bundleName[] = "KestraneDocuments_KestraneDocuments.bundle";
// The package's images, in loading order.
QStringList imageNames();

// The first root holding the bundle folder, or none. Given roots replace the
// default ones: the main bundle's resources folder (when it exists), the
// package's compiled resources, the main bundle's folder and the folder of
// the running executable.
std::optional<QString> resolve(const std::optional<QStringList>& searchRoots = std::nullopt);
QStringList defaultSearchRoots();

// The images a bundle holds: each name from the bundle's icon folder (an SVG
// or PNG file of that name, also at the bundle's top), else from the PNG of
// its image set in "DocumentIcons.xcassets". Names without an image are left out.
std::map<QString, QImage> loadImages(const std::optional<QString>& bundlePath);

// The image of a name, from the images loaded once on first use, else the
// blank image.
QImage image(const QString& name);
QImage emptyImage();

} // namespace DocumentResourceBundle

} // namespace KestraneDocumentsViews
