/*
 * Turns markdown into a list of blocks line by line and leaves the styling inside a block to Qt.
 * Parser goes through the lines once, holding a paragraph or a code block open across lines and
 * emitting the other kinds at once. The line tests return the content without its marker, or
 * nothing if the line is of another kind, and the order in which Parser asks them settles which
 * kind wins. A finished block's source goes through attributed, which styles it and puts text in
 * place of pictures.
 */
#include "KestraneMarkdownBlock.h"

#include "KestraneTextCharacters.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace KestraneMac {

namespace Text = KestraneTextCharacters;

namespace {

using Characters = QList<QStringView>;

bool isIndentation(QStringView character)
{
    return Text::is(character, ' ') || Text::is(character, '\t');
}

// Spaces of the space-separator category and tabs; line breaks stay.
bool isLineBlank(QStringView character)
{
    // A tab is a control character in Unicode, not a space separator, so the category test below
    // would miss it.
    if (Text::is(character, '\t'))
        return true;
    return QChar::category(Text::firstCodePoint(character)) == QChar::Separator_Space;
}

QString trimmedLine(const QString& line)
{
    const Characters all = Text::characters(line);
    qsizetype first = 0;
    qsizetype last = all.size();
    while (first < last && isLineBlank(all.at(first)))
        ++first;
    while (last > first && isLineBlank(all.at(last - 1)))
        --last;
    QString result;
    for (qsizetype i = first; i < last; ++i)
        result.append(all.at(i));
    return result;
}

qsizetype skipIndentation(const Characters& characters)
{
    qsizetype i = 0;
    while (i < characters.size() && isIndentation(characters.at(i)))
        ++i;
    return i;
}

// The text from a character on, after skipping whitespace there.
QString restAfterWhitespace(const Characters& characters, qsizetype from)
{
    while (from < characters.size() && Text::isWhitespace(characters.at(from)))
        ++from;
    QString rest;
    for (qsizetype i = from; i < characters.size(); ++i)
        rest.append(characters.at(i));
    return rest;
}

// An index past the end counts as no whitespace, so callers may ask about the place right after a
// marker: a lone "-" is no list item.
bool isWhitespaceAt(const Characters& characters, qsizetype i)
{
    return i < characters.size() && Text::isWhitespace(characters.at(i));
}

bool isListItem(QStringView line)
{
    return KestraneMarkdownBlock::unorderedListContent(line) || KestraneMarkdownBlock::orderedListContent(line);
}

// Holds the state of one pass, so parse makes a new one for each text. At most one of m_paragraph
// and m_code is open at a time: an opening fence flushes the paragraph first, and lines inside the
// fence go to the code alone.
class Parser {
public:
    QList<KestraneMarkdownBlock> run(const QString& markdown)
    {
        QString normalized = markdown;
        // The pairs go first: replacing lone carriage returns before them would turn each pair
        // into two line feeds and add an empty line.
        normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        m_lines = normalized.split(QLatin1Char('\n'));

        for (qsizetype i = 0; i < m_lines.size(); ++i)
            line(int(i));

        // The text may end inside a paragraph or an unclosed fence; what was gathered until then
        // still becomes a block.
        flushParagraph();
        if (m_code)
            emitBlock(m_codeIndex, KestraneMarkdownBlock::Kind::code(), m_code->join(QLatin1Char('\n')));
        while (!m_blocks.isEmpty() && m_blocks.last().kind == KestraneMarkdownBlock::Kind::spacing())
            m_blocks.removeLast();
        return m_blocks;
    }

private:
    void line(int i)
    {
        const QString& raw = m_lines.at(i);
        const QString trimmed = trimmedLine(raw);
        const bool fence = trimmed.startsWith(QStringLiteral("```"));

        // Inside a fence nothing but the closing fence is interpreted: blank lines, hashes and
        // bullets stay as written, with their indentation.
        if (m_code) {
            if (fence) {
                emitBlock(m_codeIndex, KestraneMarkdownBlock::Kind::code(), m_code->join(QLatin1Char('\n')));
                m_code.reset();
            } else {
                m_code->append(raw);
            }
            return;
        }
        if (fence) {
            flushParagraph();
            m_code = QStringList();
            m_codeIndex = i;
            return;
        }
        if (trimmed.isEmpty()) {
            flushParagraph();
            // A run of blank lines gives one gap, and none before the first block: "a", three
            // empty lines and "b" give a paragraph with id 0, a gap with id 1 and a paragraph with
            // id 4.
            if (!m_blocks.isEmpty() && !(m_blocks.last().kind == KestraneMarkdownBlock::Kind::spacing()))
                emitBlock(i, KestraneMarkdownBlock::Kind::spacing(), QString());
            return;
        }
        if (const auto heading = KestraneMarkdownBlock::heading(raw)) {
            flushParagraph();
            emitBlock(i, KestraneMarkdownBlock::Kind::heading(heading->first), heading->second);
            return;
        }
        // Asked before the line can join a paragraph, so a topic line ends one without a blank
        // line between: "Some text", "Next steps", "- Call" give a paragraph, a level 4 heading
        // and a list item.
        if (KestraneMarkdownBlock::isPlainTextTopicHeading(raw, i, m_lines)) {
            flushParagraph();
            emitBlock(i, KestraneMarkdownBlock::Kind::heading(4), trimmed);
            return;
        }
        if (const auto content = KestraneMarkdownBlock::unorderedListContent(raw)) {
            flushParagraph();
            emitBlock(i, KestraneMarkdownBlock::Kind::unorderedListItem(), *content);
            return;
        }
        if (const auto item = KestraneMarkdownBlock::orderedListContent(raw)) {
            flushParagraph();
            emitBlock(i, KestraneMarkdownBlock::Kind::orderedListItem(item->first), item->second);
            return;
        }
        if (const auto content = KestraneMarkdownBlock::blockquoteContent(raw)) {
            flushParagraph();
            emitBlock(i, KestraneMarkdownBlock::Kind::blockquote(), *content);
            return;
        }
        if (m_paragraph.isEmpty())
            m_paragraphIndex = i;
        m_paragraph.append(raw);
    }

    // Closes the open paragraph, if there is one. It runs before a block of another kind is
    // emitted, which keeps the blocks in the order of their lines.
    void flushParagraph()
    {
        if (m_paragraph.isEmpty())
            return;
        emitBlock(m_paragraphIndex, KestraneMarkdownBlock::Kind::paragraph(), m_paragraph.join(QLatin1Char('\n')));
        m_paragraph.clear();
    }

    void emitBlock(int id, const KestraneMarkdownBlock::Kind& kind, const QString& source)
    {
        m_blocks.append({id, kind, source, KestraneMarkdownBlock::attributed(source)});
    }

    QStringList m_lines;
    QList<KestraneMarkdownBlock> m_blocks;
    QStringList m_paragraph;
    int m_paragraphIndex = 0;
    // Unset outside a fence, set but empty right after an opening one, so a fence with no lines in
    // it still gives a block.
    std::optional<QStringList> m_code;
    int m_codeIndex = 0;
};

// A picture the text names would be read from disk when drawn (by file
// address, path or a name relative to the working folder): it shows as its
// description instead, with the rest of its format (a link around it stays).
QTextDocumentFragment withoutPictures(const QTextDocumentFragment& text)
{
    QTextDocument document;
    QTextCursor(&document).insertFragment(text);
    struct Picture {
        int position;
        int length;
        QTextImageFormat format;
    };
    std::vector<Picture> pictures;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat())
                pictures.push_back({fragment.position(), fragment.length(), fragment.charFormat().toImageFormat()});
        }
    }
    if (pictures.empty())
        return text;
    // From the last, so earlier positions hold.
    for (auto picture = pictures.rbegin(); picture != pictures.rend(); ++picture) {
        QTextCursor cursor(&document);
        cursor.setPosition(picture->position);
        cursor.setPosition(picture->position + picture->length, QTextCursor::KeepAnchor);
        // Starts from the picture's own format, so a link or weight carries over; with the object
        // type left in, the text would still count as an image. A picture without a description is
        // simply removed.
        QTextCharFormat plain = picture->format;
        plain.setObjectType(QTextFormat::NoObject);
        for (const int property : {int(QTextFormat::ImageName), int(QTextFormat::ImageTitle), int(QTextFormat::ImageAltText),
                                   int(QTextFormat::ImageWidth), int(QTextFormat::ImageHeight), int(QTextFormat::ImageQuality)})
            plain.clearProperty(property);
        // Equal pictures side by side are one fragment, one character each.
        cursor.insertText(picture->format.property(QTextFormat::ImageAltText).toString().repeated(picture->length), plain);
    }
    return QTextDocumentFragment(&document);
}

} // namespace

QList<KestraneMarkdownBlock> KestraneMarkdownBlock::parse(const QString& markdown)
{
    return Parser().run(markdown);
}

QTextDocumentFragment KestraneMarkdownBlock::attributed(const QString& source)
{
    // Raw HTML stays text: generated text is shown, never interpreted as markup.
    const QTextDocument::MarkdownFeatures features(int(QTextDocument::MarkdownDialectGitHub)
                                                   | int(QTextDocument::MarkdownNoHTML));
    return withoutPictures(QTextDocumentFragment::fromMarkdown(source, features));
}

// Needs one to six hashes and then whitespace: "## Title" gives 2 and "Title", while "#tag" and
// seven hashes give nothing. The text itself may be empty.
std::optional<std::pair<int, QString>> KestraneMarkdownBlock::heading(QStringView line)
{
    const Characters characters = Text::characters(line);
    qsizetype i = skipIndentation(characters);
    const qsizetype start = i;
    while (i < characters.size() && Text::is(characters.at(i), '#'))
        ++i;
    const qsizetype level = i - start;
    if (level < 1 || level > 6 || !isWhitespaceAt(characters, i))
        return std::nullopt;
    return std::make_pair(int(level), restAfterWhitespace(characters, i));
}

// The whitespace after the bullet tells an item from other text: "- Milk" gives "Milk", but "-5"
// and "**bold**" give nothing.
std::optional<QString> KestraneMarkdownBlock::unorderedListContent(QStringView line)
{
    const Characters characters = Text::characters(line);
    const qsizetype i = skipIndentation(characters);
    if (i >= characters.size())
        return std::nullopt;
    const QStringView bullet = characters.at(i);
    if (!Text::is(bullet, '-') && !Text::is(bullet, '*') && !Text::is(bullet, '+'))
        return std::nullopt;
    if (!isWhitespaceAt(characters, i + 1))
        return std::nullopt;
    return restAfterWhitespace(characters, i + 1);
}

// Gathers numerals, then needs a delimiter and whitespace: "12) Call" gives "12)" and "Call",
// while "3.5 km" fails at the 5 and "2024" has no delimiter. The marker stays text, so the number
// shown is the one written.
std::optional<std::pair<QString, QString>> KestraneMarkdownBlock::orderedListContent(QStringView line)
{
    const Characters characters = Text::characters(line);
    qsizetype i = skipIndentation(characters);
    QString marker;
    while (i < characters.size() && Text::isNumeric(characters.at(i))) {
        marker.append(characters.at(i));
        ++i;
    }
    if (marker.isEmpty() || i >= characters.size())
        return std::nullopt;
    const QStringView delimiter = characters.at(i);
    if (!Text::is(delimiter, '.') && !Text::is(delimiter, ')'))
        return std::nullopt;
    marker.append(delimiter);
    if (!isWhitespaceAt(characters, i + 1))
        return std::nullopt;
    return std::make_pair(marker, restAfterWhitespace(characters, i + 1));
}

// Needs no whitespace after the sign, so ">text" and "> text" both give "text". One level is
// removed: ">> a" gives "> a".
std::optional<QString> KestraneMarkdownBlock::blockquoteContent(QStringView line)
{
    const Characters characters = Text::characters(line);
    const qsizetype i = skipIndentation(characters);
    if (i >= characters.size() || !Text::is(characters.at(i), '>'))
        return std::nullopt;
    return restAfterWhitespace(characters, i + 1);
}

// Once the line itself passes, the next line that is not blank decides, so index must be the
// line's own place in lines. "Next steps", an empty line and "- Call" match; "Next steps:" does
// not, nor does a line with only blank ones after it.
bool KestraneMarkdownBlock::isPlainTextTopicHeading(const QString& line, qsizetype index, const QStringList& lines)
{
    const QString trimmed = Text::trimmedWhitespace(line);
    if (trimmed.isEmpty())
        return false;
    const Characters characters = Text::characters(trimmed);
    if (characters.size() > 120)
        return false;
    const QStringView last = characters.last();
    for (const char punctuation : {'.', '!', '?', ';', ':'}) {
        if (Text::is(last, punctuation))
            return false;
    }
    if (isListItem(trimmed))
        return false;
    for (qsizetype next = index + 1; next < lines.size(); ++next) {
        if (Text::trimmedWhitespace(lines.at(next)).isEmpty())
            continue;
        return isListItem(lines.at(next));
    }
    return false;
}

} // namespace KestraneMac
