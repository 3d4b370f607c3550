// The default route monitor of the process it runs in, for tests that give it
// a network namespace of its own. Prints "ready 0|1" once the routes are
// known and "changed 0|1" for each change announced; then runs each argument
// as a shell command (the monitor is not read meanwhile, so a burst of changes
// overflows its socket) and prints "after N 0|1" once the monitor agrees with
// a fresh one's first answer. With --without-descriptors first, it uses up its
// file descriptors before starting and prints "unavailable".
#include <KestranePlatform/DefaultRouteMonitor.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <fcntl.h>

namespace {

using KestranePlatform::DefaultRouteMonitor;

void watcherPrint(const char* format, auto... values)
{
    std::printf(format, values...);
    std::printf("\n");
    std::fflush(stdout);
}

// Runs the event loop until `done` holds; false on the (generous) limit.
bool watcherWaitFor(auto done)
{
    const QDeadlineTimer deadline(30'000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList commands = app.arguments().mid(1);
    if (!commands.isEmpty() && commands.first() == QLatin1String("--without-descriptors")) {
        commands.removeFirst();
        while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
        }
    }
    DefaultRouteMonitor monitor;
    if (!monitor.start()) {
        watcherPrint("unavailable");
        return 0;
    }
    QObject::connect(&monitor, &DefaultRouteMonitor::ready, [](bool present) { watcherPrint("ready %d", present); });
    QObject::connect(&monitor, &DefaultRouteMonitor::defaultRouteChanged,
                     [](bool present) { watcherPrint("changed %d", present); });
    QObject::connect(&monitor, &DefaultRouteMonitor::failed, [] { watcherPrint("failed"); });
    if (!watcherWaitFor([&] { return monitor.isReady() || !monitor.isAvailable(); })) {
        watcherPrint("timeout");
        return 1;
    }
    for (qsizetype step = 0; step < commands.size(); ++step) {
        QProcess command;
        command.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        command.start(QStringLiteral("sh"), {QStringLiteral("-c"), commands[step]});
        if (!command.waitForFinished(60'000) || command.exitCode() != 0) {
            watcherPrint("command %d failed", int(step + 1));
            return 1;
        }
        DefaultRouteMonitor fresh;
        if (!fresh.start() || !watcherWaitFor([&] { return fresh.isReady(); })
            || !watcherWaitFor([&] { return monitor.hasDefaultRoute() == fresh.hasDefaultRoute(); })) {
            watcherPrint("timeout");
            return 1;
        }
        watcherPrint("after %d %d", int(step + 1), monitor.hasDefaultRoute());
    }
    return 0;
}
