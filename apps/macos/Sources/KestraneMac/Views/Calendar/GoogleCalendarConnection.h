#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace KestraneDocuments {
class LifecycleTask;
}

namespace KestraneMac {

class CalendarCoordinator;
class KestraneAlert;
class WebAuthenticationSession;

// Connects the account's Google Calendar: asks the service for its consent
// page, runs it in the shell's web sign-in and reads the outcome from the
// service's callback. Every problem ends as the calendar's errorMessage. The
// calendar screen and the artifact page's calendar-link sheet each hold one.
class GoogleCalendarConnection final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY isAuthenticatingChanged)

public:
    // The window the sign-in belongs to, or null when there is none.
    using AnchorWindow = std::function<QWidget*()>;

    static constexpr const char* callbackScheme = "dravenlok";

    GoogleCalendarConnection(CalendarCoordinator& calendar, WebAuthenticationSession& session,
                             QObject* parent = nullptr);
    ~GoogleCalendarConnection() override;

    // The active window, else the first visible one; replaced by tests.
    void setAnchorWindow(AnchorWindow anchor) { m_anchorWindow = std::move(anchor); }
    static QWidget* defaultAnchorWindow();

    // Starts the flow and returns at once.
    void connectGoogleCalendar();
    // The user's cancel while the sign-in waits: ends it without a message.
    void cancel();
    // True while the sign-in session runs.
    bool isAuthenticating() const { return m_isAuthenticating; }
    // The window the running sign-in was anchored to.
    QWidget* anchor() const;
    // Ends once the flow started last has ended.
    std::shared_ptr<KestraneDocuments::LifecycleTask> task() const { return m_task; }

    // The value of the last "result" query item, or "provider_error".
    static QString outcome(const QUrl& callbackURL);

    // The "Calendar" alert over host: open while the calendar holds an error
    // text and showing it; closing the alert in any way clears the text.
    // Objects named objectName and objectName + ".ok".
    static void renderErrorAlert(QWidget* host, CalendarCoordinator* calendar, QPointer<KestraneAlert>& alert,
                                 const QString& objectName);

signals:
    void isAuthenticatingChanged();

private:
    void setAuthenticating(QWidget* anchor);
    void clearAuthenticating();

    QPointer<CalendarCoordinator> m_calendar;
    WebAuthenticationSession& m_session;
    AnchorWindow m_anchorWindow;
    bool m_isAuthenticating = false;
    QPointer<QWidget> m_anchor;
    std::shared_ptr<KestraneDocuments::LifecycleTask> m_task;
};

} // namespace KestraneMac
