// The controller's foreground work: the worker pass, the change-event
// subscription, connectivity and stopping.
#include <KestraneDocuments/Support/AccountFiles.h>
#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>

namespace KestraneDocuments {

namespace ArtifactDocumentWorkerDetail {

// A failure of a pass step; a cancellation is not one.
struct PassEnded {};

} // namespace ArtifactDocumentWorkerDetail

// Doubles from one second up to a ceiling of 30. 0 failures give 1 s, 1 gives 2 s, 4 give 16 s,
// and 5 or more give 32 s cut to 30 s. Clamping the exponent to 0..5 also keeps the shift in range
// for negative or very large counts.
std::chrono::milliseconds ArtifactDocumentController::reconnectDelay(int failures)
{
    const int exponent = std::min(std::max(failures, 0), 5);
    return std::chrono::seconds(std::min(1 << exponent, 30));
}

// ---- Starting and holding foreground work

void ArtifactDocumentController::start()
{
    // The flag must be set first, because startForegroundWork() returns at once without it.
    m_foregroundWorkRequested = true;
    startForegroundWork();
}

// May be called at any time: at most one worker and one event task are held. The subscription is
// attempted before the worker check, so a missing one is restored even while a pass is running.
void ArtifactDocumentController::startForegroundWork()
{
    if (!m_foregroundWorkRequested)
        return;
    startEvents();
    if (m_worker)
        return;
    const std::int64_t generation = m_generation;
    // Captured at the start so the pass can tell which saved-review request it answers. One made
    // while it runs is left for a later pass.
    const std::int64_t reviewRequest = m_reviewRefreshRequest;
    // The task pointer is handed to the pass so that endPass() can recognise whether m_worker
    // still refers to this very task.
    m_worker = spawn([generation, reviewRequest](std::shared_ptr<ArtifactDocumentController> self, LifecycleTask* task,
                                                 std::stop_token stop) -> QCoro::Task<void> {
        co_await self->pass(generation, reviewRequest, task, stop);
    });
}

void ArtifactDocumentController::startEvents()
{
    if (!(m_online && m_foreground) || m_eventTask || !m_events)
        return;
    const std::int64_t generation = m_generation;
    m_eventTask = spawn([generation](std::shared_ptr<ArtifactDocumentController> self, LifecycleTask* task,
                                     std::stop_token stop) -> QCoro::Task<void> {
        co_await self->subscribe(generation, task, stop);
    });
}

// Holds foreground work open until the caller's token is stopped. Each holder has its own token in
// m_observers, and the one that leaves the set empty cancels the work.
QCoro::Task<void> ArtifactDocumentController::observeForeground(std::stop_token stop)
{
    if (stop.stop_requested())
        co_return;
    auto self = shared_from_this();
    const QUuid token = QUuid::createUuid();
    m_observers.insert(token);
    m_foregroundWorkRequested = true;
    startForegroundWork();
    // Only the caller's cancellation ends the hold.
    while (!stop.stop_requested()) {
        try {
            // The length of the sleep has no meaning of its own; it only parks the coroutine. When
            // it runs out, or is cancelled, the loop condition decides whether the hold goes on.
            co_await KestraneFoundation::sleepFor(std::chrono::hours(24), stop);
        } catch (const KestraneFoundation::CancellationError&) {
        }
    }
    m_observers.erase(token);
    if (m_observers.empty())
        cancelForegroundWork();
}

// Holds foreground work for as long as perform runs. A further observer that did not ask for a
// refresh joins the running work without starting anything.
QCoro::Task<void> ArtifactDocumentController::observeForeground(bool refresh, std::function<QCoro::Task<void>()> perform,
                                                                std::stop_token stop)
{
    if (stop.stop_requested())
        co_return;
    auto self = shared_from_this();
    // Has to be worked out before the token is inserted, since m_observers would no longer be
    // empty afterwards.
    const bool starts = refresh || m_observers.empty() || !m_foregroundWorkRequested;
    const QUuid token = QUuid::createUuid();
    m_observers.insert(token);
    if (starts) {
        m_foregroundWorkRequested = true;
        startForegroundWork();
    }
    // Kept until the hold is released. If the exception escaped directly, the token would stay in
    // m_observers and foreground work could not end with the last observer.
    std::exception_ptr error;
    try {
        co_await perform();
    } catch (...) {
        error = std::current_exception();
    }
    m_observers.erase(token);
    if (m_observers.empty())
        cancelForegroundWork();
    if (error)
        std::rethrow_exception(error);
}

// Has three outcomes: nothing if foreground work was not requested, a new pass if none is running,
// and otherwise a mark that makes endPass() start another one. Several wakes during one pass
// therefore lead to a single further pass.
void ArtifactDocumentController::wakeWorker()
{
    if (!m_foregroundWorkRequested)
        return;
    if (!m_worker) {
        startForegroundWork();
        return;
    }
    // Set before the wait is cancelled, so the pass finds the mark when it resumes. In the other
    // order it could finish without starting a follow-up.
    m_invalidated = true;
    if (m_retryWait)
        m_retryWait->cancel();
}

void ArtifactDocumentController::refresh()
{
    wakeWorker();
}

// ---- The worker pass

QCoro::Task<void> ArtifactDocumentController::pass(std::int64_t generation, std::int64_t reviewRequest,
                                                   LifecycleTask* task, std::stop_token stop)
{
    const auto current = [&] { return !stop.stop_requested() && m_generation == generation; };
    // A pass that is stale before it begins leaves without calling endPass(), so it changes no
    // state of the generation that replaced it.
    if (!current())
        co_return;
    using ArtifactDocumentWorkerDetail::PassEnded;
    const KestraneFoundation::RequestContext context{stop, std::nullopt};
    auto repository = m_repository;
    const DocumentAddress address = m_address;

    // Loading is shown only while there is no document to display; a pass over a document already
    // on screen stays quiet.
    publish(m_loading, !projection().document.has_value(), &ArtifactDocumentController::loadingChanged);
    // Set once the repository has fetched the document. Both the saved-review read-back and the
    // delayed second look depend on it, so neither acts on stale data.
    bool refreshed = false;
    try {
        // Restore, then send what is journaled without waiting for retry times.
        try {
            // Restoring comes before the connectivity check, so a stored document appears even
            // when offline.
            ArtifactDocumentProjection restored = co_await repository->restore(address, context);
            if (!current())
                throw PassEnded{};
            publishProjection(std::move(restored));
            // Going to the background while online ends the pass silently. When offline, a failure
            // that is not transient is kept, because the offline notice would hide something that
            // reconnecting will not cure.
            if (!(m_online && m_foreground)) {
                // Held back for want of a network, which is what the status
                // says, in place of a sync that is not under way.
                if (!m_online && (!m_failure || isTransient(*m_failure)))
                    setDocumentFailure(DocumentFailure::offline, FailureOrigin::worker);
                throw PassEnded{};
            }
            co_await repository->flush(address, true, context);
            publishProjection(repository->projection(address));
        } catch (const PassEnded&) {
            // PassEnded is control flow. Without this separate handler the catch-all below would
            // classify it as a failure.
            throw;
        } catch (...) {
            const auto error = std::current_exception();
            if (isCancellationError(error) || !current())
                throw PassEnded{};
            // A failed restore or send ends the pass before the fetch. The projection is still
            // published, as the repository may have changed before the error.
            setDocumentFailure(classify(error), FailureOrigin::worker);
            publishProjection(repository->projection(address));
            throw PassEnded{};
        }

        // Fetch the service's document and, for the output, its readiness.
        bool fetched = true;
        try {
            co_await repository->refresh(address, context);
        } catch (...) {
            const auto error = std::current_exception();
            if (isCancellationError(error) || !current())
                throw PassEnded{};
            // A failed fetch does not end the pass, unlike a failed send: the retry loop below
            // still runs, so journaled edits continue to go out.
            setDocumentFailure(classify(error), FailureOrigin::worker);
            fetched = false;
        }
        if (fetched) {
            refreshed = true;
            if (!current())
                throw PassEnded{};
            publishProjection(repository->projection(address));
            if (!current())
                throw PassEnded{};
            bool ready = true;
            // Only an output has readiness to fetch. For other roles ready stays true, and the
            // document's answer alone clears the failure.
            if (address.role == DocumentRole::output) {
                try {
                    co_await repository->refreshReadiness(address.artifactId, context);
                } catch (...) {
                    const auto error = std::current_exception();
                    if (isCancellationError(error) || !current())
                        throw PassEnded{};
                    setDocumentFailure(classify(error), FailureOrigin::worker);
                    ready = false;
                }
            }
            if (ready) {
                if (!current())
                    throw PassEnded{};
                // The only place sync and access failures end: the service
                // answered the document (and its readiness) again.
                setDocumentFailure(std::nullopt, FailureOrigin::worker);
            }
        }
        if (!current())
            throw PassEnded{};
        publishProjection(repository->projection(address));

        // Saved-review read-back.
        if (refreshed && reviewRequest > 0 && reviewRequest == m_reviewRefreshRequest) {
            if (const auto accepted = projection().accepted) {
                setReviewReceipt({reviewRequest, accepted->id, accepted->revision});
                setReviewReadFailure(std::nullopt);
            }
        }

        // Wait for the next scheduled retry and send again, until woken.
        while (m_online && m_foreground && !m_invalidated) {
            const std::optional<QDateTime> next = repository->nextRetry(address);
            if (!next)
                break;
            // A retry time already past gives no wait: 1500 ms ahead sleeps 1500 ms, while 200 ms
            // ago yields -200, raised to 0.
            const auto delay = std::chrono::milliseconds(std::max<qint64>(0, m_now().msecsTo(*next)));
            auto outcome = std::make_shared<std::exception_ptr>();
            // The wait is a task of its own so that wakeWorker() can cut the sleep short without
            // cancelling the pass. The outcome is shared with it, because the sleep's exception is
            // stored inside the wait and read here after it finishes.
            auto wait = LifecycleTask::make();
            m_retryWait = wait;
            {
                // Passes a cancellation of the pass on to the wait, which has its own token. The
                // block keeps the callback registered until the wait has finished.
                std::stop_callback follow(stop, [wait] { wait->cancel(); });
                wait->start([sleep = m_sleep, delay, outcome](std::stop_token waitStop) -> QCoro::Task<void> {
                    try {
                        co_await sleep(delay, waitStop);
                    } catch (...) {
                        *outcome = std::current_exception();
                    }
                });
                co_await wait->finished();
            }
            // A cancelled sleep has two causes. If the pass itself was stopped, it ends here.
            // Otherwise wakeWorker() cut it short, and leaving the loop leads to endPass(), where
            // m_invalidated starts the next pass.
            if (*outcome && isCancellationError(*outcome)) {
                if (stop.stop_requested())
                    throw PassEnded{};
                m_retryWait.reset(); // woken
                break;
            }
            if (*outcome) {
                if (!current())
                    throw PassEnded{};
                setDocumentFailure(classify(*outcome), FailureOrigin::worker);
                publishProjection(repository->projection(address));
                throw PassEnded{};
            }
            m_retryWait.reset();
            if (stop.stop_requested())
                throw PassEnded{};
            try {
                co_await repository->flush(address, false, context);
            } catch (...) {
                const auto error = std::current_exception();
                if (isCancellationError(error) || !current())
                    throw PassEnded{};
                setDocumentFailure(classify(error), FailureOrigin::worker);
                publishProjection(repository->projection(address));
                throw PassEnded{};
            }
            if (m_generation != generation)
                throw PassEnded{};
            publishProjection(repository->projection(address));
        }

        // Look again in a while when the service is still taking the output's inputs in.
        const auto& readiness = projection().readiness;
        // The second look is for an output whose inputs are not all in. For example,
        // pendingUploads of 2 schedules one even when pendingInputs is false; with neither set,
        // the pass simply ends.
        if (refreshed && address.role == DocumentRole::output && m_online && m_foreground && readiness
            && (readiness->pendingInputs || readiness->pendingUploads > 0)) {
            try {
                // This sleep is not registered in m_retryWait, so a wake during it does not
                // shorten it and takes effect when the pass ends.
                co_await m_sleep(std::chrono::seconds(4), stop);
            } catch (...) {
                const auto error = std::current_exception();
                if (isCancellationError(error) || !current())
                    throw PassEnded{};
                setDocumentFailure(classify(error), FailureOrigin::worker);
                publishProjection(repository->projection(address));
                throw PassEnded{};
            }
            // The mark makes endPass() begin a fresh pass, which fetches readiness again. The
            // cycle repeats until readiness no longer reports pending work.
            if (!stop.stop_requested() && m_generation == generation)
                m_invalidated = true;
        }
    } catch (const PassEnded&) {
    }
    endPass(generation, task);
}

// Closes a pass and starts the next one if a wake came in meanwhile. After a generation change it
// does nothing, because cancelForegroundWork() or stop() has already reset this state.
void ArtifactDocumentController::endPass(std::int64_t generation, LifecycleTask* task)
{
    if (m_generation != generation)
        return;
    publish(m_loading, false, &ArtifactDocumentController::loadingChanged);
    // connectivity() can replace the worker without raising the generation. Comparing pointers
    // stops an old pass from clearing the slot of a newer task.
    if (m_worker.get() == task)
        m_worker.reset();
    if (m_invalidated) {
        // Cleared before starting, so the new pass does not inherit the mark and skip its own
        // retry loop.
        m_invalidated = false;
        startForegroundWork();
    }
}

// ---- Change events

QCoro::Task<void> ArtifactDocumentController::subscribe(std::int64_t generation, LifecycleTask* task,
                                                        std::stop_token stop)
{
    // Counts only connects that threw. A stream that ends normally reconnects after the delay for
    // the current count, at least one second, so the loop never spins.
    int failures = 0;
    // The handler holds the controller weakly, so a handler kept by the event stream does not
    // extend the controller's life. Events arriving after it is gone are ignored.
    std::weak_ptr<ArtifactDocumentController> weak = weak_from_this();
    const ArtifactEventStream events = *m_events;
    while (!stop.stop_requested() && m_online && m_foreground && m_generation == generation) {
        ArtifactEventReceiver handler = [weak, generation, stop](ArtifactStreamEvent event) -> QCoro::Task<void> {
            if (auto self = weak.lock())
                self->receive(event, generation, stop);
            co_return;
        };
        std::chrono::milliseconds delay{0};
        try {
            // The cursor is read afresh on each connect, so a reconnect hands over the last
            // sequence taken by receive().
            co_await events.connect(m_eventCursor, handler, stop);
            if (m_failure == DocumentFailure::unauthorized)
                break;
            delay = reconnectDelay(failures);
        } catch (...) {
            if (isCancellationError(std::current_exception()))
                break;
            ++failures;
            delay = reconnectDelay(failures);
        }
        try {
            co_await m_sleep(delay, stop);
        } catch (...) {
            // Any error from the sleep ends the subscription, cancellation included.
            break;
        }
    }
    if (m_generation == generation && m_eventTask.get() == task)
        m_eventTask.reset();
}

void ArtifactDocumentController::receive(const ArtifactStreamEvent& event, std::int64_t generation,
                                         const std::stop_token& stop)
{
    if (generation != m_generation || stop.stop_requested())
        return;
    // Revocation is handled ahead of the sequence check. Work is cancelled first, which raises the
    // generation, so a task still unwinding cannot publish the document again after it has been
    // emptied here.
    if (event.kind == ArtifactStreamEvent::Kind::accessRevoked) {
        cancelForegroundWork();
        setDocumentFailure(DocumentFailure::unauthorized, FailureOrigin::access);
        publish(m_source, std::optional<DocumentSourceResponse>(), &ArtifactDocumentController::sourceChanged);
        publishProjection(ArtifactDocumentProjection());
        return;
    }
    // Duplicates and older events are dropped. With a cursor of 7, sequence 7 is ignored and 8 is
    // taken; with no cursor yet, any sequence from 0 up is accepted.
    const bool taken = m_eventCursor ? event.sequence > *m_eventCursor : event.sequence >= 0;
    if (!taken)
        return;
    m_eventCursor = event.sequence;
    wakeWorker();
}

// ---- Connectivity and stopping

QCoro::Task<void> ArtifactDocumentController::connectivity(bool online, bool foreground)
{
    auto self = shared_from_this();
    // Reports may overlap while one waits for its cancelled tasks: the
    // latest wins, and an older one that resumes after it does nothing more.
    const std::uint64_t report = ++m_connectivityReport;
    // Read before the flags change, so the signal is emitted only if the answer really differs.
    const bool couldRefresh = canRefreshSavedReview();
    m_online = online;
    m_foreground = foreground;
    if (canRefreshSavedReview() != couldRefresh)
        emit canRefreshSavedReviewChanged();
    // Both tasks are cancelled so that new ones start under the new flags. The generation stays
    // the same, so running commands are not affected. Each member is emptied before the wait, and
    // the local copy keeps the task alive until it has finished.
    if (auto events = m_eventTask) {
        events->cancel();
        m_eventTask.reset();
        co_await events->finished();
        if (report != m_connectivityReport)
            co_return;
    }
    if (auto worker = m_worker) {
        worker->cancel();
        m_worker.reset();
        co_await worker->finished();
        if (report != m_connectivityReport)
            co_return;
    }
    // For the repository, being online in the background counts as offline. This comes after the
    // old tasks have ended, and only the latest report reaches it.
    m_repository->setOnline(online && foreground);
    // Starts even without a network: the pass then restores the stored document and reports
    // offline.
    if (foreground)
        startForegroundWork();
}

// Gives up all foreground work without waiting for it. As this is not a coroutine, cancelled tasks
// are parked in m_retiringTasks, where stop() can later await them.
void ArtifactDocumentController::cancelForegroundWork()
{
    m_foregroundWorkRequested = false;
    if (!m_admittingEdits.empty()) {
        m_admittingEdits.clear();
        emit admittingEditsChanged();
    }
    // From here on, tasks still unwinding see themselves as stale and publish nothing, even if
    // they finish before noticing the cancellation.
    ++m_generation;
    publish(m_loading, false, &ArtifactDocumentController::loadingChanged);
    m_invalidated = false;
    if (m_eventTask) {
        m_eventTask->cancel();
        m_retiringTasks.push_back(std::exchange(m_eventTask, nullptr));
    }
    if (m_worker) {
        m_worker->cancel();
        m_retiringTasks.push_back(std::exchange(m_worker, nullptr));
    }
    for (auto& [id, task] : m_commands) {
        task->cancel();
        m_retiringTasks.push_back(task);
    }
    m_commands.clear();
    // Finished tasks need no waiting.
    std::erase_if(m_retiringTasks, [](const auto& task) { return task->isFinished(); });
    closeSource();
}

// Replacing the request ID matters as much as clearing the values; otherwise a source still
// loading would reopen itself when its answer arrived.
void ArtifactDocumentController::closeSource()
{
    m_sourceRequest = QUuid::createUuid();
    publish(m_source, std::optional<DocumentSourceResponse>(), &ArtifactDocumentController::sourceChanged);
    publish(m_sourceContext, std::optional<DocumentSourceContext>(), &ArtifactDocumentController::sourceContextChanged);
}

// Like cancelForegroundWork(), but it also clears the editor drafts and returns only after the
// tasks it cancelled, and those retired earlier, have finished.
QCoro::Task<void> ArtifactDocumentController::stop()
{
    auto self = shared_from_this();
    m_foregroundWorkRequested = false;
    if (!m_editorDraftIDs.empty()) {
        m_editorDraftIDs.clear();
        emit editorDraftIDsChanged();
    }
    if (!m_admittingEdits.empty()) {
        m_admittingEdits.clear();
        emit admittingEditsChanged();
    }
    ++m_generation;
    publish(m_loading, false, &ArtifactDocumentController::loadingChanged);
    m_invalidated = false;

    // Everything is cancelled before anything is awaited, so the tasks wind down together and not
    // one after another.
    if (m_eventTask)
        m_eventTask->cancel();
    if (m_worker)
        m_worker->cancel();
    for (auto& [id, task] : m_commands)
        task->cancel();

    // The tasks are gathered in a local list because the members can change during the waits; a
    // finishing command, for one, erases itself from m_commands.
    std::vector<std::shared_ptr<LifecycleTask>> waiting;
    if (m_eventTask)
        m_retiringTasks.push_back(std::exchange(m_eventTask, nullptr));
    for (auto& [id, task] : m_commands)
        waiting.push_back(task);
    if (m_worker)
        waiting.push_back(std::exchange(m_worker, nullptr));
    for (auto& task : m_retiringTasks)
        waiting.push_back(task);
    m_commands.clear();
    m_retiringTasks.clear();
    for (auto& task : waiting)
        co_await task->finished();

    // Finished commands have removed their own IDs by now. This clears what remains, such as those
    // of an enqueueOutputRefresh() still under way, which is not among the awaited tasks.
    m_localWriteIDs.clear();
    emit localWriteIDsChanged();
    m_captureSourceWriteIDs.clear();
    emit captureSourceWriteIDsChanged();
    closeSource();
}

QCoro::Task<void> ArtifactDocumentController::invalidate()
{
    auto self = shared_from_this();
    // The wait comes first so that no task is left to publish or report a failure after the
    // projection and failure are emptied below.
    co_await stop();
    publishProjection(ArtifactDocumentProjection());
    setDocumentFailure(std::nullopt, FailureOrigin::worker);
}

} // namespace KestraneDocuments
