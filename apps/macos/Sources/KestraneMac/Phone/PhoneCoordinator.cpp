// Construction, change publication and the profile refresh of the phone.

#include <KestraneMac/Phone/PhoneCoordinator.h>

#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Capabilities/CapturePermissions.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Phone/TelnyxWebRTCEngine.h>
#include <KestraneSupport/KestraneLog.h>
#include <KestraneSupport/PhoneNumberFormatter.h>

#include <KestranePlatform/ContinuousSleep.h>
#include <KestranePlatform/ProcessActivity.h>

#include <KestraneFoundation/BuildSettings.h>
#include <KestraneFoundation/Cancellation.h>

#include <QPointer>
#include <QSettings>

namespace KestraneMac {

using KestraneFoundation::CancellationError;

namespace {

// The AI default as the settings give it back: a Boolean while the value is
// still cached, its text "true" or "false" once read from the file again
// (the file keeps no types). Anything else, or nothing, reads as on.
bool phoneCoordinatorStoredAIDefault(const QVariant& stored)
{
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // The match is exact, so a stored "False" or "0" also reads as on.
    if (stored.typeId() == QMetaType::QString)
        return stored.toString() != QLatin1String("false");
    return true;
}

} // namespace

// Fills only the collaborators the caller left empty, so a test can replace one and keep the rest.
// The settings have to be in place before the AI default is read from them, and the engine before
// its handler is installed.
PhoneCoordinator::PhoneCoordinator(KestraneAPIClient& api, MacCapabilityStore* capabilities,
                                   std::unique_ptr<CallBridgeEngine> engine, ProfileFetcher profileFetcher,
                                   Environment environment, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_capabilities(capabilities)
    , m_engine(std::move(engine))
    , m_profileFetcher(std::move(profileFetcher))
    , m_environment(std::move(environment))
{
    if (!m_profileFetcher) {
        KestraneAPIClient* client = &m_api;
        m_profileFetcher = [client](std::stop_token stop) -> QCoro::Task<UserProfile> {
            // Named: g++ 12 destroys a braced temporary inside co_await twice.
            const KestraneFoundation::RequestContext context{stop, std::nullopt};
            co_return co_await client->userProfile(context);
        };
    }
    if (!m_engine)
        m_engine = std::make_unique<TelnyxWebRTCEngine>();
    if (!m_environment.clock)
        m_environment.clock = KestraneFoundation::systemClock();
    if (!m_environment.sleeper)
        m_environment.sleeper = KestranePlatform::continuousSleeper();
    if (!m_environment.uuids)
        m_environment.uuids = KestraneFoundation::systemUUIDSource();
    if (!m_environment.settings)
        m_environment.settings = std::make_shared<QSettings>();
    if (!m_environment.installationID) {
        // The closure holds the credential store itself, so a copy of it can still read the id
        // after the coordinator is gone. stopPresenceHeartbeats relies on this when it hands the
        // function to a task that outlasts the stop.
        auto store = m_api.sharedCredentialStore();
        m_environment.installationID = [store]() -> QCoro::Task<QString> { co_return co_await store->desktopInstallationID(); };
    }
    if (!m_environment.beginActivity) {
        // Shared by the closure, so one ProcessActivity lives as long as the function does and
        // hands out every token.
        auto activity = std::make_shared<KestranePlatform::ProcessActivity>();
        m_environment.beginActivity = [activity](const QString& reason) -> ActivityToken { return activity->begin(reason); };
    }
    if (!m_environment.requestMicrophone) {
        // The capability store may be null or go away before the user places a call; either way
        // the request answers unavailable.
        QPointer<MacCapabilityStore> store(m_capabilities);
        m_environment.requestMicrophone = [store]() -> QCoro::Task<MacCapabilityRequestResult> {
            if (!store)
                co_return MacCapabilityRequestResult::unavailable;
            co_return co_await store->requestAccess(CapturePermissionKind::microphone);
        };
    }
    if (m_environment.sipDomainSuffix.isEmpty())
        m_environment.sipDomainSuffix = QString::fromLatin1(KestraneFoundation::BuildSettings::telnyxSIPDomainSuffix);

    // Assigned directly because the setter would write the value straight back to the settings.
    m_aiEnabledForNextCall = phoneCoordinatorStoredAIDefault(m_environment.settings->value(QString::fromLatin1(aiEnabledDefaultKey)));

    // Last: a missing page reports itself to this handler at once.
    QPointer<PhoneCoordinator> self(this);
    m_engine->setOnEvent([self](const TelnyxBridgeEvent& event) {
        if (self)
            self->handle(event);
    });
}

PhoneCoordinator::~PhoneCoordinator()
{
    // Releasing the phone sends nothing; its loops and timers only stop.
    for (auto* task : {&m_pollTask, &m_presenceTask, &m_bridgeTimeoutTask, &m_bridgeReadyRequestTask, &m_dialWatchdogTask})
        cancel(*task);
    for (const auto& waiter : m_connectionWaiters)
        waiter->timeout.request_stop();
    // The handler's weak pointer clears only in the QObject destructor, after this class's members
    // are gone. Without this an event raised while they are being destroyed would still reach
    // handle().
    m_engine->setOnEvent({});
}

// Reads the id once and keeps it for the coordinator's lifetime. A failed read stores nothing, so
// the next call tries again; callers that overlap before the first answer each do their own read.
QCoro::Task<QString> PhoneCoordinator::installationID()
{
    if (!m_installationId) {
        QPointer<PhoneCoordinator> self(this);
        const QString id = co_await m_environment.installationID();
        if (!self)
            throw CancellationError();
        m_installationId = id;
    }
    const QString id = *m_installationId;
    co_return id;
}

// Runs body as a kept task and returns the handle that can stop it. The function is passed as a
// parameter, not captured, so it lives in the coroutine's frame for as long as its task runs.
// QCoro tasks start at once: body runs up to its first suspension before the caller has the
// handle.
std::optional<PhoneCoordinator::CancellableTask>
PhoneCoordinator::startCancellable(std::function<QCoro::Task<void>(std::stop_token)> body)
{
    CancellableTask task;
    task.id = ++m_nextTaskId;
    keep([](std::function<QCoro::Task<void>(std::stop_token)> body, std::stop_token stop) -> QCoro::Task<void> {
        try {
            co_await body(stop);
        } catch (const std::exception&) {
            // Cancellation, or a failure the body already reported.
        }
    }(std::move(body), task.stop.get_token()));
    return task;
}

// Only asks the task to stop; it ends when its body next heeds the token. Dropping the handle
// alone would leave the task running, hence the request first. An empty handle is fine.
void PhoneCoordinator::cancel(std::optional<CancellableTask>& task)
{
    if (task)
        task->stop.request_stop();
    task.reset();
}

// ---- Publication: a value is announced only when it changes.

void PhoneCoordinator::announceCallState()
{
    Q_EMIT callStateChanged();
    if (onChange)
        onChange();
}

// Like the setters below, compares, stores and only then emits. A slot therefore reads the new
// value, and one that sets the same value again returns at the comparison instead of looping.
void PhoneCoordinator::setConnectionState(TelnyxConnectionState state)
{
    if (state == m_connectionState)
        return;
    m_connectionState = std::move(state);
    Q_EMIT connectionStateChanged();
}

void PhoneCoordinator::setActiveCall(std::optional<MacActiveCall> call)
{
    if (call == m_activeCall)
        return;
    // Emptied before the signals go out, so their slots find no leg ids of the ended call.
    // Replacing one call with another leaves the set as it is.
    if (!call)
        m_activeCallLegIds.clear();
    m_activeCall = std::move(call);
    Q_EMIT activeCallChanged();
    announceCallState();
}

void PhoneCoordinator::setPendingIncomingCall(std::optional<MacPendingIncomingCall> call)
{
    if (call == m_pendingIncomingCall)
        return;
    m_pendingIncomingCall = std::move(call);
    Q_EMIT pendingIncomingCallChanged();
    announceCallState();
}

void PhoneCoordinator::setContacts(std::vector<PhoneContact> contacts)
{
    if (contacts == m_contacts)
        return;
    m_contacts = std::move(contacts);
    Q_EMIT contactsChanged();
}

void PhoneCoordinator::setReadiness(std::optional<TelnyxReadiness> readiness)
{
    if (readiness == m_readiness)
        return;
    m_readiness = std::move(readiness);
    Q_EMIT readinessChanged();
}

void PhoneCoordinator::setIsBridging(bool value)
{
    if (value == m_isBridging)
        return;
    m_isBridging = value;
    Q_EMIT isBridgingChanged();
    // isDirectInboundRinging() depends on this flag, so the call state changes with it.
    announceCallState();
}

void PhoneCoordinator::setCallErrorMessage(std::optional<QString> message)
{
    if (message == m_callErrorMessage)
        return;
    m_callErrorMessage = std::move(message);
    Q_EMIT callErrorMessageChanged();
}

void PhoneCoordinator::setProfile(std::optional<UserProfile> profile)
{
    if (profile == m_profile)
        return;
    m_profile = std::move(profile);
    Q_EMIT profileChanged();
}

void PhoneCoordinator::setIsStarted(bool value)
{
    if (value == m_isStarted)
        return;
    m_isStarted = value;
    Q_EMIT isStartedChanged();
}

void PhoneCoordinator::setCredentials(std::optional<TelnyxCredentials> credentials)
{
    if (credentials == m_credentials)
        return;
    m_credentials = std::move(credentials);
    Q_EMIT credentialsChanged();
    Q_EMIT profileChanged(); // the caller number shown may come from them
}

void PhoneCoordinator::setAIEnabledForNextCall(bool enabled)
{
    // Written before the comparison: with nothing stored the flag starts as true, and choosing
    // true still puts the key in the settings.
    m_environment.settings->setValue(QString::fromLatin1(aiEnabledDefaultKey), enabled);
    if (enabled == m_aiEnabledForNextCall)
        return;
    m_aiEnabledForNextCall = enabled;
    Q_EMIT aiEnabledForNextCallChanged();
}

void PhoneCoordinator::setSaveCallRecordings(bool value)
{
    if (value == m_saveCallRecordings)
        return;
    m_saveCallRecordings = value;
    Q_EMIT saveCallRecordingsChanged();
}

// ---- Profile

QCoro::Task<void> PhoneCoordinator::refreshProfile(bool force)
{
    // Drops the value but not the failure: an error or cancellation reaches whoever awaits this.
    co_await refreshedProfile(force);
}

// Answers from the stored profile while it is fresh, otherwise joins the fetch in progress or
// starts one. force skips the stored profile but still joins a running fetch. With the 30,000 ms
// window, a profile stored at 12:00:00 is served until 12:00:29.999 and fetched again from
// 12:00:30.
QCoro::Task<UserProfile> PhoneCoordinator::refreshedProfile(bool force)
{
    // Taken before the first suspension, so that a session change during the wait shows up as a
    // different number afterwards.
    const qint64 generation = m_sessionGeneration;
    if (!force && m_profile && m_profileFreshAt && m_profileFreshAt->msecsTo(now()) < profileFreshness.count()) {
        const UserProfile stored = *m_profile;
        co_return stored;
    }

    auto fetch = m_profileRefresh;
    if (!fetch) {
        fetch = std::make_shared<SharedFetch<UserProfile>>();
        fetch->id = m_environment.uuids();
        m_profileRefresh = fetch;
        // The task shares ownership of the fetch, so the record survives when m_profileRefresh is
        // reset or replaced. Everything thrown is caught and stored, because a failure must wake
        // the waiters too.
        keep([](std::shared_ptr<SharedFetch<UserProfile>> fetch, ProfileFetcher fetcher,
                QPointer<PhoneCoordinator> context) -> QCoro::Task<void> {
            try {
                fetch->value = co_await fetcher(fetch->stop.get_token());
            } catch (...) {
                fetch->error = std::current_exception();
            }
            // Set before the waking, so a caller that arrives later does not wait for a wake-up
            // that has already happened.
            fetch->done = true;
            if (context)
                fetch->waiters.wakeAll(context);
        }(fetch, m_profileFetcher, this));
    }
    // A fetcher that never suspends has finished by now and woken an empty list; waiting
    // regardless would not end.
    if (!fetch->done) {
        auto waiting = fetch->waiters.wait();
        co_await waiting;
    }
    // Resumed only while the coordinator lives.
    if (m_profileRefresh && m_profileRefresh->id == fetch->id)
        m_profileRefresh.reset();
    // Every joined caller gets the same error. The slot was cleared above, so the next call starts
    // a new fetch instead of meeting the old failure.
    if (fetch->error)
        std::rethrow_exception(fetch->error);
    // A caller that began in generation 4 and resumes in 5 must not store the earlier session's
    // profile in the new one.
    if (generation != m_sessionGeneration)
        throw CancellationError();
    // Copied, not moved: other joined callers still have to read the same value.
    const UserProfile profile = *fetch->value;
    setProfile(profile);
    m_profileFreshAt = now();
    // Runs for each joined caller, even when the profile is unchanged and setProfile emitted
    // nothing.
    if (onProfileChanged)
        onProfileChanged(m_profile);
    co_return profile;
}

// The profile's mode picks the number, and one mode never falls back to the other's. In
// "kestrane_number" mode the credentials' number stands in only when the profile has none; a
// present but empty one gives no display at all.
std::optional<QString> PhoneCoordinator::userNumberDisplay() const
{
    if (!m_profile)
        return std::nullopt;
    std::optional<QString> number;
    if (m_profile->phoneNumberMode == QLatin1String("kestrane_number"))
        number = m_profile->phoneNumber ? m_profile->phoneNumber : (m_credentials ? m_credentials->phoneNumber : std::nullopt);
    else
        number = m_profile->devicePhoneNumber;
    if (!number || number->isEmpty())
        return std::nullopt;
    return PhoneNumberFormatter::display(*number);
}

bool PhoneCoordinator::isDirectInboundRinging() const
{
    return m_activeCall && m_activeCall->direction == CallDirection::inbound && m_activeCall->phase == CallPhase::ringing
        && !m_isBridging && !m_activeCall->connectedAt;
}

void PhoneCoordinator::stopPresenceHeartbeats(bool deletePresence)
{
    // The heartbeats are stopped first, whether or not the presence is then deleted.
    cancel(m_presenceTask);
    if (!deletePresence || m_presenceWithdrawn)
        return;
    // Holds the client and the device id only: it runs on after a stop.
    keep(deletePresenceOnService(&m_api, m_environment.installationID, m_installationId));
}

QCoro::Task<void> PhoneCoordinator::withdrawPresence()
{
    // The flag is set before anything is awaited, so a second call returns at once even while the
    // first request is still running.
    if (!m_isStarted || m_presenceWithdrawn)
        co_return;
    // No heartbeat says "ready" again until the next start.
    m_presenceWithdrawn = true;
    cancel(m_presenceTask);
    const QPointer<PhoneCoordinator> self(this);
    const QPointer<KestraneAPIClient> client(&m_api);
    // Sent for the account signed in now: once its session is gone, or
    // another account's is stored, the request is dropped unsent.
    std::optional<QString> account;
    try {
        account = co_await m_api.accountIdentifier();
    } catch (const std::exception&) {
    }
    // Without a known account nothing is sent, but the presence stays marked as withdrawn until it
    // is resumed or the phone starts again.
    if (!self || !account)
        co_return;
    // The sign-out waits a bounded time: then the request is called off.
    auto withdrawal = std::make_shared<std::stop_source>();
    // Two signals pointing opposite ways: withdrawal calls off the request when time runs out,
    // finished ends the timer when the request is done. With the default 5,000 ms, an answer after
    // 300 ms stops the timer and the request is never cancelled.
    auto finished = std::make_shared<std::stop_source>();
    keep([](KestraneFoundation::Sleeper sleeper, std::chrono::milliseconds limit, std::shared_ptr<std::stop_source> withdrawal,
            std::shared_ptr<std::stop_source> finished) -> QCoro::Task<void> {
        try {
            co_await sleeper(limit, finished->get_token());
        } catch (const std::exception&) {
            co_return;
        }
        if (!finished->stop_requested())
            withdrawal->request_stop();
    }(m_environment.sleeper, m_presenceWithdrawalLimit, withdrawal, finished));
    const KestraneFoundation::RequestContext context{withdrawal->get_token(), account};
    co_await deletePresenceOnService(client, m_environment.installationID, m_installationId, context);
    // Reached on failure and cancellation too, since deletePresenceOnService catches both. Only a
    // local is used here, as the coordinator may have gone during the wait.
    finished->request_stop();
}

// Acts only on a started phone whose presence was withdrawn. Clearing the flag makes a repeated
// call do nothing, so it starts no second heartbeat loop.
void PhoneCoordinator::resumePresence()
{
    if (!m_isStarted || !m_presenceWithdrawn)
        return;
    m_presenceWithdrawn = false;
    startPresenceHeartbeats();
}

// Static and given everything by value, so it does not need the coordinator to exist while it
// runs. A known device id saves the read.
QCoro::Task<void> PhoneCoordinator::deletePresenceOnService(QPointer<KestraneAPIClient> client,
                                                            std::function<QCoro::Task<QString>()> installation,
                                                            std::optional<QString> known,
                                                            KestraneFoundation::RequestContext context)
{
    // The client is held weakly: the application may go while the device id
    // is still being read.
    try {
        QString device;
        // Not in a conditional expression: g++ 12 miscompiles co_await there.
        if (known)
            device = *known;
        else
            device = co_await installation();
        if (!client)
            co_return;
        co_await client->deleteDesktopPresence(device, context);
    } catch (const KestraneFoundation::CancellationError&) {
        // Waited for too long, or the account it was for is no longer signed in.
        qCInfo(KestraneLog::phone(), "Presence withdrawal called off");
    } catch (const std::exception& error) {
        // Best effort: the service drops a stale presence by itself.
        qCWarning(KestraneLog::phone(), "Presence withdrawal failed; error=%s", error.what());
    }
}

} // namespace KestraneMac
