#pragma once

#include <KestraneMac/Capabilities/MacCapabilityState.h>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace KestraneMac {

// The system side of the capability store.
class MacSystemCapabilityProviding {
public:
    virtual ~MacSystemCapabilityProviding() = default;
    // Without prompting.
    virtual MacCapabilityState state(CapturePermissionKind kind) = 0;
    // What the store starts from before its first refresh; none leaves the
    // kind checking until then.
    virtual std::optional<MacCapabilityState> initialState(CapturePermissionKind kind) { return state(kind); }
    // System audio after probing whether its source is reachable.
    virtual QCoro::Task<MacCapabilityState> refreshSystemAudioState() = 0;
    virtual QCoro::Task<MacCapabilityRequestResult> requestAccess(CapturePermissionKind kind) = 0;
    virtual void openSettings(CapturePermissionKind kind) = 0;
};

// On this desktop: the microphone is available when an audio input exists, the
// camera when a video input exists; system audio follows the capture
// permission rules; settings open the desktop's sound settings program.
class MacSystemCapabilityClient final : public MacSystemCapabilityProviding {
public:
    struct Seams {
        std::function<bool()> hasMicrophone;
        std::function<bool()> hasCamera;
        std::function<bool()> systemAudioPreflight;
        std::function<QCoro::Task<bool>()> systemAudioProbe;
        std::function<QCoro::Task<void>(std::chrono::nanoseconds)> wait;
        std::function<bool()> openSoundSettings;
    };

    MacSystemCapabilityClient();
    // Seams left empty take the real ones.
    explicit MacSystemCapabilityClient(Seams seams);

    MacCapabilityState state(CapturePermissionKind kind) override;
    // None for the microphone and the camera: telling them loads the media
    // backend, which the first refresh does after the window is drawn.
    std::optional<MacCapabilityState> initialState(CapturePermissionKind kind) override;
    QCoro::Task<MacCapabilityState> refreshSystemAudioState() override;
    QCoro::Task<MacCapabilityRequestResult> requestAccess(CapturePermissionKind kind) override;
    void openSettings(CapturePermissionKind kind) override;

private:
    QCoro::Task<CapturePermissionRequestResult> permissionRequest(CapturePermissionKind kind);

    Seams m_seams;
};

} // namespace KestraneMac
