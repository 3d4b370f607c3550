/*
 * Splits phone number texts into user-perceived characters, picks out the digits and regroups them
 * for display, dialling or comparison. The public functions share the helpers above them, so they
 * agree on what a digit is. Dial pad text is regrouped only if it is all digits, while the other
 * functions first drop whatever is not a digit.
 */
#include <KestraneSupport/PhoneNumberFormatter.h>

#include <QStringList>
#include <algorithm>
#include <QTextBoundaryFinder>

namespace KestraneMac::PhoneNumberFormatter {

namespace {

// User-perceived characters (grapheme clusters) of a text.
QStringList phoneNumberCharacters(const QString& text)
{
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        characters.append(text.mid(start, end - start));
        start = end;
    }
    return characters;
}

// A character counts as a digit when it is numeric in the Unicode sense
// (decimal, letter-like or other numeric).
bool phoneNumberIsDigit(const QString& character)
{
    if (character.isEmpty())
        return false;
    // The first code point decides for the whole character, so a digit followed by combining marks
    // still counts. Converting to UCS-4 first joins surrogate pairs, which digits outside the
    // basic plane need.
    const char32_t code = character.toUcs4().value(0);
    switch (QChar::category(code)) {
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QStringList phoneNumberDigits(const QString& text)
{
    QStringList digits;
    for (const QString& character : phoneNumberCharacters(text)) {
        if (phoneNumberIsDigit(character))
            digits.append(character);
    }
    return digits;
}

// A count of -1 takes everything from the start position to the end.
QString phoneNumberJoined(const QStringList& characters, qsizetype from, qsizetype count = -1)
{
    return characters.mid(from, count).join(QString());
}

} // namespace

// Groups the text as it grows: "555" stays as it is, "5551" becomes "(555) 1" and "5551234567"
// becomes "(555) 123-4567". Eleven digits starting with 1 put "+1 " before the grouping of the
// other ten, so the recursion goes one level deep. A single character that is not a digit leaves
// the whole text unchanged.
QString dialerDisplay(const QString& typed)
{
    const QStringList characters = phoneNumberCharacters(typed);
    const bool allDigits = std::all_of(characters.begin(), characters.end(), phoneNumberIsDigit);
    if (characters.size() == 11 && characters.first() == QStringLiteral("1") && allDigits)
        return QStringLiteral("+1 ") + dialerDisplay(phoneNumberJoined(characters, 1));
    if (characters.size() > 10 || !allDigits || characters.size() <= 3)
        return typed;
    if (characters.size() <= 7)
        return QStringLiteral("(") + phoneNumberJoined(characters, 0, 3) + QStringLiteral(") ") +
               phoneNumberJoined(characters, 3);
    return QStringLiteral("(") + phoneNumberJoined(characters, 0, 3) + QStringLiteral(") ") +
           phoneNumberJoined(characters, 3, 3) + QStringLiteral("-") + phoneNumberJoined(characters, 6);
}

// Drops a leading 1 from eleven digits, so "+1 555-123-4567" and "5551234567" both give "(555)
// 123-4567".
QString display(const QString& number)
{
    QStringList digits = phoneNumberDigits(number);
    if (digits.size() == 11 && digits.first() == QStringLiteral("1"))
        digits.removeFirst();
    else if (digits.size() != 10)
        return number;
    return QStringLiteral("(") + phoneNumberJoined(digits, 0, 3) + QStringLiteral(") ") +
           phoneNumberJoined(digits, 3, 3) + QStringLiteral("-") + phoneNumberJoined(digits, 6);
}

std::optional<QString> e164(const QString& number)
{
    const QStringList digits = phoneNumberDigits(number);
    if (digits.isEmpty())
        return std::nullopt;
    // Ten digits lack the country code, so "5551234567" and "15551234567" both end as
    // "+15551234567".
    if (digits.size() == 10)
        return QStringLiteral("+1") + digits.join(QString());
    return QStringLiteral("+") + digits.join(QString());
}

QStringList characters(const QString& text)
{
    return phoneNumberCharacters(text);
}

QString digits(const QString& text)
{
    return phoneNumberDigits(text).join(QString());
}

qsizetype digitCount(const QString& text)
{
    return phoneNumberDigits(text).size();
}

bool isDigit(const QString& character)
{
    return phoneNumberIsDigit(character);
}

bool matches(const QString& first, const QString& second)
{
    const QStringList a = phoneNumberDigits(first);
    const QStringList b = phoneNumberDigits(second);
    // Keeping the last ten digits lets "+1 555 123 4567" match "(555) 123-4567". A shorter number
    // starts at 0 and is compared whole.
    const QString lastA = phoneNumberJoined(a, std::max<qsizetype>(0, a.size() - 10));
    const QString lastB = phoneNumberJoined(b, std::max<qsizetype>(0, b.size() - 10));
    // Without this, two texts holding no digits would compare as equal.
    if (lastA.isEmpty())
        return false;
    return lastA == lastB;
}

} // namespace KestraneMac::PhoneNumberFormatter
