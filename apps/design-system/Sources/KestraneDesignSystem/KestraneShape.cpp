#include "KestraneShape.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <array>

namespace KestraneMac::KestraneShape {

namespace {

// Extent of the smoothed corner along each edge, in multiples of the radius.
constexpr qreal cornerExtent = 1.52866483;

struct CornerPoint {
    qreal back;    // distance from the corner back along the incoming edge
    qreal forward; // distance from the corner along the outgoing edge
};

// One corner: a curve easing into the arc, the arc-like middle curve and a
// curve easing out, mirrored about the corner's diagonal.
struct CornerSegment {
    bool isCurve;
    CornerPoint c1, c2, end;
};

constexpr std::array<CornerSegment, 5> cornerSegments{{
    {true, {1.08849323, 0.0}, {0.86840689, 0.02229018}, {0.66993427, 0.06549600}},
    {false, {}, {}, {0.63149399, 0.07491100}},
    {true, {0.37282392, 0.16905899}, {0.16905899, 0.37282392}, {0.07491100, 0.63149399}},
    {false, {}, {}, {0.06549600, 0.66993427}},
    {true, {0.02229018, 0.86840689}, {0.0, 1.08849323}, {0.0, cornerExtent}},
}};

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    const qreal shorter = std::min(rect.width(), rect.height());
    if (radius <= 0 || shorter <= 0) {
        path.addRect(rect);
        return path;
    }
    if (radius * cornerExtent > shorter / 2) {
        // Too little room for the smoothed corner: a plain arc of at most half
        // the shorter side.
        const qreal r = std::min(radius, shorter / 2);
        path.addRoundedRect(rect, r, r);
        return path;
    }

    const qreal r = radius;
    // Corners clockwise from the top right; each maps (back, forward) to a point.
    const QPointF corners[4] = {rect.topRight(), rect.bottomRight(), rect.bottomLeft(), rect.topLeft()};
    const QPointF incoming[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    auto point = [&](int corner, CornerPoint p) {
        const QPointF in = incoming[corner];
        const QPointF out = incoming[(corner + 1) % 4];
        return corners[corner] - in * (p.back * r) + out * (p.forward * r);
    };

    path.moveTo(point(3, {0.0, cornerExtent}));
    for (int corner = 0; corner < 4; ++corner) {
        path.lineTo(point(corner, {cornerExtent, 0.0}));
        for (const CornerSegment& segment : cornerSegments) {
            if (segment.isCurve)
                path.cubicTo(point(corner, segment.c1), point(corner, segment.c2), point(corner, segment.end));
            else
                path.lineTo(point(corner, segment.end));
        }
    }
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath circle(const QRectF& rect)
{
    QPainterPath path;
    path.addEllipse(rect);
    return path;
}

QRectF insetForStroke(const QRectF& rect, qreal lineWidth)
{
    const qreal half = lineWidth / 2;
    return rect.adjusted(half, half, -half, -half);
}

void strokeOutline(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal lineWidth)
{
    if (color.alpha() == 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, lineWidth));
    painter.drawPath(shape);
    painter.restore();
}

void fill(QPainter& painter, const QPainterPath& shape, const QColor& color)
{
    if (color.alpha() == 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, color);
    painter.restore();
}

} // namespace KestraneMac::KestraneShape
