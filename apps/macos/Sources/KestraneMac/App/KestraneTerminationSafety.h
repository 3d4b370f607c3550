#pragma once

#include <KestraneMac/Models/CaptureRecords.h>

namespace KestraneMac {

// What still runs that quitting or installing an update would cut off.
struct KestraneTerminationSafety {
    CapturePhase capturePhase;
    bool hasActiveCall = false;
    bool hasPendingIncomingCall = false;
    bool isBridging = false;
    bool hasActiveVoiceSession = false;

    // A queued or failed capture does not block; one being recorded, paused,
    // started, finished or cancelled does.
    bool canTerminateSafely() const
    {
        const bool captureSettled = capturePhase.is<CapturePhase::Idle>() || capturePhase.is<CapturePhase::Queued>()
                                    || capturePhase.is<CapturePhase::Failed>();
        return captureSettled && !hasActiveCall && !hasPendingIncomingCall && !isBridging && !hasActiveVoiceSession;
    }
    bool operator==(const KestraneTerminationSafety&) const = default;
};

} // namespace KestraneMac
