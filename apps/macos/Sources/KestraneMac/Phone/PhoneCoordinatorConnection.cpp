// The call page's connection, its reports and the presence heartbeat.

#include <KestraneMac/Phone/PhoneCoordinator.h>

#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Phone/CallBridgeEngine.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneFoundation/Cancellation.h>

#include <QPointer>

#include <algorithm>

namespace KestraneMac {

using KestraneFoundation::CancellationError;

// A connected state alone is not enough: the page must also have reported an open socket and a
// recent heartbeat, so a page that has gone quiet stops counting as live without any event saying
// so.
bool PhoneCoordinator::isConnectionLive() const
{
    // The null test on the heartbeat time must come before it is read. A heartbeat exactly as old
    // as the window still counts as live.
    return m_connectionState.kind == TelnyxConnectionState::Kind::connected && m_heartbeatSocketOpen && m_lastHeartbeatAt
        && m_lastHeartbeatAt->msecsTo(now()) <= livenessWindow.count();
}

// Resolves to true only once the connection is live. A caller that finds a login already under way
// skips the credential fetch and joins the waiters. The coordinator can be destroyed or stopped
// during any suspension, hence the checks after each one.
QCoro::Task<bool> PhoneCoordinator::connectIfNeeded()
{
    if (isConnectionLive())
        co_return true;
    QPointer<PhoneCoordinator> self(this);
    if (m_connectionState.kind != TelnyxConnectionState::Kind::connecting) {
        // Taken before the first suspension and compared afterwards. If this is 4 and stop() makes
        // it 5 during the fetch, the credentials are dropped.
        const qint64 generation = m_sessionGeneration;
        std::optional<TelnyxCredentials> fetched;
        try {
            const QString device = co_await installationID();
            if (!self)
                co_return false;
            fetched = co_await m_api.telnyxCredentials(device);
        } catch (const std::exception& error) {
            if (!self)
                co_return false;
            qCCritical(KestraneLog::phone(), "Telnyx credential fetch failed; error=%s", error.what());
            co_return false;
        }
        // Credentials that arrive after a stop do not log the page in.
        if (!self || generation != m_sessionGeneration)
            co_return false;
        setCredentials(fetched);
        // Commands can be answered before connect() returns. With 2 failures before and 3 after,
        // the idle or error event has already been handled, and a waiter added now would have
        // missed it.
        const quint64 failuresBefore = m_connectionFailures;
        m_engine->connect(fetched->sipUsername, fetched->sipPassword);
        // The page answered the command at once with a failure (it is missing).
        if (m_connectionFailures != failuresBefore)
            co_return false;
    }
    // The engine may equally have reported success within the call, in which case there is nothing
    // to wait for.
    if (isConnectionLive())
        co_return true;

    auto waiter = std::make_shared<ConnectionWaiter>();
    m_connectionWaiters.push_back(waiter);
    // A page that never settles does not hold its callers for ever.
    keep([](std::weak_ptr<ConnectionWaiter> weak, KestraneFoundation::Sleeper sleeper, std::stop_token stop,
            QPointer<PhoneCoordinator> self) -> QCoro::Task<void> {
        try {
            co_await sleeper(connectionWaitLimit, stop);
        } catch (const std::exception&) {
            co_return;
        }
        // The timer holds the waiter weakly, so it does not prolong its life. A result already set
        // means a connection event won the race, and that result stands.
        auto waiter = weak.lock();
        if (!self || !waiter || waiter->result)
            co_return;
        // Taken off the list first, so a later connection event does not settle this waiter a
        // second time.
        std::erase(self->m_connectionWaiters, waiter);
        waiter->result = false;
        waiter->wake.wakeAll(self);
    }(waiter, m_environment.sleeper, waiter->timeout.get_token(), self));
    // Waiting after the result is set would miss the wake-up, which is sent once.
    if (!waiter->result) {
        auto waiting = waiter->wake.wait();
        co_await waiting;
    }
    // Ends the timer of a waiter that was settled by an event; after a timeout this changes
    // nothing.
    waiter->timeout.request_stop();
    co_return waiter->result.value_or(false);
}

// Settles the callers suspended in connectIfNeeded() with one answer: true on a connected event,
// false on idle, error or stop().
void PhoneCoordinator::resumeConnectionWaiters(bool connected)
{
    // The list is emptied before anyone is woken. A resumed caller that connects again adds its
    // waiter to the fresh list, not to the one being walked.
    const auto waiters = std::exchange(m_connectionWaiters, {});
    for (const auto& waiter : waiters) {
        waiter->result = connected;
        waiter->timeout.request_stop();
        waiter->wake.wakeAll(this);
    }
}

// Turns page events into coordinator state. Connection events also settle the waiters and drive
// the presence loop; call updates go on to apply().
void PhoneCoordinator::handle(const TelnyxBridgeEvent& event)
{
    using Event = TelnyxBridgeEvent;
    using Kind = TelnyxConnectionState::Kind;
    if (const auto* connection = std::get_if<Event::Connection>(&event.payload)) {
        setConnectionState(connection->state);
        switch (connection->state.kind) {
        // Not settled yet, so the waiters stay suspended until a final state or their own time
        // limit.
        case Kind::connecting:
        case Kind::reconnecting:
            break;
        case Kind::connected:
            // Being connected counts as the first heartbeat. Both fields must be set before the
            // calls below, since startPresenceHeartbeats() returns early unless isConnectionLive()
            // holds.
            m_lastHeartbeatAt = now();
            m_heartbeatSocketOpen = true;
            resumeConnectionWaiters(true);
            startPresenceHeartbeats();
            break;
        case Kind::idle:
        case Kind::error:
            // This is the counter connectIfNeeded() compares around its connect command to notice
            // an immediate failure.
            ++m_connectionFailures;
            m_lastHeartbeatAt.reset();
            m_heartbeatSocketOpen = false;
            resumeConnectionWaiters(false);
            // The page reports the disconnect a stop asked for after the
            // stop: the presence then is withdrawn or its session gone.
            stopPresenceHeartbeats(m_isStarted);
            break;
        }
    } else if (const auto* update = std::get_if<Event::CallUpdate>(&event.payload)) {
        apply(update->update);
    } else if (const auto* mute = std::get_if<Event::MuteState>(&event.payload)) {
        // The page's report is what changes the shown mute state; toggleMute() only sends the
        // request. Without a call the report is dropped.
        if (m_activeCall) {
            auto call = *m_activeCall;
            call.isMuted = mute->isMuted;
            setActiveCall(call);
        }
    } else if (const auto* error = std::get_if<Event::CallError>(&event.payload)) {
        qCCritical(KestraneLog::phone(), "Call error from bridge; reason=%s", qUtf8Printable(error->reason));
        // Must precede clearCall(), which resets the bridging flag tested here.
        if (m_isBridging)
            disarmAutoAnswer();
        clearCall();
        if (error->reason == QLatin1String("not_connected")) {
            // The state and heartbeat are reset before reconnecting. Otherwise connectIfNeeded()
            // could still see a live connection and return, or see one connecting and merely wait,
            // instead of logging in again.
            setConnectionState(TelnyxConnectionState::idle());
            m_lastHeartbeatAt.reset();
            m_heartbeatSocketOpen = false;
            setCallErrorMessage(QStringLiteral("Phone connection was asleep — reconnecting. Please try your call again."));
            keep([](PhoneCoordinator* self) -> QCoro::Task<void> { co_await self->connectIfNeeded(); }(this));
        } else {
            setCallErrorMessage(QStringLiteral("Call failed — please try again."));
        }
    } else if (const auto* heartbeat = std::get_if<Event::Heartbeat>(&event.payload)) {
        m_lastHeartbeatAt = now();
        // A heartbeat with a closed socket makes the connection not live at once, however fresh
        // its time is.
        m_heartbeatSocketOpen = heartbeat->socketOpen;
    } else if (std::holds_alternative<Event::UserMediaError>(event.payload)) {
        setCallErrorMessage(QStringLiteral("Can't start call — microphone access is required."));
        if (m_isBridging)
            disarmAutoAnswer();
        clearCall();
    }
}

// Called on each connected event. Needs a started phone, a presence that is not withdrawn and a
// live connection; otherwise it leaves things as they are.
void PhoneCoordinator::startPresenceHeartbeats()
{
    if (!m_isStarted || m_presenceWithdrawn || !isConnectionLive())
        return;
    // A reconnect replaces the previous loop, so two loops do not report side by side.
    cancel(m_presenceTask);
    QPointer<PhoneCoordinator> self(this);
    m_presenceTask = startCancellable([self](std::stop_token stop) { return self->presenceLoop(stop); });
}

// Reports "ready", sleeps one period and repeats. The loop ends by itself when the phone stops or
// the connection is no longer live, and the next connected event starts another.
QCoro::Task<void> PhoneCoordinator::presenceLoop(std::stop_token stop)
{
    QPointer<PhoneCoordinator> self(this);
    for (;;) {
        if (stop.stop_requested() || !self || !m_isStarted || !isConnectionLive())
            co_return;
        try {
            const QString device = co_await installationID();
            if (!self)
                co_return;
            DesktopPresenceRequest presence{device, KestraneAPIClient::appVersion(), KestraneAPIClient::buildNumber(),
                                            QStringLiteral("ready")};
            const KestraneFoundation::RequestContext context{stop, std::nullopt};
            co_await m_api.updateDesktopPresence(std::move(presence), context);
        } catch (const CancellationError&) {
            // Cancellation ends the loop quietly. Other failures are logged and the loop carries
            // on, so one failed report costs one period, not the presence.
            co_return;
        } catch (const std::exception& error) {
            if (!self || stop.stop_requested())
                co_return;
            qCCritical(KestraneLog::phone(), "Desktop presence heartbeat failed; error=%s", error.what());
        }
        if (!self || stop.stop_requested())
            co_return;
        co_await m_environment.sleeper(presencePeriod, stop);
    }
}

} // namespace KestraneMac
