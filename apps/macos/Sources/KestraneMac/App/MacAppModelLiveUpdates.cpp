// The push channel of the application model: its runs, sleep and wake, and
// the change reconciliation that re-reads what its topics name.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/App/ListOrdering.h>
#include <KestraneMac/Models/ArtifactOrdering.h>
#include <KestraneMac/Models/LiveSyncSnapshot.h>
#include <KestraneMac/Networking/APIRequest.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/LiveUpdateCoordinator.h>
#include <KestraneMac/Networking/NetworkReachability.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/HeapArenas.h>

#include <KestranePlatform/SystemSleepMonitor.h>

#include <QCoreApplication>

#include <coroutine>

#include <map>

namespace KestraneMac {

namespace MacAppModelLiveUpdatesDetail {

const QString accessTopic = QStringLiteral("access");
const QString artifactTopic = QStringLiteral("artifact");
const QString taskTopic = QStringLiteral("task");
const QString projectContentTopic = QStringLiteral("projectContent");

// One turn of the event loop for other work waiting on the main thread.
struct YieldAwaiter {
    // Reports not ready so that the coroutine does suspend; returning true would skip
    // await_suspend and with it the turn of the event loop.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        // The queued connection posts the resumption even when the caller is already on the main
        // thread. A direct call would resume at once, ahead of the events already waiting.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// Tells a rejected sync cursor from other HTTP errors. Status and text must both match: a 410 with
// cursorExpired is a reset, while a 409 without either word is not, and reconcileLiveSync treats
// that one as a loss of readiness.
bool isCursorReset(const KestraneAPIError& error)
{
    return error.kind() == KestraneAPIError::Kind::httpError
           && (error.statusCode() == 409 || error.statusCode() == 410)
           && (error.message().contains(QLatin1String("cursorInvalid"))
               || error.message().contains(QLatin1String("cursorExpired")));
}

} // namespace MacAppModelLiveUpdatesDetail

// ---- The read cache's sync slot, for caches without one

QCoro::Task<LiveSyncSnapshot> ArtifactReadCaching::liveSnapshot(QString)
{
    // A cache without a slot answers with a blank snapshot, so the caller needs no special case
    // for it.
    co_return LiveSyncSnapshot{};
}

QCoro::Task<void> ArtifactReadCaching::saveLiveSnapshot(LiveSyncSnapshot, QString, std::stop_token stop)
{
    // Nothing is stored, but a cancelled pass still ends here with an exception instead of
    // carrying on.
    KestraneFoundation::throwIfCancelled(stop);
    co_return;
}

// ---- Runs

void MacAppModel::setLiveUpdateCoordinatorFactory(LiveUpdateCoordinatorFactory factory)
{
    m_liveUpdateCoordinatorFactory = std::move(factory);
}

void MacAppModel::setSystemSleepMonitorFactory(
    std::function<std::unique_ptr<KestranePlatform::SystemSleepMonitor>()> factory)
{
    m_systemSleepMonitorFactory = std::move(factory);
}

// Starts one run of the push channel for the current account and session. It does nothing while a
// run is held or no account is set, so repeated calls, such as the one on wake, are harmless. The
// account and generation are copied here, which ties the run to this session even if the model
// moves on to another.
void MacAppModel::startLiveUpdates()
{
    if (m_liveUpdateTask || !m_artifactAccountID)
        return;
    const QString accountID = *m_artifactAccountID;
    const qint64 generation = m_artifactSessionGeneration;
    const QPointer<MacAppModel> self(this);

    // This line runs again on each new start; the unique connection keeps the slot from being
    // called several times for one signal.
    connect(this, &MacAppModel::queryRecoveryNeeded, this, &MacAppModel::liveUpdatesNeedQueryRecovery, Qt::UniqueConnection);
    // The observer is created once and outlives the runs. Sleep ends the run but leaves the
    // observer in place, since it has to report the wake that starts the next one.
    if (!m_liveSleepObserver) {
        m_liveSleepObserver = m_systemSleepMonitorFactory ? m_systemSleepMonitorFactory()
                                                          : std::make_unique<KestranePlatform::SystemSleepMonitor>();
        m_liveSleepObserver->willSleep = [self] {
            if (self)
                self->systemWillSleep();
        };
        m_liveSleepObserver->didWake = [self] {
            if (self)
                self->systemDidWake();
        };
    }

    KestraneAPIClient* api = &m_api;
    // The run's token: its end clears only what is still its own.
    auto token = std::make_shared<std::weak_ptr<KestraneDocuments::LifecycleTask>>();
    TaskHandle task = startTask([self, api, accountID, generation, token](std::stop_token stop) -> QCoro::Task<void> {
        if (!self)
            co_return;
        std::shared_ptr<LiveUpdateCoordinator> coordinator;
        // The callbacks need the coordinator, yet they must exist before it can be built, so they
        // share this holder, which is filled afterwards. It is weak because the coordinator is
        // given those callbacks, and a strong pointer in them could keep it alive through itself.
        auto weakCoordinator = std::make_shared<std::weak_ptr<LiveUpdateCoordinator>>();
        auto request = [api](bool refresh, KestraneFoundation::RequestContext context) {
            return api->appUpdateRequest(refresh, std::move(context));
        };
        auto reconcile = [self, generation, accountID, weakCoordinator](std::set<QString> topics,
                                                                         std::stop_token reconcileStop) -> QCoro::Task<void> {
            if (!self)
                throw KestraneFoundation::CancellationError();
            auto reconciling = self->reconcileLiveUpdates(std::move(topics), generation, accountID, reconcileStop);
            const bool moreToSync = co_await std::move(reconciling);
            // A pass that stopped at its page limit offers the artifact topic again to the same
            // coordinator, which brings the rest in a later pass.
            if (moreToSync) {
                if (auto own = weakCoordinator->lock())
                    own->offer({MacAppModelLiveUpdatesDetail::artifactTopic});
            }
        };
        auto connectionChanged = [self, generation, weakCoordinator](bool connected) {
            if (self)
                self->liveUpdateConnectionChanged(weakCoordinator->lock().get(), generation, connected);
        };
        if (self->m_liveUpdateCoordinatorFactory) {
            coordinator = self->m_liveUpdateCoordinatorFactory(std::move(request), std::move(reconcile),
                                                               std::move(connectionChanged));
        } else {
            coordinator = std::make_shared<LiveUpdateCoordinator>(std::move(request), std::move(reconcile),
                                                                  std::move(connectionChanged));
        }
        // No coordinator: the push channel is off (tests of other behaviour).
        if (!coordinator)
            co_return;
        *weakCoordinator = coordinator;
        // The holder and this member are both set before run begins, so a callback from the run
        // finds its coordinator and liveUpdateConnectionChanged can compare against it.
        self->m_liveUpdateCoordinator = coordinator;

        auto running = coordinator->run(stop);
        co_await std::move(running);

        // The model may have been destroyed while the run was suspended, so it is tested again
        // before the cleanup touches it.
        if (!self)
            co_return;
        // The cleanup must not disturb a successor. Say run A is cancelled by sleep and B starts
        // on wake before A has ended: the held task is then B, so A clears neither that task nor
        // the freshness flag, and it resets the coordinator only if B has not yet put its own
        // there.
        const auto own = token->lock();
        const bool ownsTask = own && self->m_liveUpdateTask == own;
        const bool ownsCoordinator = self->m_liveUpdateCoordinator == coordinator;
        if (ownsCoordinator)
            self->m_liveUpdateCoordinator.reset();
        if (ownsTask)
            self->m_liveUpdateTask.reset();
        // A newer run, started meanwhile, keeps freshness as its stream says.
        if ((ownsCoordinator || ownsTask) && (!self->m_liveUpdateTask || ownsTask))
            self->artifactSync().setLiveUpdatesOwnFreshness(false);
    });
    *token = task;
    // A task can finish before startTask returns, for example when the factory gives no
    // coordinator. Holding on to it would make the guard at the top refuse later starts.
    if (!task->isFinished())
        m_liveUpdateTask = task;
}

// Passes on the connection state of the current run. Reports from an earlier session are dropped
// by generation, and those from a replaced coordinator by pointer; when either pointer is null the
// comparison is skipped.
void MacAppModel::liveUpdateConnectionChanged(LiveUpdateCoordinator* coordinator, qint64 generation, bool connected)
{
    if (m_artifactSessionGeneration != generation)
        return;
    // A run that was replaced after a quick sleep and wake reports no more.
    if (m_liveUpdateCoordinator && coordinator && m_liveUpdateCoordinator.get() != coordinator)
        return;
    artifactSync().setLiveUpdatesOwnFreshness(connected);
}

void MacAppModel::liveUpdatesNeedQueryRecovery()
{
    if (m_liveUpdateCoordinator)
        m_liveUpdateCoordinator->setNeedsQueryRecovery(true);
}

// Cancels the run and lets go of it at once, without waiting for it to end. Otherwise a quick wake
// would find the old task still held, and startLiveUpdates would return without starting anything.
void MacAppModel::systemWillSleep()
{
    if (m_liveUpdateTask) {
        m_liveUpdateTask->cancel();
        m_liveUpdateTask.reset();
    }
}

// Opens a new run, since the one before sleep was cancelled, and reads the capture playback
// settings again in a task of its own.
void MacAppModel::systemDidWake()
{
    startLiveUpdates();
    const QPointer<MacAppModel> self(this);
    startTask([self](std::stop_token) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto refreshing = self->m_capturePlaybackSettings.refresh();
        co_await std::move(refreshing);
    });
}

void MacAppModel::stopLiveUpdates()
{
    if (m_liveUpdateTask) {
        m_liveUpdateTask->cancel();
        m_liveUpdateTask.reset();
    }
    // Dropping the observer is what sets this apart from sleep: no later wake can bring the
    // channel back until startLiveUpdates is called.
    m_liveSleepObserver.reset();
}

// ---- Change reconciliation

QCoro::Task<bool> MacAppModel::reconcileLiveUpdates(std::set<QString> topics, qint64 generation, QString accountID,
                                                    std::stop_token stop)
{
    using namespace MacAppModelLiveUpdatesDetail;
    // Bound to the generation the run started with, not to the current one, so a run left over
    // from an earlier session cannot write into its successor.
    const SessionCheck bound{QPointer<MacAppModel>(this), generation};
    // Called after a suspension and before the model is written, because sign-out or cancellation
    // may have happened during the wait. It throws, so the pass ends there and the steps after it
    // are skipped.
    const auto check = [&bound, &stop] {
        if (!bound.holds() || stop.stop_requested())
            throw KestraneFoundation::CancellationError();
    };
    check();
    // Offline, the pass fails before it sends anything, and the error goes to the caller.
    if (!m_reachability->isOnline())
        throw KestraneAPIError::networkUnavailable();
    const KestraneFoundation::RequestContext context{stop, std::nullopt};
    bool offerAgain = false;

    if (topics.contains(accessTopic)) {
        {
            auto refreshing = m_capturePlaybackSettings.refresh();
            co_await std::move(refreshing);
        }
        check();
        auto reading = m_api.userProfile(context);
        UserProfile profile = co_await std::move(reading);
        check();
        setProfile(std::move(profile));
    }

    if (topics.contains(artifactTopic) || topics.contains(taskTopic)) {
        // Readiness is asked for only while it is not established and the retry time has come. An
        // answer of not ready with no delay given puts the next question 60 seconds off; passes
        // until then use the plain lists below. Once ready, it is not asked again until
        // reconcileLiveSync withdraws it.
        if (!m_liveSyncReady && QDateTime::currentDateTimeUtc() >= m_liveSyncRetryAt) {
            auto asking = m_api.liveSyncReadiness(context);
            const LiveSyncReadiness readiness = co_await std::move(asking);
            check();
            setLiveSyncReady(readiness.ready);
            setLiveSyncRetryAt(QDateTime::currentDateTimeUtc().addSecs(readiness.retryAfterSeconds.value_or(60)));
        }
        if (m_liveSyncReady) {
            auto syncing = reconcileLiveSync(bound, accountID, stop, offerAgain);
            co_await std::move(syncing);
        } else {
            // The two reads share a stop source of their own, so a failed page read can stop the
            // task read without cancelling the whole pass. The callback below links the pass's own
            // stop to it.
            std::stop_source reads;
            std::stop_callback linked(stop, [&reads] { reads.request_stop(); });
            const KestraneFoundation::RequestContext readContext{reads.get_token(), std::nullopt};
            auto pageRead = m_api.listArtifactsPage(100, std::nullopt, std::nullopt, std::nullopt, readContext);
            // Taken before the task list is requested. Taken after the answer, it could not tell a
            // task written during the read from one the answer already covers.
            const std::uint64_t tasksMark = taskWriteMark();
            auto tasksRead = m_api.listTasks(std::nullopt, readContext);
            ArtifactListResponse page;
            std::vector<KestraneTask> fetchedTasks;
            std::exception_ptr failure;
            try {
                page = co_await std::move(pageRead);
            } catch (...) {
                failure = std::current_exception();
                reads.request_stop();
            }
            // Awaited even when the page read has failed, so the task read does not outlive this
            // block. The first failure is the one kept, since the second may be no more than the
            // cancellation it caused.
            try {
                fetchedTasks = co_await std::move(tasksRead);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
            if (failure)
                std::rethrow_exception(failure);
            check();
            // Keyed by id, with the page inserted last so its copy wins. Artifacts absent from the
            // page stay, because it carries at most 100. With 250 shown and a page of 100 that
            // holds 3 new ids, 253 remain.
            std::map<QString, Artifact> merged;
            for (const Artifact& artifact : m_artifacts)
                merged.insert_or_assign(artifact.artifactId, artifact);
            for (const Artifact& artifact : page.artifacts)
                merged.insert_or_assign(artifact.artifactId, artifact);
            std::vector<Artifact> list;
            list.reserve(merged.size());
            for (auto& [id, artifact] : merged)
                list.push_back(std::move(artifact));
            // The map gives the artifacts back in id order, so the display order has to be
            // restored.
            sortArtifactsNewestFirst(list);
            {
                auto accepting = acceptRemoteArtifacts(std::move(list), false, tasksMark);
                co_await std::move(accepting);
            }
            check();
            acceptTaskList(std::move(fetchedTasks), tasksMark);
            auto loading = loadSelectedDetail();
            co_await std::move(loading);
        }
        check();
    }

    // Access changes can add or remove projects, so they lead here as well as changes to project
    // content.
    if (topics.contains(projectContentTopic) || topics.contains(accessTopic)) {
        auto projects = reconcileLiveProjects(bound, topics.contains(accessTopic), stop);
        co_await std::move(projects);
    }
    // The pass's answers are parsed and gone: what they held goes back.
    KestraneFoundation::HeapArenas::releaseFree();
    co_return offerAgain;
}

// Reads the change feed page by page from the cached cursor, and for each page updates the
// snapshot, saves it and then shows it. The reference parameters must stay alive across the
// suspensions; reconcileLiveUpdates ensures that by awaiting this task while it still holds them.
QCoro::Task<void> MacAppModel::reconcileLiveSync(const SessionCheck& bound, const QString& accountID, std::stop_token stop,
                                                 bool& offerArtifactsAgain)
{
    using namespace MacAppModelLiveUpdatesDetail;
    const auto check = [bound, stop] {
        if (!bound.holds() || stop.stop_requested())
            throw KestraneFoundation::CancellationError();
    };
    const KestraneFoundation::RequestContext context{stop, std::nullopt};
    const std::shared_ptr<ArtifactReadCaching> cache = m_collaborators.artifactReadCache;
    // The pass's pages may have been read before a tick of the user's: the
    // task ticked since keeps the model's copy.
    const std::uint64_t tasksMark = taskWriteMark();
    LiveSyncSnapshot working;
    // Without a cache the pass starts from a blank snapshot and its progress is not stored.
    if (cache) {
        auto loading = cache->liveSnapshot(accountID);
        working = co_await std::move(loading);
        check();
    }
    // Allows one restart per pass. If the feed rejects the cursor again after the reset, the error
    // is thrown on, so the loop cannot restart for ever.
    bool cursorReset = false;
    int pages = 0;
    for (;;) {
        KestraneFoundation::throwIfCancelled(stop);
        // An endless feed yields after a bounded pass: the cursor saved so far
        // is kept and the channel comes back for the rest.
        if (pages == maximumLiveSyncPagesPerPass) {
            offerArtifactsAgain = true;
            break;
        }
        LiveSyncPage page;
        try {
            auto reading = m_api.liveSyncPage(working.cursor, context);
            page = co_await std::move(reading);
        } catch (const KestraneAPIError& error) {
            if (isCursorReset(error) && !cursorReset) {
                working.resetCursor();
                cursorReset = true;
                KestraneFoundation::throwIfCancelled(stop);
                continue;
            }
            // Another 409, or a second rejected cursor with that status, means the feed is not
            // usable now. The retry time is set far in the past so that the next pass asks for
            // readiness straight away.
            if (error.kind() == KestraneAPIError::Kind::httpError && error.statusCode() == 409 && bound.holds()) {
                setLiveSyncReady(false);
                setLiveSyncRetryAt(distantPast());
            }
            throw;
        }
        check();
        working.apply(page);
        ++pages;
        // Saved after each page, not at the end, so a pass that is cancelled or reaches its limit
        // later does not lose the pages before.
        if (cache) {
            auto saving = cache->saveLiveSnapshot(working, accountID, stop);
            co_await std::move(saving);
        }
        check();
        // The snapshot is combined with what the model holds in a separate value. The working copy
        // stays as the feed gave it, and it is the one saved and continued.
        const LiveSyncSnapshot shown = working.presentation(m_artifacts, m_tasks);
        {
            // The second argument is true only for the page that ends the feed; until then the
            // model is receiving a partial state.
            auto accepting = acceptRemoteArtifacts(shown.projectedArtifacts(), !page.hasMore, tasksMark);
            co_await std::move(accepting);
        }
        check();
        // The order matters: the synced tasks are first arranged as the user sees them, then those
        // written since the mark are put back, and only then does the list replace the model's.
        std::vector<KestraneTask> syncedTasks = ListOrdering::syncedTasksInShownOrder(m_tasks, shown.tasks);
        keepTasksWrittenSince(syncedTasks, m_tasks, tasksMark);
        setTasks(std::move(syncedTasks));
        // Lets waiting events run between pages, so a long feed does not hold up the main thread.
        // The session may end in that turn, hence the check that follows.
        co_await YieldAwaiter{};
        check();
        if (!page.hasMore)
            break;
    }
    // The open detail is loaded once after the loop, also when the page limit ended it.
    auto loading = loadSelectedDetail();
    co_await std::move(loading);
}

// Refreshes the project list when access changed, and the selected project in either case.
QCoro::Task<void> MacAppModel::reconcileLiveProjects(const SessionCheck& bound, bool access, std::stop_token stop)
{
    using namespace MacAppModelLiveUpdatesDetail;
    const auto check = [bound, stop] {
        if (!bound.holds() || stop.stop_requested())
            throw KestraneFoundation::CancellationError();
    };
    const KestraneFoundation::RequestContext context{stop, std::nullopt};
    if (access) {
        // Taken before the listing is requested, so keepProjectsWrittenSince can recognise
        // projects written while the answer was on its way.
        const std::uint64_t projectsMark = taskWriteMark();
        auto listing = m_api.listProjects(context);
        std::vector<KestraneProject> projects = co_await std::move(listing);
        check();
        keepProjectsWrittenSince(projects, projectsMark);
        auto choosing = m_api.projectOrganizationSelection(context);
        ProjectOrganizationSelection selection = co_await std::move(choosing);
        check();
        // Worked out before the list is moved into the model below, as a vector that has been
        // moved from can no longer be searched reliably. Both reads have succeeded by now, so a
        // failure in either leaves the old list and selection untouched.
        const bool selectedRemains =
            m_selectedProjectID && std::any_of(projects.begin(), projects.end(), [this](const KestraneProject& project) {
                return project.projectId == *m_selectedProjectID;
            });
        setProjects(std::move(projects));
        setProjectOrganizationSelection(std::move(selection));
        refreshCaptureProjectDefault();
        // The selected project is gone from the new list. Its artifacts, tasks and members are
        // cleared with the selection, or they would remain on show without a project.
        if (m_selectedProjectID && !selectedRemains) {
            setSelectedProjectID(std::nullopt);
            setProjectArtifacts({});
            setProjectTasks({});
            setProjectMembers({});
        }
    }
    {
        auto reading = reconcileSelectedProject(stop);
        co_await std::move(reading);
    }
    check();
    auto loading = loadSelectedDetail();
    co_await std::move(loading);
}

} // namespace KestraneMac
