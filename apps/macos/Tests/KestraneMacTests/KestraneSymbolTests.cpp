#include "DesignSystemTestSupport.h"

#include <KestraneMac/DesignSystem/KestraneColor.h>
#include <KestraneMac/DesignSystem/KestraneFont.h>
#include <KestraneMac/DesignSystem/KestraneSymbol.h>
#include <KestraneMac/DesignSystem/KestraneTheme.h>

#include <QApplication>
#include <QFileInfo>

using namespace KestraneMac;
using namespace DesignSystemTestSupport;

namespace {

int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
    return count;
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
    const QColor colour = KestraneColor::destructive();
    for (const QString& name : KestraneSymbol::names()) {
        SCOPED_TRACE(name.toStdString());
        const QImage image = KestraneSymbol::image(name, 32, colour);
        ASSERT_EQ(image.size(), QSize(32, 32));
        EXPECT_GT(opaquePixels(image), 12);
        bool tinted = false;
        for (int y = 0; y < 32 && !tinted; ++y)
            for (int x = 0; x < 32 && !tinted; ++x)
                tinted = colorNear(image.pixelColor(x, y), colour, 2);
        EXPECT_TRUE(tinted);
    }
}

TEST(KestraneSymbolTests, UnknownNamesDrawAPlaceholderAndIconsKeepTheirName)
{
    EXPECT_FALSE(KestraneSymbol::isMapped(QStringLiteral("no.such.symbol")));
    EXPECT_GT(opaquePixels(KestraneSymbol::image(QStringLiteral("no.such.symbol"), 32, Qt::black)), 12);
    const QIcon icon = KestraneSymbol::icon(QStringLiteral("mic.fill"));
    EXPECT_EQ(KestraneSymbol::nameOf(icon), QStringLiteral("mic.fill"));
    EXPECT_FALSE(icon.pixmap(16, 16).isNull());
    EXPECT_TRUE(KestraneSymbol::nameOf(QIcon()).isEmpty());
}

TEST(KestraneThemeTests, InstallMakesInterAndTheTokensTheApplicationDefaults)
{
    const QFont previousFont = QApplication::font();
    const QPalette previousPalette = QApplication::palette();
    KestraneTheme::install();
    EXPECT_EQ(QApplication::font().families().value(0), QStringLiteral("Inter"));
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), KestraneColor::canvas());
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), KestraneColor::textPrimary());
    EXPECT_EQ(QApplication::palette().color(QPalette::Link), KestraneColor::interactiveQuiet());
    QApplication::setFont(previousFont);
    QApplication::setPalette(previousPalette);
}
