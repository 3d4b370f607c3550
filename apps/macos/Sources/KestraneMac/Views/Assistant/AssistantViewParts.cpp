/*
 * Paints a rounded background and repaints only when the fill colour really changes.
 */
#include <KestraneMac/Views/Assistant/AssistantViewParts.h>

#include <QPainter>
#include <QPainterPath>

namespace KestraneMac::AssistantViewParts {

RoundedFill::RoundedFill(QColor fill, qreal radius, QWidget* parent)
    : QWidget(parent), m_fill(std::move(fill)), m_radius(radius)
{
}

void RoundedFill::setFill(const QColor& fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

void RoundedFill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // Read from the height at every paint, so a capsule stays round after a resize: 30 high gives
    // a radius of 15.
    const qreal radius = m_radius < 0 ? bounds.height() / 2 : m_radius;
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    painter.fillPath(path, m_fill);
}

} // namespace KestraneMac::AssistantViewParts
