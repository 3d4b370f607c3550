#include <KestraneMac/Networking/NetworkReachability.h>

#include <KestranePlatform/DefaultRouteMonitor.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace KestraneMac {

NetworkReachability::NetworkReachability(QObject* parent) : QObject(parent) {}

NetworkReachability::~NetworkReachability() = default;

void NetworkReachability::start()
{
    if (m_started)
        return;
    m_started = true;
    // The kernel's routes, not Qt's network information: choosing a backend
    // loads every one of its plugins, and with them GLib's I/O libraries.
    m_monitor = new KestranePlatform::DefaultRouteMonitor(this);
    using KestranePlatform::DefaultRouteMonitor;
    connect(m_monitor, &DefaultRouteMonitor::ready, this, &NetworkReachability::deliverPathUpdate);
    connect(m_monitor, &DefaultRouteMonitor::defaultRouteChanged, this, &NetworkReachability::deliverPathUpdate);
    // Routes that can no longer be followed: the network stays present.
    connect(m_monitor, &DefaultRouteMonitor::failed, this, [this] { deliverPathUpdate(true); });
    if (!m_monitor->start()) {
        delete m_monitor;
        m_monitor = nullptr;
    }
}

void NetworkReachability::deliverPathUpdate(bool satisfied)
{
    QPointer<NetworkReachability> self(this);
    QMetaObject::invokeMethod(
        qApp,
        [self, satisfied] {
            if (self)
                self->applyPathUpdate(satisfied);
        },
        Qt::QueuedConnection);
}

void NetworkReachability::applyPathUpdate(bool online)
{
    if (online == m_isOnline)
        return;
    m_isOnline = online;
    if (onChange)
        onChange(online);
    emit isOnlineChanged(online);
}

} // namespace KestraneMac
