#include <KestraneMeetBridgeCore/DistributedNotification.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace KestraneMeetBridgeCore::DistributedNotification {

QString applicationBusName(const QString& bundleIdentifier)
{
    return bundleIdentifier;
}

bool isApplicationRunning(const QDBusConnection& bus, const QString& bundleIdentifier)
{
    if (!bus.isConnected())
        return false;
    const QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon)
        return false;
    const QDBusReply<bool> reply = daemon->isServiceRegistered(applicationBusName(bundleIdentifier));
    return reply.isValid() && reply.value();
}

void post(const QDBusConnection& bus, const QString& name, const QByteArray& payload)
{
    if (!bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, interfaceName, member);
    signal << name << payload;
    QDBusConnection connection = bus;
    if (!connection.send(signal))
        return;
    // Qt hands messages to its bus thread and sends them later. A round trip
    // on the same connection is answered only after the daemon has routed the
    // signal, so it is delivered even when the process exits right after.
    const QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    connection.call(ping, QDBus::Block, 5000);
}

} // namespace KestraneMeetBridgeCore::DistributedNotification
