// The pending-call poll, the bridge timeout and the dial watchdog.

#include <KestraneMac/Phone/PhoneCoordinator.h>

#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Phone/CallBridgeEngine.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneFoundation/Cancellation.h>

#include <QPointer>

namespace KestraneMac {

// Restarts the poll as one loop that sleeps first and polls after, so the first request goes out
// one pollPeriod after the start. The next sleep begins only once the poll has returned, so polls
// of one loop never overlap, however slow the answer.
void PhoneCoordinator::startPendingCallPolling()
{
    cancel(m_pollTask);
    QPointer<PhoneCoordinator> self(this);
    auto sleeper = m_environment.sleeper;
    m_pollTask = startCancellable([self, sleeper](std::stop_token stop) -> QCoro::Task<void> {
        for (;;) {
            // A std::exception from the sleeper does not end the loop: the stop token, checked
            // right after, decides whether it goes on.
            try {
                co_await sleeper(pollPeriod, stop);
            } catch (const std::exception&) {
            }
            if (stop.stop_requested())
                co_return;
            if (self)
                co_await self->pollPendingCalls();
        }
    });
}

// Fetches the parked calls once, withdraws an offer that is no longer listed, then offers the
// first call not seen before. Both can happen in one pass: with A offered and only B listed, A is
// withdrawn and, with no active call or bridge, B is offered.
QCoro::Task<void> PhoneCoordinator::pollPendingCalls()
{
    if (!m_isStarted)
        co_return;
    // During a call there is nothing new to offer, but an offer still waiting beside it lets the
    // poll run, since it may have to be withdrawn.
    if (m_activeCall && !m_pendingIncomingCall)
        co_return;
    QPointer<PhoneCoordinator> self(this);
    const qint64 generation = m_sessionGeneration;
    PendingCallsResponse answer;
    try {
        answer = co_await m_api.pendingCalls();
    } catch (const std::exception&) {
        // A failed request says nothing about the offered call, so the offer stays.
        co_return;
    }
    // The coordinator may have gone during the await, so self is tested before the member is read.
    // An answer to a request of an earlier session is dropped.
    if (!self || generation != m_sessionGeneration)
        co_return;
    if (m_pendingIncomingCall) {
        const QString offered = m_pendingIncomingCall->callControlId;
        const bool listed = std::any_of(answer.calls.begin(), answer.calls.end(),
                                        [&](const auto& call) { return call.callControlId == offered; });
        if (!listed)
            setPendingIncomingCall(std::nullopt);
    }
    if (m_activeCall || m_pendingIncomingCall || m_isBridging)
        co_return;
    // The first call not offered yet: one the user declined, still listed
    // first, hides no later one.
    for (const auto& parked : answer.calls) {
        if (m_seenPendingCallIds.contains(parked.callControlId))
            continue;
        // Remembered before it is offered, so later polls skip this call even after it was
        // declined.
        m_seenPendingCallIds.insert(parked.callControlId);
        const QString from = parked.from.value_or(QStringLiteral("Unknown"));
        setPendingIncomingCall(MacPendingIncomingCall{parked.callControlId, from, contactName(from)});
        qCInfo(KestraneLog::phone(), "Incoming parked call discovered via poll");
        co_return;
    }
}

// Arming again cancels the timer before it, so only the callControlId of the last arming can time
// out.
void PhoneCoordinator::armBridgeTimeout(const QString& callControlId)
{
    cancel(m_bridgeTimeoutTask);
    QPointer<PhoneCoordinator> self(this);
    auto sleeper = m_environment.sleeper;
    m_bridgeTimeoutTask = startCancellable([self, sleeper, callControlId](std::stop_token stop) -> QCoro::Task<void> {
        co_await sleeper(bridgeTimeout, stop);
        if (!stop.stop_requested() && self)
            co_await self->handleBridgeTimeout(callControlId);
    });
}

// The id is taken by value, so it stays valid in this coroutine's frame when clearCall cancels the
// task that passed it.
QCoro::Task<void> PhoneCoordinator::handleBridgeTimeout(QString callControlId)
{
    if (!m_isBridging)
        co_return;
    if (m_activeCall && m_activeCall->phase == CallPhase::active)
        co_return;
    qCCritical(KestraneLog::phone(), "Bridge timed out waiting for transferred INVITE");
    // Read before clearCall, so that the reject names the attempt that timed out whatever the
    // clearing resets.
    const auto attempt = m_bridgeAttemptId;
    disarmAutoAnswer();
    clearCall();
    setCallErrorMessage(QStringLiteral("Call connection timed out. Please try again."));
    // Clearing the call cancelled this timer's own task; the reject goes out on its own.
    rejectInBackground(callControlId, QStringLiteral("abort_bridge"), attempt);
}

void PhoneCoordinator::armDialWatchdog()
{
    cancel(m_dialWatchdogTask);
    QPointer<PhoneCoordinator> self(this);
    auto sleeper = m_environment.sleeper;
    m_dialWatchdogTask = startCancellable([self, sleeper](std::stop_token stop) -> QCoro::Task<void> {
        co_await sleeper(dialWatchdog, stop);
        if (!stop.stop_requested() && self)
            self->handleDialWatchdog();
    });
}

// Acts only on an outbound call that is still requesting and never connected; a call in any other
// phase has made progress or is not this watchdog's concern.
void PhoneCoordinator::handleDialWatchdog()
{
    if (!m_activeCall || m_activeCall->direction != CallDirection::outbound || m_activeCall->phase != CallPhase::requesting
        || m_activeCall->connectedAt)
        return;
    qCCritical(KestraneLog::phone(), "Outbound dial made no progress — resetting Telnyx connection");
    // The hangup goes first, while there is still a connection to carry it.
    m_engine->send(QStringLiteral("hangup"));
    m_engine->send(QStringLiteral("disconnect"));
    setConnectionState(TelnyxConnectionState::idle());
    m_lastHeartbeatAt.reset();
    m_heartbeatSocketOpen = false;
    clearCall();
    setCallErrorMessage(QStringLiteral("Couldn't start the call — the phone connection was reset. Please try again."));
    // The lambda takes the coordinator as a parameter instead of capturing it: a coroutine frame
    // copies its parameters, while captures would die with the temporary lambda at the first
    // suspension.
    keep([](PhoneCoordinator* self) -> QCoro::Task<void> { co_await self->connectIfNeeded(); }(this));
}

} // namespace KestraneMac
