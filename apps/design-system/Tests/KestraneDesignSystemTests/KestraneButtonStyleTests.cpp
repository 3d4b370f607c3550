/*
 * Exercises the button styles on real widgets and judges them by grabbed pixels, size hints and
 * press state. A test adds buttons to the fixture's host, applies a style and, where pixels or
 * presses matter, shows the host before grabbing or clicking, because a colour can be read only
 * once layout has given the button its size. Expected colours come from the KestraneColor tokens,
 * so changing a token's value does not break these checks. The reduce-motion setting is shared by
 * the whole process and is put back after each test.
 */
#include <KestraneTestSupport/DesignSystemTestSupport.h>

#include <KestraneDesignSystem/KestraneAccessibilitySettings.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QVariantAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using namespace KestraneMac;
using namespace DesignSystemTestSupport;
using Tone = KestranePrimaryButtonStyle::Tone;

namespace {

// GoogleTest builds a new fixture per test, so the host and its buttons never carry over from one
// test to the next. Buttons placed in the layout become children of the host and are destroyed
// with it.
class ButtonStyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Passing the host to the constructor installs the layout on it. That is what makes later
        // addWidget calls reparent the buttons to the host.
        layout = new QVBoxLayout(&host);
        layout->setContentsMargins(20, 20, 20, 20);
    }

    // Runs even when an ASSERT has ended the test early, so a test that turned reduce motion on
    // cannot stop the press animation in the tests that follow.
    void TearDown() override { KestraneAccessibilitySettings::shared().setReduceMotion(false); }

    // The button is created without a parent and gets one from addWidget, so callers need not
    // delete it. It has no Kestrane style yet: the caller applies one.
    QPushButton* addButton(const QString& text, const QString& objectName)
    {
        auto* button = new QPushButton(text);
        button->setObjectName(objectName);
        layout->addWidget(button);
        return button;
    }

    // A point on the fill, clear of the label.
    static QPoint fillPoint(QWidget* button) { return {6, button->height() / 2}; }

    Host host;
    QVBoxLayout* layout = nullptr;
};

} // namespace

// Covers three tones in two densities, six buttons in turn. Density must not change the colours of
// an enabled button, so both densities are held to the same fill and label.
TEST_F(ButtonStyleTest, PrimaryTonesFillWithTheirTokenAndLabelInTheirColour)
{
    const struct {
        Tone tone;
        QColor fill;
        QColor label;
    } cases[] = {
        {Tone::brand, KestraneColor::interactiveFill(), KestraneColor::interactiveOnFill()},
        {Tone::accent, KestraneColor::accent(), KestraneColor::onAccent()},
        {Tone::destructive, KestraneColor::destructive(), KestraneColor::interactiveOnFill()},
    };
    for (const auto& c : cases) {
        for (const bool compact : {false, true}) {
            SCOPED_TRACE(testing::Message() << "tone " << int(c.tone) << " compact " << compact);
            auto* button = addButton(QStringLiteral("Capture a Meeting"), QStringLiteral("primary"));
            KestranePrimaryButtonStyle::apply(button, {.tone = c.tone, .usesWorkspaceDensity = compact});
            host.showAndWait();
            const QImage image = grabImage(*button);
            EXPECT_TRUE(colorNear(pixelAt(image, 6, button->height() / 2), c.fill));
            // The label is looked for in an area 20 in from the sides and 8 in from top and
            // bottom. On a button 38 high that leaves 22 rows, enough for the text while keeping
            // the capsule's edge out.
            EXPECT_TRUE(regionContains(image, QRect(QPoint(20, 8), QSize(button->width() - 40, button->height() - 16)),
                                       c.label, 12));
            // Deleting the button also takes it out of the layout, so the next case is laid out
            // alone instead of sharing the host with the earlier ones.
            delete button;
        }
    }
}

// The two densities show the disabled state differently: standard keeps its tone and fades it,
// while compact drops the tone for the neutral inset colours. Both buttons are destructive, so a
// tone left behind in the compact one would show up clearly.
TEST_F(ButtonStyleTest, DisabledPrimaryDimsStandardAndSwitchesCompactToInsetColours)
{
    auto* standard = addButton(QStringLiteral("Save"), QStringLiteral("standard"));
    KestranePrimaryButtonStyle::apply(standard, {.tone = Tone::destructive});
    auto* compact = addButton(QStringLiteral("Save"), QStringLiteral("compact"));
    KestranePrimaryButtonStyle::apply(compact, {.tone = Tone::destructive, .usesWorkspaceDensity = true});
    standard->setEnabled(false);
    compact->setEnabled(false);
    host.showAndWait();

    const QImage standardImage = grabImage(*standard);
    // The expected colour is blended by hand because the button is translucent over the white
    // host. Destructive is 184, 67, 58, so at 0.45 over white it comes to about 223, 170, 166.
    const QColor dimmedFill = over(KestraneColor::withOpacity(KestraneColor::destructive(), 0.45), Qt::white);
    EXPECT_TRUE(colorNear(pixelAt(standardImage, 6, standard->height() / 2), dimmedFill));
    // The white label at 0.7 over the dimmed fill is lighter than the fill.
    EXPECT_TRUE(regionContains(standardImage, QRect(20, 8, standard->width() - 40, standard->height() - 16),
                               over(KestraneColor::withOpacity(Qt::white, 0.7), dimmedFill), 12));

    const QImage compactImage = grabImage(*compact);
    EXPECT_TRUE(colorNear(pixelAt(compactImage, 6, compact->height() / 2), KestraneColor::surfaceInset()));
    EXPECT_TRUE(regionContains(compactImage, QRect(20, 8, compact->width() - 40, compact->height() - 16),
                               KestraneColor::textSecondary(), 12));
}

// Size hints and policies are read without showing the host, so they must be right as soon as the
// style is applied.
TEST_F(ButtonStyleTest, PrimarySizesFollowDensityAndFullWidthStretches)
{
    auto* standard = addButton(QStringLiteral("Go"), QStringLiteral("standard"));
    KestranePrimaryButtonStyle::apply(standard, {});
    auto* compact = addButton(QStringLiteral("Go"), QStringLiteral("compact"));
    KestranePrimaryButtonStyle::apply(compact, {.isFullWidth = true, .usesWorkspaceDensity = true});

    EXPECT_EQ(standard->sizeHint().height(), 38);
    EXPECT_EQ(compact->sizeHint().height(), 36); // 32 high capsule plus 2 above and below
    // Both buttons carry the same label, so its width cancels out and the side padding remains: 32
    // for standard less 24 for compact, a difference of 8. Full width must therefore leave the
    // size hint alone and act through the size policy.
    EXPECT_EQ(standard->sizeHint().width() - compact->sizeHint().width(), 2 * 16 - 2 * 12);
    EXPECT_EQ(standard->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(compact->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

// Holds the button down and releases it as separate steps, since a plain click would give the
// scale no time to reach its pressed value.
TEST_F(ButtonStyleTest, PressingScalesThePrimaryButtonUnlessReduceMotionIsOn)
{
    auto* button = addButton(QStringLiteral("Finish"), QStringLiteral("finish"));
    KestranePrimaryButtonStyle::apply(button, {});
    host.showAndWait();
    QSignalSpy clicks(button, &QAbstractButton::clicked);

    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    // Waiting runs the event loop, which the animation needs to advance. The exact comparison
    // requires the animation to land on 0.985 itself, not merely near it; the 10000 ms is an upper
    // limit, not a delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return KestraneButtonStyle::pressScale(button) == 0.985; }, 10000));
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return KestraneButtonStyle::pressScale(button) == 1.0; }, 10000));
    EXPECT_EQ(clicks.count(), 1);

    KestraneAccessibilitySettings::shared().setReduceMotion(true);
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    // Once the press is painted, no animation runs and the scale stays whole.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->property("_kestranePressTarget").toBool(); }, 10000));
    // The animation may never have been created, so a missing one is accepted as well as one that
    // is not running.
    const auto* animation = button->findChild<QVariantAnimation*>(QStringLiteral("_kestranePressAnimation"));
    EXPECT_TRUE(!animation || animation->state() != QAbstractAnimation::Running);
    EXPECT_EQ(KestraneButtonStyle::pressScale(button), 1.0);
    // Shows that the press did register, so the scale of 1.0 above comes from reduce motion and
    // not from a press that was missed.
    EXPECT_TRUE(button->isDown());
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(ButtonStyleTest, SecondaryAndQuietFillWhilePressedAndGreyWhenDisabled)
{
    auto* secondary = addButton(QStringLiteral("Capture an In-Person Meeting"), QStringLiteral("secondary"));
    secondary->setIcon(KestraneSymbol::icon(QStringLiteral("person.3.fill")));
    KestraneSecondaryButtonStyle::apply(secondary);
    auto* quiet = addButton(QStringLiteral("View all"), QStringLiteral("quiet"));
    KestraneQuietButtonStyle::apply(quiet);
    host.showAndWait();

    EXPECT_EQ(secondary->sizeHint().height(), 32);
    EXPECT_EQ(quiet->sizeHint().height(), 32);

    // One row serves both buttons because both hints are 32 high, which puts the middle at 16.
    const int mid = secondary->height() / 2;
    EXPECT_TRUE(colorNear(pixelAt(*secondary, 6, mid), KestraneColor::surfaceRaised()));
    // The hairline along the top of the capsule (2 points below the margin).
    EXPECT_TRUE(colorNear(pixelAt(*secondary, secondary->width() / 2, 2), KestraneColor::borderHairline(), 24));
    // Nothing is drawn behind a quiet label: the host's white shows.
    EXPECT_TRUE(colorNear(pixelAt(*quiet, 4, mid), Qt::white));

    // The fill is read straight after the press with no wait, so these styles must switch colour
    // at once rather than fade to it.
    QTest::mousePress(secondary, Qt::LeftButton, {}, secondary->rect().center());
    EXPECT_TRUE(colorNear(pixelAt(*secondary, 6, mid), KestraneColor::surfaceInset()));
    QTest::mouseRelease(secondary, Qt::LeftButton, {}, secondary->rect().center());
    QTest::mousePress(quiet, Qt::LeftButton, {}, quiet->rect().center());
    EXPECT_TRUE(colorNear(pixelAt(*quiet, 4, mid), KestraneColor::surfaceInset()));
    QTest::mouseRelease(quiet, Qt::LeftButton, {}, quiet->rect().center());

    const QRect labelArea(8, 6, 300, 20);
    EXPECT_TRUE(regionContains(grabImage(*secondary), labelArea, KestraneColor::textPrimary(), 12));
    EXPECT_TRUE(regionContains(grabImage(*quiet), labelArea, KestraneColor::interactiveQuiet(), 12));
    secondary->setEnabled(false);
    quiet->setEnabled(false);
    // Finding the secondary colour alone would not show that the label changed, so the primary
    // colour must also be gone from the same area.
    EXPECT_FALSE(regionContains(grabImage(*secondary), labelArea, KestraneColor::textPrimary(), 8));
    EXPECT_TRUE(regionContains(grabImage(*secondary), labelArea, KestraneColor::textSecondary(), 12));
    EXPECT_TRUE(regionContains(grabImage(*quiet), labelArea, KestraneColor::textSecondary(), 12));
}

// Follows one unselected row through rest, hover and press, then checks that a selected row keeps
// its fill through the same handling.
TEST_F(ButtonStyleTest, SidebarRowTintsOnHoverAndPressUnlessSelected)
{
    auto* row = addButton(QStringLiteral("Notes"), QStringLiteral("sidebar.notes"));
    auto* selected = addButton(QStringLiteral("Calendar"), QStringLiteral("sidebar.calendar"));
    KestraneSidebarButtonStyle::apply(row, false);
    KestraneSidebarButtonStyle::apply(selected, true);
    host.showAndWait();
    // Four pixels from the left edge is background rather than label, so the probe reads the row's
    // tint. The same point is used on both rows.
    const QPoint probe(4, row->height() / 2);

    EXPECT_EQ(row->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_TRUE(colorNear(pixelAt(*row, probe.x(), probe.y()), Qt::white));
    hover(row);
    // Confirms that the simulated hover reached the row before its colour is judged; otherwise a
    // failed hover would look like a missing tint.
    ASSERT_TRUE(row->underMouse());
    EXPECT_TRUE(colorNear(pixelAt(*row, probe.x(), probe.y()), KestraneColor::surfaceInset()));
    unhover(row);
    EXPECT_TRUE(colorNear(pixelAt(*row, probe.x(), probe.y()), Qt::white));
    // The row has just returned to white, so the tint seen here comes from the press and is not
    // left over from the hover.
    QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
    EXPECT_TRUE(colorNear(pixelAt(*row, probe.x(), probe.y()), KestraneColor::surfaceInset()));
    QTest::mouseRelease(row, Qt::LeftButton, {}, row->rect().center());

    EXPECT_TRUE(colorNear(pixelAt(*selected, probe.x(), probe.y()), KestraneColor::interactiveFill()));
    // Hover and press are combined here, and even together they must not replace the selected
    // fill.
    hover(selected);
    QTest::mousePress(selected, Qt::LeftButton, {}, selected->rect().center());
    EXPECT_TRUE(colorNear(pixelAt(*selected, probe.x(), probe.y()), KestraneColor::interactiveFill()));
    QTest::mouseRelease(selected, Qt::LeftButton, {}, selected->rect().center());
    EXPECT_TRUE(regionContains(grabImage(*selected), QRect(10, 6, 80, 20), KestraneColor::interactiveOnFill(), 8));

    // Selecting a row is applying the selected style.
    KestraneSidebarButtonStyle::apply(row, true);
    EXPECT_TRUE(colorNear(pixelAt(*row, probe.x(), probe.y()), KestraneColor::interactiveFill()));
}

// The styles take any QAbstractButton, so a tool button must get the same 38 high capsule and fill
// as a push button and still emit its click.
TEST_F(ButtonStyleTest, ToolButtonsAdoptTheStylesToo)
{
    auto* button = new QToolButton();
    button->setText(QStringLiteral("Retry"));
    layout->addWidget(button);
    KestranePrimaryButtonStyle::apply(button, {.tone = Tone::accent});
    host.showAndWait();
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    EXPECT_EQ(button->sizeHint().height(), 38);
    EXPECT_TRUE(colorNear(pixelAt(*button, 6, button->height() / 2), KestraneColor::accent()));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ButtonStyleTest, LabelsShowTheTextAsTheButtonReadsIt)
{
    // A doubled '&' is one; a single one marks a shortcut and is not drawn.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"R&&D", "R&D"},
        {"Join && Capture", "Join & Capture"},
        {"&Save", "Save"},
        {"Plain", "Plain"},
    };
    // The apply functions take different arguments, so each is wrapped in a lambda with one common
    // signature and the loop below can run every text through every style.
    const std::function<void(QAbstractButton*)> styles[] = {
        [](QAbstractButton* button) { KestranePrimaryButtonStyle::apply(button, {}); },
        [](QAbstractButton* button) { KestraneSecondaryButtonStyle::apply(button); },
        [](QAbstractButton* button) { KestraneQuietButtonStyle::apply(button); },
        [](QAbstractButton* button) { KestraneSidebarButtonStyle::apply(button, false); },
    };
    for (std::size_t style = 0; style < std::size(styles); ++style) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "style " << style << " text " << c.text);
            auto* button = addButton(QString::fromUtf8(c.text), QStringLiteral("button"));
            styles[style](button);
            // The cast gives null unless the applied style is a KestraneButtonStyle, and the size
            // check below calls through it, hence the assertion first.
            const auto* applied = qobject_cast<const KestraneButtonStyle*>(button->style());
            ASSERT_TRUE(applied);
            EXPECT_EQ(KestraneButtonStyle::stateOf(button).text.toStdString(), c.shown);
            // The hint must equal the size for the text as shown. Measuring the raw text would
            // make "R&&D" one ampersand too wide.
            EXPECT_EQ(button->sizeHint(), applied->sizeFor(QString::fromUtf8(c.shown), false));
        }
    }
}
