#pragma once

// What a benchmark needs to build the application model on its own.
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Capabilities/MacSystemCapabilityClient.h>

#include <QCoroTask>

#include <memory>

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

// No softphone: nothing starts and no call is running.
class NoPhone final : public KestraneMac::PhoneCoordination {
public:
    void start() override {}
    void stop() override {}
    QCoro::Task<void> refreshProfile(bool) override { co_return; }
    QCoro::Task<void> refreshReadiness() override { co_return; }
    QCoro::Task<void> withdrawPresence() override { co_return; }
    void resumePresence() override {}
    bool saveCallRecordings() const override { return false; }
    void setSaveCallRecordings(bool) override {}
    bool hasActiveCall() const override { return false; }
    bool hasPendingIncomingCall() const override { return false; }
    bool isDirectInboundRinging() const override { return false; }
    bool isBridging() const override { return false; }
};

// What the model cannot be built without; the rest it makes inactive itself.
inline KestraneMac::MacAppModel::Collaborators collaborators()
{
    KestraneMac::MacAppModel::Collaborators c;
    c.phone = std::make_unique<NoPhone>();
    return c;
}

} // namespace AppModelBenchSupport
