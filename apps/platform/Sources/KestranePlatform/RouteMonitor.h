#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace KestranePlatform {

// Whether the kernel has a route to at least one of a set of destinations,
// followed through a route netlink socket on the object's thread. The kernel
// is asked for the route to each destination itself, so its rules and every
// table they point at count, a loopback or local-network destination has a
// route without any default route, and an unreachable, blackhole, prohibit or
// throw route leads nowhere. Without destinations, the destinations are two
// addresses of the public Internet (one per family): whether a hosted service
// can be reached at all. Nothing is ever sent to a destination.
//
// The answer is known once the kernel has answered for every destination
// (ready()); the routes are asked again after each change of routes, rules,
// links, addresses or next hops, and after the kernel dropped events, and only
// a different answer is announced. When the socket fails, failed() says so and
// the monitor opens a new one after a back-off that grows to a minute; its
// first answer then comes as ready() again, as does the first answer for new
// destinations.
class RouteMonitor final : public QObject {
    Q_OBJECT
public:
    explicit RouteMonitor(QObject* parent = nullptr);
    ~RouteMonitor() override;

    // The addresses to follow; asked at once when started. IPv4 addresses in
    // IPv6 form count as IPv4; an IPv6 scope names the interface.
    void setDestinations(const QList<QHostAddress>& destinations);

    // Opens the socket and asks for the routes; false when no socket can be
    // opened (then the monitor stays unavailable). Once is enough.
    bool start();

    // Started, and following the kernel (or about to again, after a failure).
    bool isAvailable() const;
    // The kernel answered for every destination since the start, the last
    // failure or the last change of destinations.
    bool isReady() const { return m_ready; }
    // The last known answer; false until ready.
    bool hasRoute() const { return m_hasRoute; }

signals:
    void ready(bool hasRoute);
    void routeChanged(bool hasRoute);
    // The kernel announced a change of routes, rules, links or addresses (or
    // dropped such announcements), whatever the answer turns out to be.
    void networkChanged();
    // The socket failed; a new one follows after a back-off.
    void failed();

private:
    struct State;

    bool open();
    void readMessages();
    bool askRoutes();
    void fail();
    void reopen();

    std::unique_ptr<State> m_state;
    QSocketNotifier* m_notifier = nullptr;
    bool m_ready = false;
    bool m_hasRoute = false;
};

} // namespace KestranePlatform
