#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace KestraneMac {

// Phone number texts by North American rules: ten digits group as
// "(xxx) xxx-xxxx", eleven digits starting with 1 carry the country code.
// Digits are Unicode numeric characters of any script and are kept as written.
namespace PhoneNumberFormatter {

// What the dial pad shows for the text typed so far.
QString dialerDisplay(const QString& typed);
// The display form of a stored number; other lengths pass through unchanged.
QString display(const QString& number);
// "+1" and ten digits, or "+" and the digits; absent without a digit.
std::optional<QString> e164(const QString& number);
// The user-perceived characters (grapheme clusters) of a text.
QStringList characters(const QString& text);
// The text's digits in order, everything else dropped.
QString digits(const QString& text);
// How many digits the text holds.
qsizetype digitCount(const QString& text);
// Whether one character (a grapheme) is a digit in that sense.
bool isDigit(const QString& character);
// Whether two numbers denote the same line (their last ten digits agree).
bool matches(const QString& first, const QString& second);

} // namespace PhoneNumberFormatter

} // namespace KestraneMac
