/*
 * Draws two round selection indicators, one for list rows and one with a white ring. Both are
 * checkable buttons used purely for display: a shared setup step fixes their size and turns off
 * mouse and focus, and each paint reads the checked state to choose between a bare and a marked
 * look.
 */
#include <KestraneDocumentsViews/SheetKit/KestraneSelectionMark.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QPainter>

namespace KestraneDocumentsViews {

namespace KestraneSelectionMarkDetail {

void prepareIndicator(QAbstractButton* button, bool isSelected, QSize size)
{
    // Has to come before setChecked(), which does nothing on a button that is not checkable.
    button->setCheckable(true);
    button->setChecked(isSelected);
    button->setFixedSize(size);
    button->setFocusPolicy(Qt::NoFocus);
    // The row around it takes the tap.
    button->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->setAccessibleName(QString());
}

// A ring whose line lies inside the edge of a circle.
void paintRing(QPainter& painter, const QRectF& circle, qreal lineWidth, const QColor& color)
{
    painter.setPen(QPen(color, lineWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path moves in by half the line. For a circle 22 wide
    // and a line of 1.5 it runs from 0.75 to 21.25, and the outer edge is not cut off by the
    // widget.
    const qreal inset = lineWidth / 2;
    painter.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
}

// The check at the centre of a filled mark: 11-point bold in the system font.
void paintCheck(QPainter& painter, const QPointF& centre, const QColor& color)
{
    // Half of 11 is 5.5, which puts the centre of the square on the given point.
    KestraneSymbol::paint(painter, QStringLiteral("checkmark"), QRectF(centre.x() - 5.5, centre.y() - 5.5, 11, 11), color);
}

} // namespace KestraneSelectionMarkDetail

KestraneSelectionMark::KestraneSelectionMark(const DocumentEnvironment& environment, Mode mode, bool isSelected, QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(environment.documentTheme)
    , m_mode(mode)
{
    KestraneSelectionMarkDetail::prepareIndicator(this, isSelected, {22, 22});
}

void KestraneSelectionMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, 22, 22);
    if (!isChecked()) {
        KestraneSelectionMarkDetail::paintRing(painter, circle, 1.5, m_theme.border);
        return;
    }
    if (m_mode == Mode::single) {
        KestraneSelectionMarkDetail::paintRing(painter, circle, 1.5, m_theme.action);
        // paintRing() leaves its pen set and the brush empty, so both are set again for the dot,
        // which is 12 wide inside the ring.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_theme.action);
        painter.drawEllipse(circle.center(), 6, 6);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.action);
    painter.drawEllipse(circle);
    KestraneSelectionMarkDetail::paintCheck(painter, circle.center(), m_theme.actionText);
}

KestraneSelectionBadge::KestraneSelectionBadge(const DocumentEnvironment& environment, bool isSelected, QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(environment.documentTheme)
{
    KestraneSelectionMarkDetail::prepareIndicator(this, isSelected, {24, 24});
}

void KestraneSelectionBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, 24, 24);
    painter.setPen(Qt::NoPen);
    // Unchecked, the disc is a translucent black with an alpha of 46, rounded from 0.18 * 255 =
    // 45.9.
    painter.setBrush(isChecked() ? m_theme.action : QColor(0, 0, 0, qRound(0.18 * 255)));
    painter.drawEllipse(circle);
    // Drawn after the disc so that the white line lies on top of its edge in both states.
    KestraneSelectionMarkDetail::paintRing(painter, circle, 1.5, Qt::white);
    if (isChecked())
        KestraneSelectionMarkDetail::paintCheck(painter, circle.center(), m_theme.actionText);
}

} // namespace KestraneDocumentsViews
