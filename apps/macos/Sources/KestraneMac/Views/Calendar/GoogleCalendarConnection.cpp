/*
 * Runs the Google Calendar sign-in as one cancellable coroutine: it gets an authorization URL from
 * the calendar's API, opens it in the web session over an anchor window, and reads a result word
 * from the callback URL. Success refreshes the calendar, while failures other than a cancellation
 * become its error message, which a separate static helper mirrors into a dialog. The
 * authenticating flag and the anchor are set just before the session starts and cleared once it
 * has ended. The coroutine holds this object and the calendar weakly, so either may be destroyed
 * while it waits.
 */
#include <KestraneMac/Views/Calendar/GoogleCalendarConnection.h>

#include <KestraneMac/App/CalendarCoordinator.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Networking/WebAuthenticationSession.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneDocuments/Support/AccountFiles.h>
#include <KestraneDocuments/Support/LifecycleTask.h>

#include <QApplication>
#include <QCoroTask>
#include <QUrlQuery>
#include <QWidget>

#include <optional>

namespace KestraneMac {

namespace GoogleCalendarConnectionDetail {

const QString notOpenedMessage = QStringLiteral("Google Calendar sign-in could not be opened.");
const QString noWindowMessage = QStringLiteral("Google Calendar sign-in could not find an active Kestrane window.");
// Used when the sign-in throws or ends without a callback; retryMessage is for a callback whose
// result is neither success nor cancelled.
const QString failedMessage = QStringLiteral("Google Calendar could not be connected.");
const QString retryMessage = QStringLiteral("Google Calendar could not be connected. Please try again.");

} // namespace GoogleCalendarConnectionDetail

GoogleCalendarConnection::GoogleCalendarConnection(CalendarCoordinator& calendar, WebAuthenticationSession& session,
                                                   QObject* parent)
    : QObject(parent), m_calendar(&calendar), m_session(session), m_anchorWindow(&GoogleCalendarConnection::defaultAnchorWindow)
{
}

GoogleCalendarConnection::~GoogleCalendarConnection()
{
    // Destruction does not wait for the coroutine: it requests a stop, and the coroutine returns
    // at its next check of the weak pointer.
    if (m_task)
        m_task->cancel();
}

QWidget* GoogleCalendarConnection::defaultAnchorWindow()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // No window of this application is active while another one has the focus, hence the fallback.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            return window;
    }
    return nullptr;
}

QWidget* GoogleCalendarConnection::anchor() const { return m_anchor; }

void GoogleCalendarConnection::setAuthenticating(QWidget* anchor)
{
    // Stored even when the flag is already set, so a later flow replaces the window without a
    // second signal.
    m_anchor = anchor;
    if (m_isAuthenticating)
        return;
    m_isAuthenticating = true;
    emit isAuthenticatingChanged();
}

void GoogleCalendarConnection::clearAuthenticating()
{
    m_anchor = nullptr;
    if (!m_isAuthenticating)
        return;
    m_isAuthenticating = false;
    emit isAuthenticatingChanged();
}

QString GoogleCalendarConnection::outcome(const QUrl& callbackURL)
{
    const QString fallback = QStringLiteral("provider_error");
    if (!callbackURL.isValid() || !callbackURL.hasQuery())
        return fallback;
    const auto items = QUrlQuery(callbackURL).queryItems(QUrl::FullyDecoded);
    // Walked backwards so that the last duplicate wins: "?result=cancelled&result=success" gives
    // "success". An empty last value gives the fallback and earlier ones are not consulted.
    for (auto item = items.crbegin(); item != items.crend(); ++item) {
        if (item->first == QLatin1String("result"))
            return item->second.isEmpty() ? fallback : item->second;
    }
    return fallback;
}

void GoogleCalendarConnection::renderErrorAlert(QWidget* host, CalendarCoordinator* calendar,
                                                QPointer<KestraneAlert>& alert, const QString& objectName)
{
    if (!calendar)
        return;
    const std::optional<QString> message = calendar->errorMessage();
    if (!message) {
        if (alert)
            alert->close();
        return;
    }
    if (alert) {
        // An alert that is already up takes the new text in place, so a second error does not
        // stack another dialog.
        alert->setInformativeText(*message);
        return;
    }
    alert = new KestraneAlert(host);
    alert->setObjectName(objectName);
    // Deletion on close empties the caller's QPointer, so the next error builds a new alert.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setText(QStringLiteral("Calendar"));
    alert->addButton(QStringLiteral("OK"), KestraneAlert::Role::accept, objectName + QStringLiteral(".ok"));
    // Closing it in any way acknowledges the message.
    const QPointer<CalendarCoordinator> held(calendar);
    QObject::connect(alert, &QDialog::finished, calendar, [held] {
        if (held)
            held->setErrorMessage(std::nullopt);
    });
    alert->setInformativeText(*message);
    alert->open();
}

void GoogleCalendarConnection::cancel()
{
    // Does nothing while the authorization URL is being fetched or the calendar refreshes, since
    // the flag is set for the sign-in alone.
    if (m_task && m_isAuthenticating)
        m_task->cancel();
}

void GoogleCalendarConnection::connectGoogleCalendar()
{
    namespace D = GoogleCalendarConnectionDetail;
    const QPointer<GoogleCalendarConnection> self(this);
    // A flow started again ends the sign-in of the one before.
    if (m_task)
        m_task->cancel();
    auto task = KestraneDocuments::LifecycleTask::make();
    m_task = task;
    // The same stop token goes to the API request and to the web session, so one cancel reaches
    // whichever of them is pending.
    task->start([self](std::stop_token stop) -> QCoro::Task<void> {
        if (!self || !self->m_calendar)
            co_return;
        // Asking the service, choosing the window and opening the sign-in:
        // a failure here shows what failed.
        std::optional<QCoro::Task<QUrl>> signingIn;
        try {
            auto starting = self->m_calendar->api().startGoogleCalendarOAuth({stop});
            const QUrl authorizationURL = co_await std::move(starting);
            if (!self || !self->m_calendar)
                co_return;
            QWidget* anchor = self->m_anchorWindow ? self->m_anchorWindow() : nullptr;
            // Caught just below, so a missing window reaches the user through the same path as a
            // failed request.
            if (!anchor)
                throw KestraneAPIError::serverMessage(D::noWindowMessage);
            self->setAuthenticating(anchor);
            // A QCoro task runs at once up to its first suspension, so the session has already
            // tried to open when isWaiting is read. The task is kept outside this try and awaited
            // in the next one, where errors get a different message.
            signingIn.emplace(self->m_session.authenticate(authorizationURL, QString::fromLatin1(callbackScheme), {stop}));
        } catch (...) {
            if (self && self->m_calendar && !KestraneDocuments::isCancellationError(std::current_exception()))
                self->m_calendar->setErrorMessage(MacAppModel::describeError(std::current_exception()));
            co_return;
        }
        // The browser opens before the sign-in's first wait: one that is not
        // waiting now never started.
        if (!self->m_session.isWaiting()) {
            self->clearAuthenticating();
            self->m_calendar->setErrorMessage(D::notOpenedMessage);
            co_return;
        }

        // The sign-in's end.
        QUrl callback;
        // Kept for later so that the authenticating state is cleared first, on success and failure
        // alike.
        std::exception_ptr failure;
        try {
            callback = co_await std::move(*signingIn);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        // Comes before the calendar check, so the flag resets even if the calendar is gone.
        self->clearAuthenticating();
        if (!self->m_calendar)
            co_return;
        if (failure) {
            // Ended by the user's cancel (or by a newer sign-in): no message.
            if (!KestraneDocuments::isCancellationError(failure))
                self->m_calendar->setErrorMessage(D::failedMessage);
            co_return;
        }
        if (callback.isEmpty()) {
            self->m_calendar->setErrorMessage(D::failedMessage);
            co_return;
        }
        // "success" refreshes, "cancelled" ends silently, and anything else, including the
        // "provider_error" fallback, is logged and asks for a retry.
        const QString result = outcome(callback);
        if (result == QLatin1String("success")) {
            auto refreshing = self->m_calendar->refresh(false);
            co_await std::move(refreshing);
        } else if (result != QLatin1String("cancelled")) {
            qCInfo(KestraneLog::app(), "Google Calendar connection ended; result=%s", qUtf8Printable(result));
            self->m_calendar->setErrorMessage(D::retryMessage);
        }
    });
}

} // namespace KestraneMac
