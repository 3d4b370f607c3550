// Notes list, selection, selected detail and artifact polling of the
// application model.
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/App/ArtifactSyncCoordinator.h>

#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneFoundation/Cancellation.h>

#include <QScopeGuard>

#include <stdexcept>

namespace KestraneMac {

// Keeps the notes list, the selection and the selected note's detail in step with the service. The
// polling operations built here take a mark of the write clock before each read and hand the
// answer to acceptRemoteArtifacts, which caches it, restores the user's newer writes and commits
// it. A commit may move the selection or start a reload of the detail. loadSelectedDetail shows a
// cached copy first, then the service's answer. These paths wait on the network or the cache, so
// the session or the selection is checked again before results are shown.
void MacAppModel::selectFirstRowIfNone()
{
    if (m_selectedItemID)
        return;
    const std::vector<ArtifactListItem> rows = listItems();
    if (!rows.empty())
        setSelectedItemID(rows.front().id());
}

// readMark is the write clock as it stood before the list was requested. The cache gets the list
// as the service sent it; the user's newer writes are put back only in the copy that is shown.
// Without an account the list is dropped.
QCoro::Task<void> MacAppModel::acceptRemoteArtifacts(std::vector<Artifact> artifacts, bool reconcileSelection,
                                                     std::uint64_t readMark)
{
    if (!m_artifactAccountID)
        co_return;
    const SessionCheck session = sessionCheck();
    if (m_collaborators.artifactReadCache) {
        try {
            auto saving = m_collaborators.artifactReadCache->saveArtifacts(artifacts, *m_artifactAccountID, {});
            co_await std::move(saving);
        } catch (const KestraneFoundation::CancellationError&) {
            // Cancellation ends the whole update. Any other cache failure is only logged, and the
            // list is still shown.
            co_return;
        } catch (...) {
            qCCritical(KestraneLog::sync()) << "Artifact read cache write failed";
        }
    }
    if (!session.holds())
        co_return;
    setArtifactReadStatus(std::nullopt);
    // The service may have read the list before a rename, an archive or a
    // move of the user's reached it.
    keepArtifactsWrittenSince(artifacts, readMark);
    commitArtifacts(std::move(artifacts), reconcileSelection);
    selectFirstRowIfNone();
    // A detail marked cached is not confirmed by the service. A list has just come through, so the
    // detail is tried again, even if the list brought no change.
    if (m_isSelectedDetailCached)
        {
            auto awaited = loadSelectedDetail();
            co_await std::move(awaited);
        }
}

// Decides by updatedAt whether the selected note's detail is stale: with A selected at "t1" before
// and "t2" after, a reload starts; with "t1" both times none does. An equal list returns at once,
// without touching the selection.
void MacAppModel::commitArtifacts(std::vector<Artifact> artifacts, bool reconcileSelection)
{
    if (artifacts == m_artifacts)
        return;
    const std::optional<QString> selected = m_selectedItemID;
    const auto updatedAtIn = [&](const std::vector<Artifact>& list) -> std::optional<QString> {
        if (!selected)
            return std::nullopt;
        for (const Artifact& artifact : list) {
            if (artifact.artifactId == *selected)
                return artifact.updatedAt;
        }
        return std::nullopt;
    };
    // Both dates are read before setArtifacts takes the new list and replaces the old one.
    const std::optional<QString> before = updatedAtIn(m_artifacts);
    const std::optional<QString> after = updatedAtIn(artifacts);
    setArtifacts(std::move(artifacts));

    // Set for a full list only. applyLatest passes false, as its list comes from merging a single
    // page.
    if (reconcileSelection && selected) {
        const std::vector<ArtifactListItem> rows = listItems();
        const bool listed = std::any_of(rows.begin(), rows.end(), [&](const ArtifactListItem& row) {
            return row.id() == *selected;
        });
        if (!listed) {
            setSelectedItemID(rows.empty() ? std::nullopt : std::optional<QString>(rows.front().id()));
            return;
        }
    }
    // No date before means the old list did not hold the note, as with one opened from a link, so
    // there is nothing to compare.
    if (!selected || !before || before == after)
        return;
    // The selected note changed or left the list: its detail is reloaded.
    const QPointer<MacAppModel> self(this);
    startTask([self](std::stop_token) -> QCoro::Task<void> {
        if (self)
            {
                auto awaited = self->loadSelectedDetail();
                co_await std::move(awaited);
            }
    });
}

void MacAppModel::replaceArtifact(const Artifact& artifact)
{
    auto found = std::find_if(m_artifacts.begin(), m_artifacts.end(),
                              [&](const Artifact& a) { return a.artifactId == artifact.artifactId; });
    if (found == m_artifacts.end())
        return;
    std::vector<Artifact> updated = m_artifacts;
    // The iterator belongs to m_artifacts, not to the copy, so its offset is used: a match on the
    // third note gives index 2.
    updated[std::size_t(found - m_artifacts.begin())] = artifact;
    setArtifacts(std::move(updated));
}

// Works in stages: find the item, empty the page and show the cached copy if another note was
// shown, read tasks and detail side by side, then apply both or sort the failure. A load whose
// note is no longer selected, or whose session has ended, drops its result.
QCoro::Task<void> MacAppModel::loadSelectedDetail()
{
    std::optional<ArtifactListItem> item = selectedItem();
    // A note opened from a link or a search may not be listed yet: it is
    // still a note of the service and its detail is read by its id.
    if (!item && m_selectedItemID && !m_selectedItemID->startsWith(QLatin1String("local-"))) {
        Artifact unlisted;
        unlisted.artifactId = *m_selectedItemID;
        item = ArtifactListItem::remote(std::move(unlisted));
    }
    // Reached with nothing selected too: the detail is emptied and no request is made.
    if (!item || !item->artifact()) {
        // A local capture shows from its queue record.
        setSelectedDetail(std::nullopt);
        setSelectedDetailTasks({});
        setIsSelectedDetailCached(false);
        co_return;
    }
    const QPointer<MacAppModel> self(this);
    const QString artifactID = item->artifact()->artifactId;
    const SessionCheck session = sessionCheck();
    // Fixed here, so that the cache is read and written under the account the load began with,
    // whatever is signed in after a wait.
    const std::optional<QString> accountID = m_artifactAccountID;
    const auto stillWanted = [session, artifactID] {
        return session.holds() && session.model->m_selectedItemID == artifactID;
    };
    // Only the load that is still wanted lowers the flag: a newer one owns it.
    const auto lowerLoading = qScopeGuard([stillWanted, self] {
        if (stillWanted())
            self->setIsLoadingDetail(false);
    });

    // A reload of the shown note skips the emptying and the cache, so the page keeps its content
    // until the answer replaces it.
    const bool reloadingShownNote = m_selectedDetail && m_selectedDetail->artifact.artifactId == artifactID;
    if (!reloadingShownNote) {
        // Loading first: a page drawn as the detail empties would be built for
        // the new note from its row and thrown away with all it asked for.
        setIsLoadingDetail(true);
        setSelectedDetail(std::nullopt);
        setSelectedDetailTasks({});
        setIsSelectedDetailCached(false);
        if (accountID && m_collaborators.artifactReadCache) {
            auto reading = m_collaborators.artifactReadCache->detail(artifactID, *accountID);
            const std::optional<CachedArtifactDetail> cached = co_await std::move(reading);
            if (!stillWanted())
                co_return;
            // The cached copy ends the loading state, but the service is still asked below; the
            // cached mark stays until it answers.
            if (cached) {
                setSelectedDetail(cached->response);
                setSelectedDetailTasks(cached->tasks);
                setIsSelectedDetailCached(true);
                setIsLoadingDetail(false);
            }
        }
    }

    std::stop_source taskStop;
    const KestraneFoundation::RequestContext taskContext{taskStop.get_token(), std::nullopt};
    // A task ticked in the Tasks card while this read is on its way keeps the
    // tick: the service may have read the list before the tick reached it.
    const std::uint64_t tasksMark = taskWriteMark();
    // The lambda captures nothing, because its closure is gone after this statement while the
    // coroutine may still run. The read comes in as a parameter, which lives in the coroutine's
    // own frame.
    auto tasksRead = [](QCoro::Task<std::vector<KestraneTask>> reading) -> QCoro::Task<std::optional<std::vector<KestraneTask>>> {
        try {
            co_return co_await std::move(reading);
        } catch (...) {
            // Failed tasks must not fail the detail. No value means not read; an empty list means
            // the note has no tasks.
            co_return std::nullopt;
        }
    }(m_api.listTasks(artifactID, taskContext));

    // A rename, a speaker's name or a person's e-mail made while the detail
    // is on its way keeps the page's copy, for the same reason.
    const std::uint64_t detailMark = taskWriteMark();
    std::optional<ArtifactDetailResponse> detail;
    std::exception_ptr failure;
    try {
        auto reading = m_api.artifactDetail(artifactID);
        detail = co_await std::move(reading);
    } catch (...) {
        // Kept for later, because co_await is not allowed inside a catch block and the task read
        // must be ended first.
        failure = std::current_exception();
    }

    if (detail) {
        const std::optional<std::vector<KestraneTask>> tasks = co_await std::move(tasksRead);
        if (!stillWanted())
            co_return;
        // If the tasks could not be read, those on screen stay: the cached ones, or none for a
        // note without a cached copy.
        std::vector<KestraneTask> shownTasks = tasks ? *tasks : m_selectedDetailTasks;
        if (tasks)
            keepTasksWrittenSince(shownTasks, m_selectedDetailTasks, tasksMark);
        keepDetailWrittenSince(*detail, detailMark);
        setSelectedDetail(*detail);
        setSelectedDetailTasks(shownTasks);
        setIsSelectedDetailCached(false);
        // The page is updated first, so a slow or failing cache write neither delays nor loses
        // what is shown.
        if (accountID && m_collaborators.artifactReadCache) {
            try {
                CachedArtifactDetail entry{*detail, std::move(shownTasks)};
                auto saving = m_collaborators.artifactReadCache->saveDetail(std::move(entry), *accountID, {});
                co_await std::move(saving);
            } catch (...) {
                qCCritical(KestraneLog::sync()) << "Artifact detail cache write failed";
            }
        }
        co_return;
    }

    // Tasks are of no use without a detail. The read is cancelled but still awaited, so it has
    // ended before the failure is handled; it cannot throw, as the lambda turns failures into no
    // value.
    taskStop.request_stop();
    co_await std::move(tasksRead);
    int status = 0;
    bool sessionLost = false;
    // Rethrown to sort the failure by type. The status stays 0 for whatever is not an HTTP error,
    // so a lost connection passes the tests for 401, 403 and 404 and reaches the last branch.
    try {
        std::rethrow_exception(failure);
    } catch (const KestraneFoundation::CancellationError&) {
        co_return;
    } catch (const KestraneAPIError& error) {
        status = error.kind() == KestraneAPIError::Kind::httpError ? int(error.statusCode()) : 0;
        sessionLost = error.kind() == KestraneAPIError::Kind::missingAuthToken || status == 401;
    } catch (...) {
    }
    if (!stillWanted())
        co_return;
    if (sessionLost) {
        {
            auto awaited = requireSignIn();
            co_await std::move(awaited);
        }
        co_return;
    }
    // The service refuses this note or no longer has it, so its copy leaves both the page and the
    // cache. Other failures leave the cached copy alone.
    if (status == 403 || status == 404) {
        setSelectedDetail(std::nullopt);
        setSelectedDetailTasks({});
        setIsSelectedDetailCached(false);
        if (accountID && m_collaborators.artifactReadCache) {
            try {
                auto removing = m_collaborators.artifactReadCache->removeDetail(artifactID, *accountID, {});
                co_await std::move(removing);
            } catch (...) {
            }
            if (!self)
                co_return;
        }
        {
            auto awaited = handleProtectedError(failure);
            co_await std::move(awaited);
        }
        co_return;
    }
    emit queryRecoveryNeeded();
    // With nothing on screen the failure has to be reported; otherwise the shown copy is kept and
    // no message is raised here.
    if (!m_selectedDetail) {
        {
            auto awaited = handleProtectedError(failure);
            co_await std::move(awaited);
        }
        co_return;
    }
    // Offline or a passing failure: what is on screen stays, marked as not confirmed.
    setIsSelectedDetailCached(true);
}

// ---- Artifact polling

void MacAppModel::handleArtifactSyncError(std::exception_ptr, bool surfaceErrors)
{
    setArtifactReadStatus(QStringLiteral("Couldn’t refresh notes"));
    if (surfaceErrors && m_artifacts.empty())
        setAlertMessage(QStringLiteral("Couldn’t refresh notes. Kestrane will retry automatically."));
}

ArtifactSyncOperations MacAppModel::artifactSyncOperations()
{
    KestraneAPIClient* api = &m_api;
    const QPointer<MacAppModel> self(this);
    ArtifactSyncOperations operations;
    // Refreshes run one at a time: each read's mark, taken as it starts, is
    // the one its list is applied with.
    const auto readMark = std::make_shared<std::uint64_t>(0);
    operations.fetchLatest = [api, self, readMark](std::stop_token stop) -> QCoro::Task<std::vector<Artifact>> {
        // Taken before the request leaves. A mark taken after the answer would miss a write made
        // during the read, and the old value would come back.
        if (self)
            *readMark = self->taskWriteMark();
        const KestraneFoundation::RequestContext context{stop, std::nullopt};
        auto reading = api->listArtifactsPage(100, std::nullopt, std::nullopt, std::nullopt, context);
        const ArtifactListResponse page = co_await std::move(reading);
        co_return page.artifacts;
    };
    operations.fetchFull = [api, self, readMark](std::stop_token stop) -> QCoro::Task<std::vector<Artifact>> {
        if (self)
            *readMark = self->taskWriteMark();
        const KestraneFoundation::RequestContext context{stop, std::nullopt};
        auto reading = api->listArtifacts(context);
        co_return co_await std::move(reading);
    };
    operations.applyLatest = [self, readMark](std::vector<Artifact> page) -> QCoro::Task<void> {
        if (!self)
            co_return;
        {
            // Merged when applied, not when fetched, so the page meets the notes the model holds
            // now.
            auto awaited =
                self->acceptRemoteArtifacts(ArtifactSyncPolicy::merge(page, self->m_artifacts), false, *readMark);
            co_await std::move(awaited);
        }
    };
    operations.applyFull = [self, readMark](std::vector<Artifact> list) -> QCoro::Task<void> {
        if (!self)
            co_return;
        {
            auto awaited = self->acceptRemoteArtifacts(std::move(list), true, *readMark);
            co_await std::move(awaited);
        }
    };
    operations.handleError = [self](std::exception_ptr error, bool surfaceErrors) {
        if (self)
            self->handleArtifactSyncError(std::move(error), surfaceErrors);
    };
    operations.handleAuthenticationLoss = [self] {
        if (!self)
            return;
        self->startTask([self](std::stop_token) -> QCoro::Task<void> {
            if (self)
                {
                    auto awaited = self->requireSignIn();
                    co_await std::move(awaited);
                }
        });
    };
    return operations;
}

// Made on first use and kept, so later calls return the same object. A missing maker is a setup
// error and throws.
ArtifactSyncing& MacAppModel::artifactSync()
{
    if (!m_artifactSync) {
        if (!m_collaborators.makeArtifactSync)
            throw std::logic_error("MacAppModel needs a maker of artifact polling");
        m_artifactSync = m_collaborators.makeArtifactSync(artifactSyncOperations());
    }
    return *m_artifactSync;
}

} // namespace KestraneMac
