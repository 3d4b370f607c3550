/*
 * Holds an account's list of capture actions and answers questions about starting a capture with
 * one of them. load() reads the pages in a background task and publishes the outcome through
 * change signals. A generation number ties the asynchronous work together: load() and stop() raise
 * it, and work begun under an older number publishes nothing. startProjects() and startIssue() ask
 * the service directly, compare the generation after waiting, and leave the published state alone.
 * The controller may be destroyed during any wait, so coroutines reach it through a QPointer.
 */
#include <KestraneDocuments/CaptureActions/ActionCatalogController.h>

#include <KestraneDocuments/Support/AccountFiles.h>
#include <KestraneDocuments/CaptureActions/CaptureOfflinePreparationFiles.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/Support/LifecycleTask.h>

#include <KestraneFoundation/Cancellation.h>

#include <QPointer>

#include <set>

namespace KestraneDocuments {

using KestraneFoundation::CancellationError;
using KestraneFoundation::RequestContext;

namespace ActionCatalogControllerDetail {

// Both conditions are needed: an active action without a current version is left out of the list
// too.
bool isUsable(const CaptureActionDefinition& action)
{
    return action.status == QLatin1String("active") && action.currentVersion.has_value();
}

// The sentences startIssue() answers with when it cannot get the action's own message: in order, a
// failed or stopped request, a generation that moved on, an action on none of the pages, and a
// cursor that came twice.
const QString connectSentence = QStringLiteral("Connect to check this template’s project connection before starting.");
const QString changedSentence = QStringLiteral("Template setup changed. Try again.");
const QString unavailableSentence = QStringLiteral("This template is no longer available. Choose another template.");
const QString repeatedCursorSentence = QStringLiteral("Couldn’t check project connections. Try again.");

// The load of one generation: reads every page, then publishes through the
// controller while it still exists and the generation is current.
QCoro::Task<void> loadCatalog(QPointer<ActionCatalogController> self, ActionCatalogClient client, QString accountID,
                              std::int64_t generation, std::optional<QUuid> projectID, bool forCapture,
                              std::stop_token stop, std::function<bool(std::int64_t)> current,
                              std::function<void(std::vector<CaptureActionDefinition>)> publishResult,
                              std::function<void(std::exception_ptr)> publishFailure, std::function<void()> close)
{
    // Pages are gathered here and published together at the end, so a failure on a later page
    // never shows a partial list.
    std::exception_ptr failure;
    std::vector<CaptureActionDefinition> result;
    try {
        std::optional<QString> cursor;
        std::set<QString> seen;
        for (;;) {
            // Arguments of awaited calls are named (g++ 12 and temporaries).
            RequestContext context{stop, std::nullopt};
            const ActionCatalogPage page =
                co_await client.page(accountID, cursor, projectID, forCapture, std::move(context));
            // Catches a stop requested while the page was on its way, even if the request itself
            // succeeded.
            KestraneFoundation::throwIfCancelled(stop);
            for (const CaptureActionDefinition& action : page.actions) {
                if (isUsable(action))
                    result.push_back(action);
            }
            if (!page.nextCursor)
                break;
            // A repeated cursor would make the loop run for ever. For the cursors A, B, A the
            // third insert fails and the load ends with an error.
            if (!seen.insert(*page.nextCursor).second)
                throwContractInvalid("catalog_cursor");
            cursor = page.nextCursor;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // self is tested before the callbacks run because they dereference it without a check.
    if (!self || !current(generation))
        co_return;
    // A cancelled load publishes neither a result nor a failure, but if its generation is still
    // current the loading flag is cleared below.
    if (!failure)
        publishResult(std::move(result));
    else if (!isCancellationError(failure))
        publishFailure(failure);
    // Checked anew: publishing emits signals, and a slot may have started another load, whose
    // loading flag and worker must not be cleared from here.
    if (self && current(generation))
        close();
}

} // namespace ActionCatalogControllerDetail


// The cached actions are visible at once but do not count as a loaded capture catalog, so
// captureSelection() does not judge a selection by them.
ActionCatalogController::ActionCatalogController(QString accountID, ActionCatalogClient client,
                                                 DocumentErrorClassifier classify,
                                                 std::vector<CaptureActionDefinition> cached,
                                                 std::shared_ptr<CaptureOfflinePreparationFiles> offlineFiles,
                                                 Persist persist, QObject* parent)
    : QObject(parent)
    , m_accountID(std::move(accountID))
    , m_client(std::move(client))
    , m_classify(std::move(classify))
    , m_offlineFiles(std::move(offlineFiles))
    , m_persist(std::move(persist))
    , m_actions(std::move(cached))
{
}

ActionCatalogController::~ActionCatalogController()
{
    if (m_worker)
        m_worker->cancel();
}

// Sets the member before emitting, so slots read the new value, and stays silent when nothing
// changed.
template <class T>
void ActionCatalogController::publish(T& member, T value, void (ActionCatalogController::*changed)())
{
    if (member == value)
        return;
    member = std::move(value);
    emit(this->*changed)();
}

// Starts a load and supersedes the running one, which is cancelled but not awaited. The generation
// is raised first, so whatever the old run still does counts as outdated.
void ActionCatalogController::load(std::optional<QUuid> projectID, bool forCapture)
{
    const std::int64_t generation = ++m_generation;
    if (auto running = std::exchange(m_worker, nullptr))
        running->cancel();
    // An earlier failure is cleared at once, while the actions stay as they are until the new list
    // has arrived.
    publish(m_failure, std::optional<DocumentFailure>(), &ActionCatalogController::failureChanged);
    publish(m_loading, true, &ActionCatalogController::loadingChanged);

    auto task = LifecycleTask::make();
    m_worker = task;
    QPointer<ActionCatalogController> self(this);
    // A destroyed controller counts as not current.
    auto current = [self](std::int64_t g) { return self && self->m_generation == g; };
    auto publishResult = [self, projectID, forCapture](std::vector<CaptureActionDefinition> result) {
        self->publish(self->m_actions, result, &ActionCatalogController::actionsChanged);
        self->publish(self->m_failure, std::optional<DocumentFailure>(), &ActionCatalogController::failureChanged);
        // Just the list loaded without a project is persisted; a list for one project must not
        // take its place.
        if (!projectID && self->m_persist)
            self->m_persist(result);
        // Records what the list was loaded for; captureCatalogIsEmpty() and captureSelection()
        // compare their project with it.
        self->publish(self->m_loadedCaptureProject, projectID, &ActionCatalogController::loadedCaptureProjectChanged);
        self->publish(self->m_hasLoadedCaptureCatalog, forCapture,
                      &ActionCatalogController::hasLoadedCaptureCatalogChanged);
    };
    auto publishFailure = [self](std::exception_ptr error) {
        self->publish(self->m_failure, std::optional<DocumentFailure>(self->m_classify(error)),
                      &ActionCatalogController::failureChanged);
    };
    auto close = [self] {
        self->publish(self->m_loading, false, &ActionCatalogController::loadingChanged);
        self->m_worker.reset();
    };
    // The body forwards to a plain coroutine function: the task's stop token
    // then lives in that function's frame only.
    task->start([self, client = m_client, accountID = m_accountID, generation, projectID, forCapture, current,
                 publishResult, publishFailure, close](std::stop_token stop) {
        return ActionCatalogControllerDetail::loadCatalog(self, client, accountID, generation, projectID, forCapture, std::move(stop), current,
                                   publishResult, publishFailure, close);
    });
}

// True only for a finished, successful capture load of this very project that found nothing. An
// empty list before or during a load, after a failure or for another project gives false.
bool ActionCatalogController::captureCatalogIsEmpty(const std::optional<QUuid>& projectID) const
{
    return !m_loading && !m_failure && m_hasLoadedCaptureCatalog && m_loadedCaptureProject == projectID
        && m_actions.empty();
}

// Checks a selection against the loaded catalog and returns the catalog's newer copy of the
// action, or none if it can no longer be chosen.
std::optional<CaptureActionDefinition> ActionCatalogController::captureSelection(
    const std::optional<CaptureActionDefinition>& selection, const std::optional<QUuid>& projectID) const
{
    if (!selection)
        return std::nullopt;
    // Without a finished catalog for this project there is nothing to judge by, so the selection
    // is kept as it is.
    if (m_loading || m_failure || !m_hasLoadedCaptureCatalog || m_loadedCaptureProject != projectID)
        return selection;
    for (const CaptureActionDefinition& action : m_actions) {
        // An action that merely lacks a project stays selectable, since a project can still be
        // chosen; any other start issue drops the selection.
        if (action.id == selection->id
            && (!action.captureStartIssue || *action.captureStartIssue == QLatin1String("action_project_required")))
            return action;
    }
    return std::nullopt;
}

// None has two meanings here: the action is not in the list, or it has no current version.
// startProjects() then skips the saved files.
std::optional<QUuid> ActionCatalogController::versionOf(const QUuid& actionID) const
{
    for (const CaptureActionDefinition& action : m_actions) {
        if (action.id == actionID)
            return action.currentVersion ? std::optional<QUuid>(action.currentVersion->id) : std::nullopt;
    }
    return std::nullopt;
}

// Online, asks the service, saves the list and falls back to the saved one on a transient failure.
// Offline, reads the saved list alone.
QCoro::Task<std::vector<CaptureStartProject>> ActionCatalogController::startProjects(QUuid actionID, bool online,
                                                                                    std::stop_token stop)
{
    QPointer<ActionCatalogController> self(this);
    // Everything needed after a wait is copied into the frame first, because the controller may be
    // gone by then. The version is the one known at the call, so the list is saved under it even
    // if the catalog changes meanwhile.
    const std::int64_t generation = m_generation;
    const std::optional<QUuid> versionID = versionOf(actionID);
    auto offlineFiles = m_offlineFiles;
    const QString accountID = m_accountID;
    // Becomes true when the controller is gone or a load() or stop() has come in between.
    auto stale = [&] { return !self || self->m_generation != generation; };

    if (!online) {
        // Lists are stored per action version, so without a version there is nothing to look up.
        if (!versionID || !offlineFiles)
            throw DocumentContractError::inactive();
        auto saved = co_await offlineFiles->projects(accountID, actionID, *versionID);
        if (!saved)
            throw DocumentContractError::inactive();
        // The file read is a wait too, so the stop and the generation are checked before its
        // result is used.
        KestraneFoundation::throwIfCancelled(stop);
        if (stale())
            throw CancellationError();
        co_return std::move(*saved);
    }

    // Kept outside the try block because the fallback below awaits, which a catch block does not
    // allow.
    std::exception_ptr failure;
    std::vector<CaptureStartProject> projects;
    try {
        RequestContext context{stop, std::nullopt};
        projects = co_await m_client.startProjects(accountID, actionID, std::move(context));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        KestraneFoundation::throwIfCancelled(stop);
        if (stale())
            throw CancellationError();
        if (versionID && offlineFiles) {
            try {
                co_await offlineFiles->saveProjects(accountID, actionID, *versionID, projects);
            } catch (...) {
                // The fresh list is the answer whether or not it could be kept.
            }
        }
        co_return projects;
    }
    // Must come before the classifier is used: m_classify belongs to the controller, and stale()
    // is what shows that it still exists. An outdated call reports cancellation, whatever the real
    // error was.
    if (isCancellationError(failure) || stale() || stop.stop_requested())
        throw CancellationError();
    // Other failures, such as a refusal by the service, are not hidden behind an older saved list.
    if (isTransient(m_classify(failure)) && versionID && offlineFiles) {
        auto saved = co_await offlineFiles->projects(accountID, actionID, *versionID);
        if (saved)
            co_return std::move(*saved);
    }
    // Also reached when nothing was saved; the caller then gets the service's error.
    std::rethrow_exception(failure);
}

// Looks the action up afresh in the service's capture catalog, page by page, and returns the
// message to show, or what the action itself reports.
QCoro::Task<std::optional<QString>> ActionCatalogController::startIssue(QUuid actionID, std::optional<QUuid> projectID,
                                                                        std::stop_token stop)
{
    QPointer<ActionCatalogController> self(this);
    const std::int64_t generation = m_generation;
    // A copy, so that paging does not read the controller's member after a wait.
    const ActionCatalogClient client = m_client;
    const QString accountID = m_accountID;
    std::optional<QString> cursor;
    std::set<QString> seen;
    for (;;) {
        ActionCatalogPage page;
        try {
            RequestContext context{stop, std::nullopt};
            page = co_await client.page(accountID, cursor, projectID, true, std::move(context));
        } catch (...) {
            // Any error ends here, cancellation and undecodable answers included; the caller gets
            // a sentence and no exception.
            co_return ActionCatalogControllerDetail::connectSentence;
        }
        if (stop.stop_requested())
            co_return ActionCatalogControllerDetail::connectSentence;
        if (!self || self->m_generation != generation)
            co_return ActionCatalogControllerDetail::changedSentence;
        // Searches the unfiltered page, so an action that load() leaves out can still report its
        // own message. The first match ends the paging.
        for (const CaptureActionDefinition& action : page.actions) {
            if (action.id == actionID)
                co_return action.captureStartMessage();
        }
        // The last page has been read without a match.
        if (!page.nextCursor)
            co_return ActionCatalogControllerDetail::unavailableSentence;
        if (!seen.insert(*page.nextCursor).second)
            co_return ActionCatalogControllerDetail::repeatedCursorSentence;
        cursor = page.nextCursor;
    }
}

// Ends the running load, waits for it and empties the published state.
QCoro::Task<void> ActionCatalogController::stop()
{
    QPointer<ActionCatalogController> self(this);
    // Raised before the wait, so the cancelled load and pending startProjects() or startIssue()
    // calls find themselves outdated.
    ++m_generation;
    if (auto worker = std::exchange(m_worker, nullptr)) {
        worker->cancel();
        co_await worker->finished();
    }
    // The controller may have been destroyed while the worker finished.
    if (!self)
        co_return;
    // The cancelled load no longer does this itself, as its generation is not current any more.
    publish(m_loading, false, &ActionCatalogController::loadingChanged);
    publish(m_actions, std::vector<CaptureActionDefinition>(), &ActionCatalogController::actionsChanged);
    publish(m_failure, std::optional<DocumentFailure>(), &ActionCatalogController::failureChanged);
    publish(m_hasLoadedCaptureCatalog, false, &ActionCatalogController::hasLoadedCaptureCatalogChanged);
    publish(m_loadedCaptureProject, std::optional<QUuid>(), &ActionCatalogController::loadedCaptureProjectChanged);
}

} // namespace KestraneDocuments
