/*
 * Renders markdown through a shown block view and checks the result from outside: block count,
 * plain text, fonts, margins, colours and positions, then which links react to a mouse click. The
 * source is split into blocks numbered from 0 in order, and that number picks a block's widget,
 * text view and object name. Clicks go to points derived from character positions, so the view has
 * to be shown and laid out first.
 */
#include "SheetKitTestSupport.h"

#include <KestraneDocumentsViews/Text/DocumentMarkdownBlocks.h>

#include <KestraneDesignSystem/KestraneAttributedTextView.h>

#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>

using namespace KestraneDocumentsViews;
using KestraneMac::KestraneAttributedTextView;
using SheetKitTestSupport::ActiveHost;
using SheetKitTestSupport::distinctTheme;

namespace {

// The point of the first character of a text in a block's view.
QPoint pointOf(KestraneAttributedTextView* view, const QString& text)
{
    // The text must occur in the view, and its first occurrence is used. In the first bullet of
    // the link test "site" starts at 27, so position 28 is asked for; a missing text gives -1 and
    // ends up at position 0.
    const int position = int(view->plainText().indexOf(text));
    return view->pointOfPosition(position + 1).toPoint();
}

} // namespace

TEST(DocumentMarkdownBlocksTests, DrawsHeadingsBulletsAndParagraphsWithInlineStyling)
{
    ActiveHost host;
    const DocumentTheme theme = distinctTheme();
    auto* view = host.hold(new DocumentMarkdownBlocks(
        SheetKitTestSupport::distinctEnvironment(), QStringLiteral("# Safety\n- **Hard** hats\n    - Deep *one*\nPlain ~~old~~ text\n## Next")));
    ASSERT_TRUE(host.showActive());
    // Heading, bullet, nested bullet, paragraph, heading: blocks 0 to 4 in the checks below.
    ASSERT_EQ(view->blockCount(), 5);
    EXPECT_EQ(host.find(QStringLiteral("document.markdown.block.0")), view->blockWidget(0));
    // Markers are interpreted, not shown.
    EXPECT_EQ(view->textView(1)->plainText(), QStringLiteral("Hard hats"));
    EXPECT_EQ(view->textView(3)->plainText(), QStringLiteral("Plain old text"));
    EXPECT_TRUE(view->textView(0)->font().weight() >= QFont::DemiBold);
    // Only later headings get space above.
    EXPECT_EQ(view->blockWidget(0)->layout()->contentsMargins().top(), 0);
    EXPECT_EQ(view->blockWidget(4)->layout()->contentsMargins().top(), 10);
    // Bullets: glyph by depth, indented 18 points a level, deeper text dimmed.
    EXPECT_EQ(view->blockWidget(1)->findChild<QLabel*>()->text(), QStringLiteral("•"));
    EXPECT_EQ(view->blockWidget(2)->findChild<QLabel*>()->text(), QStringLiteral("◦"));
    // The nested bullet is on the second level, so 2 × 18 = 36.
    EXPECT_EQ(view->blockWidget(2)->layout()->contentsMargins().left(), 36);
    EXPECT_EQ(view->textView(1)->color(), theme.text);
    EXPECT_NEAR(view->textView(2)->color().alphaF(), 0.78, 0.01);
    // Blocks stand 6 points apart.
    EXPECT_EQ(view->blockWidget(2)->y() - (view->blockWidget(1)->geometry().bottom() + 1), 6);

    view->setText(QStringLiteral("just one line"));
    EXPECT_EQ(view->blockCount(), 1);
    // Widgets of the replaced blocks must no longer be found by name right after setText, without
    // waiting for the event loop.
    EXPECT_EQ(host.find(QStringLiteral("document.markdown.block.1")), nullptr);
}

TEST(DocumentMarkdownBlocksTests, HtmlInNotesIsTextAndOnlyWebAndMailLinksAreLive)
{
    ActiveHost host;
    std::vector<QUrl> opened;
    auto* view = host.hold(new DocumentMarkdownBlocks(
        SheetKitTestSupport::distinctEnvironment(),
        QStringLiteral("- <b>bold?</b> <img src=\"x\"> [site](https://example.com/a) [run](javascript:alert(1))\n"
                       "- [mail](mailto:site@example.com) [file](file:///etc/passwd) [app](kestrane-helper://open)"),
        [&](const QUrl& url) { opened.push_back(url); }));
    ASSERT_TRUE(host.showActive());
    ASSERT_EQ(view->blockCount(), 2);
    KestraneAttributedTextView* first = view->textView(0);
    KestraneAttributedTextView* second = view->textView(1);
    EXPECT_TRUE(first->plainText().contains(QStringLiteral("<b>bold?</b>")));
    EXPECT_TRUE(first->plainText().contains(QStringLiteral("<img src=\"x\">")));

    QTest::mouseClick(first, Qt::LeftButton, {}, pointOf(first, QStringLiteral("site")));
    QTest::mouseClick(first, Qt::LeftButton, {}, pointOf(first, QStringLiteral("run")));
    QTest::mouseClick(second, Qt::LeftButton, {}, pointOf(second, QStringLiteral("mail")));
    QTest::mouseClick(second, Qt::LeftButton, {}, pointOf(second, QStringLiteral("file")));
    QTest::mouseClick(second, Qt::LeftButton, {}, pointOf(second, QStringLiteral("app")));
    // Comparing the whole list checks the order and also that the run, file and app clicks opened
    // nothing.
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(QStringLiteral("https://example.com/a")),
                                         QUrl(QStringLiteral("mailto:site@example.com"))}));
    // Other links are drawn as plain text, not as links.
    EXPECT_TRUE(first->linkAt(pointOf(first, QStringLiteral("run"))).isEmpty());
    EXPECT_TRUE(second->linkAt(pointOf(second, QStringLiteral("file"))).isEmpty());
    // Shows that linkAt does find a live link at such a point, so the empty answers above mean
    // something.
    EXPECT_EQ(second->linkAt(pointOf(second, QStringLiteral("mail"))), QStringLiteral("mailto:site@example.com"));
}
