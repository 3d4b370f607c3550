/*
 * Tells whether the microphone, the camera and system audio can be captured, and asks for access
 * where that is still open. Microphone and camera are decided by device presence at every call,
 * while system audio combines a preflight check with marks kept in
 * CapturePermissions::systemAudioMemory(), which the refresh and openSettings change.
 * requestAccess looks at state first, goes to permissionRequest only when something is left to
 * ask, and looks at state again after a denial. Device checks, preflight, probe, wait and opening
 * settings run through m_seams, which the constructor completes so that later calls need no null
 * check.
 */
#include <KestraneMac/Capabilities/MacSystemCapabilityClient.h>

#include <KestraneMac/Capabilities/MicrophoneDeviceDiscovery.h>

#include <KestranePlatform/VideoCaptureDevices.h>

namespace KestraneMac {

MacSystemCapabilityClient::MacSystemCapabilityClient() : MacSystemCapabilityClient(Seams{}) {}

MacSystemCapabilityClient::MacSystemCapabilityClient(Seams seams) : m_seams(std::move(seams))
{
    // Each empty seam is filled on its own, so a caller can replace one function and keep the real
    // rest. One left empty would throw std::bad_function_call when used.
    if (!m_seams.hasMicrophone)
        m_seams.hasMicrophone = [] { return !MicrophoneDeviceDiscovery::captureDevices().empty(); };
    // Both read the system's own lists, so a check at sign-in loads no media
    // engine; recording loads it.
    if (!m_seams.hasCamera)
        m_seams.hasCamera = [] { return KestranePlatform::VideoCaptureDevices::anyPresent(); };
    if (!m_seams.systemAudioPreflight)
        m_seams.systemAudioPreflight = CapturePermissions::systemAudioPreflight;
    if (!m_seams.systemAudioProbe)
        m_seams.systemAudioProbe = CapturePermissions::canAccessShareableContent;
    if (!m_seams.wait)
        m_seams.wait = CapturePermissions::waitBetweenProbes;
    if (!m_seams.openSoundSettings)
        m_seams.openSoundSettings = CapturePermissions::openSoundSettings;
}

MacCapabilityState MacSystemCapabilityClient::state(CapturePermissionKind kind)
{
    const auto& memory = CapturePermissions::systemAudioMemory();
    switch (kind) {
    case CapturePermissionKind::microphone:
        // Access itself is always authorised here; only the device decides.
        return m_seams.hasMicrophone() ? MacCapabilityState::available : MacCapabilityState::unavailable;
    case CapturePermissionKind::camera:
        return m_seams.hasCamera() ? MacCapabilityState::available : MacCapabilityState::unavailable;
    case CapturePermissionKind::systemAudio:
        // A cached grant counts even when the preflight says no; refreshSystemAudioState drops it
        // once its probes fail.
        if (m_seams.systemAudioPreflight() || memory.cachedSystemAudioGranted)
            return MacCapabilityState::available;
        // Without a grant the answer depends on whether this process has asked: needsRequest
        // before, denied afterwards.
        return memory.didRequestSystemAudioThisProcess ? MacCapabilityState::denied : MacCapabilityState::needsRequest;
    }
    // Reached only by a value outside the three kinds, since each case above returns.
    return MacCapabilityState::restricted;
}

std::optional<MacCapabilityState> MacSystemCapabilityClient::initialState(CapturePermissionKind kind)
{
    if (kind == CapturePermissionKind::systemAudio)
        return state(kind);
    return std::nullopt;
}

QCoro::Task<MacCapabilityState> MacSystemCapabilityClient::refreshSystemAudioState()
{
    auto& memory = CapturePermissions::systemAudioMemory();
    if (m_seams.systemAudioPreflight()) {
        CapturePermissions::applyGrantedMarks();
        co_return MacCapabilityState::available;
    }
    // Nothing was asked and no grant is cached, so the probe is skipped and the caller is told to
    // ask first.
    if (!memory.didRequestSystemAudioThisProcess && !memory.cachedSystemAudioGranted)
        co_return MacCapabilityState::needsRequest;
    // Copied before the first suspension, so the choice to retry rests on the flag as it was when
    // the refresh began.
    const bool settingsOpened = memory.didOpenSystemAudioSettingsThisProcess;
    if (co_await m_seams.systemAudioProbe()) {
        CapturePermissions::applyGrantedMarks();
        co_return MacCapabilityState::available;
    }
    if (settingsOpened) {
        // Up to three more probes follow the failed one, each after a wait of probeRetryWait, so
        // denied comes after four probes at most here and after one when settings were not opened.
        for (int attempt = 0; attempt < 3; ++attempt) {
            co_await m_seams.wait(CapturePermissions::probeRetryWait);
            if (co_await m_seams.systemAudioProbe()) {
                CapturePermissions::applyGrantedMarks();
                co_return MacCapabilityState::available;
            }
        }
    }
    // Only failed probes lead here, so a cached grant is dropped and state stops answering
    // available because of it.
    memory.cachedSystemAudioGranted = false;
    co_return MacCapabilityState::denied;
}

QCoro::Task<CapturePermissionRequestResult> MacSystemCapabilityClient::permissionRequest(CapturePermissionKind kind)
{
    if (kind != CapturePermissionKind::systemAudio)
        co_return co_await CapturePermissions::requestAccess(kind);
    if (m_seams.systemAudioPreflight() || CapturePermissions::systemAudioMemory().cachedSystemAudioGranted)
        co_return CapturePermissionRequestResult::granted;
    co_return co_await CapturePermissions::requestSystemAudioAccess(
        m_seams.systemAudioPreflight, m_seams.systemAudioPreflight, m_seams.systemAudioProbe, m_seams.wait);
}

QCoro::Task<MacCapabilityRequestResult> MacSystemCapabilityClient::requestAccess(CapturePermissionKind kind)
{
    // Both needsRequest and denied fall to the default and go on to the request, so a caller can
    // ask again after a denial.
    switch (state(kind)) {
    case MacCapabilityState::available:
        co_return MacCapabilityRequestResult::available;
    case MacCapabilityState::restricted:
        co_return MacCapabilityRequestResult::restricted;
    case MacCapabilityState::unavailable:
        co_return MacCapabilityRequestResult::unavailable;
    default:
        break;
    }
    switch (co_await permissionRequest(kind)) {
    case CapturePermissionRequestResult::granted:
        co_return MacCapabilityRequestResult::available;
    case CapturePermissionRequestResult::restartRequired:
        co_return MacCapabilityRequestResult::restartRequired;
    case CapturePermissionRequestResult::denied:
        break;
    }
    // The device may have gone while the request was pending: a microphone that is no longer there
    // is then reported as unavailable, not as denied.
    switch (state(kind)) {
    case MacCapabilityState::restricted:
        co_return MacCapabilityRequestResult::restricted;
    case MacCapabilityState::unavailable:
        co_return MacCapabilityRequestResult::unavailable;
    default:
        co_return MacCapabilityRequestResult::denied;
    }
}

void MacSystemCapabilityClient::openSettings(CapturePermissionKind kind)
{
    // Every kind leads to the sound settings program: the desktop keeps no
    // privacy pane per source.
    if (!m_seams.openSoundSettings())
        return;
    // Set only when the settings did open. The first mark gives the next refresh its extra probes;
    // the second makes it probe at all instead of answering needsRequest.
    if (kind == CapturePermissionKind::systemAudio) {
        auto& memory = CapturePermissions::systemAudioMemory();
        memory.didOpenSystemAudioSettingsThisProcess = true;
        memory.didRequestSystemAudioThisProcess = true;
    }
}

} // namespace KestraneMac
