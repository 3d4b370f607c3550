#include <KestraneMac/Networking/NetworkReachability.h>

#include <KestraneMac/Networking/APIEnvironment.h>
#include <KestranePlatform/RouteMonitor.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QPointer>

namespace KestraneMac {

NetworkReachability::NetworkReachability(QObject* parent) : QObject(parent) {}

NetworkReachability::~NetworkReachability()
{
    if (m_resolving >= 0)
        QHostInfo::abortHostLookup(m_resolving);
}

void NetworkReachability::start()
{
    if (m_started)
        return;
    m_started = true;
    // The kernel's routes, not Qt's network information: choosing a backend
    // loads every one of its plugins, and with them GLib's I/O libraries.
    m_monitor = new KestranePlatform::RouteMonitor(this);
    using KestranePlatform::RouteMonitor;
    connect(m_monitor, &RouteMonitor::ready, this, &NetworkReachability::applyRouteAnswer);
    connect(m_monitor, &RouteMonitor::routeChanged, this, &NetworkReachability::applyRouteAnswer);
    // Routes that cannot be followed for now: the network counts as present.
    connect(m_monitor, &RouteMonitor::failed, this, [this] { applyRouteAnswer(true); });
    // A name that could not be resolved may resolve on another network.
    connect(m_monitor, &RouteMonitor::networkChanged, this, [this] {
        if (!m_serviceHost.isEmpty() && !m_resolved)
            resolveServiceHost();
    });
    const QString host = APIEnvironment::current().baseURL().host();
    QHostAddress address;
    if (address.setAddress(host)) {
        m_monitor->setDestinations({address});
    } else if (!host.isEmpty()) {
        // Answers count once the name is resolved, or known not to be.
        m_serviceHost = host;
        resolveServiceHost();
    }
    if (!m_monitor->start())
        applyRouteAnswer(true);
}

void NetworkReachability::resolveServiceHost()
{
    if (m_resolving >= 0) {
        m_resolveAgain = true;
        return;
    }
    m_resolveAgain = false;
    m_resolving = QHostInfo::lookupHost(m_serviceHost, this, &NetworkReachability::serviceHostResolved);
}

void NetworkReachability::serviceHostResolved(const QHostInfo& info)
{
    m_resolving = -1;
    m_resolved = info.error() == QHostInfo::NoError && !info.addresses().isEmpty();
    // Unresolved, the service counts as one on the Internet.
    m_monitor->setDestinations(m_resolved ? info.addresses() : QList<QHostAddress>());
    // The monitor answers for them with ready().
    m_looked = true;
    if (!m_monitor->isAvailable()) {
        applyRouteAnswer(true);
        return;
    }
    if (m_resolveAgain && !m_resolved)
        resolveServiceHost();
}

void NetworkReachability::applyRouteAnswer(bool hasRoute)
{
    if (!m_serviceHost.isEmpty() && !m_looked)
        return;
    m_settled = true;
    applyPathUpdate(hasRoute);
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
