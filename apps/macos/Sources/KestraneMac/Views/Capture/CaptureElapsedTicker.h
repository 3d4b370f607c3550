#pragma once

#include <KestraneFoundation/Injectables.h>

#include <QDateTime>
#include <QObject>

class QTimer;

namespace KestraneMac {

// The one clock of every view that shows the running capture's elapsed time
// (the workspace in the window, the floating recorder): each tick reads the
// clock once and hands that reading to all of them, so they never show two
// figures at once.
class CaptureElapsedTicker final : public QObject {
    Q_OBJECT

public:
    static constexpr int intervalMs = 250;

    explicit CaptureElapsedTicker(KestraneFoundation::Clock clock = {}, QObject* parent = nullptr);

    // The reading of the last tick.
    QDateTime now() const { return m_now; }
    // Reads the clock now (a phase changed) and hands the reading on.
    void tick();

signals:
    void ticked(const QDateTime& now);

private:
    KestraneFoundation::Clock m_clock;
    QDateTime m_now;
    QTimer* m_timer;
};

} // namespace KestraneMac
