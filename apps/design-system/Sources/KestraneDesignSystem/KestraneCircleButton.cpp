/*
 * Draws a round symbol button whose geometry follows from one diameter, fixed at construction.
 * circleRect() and sizeHint() both build on targetPadding(), so the painted circle and the size
 * given to layouts agree; change that padding in one place. A new symbol schedules a repaint,
 * while a new label goes to the tooltip and the accessible name, since paintEvent() draws no text.
 */
#include "KestraneCircleButton.h"

#include "KestraneColor.h"
#include "KestraneShape.h"
#include "KestraneToolTip.h"
#include <KestraneSymbol/KestraneSymbol.h>

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace KestraneMac {

KestraneCircleButton::KestraneCircleButton(const QString& systemImage, qreal size, bool destructive,
                                           const QString& label, QWidget* parent)
    : QAbstractButton(parent), m_systemImage(systemImage), m_size(size), m_destructive(destructive)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLabel(label);
}

void KestraneCircleButton::setSystemImage(const QString& systemImage)
{
    if (m_systemImage == systemImage)
        return;
    m_systemImage = systemImage;
    update();
}

void KestraneCircleButton::setLabel(const QString& label)
{
    m_label = label;
    // A label may name a person, as the service spells it.
    KestraneToolTip::setPlain(this, label);
    setAccessibleName(label);
}

qreal KestraneCircleButton::glyphSize(qreal size)
{
    // A diameter of 28 gives a glyph of 14, and one of 60 gives 18.
    return size <= 32 ? 14.0 : 0.3 * size;
}

qreal KestraneCircleButton::targetPadding(qreal size)
{
    // A diameter of 24 gets (32 - 24) / 2 = 4 on each side; from 32 up the difference is zero or
    // negative and the padding is 0.
    return std::max((32 - size) / 2, 0.0);
}

QRectF KestraneCircleButton::circleRect() const
{
    const qreal padding = targetPadding(m_size);
    return {padding, padding, m_size, m_size};
}

QSize KestraneCircleButton::sizeHint() const
{
    // Rounded up so that a fractional diameter still fits: 40.5 asks for a side of 41.
    const int side = int(std::ceil(m_size + 2 * targetPadding(m_size)));
    return {side, side};
}

void KestraneCircleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.7);
    const QRectF circle = circleRect();
    const QColor fill = m_destructive ? KestraneColor::destructive() : KestraneColor::card();
    const QColor glyph = m_destructive ? KestraneColor::interactiveOnFill() : KestraneColor::textPrimary();
    KestraneShape::fill(painter, KestraneShape::circle(circle), fill);
    const qreal side = glyphSize(m_size);
    KestraneSymbol::paint(painter, m_systemImage,
                          QRectF(circle.center().x() - side / 2, circle.center().y() - side / 2, side, side), glyph);
    // The hairline goes on after the fill so that it stays visible on it.
    if (!m_destructive) {
        KestraneShape::strokeOutline(painter, KestraneShape::circle(KestraneShape::insetForStroke(circle)),
                                     KestraneColor::borderHairline());
    }
}

} // namespace KestraneMac
