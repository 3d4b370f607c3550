// The resource bundle of the built application, as the run command and the
// tests start it: every resource its code looks up is there and readable.

#include <KestraneDesignSystem/KestraneGoogleButton.h>
#include <KestraneSupport/KestraneResourceBundle.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

QString builtResourcesFolder()
{
    return QFileInfo(QStringLiteral(KESTRANE_TEST_BUNDLE_INFO)).dir().filePath(QStringLiteral("Resources"));
}

} // namespace

TEST(ApplicationBundle, TheResourceBundleHoldsTheGoogleMarkTheTrayMaskAndTheBridgePages)
{
    const auto bundle = KestraneResourceBundle::resolve(QStringList{builtResourcesFolder()});
    ASSERT_TRUE(bundle);

    // The sign-in button's mark: square, large enough for 18 points on a
    // high-density screen, and drawn in its four colours.
    const auto mark = KestraneMac::KestraneGoogleAsset::load(bundle);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->width(), mark->height());
    EXPECT_GE(mark->width(), 36);
    const QImage image = mark->convertToFormat(QImage::Format_ARGB32);
    bool red = false, yellow = false, green = false, blue = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 250)
                continue;
            red |= c.red() > 200 && c.green() < 100 && c.blue() < 100;
            yellow |= c.red() > 200 && c.green() > 150 && c.blue() < 60;
            green |= c.green() > 130 && c.red() < 100 && c.blue() < 120;
            blue |= c.blue() > 200 && c.red() < 100;
        }
    }
    EXPECT_TRUE(red && yellow && green && blue);

    const QDir folder(*bundle);
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("KestraneMenuBarIcon.svg"))).isReadable());
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("CallBridge/call-bridge.html"))).isReadable());
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("VoiceBridge/voice-bridge.html"))).isReadable());
}
