/*
 * Cuts a text at line feeds and reads each piece on its own into at most one block. blocks drives
 * the work: pieces does the cutting, then block measures the indentation, tests for a heading,
 * then for a bullet, and falls back to a paragraph. Pieces of nothing but horizontal space vanish.
 * hasBlocks runs the same full reading and looks only at the kinds.
 */
#include <KestraneDocuments/DocumentPresentation/DocumentMarkdown.h>

#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>

namespace KestraneDocuments {

namespace DocumentMarkdownDetail {

// Spaces, tabs and the other horizontal white space; line breaks stay.
bool isHorizontalSpace(char32_t codePoint)
{
    return codePoint == U'\t' || QChar::category(codePoint) == QChar::Separator_Space;
}

// Narrows a half-open range from both ends, stepping over a surrogate pair as one character. Text
// made only of spaces ends with first equal to last and gives an empty string.
QString trimmedHorizontally(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last) {
        const char32_t c = text.at(first).isHighSurrogate() && first + 1 < last
            ? QChar::surrogateToUcs4(text.at(first), text.at(first + 1))
            : text.at(first).unicode();
        if (!isHorizontalSpace(c))
            break;
        first += QChar::requiresSurrogates(c) ? 2 : 1;
    }
    while (last > first) {
        const char32_t c = text.at(last - 1).isLowSurrogate() && last - 2 >= first
            ? QChar::surrogateToUcs4(text.at(last - 2), text.at(last - 1))
            : text.at(last - 1).unicode();
        if (!isHorizontalSpace(c))
            break;
        last -= QChar::requiresSurrogates(c) ? 2 : 1;
    }
    return text.mid(first, last - first);
}

// The end of the first user-perceived character, so that a marker followed
// by a combining mark is no marker.
qsizetype firstCharacterEnd(const QString& text, qsizetype from)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(from);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? text.size() : next;
}

bool characterIs(const QString& text, qsizetype at, QChar character)
{
    return at < text.size() && text.at(at) == character && firstCharacterEnd(text, at) == at + 1;
}

// Line feeds split; a carriage return and line feed pair is one character
// and does not.
std::vector<QString> pieces(const QString& text)
{
    std::vector<QString> result;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // The loop runs one step past the last character, so text without a closing line feed
        // still gives its last piece.
        const bool end = i == text.size();
        if (!end && (text.at(i) != QLatin1Char('\n') || (i > 0 && text.at(i - 1) == QLatin1Char('\r'))))
            continue;
        if (i > start)
            result.push_back(text.mid(start, i - start));
        start = i + 1;
    }
    return result;
}

std::optional<DocumentMarkdown::Block> block(QString piece)
{
    // A tab counts as two spaces, which makes one tab before a marker one bullet level.
    piece.replace(QLatin1Char('\t'), QStringLiteral("  "));
    qsizetype indentation = 0;
    while (indentation < piece.size() && piece.at(indentation) == QLatin1Char(' '))
        ++indentation;
    const QString trimmed = trimmedHorizontally(piece.mid(indentation));
    if (trimmed.isEmpty())
        return std::nullopt;

    if (characterIs(trimmed, 0, QLatin1Char('#'))) {
        qsizetype marks = 0;
        while (characterIs(trimmed, marks, QLatin1Char('#')))
            ++marks;
        // The number of marks is not kept, and no space is needed after them: "##Plan" gives the
        // heading "Plan", while "##" alone gives no block.
        const QString heading = trimmedHorizontally(trimmed.mid(marks));
        if (heading.isEmpty())
            return std::nullopt;
        return DocumentMarkdown::Block::heading(heading);
    }
    for (const QChar marker : {QLatin1Char('-'), QLatin1Char('*'), QLatin1Char('+')}) {
        // Trailing spaces are already trimmed, so a lone "- " has become "-" and ends as a
        // paragraph.
        if (characterIs(trimmed, 0, marker) && characterIs(trimmed, 1, QLatin1Char(' '))) {
            // Two spaces make one level: 3 spaces give depth 1, 6 give 3, and 10 would give 5 but
            // are held at 3.
            const int depth = int(std::min<qsizetype>(indentation / 2, 3));
            return DocumentMarkdown::Block::bullet(depth, trimmed.mid(2));
        }
    }
    return DocumentMarkdown::Block::paragraph(trimmed);
}

} // namespace DocumentMarkdownDetail

std::vector<DocumentMarkdown::Block> DocumentMarkdown::blocks(const QString& text)
{
    std::vector<Block> result;
    for (const QString& piece : DocumentMarkdownDetail::pieces(text)) {
        if (auto block = DocumentMarkdownDetail::block(piece))
            result.push_back(std::move(*block));
    }
    return result;
}

bool DocumentMarkdown::hasBlocks(const QString& text)
{
    const std::vector<Block> all = blocks(text);
    return std::any_of(all.begin(), all.end(), [](const Block& block) { return block.kind() != Block::Kind::paragraph; });
}

} // namespace KestraneDocuments
