/*
 * Puts prompt sheets and their two button styles into a real shown window, clicks them, and
 * compares their geometry and grabbed pixels with what the theme promises. Widgets are handed to
 * an ActiveHost first and the host is shown next; lookups by object name, size checks and colour
 * samples come after that, because layout has to have run. The distinct environment supplies the
 * theme whose role colours the samples are matched against.
 */
#include "SheetKitTestSupport.h"

#include <KestraneDocumentsViews/SheetKit/KestranePromptSheet.h>

#include <KestraneTestSupport/DesignSystemTestSupport.h>

#include <QLabel>

using namespace KestraneDocumentsViews;
using DesignSystemTestSupport::colorNear;
using DesignSystemTestSupport::pixelAt;
using DesignSystemTestSupport::regionContains;
using SheetKitTestSupport::ActiveHost;
using SheetKitTestSupport::distinctEnvironment;
using SheetKitTestSupport::distinctTheme;
using SheetKitTestSupport::seen;

TEST(KestranePromptSheetTests, CloseButtonOnlyWithOnCloseAndTheTileAlwaysBelowTheHeaderRow)
{
    ActiveHost host;
    int closes = 0;
    int deletes = 0;
    auto* remove = new KestranePromptPrimaryStyle(distinctEnvironment(), QStringLiteral("Delete recording"), true);
    remove->setObjectName(QStringLiteral("prompt.delete"));
    QObject::connect(remove, &QPushButton::clicked, [&] { ++deletes; });
    auto* keep = new KestranePromptQuietStyle(distinctEnvironment(), QStringLiteral("Keep it"));
    keep->setObjectName(QStringLiteral("prompt.keep"));
    auto* detail = new QLabel(QStringLiteral("12 minutes, recorded today"));
    detail->setObjectName(QStringLiteral("prompt.detail"));
    // The sentence has 51 characters, so four copies make 204. The wrapping checks below need a
    // title that fills more than two lines.
    const QString longTitle = QStringLiteral("Delete this recording and every note made from it? ").repeated(4);
    auto* withClose = host.hold(new KestranePromptSheet(distinctEnvironment(), QStringLiteral("trash"), longTitle,
                                                        QStringLiteral("This cannot be undone."), [&] { ++closes; },
                                                        detail, {remove, keep}));
    ASSERT_TRUE(host.showActive());

    QWidget* close = host.find(QStringLiteral("sheet.close"));
    ASSERT_TRUE(seen(close));
    EXPECT_EQ(close->accessibleName(), QStringLiteral("Close"));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    // mapTo turns the tile's origin into sheet coordinates, so the value holds however deeply the
    // tile is nested. The sheet without a close button must give the same 76 further down: the
    // header row keeps its space when it is empty.
    EXPECT_EQ(withClose->symbolTile()->mapTo(withClose, QPoint()).y(), 76);
    // A long title wraps and is never cut.
    EXPECT_GE(withClose->titleLabel()->height(), withClose->titleLabel()->heightForWidth(withClose->titleLabel()->width()));
    // The check before this one would also pass for a single line. Asking for more than two font
    // heights makes a title capped at two lines fail.
    EXPECT_GT(withClose->titleLabel()->height(), 2 * QFontMetrics(withClose->titleLabel()->font()).height());
    EXPECT_TRUE(seen(host.find(QStringLiteral("prompt.detail"))));
    // The actions stretch to the column's width.
    EXPECT_EQ(remove->width(), withClose->actionsColumn()->width());
    EXPECT_EQ(keep->width(), withClose->actionsColumn()->width());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(deletes, 1);

    // A second host keeps the first sheet's close button out of the lookup that must find nothing.
    ActiveHost plain;
    auto* without = plain.hold(new KestranePromptSheet(distinctEnvironment(), QStringLiteral("trash"), QStringLiteral("Done"),
                                                       QStringLiteral("Saved."), {}, nullptr, {}));
    ASSERT_TRUE(plain.showActive());
    EXPECT_EQ(plain.find(QStringLiteral("sheet.close")), nullptr);
    EXPECT_EQ(without->symbolTile()->mapTo(without, QPoint()).y(), 76);
    // Without detail the actions follow the text after 20 + 4 points.
    const int textBottom = without->messageLabel()->geometry().bottom() + 1;
    // QRect::bottom() is y + height - 1, hence the + 1 above: a label at y 100 and 20 high has its
    // bottom at 119 and textBottom at 120. The column must then start at 140, since 140 + 4 - 120
    // = 24. Both positions are relative to a parent, so label and column have to share one.
    EXPECT_EQ(without->actionsColumn()->y() + 4 - textBottom, 24);
}

TEST(KestranePromptSheetTests, ButtonStylesColourByRoleAndEnabledState)
{
    ActiveHost host;
    const DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
    const DocumentTheme& theme = environment.documentTheme;
    auto* primary = host.hold(new KestranePromptPrimaryStyle(environment, QStringLiteral("Continue"), false));
    auto* destructive = host.hold(new KestranePromptPrimaryStyle(environment, QStringLiteral("Delete"), true));
    // Destructive as well as disabled, so that the inset fill expected below shows the disabled
    // state winning over the error colour.
    auto* disabled = host.hold(new KestranePromptPrimaryStyle(environment, QStringLiteral("Delete"), true));
    disabled->setEnabled(false);
    auto* quiet = host.hold(new KestranePromptQuietStyle(environment, QStringLiteral("Not now")));
    auto* quietDisabled = host.hold(new KestranePromptQuietStyle(environment, QStringLiteral("Not now")));
    quietDisabled->setEnabled(false);
    ASSERT_TRUE(host.showActive());

    EXPECT_GE(primary->height(), 56);
    EXPECT_GE(quiet->height(), 44);
    // Picks a point of the button's fill, away from the left edge and short of the centred label:
    // a button 56 high is sampled at (32, 28).
    const auto centreLeft = [](QWidget* w) { return QPointF(w->height() / 2.0 + 4, w->height() / 2.0); };
    EXPECT_TRUE(colorNear(pixelAt(*primary, centreLeft(primary).x(), centreLeft(primary).y()), theme.action));
    EXPECT_TRUE(colorNear(pixelAt(*destructive, centreLeft(destructive).x(), centreLeft(destructive).y()), theme.error));
    EXPECT_TRUE(colorNear(pixelAt(*disabled, centreLeft(disabled).x(), centreLeft(disabled).y()), theme.inset));
    // Glyph edges are blended and their exact place depends on the font, so the text colour is
    // searched for in a band around the centre. The band is measured on the primary button and
    // reused for the disabled one, which therefore has to be the same size.
    const QRect label(primary->width() / 2 - 40, 10, 80, primary->height() - 20);
    EXPECT_TRUE(regionContains(primary->grab().toImage(), label, theme.actionText, 30));
    EXPECT_TRUE(regionContains(disabled->grab().toImage(), label, theme.secondary, 30));
    const QRect quietLabel(quiet->width() / 2 - 40, 4, 80, quiet->height() - 8);
    EXPECT_TRUE(regionContains(quiet->grab().toImage(), quietLabel, theme.quiet, 30));
    EXPECT_TRUE(regionContains(quietDisabled->grab().toImage(), quietLabel, theme.secondary, 30));
    // The quiet style has no fill of its own behind the label, so the inset colour must be absent
    // there.
    EXPECT_FALSE(regionContains(quiet->grab().toImage(), quietLabel, theme.inset, 10));

    // Pressed, the primary button dims.
    QTest::mousePress(primary, Qt::LeftButton);
    EXPECT_FALSE(colorNear(pixelAt(*primary, centreLeft(primary).x(), centreLeft(primary).y()), theme.action, 3));
    QTest::mouseRelease(primary, Qt::LeftButton);
    EXPECT_TRUE(colorNear(pixelAt(*primary, centreLeft(primary).x(), centreLeft(primary).y()), theme.action));
}
