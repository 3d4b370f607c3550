/*
 * Checks how DocumentMarkdown splits plain text into heading, bullet and paragraph blocks. One
 * table pairs a text with the list expected from DocumentMarkdown::blocks, a second pairs a text
 * with the answer of hasBlocks. Each table runs in a loop that names the failing row, so a new
 * rule can be covered by adding a row.
 */
#include <KestraneDocuments/DocumentPresentation/DocumentMarkdown.h>

#include <gtest/gtest.h>

#include <vector>

using KestraneDocuments::DocumentMarkdown;
using Block = KestraneDocuments::DocumentMarkdown::Block;

namespace {

struct MarkdownCase {
    const char* name;
    QString text;
    // Compared in order and in full; an empty list means the text yields no block.
    std::vector<Block> blocks;
};

} // namespace

TEST(DocumentMarkdownTests, ReadsEachLineIntoAtMostOneBlock)
{
    // Bullet depth is half the leading spaces, rounded down and capped at 3: one space gives 0,
    // five give 2, and ten give 3 rather than 5. A tab counts like two spaces. A bullet needs a
    // space after its mark and loses just that one, so a second space stays in the text. A heading
    // needs no space, but marks with nothing behind them yield no block.
    const std::vector<MarkdownCase> cases{
        {"heading", QStringLiteral("## Safety"), {Block::heading(QStringLiteral("Safety"))}},
        {"marks only", QStringLiteral("#"), {}},
        {"three marks and a space", QStringLiteral("### "), {}},
        {"mark without space", QStringLiteral("#Word"), {Block::heading(QStringLiteral("Word"))}},
        {"bullet", QStringLiteral("- Hard hats on"), {Block::bullet(0, QStringLiteral("Hard hats on"))}},
        {"two spaces star", QStringLiteral("  * Gloves"), {Block::bullet(1, QStringLiteral("Gloves"))}},
        {"tab plus", QStringLiteral("\t+ Boots"), {Block::bullet(1, QStringLiteral("Boots"))}},
        {"one space", QStringLiteral(" - Near"), {Block::bullet(0, QStringLiteral("Near"))}},
        {"five spaces", QStringLiteral("     - Mid"), {Block::bullet(2, QStringLiteral("Mid"))}},
        {"ten spaces", QStringLiteral("          - Deep"), {Block::bullet(3, QStringLiteral("Deep"))}},
        {"second space stays", QStringLiteral("-  Two"), {Block::bullet(0, QStringLiteral(" Two"))}},
        {"dash alone", QStringLiteral("-"), {Block::paragraph(QStringLiteral("-"))}},
        {"dash and word", QStringLiteral("-word"), {Block::paragraph(QStringLiteral("-word"))}},
        {"numbered", QStringLiteral("1. First"), {Block::paragraph(QStringLiteral("1. First"))}},
        {"quote", QStringLiteral("> said"), {Block::paragraph(QStringLiteral("> said"))}},
        {"spaces only", QStringLiteral("   "), {}},
        {"trimmed paragraph", QStringLiteral("  plain text \u00a0"), {Block::paragraph(QStringLiteral("plain text"))}},
        {"empty", QString(), {}},
        {"blank lines", QStringLiteral("\n\n \n"), {}},
        {"lines in order",
         QStringLiteral("# Plan\n\n- one\nline two\nline three"),
         {Block::heading(QStringLiteral("Plan")), Block::bullet(0, QStringLiteral("one")),
          Block::paragraph(QStringLiteral("line two")), Block::paragraph(QStringLiteral("line three"))}},
        // A carriage return and line feed are one character: no split there.
        {"crlf pair", QStringLiteral("a\r\nb"), {Block::paragraph(QStringLiteral("a\r\nb"))}},
        // A marker carrying a combining mark is another character.
        {"combined marker", QStringLiteral("-\u0301 x"), {Block::paragraph(QStringLiteral("-\u0301 x"))}},
    };
    for (const MarkdownCase& c : cases)
        EXPECT_EQ(DocumentMarkdown::blocks(c.text), c.blocks) << c.name;
}

TEST(DocumentMarkdownTests, HasBlocksOnlyWithAHeadingOrABullet)
{
    // Paragraphs alone give false. The last row looks like markup but is not: its marks have no
    // text behind them, and "-x" lacks the space that makes a bullet.
    const std::vector<std::pair<QString, bool>> cases{
        {QString(), false},
        {QStringLiteral("\n\n"), false},
        {QStringLiteral("one\ntwo"), false},
        {QStringLiteral("text\n- item\nmore"), true},
        {QStringLiteral("intro\n## Head"), true},
        {QStringLiteral("###  \n-x"), false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(DocumentMarkdown::hasBlocks(text), expected) << text.toStdString();
}
