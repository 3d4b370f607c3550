#pragma once

#include <KestraneMac/Models/CalendarRecords.h>

#include <KestraneFoundation/Injectables.h>

#include <QDate>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace KestraneMac {

class CalendarCoordinator;
class GoogleCalendarConnection;
class KestraneAlert;
class KestraneGoogleButton;
class KestraneIconButton;
class KestraneLazyColumn;
class MacAppModel;
class WebAuthenticationSession;

// The calendar screen: whether Google Calendar is connected, the connection
// when it is not, and otherwise the upcoming meetings by day, each with the
// button that captures it. It shows the calendar coordinator's state and
// keeps none of it; failures show in its "Calendar" alert.
class CalendarWorkspace final : public QWidget {
    Q_OBJECT

public:
    struct Seams {
        // The wall clock that decides which events have ended and what today
        // is; the system's when empty.
        KestraneFoundation::Clock clock;
        // The user's locale and zone when absent.
        std::optional<QLocale> locale;
        std::optional<QTimeZone> timeZone;
    };

    enum class Body { checking, connectCard, connected };

    struct DayGroup {
        QDate day;
        std::vector<CalendarEvent> events;
        bool operator==(const DayGroup&) const = default;
    };

    CalendarWorkspace(MacAppModel& model, CalendarCoordinator& calendar, WebAuthenticationSession& session,
                      Seams seams = {}, QWidget* parent = nullptr);
    ~CalendarWorkspace() override;

    GoogleCalendarConnection& connection() const { return *m_connection; }
    Body shownBody() const { return m_shownBody; }
    KestraneAlert* alert() const { return m_alert; }

    // Starts the Google Calendar connection and returns at once.
    void connectGoogleCalendar();

    // Checking while a refresh runs with nothing listed, else the connect
    // card until a calendar is connected.
    static Body body(bool isRefreshing, bool hasEvents, bool connected);
    // The events that end after now, in the calendar's order; an unreadable
    // end counts as ended.
    static std::vector<CalendarEvent> visibleEvents(const std::vector<CalendarEvent>& events, const QDateTime& now);
    // By the local day of the start, days ascending; unreadable starts last.
    static std::vector<DayGroup> groupedEvents(const std::vector<CalendarEvent>& events, const QTimeZone& timeZone);
    // "Today", "Tomorrow", else the weekday, month and day ("Friday, Mar 7").
    static QString dayLabel(const QDate& day, const QDate& today, const QLocale& locale, const QTimeZone& timeZone);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render(bool contentChanged);
    void renderHeader();
    void renderAlert();
    QWidget* makeChecking();
    QWidget* makeConnectCard();
    struct Listed;
    std::vector<Listed> listEvents() const;
    QWidget* makeEmpty();
    QWidget* makeListedRow(std::size_t index);
    QDateTime wallNow() const;
    QLocale locale() const;
    QTimeZone timeZone() const;

    QPointer<MacAppModel> m_model;
    QPointer<CalendarCoordinator> m_calendar;
    Seams m_seams;
    std::unique_ptr<GoogleCalendarConnection> m_connection;

    QWidget* m_headerSide = nullptr;
    QLabel* m_account = nullptr;
    KestraneIconButton* m_refresh = nullptr;
    // The meetings as listed: each day's heading, then its events.
    struct Listed {
        QString heading;
        std::optional<CalendarEvent> event;
        bool operator==(const Listed&) const = default;
    };

    KestraneLazyColumn* m_page = nullptr;
    QWidget* m_header = nullptr;
    std::vector<Listed> m_listed;
    bool m_rendered = false;
    Body m_shownBody = Body::connectCard;
    KestraneGoogleButton* m_connect = nullptr;
    QPushButton* m_cancelConnect = nullptr;
    QPointer<KestraneAlert> m_alert;
};

} // namespace KestraneMac
