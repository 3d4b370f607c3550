#pragma once

#include <KestraneTestSupport/PrivateSessionBus.h>

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <vector>

namespace KestraneChromeBridgeTests {

using KestraneTestSupport::PrivateSessionBus;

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
