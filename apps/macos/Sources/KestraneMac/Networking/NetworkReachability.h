#pragma once

#include <QObject>

#include <functional>

class QHostInfo;

namespace KestranePlatform {
class RouteMonitor;
}

namespace KestraneMac {

// Whether the computer has a usable network path to the service. Starts
// online and reports each change once, on the main thread. The path is there
// while the kernel has a route to the service's own address (its base URL's
// host; a name is resolved first, and while it cannot be, the service counts
// as one on the Internet): a service on this computer or the local network is
// reachable without a default route, one on the Internet is not
// (KestranePlatform::RouteMonitor). When the routes cannot be followed the
// network counts as present.
class NetworkReachability final : public QObject {
    Q_OBJECT

public:
    explicit NetworkReachability(QObject* parent = nullptr);
    ~NetworkReachability() override;

    // Starts watching; calling it again keeps one watch whose updates reach
    // the current callback.
    void start();

    bool isOnline() const { return m_isOnline; }
    // The first answer about the service's route is in, or none can be had.
    bool isSettled() const { return m_settled; }
    // The one owner's callback; anyone else listens to isOnlineChanged.
    std::function<void(bool)> onChange;

    // A path update as the monitor delivers it, from any thread: handed to the
    // main thread, where it changes isOnline when it differs.
    void deliverPathUpdate(bool satisfied);

signals:
    void isOnlineChanged(bool online);

private:
    void applyPathUpdate(bool online);
    void applyRouteAnswer(bool hasRoute);
    void resolveServiceHost();
    void serviceHostResolved(const QHostInfo& info);

    KestranePlatform::RouteMonitor* m_monitor = nullptr;
    QString m_serviceHost; // a name to resolve; empty for an address
    int m_resolving = -1;  // the lookup in flight
    bool m_resolveAgain = false;
    bool m_resolved = false;
    bool m_looked = false; // the name was looked up once
    bool m_isOnline = true;
    bool m_settled = false;
    bool m_started = false;
};

} // namespace KestraneMac
