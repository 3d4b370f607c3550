/*
 * Drives a looping scale factor that a widget reads when it paints itself, and draws a circle that
 * uses it. Each animation step stores the scale and asks the target for a repaint; the target's
 * paint code then reads scale(). The animation object's existence is the active flag, so it must
 * be set back to null when deleted.
 */
#include <KestraneMac/Views/Phone/CallPulseModifier.h>

#include <KestraneDesignSystem/KestraneShape.h>

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace KestraneMac {

namespace {

constexpr qreal callPulseGrowth = 1.08;

} // namespace

CallPulseModifier::CallPulseModifier(QWidget* target) : QObject(target), m_target(target) {}

void CallPulseModifier::setActive(bool active)
{
    // Asking again for the current state changes nothing, so a running pulse isn't restarted and
    // no second animation is made.
    if (active == isActive())
        return;
    if (!active) {
        delete m_animation;
        m_animation = nullptr;
        // The loop may stop at any point between the two sizes, so the resting scale is restored
        // before the repaint.
        m_scale = 1.0;
        m_target->update();
        return;
    }
    // One loop grows and shrinks back: 0.9 s each way.
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(1800);
    m_animation->setKeyValueAt(0, 1.0);
    m_animation->setKeyValueAt(0.5, callPulseGrowth);
    m_animation->setKeyValueAt(1, 1.0);
    m_animation->setEasingCurve(QEasingCurve::InOutSine);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_scale = value.toReal();
        m_target->update();
    });
    m_animation->start();
}

CallPulseDot::CallPulseDot(qreal diameter, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_pulse(new CallPulseModifier(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

void CallPulseDot::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize CallPulseDot::sizeHint() const
{
    // Room for the pulse's growth.
    const int side = int(std::ceil(m_diameter * callPulseGrowth));
    // Rounded up to whole pixels: a diameter of 7 needs 7 × 1.08 = 7.56, so the side is 8.
    return {side, side};
}

void CallPulseDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const qreal side = m_diameter * m_pulse->scale();
    KestraneShape::fill(painter, KestraneShape::circle(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side)), m_color);
}

} // namespace KestraneMac
