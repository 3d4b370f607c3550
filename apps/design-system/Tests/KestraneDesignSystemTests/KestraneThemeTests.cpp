/*
 * Checks that installing the theme changes the application-wide font and palette to the design
 * tokens.
 */
#include <KestraneTestSupport/DesignSystemTestSupport.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneTheme.h>

#include <QApplication>

using namespace KestraneMac;
using namespace DesignSystemTestSupport;

TEST(KestraneThemeTests, InstallMakesInterAndTheTokensTheApplicationDefaults)
{
    // Both are process-wide, so they are saved first and put back at the end; otherwise later
    // tests would measure and paint with the theme. The EXPECTs between do not return early.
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
