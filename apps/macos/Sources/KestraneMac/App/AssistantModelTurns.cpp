// The assistant surface's turns: sending, reading a turn's events, the
// timeline built from the service's view, approvals, continuations and the
// run of a conversation started from a note.
#include <KestraneMac/App/AssistantModel.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Models/AgentRuns.h>
#include <KestraneMac/Models/AgentToolCards.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneDocuments/Support/LifecycleTask.h>

#include <KestraneFoundation/Cancellation.h>

#include <QPointer>

#include <stop_token>

namespace KestraneMac {

using KestraneFoundation::CancellationError;


void AssistantModel::showFailure(const std::exception_ptr& error)
{
    // A cancelled operation was abandoned, not failed: it shows nothing.
    if (!KestraneFoundation::isCancellation(error))
        setErrorMessage(MacAppModel::describeError(error));
}

// ---- Timeline

void AssistantModel::publish()
{
    // The signal depends on publishInto's result, so callers can publish after every timeline step
    // without announcing each one.
    if (m_timeline.publishInto(m_entries))
        emit entriesChanged();
}

void AssistantModel::render(const AgentThreadView& view)
{
    m_timeline.render(view);
    // The sequence belongs to the events of the turn being read. Once the service's view has
    // replaced the timeline, the next read starts again from 0.
    m_lastSequence = 0;
    publish();
}

void AssistantModel::upsert(const AgentThreadSummary& summary)
{
    // The change is made on a copy, so m_threads itself is replaced only through setThreads.
    std::vector<AgentThreadSummary> threads = m_threads;
    upsertThread(threads, summary);
    setThreads(std::move(threads));
}

void AssistantModel::cachePreview(const AgentThreadView& view)
{
    // A view that yields no preview leaves the cached one in place.
    if (const auto preview = threadPreview(view))
        setPreview(view.thread.id, *preview);
}

// Loads a thread and draws it if it is still wanted, then refreshes the thread list. A changed
// account ends in CancellationError, while a load that was merely overtaken returns normally, so
// callers don't treat it as a failure.
QCoro::Task<void> AssistantModel::showThread(QString threadID)
{
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    // Of two loads that overlap, the later one is drawn even when the
    // earlier one's older answer arrives last.
    const std::uint64_t load = ++m_threadLoads;
    auto fetching = m_api.agentGetThread(threadID, {m_accountStop.get_token(), std::nullopt});
    const AgentThreadView view = co_await std::move(fetching);
    if (!isCurrent(self, account))
        throw CancellationError();
    // With loads 5 and 6 under way, m_threadLoads is 6, so the answer to load 5 is dropped
    // whenever it arrives. The selection is compared as well, because it can move without a new
    // load.
    if (load != m_threadLoads || m_selectedThreadID != threadID)
        co_return;
    render(view);
    upsert(view.thread);
    cachePreview(view);
    auto listing = refreshThreads();
    co_await std::move(listing);
}

// Plays the turn's live events into the timeline first, then replaces the result with the
// service's own view. The thread id is copied for the first step and moved only into the second.
QCoro::Task<void> AssistantModel::readTurnAndShowThread(QString threadID, QString turnID)
{
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    {
        auto reading = consume(threadID, std::move(turnID));
        co_await std::move(reading);
    }
    if (!isCurrent(self, account))
        throw CancellationError();
    auto showing = showThread(std::move(threadID));
    co_await std::move(showing);
}

// ---- Sending

QCoro::Task<bool> AssistantModel::send(QString text, QString idempotencyKey)
{
    // False means that nothing was taken: the text was blank, or the surface was busy or waiting
    // on a continuation. Once past this check the result is true even when the run fails, and the
    // failure is shown through the error message instead.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || isBusy() || hasPendingContinuation())
        co_return false;
    setErrorMessage(std::nullopt);
    // Raised before the first co_await, so that the surface already counts as streaming whenever
    // other code gets to run.
    setIsStreaming(true);
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and dealt
    // with after the try block.
    std::exception_ptr failure;
    try {
        QString threadID;
        if (m_selectedThreadID) {
            threadID = *m_selectedThreadID;
        } else {
            auto creating = m_api.agentCreateThread(m_surface.threadSource, m_surface.privateToMeeting,
                                                    {m_accountStop.get_token(), std::nullopt});
            const AgentThreadSummary created = co_await std::move(creating);
            // Each co_await may outlast the model or the account it began with. From here on no
            // member may be touched until isCurrent has confirmed both, and a stale send leaves
            // the streaming flag alone.
            if (!isCurrent(self, account))
                co_return true;
            threadID = created.id;
            // The first message of a new chat creates its thread. It is selected at once, so if
            // starting the run fails, the next send reuses this thread instead of creating
            // another.
            setSelectedThreadID(threadID);
            upsert(created);
            storeSelection(threadID);
        }
        setPreview(threadID, trimmed);
        // The user's text appears before the service has answered. The view rendered after the
        // turn replaces this provisional timeline.
        m_timeline.storeOptimisticMessage(trimmed);
        publish();

        auto starting = m_api.agentStartRun(threadID, trimmed, idempotencyKey);
        const AgentStartRunResponse run = co_await std::move(starting);
        if (!isCurrent(self, account))
            co_return true;
        {
            auto reading = consume(threadID, run.turnId);
            co_await std::move(reading);
        }
        if (!isCurrent(self, account))
            co_return true;
        auto fetching = m_api.agentGetThread(threadID, {m_accountStop.get_token(), std::nullopt});
        const AgentThreadView view = co_await std::move(fetching);
        if (!isCurrent(self, account))
            co_return true;
        // If the user has moved to another thread meanwhile, that thread's timeline must not be
        // overwritten with this one's view.
        if (m_selectedThreadID == threadID) {
            render(view);
            upsert(view.thread);
            cachePreview(view);
            auto listing = refreshThreads();
            co_await std::move(listing);
            if (!isCurrent(self, account))
                co_return true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isCurrent(self, account))
        co_return true;
    if (failure)
        showFailure(failure);
    setIsStreaming(false);
    co_return true;
}

// Reads one turn's events into the timeline until the turn completes or fails, or the stream ends.
// A requested stop or a changed account throws CancellationError, so callers can tell an abandoned
// read from a finished one.
QCoro::Task<void> AssistantModel::consume(QString threadID, QString turnID, std::stop_token stop)
{
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    // Declared before the two stop callbacks on purpose: locals are destroyed in reverse order, so
    // both callbacks are unregistered before the stream they point to is freed. The last sequence
    // tells the stream where to resume.
    const std::unique_ptr<AgentEventStream::Events> events =
        m_stream.events(std::move(threadID), turnID, m_lastSequence);
    AgentEventStream::Events* reading = events.get();
    // A cancelled follow, and a reset, stop waiting for the network at once.
    const std::stop_callback leave(stop, [reading] { reading->stop(); });
    const std::stop_callback signedOut(m_accountStop.get_token(), [reading] { reading->stop(); });
    for (;;) {
        auto taking = events->next();
        const std::optional<AgentStreamEvent> event = co_await std::move(taking);
        // Checked before the empty event is looked at, so that a stream ended by a stop counts as
        // cancelled and not as a turn read to its end.
        if (!isCurrent(self, account) || stop.stop_requested())
            throw CancellationError();
        if (!event)
            co_return;
        // Events without an id leave the position alone: ids 7, none, 8 give 7, 7, 8.
        if (event->id)
            m_lastSequence = *event->id;
        if (m_timeline.apply(*event, turnID))
            publish();
        // The turn's last event ends the read without waiting for the stream to close.
        if (event->type == QLatin1String("turn_completed") || event->type == QLatin1String("turn_failed"))
            co_return;
    }
}

// ---- Approvals and continuations

QCoro::Task<bool> AssistantModel::submitApprovals(QString runId, QString turnId, std::vector<std::pair<QString, bool>> decisions)
{
    // m_selectedThreadID is dereferenced just below, so a missing selection has to be refused here
    // along with an empty list of decisions.
    if (!m_selectedThreadID || m_isStreaming || m_isLoadingThread || decisions.empty())
        co_return false;
    const QString threadID = *m_selectedThreadID;
    setIsStreaming(true);
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    std::exception_ptr failure;
    bool taken = false;
    try {
        auto submitting = m_api.agentSubmitApprovals(threadID, runId, AgentApprovalRequest::deciding(decisions).decisions);
        const AgentApprovalResponse answer = co_await std::move(submitting);
        if (!isCurrent(self, account))
            co_return false;
        taken = true;
        // A run still waiting has nothing to read: the view shows what waits.
        auto showing = answer.stillAwaitingApproval() ? showThread(threadID) : readTurnAndShowThread(threadID, turnId);
        co_await std::move(showing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isCurrent(self, account))
        co_return false;
    if (failure)
        showFailure(failure);
    setIsStreaming(false);
    // True needs both the service's answer and the display that follows it. False can therefore
    // also mean that the decisions were accepted but reading the turn or the thread failed.
    co_return taken && !failure;
}

// The entry is taken by value because its id and turn are still needed after publish has rebuilt
// the entries it may have come from.
QCoro::Task<void> AssistantModel::continueRun(AssistantTimelineEntry entry)
{
    // Both ids are dereferenced later without another check, so this guard must keep testing them.
    if (entry.kind != AssistantTimelineEntry::Kind::continuation || !entry.runId || !entry.turnId || !m_selectedThreadID
        || m_isStreaming || m_isLoadingThread)
        co_return;
    const QString threadID = *m_selectedThreadID;
    setErrorMessage(std::nullopt);
    setIsStreaming(true);
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    std::exception_ptr failure;
    try {
        auto continuing = m_api.agentContinueRun(threadID, *entry.runId);
        co_await std::move(continuing);
        if (!isCurrent(self, account))
            co_return;
        // The offer to continue goes away only after the service has accepted the request. If the
        // request fails for an ordinary reason, the entry stays and can be tried again.
        m_timeline.remove(entry.id);
        publish();
        auto showing = readTurnAndShowThread(threadID, *entry.turnId);
        co_await std::move(showing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isCurrent(self, account))
        co_return;
    if (!failure) {
        setIsStreaming(false);
        co_return;
    }
    bool gone = false;
    try {
        // Rethrowing is the way to learn the type of a stored exception. Only an HTTP 404 or 409
        // counts as gone; a 500 or a network failure is shown as an error.
        std::rethrow_exception(failure);
    } catch (const KestraneAPIError& error) {
        gone = error.kind() == KestraneAPIError::Kind::httpError && (error.statusCode() == 404 || error.statusCode() == 409);
    } catch (...) {
    }
    if (!gone) {
        showFailure(failure);
        setIsStreaming(false);
        co_return;
    }
    // The run went on elsewhere or no longer exists: show the thread as it is.
    m_timeline.remove(entry.id);
    publish();
    // This reload is a best effort: if it fails, the timeline simply stays as it is without the
    // entry, and no error is shown.
    try {
        auto fetching = m_api.agentGetThread(threadID, {m_accountStop.get_token(), std::nullopt});
        const AgentThreadView view = co_await std::move(fetching);
        if (isCurrent(self, account)) {
            render(view);
            upsert(view.thread);
            cachePreview(view);
        }
    } catch (...) {
    }
    if (!isCurrent(self, account))
        co_return;
    setErrorMessage(std::nullopt);
    setIsStreaming(false);
}

// ---- A conversation started from a note

void AssistantModel::openArtifactConversation(ArtifactAssistantRoute route, std::function<void(bool)> onComplete)
{
    if (isBusy()) {
        onComplete(false);
        return;
    }
    // Only the latest start counts. The older one sees its stop request after its next co_await
    // and ends without calling onComplete.
    if (m_artifactStartTask)
        m_artifactStartTask->cancel();
    const QPointer<AssistantModel> self(this);
    m_artifactStartTask = m_ownedTasks.start([self, route, onComplete](std::stop_token stop) -> QCoro::Task<void> {
        if (!self)
            co_return;
        bool selected = false;
        {
            auto selecting = self->selectThread(route.id);
            selected = co_await std::move(selecting);
        }
        if (!selected) {
            if (!stop.stop_requested())
                onComplete(false);
            co_return;
        }
        // The user may have picked another thread while this one was loading, so a successful
        // selection alone is not enough to go on.
        if (!self || stop.stop_requested() || self->m_selectedThreadID != route.id)
            co_return;
        if (route.voice) {
            std::exception_ptr failure;
            try {
                auto starting = self->startVoiceSession();
                co_await std::move(starting);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self)
                co_return;
            // Voice is optional to the opening: when it fails, the message is set and the
            // conversation still opens in text. A cancellation ends the whole start instead.
            if (failure) {
                if (KestraneFoundation::isCancellation(failure))
                    co_return;
                self->setErrorMessage(QStringLiteral("Could not start voice. Continue in text or try voice again."));
            }
        }
        if (!self || stop.stop_requested())
            co_return;
        // The run is followed in a task of its own, so onComplete reports that the conversation is
        // open and does not wait for the answer to finish.
        if (route.turnID)
            self->startFollowingArtifactRun(route.id, *route.turnID);
        onComplete(true);
    });
}

void AssistantModel::startFollowingArtifactRun(QString threadID, QString turnID)
{
    // At most one run is followed at a time. The older follow recognises its replacement by
    // finding m_artifactRunTask not cancelled.
    if (m_artifactRunTask)
        m_artifactRunTask->cancel();
    const QPointer<AssistantModel> self(this);
    m_artifactRunTask = m_ownedTasks.start([self, threadID, turnID](std::stop_token stop) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto following = self->followArtifactRun(threadID, turnID, stop);
        co_await std::move(following);
    });
}

QCoro::Task<void> AssistantModel::followArtifactRun(QString threadID, QString turnID, std::stop_token stop)
{
    if (m_selectedThreadID != threadID)
        co_return;
    setIsStreaming(true);
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    std::exception_ptr failure;
    try {
        {
            auto reading = consume(threadID, turnID, stop);
            co_await std::move(reading);
        }
        // The selection is checked before the fetch and again after it, since it can move during
        // either wait.
        if (isCurrent(self, account) && m_selectedThreadID == threadID) {
            auto fetching = m_api.agentGetThread(threadID, {stop, std::nullopt});
            const AgentThreadView view = co_await std::move(fetching);
            if (isCurrent(self, account) && !stop.stop_requested() && m_selectedThreadID == threadID) {
                render(view);
                upsert(view.thread);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isCurrent(self, account))
        co_return;
    if (failure && !KestraneFoundation::isCancellation(failure) && m_selectedThreadID == threadID)
        setErrorMessage(QStringLiteral("The response could not refresh. Reopen this conversation to retry."));
    // However the follow ended (the selection moved, the follow was cancelled),
    // the surface goes back to idle; a newer follow raises the flag again.
    const bool replaced = stop.stop_requested() && m_artifactRunTask && !m_artifactRunTask->isCancelled();
    // If follow B replaces follow A, A finds its own stop requested and m_artifactRunTask holding
    // the live B, so it leaves the flag to B. If A was cancelled with no successor, the stored
    // task is cancelled too and the flag is lowered.
    if (!replaced)
        setIsStreaming(false);
}

} // namespace KestraneMac
