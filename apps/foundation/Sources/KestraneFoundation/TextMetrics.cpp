/*
 * Counts grapheme clusters by stepping Qt's boundary finder through the text.
 */
#include <KestraneFoundation/TextMetrics.h>

#include <QTextBoundaryFinder>

namespace KestraneFoundation {

qsizetype graphemeClusterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at 0, so each step closes one cluster: "e" plus a combining accent counts
    // 1.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace KestraneFoundation
