/*
 * Measures and cuts text in units larger than QString's UTF-16 code units, so that a surrogate
 * pair is neither counted twice nor split.
 */
#include <KestraneAssistantSkills/AssistantSkills/SkillTextLimits.h>

#include <QTextBoundaryFinder>

namespace KestraneAssistantSkills {

qsizetype skillScalarCount(const QString& text)
{
    qsizetype count = 0;
    // A pair advances i twice but count once, so a letter and a surrogate pair, size 3, count as
    // 2; a lone surrogate counts as one.
    for (qsizetype i = 0; i < text.size(); ++i, ++count) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return count;
}

QString skillScalarPrefix(const QString& text, qsizetype scalars)
{
    qsizetype i = 0;
    for (qsizetype count = 0; i < text.size() && count < scalars; ++i, ++count) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return text.left(i);
}

QString skillGraphemePrefix(const QString& text, qsizetype characters)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype count = 0; count < characters; ++count) {
        // toNextBoundary gives -1 past the end, so a shorter text comes back whole.
        if (finder.toNextBoundary() < 0)
            return text;
    }
    return text.left(finder.position());
}

} // namespace KestraneAssistantSkills
