/*
 * Converts labels to and from the notation in which Qt marks shortcuts with '&'.
 */
#include "KestraneMnemonicText.h"

namespace KestraneMac::KestraneMnemonicText {

QString literal(const QString& label)
{
    return QString(label).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString shown(const QString& text)
{
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            // "A && B" gives "A & B" and "&File" gives "File"; a lone '&' at the end is dropped.
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
                label += text[++i];
            continue;
        }
        label += text[i];
    }
    return label;
}

} // namespace KestraneMac::KestraneMnemonicText
