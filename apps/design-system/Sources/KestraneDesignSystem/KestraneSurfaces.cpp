/*
 * Paints a filled shape, keeps one content widget clipped to it and strokes an outline on top. The
 * base class does the layout, stacking, clipping and painting, and asks its subclasses for shape,
 * fill and outline through virtual calls. Those calls are valid only once the subclass is
 * constructed, so the first clip waits for a resize. The outline sits outside the layout and is
 * resized and raised by hand.
 */
#include "KestraneSurfaces.h"

#include "KestraneColor.h"
#include "KestraneShape.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include <cmath>

namespace KestraneMac {

// The outline is a child kept above the content, so it is drawn over it.
class KestraneSurface::Outline final : public QWidget {
public:
    explicit Outline(KestraneSurface* surface) : QWidget(surface), m_surface(surface)
    {
        // The outline covers the whole surface, so without this it would catch the clicks meant
        // for the content.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRectF bounds = rect();
        // A whole line of width 1 moves in by 0.5: bounds of 100 by 40 are stroked along a 99 by
        // 39 rectangle. Otherwise the stroke is centred on the edge and its outer half is clipped.
        const QRectF edge = m_surface->showsWholeOutline() ? KestraneShape::insetForStroke(bounds) : bounds;
        painter.setClipRect(bounds);
        KestraneShape::strokeOutline(painter, m_surface->shape(edge), m_surface->outlineColor());
    }

private:
    KestraneSurface* m_surface;
};

KestraneSurface::KestraneSurface(QWidget* content, qreal padding, QWidget* parent)
    : QWidget(parent), m_padding(padding), m_outline(new Outline(this))
{
    auto* layout = new QVBoxLayout(this);
    const int margin = int(std::lround(padding));
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    // No clip yet: the shape is not known until construction ends; the first
    // resize sets it.
    m_content = content;
    if (content) {
        layout->addWidget(content);
        content->setAutoFillBackground(false);
    }
    // The content became a child after the outline did, so it would otherwise be stacked above it.
    m_outline->raise();
}

void KestraneSurface::setContent(QWidget* content)
{
    // Without this return, passing the current content again would delete it and then add the
    // dangling pointer.
    if (m_content == content)
        return;
    // Deleted at once, not later. The pointer is a QPointer, so content already destroyed
    // elsewhere reads as null and the delete does nothing.
    delete m_content;
    m_content = content;
    if (content) {
        layout()->addWidget(content);
        content->setAutoFillBackground(false);
    }
    m_outline->raise();
    updateClip();
}

void KestraneSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KestraneShape::fill(painter, shape(rect()), fillColor());
}

void KestraneSurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_outline->setGeometry(rect());
    m_outline->raise();
    updateClip();
}

void KestraneSurface::updateClip()
{
    // Content is clipped to the surface's shape; with padding it rarely
    // reaches the corners, so the mask's hard edge stays under the outline.
    if (!m_content || width() <= 0 || height() <= 0)
        return;
    // A mask is in the content's own coordinates, so the shape is shifted by the content's
    // position: with a margin of 12 it moves by (-12, -12).
    const QPainterPath path = shape(rect()).translated(-m_content->geometry().topLeft());
    m_content->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

KestraneInputSurface::KestraneInputSurface(QWidget* content, bool inset, qreal radius, QWidget* parent)
    : KestraneSurface(content, 0, parent), m_inset(inset), m_radius(radius)
{
}

QPainterPath KestraneInputSurface::shape(const QRectF& bounds) const
{
    return KestraneShape::continuousRoundedRect(bounds, m_radius);
}

QColor KestraneInputSurface::fillColor() const
{
    return m_inset ? KestraneColor::inset() : KestraneColor::sheet();
}

QColor KestraneInputSurface::outlineColor() const
{
    return KestraneColor::borderHairline();
}

KestraneCard::KestraneCard(QWidget* content, qreal padding, qreal borderOpacity, QWidget* parent)
    : KestraneSurface(content, padding, parent), m_borderOpacity(borderOpacity)
{
}

QPainterPath KestraneCard::shape(const QRectF& bounds) const
{
    // The smoothed corners need about 1.53 x 12 = 18.3 along each edge, so a card whose shorter
    // side is under about 36.7 gets plain arcs instead.
    return KestraneShape::continuousRoundedRect(bounds, 12);
}

QColor KestraneCard::fillColor() const
{
    return KestraneColor::sheet();
}

QColor KestraneCard::outlineColor() const
{
    return KestraneColor::withOpacity(KestraneColor::borderHairline(), m_borderOpacity);
}

KestraneFloatingGlass::KestraneFloatingGlass(QWidget* content, qreal cornerRadius, bool isInteractive,
                                             QWidget* parent)
    : KestraneSurface(content, 0, parent), m_cornerRadius(cornerRadius), m_isInteractive(isInteractive)
{
}

QColor KestraneFloatingGlass::materialColor()
{
    return KestraneColor::withOpacity(KestraneColor::canvas(), 0.85);
}

QPainterPath KestraneFloatingGlass::shape(const QRectF& bounds) const
{
    return KestraneShape::continuousRoundedRect(bounds, m_cornerRadius);
}

QColor KestraneFloatingGlass::fillColor() const
{
    return materialColor();
}

QColor KestraneFloatingGlass::outlineColor() const
{
    return KestraneColor::borderHairline();
}

} // namespace KestraneMac
