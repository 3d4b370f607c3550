/*
 * Paints a three-quarter ring whose start angle follows a looping animation that runs only between
 * show and hide; the reduce motion setting is read at each show, so a change takes effect at the
 * next one.
 */
#include <KestraneMac/Views/CaptureGuide/CaptureGuideProgressIndicator.h>

#include <KestraneDesignSystem/KestraneAccessibilitySettings.h>
#include <KestraneDesignSystem/KestraneColor.h>

#include <QPainter>
#include <QVariantAnimation>

namespace KestraneMac {

CaptureGuideProgressIndicator::CaptureGuideProgressIndicator(int side, QWidget* parent)
    : QWidget(parent)
    , m_side(side)
    , m_turn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("captureGuideProgress"));
    setFixedSize(side, side);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(900);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

void CaptureGuideProgressIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!KestraneAccessibilitySettings::shared().reduceMotion())
        m_turn->start();
}

void CaptureGuideProgressIndicator::hideEvent(QHideEvent* event)
{
    m_turn->stop();
    QWidget::hideEvent(event);
}

void CaptureGuideProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = m_side > 12 ? 2.0 : 1.6;
    QPen pen(KestraneColor::textSecondary(), width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // A full stroke width of inset keeps the round-capped line inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(width, width, -width, -width);
    // Qt counts arc angles counterclockwise, so subtracting the growing m_angle turns the ring
    // clockwise: 0 starts at the top, 90 at the right.
    painter.drawArc(ring, int((90 - m_angle) * 16), 270 * 16);
}

} // namespace KestraneMac
