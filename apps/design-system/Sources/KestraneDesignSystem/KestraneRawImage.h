#pragma once

#include <QByteArray>
#include <QImage>
#include <QtEndian>

#include <cstring>
#include <optional>

// An image kept as its premultiplied ARGB32 pixels, for what the first window
// draws: reading it is a copy, where a PNG is decoded, converted, and its
// reader first asks every image format plugin whether it reads PNG. The build
// writes the brand mark's small rendering this way.
//
// Layout: "KRAWARGB", the width and the height (32-bit little-endian), then
// the rows top to bottom, each pixel its 32-bit ARGB value, little-endian.
namespace KestraneMac::KestraneRawImage {

inline constexpr char magic[] = "KRAWARGB";
inline constexpr qsizetype headerSize = 16;

inline QByteArray encode(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QByteArray bytes(headerSize + qsizetype(image.width()) * image.height() * 4, Qt::Uninitialized);
    char* out = bytes.data();
    std::memcpy(out, magic, 8);
    qToLittleEndian<quint32>(quint32(image.width()), out + 8);
    qToLittleEndian<quint32>(quint32(image.height()), out + 12);
    out += headerSize;
    for (int y = 0; y < image.height(); ++y) {
        qToLittleEndian<quint32>(image.constScanLine(y), image.width(), out);
        out += qsizetype(image.width()) * 4;
    }
    return bytes;
}

// None unless `bytes` hold exactly one such image.
inline std::optional<QImage> decode(const QByteArray& bytes)
{
    if (bytes.size() < headerSize || std::memcmp(bytes.constData(), magic, 8) != 0)
        return std::nullopt;
    const quint32 width = qFromLittleEndian<quint32>(bytes.constData() + 8);
    const quint32 height = qFromLittleEndian<quint32>(bytes.constData() + 12);
    if (width == 0 || height == 0 || width > 16384 || height > 16384
        || bytes.size() != headerSize + qsizetype(width) * qsizetype(height) * 4)
        return std::nullopt;
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    const char* in = bytes.constData() + headerSize;
    for (int y = 0; y < image.height(); ++y) {
        qFromLittleEndian<quint32>(in, image.width(), image.scanLine(y));
        in += qsizetype(image.width()) * 4;
    }
    return image;
}

} // namespace KestraneMac::KestraneRawImage
