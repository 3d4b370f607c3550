/*
 * Stores layout items in an ordered list, which owns them until they are taken out.
 */
#include <KestraneDocumentsViews/Environment/DocumentItemLayout.h>

namespace KestraneDocumentsViews {

DocumentItemLayout::DocumentItemLayout(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

DocumentItemLayout::~DocumentItemLayout()
{
    for (QLayoutItem* item : m_items)
        delete item;
}

void DocumentItemLayout::addItem(QLayoutItem* item)
{
    m_items.push_back(item);
}

QLayoutItem* DocumentItemLayout::itemAt(int index) const
{
    // Null past the end lets callers loop until no item is left.
    return index >= 0 && index < count() ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* DocumentItemLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = m_items[static_cast<std::size_t>(index)];
    // Later items move down one, so taking index 0 repeatedly empties the list.
    m_items.erase(m_items.begin() + index);
    return item;
}

} // namespace KestraneDocumentsViews
