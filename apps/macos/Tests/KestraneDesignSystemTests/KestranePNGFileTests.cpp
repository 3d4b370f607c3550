// Images the first window draws are read without loading image format
// plugins, and a missing or mislabelled file reads as none.
#include <KestraneMac/DesignSystem/KestranePNGFile.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace KestranePNGFileTests {

using KestraneMac::KestranePNGFile::read;

QString writtenImage(const QTemporaryDir& folder, const QString& name, const char* format)
{
    QImage image(8, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString path = folder.filePath(name);
    EXPECT_TRUE(image.save(path, format));
    return path;
}

bool imageFormatPluginMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    return maps.readAll().contains("/imageformats/");
}

TEST(KestranePNGFile, ReadsAPNGAndNothingElse)
{
    QTemporaryDir folder;
    const auto png = read(writtenImage(folder, QStringLiteral("icon.png"), "PNG"));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->size(), QSize(8, 4));
    EXPECT_EQ(png->pixelColor(0, 0), QColor(Qt::red));

    EXPECT_FALSE(read(folder.filePath(QStringLiteral("missing.png"))).has_value());
    // A BMP named as a PNG is not guessed at.
    EXPECT_FALSE(read(writtenImage(folder, QStringLiteral("bitmap.png"), "BMP")).has_value());
}

// Run in a fresh process of this program (death tests re-run it with this
// test alone), so no earlier test has loaded a plugin.
TEST(KestranePNGFile, NeitherAPresentNorAMissingFileLoadsImageFormatPlugins)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QTemporaryDir folder;
            const QString path = writtenImage(folder, QStringLiteral("icon.png"), "PNG");
            const bool before = imageFormatPluginMapped();
            const bool read = KestraneMac::KestranePNGFile::read(path).has_value()
                              && !KestraneMac::KestranePNGFile::read(folder.filePath(QStringLiteral("missing.png")));
            const bool after = imageFormatPluginMapped();
            std::fprintf(stderr, "before=%d read=%d after=%d\n", before, read, after);
            std::_Exit(!before && read && !after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "before=0 read=1 after=0\n");
}

} // namespace KestranePNGFileTests
