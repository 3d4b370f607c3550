/*
 * Loads the pinned action and the project links of one artifact, first from the offline files and
 * then from the service, and publishes them through change signals. load() starts one worker task
 * running loadAndClose(), which awaits runLoad() and then frees the worker slot. The controller
 * can be stopped or destroyed while a load is suspended, so the load coroutines hold a QPointer
 * and the generation they started with, and check both after an await before using members again.
 * stop() raises the generation first, which turns a running load into an outdated one.
 */
#include <KestraneDocuments/CaptureActions/DestinationSetupController.h>

#include <KestraneDocuments/Support/AccountFiles.h>
#include <KestraneDocuments/CaptureActions/CaptureOfflinePreparationFiles.h>
#include <KestraneDocuments/Support/LifecycleTask.h>

#include <KestraneFoundation/Cancellation.h>

#include <QPointer>

namespace KestraneDocuments {

using KestraneFoundation::CancellationError;
using KestraneFoundation::RequestContext;

namespace DestinationSetupControllerDetail {

// The pinned-action request, run beside the link paging.
struct PinnedActionRequest {
    std::shared_ptr<LifecycleTask> task;
    // Empty before the answer and also when the answer holds no action, so it is read after the
    // task has finished and error has been checked.
    std::optional<CapturePinnedAction> action;
    std::exception_ptr error;
};

QCoro::Task<void> fetchPinnedAction(std::shared_ptr<PinnedActionRequest> pinned, DocumentDestinationSetupClient client,
                                    QString accountID, QString artifactID, std::stop_token stop)
{
    try {
        RequestContext context{stop, std::nullopt};
        pinned->action = co_await client.action(accountID, artifactID, std::move(context));
    } catch (...) {
        // Stored instead of rethrown, so that runLoad() can choose between this error and one from
        // the links.
        pinned->error = std::current_exception();
    }
}

} // namespace DestinationSetupControllerDetail


DestinationSetupController::DestinationSetupController(QString accountID, DocumentDestinationSetupClient client,
                                                       QString artifactID, std::optional<QUuid> projectID,
                                                       DocumentErrorClassifier classify,
                                                       std::shared_ptr<CaptureOfflinePreparationFiles> offlineFiles,
                                                       std::optional<QUuid> expectedVersionID,
                                                       std::optional<CapturePinnedAction> fallbackAction,
                                                       QObject* parent)
    : QObject(parent)
    , m_accountID(std::move(accountID))
    , m_client(std::move(client))
    , m_artifactID(std::move(artifactID))
    , m_projectID(std::move(projectID))
    , m_classify(std::move(classify))
    , m_offlineFiles(std::move(offlineFiles))
    , m_expectedVersionID(std::move(expectedVersionID))
    , m_fallbackAction(std::move(fallbackAction))
{
}

DestinationSetupController::~DestinationSetupController()
{
    // A destructor cannot await, so it only requests the stop; a load that resumes later finds its
    // QPointer cleared.
    if (m_worker)
        m_worker->cancel();
}

template <class T>
void DestinationSetupController::publish(T& member, T value, void (DestinationSetupController::*changed)())
{
    // An equal value emits nothing, so a service answer that confirms the offline copy causes no
    // second signal.
    if (member == value)
        return;
    // Set before the signal, so that a slot calling the getter sees the new value.
    member = std::move(value);
    emit(this->*changed)();
}

void DestinationSetupController::load()
{
    // A non-null m_worker doubles as the mark of a running load.
    if (m_worker)
        return;
    publish(m_loading, true, &DestinationSetupController::loadingChanged);
    const std::int64_t generation = m_generation;
    auto task = LifecycleTask::make();
    // Stored before start(): if the body finished within that call, loadAndClose() would reset
    // m_worker, and assigning it afterwards would block the next load.
    m_worker = task;
    QPointer<DestinationSetupController> self(this);
    // The body forwards to a plain coroutine function, whose frame alone
    // holds the task's stop token.
    task->start([self, generation](std::stop_token stop) { return loadAndClose(self, generation, std::move(stop)); });
}

QCoro::Task<void> DestinationSetupController::loadAndClose(QPointer<DestinationSetupController> self,
                                                           std::int64_t generation, std::stop_token stop)
{
    if (!self)
        co_return;
    co_await runLoad(self.data(), generation, stop);
    // Closing step, on every way out: a stop has already done this for an
    // older generation.
    if (self && self->m_generation == generation) {
        self->m_worker.reset();
        self->publish(self->m_loading, false, &DestinationSetupController::loadingChanged);
    }
}

QCoro::Task<void> DestinationSetupController::runLoad(DestinationSetupController* controller, std::int64_t generation,
                                                      std::stop_token stop)
{
    QPointer<DestinationSetupController> self(controller);
    auto current = [&] { return self && self->m_generation == generation && !stop.stop_requested(); };
    // Copied before the first await, because the controller may be gone when the coroutine
    // resumes.
    const QString accountID = controller->m_accountID;
    const QString artifactID = controller->m_artifactID;
    const std::optional<QUuid> projectID = controller->m_projectID;
    const DocumentDestinationSetupClient client = controller->m_client;
    const auto offlineFiles = controller->m_offlineFiles;

    if (offlineFiles) {
        const auto saved = co_await offlineFiles->setup(accountID, artifactID, projectID, controller->m_expectedVersionID,
                                                        controller->m_fallbackAction);
        // The saved setup is shown while the service is still being asked, and it stays if the
        // requests fail, since the failure path changes only m_failure.
        if (saved) {
            if (!current())
                co_return;
            self->publish(self->m_action, std::optional<CapturePinnedAction>(saved->action),
                          &DestinationSetupController::actionChanged);
            self->publish(self->m_links, saved->links, &DestinationSetupController::linksChanged);
        }
    }
    if (!current())
        co_return;

    // The pinned action is asked for beside the link pages; a stop of the
    // load stops it too.
    auto pinned = std::make_shared<DestinationSetupControllerDetail::PinnedActionRequest>();
    pinned->task = LifecycleTask::make();
    std::stop_callback stopPinned(stop, [task = pinned->task] { task->cancel(); });
    pinned->task->start([pinned, client, accountID, artifactID](std::stop_token childStop) {
        return DestinationSetupControllerDetail::fetchPinnedAction(pinned, client, accountID, artifactID, std::move(childStop));
    });

    std::exception_ptr failure;
    std::vector<DocumentProjectLink> links;
    try {
        // Without a project there are no links to ask for; the list stays empty and only the
        // action is fetched.
        if (projectID) {
            RequestContext context{stop, std::nullopt};
            links = co_await client.links(accountID, *projectID, std::move(context));
        }
    } catch (...) {
        failure = std::current_exception();
        // A load whose links failed publishes no action either, so the other request is cancelled
        // to shorten the wait below.
        pinned->task->cancel();
    }
    // Awaited after a links failure too, since action and error are settled only once the task has
    // finished.
    co_await pinned->task->finished();
    // The links error takes precedence: the cancel above can make the action request fail as well,
    // and that error would hide the cause.
    if (!failure && pinned->error)
        failure = pinned->error;
    // Both requests may succeed although a stop arrived; counting this as cancelled keeps their
    // results from being published.
    if (!failure && stop.stop_requested())
        failure = std::make_exception_ptr(CancellationError());

    if (!self || self->m_generation != generation)
        co_return;
    if (failure) {
        // A cancellation is not shown as a failure, and m_failure keeps its earlier value.
        if (!isCancellationError(failure))
            self->publish(self->m_failure, std::optional<DocumentFailure>(self->m_classify(failure)),
                          &DestinationSetupController::failureChanged);
        co_return;
    }

    // An empty action is published too, so it clears one that came from the offline files.
    self->publish(self->m_action, pinned->action, &DestinationSetupController::actionChanged);
    self->publish(self->m_links, links, &DestinationSetupController::linksChanged);
    self->publish(self->m_failure, std::optional<DocumentFailure>(), &DestinationSetupController::failureChanged);

    // Without a pinned action nothing is saved, not even the links. From here on only local copies
    // are used, so the controller may already be gone.
    if (pinned->action && offlineFiles) {
        try {
            co_await offlineFiles->saveSetup(accountID, artifactID, projectID, *pinned->action, links);
        } catch (...) {
            // Keeping the setup for offline use is best effort.
        }
    }
}

QCoro::Task<void> DestinationSetupController::stop()
{
    QPointer<DestinationSetupController> self(this);
    // Raised before the cancel, so that loadAndClose() sees a newer generation and leaves
    // resetting the loading flag to this function.
    ++m_generation;
    if (auto worker = std::exchange(m_worker, nullptr)) {
        worker->cancel();
        co_await worker->finished();
    }
    if (!self)
        co_return;
    publish(m_loading, false, &DestinationSetupController::loadingChanged);
    publish(m_action, std::optional<CapturePinnedAction>(), &DestinationSetupController::actionChanged);
    publish(m_links, std::vector<DocumentProjectLink>(), &DestinationSetupController::linksChanged);
}

} // namespace KestraneDocuments
