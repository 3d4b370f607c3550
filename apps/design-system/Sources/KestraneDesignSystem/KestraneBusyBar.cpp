/*
 * Paints a track and a segment whose position is computed from elapsed time, not advanced by each
 * tick. The timer only requests repaints, so late or dropped ticks make the motion coarser but do
 * not slow it. follow() alone starts and stops the timer, and runs on show, on hide and when the
 * reduce motion setting changes.
 */
#include "KestraneBusyBar.h"

#include "KestraneAccessibilitySettings.h"
#include "KestraneColor.h"
#include "KestraneShape.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace KestraneMac {

KestraneBusyBar::KestraneBusyBar(const QColor& tint, QWidget* parent)
    : QWidget(parent), m_tint(tint), m_frames(new QTimer(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // About 30 frames a second: smooth for a bar this small.
    m_frames->setInterval(33);
    connect(m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(&KestraneAccessibilitySettings::shared(), &KestraneAccessibilitySettings::reduceMotionChanged, this,
            &KestraneBusyBar::follow);
    m_since.start();
}

// Starts at -0.4 and approaches 1 before wrapping: 0.3 s is a phase of 0.25 and gives -0.05, 0.6 s
// gives 0.3, and 1.2 s is back at -0.4. Under reduce motion the result is a constant 0.3, which
// centres a segment 0.4 wide.
qreal KestraneBusyBar::segmentStart(qreal seconds, bool reduceMotion)
{
    if (reduceMotion)
        return (1 - segmentWidth) / 2;
    const qreal phase = std::fmod(std::max<qreal>(seconds, 0), sweepSeconds) / sweepSeconds;
    // From wholly before the track to wholly past it.
    return -segmentWidth + phase * (1 + segmentWidth);
}

bool KestraneBusyBar::isAnimating() const
{
    return m_frames->isActive();
}

void KestraneBusyBar::follow()
{
    if (isVisible() && !KestraneAccessibilitySettings::shared().reduceMotion())
        m_frames->start();
    else
        m_frames->stop();
    // Needed when the timer has just stopped: without it the segment would stay where the last
    // frame left it instead of moving to its resting place.
    update();
}

void KestraneBusyBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing begins a new sweep, with the segment still outside the track.
    m_since.restart();
    follow();
}

void KestraneBusyBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    follow();
}

void KestraneBusyBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    KestraneShape::fill(painter, KestraneShape::capsule(track), KestraneColor::withOpacity(m_tint, 0.2));
    const qreal start = segmentStart(m_since.elapsed() / 1000.0, KestraneAccessibilitySettings::shared().reduceMotion());
    // Cut to the track so that the capsule keeps round ends at the edges. On a track 120 wide, a
    // start of -0.05 spans -6 to 42 and is drawn from 0 to 42.
    const QRectF segment = QRectF(track.left() + start * track.width(), track.top(), segmentWidth * track.width(),
                                  track.height())
                               .intersected(track);
    if (segment.width() > 0)
        KestraneShape::fill(painter, KestraneShape::capsule(segment), m_tint);
}

} // namespace KestraneMac
