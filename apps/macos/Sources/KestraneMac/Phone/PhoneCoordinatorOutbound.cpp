// Outbound calls: the checks before dialling, the call command and its watchdog.

#include <KestraneMac/Phone/PhoneCoordinator.h>

#include <KestraneMac/Capabilities/MacCapabilityState.h>
#include <KestraneMac/Capabilities/MacFeatureCapabilityPolicy.h>
#include <KestraneMac/Phone/CallBridgeEngine.h>
#include <KestraneSupport/KestraneLog.h>
#include <KestraneSupport/PhoneNumberFormatter.h>

#include <KestraneFoundation/Cancellation.h>

#include <QPointer>

namespace KestraneMac {

namespace {

const QString outboundBusyMessage = QStringLiteral("You're already on a call.");
const QString outboundVerifyMessage = QStringLiteral("Verify your phone number in the Kestrane mobile app before placing calls.");

} // namespace

// More than a query: it also sets the message the user sees. A pending incoming call counts as
// busy, not just an active one.
bool PhoneCoordinator::busy()
{
    if (m_activeCall || m_pendingIncomingCall) {
        setCallErrorMessage(outboundBusyMessage);
        return true;
    }
    return false;
}

// Runs the checks in turn and dials last. Several of them suspend, and a call may arrive or the
// phone may stop meanwhile, so busy() and the generation are tested again along the way.
QCoro::Task<void> PhoneCoordinator::makeCall(QString number, std::optional<QString> displayName)
{
    QPointer<PhoneCoordinator> self(this);
    const qint64 generation = m_sessionGeneration;
    if (busy())
        co_return;
    // Normalised before anything suspends, so an unusable number is reported without a profile
    // fetch or a microphone prompt.
    const auto destination = PhoneNumberFormatter::e164(number);
    if (!destination) {
        setCallErrorMessage(QStringLiteral("Enter a number to call."));
        co_return;
    }
    if (!co_await refreshProfileForCapabilityGate(false) || !self || generation != m_sessionGeneration)
        co_return;
    // The number is not kept here. This pass only stops a user who may not call before the
    // microphone prompt appears; the number used for dialling is resolved again after the second
    // refresh.
    if (!resolveOutboundCallerNumber())
        co_return;
    if (!co_await requireMicrophoneAccess() || !self || generation != m_sessionGeneration)
        co_return;
    if (busy())
        co_return;
    // The prompt may have been up for long enough for the profile to change, so the settings are
    // fetched again before the caller number is chosen.
    if (!co_await refreshProfileForCapabilityGateAfterSuspension(generation) || !self || generation != m_sessionGeneration)
        co_return;
    if (busy())
        co_return;
    const auto callerNumber = resolveOutboundCallerNumber();
    if (!callerNumber)
        co_return;
    const bool connected = co_await connectIfNeeded();
    // A stop (signing out) also releases the wait: nothing is left to say then.
    if (!self || generation != m_sessionGeneration)
        co_return;
    if (!connected) {
        setCallErrorMessage(QStringLiteral("Can't start call — phone is still connecting. Try again in a moment."));
        co_return;
    }
    // Both the credentials and a non-empty subdomain are needed, because the SIP address below is
    // built from them without further checks.
    if (!m_credentials || !m_credentials->routingAppSipSubdomain || m_credentials->routingAppSipSubdomain->isEmpty()) {
        setCallErrorMessage(QStringLiteral("Can't start call — routing not provisioned yet. Try again in a moment."));
        co_return;
    }
    if (generation != m_sessionGeneration)
        co_return;
    if (busy())
        co_return;

    // Nothing below suspends: of two dials only the first gets here.
    const QString sipDestination = QStringLiteral("sip:") + m_credentials->sipUsername + QLatin1Char('@')
        + *m_credentials->routingAppSipSubdomain + m_environment.sipDomainSuffix;
    // The SIP address leads to the user's own routing app, so the number to be dialled travels in
    // X-Destination. The AI and recording choices are sent as the texts "true" and "false".
    const std::vector<std::pair<QString, QString>> headers{
        {QStringLiteral("X-AI-Analysis"), m_aiEnabledForNextCall ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("X-Record-Call"), m_saveCallRecordings ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("X-Destination"), *destination},
        {QStringLiteral("X-Kestrane-Caps"), QStringLiteral("local-ringback")},
    };
    qCInfo(KestraneLog::phone(), "Placing outbound call via routing app");
    MacActiveCall call;
    call.direction = CallDirection::outbound;
    // The call stays in this phase until the page reports another one; apply() then cancels the
    // dial watchdog.
    call.phase = CallPhase::requesting;
    call.remoteNumber = *destination;
    call.displayName = displayName ? displayName : contactName(*destination);
    call.aiEnabled = m_aiEnabledForNextCall;
    // Stored before the call command, so a second dial finds busy() true and events the page sends
    // at once find their call.
    setActiveCall(call);
    beginCallActivity();
    const QString callerName = m_profile ? m_profile->name : QStringLiteral("Kestrane User");
    m_engine->call(sipDestination, callerName, *callerNumber, headers);
    armDialWatchdog();
}

// True means the profile was refreshed and the gate can be evaluated. Cancellation gives false
// without a message, while other failures also tell the user, provided the session is still the
// same.
QCoro::Task<bool> PhoneCoordinator::refreshProfileForCapabilityGate(bool force)
{
    QPointer<PhoneCoordinator> self(this);
    const qint64 generation = m_sessionGeneration;
    try {
        co_await refreshedProfile(force);
        co_return true;
    } catch (const KestraneFoundation::CancellationError&) {
        co_return false;
    } catch (const std::exception&) {
        // A failure that outlived its session is not the next one's to show.
        if (self && generation == m_sessionGeneration)
            setCallErrorMessage(QStringLiteral("Can't verify your current phone settings. Check your connection and try again."));
        co_return false;
    }
}

// A refresh already running may have begun before the suspension and carry older settings. It is
// waited out first, then a forced one is made whose outcome is returned.
QCoro::Task<bool> PhoneCoordinator::refreshProfileForCapabilityGateAfterSuspension(qint64 expectedGeneration)
{
    QPointer<PhoneCoordinator> self(this);
    if (m_profileRefresh) {
        try {
            co_await refreshedProfile(true);
        } catch (const std::exception&) {
            // Only waited out: the fetch below decides.
        }
    }
    // The wait above swallows its errors, so a stop during it shows up only here.
    if (!self || m_sessionGeneration != expectedGeneration)
        co_return false;
    co_return co_await refreshProfileForCapabilityGate(true);
}

// Returns the number to call from, or sets the message that explains why there is none. Callers
// therefore just return on nullopt.
std::optional<QString> PhoneCoordinator::resolveOutboundCallerNumber()
{
    // The number from the credentials is offered to the policy as a fallback and is absent until
    // connectIfNeeded() has stored some.
    const auto fallback = m_credentials ? m_credentials->phoneNumber : std::nullopt;
    const auto eligibility = MacFeatureCapabilityPolicy::outboundPhoneEligibility(m_profile, fallback);
    switch (eligibility.kind) {
    case MacPhoneEligibility::Kind::eligible:
        return eligibility.callerNumber;
    case MacPhoneEligibility::Kind::needsVerifiedPhone:
        setCallErrorMessage(outboundVerifyMessage);
        return std::nullopt;
    case MacPhoneEligibility::Kind::numberNotReady:
        // Only users in the "kestrane_number" mode are told that their number is not ready; the
        // others, or a missing profile, get the request to verify a phone number.
        if (m_profile && m_profile->phoneNumberMode == QLatin1String("kestrane_number"))
            setCallErrorMessage(QStringLiteral("Can't start call — your Kestrane number is not ready yet."));
        else
            setCallErrorMessage(outboundVerifyMessage);
        return std::nullopt;
    }
    return std::nullopt;
}

// False covers both a refusal, which sets a message, and a session that ended during the prompt,
// which sets none. Callers still check their own pointer and generation afterwards.
QCoro::Task<bool> PhoneCoordinator::requireMicrophoneAccess()
{
    QPointer<PhoneCoordinator> self(this);
    const qint64 generation = m_sessionGeneration;
    const MacCapabilityRequestResult result = co_await m_environment.requestMicrophone();
    // Stopped while the prompt was up (a sign-out): nothing to start, nothing to tell.
    if (!self || generation != m_sessionGeneration)
        co_return false;
    switch (result) {
    case MacCapabilityRequestResult::available:
        co_return true;
    // A grant that needs a restart is of no use to this call, so it gets the same message as a
    // denial.
    case MacCapabilityRequestResult::restartRequired:
    case MacCapabilityRequestResult::denied:
        setCallErrorMessage(QStringLiteral("Can't start call — microphone access is required. Enable Kestrane in System Settings."));
        co_return false;
    case MacCapabilityRequestResult::restricted:
        setCallErrorMessage(QStringLiteral("Can't start call — microphone access is restricted on this Mac."));
        co_return false;
    case MacCapabilityRequestResult::unavailable:
        setCallErrorMessage(QStringLiteral("Can't start call — no microphone is available."));
        co_return false;
    }
    co_return false;
}

// Can be called repeatedly: acceptPendingCall() and makeCall() start the activity early, and
// apply() calls this again on active updates without opening a second one.
void PhoneCoordinator::beginCallActivity()
{
    if (!m_callActivity)
        m_callActivity = m_environment.beginActivity(QStringLiteral("Kestrane call in progress"));
}

// Does nothing when no activity is held, so clearCall() and stop() need not check first.
void PhoneCoordinator::endCallActivity()
{
    m_callActivity.reset();
}

} // namespace KestraneMac
