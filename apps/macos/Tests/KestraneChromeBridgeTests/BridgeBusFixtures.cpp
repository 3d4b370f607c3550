#include "BridgeBusFixtures.h"

#include <KestraneMeetBridgeCore/DistributedNotification.h>

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QTest>

namespace KestraneChromeBridgeTests {

namespace Bridge = KestraneMeetBridgeCore::DistributedNotification;

StandInApplication::StandInApplication(PrivateSessionBus& bus, const QString& bundleIdentifier)
    : m_connection(bus.connection(QStringLiteral("application ") + bundleIdentifier))
    , m_name(Bridge::applicationBusName(bundleIdentifier))
{
    m_running = m_connection.registerService(m_name);
}

StandInApplication::~StandInApplication()
{
    quit();
}

void StandInApplication::quit()
{
    if (m_running)
        m_connection.unregisterService(m_name);
    m_running = false;
}

NotificationRecorder::NotificationRecorder(PrivateSessionBus& bus)
{
    QDBusConnection connection = bus.connection(QStringLiteral("recorder"));
    connection.connect(QString(), Bridge::objectPath, Bridge::interfaceName, Bridge::member,
        Bridge::signature, this, SLOT(received(QString, QByteArray)));
    connection.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
        SLOT(ownerChanged(QString, QString, QString)));
    // A round trip, so that the daemon has the match rule before anything is sent.
    connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
}

bool NotificationRecorder::settle(std::size_t count)
{
    // The daemon relays a connection's messages in order and reports the
    // connection gone after its last one: once the helper's connection has
    // left, everything it sent is here.
    return QTest::qWaitFor([&] { return notifications.size() >= count && departedConnections > 0; }, 5'000);
}

void NotificationRecorder::ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
{
    // This process's own connections stay until the bus goes: a unique name
    // that leaves is a helper's.
    if (name.startsWith(QLatin1Char(':')) && name == oldOwner && newOwner.isEmpty())
        ++departedConnections;
}

void NotificationRecorder::received(const QString& name, const QByteArray& payload)
{
    notifications.push_back({name, payload});
}

} // namespace KestraneChromeBridgeTests
