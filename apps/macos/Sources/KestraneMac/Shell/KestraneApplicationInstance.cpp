#include <KestraneMac/Shell/KestraneApplicationInstance.h>

#include <KestraneMac/Networking/WebAuthenticationSession.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneMeetBridgeCore/DistributedNotification.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QSet>

namespace KestraneMac {

namespace KestraneApplicationInstanceDetail {

// The names this process holds through its instances. The bus answers a
// request for a name the connection already owns as granted, so a second
// instance in the same process is refused here.
QSet<QString>& namesClaimedHere()
{
    static QSet<QString> names;
    return names;
}

} // namespace KestraneApplicationInstanceDetail

KestraneApplicationInstance::KestraneApplicationInstance(QString bundleIdentifier, QObject* parent)
    : QObject(parent)
    , m_busName(KestraneMeetBridgeCore::DistributedNotification::applicationBusName(bundleIdentifier))
{
}

KestraneApplicationInstance::~KestraneApplicationInstance()
{
    if (!m_claimed)
        return;
    KestraneApplicationInstanceDetail::namesClaimedHere().remove(m_busName);
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QString::fromLatin1(objectPath));
    bus.unregisterService(m_busName);
}

bool KestraneApplicationInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (m_claimed || !bus.isConnected() || m_busName.isEmpty())
        return false;
    QSet<QString>& claimedHere = KestraneApplicationInstanceDetail::namesClaimedHere();
    if (claimedHere.contains(m_busName))
        return false;
    // One request, neither queued nor replacing a holder: it fails while
    // another start holds the name.
    if (!bus.registerService(m_busName))
        return false;
    if (!bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots)) {
        bus.unregisterService(m_busName);
        return false;
    }
    claimedHere.insert(m_busName);
    m_claimed = true;
    return true;
}

bool KestraneApplicationInstance::OpenURL(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || !openURL)
        return false;
    // A share link opens a note: it is not logged.
    return openURL(parsed);
}

void KestraneApplicationInstance::ShowMainWindow()
{
    if (showMainWindow)
        showMainWindow();
}

int KestraneApplicationInstance::handOver(const QString& bundleIdentifier, const QString& signInCallbackService,
                                          const QStringList& arguments)
{
    const QString busName = KestraneMeetBridgeCore::DistributedNotification::applicationBusName(bundleIdentifier);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const auto call = [&](const QString& member, const QVariantList& values) {
        QDBusMessage message = QDBusMessage::createMethodCall(busName, QString::fromLatin1(objectPath),
                                                              QStringLiteral("com.kestrane.Application"), member);
        message.setArguments(values);
        return bus.call(message, QDBus::Block, 10000);
    };
    bool delivered = true;
    bool anyURL = false;
    for (const QString& argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            continue;
        anyURL = true;
        if (url.scheme().compare(QLatin1String("dravenlok"), Qt::CaseInsensitive) == 0) {
            delivered = SignInCallbackForwarder::forwardToRunningInstance(signInCallbackService, url) && delivered;
            continue;
        }
        const QDBusMessage reply = call(QStringLiteral("OpenURL"), {url.toString(QUrl::FullyEncoded)});
        // The running instance ignores links it does not open; only an unreachable one fails.
        delivered = reply.type() == QDBusMessage::ReplyMessage && delivered;
    }
    if (!anyURL)
        delivered = call(QStringLiteral("ShowMainWindow"), {}).type() == QDBusMessage::ReplyMessage;
    if (!delivered)
        qCWarning(KestraneLog::app(), "The running instance could not be reached");
    return delivered ? 0 : 1;
}

} // namespace KestraneMac
