// Start, stop, readiness and contacts of the phone.

#include <KestraneMac/Phone/PhoneCoordinator.h>

#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Phone/CallBridgeEngine.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneFoundation/Cancellation.h>

#include <QPointer>

namespace KestraneMac {

namespace {

// The pointer must hold an exception, since rethrowing a null one is undefined; refreshReadiness()
// tests it beforehand. Types not derived from std::exception give a fixed text.
QString phoneSessionErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

// Launches contacts, connection, readiness and polling side by side and returns without waiting,
// so a failure of one does not hold up the others. A second call while started does nothing.
void PhoneCoordinator::start()
{
    if (m_isStarted)
        return;
    // Set before connecting, because startPresenceHeartbeats() ignores a connected event while the
    // phone is not started.
    setIsStarted(true);
    m_presenceWithdrawn = false;
    keep(refreshContacts());
    keep([](PhoneCoordinator* self) -> QCoro::Task<void> { co_await self->connectIfNeeded(); }(this));
    keep(refreshReadiness());
    startPendingCallPolling();
}

// Ends the session and clears what belongs to its account. It does not wait for running
// coroutines; they notice the new generation when they resume.
void PhoneCoordinator::stop()
{
    // Read before the flag is cleared, since stopPresenceHeartbeats() below is told whether the
    // phone had been running.
    const bool wasStarted = m_isStarted;
    // Raised first, so whatever resumes from here on sees a different number, say 5 where it had
    // noted 4, and drops its result.
    ++m_sessionGeneration;
    setIsStarted(false);
    cancel(m_pollTask);
    stopPresenceHeartbeats(wasStarted);
    m_presenceWithdrawn = false;
    cancel(m_bridgeTimeoutTask);
    cancel(m_dialWatchdogTask);
    // A take-over still asking for its transfer is called off too: its
    // failure then finds the phone stopped and neither shows nor sends anything.
    cancel(m_bridgeReadyRequestTask);
    // The hangup goes first, while the page still has its connection to end the call over.
    m_engine->send(QStringLiteral("hangup"));
    m_engine->send(QStringLiteral("disconnect"));
    if (m_isBridging)
        disarmAutoAnswer();
    setActiveCall(std::nullopt);
    setPendingIncomingCall(std::nullopt);
    setIsBridging(false);
    // An alert of the session that ended is not shown on the sign-in screen
    // or to the next account.
    setCallErrorMessage(std::nullopt);
    setContacts({});
    setCredentials(std::nullopt);
    setReadiness(std::nullopt);
    if (m_profileRefresh)
        m_profileRefresh->stop.request_stop();
    m_profileRefresh.reset();
    if (m_readinessRefresh)
        m_readinessRefresh->stop.request_stop();
    m_readinessRefresh.reset();
    setProfile(std::nullopt);
    m_profileFreshAt.reset();
    if (onProfileChanged)
        onProfileChanged(std::nullopt);
    // Calls seen in this session must not count as already seen in the next one.
    m_seenPendingCallIds.clear();
    m_lastHeartbeatAt.reset();
    m_heartbeatSocketOpen = false;
    endCallActivity();
    // Callers still suspended in connectIfNeeded() get false now instead of waiting for their time
    // limit. The generation has already changed, so makeCall() stays silent about it.
    resumeConnectionWaiters(false);
}

// Concurrent callers share one request: the first creates the fetch, later ones find it in
// m_readinessRefresh and wait for the same result.
QCoro::Task<void> PhoneCoordinator::refreshReadiness()
{
    const qint64 generation = m_sessionGeneration;
    auto fetch = m_readinessRefresh;
    if (!fetch) {
        fetch = std::make_shared<SharedFetch<TelnyxReadiness>>();
        fetch->id = m_environment.uuids();
        m_readinessRefresh = fetch;
        std::function<QCoro::Task<QString>()> device = m_environment.installationID;
        // An installation id that is already known is wrapped in a ready task, so the coroutine
        // below handles both cases alike.
        if (m_installationId)
            device = [known = *m_installationId]() -> QCoro::Task<QString> { co_return known; };
        keep([](std::shared_ptr<SharedFetch<TelnyxReadiness>> fetch, QPointer<KestraneAPIClient> api,
                std::function<QCoro::Task<QString>()> device, QPointer<PhoneCoordinator> context) -> QCoro::Task<void> {
            try {
                const QString id = co_await device();
                // Thrown into the handler below, so the fetch still ends up done with an error and
                // its waiters are released.
                if (!api)
                    throw KestraneFoundation::CancellationError();
                const KestraneFoundation::RequestContext context{fetch->stop.get_token(), std::nullopt};
                fetch->value = co_await api->telnyxReadiness(id, context);
            } catch (...) {
                fetch->error = std::current_exception();
            }
            // Set before the wake-up and on failure too. A caller that comes later sees it and
            // does not wait for a wake-up that has already happened.
            fetch->done = true;
            if (context)
                fetch->waiters.wakeAll(context);
        }(fetch, QPointer<KestraneAPIClient>(&m_api), std::move(device), this));
    }
    if (!fetch->done) {
        auto waiting = fetch->waiters.wait();
        co_await waiting;
    }
    // Only this fetch is removed. After a stop and a restart the member may hold a newer one,
    // which must stay shared.
    if (m_readinessRefresh && m_readinessRefresh->id == fetch->id)
        m_readinessRefresh.reset();
    // A result from before a stop must not fill in the readiness that stop() has just cleared.
    if (generation != m_sessionGeneration)
        co_return;
    if (fetch->error) {
        qCCritical(KestraneLog::phone(), "Readiness check failed; error=%s", qUtf8Printable(phoneSessionErrorText(fetch->error)));
        co_return;
    }
    // Without an error the value was set, since the fetch stores one or the other before it is
    // done.
    setReadiness(*fetch->value);
}

// Asks for at most 200 contacts and replaces the whole list on success. After a failure the old
// list stays, and cancellation is not logged.
QCoro::Task<void> PhoneCoordinator::refreshContacts(std::stop_token stop)
{
    const qint64 generation = m_sessionGeneration;
    QPointer<PhoneCoordinator> self(this);
    try {
        const KestraneFoundation::RequestContext context{stop, std::nullopt};
        auto contacts = co_await m_api.listContacts(200, context);
        // A list that arrives after a stop belongs to the session that ended.
        if (self && generation == self->m_sessionGeneration && !stop.stop_requested())
            self->setContacts(std::move(contacts));
    } catch (const KestraneFoundation::CancellationError&) {
    } catch (const std::exception& error) {
        if (self && !stop.stop_requested())
            qCCritical(KestraneLog::phone(), "Contact refresh failed; error=%s", error.what());
    }
}

} // namespace KestraneMac
