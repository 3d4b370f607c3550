/*
 * Keeps one artifact or capture in step with the service and publishes its state through change
 * signals. User actions become commands that submit() stores in the repository's journal; a single
 * worker pass then flushes the journal, reads the service state back and polls while something is
 * in progress. Playback and deletion of the original video run as tasks of their own beside that
 * worker. Coroutines remember m_generation or a request id when they start and compare it after
 * suspending, because stop() and cancelForegroundWork() raise the generation to disown older work.
 * Before new work replaces a pass, the old one is cancelled and awaited.
 */
#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleRepository.h>
#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleAPI.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/UUIDText.h>

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <coroutine>

namespace KestraneDocuments {

using KestraneFoundation::CancellationError;
using KestraneFoundation::makeUUID;
using KestraneFoundation::RequestContext;
using KestraneFoundation::throwIfCancelled;
using namespace std::chrono_literals;

namespace {

// Pause between two rounds of publication and submission reads in readArtifact().
constexpr auto pollInterval = 2s;
// A pass started again because work still waits for a retry waits at least
// this long, so a flush that another controller is running cannot make passes
// spin.
constexpr auto repeatedRetryFloor = 2s;


// Decides whether a publication alone keeps readArtifact() polling. A status outside this set ends
// the polling: "ready", for instance, is not in it, because such a publication waits for confirm()
// and not for the service. An unknown status therefore stops the loop instead of keeping it
// running.
bool keepsPolling(const PublicationResponse& publication)
{
    static const QSet<QString> working{QStringLiteral("preparing"), QStringLiteral("queued"), QStringLiteral("executing"),
                                       QStringLiteral("reconciling")};
    return working.contains(publication.status);
}

} // namespace

// One caller of prepareInputSelection() waiting for the inputs to be read.
// Resumed exactly once, on a later turn of the event loop.
struct CaptureLifecycleController::PreparationWaiter {
    // Set by Wait::suspend() before the waiter enters m_inputPreparations, so whoever finds it in
    // the map can resume it.
    std::coroutine_handle<> handle;
    // Null means the inputs have been read; otherwise it is rethrown inside the waiting coroutine.
    std::exception_ptr error;
    bool resumed = false;

    // Posts the resumption to the event loop instead of resuming in place, so a caller such as
    // releasePreparations() finishes its own step before the waiting coroutine runs. A second call
    // does nothing, and the first result stands.
    void resume(std::exception_ptr result)
    {
        if (resumed || !handle)
            return;
        resumed = true;
        error = std::move(result);
        const auto h = handle;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
};

// Tasks reach the controller through weak_from_this() and several coroutines call
// shared_from_this(). Both need an owning shared_ptr: without one, weak pointers would be empty
// and tasks would return at once.
std::shared_ptr<CaptureLifecycleController> CaptureLifecycleController::create(QString artifactID,
                                                                               std::optional<QUuid> captureID,
                                                                               bool canEdit, Dependencies dependencies)
{
    return std::shared_ptr<CaptureLifecycleController>(
        new CaptureLifecycleController(std::move(artifactID), std::move(captureID), canEdit, std::move(dependencies)));
}

CaptureLifecycleController::CaptureLifecycleController(QString artifactID, std::optional<QUuid> captureID, bool canEdit,
                                                       Dependencies dependencies)
    : m_artifactID(std::move(artifactID))
    , m_captureID(std::move(captureID))
    , m_canEdit(canEdit)
    , m_playbackPermission(std::move(dependencies.playbackPermission))
    , m_repository(std::move(dependencies.repository))
    , m_api(std::move(dependencies.api))
    , m_classify(std::move(dependencies.classify))
    , m_onReceipt(std::move(dependencies.onReceipt))
    , m_sleep(std::move(dependencies.sleep))
    , m_now(std::move(dependencies.now))
{
    // Two dependencies may be left out. Without a permission source playback of recordings is
    // denied, and without a receipt handler receipts are dropped by a coroutine that ends at once.
    // The others are used later without a check, so the caller has to supply them.
    if (!m_playbackPermission)
        m_playbackPermission = [] { return RecordingPlaybackPermission::denied(); };
    if (!m_onReceipt)
        m_onReceipt = [](CaptureLifecycleReceipt) -> QCoro::Task<void> { co_return; };
}

CaptureLifecycleController::~CaptureLifecycleController() = default;

// Sets a member and emits its signal when the value differs from the one held. The member changes
// before the signal, so a slot reads the new value. Several publish() calls in a row are separate
// steps: a slot of the first one still sees the old values of the members that follow.
template <class T>
void CaptureLifecycleController::publish(T& member, T value, void (CaptureLifecycleController::*changed)())
{
    if (member == value)
        return;
    member = std::move(value);
    emit(this->*changed)();
}

// ---- Player bindings

void CaptureLifecycleController::setRecordingPlayback(std::optional<RecordingPlaybackResponse> value)
{
    // This and the next three setters change the published value and nothing else. A running
    // playback task goes on; dismissRecordingPlayback() is what cancels it.
    publish(m_recordingPlayback, std::move(value), &CaptureLifecycleController::recordingPlaybackChanged);
}

void CaptureLifecycleController::setOriginalVideoPlayback(std::optional<OriginalVideoPlaybackResponse> value)
{
    publish(m_originalVideoPlayback, std::move(value), &CaptureLifecycleController::originalVideoPlaybackChanged);
}

void CaptureLifecycleController::setLoadingPlaybackSessionID(std::optional<QUuid> value)
{
    publish(m_loadingPlaybackSessionID, std::move(value), &CaptureLifecycleController::loadingPlaybackSessionIDChanged);
}

void CaptureLifecycleController::setPlaybackFailure(std::optional<DocumentFailure> value)
{
    publish(m_playbackFailure, std::move(value), &CaptureLifecycleController::playbackFailureChanged);
}

// ---- Derived

bool CaptureLifecycleController::hasPendingContextChanges() const
{
    // A running command task counts whatever its kind, because its command may not have reached
    // m_pending yet. Once the tasks are gone, just the three kinds that change inputs count, so a
    // pending publication command does not.
    if (!m_commands.empty())
        return true;
    return std::any_of(m_pending.begin(), m_pending.end(), [](const auto& operation) {
        const auto kind = operation.command.kind();
        using Kind = CaptureLifecycleCommand::Kind;
        return kind == Kind::attach || kind == Kind::refreshInput || kind == Kind::excludeInput;
    });
}

bool CaptureLifecycleController::canSelectInput() const
{
    // A selection has to start from inputs that the service has confirmed: they were loaded, no
    // local command or pending operation may still change them, and no failure is showing.
    // prepareInputSelection() ends with this same test.
    return m_canEdit && m_online && m_hasLoadedInputs && m_commands.empty() && m_pending.empty() && !m_failure;
}

RecordingPlaybackPermission CaptureLifecycleController::recordingPlaybackPermission() const
{
    return m_playbackPermission();
}

std::optional<QString> CaptureLifecycleController::playbackFailureMessage() const
{
    if (!m_playbackFailure)
        return std::nullopt;
    // There is no default label, so a compiler that checks switches over enums can point out a new
    // DocumentFailure value. The offline text also appears when playRecording() is called on a
    // controller without a capture id.
    switch (*m_playbackFailure) {
    case DocumentFailure::offline:
        return QStringLiteral("Reconnect to play this recording.");
    case DocumentFailure::unauthorized:
        return QStringLiteral("Your access to this recording has changed.");
    case DocumentFailure::notFound:
    case DocumentFailure::conflict:
        return QStringLiteral("This recording is not available. Try again after processing finishes.");
    case DocumentFailure::retryable:
    case DocumentFailure::invalid:
    case DocumentFailure::storage:
        return QStringLiteral("The recording couldn\u2019t load. Try again.");
    }
    return std::nullopt;
}

std::optional<QString> CaptureLifecycleController::originalVideoDeletionFailureMessage() const
{
    if (!m_originalVideoDeletionFailure)
        return std::nullopt;
    // The grouping differs from that of playback: notFound reads like a refused deletion here, and
    // conflict alone stands for a video that is still being processed.
    switch (*m_originalVideoDeletionFailure) {
    case DocumentFailure::offline:
        return QStringLiteral("Reconnect to delete the original video.");
    case DocumentFailure::unauthorized:
    case DocumentFailure::notFound:
        return QStringLiteral("Only the person who recorded this can delete it.");
    case DocumentFailure::conflict:
        return QStringLiteral("This video is still processing. Try again when it finishes.");
    case DocumentFailure::retryable:
    case DocumentFailure::invalid:
    case DocumentFailure::storage:
        return QStringLiteral("The video couldn\u2019t be deleted. Try again.");
    }
    return std::nullopt;
}

// ---- Scoping

std::vector<PendingCaptureLifecycleOperation>
CaptureLifecycleController::scoped(const std::vector<PendingCaptureLifecycleOperation>& operations) const
{
    // The journal can hold operations of other artifacts and captures. Those that target this
    // controller are kept in journal order.
    std::vector<PendingCaptureLifecycleOperation> out;
    for (const auto& operation : operations) {
        if (operation.command.targets(m_artifactID, m_captureID))
            out.push_back(operation);
    }
    return out;
}

std::map<QString, CaptureLifecycleReceipt> CaptureLifecycleController::scopedReceipts(const CaptureLifecycleJournal& journal) const
{
    // An accepted command decides alone whether its receipt belongs here, even if the content of
    // the receipt would match. Without one the content decides: a created capture matches by
    // artifact id or capture id, and an applied action by artifact id. Other receipts without a
    // command are dropped. A controller with neither id, such as one that is creating a capture,
    // keeps a create receipt whatever its ids.
    std::map<QString, CaptureLifecycleReceipt> out;
    for (const auto& [key, receipt] : journal.receipts) {
        bool keep = false;
        if (const auto accepted = journal.acceptedCommands.find(key); accepted != journal.acceptedCommands.end()) {
            keep = accepted->second.targets(m_artifactID, m_captureID);
        } else if (const auto* capture = receipt.as<CreateLivingCaptureResponse>()) {
            keep = capture->artifactId == m_artifactID || (m_captureID && capture->captureId == *m_captureID)
                || (!m_captureID && m_artifactID.isEmpty());
        } else if (const auto* action = receipt.as<ApplyActionResponse>()) {
            keep = action->artifactId == m_artifactID;
        }
        if (keep)
            out.emplace(key, receipt);
    }
    return out;
}

void CaptureLifecycleController::publishJournal(const CaptureLifecycleJournal& journal)
{
    // Pending operations go out before receipts, so a slot on pendingChanged still sees the
    // previous receipts.
    publish(m_pending, scoped(journal.pending), &CaptureLifecycleController::pendingChanged);
    publish(m_receipts, scopedReceipts(journal), &CaptureLifecycleController::receiptsChanged);
}

// The capture and session receipts of this controller's capture.
std::set<QString> CaptureLifecycleController::captureReceiptKeys() const
{
    // Without a capture id the set is empty, so capturesNoSessionsReceiptArrived() is false.
    std::set<QString> keys;
    if (!m_captureID)
        return keys;
    for (const auto& [key, receipt] : m_receipts) {
        if (const auto* capture = receipt.as<CreateLivingCaptureResponse>()) {
            if (capture->captureId == *m_captureID)
                keys.insert(key);
        } else if (const auto* session = receipt.as<RecordingSessionResponse>()) {
            // The session receipt holds its capture id as text. Parsing it compares the ids by
            // value, not by the spelling or letter case of the text.
            if (KestraneFoundation::parseUUID(session->captureId) == m_captureID)
                keys.insert(key);
        }
    }
    return keys;
}

bool CaptureLifecycleController::capturesNoSessionsReceiptArrived() const
{
    // Compares today's keys with those noted when the service last answered that the capture has
    // no sessions. If a was noted and the receipts now hold a and b, then b is news and the
    // sessions are read again; with a alone they are not.
    const auto keys = captureReceiptKeys();
    return std::any_of(keys.begin(), keys.end(), [&](const QString& key) { return !m_noSessionsReceiptKeys.contains(key); });
}

void CaptureLifecycleController::foldInputReceipts()
{
    // Merges the answers to input commands into m_inputs ahead of the full read in readArtifact(),
    // which later replaces the whole list. Receipts stay in the journal and are folded again in
    // later passes, so this must not bring back older data.
    for (const auto& [key, receipt] : m_receipts) {
        const auto* answer = receipt.as<InputMutationResponse>();
        if (!answer)
            continue;
        const ArtifactInputDescriptor& input = answer->input;
        auto held = std::find_if(m_inputs.begin(), m_inputs.end(), [&](const auto& i) { return i.id == input.id; });
        if (held != m_inputs.end()) {
            // With revision 5 held, a receipt of revision 4 is skipped, while one of revision 5 or
            // 6 replaces the entry. An equal revision emits inputsChanged too, since this path
            // does not go through publish().
            if (input.revision < held->revision)
                continue;
            *held = input;
        } else {
            m_inputs.push_back(input);
        }
        emit inputsChanged();
    }
}

bool CaptureLifecycleController::waitsForRetry() const
{
    // Operations that need attention are left out because they wait for resolvePending(), not for
    // a time. Counting them would restart passes that have nothing to wait for.
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [](const auto& operation) { return !operation.needsAttention && operation.retryAt; });
}

DocumentFailure CaptureLifecycleController::classifyWorkerError(std::exception_ptr error) const
{
    // Rethrowing is how the type behind an exception_ptr is found. Contract errors are sorted
    // here: corrupt durable work becomes a storage failure, other kinds become invalid. Everything
    // else goes to the classifier passed in.
    try {
        std::rethrow_exception(error);
    } catch (const DocumentContractError& contract) {
        return contract.kind() == DocumentContractError::Kind::corruptDurableWork ? DocumentFailure::storage
                                                                                 : DocumentFailure::invalid;
    } catch (...) {
        return m_classify(error);
    }
}

void CaptureLifecycleController::releasePreparations(std::exception_ptr error)
{
    // The waiters leave the map before they are woken. A stop callback that runs afterwards finds
    // no entry and does nothing, and a preparation registered later lands in an empty map. A null
    // error tells them that the inputs are loaded.
    auto waiters = std::move(m_inputPreparations);
    m_inputPreparations.clear();
    for (auto& [key, waiter] : waiters)
        waiter->resume(error);
}

// ---- Foreground worker

void CaptureLifecycleController::start()
{
    run(std::nullopt);
}

void CaptureLifecycleController::run(std::optional<CaptureLifecycleCommand> command, bool retryFloor)
{
    // One pass at a time: while m_worker is set the call is ignored, along with its command.
    // submit() and resolvePending() therefore cancel the worker and wait for it before they call
    // this.
    if (m_worker)
        return;
    const int generation = m_generation;
    auto task = LifecycleTask::make();
    // Stored before the task starts, so that a pass which ends quickly still finds its own entry
    // to clear.
    m_worker = task;
    // The controller owns the task, so a strong pointer in the closure would make a cycle. Once
    // the body runs it holds a strong one, which keeps the controller alive until the pass ends.
    std::weak_ptr<CaptureLifecycleController> weak = weak_from_this();
    task->start([weak, command, generation, retryFloor](std::stop_token stop) -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        co_await self->pass(command, generation, retryFloor, stop);
    });
}

// One round of work: store the command, publish the journal, flush, wait at most once for a due
// retry, then read sessions and artifact. Offline it stops after publishing the journal and leaves
// the last failure as it was. A pass that finds another generation returns without clearing
// m_worker, because stop() or cancelForegroundWork() has already taken it and a newer pass may be
// stored there.
QCoro::Task<void> CaptureLifecycleController::pass(std::optional<CaptureLifecycleCommand> command, int generation,
                                                   bool retryFloor, std::stop_token stop)
{
    // Handed to callers of prepareInputSelection() that this pass leaves without inputs: before a
    // retry wait, when offline, without an artifact id, or after a failed read.
    const auto readbackUnavailable = std::make_exception_ptr(DocumentContractError::invalid("context_readback_unavailable"));
    const QString& account = m_repository->accountID();
    bool endedNormally = false;
    try {
        // submit() has already enqueued this command, and a command retried by resolvePending() is
        // in the journal as well. The repository has to accept the same operation id a second
        // time.
        if (command)
            co_await m_repository->enqueue(*command, stop);
        // Published before the flush, so the pending work is visible while it is being sent.
        publishJournal(co_await m_repository->journal(stop));

        if (m_online) {
            co_await m_repository->flush(m_online, stop);
            auto journal = co_await m_repository->journal(stop);

            // One wait for the earliest due retry of this artifact or capture,
            // then on to the reads: a pass never waits for ever behind work
            // that keeps failing. A pass is started again at its end while
            // such work remains.
            std::optional<QDateTime> earliest;
            // Finds the earliest due time. With retries due in 5 s and in 3 s the wait is 3 s; the
            // later one is left to a following pass. Operations that need attention have no say
            // here.
            for (const auto& operation : scoped(journal.pending)) {
                if (!operation.needsAttention && operation.retryAt && (!earliest || *operation.retryAt < *earliest))
                    earliest = operation.retryAt;
            }
            if (m_online && earliest) {
                publishJournal(journal);
                // The inputs will not be read before the wait ends.
                releasePreparations(readbackUnavailable);
                // An overdue retry gives a negative difference, which is raised to 0. For a retry
                // due in 500 ms a first pass waits 500 ms, while a pass restarted with retryFloor
                // waits the full 2 s; for one overdue by 300 ms the waits are 0 and 2 s.
                auto wait = std::chrono::milliseconds(std::max<qint64>(0, m_now().msecsTo(*earliest)));
                if (retryFloor)
                    wait = std::max<std::chrono::milliseconds>(wait, repeatedRetryFloor);
                co_await KestraneFoundation::sleepFor(wait, stop);
                // Timers may fire a little early; flushing before the retry
                // time would send nothing.
                for (int i = 0; i < 3 && m_now().msecsTo(*earliest) > 0; ++i)
                    co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(m_now().msecsTo(*earliest)), stop);
                throwIfCancelled(stop);
                // The connection or the set of observers may have changed during the wait, so
                // nothing is sent or published for an outdated generation.
                if (m_generation != generation)
                    co_return;
                // Sends what has become due. Work that fails once more stays in the journal, and
                // the end of the pass sees it through waitsForRetry().
                co_await m_repository->flush(m_online, stop);
                journal = co_await m_repository->journal(stop);
            }

            throwIfCancelled(stop);
            if (m_generation != generation)
                co_return;
            // This comes first because the checks below read m_receipts, which publishJournal()
            // fills.
            publishJournal(journal);
            if (m_captureHasNoSessions && capturesNoSessionsReceiptArrived()) {
                // The capture has sessions after all: read them again.
                m_captureHasNoSessions = false;
                m_noSessionsReceiptKeys.clear();
            }
            foldInputReceipts();
            if (command) {
                // The receipt exists if the service has accepted the command by now. A pass
                // started without a command hands nothing to m_onReceipt, even if new receipts
                // have arrived.
                if (const auto receipt = journal.receipts.find(command->operationID()); receipt != journal.receipts.end())
                    co_await m_onReceipt(receipt->second);
            }

            // Once the service has answered that there are no sessions, the question is not asked
            // again until a new capture or session receipt resets the flag above.
            if (m_captureID && !m_captureHasNoSessions) {
                std::optional<std::vector<RecordingSessionResponse>> sessions;
                std::exception_ptr error;
                try {
                    // Named: g++ 12 can destroy a temporary of a co_await expression twice.
                    const RequestContext context{stop, account};
                    sessions = co_await m_api->sessions(account, *m_captureID, context);
                } catch (...) {
                    error = std::current_exception();
                }
                if (error) {
                    // Cancellation is tested first so that the classifier does not see it. A
                    // notFound is a valid answer here and means that no sessions exist; other
                    // errors end the pass and become m_failure.
                    if (KestraneFoundation::isCancellation(error) || m_classify(error) != DocumentFailure::notFound)
                        std::rethrow_exception(error);
                    publish(m_sessions, {}, &CaptureLifecycleController::sessionsChanged);
                    m_captureHasNoSessions = true;
                    // Notes the receipts known at the moment of this answer, so that just a key
                    // added later reopens the question.
                    m_noSessionsReceiptKeys = captureReceiptKeys();
                } else {
                    publish(m_sessions, std::move(*sessions), &CaptureLifecycleController::sessionsChanged);
                }
            }

            // There is nothing to read without an artifact id, so getting this far is enough to
            // clear an earlier failure.
            if (m_artifactID.isEmpty()) {
                publish(m_failure, {}, &CaptureLifecycleController::failureChanged);
            } else {
                // This includes the polling and can take long. Until it returns m_worker stays
                // set, and start() has no effect.
                co_await readArtifact(generation, stop);
            }
        }
        // Stays false after an exception, so a failed pass is not restarted below even if retries
        // are waiting.
        endedNormally = true;
    } catch (...) {
        // A cancelled pass leaves m_failure alone: whoever cancelled it decides what happens next.
        const auto error = std::current_exception();
        if (!KestraneFoundation::isCancellation(error) && m_generation == generation)
            publish(m_failure, std::optional(classifyWorkerError(error)), &CaptureLifecycleController::failureChanged);
    }

    if (m_generation != generation)
        co_return; // a stop or a newer pass owns the state now
    // Cleared before the restart below, since run() refuses while a worker is set.
    // cancelWorkerAndWait() also relies on this, as it does not clear the member itself.
    m_worker.reset();
    if (!m_inputPreparations.empty())
        releasePreparations(readbackUnavailable);
    // A pass that was asked to stop must not restart itself. The new one would take m_worker, and
    // the run() of the command that is waiting for this pass to end would be ignored.
    if (endedNormally && !stop.stop_requested() && m_online && waitsForRetry())
        run(std::nullopt, true);
}

// Reads the four lists one after another and publishes none until the last has arrived, so a
// failed read leaves the earlier state whole. Then it polls publications and submissions while
// either shows work in progress; inputs and destinations are not read again in that loop.
QCoro::Task<void> CaptureLifecycleController::readArtifact(int generation, std::stop_token stop)
{
    const QString& account = m_repository->accountID();
    const RequestContext context{stop, account};
    auto inputs = co_await m_api->inputs(account, m_artifactID, context);
    auto destinations = co_await m_api->destinations(account, m_artifactID, context);
    auto publications = co_await m_api->publications(account, m_artifactID, std::nullopt, context);
    auto submissions = co_await m_api->submissions(account, m_artifactID, context);
    throwIfCancelled(stop);
    if (m_generation != generation)
        co_return;

    publish(m_submissions, std::move(submissions), &CaptureLifecycleController::submissionsChanged);
    publish(m_hasLoadedSubmissions, true, &CaptureLifecycleController::hasLoadedSubmissionsChanged);
    // The inputs, the loaded flag and the cleared failure must be in place before the waiters are
    // released, because prepareInputSelection() checks all three through canSelectInput() when it
    // resumes.
    setInputs(std::move(inputs.inputs));
    publish(m_hasLoadedInputs, true, &CaptureLifecycleController::hasLoadedInputsChanged);
    publish(m_failure, {}, &CaptureLifecycleController::failureChanged);
    // Released before the polling starts, so that choosing inputs does not wait for a publication
    // to finish.
    releasePreparations(nullptr);
    publish(m_destinations, std::move(destinations), &CaptureLifecycleController::destinationsChanged);
    publish(m_publications, std::move(publications), &CaptureLifecycleController::publicationsChanged);

    // Looks at the members and not at the local results, so each round is judged by the values
    // just published. A single submission that is submitting is enough, even when no publication
    // is active.
    const auto inProgress = [this] {
        return std::any_of(m_submissions.begin(), m_submissions.end(),
                           [](const auto& s) { return s.status == ArtifactSubmissionStatus::submitting; })
            || std::any_of(m_publications.begin(), m_publications.end(), keepsPolling);
    };
    // A publication that goes from "queued" to "executing" to "ready" is polled up to the read
    // that returns "ready". An error from a poll leaves the loop, and pass() publishes it as the
    // failure.
    while (inProgress()) {
        co_await m_sleep(pollInterval, stop);
        throwIfCancelled(stop);
        auto polledPublications = co_await m_api->publications(account, m_artifactID, std::nullopt, context);
        auto polledSubmissions = co_await m_api->submissions(account, m_artifactID, context);
        // Checked again after the reads, since a stop may have come while they were under way and
        // their results must then be dropped.
        throwIfCancelled(stop);
        if (m_generation != generation)
            co_return;
        publish(m_submissions, std::move(polledSubmissions), &CaptureLifecycleController::submissionsChanged);
        publish(m_publications, std::move(polledPublications), &CaptureLifecycleController::publicationsChanged);
    }
    publish(m_failure, {}, &CaptureLifecycleController::failureChanged);
}

// Keeps foreground work alive for as long as the calling task runs. Observers are counted by
// token: of two, the first to leave changes nothing, while the second empties the set and cancels
// the work.
QCoro::Task<void> CaptureLifecycleController::observeForeground(std::stop_token stop)
{
    const QUuid token = makeUUID();
    m_observers.insert(token);
    start();
    // Holds the controller over the long sleep, so the members used after it still exist.
    auto self = shared_from_this();
    try {
        // Held until the observing task is cancelled.
        while (true)
            co_await KestraneFoundation::sleepFor(24h, stop);
    } catch (const CancellationError&) {
    }
    m_observers.erase(token);
    if (m_observers.empty())
        cancelForegroundWork();
}

// Work counts as online just in the foreground: a connected app in the background gives false. The
// flag is set before the restart so that the new pass reads it, and stop() is awaited so that old
// and new work do not overlap. In the foreground a pass starts even without a connection, because
// it still publishes the journal.
QCoro::Task<void> CaptureLifecycleController::connectivity(bool online, bool foreground)
{
    auto self = shared_from_this();
    publish(m_online, online && foreground, &CaptureLifecycleController::onlineChanged);
    co_await stop();
    if (foreground)
        start();
}

// Ends the pass and playback without waiting for them. Unlike stop() it leaves command and
// deletion tasks running, but a command that began under the old generation no longer starts a
// pass.
void CaptureLifecycleController::cancelForegroundWork()
{
    releasePreparations(std::make_exception_ptr(CancellationError()));
    // Raised before the cancel, so a worker that wakes because of it already sees that its state
    // belongs to others.
    ++m_generation;
    if (auto worker = std::exchange(m_worker, nullptr))
        worker->cancel();
    dismissRecordingPlayback();
}

// Works in two phases. First everything is detached from the members and cancelled without
// suspending, so new work can be stored in them at once; then the old tasks are awaited through
// local pointers. Commands already enqueued stay in the journal for a later pass.
QCoro::Task<void> CaptureLifecycleController::stop()
{
    auto self = shared_from_this();
    releasePreparations(std::make_exception_ptr(CancellationError()));
    ++m_generation;
    auto worker = std::exchange(m_worker, nullptr);
    if (worker)
        worker->cancel();
    // Copied first, because dismissRecordingPlayback() empties the member and the task is still to
    // be awaited below.
    auto playback = m_playbackTask;
    dismissRecordingPlayback();
    // Without its id a deletion that fails later shows no failure. One that succeeds is still
    // recorded.
    m_deletionRequestID.reset();
    auto deletion = std::exchange(m_deletionTask, nullptr);
    publish(m_deletingOriginalVideo, false, &CaptureLifecycleController::deletingOriginalVideoChanged);
    if (deletion)
        deletion->cancel();
    // The map is emptied here, so the erase at the end of each command body finds nothing and does
    // no harm.
    auto commands = std::exchange(m_commands, {});
    for (auto& [key, task] : commands)
        task->cancel();

    if (worker)
        co_await worker->finished();
    if (playback)
        co_await playback->finished();
    // The deletion ignores the stop token, so this wait may last until the service has answered.
    if (deletion)
        co_await deletion->finished();
    for (auto& [key, task] : commands)
        co_await task->finished();
}

// ---- Commands

std::shared_ptr<LifecycleTask> CaptureLifecycleController::startCommandTask(
    std::function<QCoro::Task<void>(std::shared_ptr<CaptureLifecycleController>, QUuid, std::stop_token)> body)
{
    // The entry is in the map before the task starts, and the body has to erase it by this key as
    // its last step. An entry left behind would keep canSelectInput() false and
    // hasPendingContextChanges() true.
    const QUuid key = makeUUID();
    auto task = LifecycleTask::make();
    m_commands[key] = task;
    std::weak_ptr<CaptureLifecycleController> weak = weak_from_this();
    // A lambda that is a coroutine reads its captures from the closure object after each
    // suspension, so this closure, and body inside it, must live until the coroutine ends.
    task->start([weak, key, body = std::move(body)](std::stop_token stop) -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        co_await body(self, key, stop);
    });
    return task;
}

QCoro::Task<void> CaptureLifecycleController::cancelWorkerAndWait()
{
    // The generation is left as it is, so the pass still regards itself as current and clears
    // m_worker on its way out. The local copy keeps the task alive meanwhile.
    if (auto worker = m_worker) {
        worker->cancel();
        co_await worker->finished();
    }
}

// Stores the command first and only then replaces the running pass with one that carries it. If a
// stop comes after the enqueue, the command is not lost: it waits in the journal and a later pass
// flushes it. Without edit rights nothing happens.
void CaptureLifecycleController::submit(CaptureLifecycleCommand command)
{
    if (!m_canEdit)
        return;
    const int generation = m_generation;
    startCommandTask([command, generation](std::shared_ptr<CaptureLifecycleController> self, QUuid key,
                                           std::stop_token stop) -> QCoro::Task<void> {
        std::exception_ptr error;
        try {
            // Durable from here: the command survives a restart.
            co_await self->m_repository->enqueue(command, stop);
            const auto journal = co_await self->m_repository->journal(stop);
            // Shows the command as pending right away, before the old pass has ended.
            self->publish(self->m_pending, self->scoped(journal.pending), &CaptureLifecycleController::pendingChanged);
            co_await self->cancelWorkerAndWait();
            throwIfCancelled(stop);
            // After stop() or cancelForegroundWork() the decision to start a pass is no longer
            // this command's to make.
            if (self->m_generation == generation)
                self->run(command);
        } catch (...) {
            error = std::current_exception();
        }
        if (error && !KestraneFoundation::isCancellation(error) && self->m_generation == generation)
            self->publish(self->m_failure, std::optional(self->m_classify(error)), &CaptureLifecycleController::failureChanged);
        // Erased last, so canSelectInput() stays false from the call of submit() until the new
        // pass has been requested.
        self->m_commands.erase(key);
    });
}

QCoro::Task<void> CaptureLifecycleController::awaitLocalCommands()
{
    auto self = shared_from_this();
    // The tasks are copied because each one erases itself from m_commands when it ends, which
    // would break an iteration that suspends. Commands started during the wait are not included.
    // The wait covers storing a command and requesting its pass, not the answer of the service.
    std::vector<std::shared_ptr<LifecycleTask>> tasks;
    for (const auto& [key, task] : m_commands)
        tasks.push_back(task);
    for (auto& task : tasks)
        co_await task->finished();
}

void CaptureLifecycleController::resolvePending(const QString& operationID, bool discard)
{
    if (!m_canEdit)
        return;
    // Just operations that need attention can be resolved by hand. Others are still handled by the
    // flush and its retry times.
    const auto found = std::find_if(m_pending.begin(), m_pending.end(), [&](const auto& operation) {
        return operation.command.operationID() == operationID && operation.needsAttention;
    });
    if (found == m_pending.end())
        return;
    // A transient failure can go away by itself, so such an operation may be retried but not
    // discarded.
    if (discard && found->failure && isTransient(*found->failure))
        return;
    // Copied, because m_pending may be replaced while the task is suspended and found would then
    // dangle.
    const PendingCaptureLifecycleOperation operation = *found;
    const int generation = m_generation;
    startCommandTask([operation, discard, operationID, generation](std::shared_ptr<CaptureLifecycleController> self,
                                                                   QUuid key, std::stop_token stop) -> QCoro::Task<void> {
        std::exception_ptr error;
        try {
            // Here the worker ends before the journal is changed, so that no flush of this
            // controller is sending the operation while it is discarded or retried.
            co_await self->cancelWorkerAndWait();
            throwIfCancelled(stop);
            if (self->m_generation == generation) {
                if (discard)
                    co_await self->m_repository->discard(operationID, stop);
                else
                    co_await self->m_repository->retry(operationID, stop);
                const auto journal = co_await self->m_repository->journal(stop);
                self->publish(self->m_pending, self->scoped(journal.pending), &CaptureLifecycleController::pendingChanged);
                // After a discard there is no command left to carry. After a retry the pass gets
                // the command, so that its receipt reaches m_onReceipt. The generation is compared
                // again because the calls above suspend.
                if (self->m_generation == generation)
                    self->run(discard ? std::nullopt : std::optional(operation.command));
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (error && !KestraneFoundation::isCancellation(error) && self->m_generation == generation)
            self->publish(self->m_failure, std::optional(self->m_classify(error)), &CaptureLifecycleController::failureChanged);
        self->m_commands.erase(key);
    });
}

bool CaptureLifecycleController::hasSubmittedOutput(std::optional<std::int64_t> revision) const
{
    if (!revision)
        return false;
    // Only destinations that are active now take part, so a submission is judged against the
    // present bindings and not those of its own time.
    QSet<QUuid> active;
    for (const auto& destination : m_destinations) {
        if (destination.active)
            active.insert(destination.id);
    }
    return std::any_of(m_submissions.begin(), m_submissions.end(),
                       [&](const auto& submission) { return submission.confirms(*revision, active); });
}

// Returns false, without storing anything, when offline, while any operation is pending or while
// an earlier submission is still submitting. True means that the command was passed to submit(),
// not that the service has accepted it.
bool CaptureLifecycleController::submitOutput(std::int64_t revision, bool currentOutput)
{
    const bool submitting = std::any_of(m_submissions.begin(), m_submissions.end(),
                                        [](const auto& s) { return s.status == ArtifactSubmissionStatus::submitting; });
    if (!m_online || !m_pending.empty() || submitting)
        return false;
    submit(CaptureLifecycleCommand::SubmitOutput{m_artifactID, PreparePublicationRequest{makeUUID(), revision, currentOutput}});
    return true;
}

void CaptureLifecycleController::retrySubmission(const QUuid& submissionID)
{
    // The same gate as in submitOutput(), without the test for a submission that is under way.
    if (!m_online || !m_pending.empty())
        return;
    submit(CaptureLifecycleCommand::RetrySubmission{m_artifactID, submissionID, InputMutationRequest{makeUUID()}});
}

void CaptureLifecycleController::create(const QString& title, const std::optional<QString>& text,
                                        const std::optional<QUuid>& actionVersionID, const std::optional<QUuid>& projectID,
                                        const std::optional<QString>& reportingDate,
                                        const std::optional<QString>& reportingTimezone)
{
    // The operation id and the capture id are made here, before the command is stored. A resend
    // from the journal therefore carries the same ids, and the capture has an id before the
    // service answers.
    CreateLivingCaptureRequest request;
    request.operationId = makeUUID();
    request.captureId = makeUUID();
    request.title = title;
    request.text = text;
    request.actionVersionId = actionVersionID;
    request.projectId = projectID;
    request.reportingDate = reportingDate;
    request.reportingTimezone = reportingTimezone;
    submit(CaptureLifecycleCommand::Create{std::move(request)});
}

void CaptureLifecycleController::applyAction(const QUuid& versionID, bool replaceOutputConfirmed,
                                             const std::optional<QUuid>& projectID,
                                             const std::optional<QString>& reportingDate,
                                             const std::optional<QString>& reportingTimezone)
{
    ApplyActionRequest request;
    request.operationId = makeUUID();
    request.actionVersionId = versionID;
    request.replaceOutputConfirmed = replaceOutputConfirmed;
    request.projectId = projectID;
    request.reportingDate = reportingDate;
    request.reportingTimezone = reportingTimezone;
    submit(CaptureLifecycleCommand::ApplyAction{m_artifactID, std::move(request)});
}

void CaptureLifecycleController::chooseProject(const QUuid& projectID, const std::optional<QString>& reportingDate)
{
    submit(CaptureLifecycleCommand::SetProject{m_artifactID, SetCaptureProjectRequest{makeUUID(), projectID, reportingDate}});
}

void CaptureLifecycleController::continueRecording(const QString& recordedAt, const std::optional<QString>& sourceDevice)
{
    if (!m_captureID)
        return;
    // Recording requests carry their ids as upper-case text, unlike the requests above, which hold
    // QUuid values.
    BeginRecordingSessionRequest request;
    request.operationId = KestraneFoundation::upperUUIDString(makeUUID());
    request.clientSessionId = KestraneFoundation::upperUUIDString(makeUUID());
    request.recordedAt = recordedAt;
    request.sourceDevice = sourceDevice;
    submit(CaptureLifecycleCommand::Begin{*m_captureID, std::move(request)});
}

void CaptureLifecycleController::finish(const QUuid& sessionID, const FinishCaptureRequest& manifest)
{
    if (!m_captureID)
        return;
    submit(CaptureLifecycleCommand::Finish{*m_captureID, sessionID, manifest});
}

void CaptureLifecycleController::abandon(const QUuid& sessionID, const QString& reason)
{
    if (!m_captureID)
        return;
    AbandonRecordingSessionRequest request;
    request.operationId = KestraneFoundation::upperUUIDString(makeUUID());
    request.reason = reason;
    submit(CaptureLifecycleCommand::Abandon{*m_captureID, sessionID, std::move(request)});
}

void CaptureLifecycleController::retrySession(const QUuid& sessionID)
{
    if (!m_captureID)
        return;
    RetryRecordingSessionRequest request;
    request.operationId = KestraneFoundation::upperUUIDString(makeUUID());
    submit(CaptureLifecycleCommand::RetrySession{*m_captureID, sessionID, std::move(request)});
}

void CaptureLifecycleController::attach(const QString& sourceArtifactID)
{
    submit(CaptureLifecycleCommand::Attach{m_artifactID, AttachInputRequest{makeUUID(), sourceArtifactID}});
}

void CaptureLifecycleController::refreshInput(const QUuid& linkID)
{
    submit(CaptureLifecycleCommand::RefreshInput{m_artifactID, linkID, InputMutationRequest{makeUUID()}});
}

void CaptureLifecycleController::excludeInput(const QUuid& linkID)
{
    submit(CaptureLifecycleCommand::ExcludeInput{m_artifactID, linkID, InputMutationRequest{makeUUID()}});
}

void CaptureLifecycleController::bind(const BindDestinationRequest& request)
{
    submit(CaptureLifecycleCommand::Bind{m_artifactID, request});
}

// Binds an active destination again with a request built from its own data. An unknown or inactive
// id is ignored. If the destination cannot build the request, the failure is published as invalid
// and no command is stored.
void CaptureLifecycleController::refreshDestinationRequirements(const QUuid& destinationID)
{
    const auto destination = std::find_if(m_destinations.begin(), m_destinations.end(),
                                          [&](const auto& d) { return d.id == destinationID && d.active; });
    if (destination == m_destinations.end())
        return;
    std::optional<BindDestinationRequest> request;
    try {
        request = destination->requirementsRefreshRequest(makeUUID());
    } catch (const DocumentContractError&) {
        publish(m_failure, std::optional(DocumentFailure::invalid), &CaptureLifecycleController::failureChanged);
        return;
    }
    submit(CaptureLifecycleCommand::Bind{m_artifactID, std::move(*request)});
}

void CaptureLifecycleController::prepare(const QUuid& destinationID, std::int64_t documentRevision, bool publishCurrentOutput)
{
    submit(CaptureLifecycleCommand::Prepare{m_artifactID, destinationID,
                                            PreparePublicationRequest{makeUUID(), documentRevision, publishCurrentOutput}});
}

void CaptureLifecycleController::confirm(const PublicationResponse& publication)
{
    // Only a publication of this artifact that is ready can be confirmed. The fingerprint sent is
    // the one of the publication passed in, so the confirmation names exactly the content the
    // caller held.
    if (publication.snapshot.artifactId != m_artifactID || publication.status != QLatin1String("ready"))
        return;
    submit(CaptureLifecycleCommand::Confirm{m_artifactID, publication.id,
                                            ConfirmPublicationRequest{makeUUID(), publication.fingerprint}});
}

void CaptureLifecycleController::cancel(const QUuid& publicationID)
{
    submit(CaptureLifecycleCommand::Cancel{m_artifactID, publicationID, InputMutationRequest{makeUUID()}});
}

void CaptureLifecycleController::reconcile(const QUuid& publicationID, bool retryFailed)
{
    // Both choices are the same Resume command and differ just in the mode text.
    submit(CaptureLifecycleCommand::Resume{
        m_artifactID, publicationID,
        ResumePublicationRequest{makeUUID(), retryFailed ? QStringLiteral("retry_failed") : QStringLiteral("reconcile")}});
}

void CaptureLifecycleController::resolve(const QUuid& publicationID, const ResolvePublicationRequest& request)
{
    submit(CaptureLifecycleCommand::Resolve{m_artifactID, publicationID, request});
}

void CaptureLifecycleController::recreate(const QUuid& publicationID, const RecreatePublicationRequest& request)
{
    submit(CaptureLifecycleCommand::Recreate{m_artifactID, publicationID, request});
}

// ---- Input selection

void CaptureLifecycleController::setInputs(std::vector<ArtifactInputDescriptor> inputs)
{
    publish(m_inputs, std::move(inputs), &CaptureLifecycleController::inputsChanged);
}

// Returns when inputs can be selected, after waiting for the first read if none has succeeded yet.
// It throws CancellationError on a stop, the error of the pass if the inputs could not be read, or
// a contract error if they were read but selection is not possible now.
QCoro::Task<void> CaptureLifecycleController::prepareInputSelection(std::stop_token stop)
{
    auto self = shared_from_this();
    if (!m_hasLoadedInputs) {
        // The wait's state lives in this frame; the awaiter only points at it,
        // so however the compiler copies or destroys awaiters nothing is lost.
        struct Wait {
            CaptureLifecycleController* controller;
            QUuid key;
            std::shared_ptr<PreparationWaiter> waiter;
            std::stop_token stop;
            std::unique_ptr<std::stop_callback<std::function<void()>>> onStop;

            void suspend(std::coroutine_handle<> handle)
            {
                // The handle is set before anything can call resume(). If the stop came earlier,
                // the waiter is resumed at once, but through the event loop, so the coroutine does
                // not run again inside its own suspension.
                waiter->handle = handle;
                if (stop.stop_requested()) {
                    waiter->resume(std::make_exception_ptr(CancellationError()));
                    return;
                }
                // Registered before the stop callback is built: std::stop_callback runs its
                // function at once if the stop has already come, and the event it posts must find
                // this entry.
                controller->m_inputPreparations[key] = waiter;
                // The stop may come from any thread: only a main-thread task touches the map.
                std::weak_ptr<CaptureLifecycleController> weak = controller->weak_from_this();
                const QUuid k = key;
                onStop = std::make_unique<std::stop_callback<std::function<void()>>>(stop, std::function<void()>([weak, k] {
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [weak, k] {
                            auto self = weak.lock();
                            if (!self)
                                return;
                            const auto entry = self->m_inputPreparations.find(k);
                            // No entry means that releasePreparations() took the waiter first and
                            // its result stands.
                            if (entry == self->m_inputPreparations.end())
                                return;
                            auto w = entry->second;
                            self->m_inputPreparations.erase(entry);
                            w->resume(std::make_exception_ptr(CancellationError()));
                        },
                        Qt::QueuedConnection);
                }));
                // Comes last, when the waiter can already be found. If a pass is running this does
                // nothing, and that pass releases the waiter, either in readArtifact() or with an
                // error at its end.
                controller->start();
            }
            void resume()
            {
                // Removes the callback before anything else, so a later stop posts no more events
                // for this wait. An event already posted finds no entry.
                onStop.reset();
                if (waiter->error)
                    std::rethrow_exception(waiter->error);
            }
        };
        struct Awaiter {
            Wait* wait;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) const { wait->suspend(handle); }
            void await_resume() const { wait->resume(); }
        };
        auto wait = std::make_unique<Wait>(Wait{this, makeUUID(), std::make_shared<PreparationWaiter>(), stop, nullptr});
        const Awaiter awaiter{wait.get()};
        co_await awaiter;
    }
    // The resumption came through the event loop, so the state may have changed since the waiter
    // was released. Both conditions are therefore tested now, not taken from the release.
    throwIfCancelled(stop);
    if (!canSelectInput())
        throw DocumentContractError::invalid("context_selection_unavailable");
}

void CaptureLifecycleController::setInputSelected(const QString& sourceArtifactID, bool selected)
{
    // An artifact cannot be its own input.
    if (!canSelectInput() || sourceArtifactID == m_artifactID)
        return;
    const auto input = std::find_if(m_inputs.begin(), m_inputs.end(),
                                    [&](const auto& i) { return i.sourceArtifactId == sourceArtifactID; });
    // A known input that is already in the wanted state needs no command, which makes repeated
    // calls harmless.
    if (input != m_inputs.end() && input->active == selected)
        return;
    // Selecting an input that is known but inactive attaches its source again. Deselecting a
    // source that is not in the list does nothing.
    if (selected) {
        attach(sourceArtifactID);
    } else if (input != m_inputs.end() && input->active) {
        excludeInput(input->id);
    }
}

// ---- Playback

void CaptureLifecycleController::recordingPlaybackPermissionChanged()
{
    // The original video depends on edit rights and not on this permission, so it keeps playing or
    // loading. Recording playback is dismissed even if the new permission allows it, since it was
    // granted under the earlier one.
    if (!m_originalVideoPlayback && !m_loadingOriginalVideo)
        dismissRecordingPlayback();
    emit playbackPermissionChanged();
}

void CaptureLifecycleController::dismissRecordingPlayback()
{
    // Clearing the id first makes the cancelled task fail its current() test, so a late answer
    // cannot bring the player back. Recordings and the original video share this id and task,
    // which is why starting one ends the other.
    m_playbackRequestID.reset();
    if (auto task = std::exchange(m_playbackTask, nullptr))
        task->cancel();
    publish(m_recordingPlayback, {}, &CaptureLifecycleController::recordingPlaybackChanged);
    publish(m_originalVideoPlayback, {}, &CaptureLifecycleController::originalVideoPlaybackChanged);
    publish(m_loadingOriginalVideo, false, &CaptureLifecycleController::loadingOriginalVideoChanged);
    publish(m_loadingPlaybackSessionID, {}, &CaptureLifecycleController::loadingPlaybackSessionIDChanged);
    publish(m_playbackFailure, {}, &CaptureLifecycleController::playbackFailureChanged);
}

void CaptureLifecycleController::playRecording(const QUuid& sessionID)
{
    dismissRecordingPlayback();
    // Kept for comparison with the permission in force when the answer arrives.
    const RecordingPlaybackPermission permission = m_playbackPermission();
    // A denied permission ends the call silently, without a playback failure.
    if (!permission.allowed)
        return;
    if (!m_online || !m_captureID) {
        publish(m_playbackFailure, std::optional(DocumentFailure::offline), &CaptureLifecycleController::playbackFailureChanged);
        return;
    }
    const QUuid request = makeUUID();
    const int generation = m_generation;
    const QUuid captureID = *m_captureID;
    m_playbackRequestID = request;
    publish(m_loadingPlaybackSessionID, std::optional(sessionID), &CaptureLifecycleController::loadingPlaybackSessionIDChanged);
    auto task = LifecycleTask::make();
    m_playbackTask = task;
    std::weak_ptr<CaptureLifecycleController> weak = weak_from_this();
    task->start([weak, request, captureID, sessionID, generation, permission](std::stop_token stop) -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        // An answer counts if no stop, dismissal or newer request came between and the permission
        // is still allowed at the same revision. If it was withdrawn and granted again meanwhile,
        // the revision differs and the answer is dropped.
        const auto current = [&] {
            const auto now = self->m_playbackPermission();
            return self->m_generation == generation && self->m_playbackRequestID == request && now.allowed
                && now.revision == permission.revision;
        };
        std::optional<RecordingPlaybackResponse> answer;
        std::exception_ptr error;
        try {
            const QString account = self->m_repository->accountID();
            const RequestContext context{stop, account};
            answer = co_await self->m_api->playback(account, captureID, sessionID, context);
        } catch (...) {
            error = std::current_exception();
        }
        if (answer) {
            if (!stop.stop_requested() && current())
                self->publish(self->m_recordingPlayback, answer, &CaptureLifecycleController::recordingPlaybackChanged);
        } else if (!KestraneFoundation::isCancellation(error) && current()) {
            self->publish(self->m_playbackFailure, std::optional(self->m_classify(error)),
                          &CaptureLifecycleController::playbackFailureChanged);
        }
        // Tests the request id alone and not current(): a permission that has changed must still
        // clear the loading state. If a newer request is running, its flag and task are left
        // untouched.
        if (self->m_playbackRequestID == request) {
            self->publish(self->m_loadingPlaybackSessionID, {}, &CaptureLifecycleController::loadingPlaybackSessionIDChanged);
            self->m_playbackTask.reset();
        }
    });
}

void CaptureLifecycleController::playOriginalVideo()
{
    dismissRecordingPlayback();
    if (!m_canEdit)
        return;
    if (!m_online) {
        publish(m_playbackFailure, std::optional(DocumentFailure::offline), &CaptureLifecycleController::playbackFailureChanged);
        return;
    }
    const QUuid request = makeUUID();
    const int generation = m_generation;
    m_playbackRequestID = request;
    publish(m_loadingOriginalVideo, true, &CaptureLifecycleController::loadingOriginalVideoChanged);
    auto task = LifecycleTask::make();
    m_playbackTask = task;
    std::weak_ptr<CaptureLifecycleController> weak = weak_from_this();
    task->start([weak, request, generation](std::stop_token stop) -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        // No permission is compared here, because access to the original video was decided by
        // m_canEdit above.
        const auto current = [&] { return self->m_generation == generation && self->m_playbackRequestID == request; };
        std::optional<OriginalVideoPlaybackResponse> answer;
        std::exception_ptr error;
        try {
            const QString account = self->m_repository->accountID();
            const RequestContext context{stop, account};
            answer = co_await self->m_api->originalVideo(account, self->m_artifactID, context);
        } catch (...) {
            error = std::current_exception();
        }
        if (answer) {
            if (!stop.stop_requested() && current())
                self->publish(self->m_originalVideoPlayback, answer, &CaptureLifecycleController::originalVideoPlaybackChanged);
        } else if (!KestraneFoundation::isCancellation(error) && current()) {
            self->publish(self->m_playbackFailure, std::optional(self->m_classify(error)),
                          &CaptureLifecycleController::playbackFailureChanged);
        }
        // As with recordings, only the request that still owns the slot clears the flag and the
        // task.
        if (self->m_playbackRequestID == request) {
            self->publish(self->m_loadingOriginalVideo, false, &CaptureLifecycleController::loadingOriginalVideoChanged);
            self->m_playbackTask.reset();
        }
    });
}

void CaptureLifecycleController::deleteOriginalVideo()
{
    // Refuses while a deletion is shown as running and once the video is known to be deleted.
    if (!m_canEdit || m_deletingOriginalVideo || m_originalVideoDeleted)
        return;
    if (!m_online) {
        publish(m_originalVideoDeletionFailure, std::optional(DocumentFailure::offline),
                &CaptureLifecycleController::originalVideoDeletionFailureChanged);
        return;
    }
    // Ends playback first, so the player does not hold on to a video that is about to go.
    dismissRecordingPlayback();
    const QUuid request = makeUUID();
    m_deletionRequestID = request;
    publish(m_deletingOriginalVideo, true, &CaptureLifecycleController::deletingOriginalVideoChanged);
    publish(m_originalVideoDeletionFailure, {}, &CaptureLifecycleController::originalVideoDeletionFailureChanged);
    auto task = LifecycleTask::make();
    m_deletionTask = task;
    std::weak_ptr<CaptureLifecycleController> weak = weak_from_this();
    task->start([weak, request](std::stop_token) -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        std::exception_ptr error;
        try {
            // A deletion once asked for is carried through: a stop does not abort it.
            const QString account = self->m_repository->accountID();
            // The empty stop token keeps the request out of reach of the task's own cancellation.
            const RequestContext context{{}, account};
            co_await self->m_api->deleteOriginalVideo(account, self->m_artifactID, context);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) {
            // The service deleted it, whatever happened here meanwhile.
            self->publish(self->m_originalVideoDeleted, true, &CaptureLifecycleController::originalVideoDeletedChanged);
        } else if (!KestraneFoundation::isCancellation(error) && self->m_deletionRequestID == request) {
            // Shown if this deletion is still the current one. After stop() the id is gone, and a
            // late failure would belong to nothing on display.
            self->publish(self->m_originalVideoDeletionFailure, std::optional(self->m_classify(error)),
                          &CaptureLifecycleController::originalVideoDeletionFailureChanged);
        }
        // After stop() the flag and the task have been cleared already, and a newer deletion must
        // keep its own.
        if (self->m_deletionRequestID == request) {
            self->publish(self->m_deletingOriginalVideo, false, &CaptureLifecycleController::deletingOriginalVideoChanged);
            self->m_deletionTask.reset();
        }
    });
}

void CaptureLifecycleController::dismissOriginalVideoDeletionFailure()
{
    publish(m_originalVideoDeletionFailure, {}, &CaptureLifecycleController::originalVideoDeletionFailureChanged);
}

} // namespace KestraneDocuments
