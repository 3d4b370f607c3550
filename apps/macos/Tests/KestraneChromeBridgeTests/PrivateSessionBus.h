#pragma once

#include <KestraneTestSupport/TemporaryFolder.h>

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <vector>

namespace KestraneChromeBridgeTests {

// A session bus of the test's own: a dbus-daemon on a socket in a temporary
// folder, so that tests running side by side cannot see each other's names
// and signals.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // The environment for a process that should use this bus as its session bus.
    QProcessEnvironment environment() const;
    // A connection of this process to the bus, one per name.
    QDBusConnection connection(const QString& name);

private:
    KestraneTestSupport::TemporaryFolder m_folder;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// Stands in for a running application: owns the build's well-known name.
class StandInApplication {
public:
    StandInApplication(PrivateSessionBus& bus, const QString& bundleIdentifier);
    ~StandInApplication();
    void quit();

private:
    QDBusConnection m_connection;
    QString m_name;
    bool m_running = false;
};

// Records every notification broadcast on the bus.
class NotificationRecorder : public QObject {
    Q_OBJECT
public:
    explicit NotificationRecorder(PrivateSessionBus& bus);

    struct Notification {
        QString name;
        QByteArray payload;
    };
    std::vector<Notification> notifications;
    // Connections of other processes (the helpers) that left the bus.
    int departedConnections = 0;

    // Lets queued signals arrive: waits until at least `count` are recorded
    // and a helper's connection has left the bus, after which it can send
    // nothing more. False when that did not happen in time.
    bool settle(std::size_t count);

private slots:
    void received(const QString& name, const QByteArray& payload);
    void ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
};

} // namespace KestraneChromeBridgeTests
