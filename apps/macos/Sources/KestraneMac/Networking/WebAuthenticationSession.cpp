/*
 * Runs a browser sign-in as a coroutine and passes callback URLs between application instances
 * over D-Bus. authenticate() stores a Pending record, opens the page and sleeps until
 * callbackArrived, which a delivered URL, a newer sign-in or a cancelled context emits. The signal
 * is only a wake-up; the record and the context say what happened. A second instance calls
 * forwardToRunningInstance(), which reaches Deliver() in the running one and from there
 * deliverCallback().
 */
#include <KestraneMac/Networking/WebAuthenticationSession.h>

#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneSupport/KestraneLog.h>

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QTimer>

#include <optional>

namespace KestraneMac {

using namespace KestraneFoundation;

// The state of one sign-in, shared by the session and the waiting coroutine, so a superseded wait
// still reads its own flags after m_pending has moved on to the next.
struct WebAuthenticationSession::Pending {
    QString scheme;
    std::optional<QUrl> callback;
    bool superseded = false;
};

WebAuthenticationSession::WebAuthenticationSession(QObject* parent)
    : QObject(parent), m_opener([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
}

WebAuthenticationSession::~WebAuthenticationSession()
{
    if (m_pending)
        m_pending->superseded = true;
}

bool WebAuthenticationSession::isWaiting() const
{
    return m_pending && !m_pending->callback && !m_pending->superseded;
}

QCoro::Task<QUrl> WebAuthenticationSession::authenticate(QUrl url, QString callbackScheme, RequestContext context)
{
    context.throwIfCancelled();
    if (m_pending) {
        // Set before the signal: the older wait rechecks its record when woken and would otherwise
        // go back to sleep.
        m_pending->superseded = true;
        emit callbackArrived();
    }
    const auto pending = std::make_shared<Pending>();
    pending->scheme = callbackScheme.toLower();
    // Stored before the page is opened, so a callback that comes early is kept in the record and
    // the loop below ends without waiting.
    m_pending = pending;
    if (!m_opener(url)) {
        m_pending.reset();
        throw KestraneAPIError::serverMessage(QStringLiteral("The sign-in page could not be opened."));
    }

    // Wakes the wait below when the context is cancelled.
    std::stop_callback onStop(context.stopToken, [this] {
        // A stop callback can run on whichever thread requests the stop, so the signal is queued
        // to this object's thread.
        QMetaObject::invokeMethod(this, [this] { emit callbackArrived(); }, Qt::QueuedConnection);
    });
    while (!pending->callback && !pending->superseded && !context.isCancelled())
        co_await qCoro(this, &WebAuthenticationSession::callbackArrived);
    // A newer sign-in may have put its own record here by now, and that one must stay.
    if (m_pending == pending)
        m_pending.reset();
    // A callback that did arrive wins, even if the context was cancelled in the meantime.
    if (!pending->callback)
        throw CancellationError();
    co_return *pending->callback;
}

bool WebAuthenticationSession::deliverCallback(const QUrl& callbackURL)
{
    // isWaiting() turns false once a callback is stored, so a second URL is refused and the first
    // one stands. Both schemes are lowercased, so case does not matter.
    if (!isWaiting() || callbackURL.scheme().toLower() != m_pending->scheme)
        return false;
    m_pending->callback = callbackURL;
    emit callbackArrived();
    return true;
}

SignInCallbackForwarder::SignInCallbackForwarder(QString serviceName, WebAuthenticationSession* session, QObject* parent)
    : QObject(parent), m_serviceName(std::move(serviceName)), m_session(session)
{
}

SignInCallbackForwarder::~SignInCallbackForwarder()
{
    // Without a completed registerReceiver() there is no name or object to give back.
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QString::fromLatin1(objectPath));
    bus.unregisterService(m_serviceName);
}

bool SignInCallbackForwarder::registerReceiver()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Held already, by another instance or by this one.
    if (bus.interface()->isServiceRegistered(m_serviceName).value() || !bus.registerService(m_serviceName))
        return false;
    if (!bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots)) {
        // The name is given back at once, since the destructor releases it only when m_registered
        // is set.
        bus.unregisterService(m_serviceName);
        return false;
    }
    m_registered = true;
    return true;
}

bool SignInCallbackForwarder::forwardToRunningInstance(const QString& serviceName, const QUrl& callbackURL)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, QString::fromLatin1(objectPath),
                                                       QStringLiteral("com.kestrane.SignInCallback"), QStringLiteral("Deliver"));
    call << callbackURL.toString(QUrl::FullyEncoded);
    // Blocks the calling thread for up to 10 seconds. An error, a timeout or a reply that is not a
    // bool counts as not taken.
    const QDBusReply<bool> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    return reply.isValid() && reply.value();
}

bool SignInCallbackForwarder::Deliver(const QString& callbackURL)
{
    const QUrl url(callbackURL, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    // The URL carries the authorization code: it is never logged.
    const bool taken = m_session && m_session->deliverCallback(url);
    if (!taken)
        qCInfo(KestraneLog::app(), "Sign-in callback arrived with no sign-in waiting");
    return taken;
}

} // namespace KestraneMac
