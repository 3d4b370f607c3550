// Parked and direct inbound calls, the call controls and the page's call updates.

#include <KestraneMac/Phone/PhoneCoordinator.h>

#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Phone/CallBridgeEngine.h>
#include <KestraneSupport/KestraneLog.h>
#include <KestraneSupport/PhoneNumberFormatter.h>

#include <KestraneFoundation/Cancellation.h>

#include <QPointer>

namespace KestraneMac {

using KestraneFoundation::Json;

namespace {

const QString inboundUnavailableMessage = QStringLiteral("Call is no longer available.");
const QString inboundVoicemailMessage = QStringLiteral("Couldn't connect the call. It will go to voicemail.");

} // namespace

// Contacts are searched in order and the first match gives the name, so of two contacts sharing a
// number the earlier one wins.
std::optional<QString> PhoneCoordinator::contactName(const QString& number) const
{
    for (const auto& contact : m_contacts) {
        std::vector<QString> numbers;
        // The list takes precedence whenever it is present, even if empty; the single number is
        // read only when there is no list.
        if (contact.phoneNumbers)
            numbers = *contact.phoneNumbers;
        else if (contact.phoneNumber)
            numbers.push_back(*contact.phoneNumber);
        for (const auto& own : numbers) {
            if (PhoneNumberFormatter::matches(own, number))
                return contact.name;
        }
    }
    return std::nullopt;
}

// Takes back the setAutoAnswerNext that acceptPendingCall() sends. Every path that gives up a
// take-over has to do this, or the page could pick up a later call nobody accepted.
void PhoneCoordinator::disarmAutoAnswer()
{
    m_engine->send(QStringLiteral("setAutoAnswerNext"), Json(false));
}

void PhoneCoordinator::rejectInBackground(QString callControlId, QString intent, std::optional<QString> bridgeAttemptId)
{
    // Everything is passed as a parameter, not captured: a coroutine copies its parameters into
    // its frame, while captures would die with the temporary lambda at the first suspension.
    keep([](QPointer<KestraneAPIClient> api, QString id, QString intent, std::optional<QString> attempt) -> QCoro::Task<void> {
        try {
            if (api)
                co_await api->rejectCall(id, intent, attempt);
        } catch (const std::exception&) {
            // Best effort: the service gives the call up by itself too.
        }
    }(QPointer<KestraneAPIClient>(&m_api), std::move(callControlId), std::move(intent), std::move(bridgeAttemptId)));
}

// Takes over a parked call: microphone check, page connection, auto-answer armed, then the
// bridge-ready request that leads to the transferred leg. The attempt id and session generation
// tell after each suspension whether this take-over is still the current one.
QCoro::Task<void> PhoneCoordinator::acceptPendingCall()
{
    if (!m_pendingIncomingCall || m_isBridging)
        co_return;
    QPointer<PhoneCoordinator> self(this);
    // A copy, because the pending call can be replaced or cleared while the microphone prompt is
    // up, and its id is needed long after it is cleared below.
    const MacPendingIncomingCall kept = *m_pendingIncomingCall;
    const qint64 prompted = m_sessionGeneration;
    if (!co_await requireMicrophoneAccess() || !self || prompted != m_sessionGeneration)
        co_return;
    // The prompt can stay up for a long time. If another call is pending by now, accepting it
    // would answer a call the user did not choose.
    if (!m_pendingIncomingCall || m_pendingIncomingCall->callControlId != kept.callControlId || m_isBridging) {
        setCallErrorMessage(inboundUnavailableMessage);
        co_return;
    }
    const qint64 generation = m_sessionGeneration;
    // A fresh id for each attempt. It separates a second take-over of the same call from the
    // first, which the call control id could not do.
    const QString attempt = m_environment.uuids().toString(QUuid::WithoutBraces).toUpper();
    setIsBridging(true);
    setPendingIncomingCall(std::nullopt);
    m_bridgeAttemptId = attempt;
    MacActiveCall call;
    call.direction = CallDirection::inbound;
    call.phase = CallPhase::trying;
    call.remoteNumber = kept.from;
    call.displayName = kept.displayName ? kept.displayName : contactName(kept.from);
    call.aiEnabled = m_aiEnabledForNextCall;
    call.callControlId = kept.callControlId;
    setActiveCall(call);
    // apply() drops updates that share no id with the current call. Seeding the parked call's id
    // lets the transferred leg in when it names that call, for example as its parent.
    m_activeCallLegIds.insert(kept.callControlId);
    beginCallActivity();

    const bool connected = co_await connectIfNeeded();
    if (!self)
        co_return;
    // The user hung up, or the phone stopped, while the page connected: that
    // take-over is over, and another may have begun.
    if (!m_isBridging || m_bridgeAttemptId != attempt || generation != m_sessionGeneration)
        co_return;
    // Auto-answer is not armed yet at this point, so clearing the call and declining it is enough.
    if (!connected) {
        qCCritical(KestraneLog::phone(), "Bridge aborted — WebRTC connection unavailable");
        clearCall();
        setCallErrorMessage(inboundVoicemailMessage);
        try {
            co_await m_api.rejectCall(kept.callControlId, QStringLiteral("decline"), std::nullopt);
        } catch (const std::exception&) {
        }
        co_return;
    }

    // Armed before the request goes out, because the transferred leg can reach the page before the
    // response to bridge-ready does.
    m_engine->send(QStringLiteral("setAutoAnswerNext"), Json(true));
    armBridgeTimeout(kept.callControlId);
    // Reset for each attempt, so a leg seen during an earlier take-over cannot excuse a failure of
    // this one.
    m_bridgeReadyTransferredLegObserved = false;
    CancellableTask request;
    request.id = ++m_nextTaskId;
    // The token and id are copied out first, because the task is moved into the member on the next
    // lines.
    const std::stop_token stop = request.stop.get_token();
    const quint64 requestId = request.id;
    m_bridgeReadyRequestTask = std::move(request);
    // Only this attempt's request is forgotten; a newer take-over keeps its own.
    auto finished = [this, requestId] {
        if (m_bridgeReadyRequestTask && m_bridgeReadyRequestTask->id == requestId) {
            m_bridgeReadyRequestTask.reset();
            m_bridgeReadyTransferredLegObserved = false;
        }
    };
    // Kept for later instead of handled in the catch block, since C++ does not allow co_await
    // inside a handler and the failure path below awaits a reject.
    std::exception_ptr failure;
    try {
        const KestraneFoundation::RequestContext context{stop, std::nullopt};
        co_await m_api.bridgeReady(kept.callControlId, attempt, context);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Success only means the transfer was accepted. The call stays in its trying phase until
    // apply() sees the leg become active or the bridge timeout ends it.
    if (!failure) {
        qCInfo(KestraneLog::phone(), "Bridge-ready accepted; waiting for transferred INVITE");
        finished();
        co_return;
    }
    if (generation != m_sessionGeneration) {
        // Called off by stop(): nothing to show, nothing to send.
        finished();
        co_return;
    }
    // apply() stops the request itself once the transferred leg makes the response unnecessary, so
    // a failure here is expected and the active call must be left alone.
    if (m_bridgeReadyTransferredLegObserved && m_activeCall && m_activeCall->direction == CallDirection::inbound
        && m_activeCall->phase == CallPhase::active) {
        qCInfo(KestraneLog::phone(), "Transferred inbound leg became active; bridge-ready response no longer required");
        finished();
        co_return;
    }
    if (m_bridgeAttemptId != attempt) {
        // Given up already (the hang-up disarmed the page and sent its own
        // reject); whatever the phone does now belongs to another call.
        qCInfo(KestraneLog::phone(), "Bridge-ready failed after its take-over ended; ignored");
        finished();
        co_return;
    }
    QString description;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        description = QString::fromUtf8(error.what());
    }
    qCCritical(KestraneLog::phone(), "Bridge-ready failed; error=%s", qUtf8Printable(description));
    // The take-over is still current and really failed: disarm the page, clear the call, show the
    // message, then decline with the service.
    disarmAutoAnswer();
    clearCall();
    setCallErrorMessage(inboundVoicemailMessage);
    try {
        co_await m_api.rejectCall(kept.callControlId, QStringLiteral("decline"), std::nullopt);
    } catch (const std::exception&) {
    }
    // The coordinator may have gone during the reject, and finished() works on its members.
    if (self)
        finished();
}

QCoro::Task<void> PhoneCoordinator::declinePendingCall()
{
    if (!m_pendingIncomingCall)
        co_return;
    const MacPendingIncomingCall declined = *m_pendingIncomingCall;
    // Cleared before the request, so the prompt goes at once and a second decline finds nothing to
    // reject. A failed reject is logged and does not bring the call back.
    setPendingIncomingCall(std::nullopt);
    try {
        co_await m_api.rejectCall(declined.callControlId, QStringLiteral("decline"), std::nullopt);
    } catch (const std::exception& error) {
        qCCritical(KestraneLog::phone(), "Call reject failed; error=%s", error.what());
    }
}

// Answers a call that already rings on the page, so unlike acceptPendingCall() it needs no
// connection step and no bridge request.
QCoro::Task<void> PhoneCoordinator::answerDirectCall()
{
    QPointer<PhoneCoordinator> self(this);
    const qint64 generation = m_sessionGeneration;
    if (!co_await requireMicrophoneAccess() || !self || generation != m_sessionGeneration)
        co_return;
    // The caller may have hung up during the microphone prompt, so ringing is checked after it.
    if (isDirectInboundRinging())
        m_engine->send(QStringLiteral("answer"));
    else
        setCallErrorMessage(inboundUnavailableMessage);
}

void PhoneCoordinator::hangup()
{
    // All of this is read before clearCall(), which resets the call, the bridging flag and the
    // attempt id.
    const bool hadCall = m_activeCall.has_value();
    const bool wasBridging = m_isBridging;
    const auto callControlId = m_activeCall ? m_activeCall->callControlId : std::nullopt;
    const auto attempt = m_bridgeAttemptId;
    const bool ringingDirectly = m_activeCall && m_activeCall->direction == CallDirection::inbound && m_activeCall->sipFirst
        && m_activeCall->phase == CallPhase::ringing;
    m_engine->send(QStringLiteral("hangup"));
    if (wasBridging)
        disarmAutoAnswer();
    clearCall();
    if (hadCall && onCallEnded)
        onCallEnded();
    // A call being taken over is rejected as "abort_bridge" with its attempt id, and a direct call
    // still ringing as "decline". For other calls the page's hangup command is all that is sent.
    if (wasBridging) {
        if (callControlId)
            rejectInBackground(*callControlId, QStringLiteral("abort_bridge"), attempt);
    } else if (ringingDirectly && callControlId) {
        rejectInBackground(*callControlId, QStringLiteral("decline"), std::nullopt);
    }
}

void PhoneCoordinator::toggleMute()
{
    // Sends the wanted state, not a toggle: with isMuted false it sends true. The stored flag
    // changes when the page reports back.
    if (m_activeCall)
        m_engine->send(QStringLiteral("setMute"), Json(!m_activeCall->isMuted));
}

void PhoneCoordinator::sendDTMF(const QString& digit)
{
    m_engine->send(QStringLiteral("dtmf"), Json(digit.toStdString()));
}

QCoro::Task<void> PhoneCoordinator::toggleAI()
{
    if (!m_activeCall || !m_activeCall->callControlId)
        co_return;
    QPointer<PhoneCoordinator> self(this);
    const qint64 generation = m_sessionGeneration;
    const QString switched = *m_activeCall->callControlId;
    const bool previous = m_activeCall->aiEnabled;
    auto call = *m_activeCall;
    // Shown at once, before the service confirms. With AI off this stores and requests true; if
    // the request fails, the catch block puts false back.
    call.aiEnabled = !previous;
    setActiveCall(call);
    try {
        co_await m_api.setCallAI(switched, !previous);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        qCCritical(KestraneLog::phone(), "set-ai failed; error=%s", error.what());
        // The phone stopped meanwhile: that call and its text are gone.
        if (generation != m_sessionGeneration)
            co_return;
        // Only the call that was switched gets its setting back.
        if (m_activeCall && m_activeCall->callControlId == switched) {
            auto restored = *m_activeCall;
            restored.aiEnabled = previous;
            setActiveCall(restored);
        }
        setCallErrorMessage(QStringLiteral("Couldn't update AI for this call."));
    }
}

// Shared end of a call for hang-ups, failures and remote endings. It sends no commands itself, so
// callers disarm auto-answer beforehand, while m_isBridging still tells whether that is needed.
void PhoneCoordinator::clearCall()
{
    cancel(m_bridgeTimeoutTask);
    cancel(m_dialWatchdogTask);
    endCallActivity();
    setActiveCall(std::nullopt);
    setIsBridging(false);
    // An acceptPendingCall() that is still suspended compares this id and learns that its
    // take-over is over.
    m_bridgeAttemptId.reset();
}

// Merges a page update into the active call, or creates the call if there is none, as for a direct
// inbound one. States that map to no phase are ignored.
void PhoneCoordinator::apply(const TelnyxBridgeCallUpdate& update)
{
    const auto phase = callPhaseFromBridgeState(update.state);
    if (!phase)
        return;
    QSet<QString> legIds;
    // One call can be known by several ids. Empty ones are left out, because two unrelated updates
    // would otherwise match on the empty string.
    for (const QString& id : {update.callControlId, update.parentCallControlId, update.callId}) {
        if (!id.isEmpty())
            legIds.insert(id);
    }
    // An update of another leg (a late "hangup" of an earlier call, say) is not this call's.
    if (m_activeCall && !m_activeCallLegIds.isEmpty() && !m_activeCallLegIds.intersects(legIds))
        return;

    if (*phase == CallPhase::ended) {
        // An "ended" without a call still tidies up, but does not tell onCallEnded that a call has
        // finished.
        const bool hadCall = m_activeCall.has_value();
        if (m_isBridging)
            disarmAutoAnswer();
        clearCall();
        if (hadCall && onCallEnded)
            onCallEnded();
        return;
    }

    MacActiveCall call;
    // Starting from the existing call keeps what the page does not send again, such as the
    // connected time and the AI setting.
    if (m_activeCall) {
        call = *m_activeCall;
    } else {
        // Any direction other than "inbound" is taken as outbound.
        call.direction = update.direction == QLatin1String("inbound") ? CallDirection::inbound : CallDirection::outbound;
        call.remoteNumber = update.callerNumber;
        call.displayName = !update.callerName.isEmpty() ? std::optional<QString>(update.callerName) : contactName(update.callerNumber);
        call.aiEnabled = m_aiEnabledForNextCall;
        if (!update.parentCallControlId.isEmpty())
            call.callControlId = update.parentCallControlId;
        call.sipFirst = update.sipFirst;
        if (!update.candidateId.isEmpty())
            call.candidateId = update.candidateId;
    }
    call.phase = *phase;
    call.isMuted = update.isMuted;
    // Fills in a caller number that was missing earlier; a number or name already known is not
    // overwritten.
    if (call.direction == CallDirection::inbound && call.remoteNumber.isEmpty() && !update.callerNumber.isEmpty()) {
        call.remoteNumber = update.callerNumber;
        if (!call.displayName)
            call.displayName = !update.callerName.isEmpty() ? std::optional<QString>(update.callerName) : contactName(update.callerNumber);
    }
    // With parent P, callId C and callControlId K, a call without an id first takes P, or C if
    // there is no parent. The step below then replaces it with K unless the update is sipFirst, so
    // a sipFirst call keeps P.
    if (!call.callControlId) {
        if (!update.parentCallControlId.isEmpty())
            call.callControlId = update.parentCallControlId;
        else if (!update.callId.isEmpty())
            call.callControlId = update.callId;
    }
    if (!update.callControlId.isEmpty() && !update.sipFirst)
        call.callControlId = update.callControlId;
    if (BridgeReadyTransferredLegPolicy::supersedesResponse(call.direction, *phase, m_isBridging)) {
        // Set before the stop request, so that acceptPendingCall(), resumed by the cancelled
        // request, can see why it failed.
        m_bridgeReadyTransferredLegObserved = true;
        if (m_bridgeReadyRequestTask)
            m_bridgeReadyRequestTask->stop.request_stop();
    }
    // Only the first active update sets the time, so a call that leaves the active phase and
    // returns keeps its original start. It also completes a take-over and ends its timeout.
    if (*phase == CallPhase::active && !call.connectedAt) {
        call.connectedAt = now();
        setIsBridging(false);
        cancel(m_bridgeTimeoutTask);
    }
    // Any later phase shows that the page has acted on the dial, which is what the watchdog waits
    // for.
    if (*phase != CallPhase::requesting)
        cancel(m_dialWatchdogTask);
    setActiveCall(call);
    // Ids accumulate over the call. If A is known and an update brings B with parent A, a later
    // update naming only B is accepted too.
    m_activeCallLegIds.unite(legIds);
    if (*phase == CallPhase::active)
        beginCallActivity();
}

} // namespace KestraneMac
