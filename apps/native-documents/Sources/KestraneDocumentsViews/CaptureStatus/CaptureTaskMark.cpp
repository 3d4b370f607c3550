/*
 * Draws the turning mark of a running task and keeps the shared frame clock behind it. A mark
 * registers with the timeline while it is both animating and on screen, and the timeline runs its
 * timer while at least one client is registered and motion is allowed. Each tick makes the
 * spinning marks repaint, and paintEvent() takes the angle straight from the clock, so no mark
 * stores progress of its own. A client must withdraw before it is destroyed, because the timeline
 * keeps its address as a key.
 */
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskMark.h>

#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneAccessibilitySettings.h>

#include <KestraneFoundation/DateCoding.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace KestraneDocumentsViews {

QPainterPath KestraneTaskShape::path(const QRectF& rect)
{
    QPainterPath outline;
    outline.moveTo(383.4, 165);
    outline.cubicTo(423.9, 187.5, 467.4, 200, 512, 200);
    outline.cubicTo(556.6, 200, 600.1, 187.5, 640.6, 165);
    outline.cubicTo(653.5, 157.2, 669.1, 159.1, 679.7, 169.7);
    outline.lineTo(854.3, 344.3);
    outline.cubicTo(864.9, 354.9, 866.8, 370.5, 859, 383.4);
    outline.cubicTo(836.5, 423.9, 824, 467.4, 824, 512);
    outline.cubicTo(824, 556.6, 836.5, 600.1, 859, 640.6);
    outline.cubicTo(866.8, 653.5, 864.9, 669.1, 854.3, 679.7);
    outline.lineTo(679.7, 854.3);
    outline.cubicTo(669.1, 864.9, 653.5, 866.8, 640.6, 859);
    outline.cubicTo(600.1, 836.5, 556.6, 824, 512, 824);
    outline.cubicTo(467.4, 824, 423.9, 836.5, 383.4, 859);
    outline.cubicTo(370.5, 866.8, 354.9, 864.9, 344.3, 854.3);
    outline.lineTo(169.7, 679.7);
    outline.cubicTo(159.1, 669.1, 157.2, 653.5, 165, 640.6);
    outline.cubicTo(187.5, 600.1, 200, 556.6, 200, 512);
    outline.cubicTo(200, 467.4, 187.5, 423.9, 165, 383.4);
    outline.cubicTo(157.2, 370.5, 159.1, 354.9, 169.7, 344.3);
    outline.lineTo(344.3, 169.7);
    outline.cubicTo(354.9, 159.1, 370.5, 157.2, 383.4, 165);
    outline.closeSubpath();
    outline.addEllipse(QRectF(317, 317, 390, 390));
    outline.setFillRule(Qt::OddEvenFill);

    // QTransform applies the step added last to the points first, so the outline is scaled and
    // then moved. For a 24-wide rectangle at x = 10, the centre 512 becomes 12 and lands at 22.
    QTransform fit;
    fit.translate(rect.x(), rect.y());
    fit.scale(rect.width() / 1024.0, rect.height() / 1024.0);
    QPainterPath fitted = fit.map(outline);
    fitted.setFillRule(Qt::OddEvenFill);
    return fitted;
}

CaptureTaskTimeline& CaptureTaskTimeline::shared()
{
    // Allocated once and never deleted, so marks destroyed late in shutdown can still withdraw
    // from it.
    static CaptureTaskTimeline* timeline = new CaptureTaskTimeline();
    return *timeline;
}

CaptureTaskTimeline::CaptureTaskTimeline()
    : m_clock(KestraneFoundation::systemClock())
    , m_timer(new QTimer(this))
{
    // Integer division makes this 33 ms.
    m_timer->setInterval(1000 / 30);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &CaptureTaskTimeline::tick);
    connect(&KestraneMac::KestraneAccessibilitySettings::shared(),
            &KestraneMac::KestraneAccessibilitySettings::reduceMotionChanged, this, &CaptureTaskTimeline::update);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, &CaptureTaskTimeline::update);
    // Records the starting state, so that the first update() emits animatesChanged() only if
    // something really changed.
    m_animates = animates();
}

void CaptureTaskTimeline::setClock(KestraneFoundation::Clock clock)
{
    // An empty clock brings back the system clock, which keeps m_clock callable at all times.
    m_clock = clock ? std::move(clock) : KestraneFoundation::systemClock();
}

void CaptureTaskTimeline::setApplicationActive(std::optional<bool> active)
{
    m_activeOverride = active;
    update();
}

double CaptureTaskTimeline::seconds() const
{
    return KestraneFoundation::secondsSinceReferenceDate(m_clock());
}

bool CaptureTaskTimeline::animates() const
{
    const bool active = m_activeOverride.value_or(QGuiApplication::applicationState() == Qt::ApplicationActive);
    return active && !KestraneMac::KestraneAccessibilitySettings::shared().reduceMotion();
}

bool CaptureTaskTimeline::isRunning() const
{
    return m_timer->isActive();
}

void CaptureTaskTimeline::setWanted(const QObject* client, bool wanted)
{
    // Membership in a set, not a count: asking twice still takes only one withdrawal.
    if (wanted)
        m_wanted.insert(client);
    else
        m_wanted.remove(client);
    update();
}

void CaptureTaskTimeline::update()
{
    const bool animates = this->animates();
    const bool run = animates && !m_wanted.isEmpty();
    // Starting a timer that already runs would restart its interval, so frequent calls could keep
    // pushing the next frame back.
    if (run && !m_timer->isActive())
        m_timer->start();
    else if (!run && m_timer->isActive())
        m_timer->stop();
    if (animates != m_animates) {
        m_animates = animates;
        emit animatesChanged();
    }
}

CaptureTaskMark::CaptureTaskMark(bool animating, QWidget* parent)
    : QWidget(parent)
    , m_animating(animating)
{
    KestraneMac::KestraneAccessibility::hide(this);
    CaptureTaskTimeline& timeline = CaptureTaskTimeline::shared();
    connect(&timeline, &CaptureTaskTimeline::tick, this, [this] {
        if (spinning())
            update();
    });
    connect(&timeline, &CaptureTaskTimeline::animatesChanged, this, qOverload<>(&QWidget::update));
    follow();
}

CaptureTaskMark::~CaptureTaskMark()
{
    CaptureTaskTimeline::shared().setWanted(this, false);
}

void CaptureTaskMark::setAnimating(bool animating)
{
    if (m_animating == animating)
        return;
    m_animating = animating;
    follow();
    // Once the mark stops spinning, ticks no longer repaint it, so this call is what draws it
    // upright again.
    update();
}

void CaptureTaskMark::follow()
{
    CaptureTaskTimeline::shared().setWanted(this, m_animating && m_onScreen);
}

void CaptureTaskMark::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_onScreen = true;
    follow();
}

void CaptureTaskMark::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_onScreen = false;
    follow();
}

bool CaptureTaskMark::spinning() const
{
    return m_animating && CaptureTaskTimeline::shared().animates();
}

double CaptureTaskMark::angle() const
{
    if (!spinning())
        return 0;
    // Half a turn per second, read from absolute time: at 5.5 s the remainder is 1.5 and the angle
    // 270 degrees. Late or dropped frames therefore never slow the turn.
    return 180.0 * std::fmod(CaptureTaskTimeline::shared().seconds(), 2.0);
}

void CaptureTaskMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // Turns about the centre instead of the top left corner. The outline stays within 512 units of
    // its centre, so in a square widget no angle clips it.
    painter.translate(bounds.center());
    painter.rotate(angle());
    painter.translate(-bounds.center());
    painter.fillPath(KestraneTaskShape::path(bounds), QColor(0x6f, 0xac, 0x8d));
}

} // namespace KestraneDocumentsViews
