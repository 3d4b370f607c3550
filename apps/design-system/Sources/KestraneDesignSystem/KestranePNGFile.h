#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace KestraneMac::KestranePNGFile {

// The PNG image at `path`; none when the file is missing or is not a readable
// PNG. Nothing else is tried: a reader left to detect the format loads every
// image format plugin to ask each whether it reads the file, which costs a
// start more than drawing its first window.
std::optional<QImage> read(const QString& path);

} // namespace KestraneMac::KestranePNGFile
