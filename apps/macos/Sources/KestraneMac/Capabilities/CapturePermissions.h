#pragma once

#include <QCoroTask>
#include <QString>

#include <array>
#include <chrono>
#include <functional>

namespace KestraneMac {

// The three privacy permissions a capture may need, always visited in this order.
enum class CapturePermissionKind { microphone, systemAudio, camera };

inline constexpr std::array<CapturePermissionKind, 3> allCapturePermissionKinds{
    CapturePermissionKind::microphone, CapturePermissionKind::systemAudio, CapturePermissionKind::camera};

// "Microphone", "System audio", "Camera".
QString capturePermissionTitle(CapturePermissionKind kind);

enum class CapturePermissionRequestResult { granted, restartRequired, denied };

// Asks the system about capture permissions. This desktop has no per-application
// microphone or camera permission: both are granted. The system audio
// permission is the reachability of the default output's monitor on the sound
// server; it keeps the request and probe rules of a permission that may only
// become usable after a restart, with process-wide memory of what was seen.
// Main thread only.
namespace CapturePermissions {

// Process-wide, in memory only, false at launch.
struct SystemAudioMemory {
    bool cachedSystemAudioGranted = false;
    bool didRequestSystemAudioThisProcess = false;
    bool didOpenSystemAudioSettingsThisProcess = false;
};
SystemAudioMemory& systemAudioMemory();
// Requested and granted set, settings-opened cleared.
void applyGrantedMarks();

using Preflight = std::function<bool()>;
using Request = std::function<bool()>;
using Probe = std::function<QCoro::Task<bool>()>;
using Wait = std::function<QCoro::Task<void>(std::chrono::nanoseconds)>;

inline constexpr std::chrono::nanoseconds probeRetryWait{250'000'000};
// Sleeps on the event loop; never fails.
QCoro::Task<void> waitBetweenProbes(std::chrono::nanoseconds duration);

QCoro::Task<CapturePermissionRequestResult> requestAccess(CapturePermissionKind kind);
// Operations left empty take their defaults: the monitor check for preflight,
// request and probe, and a real sleep for wait.
QCoro::Task<CapturePermissionRequestResult> requestSystemAudioAccess(Preflight preflight = {}, Request request = {},
                                                                     Probe probe = {}, Wait wait = {});

// The quick synchronous check: the default output's monitor is reachable.
bool systemAudioPreflight();
// Whether the sound server hands out the default output's monitor; checked
// off the main thread.
QCoro::Task<bool> canAccessShareableContent();

// Starts the desktop's sound settings program when one is installed; answers
// whether it started.
bool openSoundSettings();

} // namespace CapturePermissions

} // namespace KestraneMac
