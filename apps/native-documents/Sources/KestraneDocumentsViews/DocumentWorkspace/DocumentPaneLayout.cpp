#include <KestraneDocumentsViews/DocumentWorkspace/DocumentPaneLayout.h>

#include <QWidget>

namespace KestraneDocumentsViews {

DocumentPaneLayout::DocumentPaneLayout(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

DocumentPaneLayout::~DocumentPaneLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void DocumentPaneLayout::setSelectedIndex(int index)
{
    if (m_selectedIndex == index)
        return;
    m_selectedIndex = index;
    invalidate();
    if (QWidget* owner = parentWidget())
        owner->updateGeometry();
}

void DocumentPaneLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* DocumentPaneLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* DocumentPaneLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QLayoutItem* DocumentPaneLayout::selected() const
{
    return itemAt(m_selectedIndex);
}

QSize DocumentPaneLayout::sizeHint() const
{
    // The pane's own hint, even when its widget is hidden for the moment: a
    // layout item of a hidden widget reports no size at all.
    const QLayoutItem* item = selected();
    if (!item)
        return QSize(0, 0);
    return item->widget() ? item->widget()->sizeHint() : item->sizeHint();
}

QSize DocumentPaneLayout::minimumSize() const
{
    const QLayoutItem* item = selected();
    if (!item)
        return QSize(0, 0);
    return item->widget() ? item->widget()->minimumSizeHint().expandedTo(item->widget()->minimumSize()) : item->minimumSize();
}

bool DocumentPaneLayout::hasHeightForWidth() const
{
    const QLayoutItem* item = selected();
    return item && item->hasHeightForWidth();
}

int DocumentPaneLayout::heightForWidth(int width) const
{
    const QLayoutItem* item = selected();
    return item ? item->heightForWidth(width) : 0;
}

Qt::Orientations DocumentPaneLayout::expandingDirections() const
{
    const QLayoutItem* item = selected();
    return item ? item->expandingDirections() : Qt::Orientations();
}

void DocumentPaneLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (QLayoutItem* item = selected()) {
        // Exactly the bounds, from their top-leading corner; a widget's own
        // alignment or maximum size does not move it elsewhere.
        if (QWidget* widget = item->widget())
            widget->setGeometry(rect);
        else
            item->setGeometry(rect);
    }
}

} // namespace KestraneDocumentsViews
