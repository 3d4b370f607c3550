/*
 * Renders the surface, waveform and brand widgets in a host window and compares pixels of the
 * grabbed picture with the colour tokens, so the coordinates below depend on the fixed sizes given
 * to the content. The surface tests share a fixture that supplies the host and its row layout,
 * while the later tests build their own host. Bar heights, name sizes and icon loading are checked
 * through static functions, without a window. The reduce-motion setting is shared by the whole
 * process, so a test that turns it on must turn it off again.
 */
#include <KestraneTestSupport/DesignSystemTestSupport.h>

#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneAccessibilitySettings.h>
#include <KestraneDesignSystem/KestraneBrandMark.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneRawImage.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneDesignSystem/KestraneWaveform.h>

#include <KestraneTestSupport/TemporaryFolder.h>

#include <QAccessible>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

using namespace KestraneMac;
using namespace DesignSystemTestSupport;

namespace {

// The layout is created on the host, so widgets added to it become the host's children and are
// destroyed with it. That is why the tests allocate them with new and never delete them.
class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layout = new QHBoxLayout(&host);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(20);
    }
    // Runs even after a failed ASSERT, so the shared setting cannot leak from one test into the
    // next.
    void TearDown() override { KestraneAccessibilitySettings::shared().setReduceMotion(false); }

    Host host;
    QHBoxLayout* layout = nullptr;
};

// The result has no parent, so the caller must hand it to a surface. A plain QWidget paints
// nothing of its own here, which lets the surface's fill show through at the sampled points.
QWidget* fixedContent(int width, int height)
{
    auto* content = new QWidget();
    content->setFixedSize(width, height);
    return content;
}

} // namespace

// Both surfaces are 160 x 36, so (80, 18) is the centre, where only the fill shows, while (80, 0)
// and (0, 18) are the middles of the top and left edges, clear of the rounded corners.
TEST_F(SurfaceTest, InputSurfaceFillsInsetOrSheetAndShowsItsWholeHairline)
{
    auto* inset = new KestraneInputSurface(fixedContent(160, 36), true, 8);
    auto* raised = new KestraneInputSurface(fixedContent(160, 36), false, 8);
    layout->addWidget(inset);
    layout->addWidget(raised);
    host.showAndWait();

    EXPECT_TRUE(colorNear(pixelAt(*inset, 80, 18), KestraneColor::inset()));
    const QImage image = grabImage(*raised);
    EXPECT_TRUE(colorNear(pixelAt(image, 80, 18), KestraneColor::sheet()));
    // The full 1-point line lies inside the edge, not half of it.
    EXPECT_TRUE(colorNear(pixelAt(image, 80, 0), KestraneColor::borderHairline(), 4));
    EXPECT_TRUE(colorNear(pixelAt(image, 0, 18), KestraneColor::borderHairline(), 4));
}

TEST_F(SurfaceTest, InputSurfaceOutlineIsDrawnAboveItsContent)
{
    auto* content = new QWidget();
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, QColor(200, 30, 30));
    content->setPalette(palette);
    content->setFixedSize(120, 30);
    auto* surface = new KestraneInputSurface(content, true, 6);
    layout->addWidget(surface);
    host.showAndWait();
    // Must come after the surface has taken the content and before the grab. With a transparent
    // content the outline would show at the edge whichever of the two was painted last.
    content->setAutoFillBackground(true); // the surface turns it off; force an opaque content
    const QImage image = grabImage(*surface);
    EXPECT_TRUE(colorNear(pixelAt(image, 60, 15), QColor(200, 30, 30)));
    EXPECT_TRUE(colorNear(pixelAt(image, 60, 0), KestraneColor::borderHairline(), 4));
    // The corner is clipped to the rounded shape.
    EXPECT_FALSE(colorNear(pixelAt(image, 0, 0), QColor(200, 30, 30), 40));
}

// The card's size is the content plus 14 of padding on each side: 100 + 2 x 14 = 128 wide and 40 +
// 2 x 14 = 68 high. This makes (64, 34) the centre and (64, 0) the middle of the top edge.
TEST_F(SurfaceTest, CardPadsItsContentAndShowsHalfItsOutlineAtTheChosenOpacity)
{
    auto* strong = new KestraneCard(fixedContent(100, 40), 14, 1.0);
    auto* none = new KestraneCard(fixedContent(100, 40), 14, 0.0);
    layout->addWidget(strong);
    layout->addWidget(none);
    host.showAndWait();

    EXPECT_EQ(strong->content()->geometry(), QRect(14, 14, 100, 40));
    EXPECT_EQ(strong->sizeHint(), QSize(128, 68));
    const QImage image = grabImage(*strong);
    EXPECT_TRUE(colorNear(pixelAt(image, 64, 34), KestraneColor::sheet()));
    // Half of the hairline survives the clip: about half its strength over white.
    const QColor edge = pixelAt(image, 64, 0);
    // The expected colour is the hairline at half opacity blended over white; the wider tolerance
    // of 8 leaves room for antialiasing at the clipped edge.
    EXPECT_TRUE(colorNear(edge, over(KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.5), Qt::white), 8));
    EXPECT_TRUE(colorNear(pixelAt(*none, 64, 0), Qt::white));
    // Radius 12: the very corner is outside the card.
    EXPECT_TRUE(colorNear(pixelAt(image, 0, 0), Qt::white));
}

TEST_F(SurfaceTest, FloatingGlassIsATranslucentMaterialWithAHairline)
{
    auto* glass = new KestraneFloatingGlass(fixedContent(200, 60), 12, true);
    layout->addWidget(glass);
    host.showAndWait();
    EXPECT_LT(KestraneFloatingGlass::materialColor().alpha(), 255);
    // QColor::rgb() sets the top byte to 0xFF whatever the alpha, so the mask leaves just red,
    // green and blue, which must be pure white.
    EXPECT_EQ(KestraneFloatingGlass::materialColor().rgb() & 0xFFFFFF, 0xFFFFFFu);
    const QImage image = grabImage(*glass);
    EXPECT_TRUE(colorNear(pixelAt(image, 100, 0), KestraneColor::borderHairline(), 4));
    EXPECT_TRUE(colorNear(pixelAt(image, 0, 0), Qt::white));
}

TEST(KestraneWaveformTests, InactiveBarsAreStillAtTheirRestingHeights)
{
    const double expected[] = {0.18, 0.2668, 0.3772, 0.2392, 0.4324, 0.2852, 0.3588, 0.2116, 0.3128, 0.18};
    // The level of 0.9 and the three widely spaced times must have no effect while the waveform is
    // inactive. The lowest expected height, 0.18, is also the lower bound of the clamps in the
    // tests below.
    for (const double seconds : {0.0, 12.5, 7.0e8}) {
        const auto heights = KestraneWaveform::barHeights(false, false, 0.9f, seconds);
        for (size_t i = 0; i < heights.size(); ++i)
            EXPECT_NEAR(heights[i], expected[i], 1e-9) << "bar " << i;
    }
    EXPECT_DOUBLE_EQ(KestraneWaveform::barOpacity(false), 0.42);
    EXPECT_DOUBLE_EQ(KestraneWaveform::barOpacity(true), 1.0);
}

TEST(KestraneWaveformTests, ReduceMotionShowsStaticBarsWhateverTheLevel)
{
    for (const std::optional<float> level : {std::optional<float>(), std::optional<float>(0.0f), std::optional<float>(1.0f)}) {
        const auto a = KestraneWaveform::barHeights(true, true, level, 1.0);
        const auto b = KestraneWaveform::barHeights(true, true, level, 99.0);
        for (size_t i = 0; i < a.size(); ++i) {
            const double base = KestraneWaveformMetrics::baseLevels[i];
            // 0.65162 is 0.62 x 1.051, and 1.051 is the factor the next test expects when there is
            // no level. Reduced motion therefore gives the same bars for a missing, silent or full
            // level, and at either time.
            EXPECT_NEAR(a[i], std::clamp(base * 0.65162, 0.18, 1.0), 1e-9);
            EXPECT_EQ(a[i], b[i]);
        }
    }
}

TEST(KestraneWaveformTests, ActiveBarsFollowMotionAndTheClampedLevel)
{
    const double t = 3.7;
    auto expectedBar = [&](size_t i, double levelFactor) {
        // The motion runs from 0.38 to 1.0, and each bar is 0.83 radians ahead of the one before.
        // For bar 0 at 3.7 s, sin(19.24) is about 0.381, so the motion is about 0.381 x 0.62 +
        // 0.38 = 0.616.
        const double motion = std::abs(std::sin(t * 5.2 + double(i) * 0.83)) * 0.62 + 0.38;
        return std::clamp(KestraneWaveformMetrics::baseLevels[i] * motion * levelFactor, 0.18, 1.0);
    };
    // The factors follow 0.82 + 0.55 x level with the level clamped to 0..1: 0.5 gives 1.095, 1.5
    // counts as 1 and gives 1.37, and -0.2 counts as 0 and gives 0.82. No level gives 1.051, the
    // same as a level of 0.42.
    const struct {
        std::optional<float> level;
        double factor;
    } cases[] = {{std::nullopt, 1.051}, {0.0f, 0.82}, {1.0f, 1.37}, {1.5f, 1.37}, {-0.2f, 0.82}, {0.5f, 1.095}};
    for (const auto& c : cases) {
        const auto heights = KestraneWaveform::barHeights(true, false, c.level, t);
        for (size_t i = 0; i < heights.size(); ++i)
            EXPECT_NEAR(heights[i], expectedBar(i, c.factor), 1e-6) << "bar " << i;
    }
    // A NaN would pass through std::clamp unchanged, because its comparisons are false. EXPECT_GE
    // is false for NaN too, so this fails if one reaches a bar height.
    const auto nan = KestraneWaveform::barHeights(true, false, std::numeric_limits<float>::quiet_NaN(), t);
    for (const double height : nan)
        EXPECT_GE(height, 0.18);
}

TEST(KestraneWaveformTests, AnimatesOnlyWhileActiveWithoutReduceMotionAndIsHiddenFromAccessibility)
{
    Host host;
    auto* layout = new QHBoxLayout(&host);
    auto* waveform = new KestraneWaveform(true, 22, 0.5f, 3);
    layout->addWidget(waveform);
    host.showAndWait();
    // Ten bars of 3 and the nine gaps of 3 between them make 57.
    EXPECT_EQ(waveform->sizeHint(), QSize(10 * 3 + 9 * 3, 22));
    EXPECT_TRUE(waveform->isAnimating());
    EXPECT_TRUE(KestraneAccessibility::isHidden(waveform));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(waveform)->state().invisible);

    // Frames follow the clock: two times give two pictures.
    waveform->setClock([] { return 1.0; });
    const QImage first = grabImage(*waveform);
    waveform->setClock([] { return 1.3; });
    EXPECT_NE(grabImage(*waveform), first);

    // The same widget must stop and restart as the setting changes. The checks up to the reset are
    // EXPECTs, which do not leave the test on failure, so the setting is still restored.
    KestraneAccessibilitySettings::shared().setReduceMotion(true);
    EXPECT_FALSE(waveform->isAnimating());
    const QImage still = grabImage(*waveform);
    // A clock far from the previous one would change the picture if the bars still depended on
    // time.
    waveform->setClock([] { return 50.0; });
    EXPECT_EQ(grabImage(*waveform), still);
    KestraneAccessibilitySettings::shared().setReduceMotion(false);
    EXPECT_TRUE(waveform->isAnimating());
    waveform->setActive(false);
    EXPECT_FALSE(waveform->isAnimating());

    // An inactive bar is the recording colour at 0.42 over white.
    const QImage inactive = grabImage(*waveform);
    // The rectangle covers the first bar, 3 wide, at mid-height. Even the lowest bar, 0.18 x 22 =
    // 3.96 high, covers rows 10 and 11 when centred.
    EXPECT_TRUE(regionContains(inactive, QRect(0, 10, 3, 2),
                               over(KestraneColor::withOpacity(KestraneColor::recording(), 0.42), Qt::white), 6));
}

TEST(KestraneWaveformGlyphTests, ActiveAndIdleTilesUseTheirColours)
{
    Host host;
    auto* layout = new QHBoxLayout(&host);
    auto* active = new KestraneWaveformGlyph(32, true);
    auto* idle = new KestraneWaveformGlyph(32, false);
    layout->addWidget(active);
    layout->addWidget(idle);
    host.showAndWait();
    EXPECT_EQ(active->symbolName(), QStringLiteral("waveform.circle.fill"));
    EXPECT_EQ(idle->symbolName(), QStringLiteral("waveform"));
    // (4, 16) lies on the tile left of the symbol, halfway down and clear of the rounded corners,
    // so it shows the background alone. The 14 x 14 rectangle from (9, 9) is the middle of the
    // tile, where the symbol is drawn.
    EXPECT_TRUE(colorNear(pixelAt(*active, 4, 16), KestraneColor::interactiveFill()));
    EXPECT_TRUE(colorNear(pixelAt(*idle, 4, 16), KestraneColor::surfaceInset()));
    EXPECT_TRUE(regionContains(grabImage(*active), QRect(9, 9, 14, 14), KestraneColor::interactiveOnFill(), 10));
    // Thin bars at this size are antialiased: look for the dark green, loosely.
    EXPECT_TRUE(regionContains(grabImage(*idle), QRect(9, 9, 14, 14), KestraneColor::interactiveFill(), 48));
    EXPECT_TRUE(KestraneAccessibility::isHidden(active));
    // Corners are rounded at 0.3 x the size.
    EXPECT_TRUE(colorNear(pixelAt(*active, 0, 0), Qt::white, 10));
}

TEST(KestraneBrandMarkTests, AMarkUpToTheSmallRenderingsSideTakesItAndALargerOneTheFullIcon)
{
    // The two renderings differ in both size and colour, so each case shows which file was really
    // read.
    KestraneTestSupport::TemporaryFolder folder;
    QImage full(512, 512, QImage::Format_ARGB32);
    full.fill(QColor(250, 120, 0));
    ASSERT_TRUE(full.save(folder.filePath(QStringLiteral("KestraneIcon.png"))));
    QImage small(KestraneBrandAsset::smallSide, KestraneBrandAsset::smallSide, QImage::Format_ARGB32);
    small.fill(QColor(0, 120, 250));
    {
        // The inner scope closes the file, which flushes the bytes to disk before load() reads
        // them.
        QFile raw(folder.filePath(QStringLiteral("KestraneIcon-128.argb")));
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
        raw.write(KestraneRawImage::encode(small));
    }

    // 128 and 129 sit on either side of the switch: a mark of exactly the small side still takes
    // the small rendering.
    const struct {
        int pixels;
        QSize expected;
    } cases[] = {{20, QSize(128, 128)}, {128, QSize(128, 128)}, {129, QSize(512, 512)}, {1024, QSize(512, 512)}};
    for (const auto& c : cases) {
        const auto loaded = KestraneBrandAsset::load(folder.path(), c.pixels);
        ASSERT_TRUE(loaded) << c.pixels;
        EXPECT_EQ(loaded->size(), c.expected) << c.pixels;
        EXPECT_EQ(loaded->pixelColor(10, 10), c.expected.width() == 128 ? QColor(0, 120, 250) : QColor(250, 120, 0))
            << c.pixels;
    }
    // An unreadable small rendering falls back to the full icon.
    QFile broken(folder.filePath(QStringLiteral("KestraneIcon-128.argb")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a picture");
    broken.close();
    // At 52 pixels the small rendering would normally be chosen, so a 512 result proves the
    // fallback.
    ASSERT_TRUE(KestraneBrandAsset::load(folder.path(), 52));
    EXPECT_EQ(KestraneBrandAsset::load(folder.path(), 52)->size(), QSize(512, 512));
}

TEST(KestraneBrandMarkTests, NameNeverFallsBelowSixteenAndTheSymbolStandsInForAMissingIcon)
{
    // 20 x 0.58 is 11.6, which is raised to 16, while 34 x 0.58 is 19.72 and stands.
    EXPECT_DOUBLE_EQ(KestraneBrandMark::nameSize(20), 16.0);
    EXPECT_DOUBLE_EQ(KestraneBrandMark::nameSize(34), 34 * 0.58);

    KestraneTestSupport::TemporaryFolder folder;
    // Neither a missing folder path nor a folder without the icon is an error: both give an empty
    // result.
    EXPECT_FALSE(KestraneBrandAsset::load(std::nullopt));
    EXPECT_FALSE(KestraneBrandAsset::load(folder.path()));
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(QColor(250, 120, 0));
    ASSERT_TRUE(icon.save(folder.filePath(QStringLiteral("KestraneIcon.png"))));
    ASSERT_TRUE(KestraneBrandAsset::load(folder.path()));
    // Without the small rendering every size takes the full icon.
    ASSERT_TRUE(KestraneBrandAsset::load(folder.path(), 34));
    EXPECT_EQ(KestraneBrandAsset::load(folder.path(), 34)->size(), QSize(64, 64));

    Host host;
    auto* layout = new QHBoxLayout(&host);
    auto* named = new KestraneBrandMark(34, true);
    auto* plain = new KestraneBrandMark(34, false);
    // Setting the icon explicitly keeps the test independent of any icon the application could
    // find: one mark must draw the symbol, the other the orange picture.
    named->setIcon(std::nullopt);
    plain->setIcon(icon);
    layout->addWidget(named);
    layout->addWidget(plain);
    host.showAndWait();

    EXPECT_EQ(plain->sizeHint(), QSize(34, 34));
    EXPECT_GT(named->sizeHint().width(), 34 + 8);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(named)->text(QAccessible::Name), QStringLiteral("Kestrane"));
    const QImage withIcon = grabImage(*plain);
    EXPECT_TRUE(colorNear(pixelAt(withIcon, 17, 17), QColor(250, 120, 0)));
    EXPECT_TRUE(colorNear(pixelAt(withIcon, 0, 0), Qt::white, 10)); // rounded at 0.22 x the size
    const QImage fallback = grabImage(*named);
    EXPECT_TRUE(regionContains(fallback, QRect(0, 0, 34, 34), KestraneColor::interactiveFill(), 6));
    // The name starts after the 34-wide mark and a gap of 8, hence the search from x = 42.
    EXPECT_TRUE(regionContains(fallback, QRect(42, 0, named->width() - 42, named->height()), KestraneColor::textHeading(), 10));
}
