#include <KestraneSymbol/KestraneSymbol.h>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QIcon>
#include <QImage>

#include <cstdlib>

namespace {

int symbolTestsOpaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
    return count;
}

// A fully opaque pixel of the colour, give or take rounding.
bool symbolTestsNear(const QColor& pixel, const QColor& colour)
{
    return pixel.alpha() == 255 && std::abs(pixel.red() - colour.red()) <= 2
        && std::abs(pixel.green() - colour.green()) <= 2 && std::abs(pixel.blue() - colour.blue()) <= 2;
}

} // namespace

TEST(KestraneSymbolTests, EveryThemedSymbolComesFromAnInstalledFreeIconTheme)
{
    for (const QString& name : KestraneSymbol::names()) {
        SCOPED_TRACE(name.toStdString());
        const QStringList candidates = KestraneSymbol::themeCandidates(name);
        for (const QString& candidate : candidates)
            EXPECT_TRUE(candidate.startsWith(QStringLiteral("Adwaita/")) || candidate.startsWith(QStringLiteral("breeze/")));
        if (candidates.isEmpty())
            continue;
        const auto file = KestraneSymbol::themeFile(name);
        ASSERT_TRUE(file) << "no installed icon for " << name.toStdString();
        EXPECT_TRUE(QFileInfo(*file).isReadable());
    }
}

TEST(KestraneSymbolTests, EverySymbolDrawsSomethingInTheColourAsked)
{
    const QColor colour(0xd9, 0x2d, 0x20);
    for (const QString& name : KestraneSymbol::names()) {
        SCOPED_TRACE(name.toStdString());
        const QImage image = KestraneSymbol::image(name, 32, colour);
        ASSERT_EQ(image.size(), QSize(32, 32));
        EXPECT_GT(symbolTestsOpaquePixels(image), 12);
        bool tinted = false;
        for (int y = 0; y < 32 && !tinted; ++y)
            for (int x = 0; x < 32 && !tinted; ++x)
                tinted = symbolTestsNear(image.pixelColor(x, y), colour);
        EXPECT_TRUE(tinted);
    }
}

TEST(KestraneSymbolTests, UnknownNamesDrawAPlaceholderAndIconsKeepTheirName)
{
    EXPECT_FALSE(KestraneSymbol::isMapped(QStringLiteral("no.such.symbol")));
    EXPECT_GT(symbolTestsOpaquePixels(KestraneSymbol::image(QStringLiteral("no.such.symbol"), 32, Qt::black)), 12);
    const QIcon icon = KestraneSymbol::icon(QStringLiteral("mic.fill"));
    EXPECT_EQ(KestraneSymbol::nameOf(icon), QStringLiteral("mic.fill"));
    EXPECT_FALSE(icon.pixmap(16, 16).isNull());
    EXPECT_TRUE(KestraneSymbol::nameOf(QIcon()).isEmpty());
}
