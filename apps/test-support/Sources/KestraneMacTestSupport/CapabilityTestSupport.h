/*
 * Stands in for the system's permission prompts and settings, with the test deciding states,
 * answers and timing. A request or probe is recorded first, then waits at its gate if the test
 * installed one, and only then reads its result. The maps and vectors are plain public fields that
 * the test fills before a call and reads after it.
 */
#pragma once

#include <KestraneMac/Capabilities/MacSystemCapabilityClient.h>

#include <QCoroSignal>
#include <QObject>

#include <map>
#include <memory>
#include <vector>

namespace CapabilityTestSupport {

using KestraneMac::CapturePermissionKind;
using KestraneMac::MacCapabilityRequestResult;
using KestraneMac::MacCapabilityState;

// A system side whose prompts and probes stay open until the test answers them.
class CapabilityStoreGate final : public QObject {
    Q_OBJECT

public:
    bool open = false;
    void release()
    {
        // The flag is set before the signal because a signal reaches only those already waiting;
        // whoever calls pass later sees the flag and goes straight through. Nothing here closes
        // the gate again.
        open = true;
        emit opened();
    }
    QCoro::Task<void> pass()
    {
        if (!open)
            co_await qCoro(this, &CapabilityStoreGate::opened);
    }
signals:
    void opened();
};

class CapabilityStoreClient final : public KestraneMac::MacSystemCapabilityProviding {
public:
    std::map<CapturePermissionKind, MacCapabilityState> current{
        {CapturePermissionKind::microphone, MacCapabilityState::needsRequest},
        {CapturePermissionKind::systemAudio, MacCapabilityState::needsRequest},
        {CapturePermissionKind::camera, MacCapabilityState::needsRequest}};
    // A kind without an entry is answered as available. An answer does not change `current`, so a
    // test that wants the state to follow must set it too.
    std::map<CapturePermissionKind, MacCapabilityRequestResult> answers;
    std::map<CapturePermissionKind, std::shared_ptr<CapabilityStoreGate>> promptGates;
    std::shared_ptr<CapabilityStoreGate> probeGate;
    std::vector<CapturePermissionKind> prompts;
    std::vector<CapturePermissionKind> opened;
    int systemAudioProbes = 0;

    MacCapabilityState state(CapturePermissionKind kind) override { return current.at(kind); }
    QCoro::Task<MacCapabilityState> refreshSystemAudioState() override
    {
        ++systemAudioProbes;
        // The local shared pointer keeps the gate alive while this call is suspended on it, even
        // if the test replaces probeGate meanwhile.
        if (auto gate = probeGate)
            co_await gate->pass();
        // Read after the gate, so a state the test sets while the probe is held is the one
        // returned.
        co_return current.at(CapturePermissionKind::systemAudio);
    }
    QCoro::Task<MacCapabilityRequestResult> requestAccess(CapturePermissionKind kind) override
    {
        prompts.push_back(kind);
        // Looking up a kind without a gate inserts a null pointer, which means the prompt is
        // answered without waiting.
        if (auto gate = promptGates[kind])
            co_await gate->pass();
        co_return answers.count(kind) ? answers.at(kind) : MacCapabilityRequestResult::available;
    }
    void openSettings(CapturePermissionKind kind) override { opened.push_back(kind); }
};

} // namespace CapabilityTestSupport
