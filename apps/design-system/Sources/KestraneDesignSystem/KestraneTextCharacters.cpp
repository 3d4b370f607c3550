/*
 * Splits text into grapheme clusters with Qt's boundary finder and builds the counting, trimming
 * and word-splitting helpers on that split. The class tests take one cluster and look only at its
 * first code point, so combining marks after it do not change the answer. Clusters are views into
 * the caller's buffer, which must outlive them and stay unmodified. The comparison and folding
 * helpers work on normalized copies instead.
 */
#include "KestraneTextCharacters.h"

#include <QTextBoundaryFinder>

namespace KestraneMac::KestraneTextCharacters {

QList<QStringView> characters(QStringView text)
{
    QList<QStringView> result;
    if (text.isEmpty())
        return result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype start = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        // The finder returns -1 once it has passed the last boundary, which ends the loop.
        if (next < 0)
            break;
        if (next > start)
            result.append(text.mid(start, next - start));
        start = next;
    }
    return result;
}

qsizetype count(QStringView text)
{
    return characters(text).size();
}

bool isCharacterBoundary(QStringView text, qsizetype offset)
{
    // Both ends count as boundaries and offsets outside the text do not; for empty text only 0
    // passes.
    if (offset <= 0 || offset >= text.size())
        return offset == 0 || offset == text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    finder.setPosition(int(offset));
    return finder.isAtBoundary();
}

char32_t firstCodePoint(QStringView character)
{
    if (character.isEmpty())
        return 0;
    const QChar first = character.at(0);
    // A valid surrogate pair is joined, so D83D DE00 gives U+1F600; a lone surrogate falls through
    // and is returned as its own value.
    if (first.isHighSurrogate() && character.size() > 1 && character.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, character.at(1));
    return first.unicode();
}

bool isWhitespace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
           || c == 0x3000;
}

bool isWhitespace(QStringView character)
{
    return !character.isEmpty() && isWhitespace(firstCodePoint(character));
}

bool isLetter(QStringView character)
{
    return !character.isEmpty() && QChar::isLetter(firstCodePoint(character));
}

bool isNumeric(QStringView character)
{
    return !character.isEmpty() && QChar::isNumber(firstCodePoint(character));
}

bool is(QStringView character, char ascii)
{
    // The size test rejects a letter followed by a combining mark, since that cluster has at least
    // two code units.
    return character.size() == 1 && character.at(0) == QLatin1Char(ascii);
}

bool equivalent(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    // Decomposing both sides makes U+00E9 equal to "e" followed by U+0301, which the direct
    // comparison above misses.
    return a.toString().normalized(QString::NormalizationForm_D) == b.toString().normalized(QString::NormalizationForm_D);
}

QStringList splitOnWhitespace(const QString& text)
{
    QStringList words;
    QString current;
    for (const QStringView character : characters(text)) {
        if (isWhitespace(character)) {
            // A second whitespace character in a row finds the word empty, so no empty piece is
            // added.
            if (!current.isEmpty())
                words.append(current);
            current.clear();
        } else {
            current.append(character);
        }
    }
    if (!current.isEmpty())
        words.append(current);
    return words;
}

QString trimmedWhitespace(const QString& text)
{
    const QList<QStringView> all = characters(text);
    qsizetype first = 0;
    qsizetype last = all.size();
    while (first < last && isWhitespace(all.at(first)))
        ++first;
    while (last > first && isWhitespace(all.at(last - 1)))
        --last;
    if (first == last)
        return {};
    // Pointer differences turn the views back into offsets: for "  ab " first is 2 and last is 4,
    // giving begin 2, end 4 and "ab".
    const qsizetype begin = all.at(first).data() - text.data();
    const qsizetype end = all.at(last - 1).data() + all.at(last - 1).size() - text.data();
    return text.mid(begin, end - begin);
}

QString folded(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        // Decomposition has split accents off their letters, so dropping these marks turns "É"
        // into "E", later folded to "e". Spacing marks are kept.
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
            continue;
        stripped.append(c);
    }
    return stripped.toCaseFolded().normalized(QString::NormalizationForm_C);
}

} // namespace KestraneMac::KestraneTextCharacters
