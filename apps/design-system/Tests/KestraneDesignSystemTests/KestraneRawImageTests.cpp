#include <KestraneDesignSystem/KestraneRawImage.h>

#include <gtest/gtest.h>

namespace KestraneRawImageTests {

using namespace KestraneMac;

// Pixels come back exactly, translucent ones premultiplied, whatever format
// the image was made in; the layout is fixed (the build tool writes it).
TEST(KestraneRawImage, PixelsComeBackExactly)
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(1, 0, QColor(0, 255, 0, 128));
    image.setPixelColor(2, 0, QColor(0, 0, 0, 0));
    image.setPixelColor(0, 1, QColor(10, 20, 30));
    image.setPixelColor(1, 1, QColor(255, 255, 255, 1));
    image.setPixelColor(2, 1, QColor(1, 2, 3, 254));
    const QByteArray bytes = KestraneRawImage::encode(image);
    ASSERT_EQ(bytes.size(), 16 + 3 * 2 * 4);
    EXPECT_EQ(bytes.left(16), QByteArray("KRAWARGB\x03\x00\x00\x00\x02\x00\x00\x00", 16));
    // The first pixel, opaque red, as 0xffff0000 little-endian.
    EXPECT_EQ(bytes.mid(16, 4), QByteArray("\x00\x00\xff\xff", 4));

    const auto decoded = KestraneRawImage::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(*decoded, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Anything but exactly one image reads as none.
TEST(KestraneRawImage, AnythingElseReadsAsNone)
{
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    const QByteArray good = KestraneRawImage::encode(image);
    QByteArray wrongMagic = good;
    wrongMagic[0] = 'X';
    QByteArray zeroWidth = good;
    zeroWidth[8] = 0;
    QByteArray huge = good;
    huge[11] = char(0x7f);
    const QByteArray cases[] = {
        {}, QByteArray("KRAWARGB"), good.left(good.size() - 1), good + QByteArray(1, '\0'), wrongMagic, zeroWidth, huge,
        QByteArray("\x89PNG\r\n\x1a\n") + good.mid(8),
    };
    for (const QByteArray& bytes : cases)
        EXPECT_FALSE(KestraneRawImage::decode(bytes)) << bytes.left(16).toHex().constData();
    EXPECT_TRUE(KestraneRawImage::decode(good));
}

} // namespace KestraneRawImageTests
