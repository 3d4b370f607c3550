#pragma once

#include <QCoroTask>
#include <QString>

namespace KestranePlatform {

// Questions to the sound server about the computer's sound output.
namespace PulseAudioServer {

enum class MonitorStatus {
    available,    // the default output has a monitor source
    noServer,     // no sound server answered
    noMonitor,    // a server, but no default output or no monitor of it
    accessDenied, // the server refused this client
};

struct MonitorLookup {
    MonitorStatus status = MonitorStatus::noServer;
    QString sourceName; // the monitor source, when available
    QString detail;     // the server's words for a failure
};

// Blocking, bounded by a short timeout.
MonitorLookup defaultOutputMonitor();
// The same on a worker thread.
QCoro::Task<MonitorLookup> defaultOutputMonitorInBackground();

} // namespace PulseAudioServer

} // namespace KestranePlatform
