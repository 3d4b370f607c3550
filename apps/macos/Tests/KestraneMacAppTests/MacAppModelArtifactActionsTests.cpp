// Actions on one note of the application model against the built local
// service: tasks with their rollback, title and speaker names, archive and
// undo, share links, opening a task's note and retrying a local capture.
#include "MacAppModelServiceFixture.h"

#include <KestraneMac/Models/ArtifactSharing.h>

#include <KestraneTestSupport/ControllableSleeper.h>
#include <KestraneTestSupport/QueuedEvents.h>

#include <gtest/gtest.h>

namespace {

using KestraneMac::Artifact;
using KestraneMac::KestraneTask;
using KestraneMac::MacAppModel;
using KestraneTestSupport::runTask;
using MacAppModelTestSupport::Json;

// The archive's undo window in these tests; the model's waits of exactly
// this length wait until the test ends them, all others sleep for real.
constexpr std::chrono::milliseconds artifactActionsUndoWindow{7000};

// Runs a note's and its tasks' actions against the local service and checks the model's lists, the
// open detail, the selection and the recorded alerts. Many tests hold one answer at the service,
// change something meanwhile, then release it, to see whether the late answer undoes newer state.
// The order matters: count the arrivals, set the hold, start the action, wait for the request to
// arrive, make the change, release, and wait for the action to end. Helpers on api() change the
// service behind the model's back, whereas those on model() take the path the app takes.
class MacAppModelArtifactActionsTest : public MacAppModelTestSupport::ModelServiceFixture {
protected:
    MacAppModelArtifactActionsTest()
    {
        undoWindows->holds = [](std::chrono::milliseconds duration) { return duration == artifactActionsUndoWindow; };
        // The hook runs whenever a harness is built, also for one that a test builds itself. It
        // captures the shared pointer by value, so all these models wait on the same controller
        // and it stays alive as long as a sleeper needs it.
        configureHarness = [windows = undoWindows](MacAppModel::Collaborators& c, MacAppModelTestSupport::ModelHarness&) {
            // The stop token is passed on, so that a wait the model cancels can still end while
            // the test is holding it.
            c.sleeper = [windows](std::chrono::milliseconds duration, std::stop_token stop) {
                return windows->sleeper()(duration, std::move(stop));
            };
        };
    }

    // The initialiser runs before the constructor's body, which already uses the object.
    std::shared_ptr<KestraneTestSupport::ControllableSleeper> undoWindows =
        std::make_shared<KestraneTestSupport::ControllableSleeper>();
    // Returns a copy of the first task with the title, so a test can keep a task as it was and
    // compare it after the model has changed its own. Titles must be unique within a list for this
    // to pick the intended task. Many callers dereference the result at once and count on the task
    // being there.
    std::optional<KestraneTask> taskTitled(const std::vector<KestraneTask>& tasks, const QString& title)
    {
        for (const KestraneTask& task : tasks) {
            if (task.title == title)
                return task;
        }
        return std::nullopt;
    }
    // The selection comes first because the load reads the note selected at that time. A failed
    // ASSERT ends this helper but not the test that called it.
    void showDetail(const QString& artifactID)
    {
        model().setSelectedItemID(artifactID);
        runTask(model().loadSelectedDetail());
        ASSERT_TRUE(model().selectedDetail());
    }
    // Used for setting up failures as well as for counting requests, so the two refer to the same
    // path.
    QString taskPath(const KestraneTask& task) { return QStringLiteral("/api/v3/tasks/") + task.taskId; }
    QString artifactPath(const QString& artifactID) { return QStringLiteral("/api/v3/artifacts/") + artifactID; }
    static KestraneMac::CalendarEvent pourPlanning()
    {
        KestraneMac::CalendarEvent event;
        event.eventId = QStringLiteral("evt-7");
        event.title = QStringLiteral("Pour planning");
        event.startAt = QStringLiteral("2026-03-02T09:00:00Z");
        event.endAt = QStringLiteral("2026-03-02T10:00:00Z");
        return event;
    }
    // Asks the service, not the model, and counts instead of testing for presence: a tag sent
    // twice shows up as 2.
    int archivedTagsOnService(const QString& artifactID)
    {
        const auto tags = runTask(api().artifactDetail(artifactID)).artifact.tags;
        return int(std::count(tags.begin(), tags.end(), QStringLiteral("archived")));
    }
};

} // namespace

// The model changes its lists before the service answers, and on a failure puts back the one task
// it touched. Restoring the whole earlier list would also wipe out changes made to other tasks in
// the meantime, which is what the edit of the second task looks for.
TEST_F(MacAppModelArtifactActionsTest, TaskChangesShowAtOnceAndAFailureRollsBackThatTaskAlone)
{
    signIn();
    const QString note = createNote(QStringLiteral("Inspection"));
    addTask(QStringLiteral("Order rebar"), note);
    addTask(QStringLiteral("Call surveyor"), note);
    // The tasks were added on the service, so the model has to read them before it can act on
    // them.
    runTask(model().refresh());
    showDetail(note);
    ASSERT_EQ(model().selectedDetailTasks().size(), 2u);
    const KestraneTask rebar = *taskTitled(model().tasks(), QStringLiteral("Order rebar"));

    runTask(model().toggleTask(rebar));
    EXPECT_TRUE(taskTitled(model().tasks(), QStringLiteral("Order rebar"))->completed);
    EXPECT_TRUE(taskTitled(model().tasks(), QStringLiteral("Order rebar"))->completedAt);
    // The account's list and the open note's list hold separate copies of a task, and both must
    // follow the tick.
    EXPECT_TRUE(taskTitled(model().selectedDetailTasks(), QStringLiteral("Order rebar"))->completed);

    // The failed toggle puts its own task back; another task changed meanwhile keeps its change.
    const KestraneTask done = *taskTitled(model().tasks(), QStringLiteral("Order rebar"));
    // The failure is held, which leaves time to look at the lists between the change and its
    // rollback.
    inject(Json{{"method", "PATCH"}, {"path", taskPath(done).toStdString()}, {"status", 500}, {"hold", true}});
    bool finished = false;
    auto toggling = started([&] { return model().toggleTask(done); }, finished);
    // Checked with no wait after the start: the untick is visible before any answer has arrived.
    EXPECT_FALSE(taskTitled(model().tasks(), QStringLiteral("Order rebar"))->completed);
    EXPECT_FALSE(taskTitled(model().selectedDetailTasks(), QStringLiteral("Order rebar"))->completed);
    // Stands for a change that arrives while the toggle is on its way. The list is copied, edited
    // and set as a whole, with the pending untick still in it.
    std::vector<KestraneTask> edited = model().tasks();
    for (KestraneTask& task : edited) {
        if (task.title == QLatin1String("Call surveyor"))
            task.completed = true;
    }
    model().setTasks(edited);
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return finished; }));
    // Compares the whole task, so the completion time must return along with the tick.
    EXPECT_EQ(taskTitled(model().tasks(), QStringLiteral("Order rebar")), done);
    EXPECT_EQ(taskTitled(model().selectedDetailTasks(), QStringLiteral("Order rebar")), done);
    EXPECT_TRUE(taskTitled(model().tasks(), QStringLiteral("Call surveyor"))->completed);
    EXPECT_EQ(harness->alerts.size(), 1);

    // Assigning shows the e-mail of a person without a name until the answer names them.
    const KestraneMac::ArtifactPerson sam =
        runTask(api().addArtifactPerson(note, std::nullopt, QStringLiteral("sam@example.com")));
    // Sam was added with an e-mail and no name, so until the answer comes the e-mail is what the
    // model has to show as the assignee.
    const KestraneTask surveyor = *taskTitled(model().tasks(), QStringLiteral("Call surveyor"));
    // No status is given, so the request is held and then answered as usual.
    inject(Json{{"method", "PATCH"}, {"path", taskPath(surveyor).toStdString()}, {"hold", true}});
    // The flag is still true from the toggle above; without the reset the wait below would end at
    // once.
    finished = false;
    auto assigning = started([&] { return model().assignTask(surveyor, sam); }, finished);
    EXPECT_EQ(taskTitled(model().tasks(), QStringLiteral("Call surveyor"))->assignedTo, QStringLiteral("sam@example.com"));
    EXPECT_EQ(taskTitled(model().tasks(), QStringLiteral("Call surveyor"))->assigneePersonId, sam.personId);
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return finished; }));
    EXPECT_EQ(taskTitled(model().tasks(), QStringLiteral("Call surveyor"))->assigneePersonId, sam.personId);
    // An assignment to nobody clears the person, in the model and, as the next read from the
    // service shows, there too.
    runTask(model().assignTask(*taskTitled(model().tasks(), QStringLiteral("Call surveyor")), std::nullopt));
    EXPECT_FALSE(taskTitled(model().tasks(), QStringLiteral("Call surveyor"))->assigneePersonId);
    EXPECT_FALSE(taskTitled(runTask(api().listTasks(note)), QStringLiteral("Call surveyor"))->assigneePersonId);
    EXPECT_EQ(harness->alerts.size(), 1);
}

// The model must merge an older list, not choose between the two. Dropping it would lose the
// surveyor's tick, which the model has not seen, and taking it whole would lose the tick just made
// on the rebar task.
TEST_F(MacAppModelArtifactActionsTest, ATaskListReadBeforeATickLandsWithoutUndoingIt)
{
    signIn();
    const QString note = createNote(QStringLiteral("Inspection"));
    addTask(QStringLiteral("Order rebar"), note);
    addTask(QStringLiteral("Call surveyor"), note);
    runTask(model().refresh());
    const KestraneTask rebar = *taskTitled(model().tasks(), QStringLiteral("Order rebar"));

    // The service reads the list before the tick reaches it, with another
    // task done meanwhile; its answer arrives after the tick's.
    const KestraneTask surveyor = *taskTitled(model().tasks(), QStringLiteral("Call surveyor"));
    // Done through the API, so the model does not know of it and can learn it only from the list
    // that is held next.
    runTask(api().updateTask(surveyor.taskId, true));
    // The refresh above has read this path already. Taking the count now lets the wait below
    // recognise the new request.
    const int readsBefore = arrivedCount(QStringLiteral("GET"), QStringLiteral("/api/v3/tasks"));
    inject(Json{{"method", "GET"}, {"path", "/api/v3/tasks"}, {"hold", true}});
    bool refreshed = false;
    auto refreshing = started([&] { return model().refresh(); }, refreshed);
    // If the tick reached the service before the list was read, the answer would already contain
    // it and the test would prove nothing.
    ASSERT_TRUE(waitForArrival(QStringLiteral("GET"), QStringLiteral("/api/v3/tasks"), readsBefore));
    runTask(model().toggleTask(rebar));
    ASSERT_TRUE(taskTitled(model().tasks(), QStringLiteral("Order rebar"))->completed);
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return refreshed; }));
    // The ticked task keeps the tick; the rest is the list as read.
    EXPECT_TRUE(taskTitled(model().tasks(), QStringLiteral("Order rebar"))->completed);
    // Shows that the late list was used: this tick was made on the service and came with no other
    // answer.
    EXPECT_TRUE(taskTitled(model().tasks(), QStringLiteral("Call surveyor"))->completed);

    // A list read after the write ended is taken whole: the task unticked on
    // the service comes back open.
    runTask(api().updateTask(rebar.taskId, false));
    // This read begins after the tick has ended, so the tick no longer shields the task from what
    // the service says.
    runTask(model().refresh());
    EXPECT_FALSE(taskTitled(model().tasks(), QStringLiteral("Order rebar"))->completed);
    EXPECT_TRUE(harness->alerts.isEmpty());
}

// The same for the note's own task list, which the Tasks card shows: a load
// of the note read before a tick keeps the tick when it lands.
TEST_F(MacAppModelArtifactActionsTest, ANoteLoadReadBeforeATickLandsWithoutUndoingItInTheTasksCard)
{
    signIn();
    const QString note = createNote(QStringLiteral("Inspection"));
    addTask(QStringLiteral("Order rebar"), note);
    addTask(QStringLiteral("Call surveyor"), note);
    showDetail(note);
    const KestraneTask rebar = *taskTitled(model().selectedDetailTasks(), QStringLiteral("Order rebar"));
    const KestraneTask surveyor = *taskTitled(model().selectedDetailTasks(), QStringLiteral("Call surveyor"));
    // Made after the note was loaded, so the open detail still shows the task as open until the
    // held load lands.
    runTask(api().updateTask(surveyor.taskId, true));

    const int readsBefore = arrivedCount(QStringLiteral("GET"), QStringLiteral("/api/v3/tasks"));
    // Loading a note reads its tasks from the same path as the account's list, so this hold
    // catches that part of the load.
    inject(Json{{"method", "GET"}, {"path", "/api/v3/tasks"}, {"hold", true}});
    bool loaded = false;
    auto loading = started([&] { return model().loadSelectedDetail(); }, loaded);
    ASSERT_TRUE(waitForArrival(QStringLiteral("GET"), QStringLiteral("/api/v3/tasks"), readsBefore));
    runTask(model().toggleTask(rebar));
    ASSERT_TRUE(taskTitled(model().selectedDetailTasks(), QStringLiteral("Order rebar"))->completed);
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return loaded; }));
    EXPECT_TRUE(taskTitled(model().selectedDetailTasks(), QStringLiteral("Order rebar"))->completed);
    // The late load was not thrown away: it brings the other task's tick, which the card did not
    // have.
    EXPECT_TRUE(taskTitled(model().selectedDetailTasks(), QStringLiteral("Call surveyor"))->completed);

    // A load read after the write ended is taken whole.
    runTask(api().updateTask(rebar.taskId, false));
    // With no write pending and none begun since, the service's answer replaces the card's list,
    // the unticked task included.
    runTask(model().loadSelectedDetail());
    EXPECT_FALSE(taskTitled(model().selectedDetailTasks(), QStringLiteral("Order rebar"))->completed);
    EXPECT_TRUE(harness->alerts.isEmpty());
}

// Signing out empties the lists. The held failure would normally restore its task and raise an
// alert; here it must do neither, or a signed-out model would show a task of the earlier account.
TEST_F(MacAppModelArtifactActionsTest, ATaskAnswerForAnEndedSessionIsDropped)
{
    signIn();
    const QString note = createNote(QStringLiteral("Inspection"));
    addTask(QStringLiteral("Order rebar"), note);
    runTask(model().refresh());
    const KestraneTask rebar = *taskTitled(model().tasks(), QStringLiteral("Order rebar"));
    inject(Json{{"method", "PATCH"}, {"path", taskPath(rebar).toStdString()}, {"status", 500}, {"hold", true}});
    bool finished = false;
    auto toggling = started([&] { return model().toggleTask(rebar); }, finished);
    ASSERT_TRUE(waitForArrival(QStringLiteral("PATCH"), taskPath(rebar), 0));
    runTask(model().logout());
    // Signing out does not wait for the request or cut it short, so its answer does arrive at a
    // model whose session is over.
    EXPECT_FALSE(finished);
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return finished; }));
    EXPECT_TRUE(model().tasks().empty());
    EXPECT_TRUE(harness->alerts.isEmpty());
}

TEST_F(MacAppModelArtifactActionsTest, ATaskAnswerArrivingAfterTheModelWentTouchesNothing)
{
    // The answer of a tick or an assignment still on its way when the model
    // goes (a window closed, a test torn down) lands in nothing.
    struct Case {
        const char* name;
        // Takes the model as an argument because each case runs on another harness, and a
        // reference captured when the table is built would go stale with the first one.
        std::function<QCoro::Task<void>(MacAppModel&, const KestraneTask&, const KestraneMac::ArtifactPerson&)> write;
    };
    const Case cases[] = {
        {"tick", [](MacAppModel& m, const KestraneTask& task, const KestraneMac::ArtifactPerson&) { return m.toggleTask(task); }},
        {"assignment", [](MacAppModel& m, const KestraneTask& task, const KestraneMac::ArtifactPerson& person) {
             return m.assignTask(task, person);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case uses the fixture's harness. The one after it finds none, as each case
        // ends by dropping its own, and builds a new one over the same service.
        if (!harness)
            harness = std::make_unique<MacAppModelTestSupport::ModelHarness>(service->url(), configureHarness);
        signIn();
        const QString note = createNote(QStringLiteral("Inspection"));
        addTask(QStringLiteral("Order rebar"), note);
        runTask(model().refresh());
        const KestraneTask rebar = *taskTitled(model().tasks(), QStringLiteral("Order rebar"));
        const KestraneMac::ArtifactPerson sam =
            runTask(api().addArtifactPerson(note, std::nullopt, QStringLiteral("sam@example.com")));
        // The service and its request log outlive the harness, so the wait counts from here and
        // not from zero.
        const int before = arrivedCount(QStringLiteral("PATCH"), taskPath(rebar));
        hold(QStringLiteral("PATCH"), taskPath(rebar));
        bool finished = false;
        auto writing = started([&] { return c.write(model(), rebar, sam); }, finished);
        ASSERT_TRUE(waitForArrival(QStringLiteral("PATCH"), taskPath(rebar), before));
        // Only the model goes. The harness and its API client stay, so the held answer can still
        // be received and the coroutine can run to its end.
        harness->model.reset();
        releaseHeld();
        // The write must end even with no model left to update; a coroutine left hanging would
        // fail here.
        ASSERT_TRUE(harness->waitUntil([&] { return finished; }));
        harness.reset();
    }
}

// Walks one note through its edits in sequence, so later steps build on earlier ones, the running
// number of alerts included. Blank input is refused with false and no alert, while a request that
// the service fails gives false and one alert.
TEST_F(MacAppModelArtifactActionsTest, TitlesTextsAndSpeakerNamesReplaceTheNote)
{
    signIn();
    const QString note = createNote(QStringLiteral("Walk-through"));
    runTask(model().refresh());
    showDetail(note);

    EXPECT_FALSE(runTask(model().renameArtifact(listed(note), QStringLiteral(" \n\t"))));
    // A title of blanks, tabs and newlines is empty once trimmed, and is turned down before a
    // request is sent.
    EXPECT_EQ(requestCount(QStringLiteral("PATCH"), artifactPath(note)), 0);
    EXPECT_TRUE(runTask(model().renameArtifact(listed(note), QStringLiteral("  Final walk-through\n"))));
    // The spaces and the newline around the title are cut off. The list and the open detail hold
    // separate copies, so both are looked at.
    EXPECT_EQ(listed(note).title, QStringLiteral("Final walk-through"));
    EXPECT_EQ(model().selectedDetail()->artifact.title, QStringLiteral("Final walk-through"));

    // Sets the summary and leaves the other fields of the request empty, so that the edit is about
    // the summary alone.
    KestraneMac::ArtifactUpdateRequest summary;
    summary.processing = KestraneMac::ArtifactProcessingUpdateRequest{QStringLiteral("Pour on Friday")};
    EXPECT_TRUE(runTask(model().saveArtifactEdit(listed(note), summary)));
    ASSERT_TRUE(listed(note).processing);
    EXPECT_EQ(listed(note).processing->summary, QStringLiteral("Pour on Friday"));

    inject(Json{{"method", "PATCH"}, {"path", artifactPath(note).toStdString()}, {"status", 500}});
    EXPECT_FALSE(runTask(model().renameArtifact(listed(note), QStringLiteral("Lost"))));
    // After the failure the note still has the last title that the service accepted.
    EXPECT_EQ(listed(note).title, QStringLiteral("Final walk-through"));
    EXPECT_EQ(harness->alerts.size(), 1);

    // Naming a speaker renames the person shown and their tasks in both
    // account lists; the project's task list is not touched.
    const KestraneMac::ArtifactPerson person = runTask(api().addArtifactPerson(note, QStringLiteral("Speaker 1"), std::nullopt));
    runTask(model().loadSelectedDetail());
    // The person was added without a speaker id. Giving them "spk-1" in the shown detail ties them
    // to the speaker that is renamed below, so the new name has someone to reach.
    model().editSelectedDetail([&](std::optional<KestraneMac::ArtifactDetailResponse>& detail) {
        for (auto& shown : detail->people) {
            if (shown.personId == person.personId)
                shown.speakerId = QStringLiteral("spk-1");
        }
    });
    // A task that exists in the model alone. The same copy goes into all three lists, so any
    // difference afterwards comes from the rename.
    KestraneTask assigned;
    assigned.taskId = QStringLiteral("local-task");
    assigned.title = QStringLiteral("Send minutes");
    assigned.assigneePersonId = person.personId;
    assigned.assignedTo = QStringLiteral("Speaker 1");
    model().setTasks({assigned});
    model().setSelectedDetailTasks({assigned});
    model().setProjectTasks({assigned});
    EXPECT_FALSE(runTask(model().updateSpeakerAttribution(listed(note), QStringLiteral("spk-1"), QStringLiteral("  "))));
    EXPECT_TRUE(runTask(model().updateSpeakerAttribution(listed(note), QStringLiteral("spk-1"), QStringLiteral(" Dana Reyes "))));
    ASSERT_TRUE(listed(note).processing);
    ASSERT_TRUE(listed(note).processing->speakerAttributions);
    EXPECT_EQ(listed(note).processing->speakerAttributions->front().name, QStringLiteral("Dana Reyes"));
    // Refers into the detail the model holds, so it is to be read before the next call that may
    // replace that detail.
    const auto& people = model().selectedDetail()->people;
    const auto renamed = std::find_if(people.begin(), people.end(),
                                      [&](const auto& shown) { return shown.personId == person.personId; });
    ASSERT_NE(renamed, people.end());
    EXPECT_EQ(renamed->name, QStringLiteral("Dana Reyes"));
    EXPECT_EQ(model().tasks().front().assignedTo, QStringLiteral("Dana Reyes"));
    EXPECT_EQ(model().selectedDetailTasks().front().assignedTo, QStringLiteral("Dana Reyes"));
    // The project's list started with the same task and keeps the old name, which shows that the
    // rename stays within the two account lists.
    EXPECT_EQ(model().projectTasks().front().assignedTo, QStringLiteral("Speaker 1"));

    // People: an e-mail is trimmed and lower-cased; an empty one sends nothing.
    EXPECT_FALSE(runTask(model().linkArtifactPerson(listed(note), person.personId, QStringLiteral("  "))));
    EXPECT_TRUE(runTask(model().linkArtifactPerson(listed(note), person.personId, QStringLiteral(" Dana@Example.COM "))));
    const auto linked = std::find_if(model().selectedDetail()->people.begin(), model().selectedDetail()->people.end(),
                                     [&](const auto& shown) { return shown.personId == person.personId; });
    EXPECT_EQ(linked->email, QStringLiteral("dana@example.com"));
    // A calendar event links to the note and the detail is read again.
    KestraneMac::CalendarEvent event;
    event.eventId = QStringLiteral("evt-7");
    event.title = QStringLiteral("Pour planning");
    event.startAt = QStringLiteral("2026-03-02T09:00:00Z");
    event.endAt = QStringLiteral("2026-03-02T10:00:00Z");
    EXPECT_TRUE(runTask(model().linkArtifactCalendarEvent(listed(note), event)));
    ASSERT_TRUE(listed(note).captureContext);
    EXPECT_EQ(listed(note).captureContext->calendarEventId, QStringLiteral("evt-7"));
    // The list and the detail both carry the meeting after the link, the detail through its new
    // read.
    ASSERT_TRUE(model().selectedDetail()->artifact.captureContext);
    EXPECT_EQ(model().selectedDetail()->artifact.captureContext->meetingTitle, QStringLiteral("Pour planning"));
    // Clears the message left by the failed rename. The harness's list of alerts is not emptied by
    // this: it holds one entry and grows to two with the next failure.
    model().setAlertMessage(std::nullopt);
    inject(Json{{"method", "POST"}, {"path", (artifactPath(note) + QStringLiteral("/calendar-event")).toStdString()},
                {"status", 500}});
    EXPECT_FALSE(runTask(model().linkArtifactCalendarEvent(listed(note), event)));
    EXPECT_EQ(harness->alerts.size(), 2);

    // Counted before the call, since the steps above have already put a person on the note.
    const std::size_t shownPeople = model().selectedDetail()->people.size();
    // A blank name is fine as long as there is an e-mail: the person is added and no alert
    // follows.
    EXPECT_TRUE(runTask(model().addArtifactPerson(listed(note), QStringLiteral("  "), QStringLiteral(" Lee@Example.com"))));
    EXPECT_EQ(model().selectedDetail()->people.size(), shownPeople + 1);
    EXPECT_EQ(harness->alerts.size(), 2);
}

// Three archives open three undo windows, for the newer note, the older one and the newer one
// again. Each window's end may take back only its own undo, and the same note appearing twice
// means that comparing note ids would not be enough to tell them apart.
TEST_F(MacAppModelArtifactActionsTest, ArchiveMovesTheSelectionAndUndoRestoresWithinTheWindow)
{
    signIn();
    const QString older = createNote(QStringLiteral("Older"));
    const QString newer = createNote(QStringLiteral("Newer"));
    runTask(model().refresh());
    // Must equal the constant exactly, because the fixture holds waits of that length and lets
    // others run in real time.
    model().archiveUndoWindow = artifactActionsUndoWindow;

    // Only this copy names another owner. The refusal comes from the model's own check, as the
    // count of PATCH requests stays at zero.
    Artifact someoneElses = listed(newer);
    someoneElses.userId = QStringLiteral("another-user");
    runTask(model().archive(someoneElses));
    EXPECT_EQ(harness->alerts.value(0), QStringLiteral("Only the person who created this capture can archive it."));
    // Restoring is refused for the same reason but silently: the number of alerts stays at one.
    runTask(model().restore(someoneElses));
    EXPECT_EQ(requestCount(QStringLiteral("PATCH"), artifactPath(newer)), 0);
    EXPECT_EQ(harness->alerts.size(), 1);

    // An archived tag already there is sent once.
    model().setSelectedItemID(newer);
    // The copy already has the tag. Adding it blindly would send it twice, and the count on the
    // service would be 2.
    Artifact tagged = listed(newer);
    tagged.tags = {QStringLiteral("site"), QStringLiteral("archived")};
    runTask(model().archive(tagged));
    EXPECT_EQ(archivedTagsOnService(newer), 1);
    EXPECT_TRUE(MacAppModel::isArchived(listed(newer)));
    // What is kept for the undo is the note as it was handed in, not the version the service
    // answered with.
    EXPECT_EQ(model().recentlyArchived(), tagged);
    ASSERT_FALSE(model().listItems().empty());
    // The archived note has left the rows, so the selection moves to the first one that remains.
    EXPECT_EQ(model().selectedItemID(), model().listItems().front().id());
    EXPECT_NE(model().selectedItemID(), newer);

    // Leaves the feed first, so the undo has to bring the user back to the note and not just
    // change its tags.
    model().setDestination(KestraneMac::DesktopDestination::projects);
    runTask(model().undoArchive());
    EXPECT_FALSE(MacAppModel::isArchived(listed(newer)));
    EXPECT_EQ(archivedTagsOnService(newer), 0);
    EXPECT_FALSE(model().recentlyArchived());
    EXPECT_EQ(model().selectedItemID(), newer);
    EXPECT_EQ(model().destination(), KestraneMac::DesktopDestination::feed);

    // Archiving another note later leaves the selection; an earlier window's
    // end (the same note's before the undo included) leaves the later undo in
    // place; after its own window undo does nothing.
    runTask(model().archive(listed(older)));
    // The selected note was not the one archived, so there is no reason to move the selection.
    EXPECT_EQ(model().selectedItemID(), newer);
    runTask(model().archive(listed(newer)));
    // Makes sure that all three windows are being held before any is ended; the loop below relies
    // on the first two entries being there.
    ASSERT_EQ(undoWindows->durations(), std::vector<std::chrono::milliseconds>(3, artifactActionsUndoWindow));
    // Ends the window of the archive that was undone, then that of the older note. Neither may
    // clear the undo that belongs to the third.
    for (const auto& earlier : {undoWindows->waits[0], undoWindows->waits[1]}) {
        earlier->released = true;
        ASSERT_TRUE(harness->waitUntil([&] { return earlier->ended; }));
    }
    // The end of a window may still have work waiting in the event queue. That work has to run
    // first, or the next check could pass too early.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    ASSERT_TRUE(model().recentlyArchived());
    EXPECT_EQ(model().recentlyArchived()->artifactId, newer);
    // The first two windows have ended, so the next one is that of the last archive, and its end
    // takes the undo away.
    ASSERT_TRUE(undoWindows->releaseNext());
    ASSERT_TRUE(harness->waitUntil([&] { return !model().recentlyArchived(); }));
    // The earlier archives and the undo have sent PATCH requests to this path, so the check is for
    // no further one.
    const int patches = requestCount(QStringLiteral("PATCH"), artifactPath(newer));
    runTask(model().undoArchive());
    EXPECT_EQ(requestCount(QStringLiteral("PATCH"), artifactPath(newer)), patches);
    EXPECT_TRUE(MacAppModel::isArchived(listed(newer)));
    EXPECT_EQ(harness->alerts.size(), 1);
}

TEST_F(MacAppModelArtifactActionsTest, ShareLinksAndATasksNoteOpenFromTheModel)
{
    signIn();
    const QString note = createNote(QStringLiteral("Shared walk"));
    addTask(QStringLiteral("Chase permit"), note);
    runTask(model().refresh());

    const auto shared = runTask(model().createArtifactShareLink(listed(note)));
    ASSERT_TRUE(std::holds_alternative<KestraneMac::ArtifactShareResult::Link>(shared.value));
    EXPECT_TRUE(std::get<KestraneMac::ArtifactShareResult::Link>(shared.value).url.isValid());

    const std::string sharePath = (artifactPath(note) + QStringLiteral("/share")).toStdString();
    // An answer of 200 with an empty address counts as a failure. It gives a fixed message in the
    // result and, unlike the refusal below, no alert.
    inject(Json{{"method", "POST"}, {"path", sharePath}, {"status", 200}, {"body", Json{{"shareUrl", ""}}}});
    EXPECT_EQ(runTask(model().createArtifactShareLink(listed(note))),
              KestraneMac::ArtifactShareResult::failure(QStringLiteral("Unable to create a share link.")));
    EXPECT_TRUE(harness->alerts.isEmpty());
    inject(Json{{"method", "POST"}, {"path", sharePath}, {"status", 403}, {"body", Json{{"error", "Sharing is off."}}}});
    const auto refused = runTask(model().createArtifactShareLink(listed(note)));
    ASSERT_TRUE(std::holds_alternative<KestraneMac::ArtifactShareResult::Failure>(refused.value));
    // With a real refusal the user sees the same text in the alert that the caller gets in the
    // result.
    EXPECT_EQ(harness->alerts, QStringList{std::get<KestraneMac::ArtifactShareResult::Failure>(refused.value).message});

    // A task's note opens in the feed with every kind shown.
    model().setDestination(KestraneMac::DesktopDestination::projects);
    // The destination, the filter and the selection all start out different from what is expected,
    // so each has to be changed by opening the task's note.
    model().setArtifactFilter(KestraneMac::ArtifactFilter::captures);
    model().setSelectedItemID(std::nullopt);
    KestraneTask orphan;
    orphan.taskId = QStringLiteral("orphan");
    // This task names no note, so the call leaves the selection empty.
    model().openSource(orphan);
    EXPECT_FALSE(model().selectedItemID());
    model().openSource(*taskTitled(model().tasks(), QStringLiteral("Chase permit")));
    EXPECT_EQ(model().selectedItemID(), note);
    EXPECT_EQ(model().destination(), KestraneMac::DesktopDestination::feed);
    EXPECT_EQ(model().artifactFilter(), KestraneMac::ArtifactFilter::all);
    // Opening returns at once and the detail is loaded behind it, hence the wait.
    ASSERT_TRUE(harness->waitUntil([&] { return model().selectedDetail().has_value(); }));
    EXPECT_EQ(model().selectedDetail()->artifact.artifactId, note);
}

TEST_F(MacAppModelArtifactActionsTest, ACaptureWithoutAudioCannotBeRetriedAndOneWithAudioIsQueuedAgain)
{
    signIn();
    KestraneMac::PendingCapture lost;
    lost.id = QUuid::createUuid();
    lost.accountID = model().artifactAccountID();
    lost.title = QStringLiteral("Lost capture");
    lost.status = KestraneMac::PendingCaptureStatus::failed;
    // Nothing creates this file, and the capture has not been uploaded either, so there is no
    // audio to retry with.
    lost.localFilePath = harness->folder.filePath(QStringLiteral("missing.m4a"));
    // The alert is there as soon as the call returns; a capture that cannot be retried never gets
    // to the queue's asynchronous work.
    model().retry(lost);
    EXPECT_EQ(harness->alerts, QStringList{QStringLiteral(
                                   "No recoverable audio is available for this capture. Its title and notes remain saved locally.")});

    // Already uploaded to its note: retried from the queue as a waiting capture.
    KestraneMac::PendingCapture uploaded = lost;
    // Still points at the missing file. The retry is possible because the audio has been uploaded
    // and the note exists, so all that remains is to process it.
    uploaded.title = QStringLiteral("Uploaded capture");
    uploaded.uploaded = true;
    uploaded.serverArtifactID = createNote(QStringLiteral("Uploaded capture"));
    uploaded.lastError = QStringLiteral("Processing failed");
    model().retry(uploaded);
    // Stored as waiting again, then processed: the service is asked to process its note.
    ASSERT_TRUE(harness->waitUntil([&] {
        // Exactly one request is expected. The retry gives no task to wait for, so the test
        // watches the service for its effect.
        return requestCount(QStringLiteral("POST"), artifactPath(*uploaded.serverArtifactID) + QStringLiteral("/process")) == 1;
    }));
    // The one alert is that of the lost capture; the second retry adds none.
    EXPECT_EQ(harness->alerts.size(), 1);
}

// A late answer belongs to the session that asked. Signing in again gives the model a new one, so
// an old archive may not offer its undo, move the selection or raise an alert there, even though
// the same note is on show.
TEST_F(MacAppModelArtifactActionsTest, ALateArchiveAnswerOfAnEndedSessionIsDropped)
{
    signIn();
    const QString note = createNote(QStringLiteral("Archived late"));
    runTask(model().refresh());
    model().setSelectedItemID(note);
    const QString path = QStringLiteral("/api/v3/artifacts/") + note;
    hold(QStringLiteral("PATCH"), path);
    bool done = false;
    auto archiving = started([&] { return model().archive(listed(note)); }, done);
    ASSERT_TRUE(waitForArrival(QStringLiteral("PATCH"), path, 0));
    signInAgain();
    // The archived note itself is selected, because an archive that is applied moves the selection
    // off its note; that it stays put shows that the answer was dropped.
    model().setSelectedItemID(note);
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return done; }));
    EXPECT_FALSE(model().recentlyArchived());
    EXPECT_EQ(model().selectedItemID(), note);
    EXPECT_TRUE(harness->alerts.isEmpty());

    // A failure answered late is no alert of the new session either.
    inject(Json{{"method", "PATCH"}, {"path", path.toStdString()}, {"status", 500}, {"hold", true}});
    done = false;
    auto failing = started([&] { return model().archive(listed(note)); }, done);
    // The archive above has sent one PATCH to this path, so the wait is for the second.
    ASSERT_TRUE(waitForArrival(QStringLiteral("PATCH"), path, 1));
    signInAgain();
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return done; }));
    EXPECT_TRUE(harness->alerts.isEmpty());
    EXPECT_FALSE(model().recentlyArchived());
}

// A note's load whose detail the service read before a rename, a speaker's
// new name or a person's e-mail keeps each of them: the detail is older.
TEST_F(MacAppModelArtifactActionsTest, ANoteLoadReadBeforeAnEditLandsWithoutUndoingIt)
{
    signIn();
    const QString note = createNote(QStringLiteral("Walk-through"));
    // The attribution is there before the note is first shown, so the older detail has a real
    // earlier name, "Speaker 1", that it could bring back.
    runTask(api().updateSpeakerAttribution(note, QStringLiteral("spk-1"), QStringLiteral("Speaker 1")));
    const KestraneMac::ArtifactPerson sam = runTask(api().addArtifactPerson(note, QStringLiteral("Sam"), std::nullopt));
    runTask(model().refresh());
    showDetail(note);

    using Detail = KestraneMac::ArtifactDetailResponse;
    // The processing and its attributions are both optional. An empty result is unequal to any
    // name, so a missing level fails the check instead of being dereferenced.
    const auto speakerName = [](const Detail& detail) -> std::optional<QString> {
        if (!detail.artifact.processing || !detail.artifact.processing->speakerAttributions)
            return std::nullopt;
        for (const auto& attribution : *detail.artifact.processing->speakerAttributions) {
            if (attribution.speakerId == QStringLiteral("spk-1"))
                return attribution.name;
        }
        return std::nullopt;
    };
    const auto samsEmail = [&](const Detail& detail) -> std::optional<QString> {
        for (const auto& person : detail.people) {
            if (person.personId == sam.personId)
                return person.email;
        }
        return std::nullopt;
    };
    // Each entry pairs an edit with a check on the detail. The same check is used right after the
    // edit, after the older detail has landed and once more at the end.
    const struct {
        const char* name;
        std::function<QCoro::Task<bool>()> edit;
        std::function<bool(const Detail&)> shows;
    } edits[] = {
        {"a rename", [&] { return model().renameArtifact(listed(note), QStringLiteral("Final walk-through")); },
         [](const Detail& detail) { return detail.artifact.title == QStringLiteral("Final walk-through"); }},
        {"a speaker's name",
         [&] { return model().updateSpeakerAttribution(listed(note), QStringLiteral("spk-1"), QStringLiteral("Dana Reyes")); },
         [&](const Detail& detail) { return speakerName(detail) == QStringLiteral("Dana Reyes"); }},
        {"a person's e-mail",
         [&] { return model().linkArtifactPerson(listed(note), sam.personId, QStringLiteral("sam@example.com")); },
         [&](const Detail& detail) { return samsEmail(detail) == QStringLiteral("sam@example.com"); }},
    };
    for (const auto& edit : edits) {
        // The load is asked for first and its answer lands after the callback, so the detail it
        // carries was read before the edit.
        ASSERT_TRUE(readLandingAfter(QStringLiteral("GET"), artifactPath(note), [&] { return model().loadSelectedDetail(); },
                                     [&] {
                                         EXPECT_TRUE(runTask(edit.edit()));
                                         // Looked at before the older detail lands, to tell an
                                         // edit that did not show at all from one that was undone.
                                         EXPECT_TRUE(edit.shows(*model().selectedDetail()));
                                     }))
            << edit.name;
        ASSERT_TRUE(model().selectedDetail()) << edit.name;
        EXPECT_TRUE(edit.shows(*model().selectedDetail())) << edit.name << ": the older detail does not undo it";
    }

    // A load read after the edits shows what the service holds: all of them.
    runTask(model().loadSelectedDetail());
    // The edits were made one after another on the same note, so this load has to show all three
    // together.
    for (const auto& edit : edits)
        EXPECT_TRUE(edit.shows(*model().selectedDetail())) << edit.name;
    EXPECT_TRUE(harness->alerts.isEmpty());
}

// A list of the account's notes that the service read before a rename, an
// archive or a calendar link does not undo it in the feed: the old title does
// not come back, nor the archived note, nor the note's meeting.
TEST_F(MacAppModelArtifactActionsTest, ANotesListReadBeforeARenameOrAnArchiveKeepsThem)
{
    // Each change gets a note of its own, so one cannot hide or spoil the result of another.
    signIn();
    const QString renamed = createNote(QStringLiteral("Before the walk"));
    const QString archived = createNote(QStringLiteral("Old checklist"));
    const QString meeting = createNote(QStringLiteral("Pour planning"));
    runTask(model().refresh());
    // Looks at the rows of the feed and not at the model's notes: an archived note can still be
    // found among the notes while its row is gone.
    const auto inFeed = [&](const QString& artifactID) {
        const auto rows = model().listItems();
        return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.id() == artifactID; });
    };
    // Were the note not in the feed to begin with, its absence after the archive would mean
    // nothing.
    ASSERT_TRUE(inFeed(archived));

    const struct {
        const char* name;
        std::function<void()> change;
        std::function<bool()> kept;
    } changes[] = {
        {"a rename", [&] { EXPECT_TRUE(runTask(model().renameArtifact(listed(renamed), QStringLiteral("After the walk")))); },
         [&] { return listed(renamed).title == QStringLiteral("After the walk"); }},
        {"an archive", [&] { runTask(model().archive(listed(archived))); }, [&] { return !inFeed(archived); }},
        {"a calendar link", [&] { EXPECT_TRUE(runTask(model().linkArtifactCalendarEvent(listed(meeting), pourPlanning()))); },
         [&] { return listed(meeting).captureContext && listed(meeting).captureContext->calendarEventId == QStringLiteral("evt-7"); }},
    };
    for (const auto& change : changes) {
        // Here the held read is the account's list, fetched by a full refresh, where the test
        // before held a single note's detail.
        ASSERT_TRUE(readLandingAfter(QStringLiteral("GET"), QStringLiteral("/api/v3/artifacts"), [&] { return model().refresh(); },
                                     [&] {
                                         change.change();
                                         EXPECT_TRUE(change.kept()) << change.name;
                                     }))
            << change.name;
        EXPECT_TRUE(change.kept()) << change.name << ": the older list does not undo it";
    }

    // A list read after them shows what the service holds: both.
    runTask(model().refresh());
    // The old checks are run again with no write in progress, so the service itself must hold the
    // title, the archive and the meeting.
    for (const auto& change : changes)
        EXPECT_TRUE(change.kept()) << change.name;
    EXPECT_TRUE(harness->alerts.isEmpty());
}

// A list read that lands while a rename, an archive, a speaker's name or a
// calendar link is on its way keeps the write and shows what else it brought: processing that
// finished meanwhile, with its summary. The write's answer, older than that
// read, does not take them back either.
TEST_F(MacAppModelArtifactActionsTest, AListReadDuringANoteWriteShowsItsStatusAndSummary)
{
    signIn();
    // Ready alone is not enough: a summary that is missing or empty counts as unfinished, since
    // the summary is part of what the read has to bring.
    const auto finished = [](const Artifact& note) {
        return note.status == QStringLiteral("ready") && note.processing && note.processing->summary
               && !note.processing->summary->isEmpty();
    };
    const auto named = [](const Artifact& note) {
        if (!note.processing || !note.processing->speakerAttributions)
            return false;
        const auto& attributions = *note.processing->speakerAttributions;
        return std::any_of(attributions.begin(), attributions.end(),
                           [](const auto& attribution) { return attribution.name == QStringLiteral("Dana"); });
    };
    const struct {
        const char* name;
        QString method;
        QString path; // after the note's own path
        // The note is taken by value, so it lives in the coroutine's frame while the answer is
        // held. The lambdas use their captures after being suspended, which is sound because the
        // closures stay in this table until the loop has ended.
        std::function<QCoro::Task<void>(Artifact)> write;
        std::function<bool(const Artifact&)> kept;
        // Says whether the note is opened for the case. Where it is, the detail is checked as well
        // as the list.
        bool shownInDetail;
    } writes[] = {
        {"a rename", QStringLiteral("PATCH"), QString(),
         [&](Artifact note) -> QCoro::Task<void> {
             // EXPECT is needed here: the fatal ASSERT macros contain a plain return, which a
             // coroutine may not have.
             EXPECT_TRUE(co_await model().renameArtifact(std::move(note), QStringLiteral("After the walk")));
         },
         [](const Artifact& note) { return note.title == QStringLiteral("After the walk"); }, true},
        {"an archive", QStringLiteral("PATCH"), QString(),
         [&](Artifact note) -> QCoro::Task<void> { co_await model().archive(std::move(note)); },
         [](const Artifact& note) { return std::count(note.tags.begin(), note.tags.end(), QStringLiteral("archived")) == 1; },
         false},
        {"a speaker's name", QStringLiteral("PATCH"), QStringLiteral("/speaker-attribution"),
         [&](Artifact note) -> QCoro::Task<void> {
             EXPECT_TRUE(co_await model().updateSpeakerAttribution(std::move(note), QStringLiteral("spk-1"),
                                                                   QStringLiteral("Dana")));
         },
         named, true},
        {"a calendar link", QStringLiteral("POST"), QStringLiteral("/calendar-event"),
         [&](Artifact note) -> QCoro::Task<void> {
             EXPECT_TRUE(co_await model().linkArtifactCalendarEvent(std::move(note), pourPlanning()));
         },
         [](const Artifact& note) { return note.captureContext && note.captureContext->calendarEventId == QStringLiteral("evt-7"); },
         false},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.name);
        // A new note for each case has no earlier requests, so the waits can count from zero, and
        // its processing has not begun.
        const QString note = createNote(QStringLiteral("Before the walk"));
        runTask(model().refresh());
        const bool showsDetail = write.shownInDetail;
        if (showsDetail)
            showDetail(note);
        // The later checks look for a finished note, so it must not be finished at the start.
        ASSERT_EQ(listed(note).status, QStringLiteral("pending"));

        const QString path = artifactPath(note) + write.path;
        hold(write.method, path);
        bool done = false;
        auto writing = started([&] { return write.write(listed(note)); }, done);
        // The write has to be at the service before processing starts, so that its held answer is
        // the older of the two states.
        ASSERT_TRUE(waitForArrival(write.method, path, 0));
        // Processing finishes on the service after it answered the write.
        runTask(api().processArtifact(note));
        // Asks the service directly until the processing is done, so the refresh that follows is
        // sure to read the finished state.
        ASSERT_TRUE(harness->waitUntil([&] { return finished(runTask(api().artifactDetail(note)).artifact); }));
        // The write is still unanswered here. The model has to take the status and the summary
        // from this list while keeping its own pending change.
        runTask(model().refresh());
        EXPECT_TRUE(finished(listed(note))) << "the list read during the write shows what it brought";
        if (showsDetail) {
            runTask(model().loadSelectedDetail());
            ASSERT_TRUE(model().selectedDetail());
            EXPECT_TRUE(finished(model().selectedDetail()->artifact)) << "the detail read during the write too";
        }

        // The answer released now was formed before the processing finished. Taking it whole would
        // put the note back to its unfinished state.
        releaseHeld();
        ASSERT_TRUE(harness->waitUntil([&] { return done; }));
        // Both halves must hold at once: the write from the late answer and the processing from
        // the earlier read.
        EXPECT_TRUE(write.kept(listed(note))) << "the write is kept";
        EXPECT_TRUE(finished(listed(note))) << "the write's older answer does not take back what the read brought";
        if (showsDetail) {
            ASSERT_TRUE(model().selectedDetail());
            EXPECT_TRUE(write.kept(model().selectedDetail()->artifact));
            EXPECT_TRUE(finished(model().selectedDetail()->artifact));
        }
    }
    EXPECT_TRUE(harness->alerts.isEmpty());
}

// A note request that fails once its session has signed out sets no alert:
// it would show on the sign-in screen. Each kind of request of a note's page.
TEST_F(MacAppModelArtifactActionsTest, ANoteRequestFailingAfterASignOutSetsNoAlert)
{
    // The requests return different types, and this turns them all into a task without a result
    // that the table can hold. The request is a parameter, so it is kept in the coroutine's frame,
    // and the lambda captures nothing that could go away.
    const auto ignoring = [](auto request) -> QCoro::Task<void> { co_await std::move(request); };
    for (const char* name : {"add a person", "e-mail link", "rename", "speaker name", "share link"}) {
        SCOPED_TRACE(name);
        // Each case ends signed out, so each has to sign in again and make its own note.
        signIn();
        const QString note = createNote(QStringLiteral("Signed out"));
        const KestraneMac::ArtifactPerson sam = runTask(api().addArtifactPerson(note, QStringLiteral("Sam"), std::nullopt));
        runTask(model().refresh());
        showDetail(note);
        // Copied while signed in, so the request has a note to work on whatever becomes of the
        // model's list.
        const Artifact artifact = listed(note);
        const QString base = artifactPath(note);
        const QString which = QString::fromLatin1(name);
        // The method and path set here fit the rename as they are; the other requests replace what
        // differs. They must match what the model really sends, or the hold would not catch it and
        // the wait for its arrival would fail.
        QString method = QStringLiteral("PATCH");
        QString path = base;
        std::function<QCoro::Task<void>()> request;
        if (which == QStringLiteral("add a person")) {
            method = QStringLiteral("POST");
            path = base + QStringLiteral("/people");
            request = [&, ignoring] { return ignoring(model().addArtifactPerson(artifact, QStringLiteral("Ann"), std::nullopt)); };
        } else if (which == QStringLiteral("e-mail link")) {
            // The link changes an existing person and so is a PATCH on that person's own path,
            // unlike adding one, which posts to the collection.
            path = base + QStringLiteral("/people/") + sam.personId;
            request = [&, ignoring] {
                return ignoring(model().linkArtifactPerson(artifact, sam.personId, QStringLiteral("sam@example.com")));
            };
        } else if (which == QStringLiteral("rename")) {
            request = [&, ignoring] { return ignoring(model().renameArtifact(artifact, QStringLiteral("Renamed"))); };
        } else if (which == QStringLiteral("speaker name")) {
            path = base + QStringLiteral("/speaker-attribution");
            request = [&, ignoring] {
                return ignoring(model().updateSpeakerAttribution(artifact, QStringLiteral("spk-1"), QStringLiteral("Dana")));
            };
        } else {
            method = QStringLiteral("POST");
            path = base + QStringLiteral("/share");
            request = [&, ignoring] { return ignoring(model().createArtifactShareLink(artifact)); };
        }
        const int before = arrivedCount(method, path);
        inject(Json{{"method", method.toStdString()}, {"path", path.toStdString()}, {"status", 500}, {"hold", true}});
        bool done = false;
        auto running = started(request, done);
        ASSERT_TRUE(waitForArrival(method, path, before));
        // The sign-out happens while the failure is being held, so the error reaches a model that
        // no longer has a session.
        runTask(model().logout());
        ASSERT_FALSE(model().isAuthenticated());
        releaseHeld();
        ASSERT_TRUE(harness->waitUntil([&] { return done; }));
        // The message shown now and the record of all alerts are both checked, so one that was
        // raised and then cleared is noticed too.
        EXPECT_FALSE(model().alertMessage());
        EXPECT_TRUE(harness->alerts.isEmpty()) << harness->alerts.join(u'|').toStdString();
        // Clears the failures set up for this case, so that the next one can sign in and prepare
        // its note undisturbed.
        clearFailures();
    }
}
