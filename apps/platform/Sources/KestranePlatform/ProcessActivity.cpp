/*
 * Holds login manager inhibitors over D-Bus and passes on its sleep signal. begin hands back a
 * token at once and sends the request without blocking; the answer comes later through the event
 * loop and puts a file descriptor into the token if the caller still has it and has not ended it.
 * The inhibitor lasts as long as that descriptor stays open, so ending or releasing the token is
 * what lets the machine sleep again.
 */
#include <KestranePlatform/ProcessActivity.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>

namespace KestranePlatform {

namespace {

Q_LOGGING_CATEGORY(processActivityLog, "kestrane.platform.activity")

const QString processActivityManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

ProcessActivity::Endpoint ProcessActivity::Endpoint::loginManager()
{
    return {QDBusConnection::systemBus(), QStringLiteral("org.freedesktop.login1"),
            QStringLiteral("/org/freedesktop/login1")};
}

ProcessActivity::ProcessActivity(QObject* parent) : ProcessActivity(Endpoint::loginManager(), parent) {}

ProcessActivity::ProcessActivity(Endpoint endpoint, QObject* parent) : QObject(parent), m_endpoint(std::move(endpoint))
{
    if (m_endpoint.connection.isConnected()) {
        // The slot is matched by its text at run time, so renaming it or changing its bool
        // parameter still compiles but stops the signal arriving.
        m_endpoint.connection.connect(m_endpoint.service, m_endpoint.path, processActivityManagerInterface,
                                      QStringLiteral("PrepareForSleep"), this, SLOT(handlePrepareForSleep(bool)));
    }
}

ProcessActivity::~ProcessActivity()
{
    if (m_endpoint.connection.isConnected()) {
        m_endpoint.connection.disconnect(m_endpoint.service, m_endpoint.path, processActivityManagerInterface,
                                         QStringLiteral("PrepareForSleep"), this,
                                         SLOT(handlePrepareForSleep(bool)));
    }
}

void ProcessActivity::handlePrepareForSleep(bool start)
{
    emit prepareForSleep(start);
}

// The token is never null, but isHeld stays false until the manager answers, and for good when
// there is no bus or the call fails.
std::shared_ptr<ProcessActivityToken> ProcessActivity::begin(const QString& reason)
{
    auto token = std::make_shared<ProcessActivityToken>();
    if (!m_endpoint.connection.isConnected()) {
        qCWarning(processActivityLog).noquote() << "Process activity not begun; error=no system bus";
        return token;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(m_endpoint.service, m_endpoint.path,
                                                       processActivityManagerInterface, QStringLiteral("Inhibit"));
    // Inhibit takes four strings by position: what to block, who asks, why, and the mode.
    call << QStringLiteral("sleep:idle") << QStringLiteral("Kestrane") << reason << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(m_endpoint.connection.asyncCall(call), this);
    // A weak pointer keeps the pending call from prolonging an activity whose caller has already
    // let go of the token.
    std::weak_ptr<ProcessActivityToken> weakToken = token;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [weakToken](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (reply.isError()) {
            qCWarning(processActivityLog).noquote()
                << "Process activity not begun; error=" + reply.error().message();
            return;
        }
        // A token released or ended meanwhile drops the descriptor with the reply.
        if (auto held = weakToken.lock(); held && !held->hasEnded())
            held->hold(reply.value());
    });
    return token;
}

// Defined here because the header only forward-declares the descriptor type, which unique_ptr must
// see complete to destroy.
ProcessActivityToken::ProcessActivityToken() = default;
ProcessActivityToken::~ProcessActivityToken() = default;

void ProcessActivityToken::end()
{
    // The flag outlives the descriptor: it makes a reply still on its way be refused by begin's
    // callback.
    m_ended = true;
    m_descriptor.reset();
}

bool ProcessActivityToken::isHeld() const
{
    return m_descriptor && m_descriptor->isValid();
}

void ProcessActivityToken::hold(const QDBusUnixFileDescriptor& descriptor)
{
    m_descriptor = std::make_unique<QDBusUnixFileDescriptor>(descriptor);
}

} // namespace KestranePlatform
