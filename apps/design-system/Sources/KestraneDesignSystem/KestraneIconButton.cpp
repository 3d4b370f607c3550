/*
 * Paints a symbol that spins while the button is loading and eases back upright afterwards.
 * updateTexts() and updateRotation() derive everything shown from m_isLoading, and setLoading()
 * calls both. One animation object serves the spin and the return, feeding m_rotation, which
 * paintEvent() applies. The shared reduce-motion setting can suppress the spin, and a change to it
 * takes effect even in the middle of a load.
 */
#include "KestraneIconButton.h"

#include "KestraneAccessibilitySettings.h"
#include "KestraneColor.h"
#include <KestraneSymbol/KestraneSymbol.h>

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace KestraneMac {

namespace {

constexpr qreal glyphSize = 13;
constexpr int spinMilliseconds = 850;
constexpr int settleMilliseconds = 160;
constexpr qreal pressedOpacity = 0.7; // the plain button's pressed look

} // namespace

KestraneIconButton::KestraneIconButton(const QString& systemImage, const QString& label, bool isLoading,
                                       qreal size, QWidget* parent)
    : QAbstractButton(parent)
    , m_systemImage(systemImage)
    , m_label(label)
    , m_isLoading(isLoading)
    , m_size(size)
    , m_animation(new QVariantAnimation(this))
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_rotation = value.toReal();
        update();
    });
    // The settings object is shared, so the connection names this button as its receiver and ends
    // when the button is destroyed.
    connect(&KestraneAccessibilitySettings::shared(), &KestraneAccessibilitySettings::reduceMotionChanged, this,
            &KestraneIconButton::updateRotation);
    updateTexts();
    updateRotation();
}

void KestraneIconButton::setLoading(bool isLoading)
{
    if (m_isLoading == isLoading)
        return;
    m_isLoading = isLoading;
    updateTexts();
    updateRotation();
}

void KestraneIconButton::updateTexts()
{
    setEnabled(!m_isLoading);
    setToolTip(m_isLoading ? QStringLiteral("Refreshing\u2026") : m_label);
    setAccessibleName(m_isLoading ? QStringLiteral("Refreshing") : m_label);
}

void KestraneIconButton::updateRotation()
{
    // With reduced motion a loading button stays upright; the tooltip, the accessible name and the
    // disabled state still tell that it is loading.
    const bool rotated = m_isLoading && !KestraneAccessibilitySettings::shared().reduceMotion();
    // An animation already heading for the wanted state is left to run, since restarting it would
    // make the symbol jump. When nothing runs, the code goes on, and an upright symbol that should
    // not spin needs no animation.
    if (rotated == m_isRotated && m_animation->state() == QAbstractAnimation::Running)
        return;
    m_isRotated = rotated;
    // The animation is stopped before its range and loop count are replaced, so the old run does
    // not carry on with new values.
    m_animation->stop();
    if (rotated) {
        // A continuous spin: one turn every 0.85 s, for as long as it loads.
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(360.0);
        m_animation->setDuration(spinMilliseconds);
        m_animation->setEasingCurve(QEasingCurve::Linear);
        m_animation->setLoopCount(-1);
        m_animation->start();
    } else if (m_rotation != 0) {
        // The remainder drops full turns, so an end value of 360 counts as 0. A spin stopped at
        // 250 turns back from 250 to 0 within 160 ms.
        m_animation->setStartValue(std::fmod(m_rotation, 360.0));
        m_animation->setEndValue(0.0);
        m_animation->setDuration(settleMilliseconds);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        // The spin left the count at -1 on this same object, so it has to be set back or the
        // return would repeat endlessly. The easing curve is set in both branches for the same
        // reason.
        m_animation->setLoopCount(1);
        m_animation->start();
    }
}

QSize KestraneIconButton::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void KestraneIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(pressedOpacity);
    const QRectF square(0, 0, m_size, m_size);
    // The origin moves to the centre before the rotation, so the symbol turns in place; in the
    // other order it would circle the widget's corner. The glyph's square then runs from -6.5 to
    // 6.5 on both axes.
    painter.translate(square.center());
    painter.rotate(m_rotation);
    KestraneSymbol::paint(painter, m_systemImage, QRectF(-glyphSize / 2, -glyphSize / 2, glyphSize, glyphSize),
                          KestraneColor::textPrimary());
}

} // namespace KestraneMac
