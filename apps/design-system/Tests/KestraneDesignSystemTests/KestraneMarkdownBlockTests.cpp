/*
 * Pins down how KestraneMarkdownBlock::parse cuts markdown into blocks. Except for the last test,
 * cases go through expectBlocks, which parses a string and compares id, kind and source of the
 * blocks in order. The id is the zero-based number of the line a block starts on, so ids jump
 * wherever a block covers several lines. The last test instead inserts a block's attributedText
 * into a QTextDocument and reads the character formats back.
 */
#include <KestraneDesignSystem/KestraneMarkdownBlock.h>

#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>

using namespace KestraneMac;
using Kind = KestraneMarkdownBlock::Kind;

namespace {

// One expected block. The source is a borrowed UTF-8 pointer, so a string built in place must live
// until expectBlocks returns; temporaries in the call's own argument list do.
struct Expected {
    int id;
    Kind kind;
    const char* source;
};

// Gives one line per block, as id:kind/level/marker [source]. The brackets make leading and
// trailing spaces visible, which matters because several sources keep them.
std::string describe(const QList<KestraneMarkdownBlock>& blocks)
{
    std::string text;
    for (const auto& block : blocks) {
        text += std::to_string(block.id) + ":" + std::to_string(int(block.kind.kind())) + "/" +
                std::to_string(block.kind.level()) + "/" + block.kind.marker().toStdString() + " [" +
                block.source.toStdString() + "]\n";
    }
    return text;
}

void expectBlocks(const char* markdown, std::initializer_list<Expected> expected)
{
    const auto blocks = KestraneMarkdownBlock::parse(QString::fromUtf8(markdown));
    // Failures below are reported at lines of this helper, so the trace is what tells which
    // markdown failed and what it parsed to.
    SCOPED_TRACE(std::string("markdown: ") + markdown + "\nblocks:\n" + describe(blocks));
    // A wrong count leaves this helper at once, which keeps at(i) below within range. The calling
    // test still goes on with its next case.
    ASSERT_EQ(blocks.size(), qsizetype(expected.size()));
    qsizetype i = 0;
    for (const Expected& e : expected) {
        EXPECT_EQ(blocks.at(i).id, e.id) << "block " << i;
        EXPECT_TRUE(blocks.at(i).kind == e.kind) << "block " << i;
        EXPECT_EQ(blocks.at(i).source, QString::fromUtf8(e.source)) << "block " << i;
        ++i;
    }
}

} // namespace

// Lines of spaces and tabs count as blank. A gap needs a block on both sides, so blank text gives
// no spacing block either.
TEST(KestraneMarkdownBlockTests, EmptyAndBlankTextGiveNoBlocks)
{
    expectBlocks("", {});
    expectBlocks("\n\n   \n\t\n", {});
}

// A heading is one to six signs followed by a space or tab. Indentation before the signs is
// dropped, but closing signs and trailing spaces stay in the source.
TEST(KestraneMarkdownBlockTests, Headings)
{
    expectBlocks("# Summary", {{0, Kind::heading(1), "Summary"}});
    expectBlocks("###### Six", {{0, Kind::heading(6), "Six"}});
    expectBlocks("   \t## Indented", {{0, Kind::heading(2), "Indented"}});
    expectBlocks("##\tTabbed", {{0, Kind::heading(2), "Tabbed"}});
    expectBlocks("## Trailing ##  ", {{0, Kind::heading(2), "Trailing ##  "}});
    // The space decides: with it the heading exists and is empty, while the bare signs in the next
    // case stay a paragraph.
    expectBlocks("# ", {{0, Kind::heading(1), ""}});
    // Not headings: nothing after the signs, a letter right after, seven signs.
    expectBlocks("##", {{0, Kind::paragraph(), "##"}});
    expectBlocks("#Tag", {{0, Kind::paragraph(), "#Tag"}});
    expectBlocks("####### Seven", {{0, Kind::paragraph(), "####### Seven"}});
}

// Each marked line is a block by itself, so neighbouring items or quote lines are not merged and
// no spacing appears between them.
TEST(KestraneMarkdownBlockTests, ListItemsAndQuotesAreBlocksOfTheirOwnLine)
{
    expectBlocks("- One\n* Two\n+ Three",
                 {{0, Kind::unorderedListItem(), "One"}, {1, Kind::unorderedListItem(), "Two"},
                  {2, Kind::unorderedListItem(), "Three"}});
    expectBlocks("-dash", {{0, Kind::paragraph(), "-dash"}});
    expectBlocks("- ", {{0, Kind::unorderedListItem(), ""}});
    // The marker is kept as typed, with its dot or parenthesis. Nothing is renumbered: 2024, 3, 1,
    // 1 stay in that order, repeats included.
    expectBlocks("2024. A year\n3) Third\n1. One\n1. One",
                 {{0, Kind::orderedListItem("2024."), "A year"}, {1, Kind::orderedListItem("3)"), "Third"},
                  {2, Kind::orderedListItem("1."), "One"}, {3, Kind::orderedListItem("1."), "One"}});
    // Digits and a dot are not enough; whitespace has to follow, and here a 5 does.
    expectBlocks("12.5 percent", {{0, Kind::paragraph(), "12.5 percent"}});
    // Numerals of any script count.
    expectBlocks("\xd9\xa3. Arabic-Indic three", {{0, Kind::orderedListItem("\xd9\xa3."), "Arabic-Indic three"}});
    // Unlike the list markers, the quote sign needs no space after it. If there is one, it is
    // dropped.
    expectBlocks(">Quoted\n> Again",
                 {{0, Kind::blockquote(), "Quoted"}, {1, Kind::blockquote(), "Again"}});
    expectBlocks(">", {{0, Kind::blockquote(), ""}});
    // Nesting is not represented: indented items are items like any other.
    expectBlocks("- Outer\n    - Inner\n\t1. Deep",
                 {{0, Kind::unorderedListItem(), "Outer"}, {1, Kind::unorderedListItem(), "Inner"},
                  {2, Kind::orderedListItem("1."), "Deep"}});
}

TEST(KestraneMarkdownBlockTests, ParagraphsJoinLinesUntrimmedAndEndAtOtherBlocks)
{
    expectBlocks("First line  \n  second line\n# Next",
                 {{0, Kind::paragraph(), "First line  \n  second line"}, {2, Kind::heading(1), "Next"}});
    // An indented continuation under an item is a paragraph of its own.
    expectBlocks("- Item\n  continued here.",
                 {{0, Kind::unorderedListItem(), "Item"}, {1, Kind::paragraph(), "  continued here."}});
}

TEST(KestraneMarkdownBlockTests, BlankLinesGiveOneGapBetweenBlocksOnly)
{
    expectBlocks("\n\nOne\n\n\n\nTwo\n\n",
                 {{2, Kind::paragraph(), "One"}, {3, Kind::spacing(), ""}, {6, Kind::paragraph(), "Two"}});
    expectBlocks("a\nb\nc\nd\ne\n\nf",
                 {{0, Kind::paragraph(), "a\nb\nc\nd\ne"}, {5, Kind::spacing(), ""}, {6, Kind::paragraph(), "f"}});
    // The ids of a paragraph of lines 3 to 5 followed by a blank line 6.
    expectBlocks("# T\n\n\nl3.\nl4.\nl5.\n\n- x",
                 {{0, Kind::heading(1), "T"}, {1, Kind::spacing(), ""}, {3, Kind::paragraph(), "l3.\nl4.\nl5."},
                  {6, Kind::spacing(), ""}, {7, Kind::unorderedListItem(), "x"}});
}

// A line becomes a level 4 heading when the next line that isn't blank is a list item, it has at
// most 120 characters, and it doesn't end in one of . ! ? ; or a colon.
TEST(KestraneMarkdownBlockTests, ShortUnpunctuatedLinesBeforeAListBecomeTopicHeadings)
{
    expectBlocks("Decisions\n- Pour on Thursday",
                 {{0, Kind::heading(4), "Decisions"}, {1, Kind::unorderedListItem(), "Pour on Thursday"}});
    // Blank lines in between don't prevent the promotion and still give their spacing block. The
    // promoted text is trimmed, unlike paragraph text.
    expectBlocks("  Next steps  \n\n\n1. Call the inspector",
                 {{0, Kind::heading(4), "Next steps"}, {1, Kind::spacing(), ""},
                  {3, Kind::orderedListItem("1."), "Call the inspector"}});
    expectBlocks("Decisions:\n- Pour", {{0, Kind::paragraph(), "Decisions:"}, {1, Kind::unorderedListItem(), "Pour"}});
    for (const char* ending : {".", "!", "?", ";"}) {
        const std::string text = std::string("Decisions") + ending + "\n- Pour";
        expectBlocks(text.c_str(), {{0, Kind::paragraph(), (std::string("Decisions") + ending).c_str()},
                                    {1, Kind::unorderedListItem(), "Pour"}});
    }
    // These two lengths sit on either side of the limit: 120 characters are promoted, 121 are not.
    const std::string long121(121, 'a');
    const std::string long120(120, 'a');
    expectBlocks((long121 + "\n- x").c_str(), {{0, Kind::paragraph(), long121.c_str()}, {1, Kind::unorderedListItem(), "x"}});
    expectBlocks((long120 + "\n- x").c_str(), {{0, Kind::heading(4), long120.c_str()}, {1, Kind::unorderedListItem(), "x"}});
    // The last line of a paragraph is promoted, which ends the paragraph.
    expectBlocks("We met on site.\nOpen items\n- Rebar",
                 {{0, Kind::paragraph(), "We met on site."}, {1, Kind::heading(4), "Open items"},
                  {2, Kind::unorderedListItem(), "Rebar"}});
    // Nothing follows: no promotion.
    expectBlocks("Decisions", {{0, Kind::paragraph(), "Decisions"}});
    // Being followed by another line of text isn't enough, so both lines stay one paragraph.
    expectBlocks("Decisions\nNotes", {{0, Kind::paragraph(), "Decisions\nNotes"}});
    // A quote that introduces a list keeps its sign in the heading's source.
    expectBlocks("> Quoted intro\n- x", {{0, Kind::heading(4), "> Quoted intro"}, {1, Kind::unorderedListItem(), "x"}});
    // A short indented continuation followed by another item.
    expectBlocks("- First\n  more detail\n- Second",
                 {{0, Kind::unorderedListItem(), "First"}, {1, Kind::heading(4), "more detail"},
                  {2, Kind::unorderedListItem(), "Second"}});
    // Real headings are headings before the topic test.
    expectBlocks("## Plan\n- x", {{0, Kind::heading(2), "Plan"}, {1, Kind::unorderedListItem(), "x"}});
}

TEST(KestraneMarkdownBlockTests, CodeFences)
{
    expectBlocks("```swift\nlet a = 1\n\n# not a heading\n- not an item\n```\nAfter",
                 {{0, Kind::code(), "let a = 1\n\n# not a heading\n- not an item"}, {6, Kind::paragraph(), "After"}});
    // Both fences may be indented with spaces or tabs, while the indentation of the content is
    // kept.
    expectBlocks("  ```\n  indented\n\t```", {{0, Kind::code(), "  indented"}});
    expectBlocks("```\n```", {{0, Kind::code(), ""}});
    // An unclosed fence runs to the end of the text, including the final line break. The opening
    // fence also ends the paragraph before it.
    expectBlocks("Intro\n```\nrest of\n\nthe text\n",
                 {{0, Kind::paragraph(), "Intro"}, {1, Kind::code(), "rest of\n\nthe text\n"}});
    // Only a line whose trimmed form starts with three backticks closes.
    expectBlocks("```\n``not yet\nx ```\n```",
                 {{0, Kind::code(), "``not yet\nx ```"}});
}

TEST(KestraneMarkdownBlockTests, AllLineEndingsEndALine)
{
    // A carriage return with its line feed is one line end. Counted as two, it would put a gap
    // after the title and shift the ids.
    expectBlocks("# Title\r\n- One\r\n- Two\r\n\r\nDone",
                 {{0, Kind::heading(1), "Title"}, {1, Kind::unorderedListItem(), "One"},
                  {2, Kind::unorderedListItem(), "Two"}, {3, Kind::spacing(), ""}, {4, Kind::paragraph(), "Done"}});
    expectBlocks("# Title\r- One\rDone",
                 {{0, Kind::heading(1), "Title"}, {1, Kind::unorderedListItem(), "One"}, {2, Kind::paragraph(), "Done"}});
    // Joined lines are separated by a plain line feed, whatever the input used.
    expectBlocks("one\r\ntwo", {{0, Kind::paragraph(), "one\ntwo"}});
}

TEST(KestraneMarkdownBlockTests, InlineStylingComesFromTheSourceOfEachBlock)
{
    const auto blocks = KestraneMarkdownBlock::parse(
        QStringLiteral("- **Pour** on *Thursday* with `pump 2` and [the plan](https://example.com/plan)"));
    ASSERT_EQ(blocks.size(), 1);
    QTextDocument document;
    QTextCursor(&document).insertFragment(blocks.first().attributedText);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("Pour on Thursday with pump 2 and the plan"));
    // QTextCursor::charFormat describes the character before the cursor, so the cursor goes one
    // past the character asked for.
    auto formatAt = [&](int position) {
        QTextCursor cursor(&document);
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    };
    // Offsets count in the plain text without markup: 0 is in "Pour", 8 starts "Thursday", 23 is
    // in "pump 2" and 34 is in "the plan".
    EXPECT_EQ(formatAt(0).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(8).fontItalic());
    // A monospaced font may show by its pitch flag or just by its family name; "ono" matches both
    // Mono and mono.
    EXPECT_TRUE(formatAt(23).fontFixedPitch() || formatAt(23).fontFamilies().toStringList().join(QString()).contains(QStringLiteral("ono")));
    EXPECT_EQ(formatAt(34).anchorHref(), QStringLiteral("https://example.com/plan"));

    // Raw HTML is text, never markup.
    const auto html = KestraneMarkdownBlock::parse(QStringLiteral("<b>bold</b> <img src=\"/etc/x.png\">"));
    // Had the tags been read as markup, they would be gone from the plain text.
    QTextDocument htmlDocument;
    QTextCursor(&htmlDocument).insertFragment(html.first().attributedText);
    EXPECT_EQ(htmlDocument.toPlainText(), QStringLiteral("<b>bold</b> <img src=\"/etc/x.png\">"));
}
