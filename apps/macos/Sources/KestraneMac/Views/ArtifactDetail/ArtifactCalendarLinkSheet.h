#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/CalendarRecords.h>
#include <KestraneMac/Views/Calendar/GoogleCalendarConnection.h>

#include <KestraneFoundation/Injectables.h>
#include <KestraneFoundation/TaskSet.h>

#include <QCoroTask>
#include <QDialog>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace KestraneMac {

class CalendarCoordinator;
class KestraneAlert;
class KestraneGoogleButton;
class MacAppModel;
class WebAuthenticationSession;

// What the calendar-link sheet is given besides the note and the link.
struct ArtifactCalendarLinkSeams {
    // The account's calendar; the model's when absent. Not owned; it
    // outlives the page.
    CalendarCoordinator* calendar = nullptr;
    // The shell's one web sign-in, which outlives the page. Without it
    // connecting says the sign-in could not be opened.
    WebAuthenticationSession* webAuthentication = nullptr;
    // The window the sign-in belongs to; the active one when empty.
    GoogleCalendarConnection::AnchorWindow anchorWindow;
    // The wall clock that decides which meetings have ended; the system's when empty.
    KestraneFoundation::Clock clock;
    // The user's locale and zone when absent.
    std::optional<QLocale> locale;
    std::optional<QTimeZone> timeZone;
};

// "Link a calendar meeting": the connected Google Calendar's meetings that
// have not ended, the one the note is linked to marked; choosing one links
// it through the model and closes the sheet. Without a connected calendar it
// offers the connection through the shell's web sign-in, with a cancel while
// the sign-in waits. Calendar failures show in its "Calendar" alert; a failed
// link shows in the model's alert and leaves the sheet open.
//
// Object names, under "calendarLink.": close, loading, connect,
// connectCancel, empty, list, event.<eventId> (its parts .time, .date,
// .title, .attendees, .state), alert (its button "calendarLink.alert.ok").
class ArtifactCalendarLinkSheet final : public QDialog {
    Q_OBJECT

public:
    enum class Panel { loading, notConnected, empty, list };

    struct Operations {
        std::function<QCoro::Task<bool>(Artifact, CalendarEvent)> link;
        static Operations of(MacAppModel& model);
    };

    ArtifactCalendarLinkSheet(Artifact artifact, CalendarCoordinator& calendar, Operations operations,
                              ArtifactCalendarLinkSeams seams = {}, QWidget* parent = nullptr);
    ~ArtifactCalendarLinkSheet() override;

    // ---- Rules
    // Loading only while a refresh runs with no events at all.
    static Panel panel(bool isRefreshing, bool hasEvents, bool connected, bool hasUpcoming);
    // The events that end after now, by start (stable; no start goes last).
    static std::vector<CalendarEvent> upcomingEvents(const std::vector<CalendarEvent>& events, const QDateTime& now);
    static bool isLinked(const Artifact& artifact, const CalendarEvent& event);
    // "1 attendee", "0 attendees", "12 attendees".
    static QString attendeeText(std::int64_t count);
    static QString accessibilityLabel(const CalendarEvent& event);
    // The abbreviated weekday, month and day of the start; empty without one.
    static QString dateText(const CalendarEvent& event, const QLocale& locale, const QTimeZone& timeZone);

    // ---- State
    Panel shownPanel() const { return m_shownPanel; }
    const std::optional<QString>& linkingEventID() const { return m_linkingEventID; }
    bool isSigningIn() const;
    GoogleCalendarConnection* connection() const { return m_connection.get(); }
    KestraneAlert* alert() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void renderAlert();
    void renderConnectButton();
    void connectGoogleCalendar();
    void link(const CalendarEvent& event);
    QWidget* makeLoading();
    QWidget* makeConnect();
    QWidget* makeEmpty();
    QWidget* makeList();
    QWidget* makeRow(const CalendarEvent& event, QWidget* parent);
    QDateTime wallNow() const;

    Artifact m_artifact;
    QPointer<CalendarCoordinator> m_calendar;
    Operations m_operations;
    ArtifactCalendarLinkSeams m_seams;
    std::unique_ptr<GoogleCalendarConnection> m_connection;
    std::optional<QString> m_linkingEventID;
    Panel m_shownPanel = Panel::loading;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_panel = nullptr;
    KestraneGoogleButton* m_connect = nullptr;
    QPushButton* m_cancelConnect = nullptr;
    QPointer<KestraneAlert> m_alert;
    KestraneFoundation::TaskSet m_tasks;
};

} // namespace KestraneMac
