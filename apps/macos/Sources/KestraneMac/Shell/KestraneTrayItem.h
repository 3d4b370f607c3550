#pragma once

#include <KestraneMac/App/KestraneMenuBarPresentation.h>
#include <KestraneMac/Models/CalendarRecords.h>

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class QSystemTrayIcon;
class QTimer;

namespace KestraneMac {

// The menu-bar item on this desktop: a tray icon whose tooltip carries the
// label's title or elapsed time, refreshed on a one-second clock that moves
// on only while a capture records or a meeting is upcoming.
class KestraneTrayItem final : public QObject {
    Q_OBJECT

public:
    // What the label reads of the model at each refresh.
    struct Inputs {
        CapturePhase capturePhase;
        // Statuses of the pending captures, in list order.
        std::vector<PendingCaptureStatus> pendingStatuses;
        std::vector<CalendarEvent> calendarEvents;
    };

    KestraneTrayItem(std::function<Inputs()> inputs, std::function<QDateTime()> clock = {}, QObject* parent = nullptr);
    ~KestraneTrayItem() override;

    // The first timed event starting strictly after now, in list order.
    static std::optional<CalendarEvent> nextMeeting(const std::vector<CalendarEvent>& events, const QDateTime& now);
    // The first pending status that has not failed.
    static std::optional<PendingCaptureStatus> pendingStatus(const std::vector<PendingCaptureStatus>& statuses);

    KestraneMenuBarPresentation presentation() const;
    // One clock firing at `firedAt`.
    void tick(const QDateTime& firedAt);
    // Redraws from the model now (on its changes).
    void refresh();
    QDateTime now() const { return m_now; }
    // Whether the desktop shows tray items at all (GNOME does not by default).
    static bool isAvailable();
    QSystemTrayIcon* icon() const { return m_icon; }

signals:
    // The item was clicked: open the status menu under it.
    void activated();

private:
    std::function<Inputs()> m_inputs;
    std::function<QDateTime()> m_clock;
    QDateTime m_now;
    QSystemTrayIcon* m_icon;
    QTimer* m_timer;
};

} // namespace KestraneMac
