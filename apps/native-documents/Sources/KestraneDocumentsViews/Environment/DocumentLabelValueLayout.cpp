/*
 * Lays out a label and a value on one line with matching baselines, or stacked when the line is
 * too narrow. arrangement() is the centre: it measures both items for a width and picks the form.
 * sizeThatFits() turns that result into a total size, which sizeHint() and heightForWidth() round
 * to whole pixels, and setGeometry() places the items from the same calculation. A change to the
 * choice of form therefore belongs in arrangement(), or the reported sizes and the placement stop
 * agreeing.
 */
#include <KestraneDocumentsViews/Environment/DocumentLabelValueLayout.h>

#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace KestraneDocumentsViews {

namespace DocumentLabelValueLayoutDetail {

// An item's size when offered a width (none: its ideal size). Wrapping items
// take the width they need up to the offer and the height that width gives.
QSizeF measure(QLayoutItem* item, std::optional<qreal> width)
{
    const QSize ideal = item->sizeHint();
    if (!width)
        return ideal;
    const qreal w = std::min<qreal>(ideal.width(), *width);
    // The width is rounded down before asking for the height, so the text is never measured with
    // more room than it was offered.
    if (item->hasHeightForWidth())
        return {w, qreal(item->heightForWidth(int(std::floor(w))))};
    return {w, qreal(ideal.height())};
}

} // namespace DocumentLabelValueLayoutDetail

DocumentLabelValueLayout::DocumentLabelValueLayout(qreal spacing, qreal lineGap, QWidget* parent)
    : QLayout(parent)
    , m_spacing(spacing)
    , m_lineGap(lineGap)
{
    setContentsMargins(0, 0, 0, 0);
}

DocumentLabelValueLayout::~DocumentLabelValueLayout()
{
    // The layout owns its items. takeAt(0) returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void DocumentLabelValueLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem* DocumentLabelValueLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* DocumentLabelValueLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

DocumentLabelValueLayout::Arrangement DocumentLabelValueLayout::arrangement(std::optional<qreal> width) const
{
    using DocumentLabelValueLayoutDetail::measure;
    if (m_items.size() != 2)
        return {};
    Arrangement result;
    result.label = measure(m_items.at(0), width);
    // The value is measured at its ideal size first: inline it is never narrowed, so it either
    // fits whole or moves below.
    result.value = measure(m_items.at(1), std::nullopt);
    if (!width)
        return result;
    // With spacing 8, label 60 and value 100 the pair needs 168: a width of 168 stays inline, 167
    // stacks. Stacked, the value is measured again because it may now wrap within the full width.
    if (m_spacing + result.label.width() + result.value.width() > *width) {
        result.value = measure(m_items.at(1), width);
        result.isInline = false;
    }
    return result;
}

QSizeF DocumentLabelValueLayout::sizeThatFits(std::optional<qreal> width) const
{
    const Arrangement a = arrangement(width);
    if (a.isInline)
        return {m_spacing + a.label.width() + a.value.width(), std::max(a.label.height(), a.value.height())};
    return {std::max(a.label.width(), a.value.width()), a.label.height() + m_lineGap + a.value.height()};
}

QSize DocumentLabelValueLayout::sizeHint() const
{
    return sizeThatFits(std::nullopt).toSize();
}

QSize DocumentLabelValueLayout::minimumSize() const
{
    // Stacked, the pair needs no more than the wider of the two minimums.
    int width = 0;
    for (QLayoutItem* item : m_items)
        width = std::max(width, item->minimumSize().width());
    // The height stays 0 because it depends on the width; heightForWidth() supplies it.
    return {width, 0};
}

int DocumentLabelValueLayout::heightForWidth(int width) const
{
    // Rounded up so that a fractional gap loses no pixel: heights 16 and 16 with a gap of 2.5 make
    // 34.5, reported as 35.
    return int(std::ceil(sizeThatFits(qreal(width)).height()));
}

qreal DocumentLabelValueLayout::firstBaseline(const QWidget* widget, const QSizeF& size)
{
    // An item without a widget counts its bottom edge as its baseline.
    if (!widget)
        return size.height();
    const QFontMetricsF metrics(widget->font());
    const QMargins margins = widget->contentsMargins();
    // Laid out at its arranged size, a label's text starts at its top margin.
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return margins.top() + label->margin() + metrics.ascent();
    return margins.top() + metrics.ascent();
}

void DocumentLabelValueLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (m_items.size() != 2)
        return;
    const Arrangement a = arrangement(qreal(rect.width()));
    QLayoutItem* label = m_items.at(0);
    QLayoutItem* value = m_items.at(1);
    if (!a.isInline) {
        label->setGeometry(QRectF(rect.topLeft(), a.label).toRect());
        value->setGeometry(QRectF(QPointF(rect.left(), rect.top() + a.label.height() + m_lineGap), a.value).toRect());
        return;
    }
    const qreal labelBaseline = firstBaseline(label->widget(), a.label);
    const qreal valueBaseline = firstBaseline(value->widget(), a.value);
    // The item with the smaller baseline moves down to meet the other. With baselines 12 and 20,
    // the label starts 8 below the top and the value at the top.
    const qreal baseline = std::max(labelBaseline, valueBaseline);
    label->setGeometry(QRectF(QPointF(rect.left(), rect.top() + baseline - labelBaseline), a.label).toRect());
    value->setGeometry(
        QRectF(QPointF(rect.left() + a.label.width() + m_spacing, rect.top() + baseline - valueBaseline), a.value)
            .toRect());
}

} // namespace KestraneDocumentsViews
