#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Text measured the way readers see it: user-perceived characters (extended
// grapheme clusters), compared under canonical equivalence, with the Unicode
// White_Space property as "whitespace". A character's class is the class of
// its first code point.
namespace KestraneMac::KestraneTextCharacters {

// The characters of a text, each a view into it.
QList<QStringView> characters(QStringView text);
qsizetype count(QStringView text);
// Whether a UTF-16 offset lies on a character boundary.
bool isCharacterBoundary(QStringView text, qsizetype offset);

char32_t firstCodePoint(QStringView character);
bool isWhitespace(char32_t codePoint); // Unicode White_Space
bool isWhitespace(QStringView character);
bool isLetter(QStringView character);
bool isNumeric(QStringView character);
// The character is exactly one given ASCII character (nothing combined with it).
bool is(QStringView character, char ascii);
// Canonical equivalence of two characters or texts.
bool equivalent(QStringView a, QStringView b);

// Words between runs of whitespace, without empty pieces.
QStringList splitOnWhitespace(const QString& text);
// Leading and trailing whitespace (line breaks included) removed.
QString trimmedWhitespace(const QString& text);
// Case and diacritics removed, for lookups that ignore both.
QString folded(const QString& text);

} // namespace KestraneMac::KestraneTextCharacters
