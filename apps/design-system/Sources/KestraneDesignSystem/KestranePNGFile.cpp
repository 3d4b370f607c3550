/*
 * Reads an image with Qt's PNG handler alone and turns a null result into an empty optional.
 */
#include "KestranePNGFile.h"

#include <QImageReader>

namespace KestraneMac::KestranePNGFile {

std::optional<QImage> read(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace KestraneMac::KestranePNGFile
