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
    // A round trip, so that the daemon has the match rule before anything is sent.
    connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
}

void NotificationRecorder::settle(std::size_t count)
{
    const QDeadlineTimer deadline(5'000);
    while (notifications.size() < count && !deadline.hasExpired())
        QTest::qWait(10);
    QTest::qWait(150);
}

void NotificationRecorder::received(const QString& name, const QByteArray& payload)
{
    notifications.push_back({name, payload});
}

} // namespace KestraneChromeBridgeTests
