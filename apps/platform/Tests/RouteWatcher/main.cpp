// The route monitor of the process it runs in, for tests that give it a
// network namespace of its own. Options first: "--destination ADDRESS" (any
// number) sets what it follows; "--failing-sends N" makes the kernel refuse
// the process's first N route requests, as it does when short of memory;
// "--without-descriptors" uses up its file descriptors before starting, and it
// prints "unavailable". It prints "ready 0|1" with the first answer (again after
// a failure), "changed 0|1" for each change announced and "failed" when the
// socket fails. Then it runs each other argument as a shell command (the
// monitor is not read meanwhile, so a burst of changes overflows its socket)
// and prints "after N 0|1" once the monitor agrees with a fresh one's first
// answer. A command after "--fail-next-send" makes the monitor's next request
// fail; the fresh monitor is then made once it has failed and answered again.
#include <KestranePlatform/RouteMonitor.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<int> routeWatcherFailingSends {0};

} // namespace

// In place of the C library's: route requests fail while failures are due.
extern "C" ssize_t sendto(int fd, const void* data, size_t size, int flags, const sockaddr* to, socklen_t toSize)
{
    if (to && to->sa_family == AF_NETLINK && routeWatcherFailingSends.load() > 0) {
        --routeWatcherFailingSends;
        errno = ENOBUFS;
        return -1;
    }
    return ::syscall(SYS_sendto, fd, data, size, flags, to, toSize);
}

namespace {

using KestranePlatform::RouteMonitor;

void routeWatcherPrint(const char* format, auto... values)
{
    std::printf(format, values...);
    std::printf("\n");
    std::fflush(stdout);
}

// Runs the event loop until `done` holds; false on the (generous) limit.
bool routeWatcherWaitFor(auto done)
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
    QList<QHostAddress> destinations;
    while (!commands.isEmpty() && commands.first().startsWith(QLatin1String("--"))) {
        const QString option = commands.takeFirst();
        if (option == QLatin1String("--destination") && !commands.isEmpty()) {
            destinations.append(QHostAddress(commands.takeFirst()));
        } else if (option == QLatin1String("--failing-sends") && !commands.isEmpty()) {
            routeWatcherFailingSends = commands.takeFirst().toInt();
        } else if (option == QLatin1String("--without-descriptors")) {
            while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
            }
        } else {
            commands.prepend(option);
            break;
        }
    }
    RouteMonitor monitor;
    monitor.setDestinations(destinations);
    int failures = 0;
    QObject::connect(&monitor, &RouteMonitor::ready, [](bool present) { routeWatcherPrint("ready %d", present); });
    QObject::connect(&monitor, &RouteMonitor::routeChanged,
                     [](bool present) { routeWatcherPrint("changed %d", present); });
    QObject::connect(&monitor, &RouteMonitor::failed, [&] {
        ++failures;
        routeWatcherPrint("failed");
    });
    if (!monitor.start()) {
        routeWatcherPrint("unavailable");
        return 0;
    }
    if (!routeWatcherWaitFor([&] { return monitor.isReady(); })) {
        routeWatcherPrint("timeout");
        return 1;
    }
    int step = 0;
    while (!commands.isEmpty()) {
        const bool failNextSend = commands.first() == QLatin1String("--fail-next-send");
        if (failNextSend) {
            commands.removeFirst();
            routeWatcherFailingSends = 1;
        }
        if (commands.isEmpty())
            break;
        ++step;
        QProcess command;
        command.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        command.start(QStringLiteral("sh"), {QStringLiteral("-c"), commands.takeFirst()});
        if (!command.waitForFinished(60'000) || command.exitCode() != 0) {
            routeWatcherPrint("command %d failed", step);
            return 1;
        }
        const int failuresBefore = failures;
        if (failNextSend
            && !routeWatcherWaitFor([&] { return failures > failuresBefore && monitor.isReady(); })) {
            routeWatcherPrint("timeout");
            return 1;
        }
        RouteMonitor fresh;
        fresh.setDestinations(destinations);
        if (!fresh.start() || !routeWatcherWaitFor([&] { return fresh.isReady(); })
            || !routeWatcherWaitFor([&] { return monitor.hasRoute() == fresh.hasRoute(); })) {
            routeWatcherPrint("timeout");
            return 1;
        }
        routeWatcherPrint("after %d %d", step, monitor.hasRoute());
    }
    return 0;
}
