#include "PrivateSessionBus.h"

#include <KestraneMeetBridgeCore/DistributedNotification.h>

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QTest>

namespace KestraneChromeBridgeTests {

namespace Bridge = KestraneMeetBridgeCore::DistributedNotification;

PrivateSessionBus::PrivateSessionBus()
{
    const QString socket = m_folder.filePath(QStringLiteral("bus"));
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
        QStringLiteral("--address=unix:path=") + socket, QStringLiteral("--print-address=1")});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(10'000))
        return;
    QByteArray line;
    const QDeadlineTimer deadline(10'000);
    while (!line.contains('\n') && !deadline.hasExpired()) {
        if (m_daemon.waitForReadyRead(100))
            line += m_daemon.readAllStandardOutput();
        if (m_daemon.state() != QProcess::Running)
            break;
    }
    if (line.contains('\n'))
        m_address = QString::fromUtf8(line.left(line.indexOf('\n')).trimmed());
}

PrivateSessionBus::~PrivateSessionBus()
{
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5'000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5'000);
        }
    }
}

QProcessEnvironment PrivateSessionBus::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return environment;
}

QDBusConnection PrivateSessionBus::connection(const QString& name)
{
    // Names are per process: keep them apart from other buses of this test.
    const QString unique = name + QLatin1Char('@') + m_address;
    m_connections.append(unique);
    return QDBusConnection::connectToBus(m_address, unique);
}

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
