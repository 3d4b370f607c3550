/*
 * Checks the sheet kit's rows, marks, badges, headers and search bar as live widgets in a host
 * window. Widgets are added to an ActiveHost before it is shown, then driven with QTest events and
 * read back through object names, palettes, pixels, geometry and signal spies. One rule runs
 * through the interactive parts: the host owns the selection and the active state. A row reports a
 * tap through its callback and the search bar reports through signals, while new state comes in
 * from outside.
 */
#include "SheetKitTestSupport.h"

#include <KestraneDocumentsViews/SheetKit/KestraneSelectionMark.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetRow.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetSearchBar.h>

#include <KestraneTestSupport/DesignSystemTestSupport.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

using namespace KestraneDocumentsViews;
using DesignSystemTestSupport::colorNear;
using DesignSystemTestSupport::pixelAt;
using DesignSystemTestSupport::regionContains;
using SheetKitTestSupport::ActiveHost;
using SheetKitTestSupport::distinctEnvironment;
using SheetKitTestSupport::distinctTheme;
using SheetKitTestSupport::seen;
using Mode = KestraneSelectionMark::Mode;

TEST(KestraneSheetRowTests, RowAnswersToItsIdentifierOrTitleAndReportsTapsWithoutSelecting)
{
    ActiveHost host;
    int taps = 0;
    // The braces hold, in this order, the detail text, the mark's mode, the selected state,
    // whether the hairline is drawn, and the identifier.
    auto* named = host.hold(new KestraneSheetRow(distinctEnvironment(), QStringLiteral("Tower crane"),
                                                 {std::nullopt, Mode::single, false, true, QStringLiteral("row.crane")},
                                                 [&] { ++taps; }));
    // This row adds 10 where the other adds 1, so one counter tells which row was tapped and how
    // often.
    auto* untitled = host.hold(new KestraneSheetRow(distinctEnvironment(), QStringLiteral("Scaffold"),
                                                    {QStringLiteral("North face"), std::nullopt, true, false, std::nullopt},
                                                    [&] { taps += 10; }));
    ASSERT_TRUE(host.showActive());
    EXPECT_EQ(host.find(QStringLiteral("row.crane")), named);
    // An identifier replaces the title as the row's object name; the row does not answer to both.
    EXPECT_EQ(host.find(QStringLiteral("Tower crane")), nullptr);
    EXPECT_EQ(host.find(QStringLiteral("Scaffold")), untitled);

    // Selected without a mark: no mark drawn, the selected state still read.
    EXPECT_EQ(untitled->mark(), nullptr);
    EXPECT_TRUE(untitled->isChecked());
    EXPECT_EQ(untitled->detailLabel()->text(), QStringLiteral("North face"));

    QTest::mouseClick(named, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    // The host decides the selection: a tap leaves the mark as it was.
    EXPECT_FALSE(named->mark()->isSelected());
    EXPECT_FALSE(named->isChecked());
    // The whole row takes the tap, the space beside the texts included.
    QTest::mouseClick(untitled, Qt::LeftButton, {}, QPoint(untitled->width() - 4, untitled->height() / 2));
    // 1 from the first row and 10 from this one. The click 4 pixels from the right edge therefore
    // reached the second row once and left the first alone.
    EXPECT_EQ(taps, 11);
}

TEST(KestraneSheetRowTests, DisabledRowIgnoresTapsAndGreysOnlyItsTitle)
{
    ActiveHost host;
    const DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
    const DocumentTheme& theme = environment.documentTheme;
    int taps = 0;
    auto* row = host.hold(new KestraneSheetRow(environment, QStringLiteral("Closed project"),
                                               {QStringLiteral("Archived"), Mode::multiple, true, false, std::nullopt},
                                               [&] { ++taps; }));
    ASSERT_TRUE(host.showActive());
    EXPECT_EQ(row->titleLabel()->palette().color(QPalette::WindowText), theme.text);
    // Disabling happens after the title's normal colour was read, so the test also covers the row
    // recolouring itself while it is on screen, not just when it is built.
    row->setEnabled(false);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(row->titleLabel()->palette().color(QPalette::WindowText), theme.secondary);
    // The detail is expected in the secondary colour here, so title and detail of a disabled row
    // end up alike.
    EXPECT_EQ(row->detailLabel()->palette().color(QPalette::WindowText), theme.secondary);
    // The mark keeps its colour: a filled disc in the action colour.
    EXPECT_TRUE(colorNear(pixelAt(*row->mark(), 4, 11), theme.action, 10));
}

TEST(KestraneSheetRowTests, LongTextsStopAfterTwoLinesAndTheHairlineStartsAfterTheLeadingTile)
{
    ActiveHost host;
    const DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
    const DocumentTheme& theme = environment.documentTheme;
    // 52 characters repeated six times give 312, far more than two lines hold. The same text
    // serves as title and detail, though the heights measured below are the title's.
    const QString longTitle = QStringLiteral("Concrete pour for the east stair core, level three, ") .repeated(6);
    auto* withTile = host.hold(new KestraneSheetRow(environment, longTitle,
                                                    {longTitle, std::nullopt, false, true, QStringLiteral("row.long")},
                                                    {}, new KestraneSheetRowTile(environment, QStringLiteral("person.fill"))));
    auto* plain = host.hold(new KestraneSheetRow(environment, QStringLiteral("Short"),
                                                 {std::nullopt, std::nullopt, false, false, std::nullopt}, {}));
    ASSERT_TRUE(host.showActive());
    // Line spacing is the font height plus its leading. Using the spacing for the upper bound and
    // the bare height for the lower one accepts two lines whether or not leading is counted: with
    // height 20 and leading 2 the label may be 40 to 44 high, while a third line would need at
    // least 60.
    const int lineSpacing = QFontMetrics(withTile->titleLabel()->font()).lineSpacing();
    EXPECT_LE(withTile->titleLabel()->height(), 2 * lineSpacing);
    EXPECT_GE(withTile->titleLabel()->height(), 2 * QFontMetrics(withTile->titleLabel()->font()).height());
    EXPECT_GE(plain->height(), 52);

    // The line starts at 40. The pixel searches below stay 4 columns clear of that edge on either
    // side: columns 0 to 35 must lack the border colour and columns 44 to 243 must show it.
    EXPECT_EQ(withTile->dividerStart(), 28 + 12);
    const QImage picture = withTile->grab().toImage();
    // Pixel rows count from 0, so the last one is height - 1. The hairline is looked for in that
    // single row.
    const int bottom = withTile->height() - 1;
    EXPECT_FALSE(regionContains(picture, QRect(0, bottom, 36, 1), theme.border, 40));
    EXPECT_TRUE(regionContains(picture, QRect(44, bottom, 200, 1), theme.border, 120));
    // This row was built with its hairline switched off, so its bottom row is searched across the
    // full width.
    EXPECT_FALSE(regionContains(plain->grab().toImage(), QRect(0, plain->height() - 1, plain->width(), 1), theme.border, 40));
}

TEST(KestraneSheetRowTests, MarksDrawRingDotAndCheckAndTheBadgeItsDisc)
{
    ActiveHost host;
    const DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
    const DocumentTheme& theme = environment.documentTheme;
    auto* singleOff = host.hold(new KestraneSelectionMark(environment, Mode::single, false));
    auto* multipleOff = host.hold(new KestraneSelectionMark(environment, Mode::multiple, false));
    auto* singleOn = host.hold(new KestraneSelectionMark(environment, Mode::single, true));
    auto* multipleOn = host.hold(new KestraneSelectionMark(environment, Mode::multiple, true));
    auto* badgeOn = host.hold(new KestraneSelectionBadge(environment, true));
    auto* badgeOff = host.hold(new KestraneSelectionBadge(environment, false));
    ASSERT_TRUE(host.showActive());

    // Unselected, both modes are the same ring in the border colour.
    EXPECT_EQ(singleOff->grab().toImage(), multipleOff->grab().toImage());
    // The ring is sampled at the left edge halfway down and the hollow at the centre, (11, 11).
    // The edge pixel may be blended with the background, hence the wide allowance of 60.
    EXPECT_TRUE(colorNear(pixelAt(*singleOff, 0, 11), theme.border, 60));
    EXPECT_FALSE(colorNear(pixelAt(*singleOff, 11, 11), theme.border, 60));
    // Single: ring and centre dot in the action colour, a gap between them.
    EXPECT_TRUE(colorNear(pixelAt(*singleOn, 11, 11), theme.action, 10));
    EXPECT_TRUE(colorNear(pixelAt(*singleOn, 0, 11), theme.action, 60));
    // Along the middle line, 0 lies on the ring, 3.5 in the gap and 11 on the dot. The same 3.5
    // has to be filled in the multiple mark below, which is what tells the two modes apart.
    EXPECT_FALSE(colorNear(pixelAt(*singleOn, 3.5, 11), theme.action, 60));
    // Multiple: a filled disc with the check in the action text colour.
    EXPECT_TRUE(colorNear(pixelAt(*multipleOn, 3.5, 11), theme.action, 10));
    // The check is searched for in columns and rows 6 to 15, as its strokes need not cover one
    // fixed pixel. The sample at 3.5 above lies left of that square and so meets the disc alone.
    EXPECT_TRUE(regionContains(multipleOn->grab().toImage(), QRect(6, 6, 10, 10), theme.actionText, 40));
    // Marks are drawings, not targets.
    EXPECT_TRUE(singleOn->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The badge has a light rim and a filled inside: 0.6 from the left edge must be near white and
    // 5 must be the action colour. Unselected, the action colour must be missing from the inner 20
    // by 20 square.
    EXPECT_TRUE(badgeOn->isSelected());
    EXPECT_TRUE(colorNear(pixelAt(*badgeOn, 5, 12), theme.action, 10));
    EXPECT_TRUE(colorNear(pixelAt(*badgeOn, 0.6, 12), Qt::white, 60));
    EXPECT_FALSE(regionContains(badgeOff->grab().toImage(), QRect(2, 2, 20, 20), theme.action, 30));
}

TEST(KestraneSheetRowTests, NewRowDefaultsToSheetNewAndSectionHeaderShowsItsTitle)
{
    ActiveHost host;
    int created = 0;
    auto* fresh = host.hold(new KestraneSheetNewRow(distinctEnvironment(), QStringLiteral("New project"), std::nullopt,
                                                    [&] { ++created; }));
    // This row is looked up but not tapped, so an empty callback is enough.
    auto* named = host.hold(new KestraneSheetNewRow(distinctEnvironment(), QStringLiteral("New person"),
                                                    QStringLiteral("people.new"), {}));
    auto* header = host.hold(new KestraneSheetSectionHeader(distinctEnvironment(), QStringLiteral("Recent")));
    ASSERT_TRUE(host.showActive());
    EXPECT_EQ(host.find(QStringLiteral("sheet.new")), fresh);
    EXPECT_EQ(host.find(QStringLiteral("people.new")), named);
    EXPECT_GE(fresh->height(), 52);
    // The tap lands 10 pixels from the right edge, away from the symbol and title, to show that
    // the full width of the row answers.
    QTest::mouseClick(fresh, Qt::LeftButton, {}, QPoint(fresh->width() - 10, fresh->height() / 2));
    EXPECT_EQ(created, 1);
    EXPECT_EQ(header->title(), QStringLiteral("Recent"));
    EXPECT_TRUE(regionContains(fresh->grab().toImage(), QRect(0, 0, 28, fresh->height()), distinctTheme().quiet, 40));
}

TEST(KestraneSheetRowTests, SearchBarClearsSubmitsAndMirrorsTheActiveState)
{
    ActiveHost host;
    // A second field gives the window another place for the focus, and a place outside the search
    // bar that can take it.
    auto* other = host.hold(new QLineEdit());
    other->setObjectName(QStringLiteral("elsewhere"));
    // The last argument is the host's active state, present and off. An empty optional there means
    // that the host keeps no such state, which the next test covers.
    auto* bar = host.hold(new KestraneSheetSearchBar(distinctEnvironment(), QString(), QStringLiteral("Search projects"),
                                                     std::nullopt, false));
    // The spies are attached before the window is shown, so a signal sent while showing would be
    // counted and would break the emptiness check below.
    QSignalSpy texts(bar, &KestraneSheetSearchBar::textChanged);
    QSignalSpy active(bar, &KestraneSheetSearchBar::activeChanged);
    ASSERT_TRUE(host.showActive());
    auto* field = host.find<QLineEdit>(QStringLiteral("sheet.search"));
    ASSERT_EQ(field, bar->field());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Search projects"));
    // Not focused when first shown, and nothing mirrored yet.
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(active.isEmpty());
    EXPECT_FALSE(seen(bar->clearButton()));
    // The padding depends on the clear button: 16 while the field is empty, 2 once text brings the
    // button in.
    EXPECT_EQ(bar->rightPadding(), 16);

    // The host turns its active state on: the field takes the focus.
    bar->setActive(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 5000));
    // A change that came from the host is not signalled back to it, so the spy stays empty
    // although the focus moved.
    EXPECT_TRUE(active.isEmpty());

    QTest::keyClicks(field, QStringLiteral("to"));
    // One signal for each keystroke: "t", then "to". The last one carries the whole text, not the
    // added letter.
    ASSERT_EQ(texts.count(), 2);
    EXPECT_EQ(texts.last().first().toString(), QStringLiteral("to"));
    EXPECT_TRUE(seen(bar->clearButton()));
    EXPECT_EQ(bar->rightPadding(), 2);
    EXPECT_EQ(bar->clearButton()->accessibleName(), QStringLiteral("Clear search"));

    // Clearing empties the text and keeps the focus.
    QTest::mouseClick(bar->clearButton(), Qt::LeftButton);
    EXPECT_EQ(bar->text(), QString());
    EXPECT_EQ(texts.last().first().toString(), QString());
    EXPECT_FALSE(seen(bar->clearButton()));
    EXPECT_TRUE(field->hasFocus());

    // Return keeps the text, gives up the focus and turns the host's state off.
    QTest::keyClicks(field, QStringLiteral("crane"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(bar->text(), QStringLiteral("crane"));
    EXPECT_FALSE(field->hasFocus());
    // This is the first activeChanged of the test: setActive(true), typing and clearing sent none.
    // Losing the focus through Return sends false.
    ASSERT_EQ(active.count(), 1);
    EXPECT_FALSE(active.first().first().toBool());

    // Tapping into the field turns it on again.
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return active.count() == 2; }, 5000));
    EXPECT_TRUE(active.last().first().toBool());
    bar->setActive(false);
    // Read without waiting, so switching off has to drop the focus before setActive returns. The
    // count stays at 2 because this change, too, came from the host.
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(active.count(), 2);
}

TEST(KestraneSheetRowTests, SearchBarWithoutActiveStateLeavesFocusToTheUser)
{
    ActiveHost host;
    host.hold(new QLineEdit())->setObjectName(QStringLiteral("first"));
    // The seed text brings up the clear button without typing, and the empty optional at the end
    // leaves the bar without an active state.
    auto* bar = host.hold(new KestraneSheetSearchBar(distinctEnvironment(), QStringLiteral("seed"), QStringLiteral("Find"),
                                                     QStringLiteral("people.search"), std::nullopt));
    QSignalSpy active(bar, &KestraneSheetSearchBar::activeChanged);
    ASSERT_TRUE(host.showActive());
    auto* field = host.find<QLineEdit>(QStringLiteral("people.search"));
    ASSERT_TRUE(field);
    EXPECT_EQ(host.find(QStringLiteral("sheet.search")), nullptr);
    EXPECT_TRUE(seen(bar->clearButton()));
    bar->setActive(true);
    // Running the event loop once gives a postponed focus request the chance to act, so the check
    // below does not pass just because it came too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(field->hasFocus());
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 5000));
    // The tap gave the field the focus, yet nothing is signalled, as there is no host state to
    // mirror.
    EXPECT_TRUE(active.isEmpty());
}

TEST(KestraneSheetRowTests, PinnedSearchIsAddedOnlyWhenPresented)
{
    ActiveHost host;
    // The two calls differ in the sixth argument alone, which decides whether a search bar is
    // added to the content.
    auto* withSearch = host.hold(kestraneSheetSearch(new QLabel(QStringLiteral("list")), distinctEnvironment(), QString(),
                                                     QStringLiteral("Search"), std::nullopt, true, std::nullopt));
    auto* without = host.hold(kestraneSheetSearch(new QLabel(QStringLiteral("list")), distinctEnvironment(), QString(),
                                                  QStringLiteral("Search"), std::nullopt, false, std::nullopt));
    ASSERT_TRUE(host.showActive());
    auto* bar = withSearch->findChild<KestraneSheetSearchBar*>();
    ASSERT_TRUE(bar);
    auto* content = withSearch->findChild<QLabel*>();
    // The list ends above the bar.
    EXPECT_LE(content->geometry().bottom(), bar->geometry().top());
    // QRect::bottom() is inclusive, so a bar flush with the lower edge of a container 300 high has
    // its bottom at 299.
    EXPECT_EQ(bar->geometry().bottom(), withSearch->height() - 1);
    EXPECT_EQ(without->findChild<KestraneSheetSearchBar*>(), nullptr);
    // Without a bar the content takes the container's whole height; no strip is left free for one.
    EXPECT_EQ(without->findChild<QLabel*>()->height(), without->height());
}
