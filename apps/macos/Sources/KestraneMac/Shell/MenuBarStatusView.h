#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/CalendarRecords.h>
#include <KestraneMac/Models/CaptureRecords.h>
#include <KestraneMac/Models/DesktopNavigation.h>

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace KestraneMac {

// What the menu-bar menu reads of the application model and asks of it. The
// application model provides it and emits `changed` when any of it changes.
class MenuBarStatusModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isAuthenticated() const = 0;
    virtual bool hasVisibleActiveCapture() const = 0;
    virtual CapturePhase capturePhase() const = 0;
    virtual QString captureTitle() const = 0;
    virtual std::vector<CalendarEvent> calendarEvents() const = 0;
    virtual std::vector<Artifact> feedArtifacts() const = 0;
    // The phone contact's name for a call recording, when the phone knows one.
    virtual std::optional<QString> callContactName(const Artifact& artifact) const = 0;
    virtual bool canTerminateSafely() const = 0;
    virtual QString blockedTerminationMessage() const = 0;
    virtual DesktopDestination destination() const = 0;
    virtual void setDestination(DesktopDestination destination) = 0;
    virtual void setLiveCaptureSelected(bool selected) = 0;
    virtual void setSelectedItemID(const QString& artifactID) = 0;

    virtual void quickStartCapture(CaptureMode mode) = 0;
    virtual void presentCapture(CaptureMode mode) = 0;
    virtual void captureCalendarEvent(const CalendarEvent& event, bool join) = 0;
    virtual void toggleCapturePause() = 0;
    virtual void finishCapture() = 0;

signals:
    void changed();
};

// The tray item's popup: start a capture, the next two meetings and the two
// latest notes, or the running capture with pause, resume and finish; open,
// settings and quit at the foot.
class MenuBarStatusView final : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        // Shows and raises the main window.
        std::function<void()> bringForward;
        // The application's quit request (through the quit gate).
        std::function<void()> requestQuit;
        std::function<QDateTime()> clock;
        QString displayName;
    };

    MenuBarStatusView(MenuBarStatusModel& model, Actions actions, QWidget* parent = nullptr);

    void rebuild();
    // Not all-day, ending after now; the first two in calendar order.
    static std::vector<CalendarEvent> upcomingEvents(const std::vector<CalendarEvent>& events, const QDateTime& now);
    // "Untitled capture" for a blank title.
    static QString displayedCaptureTitle(const QString& title);

private:
    void buildIdle(QVBoxLayout* content);
    void buildRecording(QVBoxLayout* content);
    QPushButton* rowButton(const QString& name, QWidget* parent);
    void updateTime();

    QPointer<MenuBarStatusModel> m_model;
    Actions m_actions;
    QWidget* m_body = nullptr;
    QLabel* m_time = nullptr;
    QTimer* m_tick;
};

} // namespace KestraneMac
