#include <KestraneMac/Networking/NetworkReachability.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkInformation>
#include <QPointer>

namespace KestraneMac {

NetworkReachability::NetworkReachability(QObject* parent) : QObject(parent) {}

NetworkReachability::~NetworkReachability() = default;

void NetworkReachability::start()
{
    if (m_started)
        return;
    m_started = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return; // no backend: the network stays present
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information)
        return;
    auto reachabilityToPath = [](QNetworkInformation::Reachability reachability) {
        // Unknown (the backend cannot tell) counts as present, like a satisfied path.
        return reachability != QNetworkInformation::Reachability::Disconnected;
    };
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this, reachabilityToPath](QNetworkInformation::Reachability reachability) {
                deliverPathUpdate(reachabilityToPath(reachability));
            });
    deliverPathUpdate(reachabilityToPath(information->reachability()));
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
