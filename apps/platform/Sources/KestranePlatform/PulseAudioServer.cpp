/*
 * Finds the monitor source of the default sound output over a connection opened for that one
 * question and closed again on return. The background variant runs the same blocking lookup on a
 * worker thread.
 */
#include <KestranePlatform/PulseAudioServer.h>

#include <KestranePlatform/PulseAudioContext.h>
#include <KestraneFoundation/WorkerQueue.h>

namespace KestranePlatform::PulseAudioServer {

MonitorLookup defaultOutputMonitor()
{
    try {
        PulseAudioContext context("Kestrane sound output check", std::chrono::milliseconds(1500));
        const QString monitor = context.defaultSinkMonitor();
        if (monitor.isEmpty())
            return {MonitorStatus::noMonitor, {}, QStringLiteral("no default output monitor")};
        return {MonitorStatus::available, monitor, {}};
    } catch (const PulseAudioContextError& error) {
        // A context error without accessDenied set counts as noServer, whatever its cause; the
        // detail tells them apart.
        return {error.accessDenied ? MonitorStatus::accessDenied : MonitorStatus::noServer, {}, error.detail};
    }
}

QCoro::Task<MonitorLookup> defaultOutputMonitorInBackground()
{
    // Lookups are rare and short; one worker serves them all, in order.
    static KestraneFoundation::WorkerQueue worker;
    co_return co_await worker.run(defaultOutputMonitor);
}

} // namespace KestranePlatform::PulseAudioServer
