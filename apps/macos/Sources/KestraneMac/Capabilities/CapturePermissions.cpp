/*
 * Decides whether the microphone, system audio and camera may be captured. The microphone and
 * camera are granted without asking, while system audio counts as granted once the default
 * output's monitor can be reached. Its request goes from a quick preflight to an awaited probe and
 * only then to the request itself, ending at the first yes. The marks in the shared memory outlast
 * a call, so a later one may answer from its probes without requesting again.
 */
#include <KestraneMac/Capabilities/CapturePermissions.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestranePlatform/PulseAudioServer.h>
#include <KestranePlatform/SoundSettings.h>

namespace KestraneMac {

QString capturePermissionTitle(CapturePermissionKind kind)
{
    switch (kind) {
    case CapturePermissionKind::microphone:
        return QStringLiteral("Microphone");
    case CapturePermissionKind::systemAudio:
        return QStringLiteral("System audio");
    case CapturePermissionKind::camera:
        return QStringLiteral("Camera");
    }
    return {};
}

namespace CapturePermissions {

SystemAudioMemory& systemAudioMemory()
{
    // Built on first use and kept until the process ends, so a reference to it stays valid across
    // co_await.
    static SystemAudioMemory memory;
    return memory;
}

void applyGrantedMarks()
{
    SystemAudioMemory& memory = systemAudioMemory();
    memory.didRequestSystemAudioThisProcess = true;
    memory.cachedSystemAudioGranted = true;
    // With this cleared, a probe that fails after a grant leads to denied, not restartRequired.
    memory.didOpenSystemAudioSettingsThisProcess = false;
}

namespace {

// The functions are held by reference, so the caller must keep them alive until the task ends;
// both callers below await it in place.
QCoro::Task<bool> capturePermissionsProbeUntilGranted(const Probe& probe, const Wait& wait, bool retry)
{
    bool granted = co_await probe();
    if (granted || !retry)
        co_return granted;
    // With retry this makes at most four probes, the first and three more 250 ms apart, so a final
    // no takes at least 750 ms of waiting.
    for (int attempt = 0; attempt < 3; ++attempt) {
        co_await wait(probeRetryWait);
        granted = co_await probe();
        if (granted)
            co_return true;
    }
    co_return false;
}

} // namespace

QCoro::Task<void> waitBetweenProbes(std::chrono::nanoseconds duration)
{
    try {
        co_await KestraneFoundation::sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    } catch (...) {
        // A cancelled wait ends early; the next probe runs at once.
    }
}

bool systemAudioPreflight()
{
    return KestranePlatform::PulseAudioServer::defaultOutputMonitor().status ==
           KestranePlatform::PulseAudioServer::MonitorStatus::available;
}

QCoro::Task<bool> canAccessShareableContent()
{
    const auto lookup = co_await KestranePlatform::PulseAudioServer::defaultOutputMonitorInBackground();
    co_return lookup.status == KestranePlatform::PulseAudioServer::MonitorStatus::available;
}

bool openSoundSettings()
{
    return KestranePlatform::SoundSettings::open();
}

QCoro::Task<CapturePermissionRequestResult> requestAccess(CapturePermissionKind kind)
{
    switch (kind) {
    case CapturePermissionKind::microphone:
    case CapturePermissionKind::camera:
        // No per-application permission exists here; a missing device is the
        // capability store's business.
        co_return CapturePermissionRequestResult::granted;
    case CapturePermissionKind::systemAudio:
        // A remembered grant is enough even when the preflight says no at this moment.
        if (systemAudioPreflight() || systemAudioMemory().cachedSystemAudioGranted)
            co_return CapturePermissionRequestResult::granted;
        co_return co_await requestSystemAudioAccess();
    }
    co_return CapturePermissionRequestResult::denied;
}

QCoro::Task<CapturePermissionRequestResult> requestSystemAudioAccess(Preflight preflight, Request request, Probe probe,
                                                                     Wait wait)
{
    if (!preflight)
        preflight = systemAudioPreflight;
    if (!request)
        request = systemAudioPreflight; // no prompt: the answer is whether the monitor is there
    if (!probe)
        probe = canAccessShareableContent;
    if (!wait)
        wait = waitBetweenProbes;
    SystemAudioMemory& memory = systemAudioMemory();

    if (preflight()) {
        applyGrantedMarks();
        co_return CapturePermissionRequestResult::granted;
    }
    // A first call in the process probes once, so the request is not held up by retries that
    // nothing has given a reason for.
    if (co_await capturePermissionsProbeUntilGranted(
            probe, wait, memory.didOpenSystemAudioSettingsThisProcess || memory.didRequestSystemAudioThisProcess)) {
        applyGrantedMarks();
        co_return CapturePermissionRequestResult::granted;
    }
    if (memory.didRequestSystemAudioThisProcess) {
        memory.cachedSystemAudioGranted = false;
        co_return memory.didOpenSystemAudioSettingsThisProcess ? CapturePermissionRequestResult::restartRequired
                                                                : CapturePermissionRequestResult::denied;
    }
    // Set before the probes below suspend, so a second call arriving meanwhile ends in the branch
    // above and does not request again.
    memory.didRequestSystemAudioThisProcess = true;
    const bool answeredYes = request();
    if (co_await capturePermissionsProbeUntilGranted(probe, wait,
                                                     answeredYes || memory.didOpenSystemAudioSettingsThisProcess)) {
        applyGrantedMarks();
        co_return CapturePermissionRequestResult::granted;
    }
    memory.cachedSystemAudioGranted = false;
    // A yes that no probe could confirm means the permission may work only after a restart; a no
    // with the settings never opened is a plain denial.
    co_return (answeredYes || memory.didOpenSystemAudioSettingsThisProcess)
        ? CapturePermissionRequestResult::restartRequired
        : CapturePermissionRequestResult::denied;
}

} // namespace CapturePermissions

} // namespace KestraneMac
