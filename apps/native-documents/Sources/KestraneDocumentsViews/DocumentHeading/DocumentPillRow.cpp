/*
 * Wraps the pills onto lines and reports the size this takes. The static arrange() does all the
 * arithmetic on plain sizes, and arrangeItems() feeds it the layout's items and spacings. The size
 * queries and setGeometry() both go through that path, so the reported height matches the
 * placement for the same width.
 */
#include <KestraneDocumentsViews/DocumentHeading/DocumentPillRow.h>

#include <QWidget>

#include <algorithm>

namespace KestraneDocumentsViews {

DocumentPillRow::Arrangement DocumentPillRow::arrange(const std::vector<QSize>& ideal, std::optional<int> width,
                                                       int spacing, int lineSpacing)
{
    // Without a width the limit is the sum of the pills and their gaps, so everything stays on one
    // line.
    int limit = 0;
    if (width) {
        limit = *width;
    } else {
        for (const QSize& size : ideal)
            limit += size.width() + spacing;
    }
    std::vector<std::vector<std::size_t>> lines(1);
    int x = 0;
    for (std::size_t i = 0; i < ideal.size(); ++i) {
        if (ideal[i].width() <= 0)
            continue;
        // With limit 100 and spacing 8, widths 60 and 30 share a line (68 + 30 = 98), but a 20
        // then starts a new one (106 + 20). The x > 0 test keeps an overwide pill from leaving an
        // empty line before it.
        if (x > 0 && x + ideal[i].width() > limit) {
            lines.emplace_back();
            x = 0;
        }
        lines.back().push_back(i);
        x += ideal[i].width() + spacing;
    }
    Arrangement arrangement;
    arrangement.frames.assign(ideal.size(), QRect(0, 0, 0, 0));
    int y = 0;
    int used = 0;
    for (const std::vector<std::size_t>& line : lines) {
        if (line.empty())
            continue;
        int lineHeight = 0;
        for (std::size_t i : line)
            lineHeight = std::max(lineHeight, ideal[i].height());
        int lineX = 0;
        for (std::size_t i : line) {
            const int frameWidth = std::min(limit, ideal[i].width());
            arrangement.frames[i] = QRect(lineX, y + (lineHeight - ideal[i].height()) / 2, frameWidth, ideal[i].height());
            lineX += frameWidth + spacing;
        }
        y += lineHeight + lineSpacing;
        // Takes off the gap added after the last pill.
        used = std::max(used, lineX - spacing);
    }
    arrangement.size = QSize(width ? *width : used, std::max(0, y - lineSpacing));
    return arrangement;
}

DocumentPillRow::DocumentPillRow(QWidget* parent)
    : DocumentItemLayout(parent)
{
}





DocumentPillRow::Arrangement DocumentPillRow::arrangeItems(std::optional<int> width) const
{
    std::vector<QSize> ideal;
    // A hidden pill is an empty slot: no width, no place on a line.
    for (QLayoutItem* item : items())
        ideal.push_back(item->isEmpty() ? QSize() : item->sizeHint());
    return arrange(ideal, width, m_spacing, m_lineSpacing);
}

QSize DocumentPillRow::sizeHint() const
{
    return arrangeItems(std::nullopt).size;
}

QSize DocumentPillRow::minimumSize() const
{
    // Before the first layout pass the geometry has no width, so the one-line width stands in.
    return QSize(0, heightForWidth(geometry().width() > 0 ? geometry().width() : sizeHint().width()));
}

int DocumentPillRow::heightForWidth(int width) const
{
    return arrangeItems(width).size.height();
}

void DocumentPillRow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const Arrangement arrangement = arrangeItems(rect.width());
    for (std::size_t i = 0; i < items().size(); ++i)
        items()[i]->setGeometry(arrangement.frames[i].translated(rect.topLeft()));
}

} // namespace KestraneDocumentsViews
