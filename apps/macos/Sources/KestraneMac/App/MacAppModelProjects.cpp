// Projects of the application model: the open project and its lists, moving
// notes between projects, creating a project and the capture's default project.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/App/ListOrdering.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneDocuments/CaptureActions/ActiveProjectDefault.h>
#include <KestraneFoundation/Cancellation.h>

#include <QScopeGuard>

namespace KestraneMac {

namespace MacAppModelProjectsDetail {

// One list request of a project load: its answer or its failure, never thrown,
// so the load can wait for every request before it handles a failure.
template <class T>
struct ProjectListOutcome {
    // Set when the request succeeded; otherwise failure is set. A null failure therefore means
    // that value may be dereferenced.
    std::optional<T> value;
    std::exception_ptr failure;
};

// A QCoro task starts running when it is called, so several of these can be started first and
// awaited afterwards, with their requests under way together.
template <class T>
QCoro::Task<ProjectListOutcome<T>> projectListOutcome(QCoro::Task<T> reading)
{
    ProjectListOutcome<T> outcome;
    try {
        outcome.value = co_await std::move(reading);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// True for HTTP 403 and 404 only. A 500, a lost connection or another kind of exception gives
// false, so a passing failure does not remove a project from the list. The failure must not be
// null, as it is rethrown to read its type.
bool projectIsGone(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const KestraneAPIError& error) {
        return error.kind() == KestraneAPIError::Kind::httpError
               && (error.statusCode() == 403 || error.statusCode() == 404);
    } catch (...) {
    }
    return false;
}

// The types changeProject accepts; a note of another type is refused before a request is made.
bool isMovableNote(const Artifact& artifact)
{
    return artifact.type == QLatin1String("audio_recording") || artifact.type == QLatin1String("call_recording")
           || artifact.type == QLatin1String("note");
}

} // namespace MacAppModelProjectsDetail

// Only projects with the status "active" count as available for the default. Without an
// organization selection there is no default at all.
std::optional<QString> MacAppModel::activeProjectDefaultID() const
{
    if (!m_projectOrganizationSelection)
        return std::nullopt;
    QSet<QString> available;
    for (const KestraneProject& project : m_projects) {
        if (project.status == QLatin1String("active"))
            available.insert(project.projectId);
    }
    return KestraneDocuments::ActiveProjectDefault::resolve(m_projectOrganizationSelection->activeProjectId, available,
                                                            m_projectOrganizationSelection->activeProjectUnavailable);
}

void MacAppModel::openProject(const QString& projectID)
{
    // Another project's lists and detail are emptied at once, so they do not show under the new
    // project while it loads. Opening the same project again keeps them on screen during the
    // reload.
    if (m_selectedProjectID != projectID) {
        setProjectArtifacts({});
        setProjectTasks({});
        setProjectMembers({});
        setSelectedItemID(std::nullopt);
        setSelectedDetail(std::nullopt);
        setSelectedDetailTasks({});
    }
    // Set before the task starts, because loadSelectedProject takes the project to read from here.
    setSelectedProjectID(projectID);
    setDestination(DesktopDestination::projects);
    setIsLiveCaptureSelected(false);
    const QPointer<MacAppModel> self(this);
    startTask([self](std::stop_token) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto loading = self->loadSelectedProject();
        co_await std::move(loading);
    });
}

// One load runs at a time, and calls made meanwhile are folded into one more round. If B is opened
// while A loads, the second call only sets the pending mark; A's answer is dropped because A is no
// longer selected, and the loop then reads B.
QCoro::Task<void> MacAppModel::loadSelectedProject()
{
    if (!m_selectedProjectID)
        co_return;
    if (m_isLoadingProject) {
        // The running load reads the project it started with; the one opened
        // now is read once it ends instead of staying empty.
        m_selectedProjectLoadPending = true;
        co_return;
    }
    const QPointer<MacAppModel> self(this);
    setIsLoadingProject(true);
    const auto lowerFlag = qScopeGuard([self] {
        if (self)
            self->setIsLoadingProject(false);
    });
    do {
        // Cleared before the read, so that a request made during it is still seen by the loop's
        // condition.
        m_selectedProjectLoadPending = false;
        std::exception_ptr failure;
        try {
            auto reading = reconcileSelectedProject();
            co_await std::move(reading);
        } catch (...) {
            // Handled after the block, since handleProtectedError has to be awaited and co_await
            // is not allowed in a catch block.
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            auto handling = handleProtectedError(failure);
            co_await std::move(handling);
            if (!self)
                co_return;
        }
    } while (m_selectedProjectLoadPending && m_selectedProjectID);
    // The loop also ends when no project is selected any more, possibly with the mark still set;
    // the leftover is cleared here.
    m_selectedProjectLoadPending = false;
}

// Reads the open project's artifacts, tasks and members and applies all three or none. A failure
// is thrown to the caller and leaves the shown lists as they are, unless the project is gone.
QCoro::Task<void> MacAppModel::reconcileSelectedProject(std::stop_token stop)
{
    using MacAppModelProjectsDetail::projectListOutcome;
    if (!m_selectedProjectID)
        co_return;
    const QString projectID = *m_selectedProjectID;
    const SessionCheck session = sessionCheck();
    // Tells whether the answers still matter: same session, same open project, no stop asked for.
    // The session is tested first, as the model is reached through it.
    const auto current = [session, projectID, stop] {
        return session.holds() && session.model->m_selectedProjectID == projectID && !stop.stop_requested();
    };

    // The three lists are read side by side and cancelled together.
    std::stop_source children;
    // Passes the caller's stop on to the three requests; if it was asked for already, the callback
    // runs right here. Declared after children, so it is unregistered before children is
    // destroyed.
    std::stop_callback forward(stop, [&children] { children.request_stop(); });
    const KestraneFoundation::RequestContext context{children.get_token(), std::nullopt};
    // The clock is shared: notes moved and tasks written since keep the
    // model's copy, as the service may have read the lists before the write.
    const std::uint64_t mark = taskWriteMark();
    auto artifactsRead = projectListOutcome(m_api.listProjectArtifacts(projectID, context));
    auto tasksRead = projectListOutcome(m_api.listProjectTasks(projectID, context));
    auto membersRead = projectListOutcome(m_api.listProjectMembers(projectID, context));

    // Each read is awaited even after a failure, so none is left running when this function ends.
    // A failed list cancels the rest, because the lists are only applied together.
    auto artifacts = co_await std::move(artifactsRead);
    if (artifacts.failure)
        children.request_stop();
    auto tasks = co_await std::move(tasksRead);
    if (tasks.failure)
        children.request_stop();
    auto members = co_await std::move(membersRead);
    // The first failure in the order of waiting is reported. If the tasks fail and the members are
    // cancelled for it, the tasks' failure is the one passed on, not the cancellation it caused.
    std::exception_ptr failure = artifacts.failure ? artifacts.failure : (tasks.failure ? tasks.failure : members.failure);

    // Answers for a project that was left, or for an ended session, are dropped together with
    // their failures.
    if (!current())
        co_return;
    if (failure) {
        // The project is closed and taken off the list before the failure goes to the caller, so
        // the user does not stay on a project the service refuses.
        if (MacAppModelProjectsDetail::projectIsGone(failure)) {
            setSelectedProjectID(std::nullopt);
            setProjectArtifacts({});
            setProjectTasks({});
            setProjectMembers({});
            std::vector<KestraneProject> kept = m_projects;
            std::erase_if(kept, [&](const KestraneProject& project) { return project.projectId == projectID; });
            setProjects(std::move(kept));
        }
        std::rethrow_exception(failure);
    }
    // No failure means that all three values are set. Each merge compares with the model's present
    // list, so it has to run before the setter replaces that list.
    keepNotesWrittenSince(*artifacts.value, m_projectArtifacts, mark);
    setProjectArtifacts(std::move(*artifacts.value));
    keepTasksWrittenSince(*tasks.value, m_projectTasks, mark);
    setProjectTasks(std::move(*tasks.value));
    setProjectMembers(std::move(*members.value));
}

// Corrects a project list by the moves made since readMark: notes moved in are put back at the
// front, notes moved out are removed, and a moved note found in both lists keeps the model's
// projects. With own [N, A] and read [A, O], where N moved in and O moved out since the mark, read
// becomes [N, A].
void MacAppModel::keepNotesWrittenSince(std::vector<Artifact>& read, const std::vector<Artifact>& own,
                                        std::uint64_t readMark) const
{
    const auto written = [&](const Artifact& note) { return m_projectMoves.writtenSince(note.artifactId, readMark); };
    const auto in = [](const std::vector<Artifact>& list, const QString& artifactID) {
        return std::find_if(list.begin(), list.end(), [&](const Artifact& note) { return note.artifactId == artifactID; });
    };
    std::vector<Artifact> movedIn;
    for (const Artifact& mine : own) {
        if (written(mine) && in(read, mine.artifactId) == read.end())
            movedIn.push_back(mine);
    }
    std::erase_if(read, [&](const Artifact& note) { return written(note) && in(own, note.artifactId) == own.end(); });
    // The move wrote the projects only: what else the read brings is newer.
    for (Artifact& note : read) {
        // The lookup finds the note: the removal above took out each moved note that own does not
        // hold.
        if (written(note))
            note.projects = in(own, note.artifactId)->projects;
    }
    read.insert(read.begin(), movedIn.begin(), movedIn.end());
}

void MacAppModel::selectProjectArtifact(const QString& artifactID)
{
    // Set before the load starts, which takes the note to read from the selection.
    setSelectedItemID(artifactID);
    setIsLiveCaptureSelected(false);
    startSelectedDetailLoad();
}

void MacAppModel::startSelectedDetailLoad()
{
    const QPointer<MacAppModel> self(this);
    startTask([self](std::stop_token) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto loading = self->loadSelectedDetail();
        co_await std::move(loading);
    });
}

// Refuses when no project is open, when another assignment is running or when the note is already
// listed. True means that the note was moved and its project is still open, so false may also
// follow a move that succeeded after the user went to another project.
QCoro::Task<bool> MacAppModel::assignArtifactToSelectedProject(Artifact artifact)
{
    if (!m_selectedProjectID || m_assigningProjectArtifactID)
        co_return false;
    if (std::any_of(m_projectArtifacts.begin(), m_projectArtifacts.end(),
                    [&](const Artifact& listed) { return listed.artifactId == artifact.artifactId; }))
        co_return false;
    const SessionCheck session = sessionCheck();
    const QString projectID = *m_selectedProjectID;
    setAssigningProjectArtifactID(artifact.artifactId);
    const auto lowerMarker = qScopeGuard([session] {
        if (session.holds())
            session.model->setAssigningProjectArtifactID(std::nullopt);
    });
    auto changing = changeProject(artifact, projectID);
    const bool changed = co_await std::move(changing);
    if (!session.holds() || !changed || m_selectedProjectID != projectID)
        co_return false;
    selectProjectArtifact(artifact.artifactId);
    co_return true;
}

// Makes the target the note's only project, or takes the note out of its projects when there is no
// target. From A to B it links B and then unlinks A; if that unlink fails, B is unlinked again and
// the result is false. One change runs at a time, and a second call meanwhile is refused.
QCoro::Task<bool> MacAppModel::changeProject(Artifact artifact, std::optional<QString> targetProjectID)
{
    if (!MacAppModelProjectsDetail::isMovableNote(artifact) || m_changingProjectArtifactID)
        co_return false;
    QSet<QString> current;
    if (artifact.projects) {
        for (const ArtifactProjectReference& reference : *artifact.projects)
            current.insert(reference.projectId);
    }
    QSet<QString> desired;
    if (targetProjectID)
        desired.insert(*targetProjectID);
    // Nothing has to be sent, but the change is still applied, so that the model's lists agree
    // with the note's projects.
    if (current == desired) {
        applyProjectChange(artifact, current, targetProjectID);
        co_return true;
    }

    // An ended session's answers are dropped, and nothing more is sent for it
    // (no unlink, no putting back): the sign-out lowered the marker.
    const SessionCheck session = sessionCheck();
    setChangingProjectArtifactID(artifact.artifactId);
    const auto lowerMarker = qScopeGuard([session] {
        if (session.holds())
            session.model->setChangingProjectArtifactID(std::nullopt);
    });
    // Ends after the move is shown, so that a list or a detail read taken
    // before it keeps the note's projects (and only them: what else the read
    // brings, finished processing say, is newer than the move's copy).
    beginWrite(m_projectMoves, artifact.artifactId);
    const auto endMoveWrite = qScopeGuard([session, artifactID = artifact.artifactId] {
        if (session.model)
            session.model->endWrite(session.model->m_projectMoves, artifactID);
    });

    // Set only once the link went through, so that the undo below does not remove a link the note
    // had before this move.
    bool linkedTarget = false;
    // The target is linked before the old projects are unlinked, so the note is not left without a
    // project between the requests.
    if (targetProjectID && !current.contains(*targetProjectID)) {
        std::exception_ptr failure;
        try {
            auto linking = m_api.linkArtifact(artifact.artifactId, *targetProjectID);
            co_await std::move(linking);
            linkedTarget = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!session.holds())
            co_return false;
        if (failure) {
            auto handling = handleProtectedError(failure);
            co_await std::move(handling);
            co_return false;
        }
    }

    std::vector<QString> unlinked;
    std::exception_ptr unlinkFailure;
    for (const QString& projectID : current) {
        // Without a target the comparison is false for each id, so all the current projects are
        // unlinked.
        if (projectID == targetProjectID)
            continue;
        try {
            auto unlinking = m_api.unlinkArtifact(artifact.artifactId, projectID);
            co_await std::move(unlinking);
            // Recorded after the service confirmed it: the undo links again only what was really
            // unlinked.
            unlinked.push_back(projectID);
        } catch (...) {
            unlinkFailure = std::current_exception();
        }
        if (!session.holds())
            co_return false;
        if (unlinkFailure)
            break;
    }
    if (unlinkFailure) {
        // Put the service back as it was, as far as it lets us.
        for (const QString& projectID : unlinked) {
            // A put-back that fails is ignored and the next one is still tried. The user hears of
            // the failure that stopped the move, not of those met while undoing it.
            try {
                auto relinking = m_api.linkArtifact(artifact.artifactId, projectID);
                co_await std::move(relinking);
            } catch (...) {
            }
            if (!session.holds())
                co_return false;
        }
        if (linkedTarget) {
            try {
                auto unlinking = m_api.unlinkArtifact(artifact.artifactId, *targetProjectID);
                co_await std::move(unlinking);
            } catch (...) {
            }
            if (!session.holds())
                co_return false;
        }
        auto handling = handleProtectedError(unlinkFailure);
        co_await std::move(handling);
        co_return false;
    }

    Artifact moved = artifact;
    // An empty list, not an absent one: without a target the note is known to be in no project.
    moved.projects = std::vector<ArtifactProjectReference>();
    if (targetProjectID) {
        for (const KestraneProject& project : m_projects) {
            if (project.projectId == *targetProjectID) {
                moved.projects->push_back(ArtifactProjectReference{std::nullopt, project.projectId, project.name,
                                                                   project.status});
                break;
            }
        }
    }
    applyProjectChange(moved, current, targetProjectID);
    co_return true;
}

// Shows a finished move in each place the model holds the note: the feed, the open detail, the
// project counts and the open project's list. It sends nothing. previousProjectIDs are the
// projects before the move and decide which counts change.
void MacAppModel::applyProjectChange(const Artifact& change, const QSet<QString>& previousProjectIDs,
                                     const std::optional<QString>& targetProjectID)
{
    // The move changed the projects of the note as it is shown now, which
    // reads may have brought on since the copy the move started from.
    Artifact moved = change;
    const auto inFeed = std::find_if(m_artifacts.begin(), m_artifacts.end(),
                                     [&](const Artifact& artifact) { return artifact.artifactId == change.artifactId; });
    // The detail's copy is preferred, then the feed's; the copy passed in serves only for a note
    // found in neither.
    if (m_selectedDetail && m_selectedDetail->artifact.artifactId == change.artifactId)
        moved = m_selectedDetail->artifact;
    else if (inFeed != m_artifacts.end())
        moved = *inFeed;
    moved.projects = change.projects;
    // replaceArtifact replaces m_artifacts, so inFeed must not be used after this block.
    if (inFeed != m_artifacts.end()) {
        Artifact listedNote = *inFeed;
        listedNote.projects = change.projects;
        replaceArtifact(listedNote);
    }
    if (m_selectedDetail && m_selectedDetail->artifact.artifactId == moved.artifactId)
        editSelectedDetail([&](std::optional<ArtifactDetailResponse>& detail) { detail->artifact.projects = change.projects; });

    std::vector<KestraneProject> projects = m_projects;
    // Moving a note from A to B with counts 3 and 5 gives 2 and 6. A project the note was in and
    // stays in keeps its count, and a count already at 0 does not go below it.
    for (KestraneProject& project : projects) {
        if (project.projectId != targetProjectID && previousProjectIDs.contains(project.projectId))
            project.artifactCount = std::max<std::int64_t>(0, project.artifactCount - 1);
        if (targetProjectID && project.projectId == *targetProjectID && !previousProjectIDs.contains(*targetProjectID)) {
            project.artifactCount += 1;
            project.latestActivityAt = moved.timestamp;
        }
    }
    setProjects(std::move(projects));

    if (!m_selectedProjectID)
        return;
    // The note belongs in the open list now. If it is there, it keeps its place and only its
    // projects change; otherwise it goes to the front.
    if (m_selectedProjectID == targetProjectID) {
        std::vector<Artifact> listed = m_projectArtifacts;
        const auto found = std::find_if(listed.begin(), listed.end(),
                                        [&](const Artifact& artifact) { return artifact.artifactId == moved.artifactId; });
        if (found != listed.end())
            found->projects = change.projects;
        else
            listed.insert(listed.begin(), moved);
        setProjectArtifacts(std::move(listed));
        return;
    }
    if (!previousProjectIDs.contains(*m_selectedProjectID))
        return;
    std::vector<Artifact> listed = m_projectArtifacts;
    std::erase_if(listed, [&](const Artifact& artifact) { return artifact.artifactId == moved.artifactId; });
    setProjectArtifacts(std::move(listed));
    // On the projects page the selected row has just gone, so selection and detail go with it. On
    // other pages the note stays selected.
    if (m_destination == DesktopDestination::projects && m_selectedItemID == moved.artifactId) {
        setSelectedItemID(std::nullopt);
        setSelectedDetail(std::nullopt);
        setSelectedDetailTasks({});
    }
}

// Gives nothing for a blank name, while projects are being loaded or created, on a failure and
// after the session has ended. The loading flag also serves as the lock against a second creation.
QCoro::Task<std::optional<KestraneProject>> MacAppModel::createProject(QString name, bool openAfterCreate)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || m_isLoadingProjects)
        co_return std::nullopt;
    // The answer of an ended session is dropped (the sign-out lowered the flag).
    const SessionCheck session = sessionCheck();
    setIsLoadingProjects(true);
    const auto lowerFlag = qScopeGuard([session] {
        if (session.holds())
            session.model->setIsLoadingProjects(false);
    });
    std::optional<KestraneProject> created;
    try {
        auto creating = m_api.createProject(trimmed, std::nullopt);
        created = co_await std::move(creating);
    } catch (...) {
        if (session.holds())
            setAlertMessage(describeError(std::current_exception()));
        co_return std::nullopt;
    }
    if (!session.holds())
        co_return std::nullopt;
    std::vector<KestraneProject> projects = m_projects;
    projects.push_back(*created);
    // A project list read on its way meanwhile keeps it.
    endWrite(m_projectWrites, created->projectId);
    setProjects(ListOrdering::projectsByName(std::move(projects)));
    // Opened only after the list was set, so the new project is already among m_projects.
    if (openAfterCreate)
        openProject(created->projectId);
    co_return created;
}

// Touches only a capture that has not begun: the project was not chosen for it, no identity is
// pinned, the phase is idle, the note is empty and nothing is attached. A changed default
// therefore does not move a capture already under way.
void MacAppModel::refreshCaptureProjectDefault()
{
    if (m_captureProjectChoiceOwned || hasPinnedLivingCaptureIdentity() || !m_collaborators.capture)
        return;
    const CaptureState& capture = *m_collaborators.capture;
    if (!capture.phase().is<CapturePhase::Idle>() || !capture.note().isEmpty() || capture.hasAttachments())
        return;
    // A missing default is passed on too, so an earlier one does not stay on the capture.
    m_collaborators.capture->setProjectID(activeProjectDefaultID());
}

} // namespace KestraneMac
