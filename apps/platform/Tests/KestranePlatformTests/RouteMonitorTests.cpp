// The route monitor against real routing tables and rules: each case runs the
// watcher program (RouteWatcher/main.cpp) in a network namespace of its own,
// set up and then changed by `ip`.
#include <KestraneTestSupport/NetworkNamespace.h>

#include <gtest/gtest.h>

namespace {

struct RouteMonitorCase {
    const char* name;
    QString setup;
    QStringList commands;
    QList<QByteArray> expected;
};

// The watcher's lines, once it has run `commands` (its options first, then
// shell commands) after `setup` (shell commands run before it starts).
KestraneTestSupport::NetworkNamespaceRun routeMonitorWatch(const QString& setup, const QStringList& commands)
{
    return KestraneTestSupport::runInNetworkNamespace(setup, QStringLiteral(KESTRANE_ROUTE_WATCHER), commands);
}

} // namespace

// Without destinations: whether the public Internet has a route.
TEST(RouteMonitor, FollowsTheRouteToThePublicInternet)
{
    if (const QString reason = KestraneTestSupport::networkNamespaceRefusal(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const QString burst = QStringLiteral(
        "{ for i in $(seq 1 20); do for j in $(seq 0 250); do echo \"route add 10.$i.$j.0/24 dev lo\"; done; done;"
        " echo 'route add default dev lo'; } | ip -batch -");
    const RouteMonitorCase cases[] = {
        {"no route but the loopback's", {}, {}, {"ready 0"}},
        {"an IPv4 default", QStringLiteral("ip route add default dev lo"), {}, {"ready 1"}},
        {"an IPv6 default alone", QStringLiteral("ip -6 route add default dev lo"), {}, {"ready 1"}},
        {"a route that is not a default", QStringLiteral("ip route add 10.0.0.0/8 dev lo"), {}, {"ready 0"}},
        {"defaults that lead nowhere",
         QStringLiteral("ip route add unreachable default && ip route add blackhole default metric 2"
                        " && ip route add prohibit default metric 3 && ip route add throw default metric 4"
                        " && ip -6 route add unreachable default && ip -6 route add blackhole default metric 2"),
         {},
         {"ready 0"}},
        {"a default in a table no rule points at", QStringLiteral("ip route add default dev lo table 100"), {}, {"ready 0"}},
        // As NetworkManager's route-table setting, systemd-networkd's
        // RouteTable= and VPN clients leave it: nothing in the main table.
        {"the only IPv4 default in a table a rule points at",
         QStringLiteral("ip route add default dev lo table 100 && ip rule add table 100"), {}, {"ready 1"}},
        {"the only IPv6 default in a table a rule points at",
         QStringLiteral("ip -6 route add default dev lo table 200 && ip -6 rule add table 200"), {}, {"ready 1"}},
        {"the rule to a default's table added, then deleted",
         QStringLiteral("ip route add default dev lo table 100"),
         {QStringLiteral("ip rule add table 100"), QStringLiteral("ip rule del table 100")},
         {"ready 0", "changed 1", "after 1 1", "changed 0", "after 2 0"}},
        {"a rule that refuses what the main table's default would carry",
         QStringLiteral("ip route add default dev lo"),
         {QStringLiteral("ip rule add prohibit pref 100")},
         {"ready 1", "changed 0", "after 1 0"}},
        {"a default added, then deleted",
         {},
         {QStringLiteral("ip route add default dev lo"), QStringLiteral("ip route del default")},
         {"ready 0", "changed 1", "after 1 1", "changed 0", "after 2 0"}},
        {"the IPv4 default gone while the IPv6 one stays",
         QStringLiteral("ip route add default dev lo && ip -6 route add default dev lo"),
         {QStringLiteral("ip route del default"), QStringLiteral("ip route add default dev lo"),
          QStringLiteral("ip route del default"), QStringLiteral("ip -6 route del default")},
         {"ready 1", "after 1 1", "after 2 1", "after 3 1", "changed 0", "after 4 0"}},
        {"a second default, then the first deleted",
         QStringLiteral("ip route add default dev lo"),
         {QStringLiteral("ip route add default dev lo metric 5"), QStringLiteral("ip route del default metric 0"),
          QStringLiteral("ip route del default metric 5")},
         {"ready 1", "after 1 1", "after 2 1", "changed 0", "after 3 0"}},
        {"a default replaced by an unreachable one",
         QStringLiteral("ip route add default dev lo"),
         {QStringLiteral("ip route replace unreachable default")},
         {"ready 1", "changed 0", "after 1 0"}},
        // The kernel drops an IPv4 route with its link without announcing it.
        {"the default's link going down",
         QStringLiteral("ip route add default dev lo"),
         {QStringLiteral("ip link set lo down")},
         {"ready 1", "changed 0", "after 1 0"}},
        // The watcher reads nothing while `ip` runs: the socket overflows and
        // the default's own event is among those dropped.
        {"a default at the end of a burst that overflows the socket", {}, {burst}, {"ready 0", "changed 1", "after 1 1"}},
        {"no socket to be had", {}, {QStringLiteral("--without-descriptors")}, {"unavailable"}},
        // The kernel refusing a request ends the socket, not the following.
        {"the first request refused", QStringLiteral("ip route add default dev lo"),
         {QStringLiteral("--failing-sends"), QStringLiteral("2")},
         {"failed", "failed", "ready 1"}},
        {"a request refused after a change",
         QStringLiteral("ip route add default dev lo"),
         {QStringLiteral("--fail-next-send"), QStringLiteral("ip route del default"),
          QStringLiteral("ip route add default dev lo")},
         {"ready 1", "failed", "ready 0", "after 1 0", "changed 1", "after 2 1"}},
    };
    for (const RouteMonitorCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const KestraneTestSupport::NetworkNamespaceRun watch = routeMonitorWatch(testCase.setup, testCase.commands);
        EXPECT_EQ(watch.exitCode, 0) << watch.errors.constData();
        EXPECT_EQ(watch.lines, testCase.expected) << watch.lines.join('|').constData();
    }
}

// A service's own address: on the loopback or the local network it has a
// route with no default route at all; one on the Internet has none.
TEST(RouteMonitor, FollowsTheRouteToGivenDestinations)
{
    if (const QString reason = KestraneTestSupport::networkNamespaceRefusal(QStringLiteral("ip link add v0 type veth peer name v1"));
        !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const QString network = QStringLiteral("ip link add v0 type veth peer name v1 && ip link set v0 up"
                                           " && ip link set v1 up && ip addr add 10.1.1.1/24 dev v0");
    const auto destination = [](const char* address) {
        return QStringList {QStringLiteral("--destination"), QString::fromLatin1(address)};
    };
    const RouteMonitorCase cases[] = {
        {"the IPv4 loopback", {}, destination("127.0.0.1"), {"ready 1"}},
        {"the IPv6 loopback", {}, destination("::1"), {"ready 1"}},
        {"an IPv4 loopback address in IPv6 form", {}, destination("::ffff:127.0.0.1"), {"ready 1"}},
        // IPv6 routes go with their link (IPv4 keeps the loopback's own).
        {"the IPv6 loopback going down", {}, destination("::1") << QStringLiteral("ip link set lo down"),
         {"ready 1", "changed 0", "after 1 0"}},
        {"an address of the local network", network, destination("10.1.1.5"), {"ready 1"}},
        {"an address on the Internet", network, destination("203.0.113.9"), {"ready 0"}},
        {"an address on the Internet, then a default route",
         network,
         destination("203.0.113.9") << QStringLiteral("ip route add default via 10.1.1.2"),
         {"ready 0", "changed 1", "after 1 1"}},
        {"one of two addresses reached", network, destination("203.0.113.9") + destination("10.1.1.5"), {"ready 1"}},
        // An IPv4 address going away takes the routes through it along, unannounced.
        {"the local network's address removed", network,
         destination("10.1.1.5") << QStringLiteral("ip addr del 10.1.1.1/24 dev v0"),
         {"ready 1", "changed 0", "after 1 0"}},
        {"the gateway's address removed", network + QStringLiteral(" && ip route add default via 10.1.1.2"),
         destination("203.0.113.9") << QStringLiteral("ip addr del 10.1.1.1/24 dev v0"),
         {"ready 1", "changed 0", "after 1 0"}},
        {"a route to the Internet address through a rule's table only",
         network + QStringLiteral(" && ip route add 203.0.113.0/24 via 10.1.1.2 table 7"),
         destination("203.0.113.9") << QStringLiteral("ip rule add to 203.0.113.0/24 table 7"),
         {"ready 0", "changed 1", "after 1 1"}},
    };
    for (const RouteMonitorCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const KestraneTestSupport::NetworkNamespaceRun watch = routeMonitorWatch(testCase.setup, testCase.commands);
        EXPECT_EQ(watch.exitCode, 0) << watch.errors.constData();
        EXPECT_EQ(watch.lines, testCase.expected) << watch.lines.join('|').constData();
    }
}
