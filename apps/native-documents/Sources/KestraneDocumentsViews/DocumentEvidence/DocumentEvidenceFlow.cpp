/*
 * Places children in wrapping rows. The static arrange() works on plain sizes, and the size hint,
 * the height for a width and the final geometry all come from it through arrangeItems(), so a
 * height measured at a width agrees with the placement at that width.
 */
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceFlow.h>

#include <QWidget>

#include <algorithm>

namespace KestraneDocumentsViews {

DocumentEvidenceFlow::Arrangement DocumentEvidenceFlow::arrange(const std::vector<QSize>& natural,
                                                                 std::optional<int> width,
                                                                 const std::function<int(std::size_t, int)>& heightFor)
{
    int available = 0;
    if (width) {
        available = *width;
    } else {
        // Room for the whole list in one row, with a gap counted after the last child too: widths
        // 30 and 50 give 96.
        for (const QSize& size : natural)
            available += size.width() + spacing;
    }
    available = std::max(available, 0);
    Arrangement arrangement;
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (std::size_t i = 0; i < natural.size(); ++i) {
        const int childWidth = std::min(natural[i].width(), available);
        const int childHeight = heightFor ? heightFor(i, childWidth) : natural[i].height();
        // The first child of a row stays whatever its width, so no empty row arises. At width 100,
        // children of 60 and 40 take two rows, since 68 + 40 is 108.
        if (x > 0 && x + childWidth > available) {
            y += rowHeight;
            x = 0;
            rowHeight = 0;
        }
        arrangement.frames.emplace_back(x, y, childWidth, childHeight);
        x += childWidth + spacing;
        rowHeight = std::max(rowHeight, childHeight);
    }
    arrangement.size = QSize(available, y + rowHeight);
    return arrangement;
}

DocumentEvidenceFlow::DocumentEvidenceFlow(QWidget* parent)
    : DocumentItemLayout(parent)
{
}





DocumentEvidenceFlow::Arrangement DocumentEvidenceFlow::arrangeItems(std::optional<int> width) const
{
    std::vector<QSize> natural;
    for (QLayoutItem* item : items())
        natural.push_back(item->sizeHint());
    return arrange(natural, width, [this](std::size_t index, int childWidth) {
        QLayoutItem* item = items()[index];
        return item->hasHeightForWidth() ? item->heightForWidth(childWidth) : item->sizeHint().height();
    });
}

QSize DocumentEvidenceFlow::sizeHint() const
{
    return arrangeItems(std::nullopt).size;
}

QSize DocumentEvidenceFlow::minimumSize() const
{
    int widest = 0;
    for (QLayoutItem* item : items())
        widest = std::max(widest, item->minimumSize().width());
    // The height depends on the width, so no minimum is claimed for it.
    return QSize(widest, 0);
}

int DocumentEvidenceFlow::heightForWidth(int width) const
{
    return arrangeItems(width).size.height();
}

void DocumentEvidenceFlow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const Arrangement arrangement = arrangeItems(rect.width());
    for (std::size_t i = 0; i < items().size(); ++i)
        items()[i]->setGeometry(arrangement.frames[i].translated(rect.topLeft()));
}

} // namespace KestraneDocumentsViews
