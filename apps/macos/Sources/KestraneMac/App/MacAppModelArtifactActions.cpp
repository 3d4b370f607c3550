// Actions on one note of the application model: its tasks, title and texts,
// people, calendar link, share link, archive and undo, and the retry of a
// failed local capture.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/App/ArtifactShareCoordinator.h>
#include <KestraneMac/Models/ArtifactSharing.h>
#include <KestraneMac/Models/RecordCoding.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneFoundation/Cancellation.h>


namespace KestraneMac {

namespace MacAppModelArtifactActionsDetail {

// Carries out edits to a note or task against the service and keeps the model's lists in step with
// them. A task edit shows at once and is rolled back on failure, while a note edit lands only with
// the service's answer. Requests are coroutines, so after a wait the code checks that the model
// still exists and whether its session holds before writing to it. Begin and end calls around a
// request record it in ledgers on one shared clock. The keep methods compare these with a read's
// mark, so a list fetched meanwhile does not undo a newer edit. Each begin needs its end, on
// failure too.
std::optional<KestraneTask> findTask(const std::vector<KestraneTask>& tasks, const QString& taskID)
{
    // Returns a copy, which toggleTask and assignTask rely on: it still holds the old state after
    // the list has been overwritten.
    for (const KestraneTask& task : tasks) {
        if (task.taskId == taskID)
            return task;
    }
    return std::nullopt;
}

// Empty after trimming counts as missing.
std::optional<QString> trimmedText(const std::optional<QString>& text, bool lowerCase)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return lowerCase ? trimmed.toLower() : trimmed;
}

} // namespace MacAppModelArtifactActionsDetail

// The answer of a note request, or none after its failure became the alert.
// A request of a session that ended meanwhile has neither: its failure
// would show on the sign-in screen, or over the next account.
template <class T>
QCoro::Task<std::optional<T>> MacAppModel::answerOrAlert(QCoro::Task<T> request)
{
    // Taken before the wait, so that it stands for the session that made the request and not for
    // one that began while the answer was on its way.
    const SessionCheck session = sessionCheck();
    std::exception_ptr failure;
    try {
        T answer = co_await std::move(request);
        if (!session.holds())
            co_return std::nullopt;
        co_return answer;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure after the session ended returns the same nullopt without an alert, so callers
    // cannot tell the two apart and need only stop.
    if (session.holds())
        setAlertMessage(describeError(failure));
    co_return std::nullopt;
}

// ---- Capture retry

void MacAppModel::retry(const PendingCapture& capture)
{
    if (!capture.canRetry()) {
        setAlertMessage(QStringLiteral(
            "No recoverable audio is available for this capture. Its title and notes remain saved locally."));
        return;
    }
    // A second retry of the same capture is ignored while the first one runs; the ID leaves the
    // set again in finished.
    if (m_retryingCaptureIDs.contains(capture.id))
        return;
    // The retry state is set on a copy, because the caller's capture is const; the copy is what
    // gets stored.
    PendingCapture prepared = capture;
    prepared.prepareForProcessingRetry();
    m_retryingCaptureIDs.insert(prepared.id);
    emit retryingCapturesChanged();
    const QPointer<MacAppModel> self(this);
    // Signals a change only if the ID was still in the set, and does nothing once the model is
    // gone. Each way out of the task that finds the model at its start must call it, or the
    // capture could not be retried again.
    const auto finished = [self, id = prepared.id] {
        if (self && self->m_retryingCaptureIDs.remove(id))
            emit self->retryingCapturesChanged();
    };
    startTask([self, prepared, finished](std::stop_token stop) -> QCoro::Task<void> {
        if (!self) {
            co_return;
        }
        try {
            // The prepared capture is stored before processing starts, since startProcessing
            // receives nothing but the ID. The context ties the write to the account current when
            // the task runs and to the task's stop token.
            auto storing = self->persist(prepared, KestraneFoundation::RequestContext{stop, self->m_artifactAccountID});
            co_await std::move(storing);
        } catch (const KestraneFoundation::CancellationError&) {
            // Signed out or another account meanwhile: its owner retries it.
            finished();
            co_return;
        } catch (...) {
            if (self)
                self->setAlertMessage(describeError(std::current_exception()));
            finished();
            co_return;
        }
        if (self)
            self->startProcessing(prepared.id);
        finished();
    });
}

// ---- Tasks

void MacAppModel::replaceTask(const KestraneTask& task, std::optional<bool> completed)
{
    // Puts the task into whichever of the three lists show it. A given completed value overrides
    // the one in the task, which lets toggleTask pass the old task with the new tick.
    KestraneTask replacement = task;
    if (completed)
        replacement.completed = *completed;
    // Works on a copy of the list and returns nullopt if the task is not in it, so the setter of a
    // list that does not show the task is not called.
    const auto replacedIn = [&](std::vector<KestraneTask> list) -> std::optional<std::vector<KestraneTask>> {
        const auto found = std::find_if(list.begin(), list.end(),
                                        [&](const KestraneTask& listed) { return listed.taskId == task.taskId; });
        if (found == list.end())
            return std::nullopt;
        *found = replacement;
        return list;
    };
    if (auto tasks = replacedIn(m_tasks))
        setTasks(std::move(*tasks));
    if (auto detailTasks = replacedIn(m_selectedDetailTasks))
        setSelectedDetailTasks(std::move(*detailTasks));
    // The open project's Tasks tab shows the same task.
    if (auto projectTasks = replacedIn(m_projectTasks))
        setProjectTasks(std::move(*projectTasks));
}

// Takes one earlier copy per list, because the lists may have held different versions of the task.
// A list without an earlier copy is left alone, and a task that has left its list meanwhile is not
// put back.
void MacAppModel::restoreTask(const std::optional<KestraneTask>& inTasks,
                              const std::optional<KestraneTask>& inDetailTasks,
                              const std::optional<KestraneTask>& inProjectTasks, const QString& taskID)
{
    // Only this task goes back: what changed in the lists meanwhile stays.
    const auto restoredIn = [&](std::vector<KestraneTask> list, const KestraneTask& before) {
        for (KestraneTask& listed : list) {
            if (listed.taskId == taskID) {
                listed = before;
                break;
            }
        }
        return list;
    };
    if (inTasks)
        setTasks(restoredIn(m_tasks, *inTasks));
    if (inDetailTasks)
        setSelectedDetailTasks(restoredIn(m_selectedDetailTasks, *inDetailTasks));
    if (inProjectTasks)
        setProjectTasks(restoredIn(m_projectTasks, *inProjectTasks));
}

// Tells whether a read begun at the mark may lack a local write. A write still under way counts
// whatever the mark. A finished one counts if it ended later: with mark 5, an end at 6 counts and
// an end at 5 does not.
bool MacAppModel::WriteLedger::writtenSince(const QString& id, std::uint64_t mark) const
{
    const auto ended = ends.find(id);
    return underway.contains(id) || (ended != ends.end() && ended->second > mark);
}

// Counts the writes per ID rather than setting a flag, because two requests for the same ID can
// overlap. Call endWrite once for each call, also when the request fails or its session has ended.
void MacAppModel::beginWrite(WriteLedger& ledger, const QString& id)
{
    ++m_writeClock;
    ++ledger.underway[id];
}

// The clock advances before the end is stored, so the end lies above every mark taken earlier. If
// a write begins at 8 and a read takes mark 8, the write ends at 9 or later and the read is seen
// as older.
void MacAppModel::endWrite(WriteLedger& ledger, const QString& id)
{
    ledger.ends[id] = ++m_writeClock;
    // The entry is erased at zero because writtenSince only asks whether the ID is present. Of two
    // overlapping writes the first end leaves a count of 1, the second removes it. An end without
    // a begin finds no entry and just records the time.
    const auto underway = ledger.underway.find(id);
    if (underway != ledger.underway.end() && --underway->second <= 0)
        ledger.underway.erase(underway);
}

// Keeps one ledger per field, so that a title being saved does not hold back fresh tags from a
// read. One clock step covers the whole set of fields.
void MacAppModel::beginNoteWrite(const QString& artifactID, ArtifactFields fields)
{
    ++m_writeClock;
    for (const ArtifactField field : everyArtifactField) {
        if (fields.testFlag(field))
            ++m_noteWrites[field].underway[artifactID];
    }
}

// Must be given the same fields as beginNoteWrite; a field left out would stay under way and be
// treated as newer than any later read.
void MacAppModel::endNoteWrite(const QString& artifactID, ArtifactFields fields)
{
    ++m_writeClock;
    for (const ArtifactField field : everyArtifactField) {
        if (!fields.testFlag(field))
            continue;
        // All fields of one request share the same end time, as the clock was advanced once before
        // the loop.
        WriteLedger& ledger = m_noteWrites[field];
        ledger.ends[artifactID] = m_writeClock;
        const auto underway = ledger.underway.find(artifactID);
        if (underway != ledger.underway.end() && --underway->second <= 0)
            ledger.underway.erase(underway);
    }
}

// Collects the fields for which the local value must win over a read with this mark. An empty
// result means that no field edit stands against the read.
ArtifactFields MacAppModel::noteFieldsWrittenSince(const QString& artifactID, std::uint64_t mark) const
{
    ArtifactFields fields;
    for (const auto& [field, ledger] : m_noteWrites)
        fields.setFlag(field, ledger.writtenSince(artifactID, mark));
    return fields;
}

// Merges the answer into the copies held now, not into the one the caller started from, and passes
// on which fields the request wrote. Callers leave intoDetail false where they update or reload
// the open detail themselves, or leave it as it is.
void MacAppModel::landNoteAnswer(const Artifact& answer, ArtifactFields fields, bool intoDetail)
{
    const auto listed = std::find_if(m_artifacts.begin(), m_artifacts.end(),
                                     [&](const Artifact& artifact) { return artifact.artifactId == answer.artifactId; });
    if (listed != m_artifacts.end())
        replaceArtifact(answerOver(*listed, answer, fields));
    // The open detail may have changed to another note during the request, so its ID is compared
    // before the edit.
    if (intoDetail && m_selectedDetail && m_selectedDetail->artifact.artifactId == answer.artifactId)
        editSelectedDetail([&](std::optional<ArtifactDetailResponse>& detail) {
            detail->artifact = answerOver(detail->artifact, answer, fields);
        });
}

// Replaces tasks in the read by the model's own version where that was written since the mark.
// Tasks missing from the read are not added, and a task missing from the own list keeps the read's
// version.
void MacAppModel::keepTasksWrittenSince(std::vector<KestraneTask>& read, const std::vector<KestraneTask>& own,
                                        std::uint64_t readMark) const
{
    using MacAppModelArtifactActionsDetail::findTask;
    for (KestraneTask& task : read) {
        if (!m_taskWrites.writtenSince(task.taskId, readMark))
            continue;
        if (const std::optional<KestraneTask> mine = findTask(own, task.taskId))
            task = *mine;
    }
}

void MacAppModel::keepDetailWrittenSince(ArtifactDetailResponse& read, std::uint64_t readMark) const
{
    // With another note open, or none, there is no local detail to take newer values from, and the
    // read stays as it came.
    if (!m_selectedDetail || m_selectedDetail->artifact.artifactId != read.artifact.artifactId)
        return;
    const ArtifactDetailResponse& shown = *m_selectedDetail;
    copyArtifactFields(read.artifact, shown.artifact, noteFieldsWrittenSince(read.artifact.artifactId, readMark));
    // Project membership has a ledger of its own beside the note fields, so it is checked and
    // carried over separately.
    if (m_projectMoves.writtenSince(read.artifact.artifactId, readMark))
        read.artifact.projects = shown.artifact.projects;
    // People are compared one by one, so a write to one person leaves the others with what the
    // read brought.
    for (ArtifactPerson& person : read.people) {
        if (!m_personWrites.writtenSince(person.personId, readMark))
            continue;
        const auto mine = std::find_if(shown.people.begin(), shown.people.end(),
                                       [&](const ArtifactPerson& listed) { return listed.personId == person.personId; });
        if (mine != shown.people.end())
            person = *mine;
    }
}

// Does for the note list what keepDetailWrittenSince does for the open note, by field and by
// project membership. Notes that the model does not list yet pass through unchanged.
void MacAppModel::keepArtifactsWrittenSince(std::vector<Artifact>& read, std::uint64_t readMark) const
{
    for (Artifact& note : read) {
        const ArtifactFields edited = noteFieldsWrittenSince(note.artifactId, readMark);
        const bool moved = m_projectMoves.writtenSince(note.artifactId, readMark);
        if (!edited && !moved)
            continue;
        const auto mine = std::find_if(m_artifacts.begin(), m_artifacts.end(),
                                       [&](const Artifact& listed) { return listed.artifactId == note.artifactId; });
        if (mine == m_artifacts.end())
            continue;
        copyArtifactFields(note, *mine, edited);
        if (moved)
            note.projects = mine->projects;
    }
}

// Goes through the model's own projects rather than the read ones, because the case to cover is a
// project written since the mark that the read does not contain. It is appended at the end; a
// project that is in the read keeps the read's values.
void MacAppModel::keepProjectsWrittenSince(std::vector<KestraneProject>& read, std::uint64_t readMark) const
{
    for (const KestraneProject& mine : m_projects) {
        if (!m_projectWrites.writtenSince(mine.projectId, readMark))
            continue;
        if (std::none_of(read.begin(), read.end(),
                         [&](const KestraneProject& project) { return project.projectId == mine.projectId; }))
            read.push_back(mine);
    }
}

// The merge must come before setTasks, since it takes the newer versions from m_tasks, which
// setTasks then replaces.
void MacAppModel::acceptTaskList(std::vector<KestraneTask> tasks, std::uint64_t readMark)
{
    keepTasksWrittenSince(tasks, m_tasks, readMark);
    setTasks(std::move(tasks));
}

// Shows the new tick at once, then sends it. The service's answer replaces the guess on success;
// on failure the earlier copies go back and an alert appears.
QCoro::Task<void> MacAppModel::toggleTask(KestraneTask task)
{
    using MacAppModelArtifactActionsDetail::findTask;
    const SessionCheck session = sessionCheck();
    // The copies must be taken before replaceTask overwrites the lists, or a rollback would
    // restore the new tick.
    const std::optional<KestraneTask> inTasks = findTask(m_tasks, task.taskId);
    const std::optional<KestraneTask> inDetailTasks = findTask(m_selectedDetailTasks, task.taskId);
    const std::optional<KestraneTask> inProjectTasks = findTask(m_projectTasks, task.taskId);
    const bool completed = !task.completed;
    replaceTask(task, completed);
    beginWrite(m_taskWrites, task.taskId);
    std::optional<KestraneTask> answer;
    std::exception_ptr failure;
    try {
        auto updating = m_api.updateTask(task.taskId, completed);
        answer = co_await std::move(updating);
    } catch (...) {
        failure = std::current_exception();
    }
    // The model may have gone while the answer was on its way (its window
    // closed): then there is nothing left to write into.
    if (!session.model)
        co_return;
    // Ends the write before the session is checked, because a failed request or an ended session
    // must not leave the task marked as under way.
    endWrite(m_taskWrites, task.taskId);
    // Nothing of an ended session is written back, not even a rollback.
    if (!session.holds())
        co_return;
    if (answer) {
        replaceTask(*answer, std::nullopt);
        co_return;
    }
    restoreTask(inTasks, inDetailTasks, inProjectTasks, task.taskId);
    setAlertMessage(describeError(failure));
}

// Follows the same steps as toggleTask for the assignee; no person means that the task becomes
// unassigned.
QCoro::Task<void> MacAppModel::assignTask(KestraneTask task, std::optional<ArtifactPerson> person)
{
    using MacAppModelArtifactActionsDetail::findTask;
    const SessionCheck session = sessionCheck();
    const std::optional<KestraneTask> inTasks = findTask(m_tasks, task.taskId);
    const std::optional<KestraneTask> inDetailTasks = findTask(m_selectedDetailTasks, task.taskId);
    const std::optional<KestraneTask> inProjectTasks = findTask(m_projectTasks, task.taskId);
    // The task as listed now changes only its assignee: the caller's copy may
    // predate a tick.
    KestraneTask assigned = inDetailTasks.value_or(inTasks.value_or(inProjectTasks.value_or(task)));
    if (person) {
        assigned.assigneePersonId = person->personId;
        // The shown text is the first of name, email and phone number that is set: a person
        // without a name but with an email is shown by the email. It stands until the answer
        // brings the service's own version.
        assigned.assignedTo = person->name ? person->name : (person->email ? person->email : person->phoneNumber);
    } else {
        assigned.assigneePersonId.reset();
        assigned.assignedTo.reset();
    }
    replaceTask(assigned, std::nullopt);
    beginWrite(m_taskWrites, task.taskId);
    std::optional<KestraneTask> answer;
    std::exception_ptr failure;
    try {
        auto updating =
            m_api.updateTaskAssignee(task.taskId, person ? std::optional<QString>(person->personId) : std::nullopt);
        answer = co_await std::move(updating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!session.model)
        co_return;
    endWrite(m_taskWrites, task.taskId);
    if (!session.holds())
        co_return;
    if (answer) {
        replaceTask(*answer, std::nullopt);
        co_return;
    }
    restoreTask(inTasks, inDetailTasks, inProjectTasks, task.taskId);
    setAlertMessage(describeError(failure));
}

// ---- Title, texts, speakers and people

QCoro::Task<bool> MacAppModel::renameArtifact(Artifact artifact, QString title)
{
    // A title of spaces only returns false without a request or an alert.
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    auto saving = saveArtifactEdit(std::move(artifact), ArtifactUpdateRequest::renaming(trimmed));
    co_return co_await std::move(saving);
}

// Saves the fields named by the request and returns true only if the service answered within the
// same session. The request's failure has already become the alert in answerOrAlert.
QCoro::Task<bool> MacAppModel::saveArtifactEdit(Artifact artifact, ArtifactUpdateRequest request)
{
    const QPointer<MacAppModel> self(this);
    const QString artifactID = artifact.artifactId;
    // Worked out before the request is moved into the API call below, as it cannot be relied on
    // after that.
    const ArtifactFields fields = fieldsWrittenBy(request);
    beginNoteWrite(artifactID, fields);
    auto updating = answerOrAlert(m_api.updateArtifact(artifactID, std::move(request)));
    const std::optional<Artifact> answer = co_await std::move(updating);
    if (!self)
        co_return false;
    // Comes before the check for an answer, so that the fields are released after a failure as
    // well.
    endNoteWrite(artifactID, fields);
    if (!answer)
        co_return false;
    landNoteAnswer(*answer, fields, true);
    co_return true;
}

// Renames a speaker and carries the new name on to the person linked with that speaker and to the
// tasks assigned to that person.
QCoro::Task<bool> MacAppModel::updateSpeakerAttribution(Artifact artifact, QString speakerID, QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    const QPointer<MacAppModel> self(this);
    const QString artifactID = artifact.artifactId;
    beginNoteWrite(artifactID, ArtifactField::speakers);
    auto updating = answerOrAlert(m_api.updateSpeakerAttribution(artifactID, speakerID, trimmed));
    const std::optional<Artifact> answer = co_await std::move(updating);
    if (!self)
        co_return false;
    endNoteWrite(artifactID, ArtifactField::speakers);
    if (!answer)
        co_return false;
    const Artifact& updated = *answer;
    // The detail is left out here because the edit below changes the note and its people in one
    // step.
    landNoteAnswer(updated, ArtifactField::speakers, false);
    // The service has taken the name, so the result is true even if another note is open by now;
    // there are just no shown people to update.
    if (!m_selectedDetail || m_selectedDetail->artifact.artifactId != updated.artifactId)
        co_return true;

    std::optional<QString> renamedPersonID;
    editSelectedDetail([&](std::optional<ArtifactDetailResponse>& detail) {
        detail->artifact = answerOver(detail->artifact, updated, ArtifactField::speakers);
        for (ArtifactPerson& person : detail->people) {
            if (person.speakerId == speakerID) {
                person.name = trimmed;
                renamedPersonID = person.personId;
                break;
            }
        }
    });
    if (!renamedPersonID)
        co_return true;
    // No beginWrite belongs to this end: which person is affected is known only now. Recording the
    // end keeps a detail read that began earlier from bringing back the old name.
    endWrite(m_personWrites, *renamedPersonID);
    const auto renamed = [&](std::vector<KestraneTask> list) {
        for (KestraneTask& task : list) {
            // The ID is set at this point, so tasks without an assignee do not match.
            if (task.assigneePersonId == renamedPersonID)
                task.assignedTo = trimmed;
        }
        return list;
    };
    setTasks(renamed(m_tasks));
    setSelectedDetailTasks(renamed(m_selectedDetailTasks));
    co_return true;
}

void MacAppModel::replaceSelectedPerson(const ArtifactPerson& person)
{
    if (!m_selectedDetail)
        return;
    const auto& people = m_selectedDetail->people;
    // Checked beforehand, so that the detail is not edited at all when the person is not among
    // those shown.
    if (std::none_of(people.begin(), people.end(),
                     [&](const ArtifactPerson& shown) { return shown.personId == person.personId; }))
        return;
    editSelectedDetail([&](std::optional<ArtifactDetailResponse>& detail) {
        for (ArtifactPerson& shown : detail->people) {
            if (shown.personId == person.personId) {
                shown = person;
                break;
            }
        }
    });
}

QCoro::Task<bool> MacAppModel::linkArtifactPerson(Artifact artifact, QString personID, QString email)
{
    // A blank address returns false without a request; otherwise it is sent trimmed and in lower
    // case.
    const std::optional<QString> address = MacAppModelArtifactActionsDetail::trimmedText(email, true);
    if (!address)
        co_return false;
    const QPointer<MacAppModel> self(this);
    beginWrite(m_personWrites, personID);
    auto linking = answerOrAlert(m_api.linkArtifactPerson(artifact.artifactId, personID, *address));
    const std::optional<ArtifactPerson> linked = co_await std::move(linking);
    if (!self)
        co_return false;
    // Releases the person before the answer is looked at, so a failed link does not leave an entry
    // under way.
    endWrite(m_personWrites, personID);
    if (!linked)
        co_return false;
    replaceSelectedPerson(*linked);
    co_return true;
}

// Sends a blank name or email as missing. No person write is recorded, because the person's ID
// comes only with the answer.
QCoro::Task<bool> MacAppModel::addArtifactPerson(Artifact artifact, std::optional<QString> name,
                                                 std::optional<QString> email)
{
    using MacAppModelArtifactActionsDetail::trimmedText;
    const QPointer<MacAppModel> self(this);
    auto adding = answerOrAlert(m_api.addArtifactPerson(artifact.artifactId, trimmedText(name, false), trimmedText(email, true)));
    const std::optional<ArtifactPerson> added = co_await std::move(adding);
    if (!self || !added)
        co_return false;
    auto loading = loadSelectedDetail();
    co_await std::move(loading);
    // The service took the person: done, whatever the reload did, so that
    // nobody adds them a second time. Where the note's list does not show the
    // person (a reload that failed, or that an older answer overtook) the
    // answer's person is put in; a note no longer shown (another one chosen,
    // a sign-out) has no list to put them in.
    if (self && m_selectedDetail && m_selectedDetail->artifact.artifactId == artifact.artifactId) {
        const auto& people = m_selectedDetail->people;
        // The reload usually brings the new person already; comparing by ID avoids listing them
        // twice.
        if (std::none_of(people.begin(), people.end(),
                         [&](const ArtifactPerson& shown) { return shown.personId == added->personId; }))
            editSelectedDetail([&](std::optional<ArtifactDetailResponse>& detail) { detail->people.push_back(*added); });
    }
    co_return true;
}

// The event belongs to the note's capture context, so that field is the one guarded while the
// request runs.
QCoro::Task<bool> MacAppModel::linkArtifactCalendarEvent(Artifact artifact, CalendarEvent event)
{
    const QPointer<MacAppModel> self(this);
    beginNoteWrite(artifact.artifactId, ArtifactField::captureContext);
    auto linking = answerOrAlert(m_api.linkArtifactCalendarEvent(artifact.artifactId, std::move(event)));
    const std::optional<Artifact> updated = co_await std::move(linking);
    if (!self)
        co_return false;
    endNoteWrite(artifact.artifactId, ArtifactField::captureContext);
    if (!updated)
        co_return false;
    landNoteAnswer(*updated, ArtifactField::captureContext, false);
    // The list has its answer by now, while the open detail is read anew. The link was accepted,
    // so the result is true whatever the reload does.
    auto loading = loadSelectedDetail();
    co_await std::move(loading);
    co_return true;
}

// ---- Sharing and opening

QCoro::Task<ArtifactShareResult> MacAppModel::createArtifactShareLink(Artifact artifact)
{
    const SessionCheck session = sessionCheck();
    std::optional<ArtifactShareLinkResponse> answer;
    std::exception_ptr failure;
    try {
        auto creating = m_api.createArtifactShareLink(artifact.artifactId);
        answer = co_await std::move(creating);
    } catch (...) {
        failure = std::current_exception();
    }
    // A link that does not parse is only the result; a failed request is also the alert.
    if (answer) {
        if (const std::optional<QUrl> url = makeURL(answer->shareUrl))
            co_return ArtifactShareResult::link(*url);
        co_return ArtifactShareResult::failure(QStringLiteral("Unable to create a share link."));
    }
    // Turns the failure into the result for the caller. Only a result of the Failure kind carries
    // a message for the alert, and only while the session holds; the caller gets the result in
    // either case.
    const ArtifactShareResult result = ArtifactShareCoordinator::classify(failure);
    if (session.holds()) {
        if (const auto* failed = std::get_if<ArtifactShareResult::Failure>(&result.value))
            setAlertMessage(failed->message);
    }
    co_return result;
}

void MacAppModel::selectFeedNote(const QString& artifactID, bool showAllNotes)
{
    if (m_destination != DesktopDestination::feed)
        setDestination(DesktopDestination::feed);
    // The filter is widened on request so that it does not hide the note being opened; undoArchive
    // leaves the filter as it is.
    if (showAllNotes)
        setArtifactFilter(ArtifactFilter::all);
    setIsLiveCaptureSelected(false);
    setSelectedItemID(artifactID);
}

// A task without a source note does nothing. Otherwise the note is selected first, then its detail
// load is started.
void MacAppModel::openSource(const KestraneTask& task)
{
    const std::optional<QString> artifactID = task.sourceArtifactID();
    if (!artifactID)
        return;
    selectFeedNote(*artifactID, true);
    startSelectedDetailLoad();
}

// ---- Archive, restore and undo

QCoro::Task<void> MacAppModel::archive(Artifact artifact)
{
    if (!m_isAuthenticated || !artifact.canBeRemoved(m_artifactAccountID)) {
        setAlertMessage(QStringLiteral("Only the person who created this capture can archive it."));
        co_return;
    }
    const QPointer<MacAppModel> self(this);
    // The answer of an ended session is dropped, its failure too.
    const SessionCheck session = sessionCheck();
    std::optional<Artifact> archived;
    std::exception_ptr failure;
    // A list read on its way meanwhile does not bring the note back.
    beginNoteWrite(artifact.artifactId, ArtifactField::tags);
    try {
        auto updating = m_api.updateArtifact(artifact.artifactId, ArtifactUpdateRequest::archiving(artifact.tags));
        archived = co_await std::move(updating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The tags are released before the session check, so this also happens for an ended session,
    // whose answer is then dropped.
    endNoteWrite(artifact.artifactId, ArtifactField::tags);
    if (!session.holds())
        co_return;
    if (!archived) {
        setAlertMessage(describeError(failure));
        co_return;
    }
    landNoteAnswer(*archived, ArtifactField::tags, false);
    // Keeps the note as it was before the archive, with its earlier tags; undoArchive hands this
    // copy to restore.
    setRecentlyArchived(artifact);
    if (m_selectedItemID == artifact.artifactId) {
        // The rows are read after the answer has landed, so they reflect the archived state. The
        // selection moves to the first row, or to none if the list is empty, and only if the
        // archived note was the selected one.
        const std::vector<ArtifactListItem> rows = listItems();
        setSelectedItemID(rows.empty() ? std::nullopt : std::optional<QString>(rows.front().id()));
    }
    // The undo window: ends on its own, and leaves a later archive alone, even
    // one of the same note after an undo.
    const QString archivedID = artifact.artifactId;
    const std::chrono::milliseconds window = archiveUndoWindow;
    // Each archive gets a new number. If a note is archived as 1, restored and archived again as
    // 2, the timer of 1 wakes, sees 2 and leaves the newer undo open. The ID alone could not tell
    // the two apart.
    const quint64 windowToken = ++m_archiveUndoWindows;
    startTask([self, archivedID, window, windowToken, sleep = captureSleeper()](std::stop_token stop) -> QCoro::Task<void> {
        // Cancelled or not, the window closes.
        try {
            auto sleeping = sleep(window, stop);
            co_await std::move(sleeping);
        } catch (const KestraneFoundation::CancellationError&) {
        }
        if (self && self->m_archiveUndoWindows == windowToken && self->m_recentlyArchived
            && self->m_recentlyArchived->artifactId == archivedID)
            self->setRecentlyArchived(std::nullopt);
    });
}

// Writes the tags back through the same steps as archive, but returns silently when the note may
// not be restored.
QCoro::Task<void> MacAppModel::restore(Artifact artifact)
{
    if (!m_isAuthenticated || !artifact.canBeRemoved(m_artifactAccountID))
        co_return;
    const SessionCheck session = sessionCheck();
    std::optional<Artifact> restored;
    std::exception_ptr failure;
    beginNoteWrite(artifact.artifactId, ArtifactField::tags);
    try {
        auto updating = m_api.updateArtifact(artifact.artifactId, ArtifactUpdateRequest::restoring(artifact.tags));
        restored = co_await std::move(updating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!session.model)
        co_return;
    endNoteWrite(artifact.artifactId, ArtifactField::tags);
    if (!session.holds())
        co_return;
    if (!restored) {
        setAlertMessage(describeError(failure));
        co_return;
    }
    landNoteAnswer(*restored, ArtifactField::tags, false);
    // Withdraws the undo offer only if it is for this note; another note archived during the
    // request keeps its own.
    if (m_recentlyArchived && m_recentlyArchived->artifactId == restored->artifactId)
        setRecentlyArchived(std::nullopt);
}

QCoro::Task<void> MacAppModel::undoArchive()
{
    if (!m_recentlyArchived)
        co_return;
    const QPointer<MacAppModel> self(this);
    // Copied because restore clears m_recentlyArchived on success, while the ID is still needed
    // afterwards for the selection.
    const Artifact archived = *m_recentlyArchived;
    auto restoring = restore(archived);
    co_await std::move(restoring);
    if (!self)
        co_return;
    selectFeedNote(archived.artifactId, false);
}

} // namespace KestraneMac
