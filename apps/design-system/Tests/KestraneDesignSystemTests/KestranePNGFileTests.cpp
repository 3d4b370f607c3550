// Images the first window draws are read without loading image format
// plugins, and a missing or mislabelled file reads as none.
#include <KestraneDesignSystem/KestranePNGFile.h>

#include <KestraneTestSupport/LoadedLibraries.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace KestranePNGFileTests {

using KestraneMac::KestranePNGFile::read;

// A 2x1 red PNG, as bytes: writing one through Qt would load the plugins.
QString writtenPNG(const QTemporaryDir& folder, const QString& name)
{
    static const char bytes[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
        "\x01\x08\x06\x00\x00\x00\xf4\x22\x7f\x8a\x00\x00\x00\x0e\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf"
        "\xc0\xf0\x1f\x84\x01\x11\xf7\x03\xfd\xe3\xc5\xf5\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42"
        "\x60\x82";
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes, sizeof(bytes) - 1);
    return path;
}

QString writtenBitmap(const QTemporaryDir& folder, const QString& name)
{
    QImage image(8, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString path = folder.filePath(name);
    EXPECT_TRUE(image.save(path, "BMP"));
    return path;
}

TEST(KestranePNGFile, ReadsAPNGAndNothingElse)
{
    QTemporaryDir folder;
    const auto png = read(writtenPNG(folder, QStringLiteral("icon.png")));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->size(), QSize(2, 1));
    EXPECT_EQ(png->pixelColor(0, 0), QColor(Qt::red));

    EXPECT_FALSE(read(folder.filePath(QStringLiteral("missing.png"))).has_value());
    // A BMP named as a PNG is not guessed at.
    EXPECT_FALSE(read(writtenBitmap(folder, QStringLiteral("bitmap.png"))).has_value());
}

// Run in a fresh process of this program (death tests re-run it with this
// test alone), so no earlier test has loaded a plugin.
TEST(KestranePNGFile, NeitherAPresentNorAMissingFileLoadsImageFormatPlugins)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QTemporaryDir folder;
            const QString path = writtenPNG(folder, QStringLiteral("icon.png"));
            const bool before = KestraneTestSupport::isLoadedLibrary("/imageformats/");
            const bool read = KestraneMac::KestranePNGFile::read(path).has_value()
                              && !KestraneMac::KestranePNGFile::read(folder.filePath(QStringLiteral("missing.png")));
            const bool after = KestraneTestSupport::isLoadedLibrary("/imageformats/");
            std::fprintf(stderr, "before=%d read=%d after=%d\n", before, read, after);
            std::_Exit(!before && read && !after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "before=0 read=1 after=0\n");
}

} // namespace KestranePNGFileTests
