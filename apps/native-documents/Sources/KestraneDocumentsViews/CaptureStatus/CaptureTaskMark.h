#pragma once

#include <KestraneFoundation/Injectables.h>

#include <QObject>
#include <QSet>
#include <QWidget>

#include <optional>

class QPainterPath;
class QRectF;
class QTimer;

namespace KestraneDocumentsViews {

// The outline of the task mark: a bowed octagon with a round hole, drawn in
// a 1024-unit square and stretched to the rectangle on each axis. Filled
// even-odd, so the circle is the hole.
namespace KestraneTaskShape {
QPainterPath path(const QRectF& rect);
}

// The one clock every spinning mark and pulsing status reads, so all of
// them move in step: a 30 Hz timer that runs only while something on screen
// animates, motion is not reduced and the application is active. Times are
// the wall clock's seconds since 2001-01-01 UTC.
class CaptureTaskTimeline final : public QObject {
    Q_OBJECT

public:
    static CaptureTaskTimeline& shared();

    // Test seams: the wall clock, and the application's state in place of
    // the platform's.
    void setClock(KestraneFoundation::Clock clock);
    void setApplicationActive(std::optional<bool> active);

    QDateTime now() const { return m_clock(); }
    double seconds() const;
    // Motion allowed and the application active.
    bool animates() const;
    bool isRunning() const;

    // A client asks for frames while it has something moving on screen.
    void setWanted(const QObject* client, bool wanted);

signals:
    void tick();
    // animates() changed.
    void animatesChanged();

private:
    CaptureTaskTimeline();
    void update();

    KestraneFoundation::Clock m_clock;
    std::optional<bool> m_activeOverride;
    QSet<const QObject*> m_wanted;
    QTimer* m_timer;
    bool m_animates = false;
};

// The mark of background work: still, or turning once every two seconds
// while `animating` and the timeline animates. It asks the timeline for
// frames only while it is shown.
class CaptureTaskMark final : public QWidget {
    Q_OBJECT

public:
    explicit CaptureTaskMark(bool animating, QWidget* parent = nullptr);
    ~CaptureTaskMark() override;

    bool animating() const { return m_animating; }
    void setAnimating(bool animating);
    bool spinning() const;
    // Degrees turned now; 0 while still.
    double angle() const;

    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    bool m_animating;
    // From a show event until the next hide event, which comes when the
    // mark or a widget around it is hidden, or its window is minimised.
    bool m_onScreen = false;
};

} // namespace KestraneDocumentsViews
