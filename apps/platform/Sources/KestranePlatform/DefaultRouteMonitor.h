#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace KestranePlatform {

// Whether the kernel has a default route (IPv4 0.0.0.0/0 or IPv6 ::/0) in the
// main routing table, followed through a route netlink socket on the object's
// thread. Unreachable, blackhole, prohibit and throw defaults lead nowhere and
// do not count.
//
// The answer is known once the first dump of both families is read (ready());
// each change after that is announced once. When the kernel drops events
// (a full socket buffer), the links or addresses change in ways it does not
// announce as route changes, or a dump is interrupted, the routes are read
// again and only a different answer is announced.
class DefaultRouteMonitor final : public QObject {
    Q_OBJECT
public:
    explicit DefaultRouteMonitor(QObject* parent = nullptr);
    ~DefaultRouteMonitor() override;

    // Opens the socket and asks for the routes; false when the socket cannot
    // be opened or asked (then the monitor stays unavailable). Once is enough.
    bool start();

    // Started, and the kernel's answers are still being followed.
    bool isAvailable() const;
    // The first dump is complete.
    bool isReady() const { return m_ready; }
    // The last known answer; false until ready.
    bool hasDefaultRoute() const { return m_hasDefaultRoute; }

signals:
    void ready(bool hasDefaultRoute);
    void defaultRouteChanged(bool hasDefaultRoute);
    // The socket failed for good; nothing more is reported.
    void failed();

private:
    struct State;

    void readMessages();
    bool requestDump();
    bool askRoutes(int family);
    void fail();

    std::unique_ptr<State> m_state;
    QSocketNotifier* m_notifier = nullptr;
    bool m_ready = false;
    bool m_hasDefaultRoute = false;
};

} // namespace KestranePlatform
