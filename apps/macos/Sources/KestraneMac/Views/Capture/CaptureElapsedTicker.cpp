/*
 * Samples a clock, the given one or else the system clock, at construction and on every timeout or
 * direct tick, storing the reading before listeners hear of it.
 */
#include <KestraneMac/Views/Capture/CaptureElapsedTicker.h>

#include <QTimer>

namespace KestraneMac {

CaptureElapsedTicker::CaptureElapsedTicker(KestraneFoundation::Clock clock, QObject* parent)
    : QObject(parent), m_clock(clock ? std::move(clock) : KestraneFoundation::systemClock()), m_now(m_clock()),
      m_timer(new QTimer(this))
{
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, &CaptureElapsedTicker::tick);
    m_timer->start();
}

void CaptureElapsedTicker::tick()
{
    m_now = m_clock();
    emit ticked(m_now);
}

} // namespace KestraneMac
