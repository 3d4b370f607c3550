#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

namespace KestraneMac {

class CaptureElapsedTicker;
class DesktopPanelModel;
class KestraneCircleButton;
class KestraneWaveform;
struct MeetingCandidate;

// The part of a panel by which the user drags it around.
class PanelDragHandle final : public QWidget {
    Q_OBJECT

public:
    explicit PanelDragHandle(QWidget* parent = nullptr);
    std::function<void(bool)> onDraggingChanged;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The 360 x 60 bar at the bottom of the screen while a capture records or is
// paused: pause or resume, the running time with its mark and level, finish.
class FloatingRecorderView final : public QWidget {
    Q_OBJECT

public:
    // The time follows `ticker` when given (shared with the window's view of
    // the capture), else a ticker of its own over `clock`.
    FloatingRecorderView(DesktopPanelModel& model, std::function<QDateTime()> clock = {}, QWidget* parent = nullptr,
                         CaptureElapsedTicker* ticker = nullptr);

    void refresh();
    QString timeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<DesktopPanelModel> m_model;
    CaptureElapsedTicker* m_ticker;
    KestraneCircleButton* m_pause;
    KestraneCircleButton* m_finish;
    QLabel* m_mark;
    QLabel* m_time;
    KestraneWaveform* m_waveform;
};

// The 356 x 100 card at the top right offering to capture a meeting, with a
// bar that runs down over its visible seconds.
class MeetingPromptView final : public QWidget {
    Q_OBJECT

public:
    MeetingPromptView(DesktopPanelModel& model, QDateTime dismissalDeadline, std::function<QDateTime()> clock = {},
                      QWidget* parent = nullptr);

    void refresh();
    // The countdown bar's share of the width at a moment, 0 to 1.
    static double countdownFraction(const QDateTime& deadline, const QDateTime& now);
    // "8 seconds": the whole seconds left, rounded up.
    static QString countdownAccessibilityValue(const QDateTime& deadline, const QDateTime& now);
    static QString candidateSubtitle(const MeetingCandidate& candidate);
    QDateTime dismissalDeadline() const { return m_deadline; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<DesktopPanelModel> m_model;
    QDateTime m_deadline;
    std::function<QDateTime()> m_clock;
    QWidget* m_content;
    QLabel* m_heading;
    QLabel* m_title;
    QLabel* m_subtitle;
    QPushButton* m_capture;
    QToolButton* m_dismiss;
    QWidget* m_countdown;
    QTimer* m_tick;
};

} // namespace KestraneMac
