#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// Shapes of the design system. Rounded rectangles use continuous (squircle)
// corners: the curve starts about 1.53 x the radius before the corner and its
// curvature grows smoothly instead of jumping as with a circular arc.
namespace KestraneMac::KestraneShape {

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);
// A rectangle whose shorter sides are half circles.
QPainterPath capsule(const QRectF& rect);
QPainterPath circle(const QRectF& rect);

// A rectangle inset by half a line width, so that a stroke of that width
// centred on its edge lies wholly inside the original rectangle.
QRectF insetForStroke(const QRectF& rect, qreal lineWidth = 1.0);

// Strokes the outline of a shape (line width 1 unless given), antialiased.
void strokeOutline(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal lineWidth = 1.0);
void fill(QPainter& painter, const QPainterPath& shape, const QColor& color);

} // namespace KestraneMac::KestraneShape
