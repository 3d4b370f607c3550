#pragma once

#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace KestraneTestSupport {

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

} // namespace KestraneTestSupport
