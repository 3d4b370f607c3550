#pragma once

// What a benchmark needs to build the application model on its own.
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Capabilities/MacSystemCapabilityClient.h>

#include <QCoroTask>

namespace AppModelBenchSupport {

// Every capability available, nothing asked of the system.
class NoCapabilities final : public KestraneMac::MacSystemCapabilityProviding {
public:
    KestraneMac::MacCapabilityState state(KestraneMac::CapturePermissionKind) override
    {
        return KestraneMac::MacCapabilityState::available;
    }
    QCoro::Task<KestraneMac::MacCapabilityState> refreshSystemAudioState() override
    {
        co_return KestraneMac::MacCapabilityState::available;
    }
    QCoro::Task<KestraneMac::MacCapabilityRequestResult> requestAccess(KestraneMac::CapturePermissionKind) override
    {
        co_return KestraneMac::MacCapabilityRequestResult::available;
    }
    void openSettings(KestraneMac::CapturePermissionKind) override {}
};

} // namespace AppModelBenchSupport
