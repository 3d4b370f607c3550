// The default route monitor against real routing tables: each case runs the
// watcher program (DefaultRouteWatcher/main.cpp) in a network namespace of
// its own, set up and then changed by `ip`.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace {

// Why the shell command cannot run in a network namespace of its own here;
// empty when it can.
QString defaultRouteNamespaceRefusal(const QString& command = QStringLiteral("ip link set lo up"))
{
    // unshare -rn gives the command a user namespace in which it is root and an empty network
    // namespace, so it may change links and routes without touching the machine's own.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"), command});
    // A timeout, a crash and a non-zero exit all count as a refusal. errorString() gives the
    // reason where unshare could not be started and so left nothing on standard error.
    if (!probe.waitForFinished(30'000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("unshare -rn sh -c '%1' fails here: %2 %3")
            .arg(command, QString::fromLocal8Bit(probe.readAllStandardError()).trimmed(), probe.errorString());
    return QString();
}

// What one run of the watcher left behind. An exit code of -1 stands for a run that did not end
// normally.
struct DefaultRouteWatch {
    QList<QByteArray> lines;
    int exitCode = -1;
    QByteArray errors;
};

// The watcher's lines, once it has run `commands` after `setup` (shell
// commands run before it starts).
DefaultRouteWatch defaultRouteWatch(const QString& setup, const QStringList& commands)
{
    QProcess watcher;
    // The steps are joined by &&, so a setup command that fails ends the shell before the watcher
    // starts, and the case fails on its exit code.
    QString script = QStringLiteral("ip link set lo up && ");
    if (!setup.isEmpty())
        script += setup + QStringLiteral(" && ");
    // sh -c takes the arguments after the script as $0, $1 and so on: $0 is the watcher's path and
    // $@ the commands. Quoted like this, each command reaches the watcher as one argument, spaces
    // included, and exec puts the watcher in the shell's place.
    script += QStringLiteral("exec \"$0\" \"$@\"");
    watcher.start(QStringLiteral("unshare"), QStringList {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                          script, QStringLiteral(KESTRANE_DEFAULT_ROUTE_WATCHER)}
                                                 + commands);
    DefaultRouteWatch watch;
    // The watcher waits for each answer itself, within its own limits.
    if (!watcher.waitForFinished(120'000))
        watcher.kill();
    // Trimmed first, since the newline after the last line would otherwise add an empty entry to
    // the list.
    watch.lines = watcher.readAllStandardOutput().trimmed().split('\n');
    // A watcher killed after the time limit has no normal exit, so it is reported as -1 and cannot
    // pass for a success.
    watch.exitCode = watcher.exitStatus() == QProcess::NormalExit ? watcher.exitCode() : -1;
    watch.errors = watcher.readAllStandardError();
    return watch;
}

// The expected lines give the state at the start ("ready 0"), each switch ("changed 1") and, after
// each command, its number and the state then ("after 2 0"). A command that leaves the state alone
// has an "after" line without a "changed" before it.
struct DefaultRouteCase {
    const char* name;
    QString setup;
    QStringList commands;
    QList<QByteArray> expected;
};

} // namespace

TEST(DefaultRouteMonitor, FollowsTheMainTablesDefaultRoutes)
{
    // Systems that do not let this user create namespaces skip the test instead of failing it.
    if (const QString reason = defaultRouteNamespaceRefusal(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    // Adds 20 * 251 = 5020 ordinary routes and then the default, all through a single ip process.
    // With the default last, its event comes when the socket is already full.
    const QString burst = QStringLiteral(
        "{ for i in $(seq 1 20); do for j in $(seq 0 250); do echo \"route add 10.$i.$j.0/24 dev lo\"; done; done;"
        " echo 'route add default dev lo'; } | ip -batch -");
    const DefaultRouteCase cases[] = {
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
        {"a default in another table", QStringLiteral("ip route add default dev lo table 100"), {}, {"ready 0"}},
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
    };
    // Each case gets a namespace of its own, so no route is carried over into the next.
    for (const DefaultRouteCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const DefaultRouteWatch watch = defaultRouteWatch(testCase.setup, testCase.commands);
        EXPECT_EQ(watch.exitCode, 0) << watch.errors.constData();
        // The whole list is compared, so a change announced twice or without need fails as well as
        // a missing one.
        EXPECT_EQ(watch.lines, testCase.expected) << watch.lines.join('|').constData();
    }
}

// An IPv4 address going away takes the routes through it along, unannounced.
TEST(DefaultRouteMonitor, LosesTheDefaultWithItsGatewaysAddress)
{
    // Asks for a veth pair rather than the loopback link alone, because a system may allow the
    // namespace and still not offer that kind of link. The pair made by the probe goes away with
    // its namespace.
    if (const QString reason = defaultRouteNamespaceRefusal(QStringLiteral("ip link add v0 type veth peer name v1"));
        !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const DefaultRouteWatch watch = defaultRouteWatch(
        QStringLiteral("ip link add v0 type veth peer name v1 && ip link set v0 up && ip link set v1 up"
                       " && ip addr add 10.1.1.1/24 dev v0 && ip route add default via 10.1.1.2"),
        {QStringLiteral("ip addr del 10.1.1.1/24 dev v0")});
    EXPECT_EQ(watch.exitCode, 0) << watch.errors.constData();
    EXPECT_EQ(watch.lines, (QList<QByteArray> {"ready 1", "changed 0", "after 1 0"})) << watch.lines.join('|').constData();
}
