/*
 * Builds real design-system widgets, shows them in a host window and checks them in three ways: by
 * geometry, by the pixels they paint and by what they report to accessibility. The usual path is
 * to add widgets to the host's layout, call showAndWait, and only then read positions or grab an
 * image, because sizes before that are not the laid-out ones. Painted colours are compared with a
 * tolerance, and pill colours are first blended over white with over(). The row tests share one
 * fixture, while the pill, chip, tab, avatar and mnemonic tests make their own host where they
 * need a window.
 */
#include <KestraneTestSupport/DesignSystemTestSupport.h>

#include <KestraneDesignSystem/KestraneActivityRow.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneAvatar.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFilterChip.h>
#include <KestraneDesignSystem/KestraneMenuButton.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneDesignSystem/KestraneTextTab.h>

#include <QAccessible>
#include <QFontMetricsF>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace KestraneMac;
using namespace DesignSystemTestSupport;
using StatusPillTone = KestraneStatusPill::Tone;

namespace {

// Qt owns the returned interface and keeps it in its own cache, so callers must not delete it. The
// tests dereference the result directly, so it is meant for live widgets that have an accessible
// interface.
QAccessibleInterface* accessible(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

// GoogleTest makes a new fixture object for each test, so no row or content carries over from one
// test to the next.
class RowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layout = new QVBoxLayout(&host);
        // Without margins a row gets the host's full width of 420, which the text wrapping and the
        // sampled x positions depend on.
        layout->setContentsMargins(0, 0, 0, 0);
        host.resize(420, 400);
    }

    // Adding the row to the layout makes the host its parent, so the returned pointer is borrowed
    // and stays valid only as long as the host does. Each row gets the same object name, so tests
    // with two rows must keep the pointers instead of looking the rows up by name.
    KestraneActivityRow* addRow(const KestraneActivityRow::Content& content, QWidget* trailing = nullptr)
    {
        auto* row = new KestraneActivityRow(content, trailing);
        row->setObjectName(QStringLiteral("activity.row"));
        layout->addWidget(row);
        return row;
    }

    Host host;
    // Null until SetUp runs; afterwards the host owns it, so the fixture does not delete it.
    QVBoxLayout* layout = nullptr;
};

} // namespace

// The summary is passed as a null string and the metadata is later left out altogether; both must
// hide their label. A hidden text must also leave no stray separator in the accessible name, which
// joins only the title and the metadata here.
TEST_F(RowTest, EmptyTextsCountAsAbsentAndTheRowKeepsItsMinimumHeight)
{
    auto* row = addRow({.systemImage = QStringLiteral("mic.fill"),
                        .title = QStringLiteral("Site walk"),
                        .summary = QString(),
                        .metadata = QStringLiteral("Today, 9:30")});
    // The stretch takes up the rest of the 400-high host. Without it the layout could hand that
    // space to the row, and the height of 68 would no longer be the row's own.
    layout->addStretch(1);
    host.showAndWait();

    EXPECT_TRUE(row->titleLabel()->isVisible());
    EXPECT_FALSE(row->summaryLabel()->isVisible());
    EXPECT_TRUE(row->metadataLabel()->isVisible());
    EXPECT_EQ(row->rowRect().height(), 68);
    // Content sits at the top of the padded row.
    EXPECT_EQ(row->titleLabel()->mapTo(row, QPoint(0, 0)).y(), 8);
    // The tile starts at x 12 and the title at x 50, so the text column begins 38 to the right of
    // the tile's left edge.
    EXPECT_EQ(row->symbolTile()->mapTo(row, QPoint(0, 0)), QPoint(12, 8));
    EXPECT_EQ(row->titleLabel()->mapTo(row, QPoint(0, 0)).x(), 50);
    EXPECT_EQ(accessible(row)->text(QAccessible::Name), QStringLiteral("Site walk, Today, 9:30"));

    // setContent replaces the whole content: the field not named here falls back to empty, and the
    // label must hide at once, with no wait in between.
    row->setContent({.systemImage = QStringLiteral("mic.fill"), .title = QStringLiteral("Site walk")});
    EXPECT_FALSE(row->metadataLabel()->isVisible());
}

// All three labels get the same text, too long for any of them, so the line counts can differ only
// through each label's own limit: two for title and summary, one for metadata.
TEST_F(RowTest, TextsWrapToTheirLineLimits)
{
    const QString longText = QStringLiteral("The concrete pour on level three moved to Thursday because the pump "
                                            "truck was double booked and the inspector asked for a new slump test "
                                            "before anything else happens on site");
    auto* row = addRow({.systemImage = QStringLiteral("mic.fill"),
                        .title = longText,
                        .summary = longText,
                        .metadata = longText});
    host.showAndWait();
    // Read after showing, since the line breaks depend on the laid-out width. The same width
    // serves for the summary and the metadata.
    const int width = row->titleLabel()->width();
    EXPECT_EQ(row->titleLabel()->lines(width).size(), 2);
    // U+2026 is the ellipsis: the last permitted line has to show that text was cut off.
    EXPECT_TRUE(row->titleLabel()->lines(width).last().endsWith(QChar(0x2026)));
    EXPECT_EQ(row->summaryLabel()->lines(width).size(), 2);
    EXPECT_EQ(row->metadataLabel()->lines(width).size(), 1);
    // 68 is a minimum and not a fixed height, so five lines of text must push the row beyond it.
    EXPECT_GT(row->rowRect().height(), 68);
}

// Both rows also name a symbol, which the avatar must displace. The second adds a label, which
// replaces the plain name in what accessibility reads: "Caller Maria Lopez" instead of "Maria
// Lopez".
TEST_F(RowTest, AvatarReplacesTheSymbolAndKeepsTheDestructiveTitle)
{
    auto* named = addRow({.systemImage = QStringLiteral("trash"),
                          .title = QStringLiteral("Remove Maria"),
                          .isDestructive = true,
                          .avatarName = QStringLiteral("Maria Lopez")});
    auto* labelled = addRow({.systemImage = QStringLiteral("trash"),
                             .title = QStringLiteral("Call"),
                             .avatarName = QStringLiteral("Maria Lopez"),
                             .avatarLabel = QStringLiteral("Caller Maria Lopez")});
    host.showAndWait();

    // A null tile means that the symbol is not created at all, not merely hidden behind the
    // avatar.
    EXPECT_EQ(named->symbolTile(), nullptr);
    ASSERT_NE(named->avatar(), nullptr);
    EXPECT_EQ(named->avatar()->diameter(), 28);
    EXPECT_EQ(named->avatar()->accessibleName(), QStringLiteral("Maria Lopez"));
    // The avatar's name comes before the title, in the order the row shows them.
    EXPECT_EQ(accessible(named)->text(QAccessible::Name), QStringLiteral("Maria Lopez, Remove Maria"));
    // The parts are folded into the row's one element.
    EXPECT_TRUE(accessible(named->avatar())->state().invisible);
    EXPECT_TRUE(accessible(named->titleLabel())->state().invisible);
    EXPECT_EQ(named->titleLabel()->color(), KestraneColor::destructive());
    EXPECT_EQ(labelled->avatar()->accessibleName(), QStringLiteral("Caller Maria Lopez"));
    EXPECT_TRUE(accessible(labelled)->text(QAccessible::Name).startsWith(QStringLiteral("Caller Maria Lopez, Call")));
}

// Destructive and selected are set together to show that they don't mix: the first colours symbol
// and title, the second only the background inside rowRect.
TEST_F(RowTest, SymbolTileTakesTheDestructiveColourAndSelectionTintsTheRowOnly)
{
    auto* destructive = addRow({.systemImage = QStringLiteral("xmark"),
                                .title = QStringLiteral("Discard capture"),
                                .isDestructive = true,
                                .isSelected = true,
                                .showsDivider = true},
                               new QLabel(QStringLiteral("2 min")));
    layout->addStretch(1);
    host.showAndWait();

    const QImage image = grabImage(*destructive);
    // The tile begins at (12, 8), so this region lies just inside it; the next one starts at the
    // title's corner, (50, 8).
    EXPECT_TRUE(regionContains(image, QRect(14, 10, 24, 24), KestraneColor::destructive(), 16));
    EXPECT_TRUE(regionContains(image, QRect(50, 8, 200, 20), KestraneColor::destructive(), 16));
    // x 5 is left of the content, which starts at 12, so nothing but the row's background can be
    // painted there.
    EXPECT_TRUE(colorNear(pixelAt(image, 5, 60), KestraneColor::surfaceInset()));
    // QRect::bottom() is the last row inside the rectangle, so the 1 steps out of it and the 8
    // crosses the gap. For a row 68 high that is 67 + 1 + 8 = 76, the last pixel row of a widget
    // 77 high, which matches the extra 9 checked below.
    const int dividerY = destructive->rowRect().bottom() + 1 + 8;
    EXPECT_TRUE(colorNear(pixelAt(image, 60, dividerY), KestraneColor::borderHairline()));
    // The divider is inset: at x 40 the card still shows, at x 60 the line has begun. Three pixels
    // higher is the gap, where the selection tint must not reach.
    EXPECT_TRUE(colorNear(pixelAt(image, 40, dividerY), KestraneColor::card()));
    EXPECT_TRUE(colorNear(pixelAt(image, 60, dividerY - 3), KestraneColor::card()));
    EXPECT_EQ(destructive->height(), destructive->rowRect().height() + 9);
    EXPECT_TRUE(destructive->trailing()->isVisible());
}

TEST(KestraneStatusPillTests, TonesPaintTheirForegroundOnTheirFill)
{
    // The expected colours are written out per tone, so a change to either mapping in the pill has
    // to be repeated here on purpose.
    const struct {
        StatusPillTone tone;
        QColor foreground;
        QColor fill;
    } cases[] = {
        {StatusPillTone::ready, KestraneColor::textPrimary(), KestraneColor::successBackground()},
        {StatusPillTone::active, KestraneColor::onAccent(), KestraneColor::recording()},
        {StatusPillTone::warning, KestraneColor::textHeading(), KestraneColor::warningBackground()},
        {StatusPillTone::neutral, KestraneColor::textSecondary(), KestraneColor::inset()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.tone));
        EXPECT_EQ(KestraneStatusPill::foreground(c.tone), c.foreground);
        EXPECT_EQ(KestraneStatusPill::fill(c.tone), c.fill);
        // Each tone gets a fresh host, which takes its pill with it at the end of the pass.
        Host host;
        auto* layout = new QHBoxLayout(&host);
        auto* pill = new KestraneStatusPill(QStringLiteral("LIVE"), QStringLiteral("circle.fill"), c.tone);
        layout->addWidget(pill);
        host.showAndWait();
        const QImage image = grabImage(*pill);
        // Half the width and 1.5 from the top is inside the pill but above its text, so only the
        // fill is seen. It is blended over white because a fill may be translucent.
        EXPECT_TRUE(colorNear(pixelAt(image, pill->width() / 2, 1.5), over(c.fill, Qt::white), 4));
        // Blended twice, first the fill over white and then the foreground over that, as the
        // pixels on screen are. The wider tolerance allows for antialiased glyph edges.
        EXPECT_TRUE(regionContains(image, QRect(8, 4, pill->width() - 16, pill->height() - 8), over(c.foreground, over(c.fill, Qt::white)), 20));
        EXPECT_EQ(accessible(pill)->text(QAccessible::Name), QStringLiteral("LIVE"));
    }
}

// Text and tone are equal, so the 14 pixels can only come from the symbol and its spacing. Size
// hints need no shown window, hence no host.
TEST(KestraneStatusPillTests, APillWithoutSymbolIsNarrowerWithTheSamePadding)
{
    const KestraneStatusPill withSymbol(QStringLiteral("Ready"), QStringLiteral("circle.fill"), StatusPillTone::ready);
    const KestraneStatusPill plain(QStringLiteral("Ready"), std::nullopt, StatusPillTone::ready);
    EXPECT_EQ(withSymbol.sizeHint().width() - plain.sizeHint().width(), 9 + 5);
    EXPECT_EQ(withSymbol.sizeHint().height(), plain.sizeHint().height());
}

// A row of chips must not shift when the selection moves, so the size hint is taken before and
// after setSelected and has to be identical.
TEST(KestraneFilterChipTests, SelectionChangesColoursAndTraitButNotSize)
{
    Host host;
    auto* layout = new QHBoxLayout(&host);
    auto* all = new KestraneFilterChip(QStringLiteral("All"), true);
    all->setObjectName(QStringLiteral("notes.filter.all"));
    auto* calls = new KestraneFilterChip(QStringLiteral("Calls"), false);
    calls->setObjectName(QStringLiteral("notes.filter.calls"));
    layout->addWidget(all);
    layout->addWidget(calls);
    host.showAndWait();
    ASSERT_EQ(host.findChild<KestraneFilterChip*>(QStringLiteral("notes.filter.calls")), calls);
    // The spy must exist before the click, as it records only signals emitted after its creation.
    QSignalSpy clicks(calls, &QAbstractButton::clicked);

    EXPECT_EQ(calls->sizeHint().height(), 32);
    EXPECT_TRUE(accessible(all)->state().selected);
    EXPECT_FALSE(accessible(calls)->state().selected);
    EXPECT_EQ(accessible(calls)->text(QAccessible::Name), QStringLiteral("Calls"));
    // At half height, x 8 lies left of the area where the text is looked for, which starts at x
    // 10, so the sample sees the fill alone.
    const int mid = calls->height() / 2;
    EXPECT_TRUE(colorNear(pixelAt(*all, 8, mid), KestraneColor::interactiveFill()));
    EXPECT_TRUE(colorNear(pixelAt(*calls, 8, mid), KestraneColor::card()));
    // Near the top edge the border colour shows while the chip is unselected; the same point is
    // sampled again after selection.
    EXPECT_TRUE(colorNear(pixelAt(*calls, calls->width() / 2, 2), KestraneColor::borderHairline(), 24));
    EXPECT_TRUE(regionContains(grabImage(*calls), QRect(10, 6, calls->width() - 20, 20), KestraneColor::textSecondary(), 12));

    // A click is reported and leaves the selection to the caller.
    QTest::mouseClick(calls, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(calls->isSelected());

    const QSize before = calls->sizeHint();
    calls->setSelected(true);
    EXPECT_EQ(calls->sizeHint(), before);
    EXPECT_TRUE(accessible(calls)->state().selected);
    // The outline turns clear: the fill shows right up to the edge.
    EXPECT_TRUE(colorNear(pixelAt(*calls, calls->width() / 2, 2), KestraneColor::interactiveFill(), 24));
    EXPECT_TRUE(regionContains(grabImage(*calls), QRect(10, 6, calls->width() - 20, 20), KestraneColor::interactiveOnFill(), 8));
}

// The selected tab has a heavier font and an underline, yet neither may change its height, or the
// labels of neighbouring tabs would no longer line up.
TEST(KestraneTextTabTests, SelectedTabIsUnderlinedAndTabsStayEquallyHigh)
{
    Host host;
    host.resize(300, 60);
    auto* layout = new QHBoxLayout(&host);
    auto* notes = new KestraneTextTab(QStringLiteral("Notes"), true);
    notes->setObjectName(QStringLiteral("workspace.tab.notes"));
    auto* transcript = new KestraneTextTab(QStringLiteral("Transcript"), false);
    transcript->setObjectName(QStringLiteral("workspace.tab.transcript"));
    layout->addWidget(notes);
    layout->addWidget(transcript);
    host.showAndWait();
    QSignalSpy clicks(transcript, &QAbstractButton::clicked);

    EXPECT_EQ(notes->height(), transcript->height());
    EXPECT_EQ(notes->sizeHint().height(), transcript->sizeHint().height());
    EXPECT_EQ(transcript->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    // The underline occupies the last pixel row. The unselected tab leaves that row unpainted, so
    // the white host shows through.
    EXPECT_TRUE(colorNear(pixelAt(*notes, 3, notes->height() - 1), KestraneColor::interactiveQuiet()));
    EXPECT_TRUE(colorNear(pixelAt(*transcript, 3, transcript->height() - 1), Qt::white));
    EXPECT_TRUE(regionContains(grabImage(*notes), QRect(0, 0, notes->width(), 16), KestraneColor::textPrimary(), 10));
    EXPECT_TRUE(regionContains(grabImage(*transcript), QRect(0, 0, transcript->width(), 16), KestraneColor::textSecondary(), 10));
    EXPECT_EQ(notes->font().weight(), QFont::DemiBold);
    EXPECT_EQ(transcript->font().weight(), QFont::Medium);
    EXPECT_TRUE(accessible(notes)->state().selected);
    EXPECT_FALSE(accessible(transcript)->state().selected);

    // The click lands on the bottom pixel row, where the underline goes, to show that this strip
    // belongs to the clickable area too.
    QTest::mouseClick(transcript, Qt::LeftButton, {}, QPoint(transcript->width() / 2, transcript->height() - 1));
    EXPECT_EQ(clicks.count(), 1);
    // Both tabs are set by hand: in this use the caller moves the selection, turning one on and
    // the other off.
    transcript->setSelected(true);
    notes->setSelected(false);
    EXPECT_TRUE(colorNear(pixelAt(*transcript, 3, transcript->height() - 1), KestraneColor::interactiveQuiet()));
    EXPECT_TRUE(accessible(transcript)->state().selected);
    EXPECT_FALSE(accessible(notes)->state().selected);
}

// Middle words are ignored ("maria del carmen lopez" gives ML), a hyphenated name counts as one
// word ("Anne-Marie" gives A), and words of digits are passed over ("42 Maria" gives M). A text
// without letters, such as a phone number, has no initials.
TEST(KestraneAvatarTests, InitialsTakeFirstLettersOfFirstAndLastWords)
{
    const struct {
        const char* name;
        const char* initials; // UTF-8, or null for none
    } cases[] = {
        {"Maria Lopez", "ML"},
        {"maria del carmen lopez", "ML"},
        {"Anne-Marie Dubois", "AD"},
        {"Anne-Marie", "A"},
        {"   Maria    Lopez  ", "ML"},
        {"Maria", "M"},
        {"Maria (Site Lead) Lopez", "ML"},
        {"(Maria)", "M"},
        {"Crew 42 North", "CN"},
        {"42 Maria", "M"},
        {"2024", nullptr},
        {"+1 (555) 010-0199", nullptr},
        {"\xF0\x9F\x91\xB7 \xF0\x9F\x9A\xA7", nullptr},
        {"", nullptr},
        {"\xC3\xA9mile zola", "\xC3\x89Z"},
        {"e\xCC\x81mile", "E\xCC\x81"},
        {"\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD \xD0\xBF\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2", "\xD0\x98\xD0\x9F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null entry becomes nullopt, so the function has to report that there are no initials;
        // an empty string would not compare equal.
        const std::optional<QString> expected =
            c.initials ? std::optional<QString>(QString::fromUtf8(c.initials)) : std::nullopt;
        EXPECT_EQ(contactAvatarInitials(QString::fromUtf8(c.name)), expected);
    }
}

// A phone number yields no initials, so the second avatar has to fall back to the person symbol.
TEST(KestraneAvatarTests, DrawsInitialsOrThePersonSymbolOnAWhiteCircle)
{
    Host host;
    auto* layout = new QHBoxLayout(&host);
    auto* person = new KestraneAvatar(QStringLiteral("Maria Lopez"), 40);
    auto* unnamed = new KestraneAvatar(QStringLiteral("+1 555 0100"), 40);
    layout->addWidget(person);
    layout->addWidget(unnamed);
    host.showAndWait();
    EXPECT_EQ(person->sizeHint(), QSize(40, 40));
    EXPECT_EQ(accessible(person)->text(QAccessible::Name), QStringLiteral("Maria Lopez"));
    const QImage initials = grabImage(*person);
    // (6, 20) is inside the circle at half height but left of the initials, so it shows the plain
    // disc.
    EXPECT_TRUE(colorNear(pixelAt(initials, 6, 20), KestraneColor::card()));
    EXPECT_TRUE(regionContains(initials, QRect(10, 12, 20, 16), KestraneColor::textPrimary(), 12));
    // The leftmost point of a circle 40 wide is at half height, around (0, 20). Only a sliver of
    // the outline falls there, hence the wide tolerance.
    EXPECT_TRUE(regionContains(initials, QRect(0, 19, 2, 2), KestraneColor::borderHairline(), 30));
    EXPECT_TRUE(regionContains(grabImage(*unnamed), QRect(13, 13, 14, 14), KestraneColor::textPrimary(), 12));
}

// Qt reads a single "&" in a button's text as the mark of a shortcut letter and does not show it.
// The title must come through as written in four kinds of button.
TEST(KestraneMnemonicTextTests, ATitleWithAnAmpersandShowsAsWrittenAndMarksNoShortcut)
{
    const QString title = QStringLiteral("Health & Safety");
    Host host;
    auto* layout = new QHBoxLayout(&host);
    struct Case {
        const char* name;
        QAbstractButton* button;
        // The title as drawn and measured, when the control draws it itself.
        std::function<QSize(const QString&)> sizeFor;
    };
    auto* chip = new KestraneFilterChip(title, false);
    auto* tab = new KestraneTextTab(title, false);
    auto* menu = new KestraneMenuButton(title, 240, new QMenu);
    // The alert's button belongs to the alert, so it is tested there and is not put into the
    // host's layout with the others.
    auto* alert = new KestraneAlert(&host);
    QPushButton* alertButton = alert->addButton(title, KestraneAlert::Role::accept, QStringLiteral("accept"));
    for (QWidget* widget : std::initializer_list<QWidget*>{chip, tab, menu})
        layout->addWidget(widget);
    host.showAndWait();
    const std::vector<Case> cases{
        {"a filter chip", chip, [](const QString& text) { return KestraneFilterChip(text, false).sizeHint(); }},
        {"a text tab", tab, [](const QString& text) { return KestraneTextTab(text, false).sizeHint(); }},
        {"a menu button", menu, {}},
        {"an alert's button", alertButton, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // text() is the stored form, which may differ from the title; shown() must turn it back
        // into exactly what the caller passed.
        EXPECT_TRUE(QKeySequence::mnemonic(c.button->text()).isEmpty()) << "no key presses it";
        EXPECT_EQ(KestraneMnemonicText::shown(c.button->text()), title);
        EXPECT_TRUE(accessible(c.button)->text(QAccessible::Name).startsWith(title));
        // Only the chip and the tab supply a size function, so the width check below is skipped
        // for the menu button and the alert's button.
        if (!c.sizeFor)
            continue;
        // Measured with its "&": one ampersand wider than without it.
        const qreal ampersand = QFontMetricsF(c.button->font()).horizontalAdvance(QLatin1Char('&'));
        // The comparison text keeps both spaces, so it differs from the title by the "&" alone.
        // Taken as a shortcut mark, the "&" would add no width; doubled on screen, it would add
        // twice as much. The 1.5 absorbs rounding to whole pixels.
        EXPECT_NEAR(c.button->sizeHint().width() - c.sizeFor(QStringLiteral("Health  Safety")).width(), ampersand, 1.5);
    }
    delete alert;
}
