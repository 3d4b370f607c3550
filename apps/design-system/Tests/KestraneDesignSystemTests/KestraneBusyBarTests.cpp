#include <KestraneDesignSystem/KestraneAccessibilitySettings.h>
#include <KestraneDesignSystem/KestraneBusyBar.h>

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using KestraneMac::KestraneAccessibilitySettings;
using KestraneMac::KestraneBusyBar;

namespace {

class KestraneBusyBarTest : public ::testing::Test {
protected:
    void TearDown() override { KestraneAccessibilitySettings::shared().setReduceMotion(false); }
};

// The columns of a drawn bar whose middle row is mostly the tint.
std::vector<int> busyBarTintedColumns(const QImage& image, const QColor& tint)
{
    std::vector<int> columns;
    const int row = image.height() / 2;
    for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, row);
        if (std::abs(pixel.red() - tint.red()) < 24 && std::abs(pixel.green() - tint.green()) < 24
            && std::abs(pixel.blue() - tint.blue()) < 24)
            columns.push_back(x);
    }
    return columns;
}

} // namespace

// The segment sweeps from wholly before the track to wholly past it once a
// sweep, and repeats; under reduce motion it stands in the middle.
TEST_F(KestraneBusyBarTest, TheSegmentSweepsAcrossAndRepeats)
{
    const qreal width = KestraneBusyBar::segmentWidth;
    const qreal sweep = KestraneBusyBar::sweepSeconds;
    struct Case {
        qreal seconds;
        bool reduceMotion;
        qreal start;
    };
    const Case cases[] = {
        {0, false, -width},
        {sweep / 2, false, (1 - width) / 2},
        {sweep * 0.999, false, 1 - 0.001 * (1 + width)},
        {sweep, false, -width},
        {sweep * 3.5, false, (1 - width) / 2},
        {-1, false, -width},
        {0, true, (1 - width) / 2},
        {sweep * 0.3, true, (1 - width) / 2},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(KestraneBusyBar::segmentStart(c.seconds, c.reduceMotion), c.start, 1e-9)
            << c.seconds << " s, reduce motion " << c.reduceMotion;
}

// It draws frames only while it is shown and motion is allowed, and what it
// draws is the tinted segment over a paler track.
TEST_F(KestraneBusyBarTest, AnimatesOnlyWhileShownAndMotionIsAllowed)
{
    const QColor tint(0x2E, 0x51, 0x40);
    KestraneBusyBar bar(tint);
    bar.setFixedSize(120, 6);
    EXPECT_FALSE(bar.isAnimating());
    bar.show();
    EXPECT_TRUE(bar.isAnimating());

    KestraneAccessibilitySettings::shared().setReduceMotion(true);
    EXPECT_FALSE(bar.isAnimating());
    // Standing still: the segment covers the middle 40 % of the track.
    const std::vector<int> still = busyBarTintedColumns(bar.grab().toImage(), tint);
    ASSERT_FALSE(still.empty());
    EXPECT_NEAR(still.front(), 36, 2);
    EXPECT_NEAR(still.back(), 83, 2);
    const QColor track = bar.grab().toImage().pixelColor(10, 3);
    EXPECT_GT(track.lightness(), tint.lightness() + 60);

    KestraneAccessibilitySettings::shared().setReduceMotion(false);
    EXPECT_TRUE(bar.isAnimating());
    bar.hide();
    EXPECT_FALSE(bar.isAnimating());
    bar.show();
    EXPECT_TRUE(bar.isAnimating());
}
