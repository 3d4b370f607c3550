// The conversation's lifecycle: starting, connecting with its deadline, the
// page's events, muting, ending, failing and tearing down.
#include <KestraneMac/Assistant/VoiceAssistantSessionModel.h>

#include <KestraneMac/Assistant/RealtimeVoiceTransport.h>
#include <KestraneMac/Assistant/VoiceRealtimeTransporting.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/NetworkReachability.h>
#include <KestraneMac/Networking/VoiceAssistantAPIProviding.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestranePlatform/ContinuousSleep.h>

#include <QScopeGuard>

namespace KestraneMac {

using KestraneFoundation::Json;

// The live sessions of one conversation that the service may hold open
// without the conversation having connected to them: those still being
// created, and, once the conversation has ended, the page with an answer
// whose channel has not opened yet. The ended conversation hands the page
// over; each such session is closed over its channel as soon as that opens,
// and the page closes once none is left (or at the limit).
struct VoiceAssistantSessionModel::UnconnectedSessions {
    std::shared_ptr<VoiceRealtimeTransporting> transport;
    EventObserver eventObserver;
    int creating = 0;
    // Applied to the page, waiting for its channel to send the close.
    std::optional<QString> awaitingChannel;
    bool handedOver = false;
    bool closed = false;
    // Stops the limit's wait once the page is closed.
    std::stop_source done;
    // Stops the wait for the server's close.
    std::optional<std::stop_source> closeSent;

    void closePage()
    {
        if (closed)
            return;
        closed = true;
        transport->close();
        done.request_stop();
    }
    void closeIfNothingLeft()
    {
        if (handedOver && creating == 0 && !awaitingChannel && !closeSent)
            closePage();
    }
    void answered(const RealtimeSessionResponse& answer)
    {
        if (closed)
            return;
        awaitingChannel = answer.sessionId;
        transport->applyAnswer(answer.answerSdp);
    }
    void handle(const VoiceBridgeEvent& event, const KestraneFoundation::Sleeper& sleeper,
                const std::shared_ptr<UnconnectedSessions>& self)
    {
        using Kind = VoiceBridgeEvent::Kind;
        if (closed)
            return;
        switch (event.kind) {
        case Kind::dataChannelOpen: {
            if (!awaitingChannel)
                return;
            Json close = Json::object();
            close["type"] = "session.close";
            close["event_id"] = (QStringLiteral("close_") + *awaitingChannel).toStdString();
            awaitingChannel.reset();
            if (eventObserver)
                eventObserver(close);
            transport->send(close);
            // As long as an end waits for the server's confirmation; the
            // wait runs to its end on its own and holds nothing but its stop.
            closeSent.emplace();
            static_cast<void>(waitForServerClose(sleeper, self, closeSent->get_token()));
            return;
        }
        case Kind::realtime: {
            const Json parsed = Json::parse(event.data.constBegin(), event.data.constEnd(), nullptr, false);
            if (parsed.is_object() && parsed.value("type", std::string()) == "session.closed")
                closeConfirmed();
            return;
        }
        case Kind::connectionError:
        case Kind::sendError:
            // Nothing more can reach the service over this page.
            closePage();
            return;
        default:
            return;
        }
    }
    void closeConfirmed()
    {
        if (closeSent) {
            closeSent->request_stop();
            closeSent.reset();
        }
        closeIfNothingLeft();
    }
    static QCoro::Task<void> waitForServerClose(KestraneFoundation::Sleeper sleeper,
                                                std::weak_ptr<UnconnectedSessions> sessions, std::stop_token stop)
    {
        try {
            co_await sleeper(endWaitInterval * endWaitChecks, stop);
        } catch (const KestraneFoundation::CancellationError&) {
            co_return;
        }
        const auto held = sessions.lock();
        if (held && !stop.stop_requested())
            held->closeConfirmed();
    }
};

VoiceAssistantSessionModel::VoiceAssistantSessionModel(QString threadID, VoiceAssistantAPIProviding& apiClient,
                                                       std::unique_ptr<VoiceRealtimeTransporting> transport,
                                                       EventObserver eventObserver, Timings timings,
                                                       std::optional<QString> accountID, Environment environment,
                                                       QObject* parent)
    : QObject(parent)
    , m_threadID(std::move(threadID))
    , m_apiClient(apiClient)
    , m_clientLifetime(apiClient.lifetime())
    , m_transport(transport ? std::shared_ptr<VoiceRealtimeTransporting>(std::move(transport))
                            : std::make_shared<RealtimeVoiceTransport>())
    , m_eventObserver(std::move(eventObserver))
    , m_timings(timings)
    , m_accountID(std::move(accountID))
    , m_environment(std::move(environment))
{
    if (!m_environment.clock)
        m_environment.clock = KestraneFoundation::systemClock();
    if (!m_environment.sleeper)
        m_environment.sleeper = KestranePlatform::continuousSleeper();
    if (!m_environment.uuids)
        m_environment.uuids = KestraneFoundation::systemUUIDSource();
    m_unconnected = std::make_shared<UnconnectedSessions>();
    m_unconnected->transport = m_transport;
    m_unconnected->eventObserver = m_eventObserver;
    // A page missing from the resources fails the model here.
    const QPointer<VoiceAssistantSessionModel> self(this);
    m_transport->setOnEvent([self](const VoiceBridgeEvent& event) {
        if (self)
            self->handleBridgeEvent(event);
    });
}

std::unique_ptr<VoiceAssistantSessionModel> VoiceAssistantSessionModel::make(const VoiceAssistantSessionSettings& settings)
{
    Timings timings;
    timings.toolCompletionGracePeriod = settings.toolCompletionGracePeriod.value_or(timings.toolCompletionGracePeriod);
    timings.toolExecutionTimeout = settings.toolExecutionTimeout.value_or(timings.toolExecutionTimeout);
    timings.responseSilenceTimeout = settings.responseSilenceTimeout.value_or(timings.responseSilenceTimeout);
    timings.recoveryRestartDelay = settings.recoveryRestartDelay.value_or(timings.recoveryRestartDelay);
    timings.toolContinuationTimeout = settings.toolContinuationTimeout.value_or(timings.toolContinuationTimeout);
    return std::make_unique<VoiceAssistantSessionModel>(settings.threadID, *settings.api, nullptr, EventObserver(), timings,
                                                        settings.accountID);
}

VoiceAssistantSessionModel::~VoiceAssistantSessionModel()
{
    // Timers end with the model; saves go on with what they captured.
    m_lifetime.request_stop();
    for (auto* task : {&m_timeoutTask, &m_toolRecoveryTask, &m_toolContinuationDeadlineTask}) {
        if (*task)
            (*task)->request_stop();
    }
    // A page handed over goes on closing what the service created.
    if (m_unconnected->handedOver && !m_unconnected->closed) {
        const std::weak_ptr<UnconnectedSessions> weak = m_unconnected;
        m_transport->setOnEvent([weak, sleeper = m_environment.sleeper](const VoiceBridgeEvent& event) {
            if (const auto sessions = weak.lock())
                sessions->handle(event, sleeper, sessions);
        });
    } else {
        m_transport->setOnEvent({});
    }
}

void VoiceAssistantSessionModel::setState(VoiceAssistantState state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void VoiceAssistantSessionModel::setApproval(std::optional<VoiceToolApproval> approval)
{
    if (m_approval == approval)
        return;
    m_approval = std::move(approval);
    emit approvalChanged();
}

void VoiceAssistantSessionModel::setMuted(bool muted)
{
    if (m_isMuted == muted)
        return;
    m_isMuted = muted;
    emit isMutedChanged();
}

void VoiceAssistantSessionModel::setCanRetry(bool canRetry)
{
    if (m_canRetry == canRetry)
        return;
    m_canRetry = canRetry;
    emit canRetryChanged();
}

QString VoiceAssistantSessionModel::newUUID() const
{
    return KestraneFoundation::upperUUIDString(m_environment.uuids());
}

void VoiceAssistantSessionModel::sendClose()
{
    Json close = Json::object();
    close["type"] = "session.close";
    close["event_id"] = (QStringLiteral("close_") + (m_sessionID ? *m_sessionID : newUUID())).toStdString();
    sendClientEvent(close);
}

void VoiceAssistantSessionModel::sendClientEvent(const Json& event)
{
    if (m_eventObserver)
        m_eventObserver(event);
    m_transport->send(event);
}

void VoiceAssistantSessionModel::start()
{
    // A model that already ended or failed (its page missing, or ended by
    // navigation before its sheet showed) never connects.
    if (m_didStart || !isActive())
        return;
    m_didStart = true;
    setState(VoiceAssistantState::connecting());
    setCanRetry(false);
    m_startedAt = m_environment.clock();
    m_didTearDown = false;
    qCInfo(KestraneLog::assistant()) << "Assistant voice session starting";
    startNetworkMonitoring();
    if (!isActive())
        return;
    m_transport->start();
}

void VoiceAssistantSessionModel::startNetworkMonitoring()
{
    if (!m_environment.reachability) {
        m_environment.reachability = std::make_shared<NetworkReachability>();
        m_environment.reachability->start();
    }
    m_monitoringNetwork = true;
    connect(m_environment.reachability.get(), &NetworkReachability::isOnlineChanged, this,
            &VoiceAssistantSessionModel::networkPathChanged);
    // The current path is the first report.
    networkPathChanged(m_environment.reachability->isOnline());
}

void VoiceAssistantSessionModel::networkPathChanged(bool online)
{
    if (online || !m_monitoringNetwork || !isActive())
        return;
    keep(end(QStringLiteral("network")));
}

void VoiceAssistantSessionModel::handleBridgeEvent(const VoiceBridgeEvent& event)
{
    using Kind = VoiceBridgeEvent::Kind;
    if (m_unconnected->handedOver) {
        m_unconnected->handle(event, m_environment.sleeper, m_unconnected);
        return;
    }
    switch (event.kind) {
    case Kind::offer:
        // An offer the page made for a conversation that ended, or is being
        // ended, opens nothing on the service.
        if (!isActive() || m_requestedEndReason)
            return;
        if (event.text.trimmed().startsWith(QStringLiteral("v=0")))
            keep(createRealtimeSession(event.text));
        else
            fail(QStringLiteral("Kestrane could not start voice mode. Please try again."));
        return;
    case Kind::realtime:
        handleData(event.data);
        return;
    case Kind::connectionError:
        fail(QStringLiteral("The voice connection ended. Please try again."));
        return;
    case Kind::dataChannelOpen:
        // A conversation being ended sends its close over the channel that
        // has just opened: the close sent before it could not go out.
        m_channelOpen = true;
        if (isActive() && m_requestedEndReason) {
            sendClose();
            return;
        }
        if (isActive())
            setState(VoiceAssistantState::connecting());
        return;
    case Kind::mediaError:
        fail(QStringLiteral("Microphone access is unavailable. Check System Settings and try again."));
        return;
    case Kind::sendError:
        // The close of a conversation being ended could not reach the server
        // (its channel never opened): it ends all the same.
        if (m_requestedEndReason)
            return;
        fail(QStringLiteral("Kestrane could not continue the voice conversation. Please try again."));
        return;
    case Kind::ready:
    case Kind::muteState:
    case Kind::connectionState:
    case Kind::closed:
        return;
    }
}

QCoro::Task<void> VoiceAssistantSessionModel::createRealtimeSession(QString offerSDP)
{
    const QPointer<VoiceAssistantSessionModel> self(this);
    if (m_clientLifetime.stop_requested())
        co_return;
    // Held by the request, which may outlive the model: a session the
    // service created after the conversation ended is closed all the same.
    const std::shared_ptr<UnconnectedSessions> unconnected = m_unconnected;
    ++unconnected->creating;
    std::optional<RealtimeSessionResponse> answer;
    std::optional<QString> failure;
    try {
        auto creating = m_apiClient.agentCreateLiveSession(m_threadID, offerSDP);
        answer = co_await std::move(creating);
    } catch (const KestraneAPIError& error) {
        failure = error.errorDescription();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    --unconnected->creating;
    if (!answer) {
        if (self)
            fail(*failure);
        unconnected->closeIfNothingLeft();
        co_return;
    }
    if (!self || !isActive()) {
        // Ended meanwhile: a page handed over connects it only to close it;
        // a failed conversation's page is closed already.
        if (unconnected->handedOver)
            unconnected->answered(*answer);
        unconnected->closeIfNothingLeft();
        co_return;
    }
    if (m_requestedEndReason) {
        // The user ended the conversation while the service created this
        // live session: it is connected only to be closed, once its channel
        // opens, during the end's wait or after it.
        m_sessionID = answer->sessionId;
        m_channelOpen = false;
        m_transport->applyAnswer(answer->answerSdp);
        co_return;
    }
    m_sessionID = answer->sessionId;
    // A limit that is not positive would end the conversation at once.
    if (answer->maxDurationSeconds > 0)
        m_maxDurationSeconds = answer->maxDurationSeconds;
    m_channelOpen = false;
    m_transport->applyAnswer(answer->answerSdp);
    if (!m_didReceiveSessionStarted && isActive())
        startConnectDeadline();
}

QCoro::Task<void> VoiceAssistantSessionModel::runTimer(std::chrono::milliseconds duration, std::stop_token stop,
                                                       bool connecting)
{
    const QPointer<VoiceAssistantSessionModel> self(this);
    const KestraneFoundation::Sleeper sleeper = m_environment.sleeper;
    try {
        co_await sleeper(duration, stop);
    } catch (const KestraneFoundation::CancellationError&) {
        co_return;
    }
    if (stop.stop_requested() || !self)
        co_return;
    if (connecting) {
        fail(QStringLiteral("Voice mode could not finish connecting. Please try again."));
        co_return;
    }
    co_await end(QStringLiteral("timeout"));
}

void VoiceAssistantSessionModel::startConnectDeadline()
{
    if (m_timeoutTask)
        m_timeoutTask->request_stop();
    m_timeoutTask.emplace();
    keep(runTimer(connectDeadline, m_timeoutTask->get_token(), true));
}

void VoiceAssistantSessionModel::startMaxDurationTimer()
{
    if (m_timeoutTask)
        m_timeoutTask->request_stop();
    m_timeoutTask.emplace();
    keep(runTimer(std::chrono::seconds(m_maxDurationSeconds), m_timeoutTask->get_token(), false));
}

void VoiceAssistantSessionModel::toggleMute()
{
    if (!isActive())
        return;
    setMuted(!m_isMuted);
    m_transport->setMuted(m_isMuted || m_approval.has_value());
}

QCoro::Task<void> VoiceAssistantSessionModel::end(QString reason)
{
    if (!isActive())
        co_return;
    const QPointer<VoiceAssistantSessionModel> self(this);
    m_transport->setMuted(true);
    // The microphone goes with the end, whatever is still to close: the page
    // may stay a while for a live session the service is still creating.
    m_transport->releaseMicrophone();
    if (reason != QLatin1String("server") && !m_requestedEndReason) {
        m_requestedEndReason = reason;
        // A card left up could decide nothing now.
        m_pendingLiveToolCall.reset();
        setApproval(std::nullopt);
        sendClose();
        const KestraneFoundation::Sleeper sleeper = m_environment.sleeper;
        const std::stop_token stop = m_lifetime.get_token();
        // At most endWaitChecks waits for the server's close. A live session
        // still being created is not waited for: what the service creates is
        // closed once it answers, after the end if need be.
        for (int check = 0; check < endWaitChecks; ++check) {
            if (!self)
                co_return;
            // Another end (the server's close, a lost network) may have
            // finished the conversation meanwhile.
            if (!isActive() || m_didReceiveSessionClosed || stop.stop_requested())
                break;
            try {
                co_await sleeper(endWaitInterval, stop);
            } catch (const KestraneFoundation::CancellationError&) {
            }
        }
        if (!self)
            co_return;
    }
    const QString finishing = m_requestedEndReason ? *m_requestedEndReason : reason;
    if (!finish(finishing))
        co_return;
    // Signing out does not wait for the saves; bound to the account, they
    // stop once it is gone.
    if (finishing == QLatin1String("logout"))
        co_return;
    co_await savesFinished();
}

bool VoiceAssistantSessionModel::finish(const QString& reason)
{
    if (!isActive())
        return false;
    finalizeLiveTranscript();
    tearDown(true);
    // Every save is under way before anyone hears of the end, so that
    // whoever reloads the thread then can wait for them.
    persistReadyPairs();
    persistAbandonedUsers();
    setState(VoiceAssistantState::ended());
    setCanRetry(reason != QLatin1String("user"));
    const qint64 durationMS = m_startedAt ? m_startedAt->msecsTo(m_environment.clock()) : 0;
    qCInfo(KestraneLog::assistant()).noquote()
        << QStringLiteral("Assistant voice session ended; reason=%1 duration_ms=%2").arg(reason).arg(durationMS);
    return true;
}

void VoiceAssistantSessionModel::fail(const QString& message)
{
    if (!isActive())
        return;
    // A conversation the user is ending ends as asked, also when the live
    // session it waits for to close fails instead.
    if (m_requestedEndReason) {
        finish(*m_requestedEndReason);
        return;
    }
    tearDown();
    persistAbandonedUsers();
    setState(VoiceAssistantState::failed(message));
    setCanRetry(true);
    qCCritical(KestraneLog::assistant()) << "Assistant voice session failed";
}

void VoiceAssistantSessionModel::tearDown(bool closeUnconnected)
{
    if (m_didTearDown)
        return;
    m_didTearDown = true;
    // A card or a tool call left waiting would let a decision revive the
    // conversation.
    m_pendingLiveToolCall.reset();
    setApproval(std::nullopt);
    cancelToolRecovery();
    cancelToolContinuationDeadline();
    if (m_timeoutTask) {
        m_timeoutTask->request_stop();
        m_timeoutTask.reset();
    }
    if (m_monitoringNetwork && m_environment.reachability)
        disconnect(m_environment.reachability.get(), nullptr, this, nullptr);
    m_monitoringNetwork = false;
    UnconnectedSessions& unconnected = *m_unconnected;
    const bool awaitingChannel = m_sessionID && !m_channelOpen;
    if (!closeUnconnected || (unconnected.creating == 0 && !awaitingChannel)) {
        unconnected.closed = true;
        m_transport->close();
        return;
    }
    // The page's events go to what closes them from now on.
    unconnected.handedOver = true;
    if (awaitingChannel)
        unconnected.awaitingChannel = m_sessionID;
    keep(closeWhenAnswered(m_unconnected, m_environment.sleeper));
}

QCoro::Task<void> VoiceAssistantSessionModel::closeWhenAnswered(std::shared_ptr<UnconnectedSessions> sessions,
                                                               KestraneFoundation::Sleeper sleeper)
{
    try {
        co_await sleeper(unconnectedCloseLimit, sessions->done.get_token());
    } catch (const KestraneFoundation::CancellationError&) {
    }
    sessions->closePage();
}

void VoiceAssistantSessionModel::handleAppBackgrounding()
{
    if (isActive())
        qCInfo(KestraneLog::assistant()) << "Assistant voice app became inactive";
}

void VoiceAssistantSessionModel::handleCallOrCaptureStarted()
{
    keep(end(QStringLiteral("interrupted")));
}

} // namespace KestraneMac
