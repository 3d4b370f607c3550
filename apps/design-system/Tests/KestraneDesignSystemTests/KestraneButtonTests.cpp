/*
 * Drives the icon, circle, Google and menu buttons the way a user would and checks what they show,
 * announce and emit. The widget tests add a button to the fixture's host, show it, then compare
 * size, tooltip, accessible name, pixels and click counts as its state changes. Loading runs
 * through several of them: it must disable the button and swap its wording, and leaving it must
 * undo both. The logo loader is tested without any widget, against files in a temporary folder.
 */
#include <KestraneTestSupport/DesignSystemTestSupport.h>

#include <KestraneDesignSystem/KestraneAccessibilitySettings.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneGoogleButton.h>
#include <KestraneDesignSystem/KestraneIconButton.h>
#include <KestraneDesignSystem/KestraneMenuButton.h>

#include <KestraneTestSupport/TemporaryFolder.h>

#include <QVariantAnimation>
#include <QAccessible>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>

using namespace KestraneMac;
using namespace DesignSystemTestSupport;

namespace {

// Lays the buttons out in a row inside a fresh host for each test. The host owns whatever is
// added, so the tests keep plain pointers and delete nothing.
class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layout = new QHBoxLayout(&host);
        layout->setContentsMargins(20, 20, 20, 20);
    }
    void TearDown() override { KestraneAccessibilitySettings::shared().setReduceMotion(false); }

    // Returns the widget under its own type, so a test can create, name and place a button in one
    // expression and still call members such as setLoading on the result.
    template <typename Widget>
    Widget* add(Widget* widget, const QString& objectName)
    {
        widget->setObjectName(objectName);
        layout->addWidget(widget);
        return widget;
    }

    Host host;
    QHBoxLayout* layout = nullptr;
};

// Reads the name through Qt's accessibility interface, the way a screen reader gets it, so a name
// that the button holds but does not expose would fail. Needs a widget for which Qt can supply
// such an interface.
QString accessibleName(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

} // namespace

TEST_F(ButtonTest, IconButtonSpinsDisabledWhileLoadingAndSettlesUpright)
{
    auto* button = add(new KestraneIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh notes"),
                                              false, 28),
                       QStringLiteral("notes.refresh"));
    host.showAndWait();
    QSignalSpy clicks(button, &QAbstractButton::clicked);

    EXPECT_EQ(button->sizeHint(), QSize(28, 28));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Refresh notes"));
    EXPECT_EQ(accessibleName(button), QStringLiteral("Refresh notes"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);

    // The visible tooltip ends in an ellipsis while the accessible name leaves it out, so the two
    // strings are checked separately.
    button->setLoading(true);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Refreshing\u2026"));
    EXPECT_EQ(accessibleName(button), QStringLiteral("Refreshing"));
    // isRotated changes at once with the loading state, whereas rotation is the animated angle
    // that follows. That is why the first is checked directly and the second is waited for.
    EXPECT_TRUE(button->isRotated());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->rotation() > 30; }, 10000));
    // A click on the disabled button must be swallowed, so the count stays at 1 from the click
    // made before loading.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);

    button->setLoading(false);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->isRotated());
    // The icon has to come back to exactly 0, not stop at whatever angle it had when loading
    // ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->rotation() == 0.0; }, 10000));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Refresh notes"));
}

// Reduce motion is set before the button is built, and the button is built already loading, so it
// must respect the setting from the start and not only when the setting changes.
TEST_F(ButtonTest, IconButtonUnderReduceMotionLoadsUpright)
{
    KestraneAccessibilitySettings::shared().setReduceMotion(true);
    auto* button = add(new KestraneIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"), true, 24),
                       QStringLiteral("refresh"));
    host.showAndWait();
    // Nothing turns it: no animation runs.
    for (const auto* animation : button->findChildren<QVariantAnimation*>())
        EXPECT_NE(animation->state(), QAbstractAnimation::Running);
    EXPECT_FALSE(button->isRotated());
    EXPECT_EQ(button->rotation(), 0.0);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(accessibleName(button), QStringLiteral("Refreshing"));

    // Turning reduce motion off while loading starts the spin.
    KestraneAccessibilitySettings::shared().setReduceMotion(false);
    // Nothing calls setLoading again here: the button has to notice the changed setting by itself
    // and take up the spin.
    EXPECT_TRUE(button->isRotated());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->rotation() > 0; }, 10000));
}

TEST_F(ButtonTest, CircleButtonKeepsA32PointTargetAndScalesItsGlyph)
{
    // The three values fit a glyph of 0.3 times the diameter that never falls below 14. A diameter
    // of 48 gives 14.4, while 24 and 32 would give 7.2 and 9.6 and so stay at 14.
    EXPECT_EQ(KestraneCircleButton::glyphSize(24), 14.0);
    EXPECT_EQ(KestraneCircleButton::glyphSize(32), 14.0);
    EXPECT_DOUBLE_EQ(KestraneCircleButton::glyphSize(48), 14.4);

    auto* small = add(new KestraneCircleButton(QStringLiteral("pause.fill"), 24, false, QStringLiteral("Pause")),
                      QStringLiteral("recorder.pause"));
    auto* finish = add(new KestraneCircleButton(QStringLiteral("stop.fill"), 48, true, QStringLiteral("Finish")),
                       QStringLiteral("recorder.finish"));
    host.showAndWait();
    EXPECT_EQ(small->sizeHint(), QSize(32, 32));
    // The 24 circle is centred in the 32 target, leaving (32 - 24) / 2 = 4 on each side. The 48
    // circle is already larger than the target and gets no padding.
    EXPECT_EQ(small->circleRect(), QRectF(4, 4, 24, 24));
    EXPECT_EQ(finish->sizeHint(), QSize(48, 48));
    EXPECT_EQ(finish->circleRect(), QRectF(0, 0, 48, 48));
    EXPECT_EQ(small->toolTip(), QStringLiteral("Pause"));
    EXPECT_EQ(accessibleName(finish), QStringLiteral("Finish"));

    // The padding around a small circle still takes clicks.
    QSignalSpy clicks(small, &QAbstractButton::clicked);
    QTest::mouseClick(small, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 1);

    const QImage plain = grabImage(*small);
    // The glyph is 14 wide and centred in 32, so it starts at about x = 9. The point at x = 8 lies
    // inside the circle but still clear of the glyph.
    EXPECT_TRUE(colorNear(pixelAt(plain, 8, 16), KestraneColor::card()));
    EXPECT_TRUE(regionContains(plain, QRect(4, 4, 24, 1), KestraneColor::borderHairline(), 40));
    EXPECT_TRUE(regionContains(plain, QRect(10, 10, 12, 12), KestraneColor::textPrimary(), 12));
    const QImage destructive = grabImage(*finish);
    EXPECT_TRUE(colorNear(pixelAt(destructive, 6, 24), KestraneColor::destructive()));
    EXPECT_TRUE(regionContains(destructive, QRect(16, 16, 16, 16), KestraneColor::interactiveOnFill(), 12));
}

TEST_F(ButtonTest, GoogleButtonShowsLoadingTitleAndKeepsItsSizeWithOrWithoutLogo)
{
    auto* button = add(new KestraneGoogleButton(QStringLiteral("Continue with Google"),
                                                QStringLiteral("Opening Google\u2026"), false),
                       QStringLiteral("signin.google"));
    host.showAndWait();
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_GE(button->sizeHint().height(), 40);
    // Taken while the normal title shows. Every later state is compared with it, so neither the
    // loading title nor the logo may shift the layout around the button.
    const QSize size = button->sizeHint();

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);

    button->setLoading(true);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->shownTitle(), QStringLiteral("Opening Google\u2026"));
    EXPECT_EQ(accessibleName(button), QStringLiteral("Opening Google\u2026"));
    EXPECT_EQ(button->sizeHint(), size);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);

    // Without the logo artwork the title stands alone: nothing is drawn in its place.
    button->setLoading(false);
    button->setLogo(std::nullopt);
    EXPECT_EQ(button->sizeHint(), size);
    const QImage textAlone = grabImage(*button);
    EXPECT_FALSE(regionContains(textAlone, QRect(12, button->height() / 2 - 9, 18, 18),
                                button->palette().color(button->foregroundRole()), 60));

    // The picture is twice the size of its slot, so it has to be scaled down. A flat green keeps
    // its colour when scaled and resembles neither the card nor the text, so a match at the slot's
    // centre, 12 + 9 = 21, can come only from the logo.
    QImage logo(36, 36, QImage::Format_ARGB32);
    logo.fill(QColor(10, 200, 30));
    button->setLogo(logo);
    EXPECT_EQ(button->sizeHint(), size);
    const QImage image = grabImage(*button);
    EXPECT_TRUE(colorNear(pixelAt(image, 12 + 9, button->height() / 2), QColor(10, 200, 30), 4));
    EXPECT_TRUE(colorNear(pixelAt(image, 4, button->height() / 2), KestraneColor::card()));
}

// Walks the loader through no folder, an empty folder, a good picture and a damaged one. Every
// failure must give an empty result, which setLogo accepts as meaning no logo.
TEST(KestraneGoogleAssetTests, ReadsGoogleGFromTheResourceBundleOrNothing)
{
    KestraneTestSupport::TemporaryFolder folder;
    EXPECT_FALSE(KestraneGoogleAsset::load(std::nullopt));
    EXPECT_FALSE(KestraneGoogleAsset::load(folder.path()));

    QImage picture(18, 18, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QDir(folder.path()).filePath(QStringLiteral("GoogleG.png"))));
    const auto loaded = KestraneGoogleAsset::load(folder.path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), QSize(18, 18));

    // Overwrites the file that has just loaded well, so the last check also fails if the loader
    // hands back a remembered picture instead of reading the file again.
    QFile broken(QDir(folder.path()).filePath(QStringLiteral("GoogleG.png")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not an image");
    // Closing flushes the buffered bytes to disk before the loader opens the same file.
    broken.close();
    EXPECT_FALSE(KestraneGoogleAsset::load(folder.path()));
}

TEST_F(ButtonTest, MenuButtonHasAFixedWidthTruncatesItsTitleAndOpensItsMenu)
{
    auto* menu = new QMenu();
    menu->addAction(QStringLiteral("Daily report"));
    menu->addAction(QStringLiteral("Safety inspection"));
    auto* button = add(new KestraneMenuButton(QStringLiteral("Daily report"), 180, menu),
                       QStringLiteral("capture.documentType"));
    auto* longTitle = add(new KestraneMenuButton(QStringLiteral("A very long project name that will never fit here"),
                                                 140, new QMenu()),
                          QStringLiteral("capture.project"));
    host.showAndWait();

    EXPECT_EQ(button->sizeHint(), QSize(180, 28));
    EXPECT_EQ(button->width(), 180);
    // The button takes ownership of the menu it is given, which is why the test never deletes
    // either menu.
    EXPECT_EQ(menu->parent(), button);
    EXPECT_EQ(accessibleName(button), QStringLiteral("Daily report. Choose an option"));
    EXPECT_EQ(button->shownTitle(), QStringLiteral("Daily report"));
    EXPECT_EQ(longTitle->width(), 140);
    EXPECT_TRUE(longTitle->shownTitle().endsWith(QChar(0x2026)));
    // Only the shown title is shortened; title() keeps the full text.
    EXPECT_LT(longTitle->shownTitle().size(), longTitle->title().size());

    bool shown = false;
    // The timer is set before the click because opening the menu may run an event loop of its own,
    // and the click would then not return until the menu closes. The timer records that the menu
    // is visible and closes it; the wait below covers a click that returns at once.
    QTimer::singleShot(50, menu, [&] {
        shown = menu->isVisible();
        menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 10000));
}
