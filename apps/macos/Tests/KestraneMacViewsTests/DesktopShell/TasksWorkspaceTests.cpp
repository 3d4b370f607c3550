// The tasks workspace: its filters and sections as tables, the row's texts,
// then the workspace driven by object name over the application model with a
// loopback service behind it, in US English in New York, with a gallery.
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Models/DesktopNavigation.h>
#include <KestraneMac/Views/DesktopShell/TasksWorkspace.h>

#include <KestraneMacTestSupport/MacAppModelTestSupport.h>
#include <KestraneMacTestSupport/TasksScreenTestSupport.h>

#include <KestraneFoundation/JSONCoding.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/DesignSystemTestSupport.h>
#include <KestraneTestSupport/ScreenTestSupport.h>
#include <KestraneTestSupport/ScrolledListTestSupport.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

using KestraneMac::KestraneTask;
using KestraneMac::TaskFilter;
using KestraneMac::TaskOwnerFilter;
using KestraneMac::TaskRow;
using KestraneMac::TasksWorkspace;
using KestraneTestSupport::LoopbackHTTPServer;
using KestraneTestSupport::ScriptedResponse;

namespace {

// The locale and zone are fixed here and handed both to the row's static functions and, through
// the seams, to the whole workspace, so dates and day boundaries do not depend on the machine
// running the tests.
const QLocale tasksLocale(QLocale::English, QLocale::UnitedStates);
// On the day of tasksNow New York is on daylight time, four hours behind UTC. The local 10 March
// therefore ends at 04:00Z on the 11th, and the due times below fall on either side of that
// instant.
const QTimeZone tasksZone("America/New_York");
// Tuesday 10 March 2026, 11:00 in New York.
const QDateTime tasksNow = QDateTime::fromString(QStringLiteral("2026-03-10T15:00:00Z"), Qt::ISODate);

// Due dates are kept as the strings the service would send and are not parsed here, so a table can
// also hold one without a time, such as "2026-03-09". An argument left out stays an unset
// optional, which the rules treat differently from blank text.
KestraneTask tasksTask(const QString& id, bool completed, std::optional<QString> dueAt = std::nullopt,
                       std::optional<QString> assignedTo = std::nullopt, std::optional<QString> personID = std::nullopt)
{
    KestraneTask task;
    task.taskId = id;
    task.title = QStringLiteral("Task ") + id;
    task.completed = completed;
    task.dueAt = std::move(dueAt);
    task.assignedTo = std::move(assignedTo);
    task.assigneePersonId = std::move(personID);
    // The same old timestamp on each task lets a test recognise a service answer by a changed
    // updatedAt, as the keyboard test does.
    task.createdAt = task.updatedAt = QStringLiteral("2026-03-01T09:00:00Z");
    return task;
}

// The owner rule compares a task's assignee text with this name and this email. The user id is the
// one the fixture stores in its session, and the owner table uses it as a person id to show that
// it does not make a task "mine".
KestraneMac::UserProfile tasksProfile()
{
    KestraneMac::UserProfile profile;
    profile.userId = QStringLiteral("user");
    profile.name = QStringLiteral("Ana Ruiz");
    profile.email = QStringLiteral("ana@example.com");
    return profile;
}

// Keeps the order of the tasks, so comparing two lists checks their order as well as their
// members.
QStringList ids(const std::vector<KestraneTask>& tasks)
{
    QStringList list;
    for (const KestraneTask& task : tasks)
        list << task.taskId;
    return list;
}

} // namespace

TEST(TasksWorkspaceRules, FilterTitlesTheOwnerRuleAndTheOpenCount)
{
    // Titles are also read back into filters, so both directions have to agree for each value; a
    // title changed on one side alone breaks the round trip.
    for (TaskFilter filter : {TaskFilter::open, TaskFilter::done, TaskFilter::all})
        EXPECT_EQ(TasksWorkspace::taskFilter(TasksWorkspace::title(filter)), filter);
    for (TaskOwnerFilter filter : {TaskOwnerFilter::mine, TaskOwnerFilter::unassigned, TaskOwnerFilter::everyone})
        EXPECT_EQ(TasksWorkspace::taskOwnerFilter(TasksWorkspace::title(filter)), filter);
    // A text that is no title gives an empty optional rather than a default filter. The match
    // minds case: "open", spelled like the enumerator, is refused.
    EXPECT_FALSE(TasksWorkspace::taskFilter(QStringLiteral("open")));
    EXPECT_FALSE(TasksWorkspace::taskOwnerFilter(QStringLiteral("People")));

    const std::optional<KestraneMac::UserProfile> profile = tasksProfile();
    const struct {
        std::optional<QString> assignedTo;
        std::optional<QString> personID;
        bool mine, unassigned;
    } owners[] = {
        {std::nullopt, std::nullopt, false, true},
        {QStringLiteral(" \n "), std::nullopt, false, true},
        {QStringLiteral(" \n "), QStringLiteral("user"), false, false}, // a person named, even without text
        {QStringLiteral(""), QStringLiteral(""), false, false},
        {QStringLiteral("  ana ruiz "), std::nullopt, true, false},
        {QStringLiteral("ANA@EXAMPLE.COM"), std::nullopt, true, false},
        {QStringLiteral("Rosa Diaz"), QStringLiteral("user"), false, false}, // the person id plays no part
    };
    for (const auto& c : owners) {
        const KestraneTask task = tasksTask(QStringLiteral("t"), false, std::nullopt, c.assignedTo, c.personID);
        const QString label = c.assignedTo.value_or(QStringLiteral("<none>"));
        EXPECT_EQ(TasksWorkspace::matchesOwnerFilter(task, TaskOwnerFilter::mine, profile), c.mine) << label.toStdString();
        EXPECT_EQ(TasksWorkspace::matchesOwnerFilter(task, TaskOwnerFilter::unassigned, profile), c.unassigned)
            << label.toStdString();
        EXPECT_TRUE(TasksWorkspace::matchesOwnerFilter(task, TaskOwnerFilter::everyone, profile));
    }
    // Without a profile nothing is mine.
    EXPECT_FALSE(TasksWorkspace::matchesOwnerFilter(tasksTask("t", false, std::nullopt, QStringLiteral("Ana Ruiz")),
                                                    TaskOwnerFilter::mine, std::nullopt));

    // The count takes in tasks not completed: of a and b, b is done, which leaves 1. The wording
    // is the same for 0 and 1.
    EXPECT_EQ(TasksWorkspace::openCountText({}), "0 open tasks across your work");
    EXPECT_EQ(TasksWorkspace::openCountText({tasksTask("a", false), tasksTask("b", true)}), "1 open tasks across your work");
}

TEST(TasksWorkspaceRules, SectionsByTheLocalDayAndTheStateFilter)
{
    // Today takes whatever is due before the local day ends, overdue tasks included. Open tasks
    // left over go to This week however far off they are, as the one due in June shows. A date
    // without a time is not taken as a due instant, so "date-only" is grouped with the undated
    // task although its day has passed.
    const std::vector<KestraneTask> tasks{
        tasksTask("overdue", false, QStringLiteral("2026-03-09T13:00:00Z")),
        tasksTask("later-today", false, QStringLiteral("2026-03-11T03:30:00Z")), // 23:30 in New York
        tasksTask("tomorrow", false, QStringLiteral("2026-03-11T04:30:00Z")),   // 00:30 the next day
        tasksTask("months-ahead", false, QStringLiteral("2026-06-10T15:00:00.250Z")),
        tasksTask("no-date", false),
        tasksTask("date-only", false, QStringLiteral("2026-03-09")),
        tasksTask("done-yesterday", true, QStringLiteral("2026-03-09T13:00:00Z")),
        tasksTask("done-undated", true),
    };
    // A completed task due by the end of today is listed twice, in Today and in Completed; an
    // undated one is in Completed alone. Completed tasks do not go to This week, which is why that
    // list is empty under Done. Within a section the order of the input is kept.
    const struct {
        TaskFilter filter;
        QStringList today, thisWeek, completed;
    } cases[] = {
        {TaskFilter::open, {"overdue", "later-today"}, {"tomorrow", "months-ahead", "no-date", "date-only"}, {}},
        {TaskFilter::done, {"done-yesterday"}, {}, {"done-yesterday", "done-undated"}},
        {TaskFilter::all,
         {"overdue", "later-today", "done-yesterday"},
         {"tomorrow", "months-ahead", "no-date", "date-only"},
         {"done-yesterday", "done-undated"}},
    };
    for (const auto& c : cases) {
        // The two steps run in this order in the test: visible drops tasks by state and owner,
        // then sections splits what is left. No profile is needed here, since Everyone accepts a
        // task whoever owns it.
        const auto visible = TasksWorkspace::visible(tasks, c.filter, TaskOwnerFilter::everyone, std::nullopt);
        const auto sections = TasksWorkspace::sections(visible, c.filter, tasksNow, tasksZone);
        const std::string label = TasksWorkspace::title(c.filter).toStdString();
        EXPECT_EQ(ids(sections.today), c.today) << label;
        EXPECT_EQ(ids(sections.thisWeek), c.thisWeek) << label;
        EXPECT_EQ(ids(sections.completed), c.completed) << label;
    }
}

TEST(TasksWorkspaceRules, RowSourceAssigneeAndDuePill)
{
    KestraneTask linked = tasksTask("linked", false);
    // The link is filled by position, so these values must follow the order of its members: the id
    // first, then the title that the row shows as its source.
    linked.artifact = KestraneMac::TaskArtifactLink{QStringLiteral("note-1"), QStringLiteral("Site walk"),
                                                    QStringLiteral("audio_recording"), QStringLiteral("app"),
                                                    QStringLiteral("processed"), QStringLiteral("2026-03-01T09:00:00Z")};
    EXPECT_EQ(TaskRow::sourceText(linked), "Site walk");
    KestraneTask bare = tasksTask("bare", false);
    // An artifact id without the link object gives no title to show, so the row falls back to the
    // generic text.
    bare.artifactId = QStringLiteral("note-2");
    EXPECT_EQ(TaskRow::sourceText(bare), "Kestrane task");

    EXPECT_EQ(TaskRow::assignee(tasksTask("t", false, std::nullopt, QStringLiteral("  Rosa Diaz \n"))), "Rosa Diaz");
    // The row goes by the text alone: blank text means no assignee, even with a person id present.
    // The owner filter differs, since there the person id keeps such a task out of Unassigned.
    EXPECT_FALSE(TaskRow::assignee(tasksTask("t", false, std::nullopt, QStringLiteral(" \n"), QStringLiteral("p1"))));

    // Overdue is measured against the moment and not the day: with now at 15:00Z, 13:00Z is
    // overdue and 20:00Z on the same date is not. A completed task is not overdue although its due
    // time is past. A date without a time gives neither a pill text nor an overdue mark.
    const struct {
        bool completed;
        std::optional<QString> dueAt;
        std::optional<QString> text;
        bool overdue;
    } dues[] = {
        {false, QStringLiteral("2026-03-10T13:00:00Z"), QStringLiteral("Mar 10, 2026"), true},
        {false, QStringLiteral("2026-03-10T20:00:00Z"), QStringLiteral("Mar 10, 2026"), false}, // later today
        {true, QStringLiteral("2026-03-01T13:00:00Z"), QStringLiteral("Mar 1, 2026"), false},
        {false, QStringLiteral("2026-03-01"), std::nullopt, false},
        {false, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : dues) {
        const KestraneTask task = tasksTask("t", c.completed, c.dueAt);
        EXPECT_EQ(TaskRow::dueText(task, tasksLocale, tasksZone), c.text) << c.dueAt.value_or("<none>").toStdString();
        EXPECT_EQ(TaskRow::isOverdue(task, tasksNow), c.overdue) << c.dueAt.value_or("<none>").toStdString();
    }
}

namespace {

class TasksWorkspaceTest : public ::testing::Test {
protected:
    // Points the model at the loopback server and gives it a stored session and a profile. Tests
    // that expect requests also call setIsAuthenticated(true) before showing the workspace.
    TasksWorkspaceTest()
    {
        harness = std::make_unique<MacAppModelTestSupport::ModelHarness>(server.baseURL());
        harness->storeSession(QStringLiteral("user"));
        model().setProfile(tasksProfile());
    }
    KestraneMac::MacAppModel& model() { return *harness->model; }

    // Each call builds a new workspace over the same model and destroys the one before, so widget
    // pointers taken earlier must not be used afterwards. The seams have to be passed at
    // construction. Processing events once lets the first layout happen before a test reads the
    // screen.
    TasksWorkspace& show()
    {
        TasksWorkspace::Seams seams;
        seams.clock = [] { return tasksNow; };
        seams.locale = tasksLocale;
        seams.timeZone = tasksZone;
        workspace = std::make_unique<TasksWorkspace>(model(), seams);
        workspace->resize(900, 720);
        workspace->show();
        QApplication::processEvents();
        return *workspace;
    }
    // Looks the widget up in the current workspace at each call. A result can be null when the
    // name or the type does not match, so tests that go on to use a row or a tick assert it first.
    template <class T = QWidget>
    T* find(const QString& name) const
    {
        return KestraneTestSupport::screenChild<T>(*workspace, name);
    }
    bool shown(const QString& name) const { return KestraneTestSupport::screenShows(*workspace, name); }
    // Takes the bare section name, such as "today", while shown() takes a whole object name, such
    // as "tasks.section.today".
    QStringList rowsIn(const QString& section) const { return TasksScreenTestSupport::listedIn(*workspace, section); }
    QString countText() const { return find<QLabel>(QStringLiteral("tasks.count"))->text(); }
    // The press and release are delivered before this returns, so a test can check the effect on
    // the next line. The named button must exist, as the result of find is used directly.
    void click(const QString& name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
    bool waitFor(const std::function<bool()>& condition) { return harness->waitUntil(condition); }
    // Encodes the body from the app's own response type, so the field names match what the client
    // decodes, and keeps totalCount equal to the number of tasks.
    static QByteArray listing(const std::vector<KestraneTask>& tasks)
    {
        KestraneMac::TaskListResponse response;
        response.tasks = tasks;
        response.totalCount = static_cast<std::int64_t>(tasks.size());
        return KestraneFoundation::encodeJSONBytes(response);
    }

    // The order of these members matters: they are destroyed in reverse, the workspace before the
    // model it refers to, and the model before the server it talks to.
    LoopbackHTTPServer server;
    std::unique_ptr<MacAppModelTestSupport::ModelHarness> harness;
    std::unique_ptr<TasksWorkspace> workspace;
};

} // namespace

TEST_F(TasksWorkspaceTest, ShowingReloadsTheListAndAFailedReloadLeavesItAsItWas)
{
    model().setIsAuthenticated(true);
    // The answers are given in turn: the first request gets the two tasks, held back until
    // released, and the second gets the failure.
    server.on("GET", QStringLiteral("/api/v3/tasks"),
              std::vector<ScriptedResponse>{
                  ScriptedResponse::json(200, listing({tasksTask("a", false), tasksTask("b", true, std::nullopt)}))
                      .heldUntilReleased(),
                  ScriptedResponse::json(500, R"({"error":"down"})")});
    show();
    ASSERT_TRUE(server.waitForRequests(1, 30000));
    // The request has arrived but its answer is still held, so the workspace shows the empty list
    // it started with.
    EXPECT_EQ(countText(), "0 open tasks across your work");
    server.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return model().tasks().size() == 2; }));
    EXPECT_EQ(countText(), "1 open tasks across your work");
    EXPECT_EQ(rowsIn("this-week"), QStringList{"a"});

    // Shown again: reloaded; the failure changes nothing and says nothing.
    workspace->hide();
    workspace->show();
    ASSERT_TRUE(server.waitForRequests(2, 30000));
    KestraneTestSupport::saveScreenImage(*workspace, QStringLiteral("tasks-open.png"));
    EXPECT_EQ(model().tasks().size(), 2u);
    EXPECT_TRUE(harness->alerts.isEmpty());

    // Signed out, nothing is asked.
    workspace.reset();
    // The old workspace is gone before the sign-out, so what follows comes from a workspace that
    // was created signed out.
    model().setIsAuthenticated(false);
    show();
    QApplication::processEvents();
    // The server keeps its record for the whole test, so 2 stands for the two reloads above and
    // none from this last showing.
    EXPECT_EQ(server.requests("GET", QStringLiteral("/api/v3/tasks")).size(), 2);
}

TEST_F(TasksWorkspaceTest, ChipsAndTheOwnerMenuNarrowTheSectionsButNeverTheCount)
{
    // Two tasks belong to the profile, one by name in another case and one by email. The finished
    // one is due at 08:00 New York time today, which puts it in Today as well as in Completed once
    // done tasks are listed.
    model().setTasks({
        tasksTask("mine-overdue", false, QStringLiteral("2026-03-09T13:00:00Z"), QStringLiteral("ana ruiz")),
        tasksTask("theirs", false, std::nullopt, QStringLiteral("Rosa Diaz")),
        tasksTask("nobody", false),
        tasksTask("mine-done", true, QStringLiteral("2026-03-10T12:00:00Z"), QStringLiteral("Ana@Example.com")),
    });
    show();
    EXPECT_EQ(countText(), "3 open tasks across your work");
    EXPECT_EQ(rowsIn("today"), QStringList{"mine-overdue"});
    EXPECT_EQ(rowsIn("this-week"), (QStringList{"theirs", "nobody"}));
    // A section without tasks is hidden altogether, not shown with an empty list.
    EXPECT_FALSE(shown("tasks.section.completed"));
    EXPECT_TRUE(find<QAbstractButton>("tasks.filter.open")->property("selected").toBool());

    click("tasks.filter.done");
    EXPECT_EQ(workspace->filter(), TaskFilter::done);
    EXPECT_FALSE(find<QAbstractButton>("tasks.filter.open")->property("selected").toBool());
    EXPECT_EQ(rowsIn("today"), QStringList{"mine-done"});
    EXPECT_FALSE(shown("tasks.section.this-week"));
    EXPECT_EQ(rowsIn("completed"), QStringList{"mine-done"});

    click("tasks.filter.all");
    // The owner choice works together with the chip: All lets the done task in, and Mine then
    // removes "theirs" and "nobody", which were the whole of This week.
    find<QComboBox>("tasks.owner")->setCurrentText("Mine");
    EXPECT_EQ(workspace->ownerFilter(), TaskOwnerFilter::mine);
    EXPECT_EQ(rowsIn("today"), (QStringList{"mine-overdue", "mine-done"}));
    EXPECT_FALSE(shown("tasks.section.this-week"));
    // Still 3, because the count is taken over the model's whole list and so includes open tasks
    // that the owner filter hides.
    EXPECT_EQ(countText(), "3 open tasks across your work");
    KestraneTestSupport::saveScreenImage(*workspace, QStringLiteral("tasks-all-mine.png"));

    find<QComboBox>("tasks.owner")->setCurrentText("Unassigned");
    EXPECT_EQ(rowsIn("this-week"), QStringList{"nobody"});
    EXPECT_FALSE(shown("tasks.section.today"));

    // Nothing to list: only the header and the filters.
    model().setTasks({});
    EXPECT_EQ(countText(), "0 open tasks across your work");
    for (const char* section : {"tasks.section.today", "tasks.section.this-week", "tasks.section.completed"})
        EXPECT_FALSE(shown(section)) << section;
    KestraneTestSupport::saveScreenImage(*workspace, QStringLiteral("tasks-empty.png"));

    // A new workspace starts from Open and Everyone.
    show();
    // The model has lived on since the filters were changed, so these defaults show that the
    // choices belong to the workspace and are not kept in the model.
    EXPECT_EQ(workspace->filter(), TaskFilter::open);
    EXPECT_EQ(workspace->ownerFilter(), TaskOwnerFilter::everyone);
    EXPECT_EQ(find<QComboBox>("tasks.owner")->currentText(), "Everyone");
}

// The round tick, focused from the keyboard, is ringed by a circle: nothing
// is drawn in the corners of its square.
TEST_F(TasksWorkspaceTest, AFocusedTickShowsARoundRingAndNoSquareFrame)
{
    model().setTasks({tasksTask("a", false)});
    show();
    click("tasks.filter.all");
    QWidget* row = find("tasks.row.a");
    ASSERT_TRUE(row);
    auto* tick = KestraneTestSupport::screenChild<QAbstractButton>(*row, "task.toggle");
    ASSERT_TRUE(tick);
    workspace->activateWindow();
    // The reason given is the one the Tab key would give, so the tick is focused as if from the
    // keyboard. A widget only really has the focus while its window is active, hence the
    // activation before and the wait after.
    tick->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tick->hasFocus(); }, 5000));
    EXPECT_TRUE(DesignSystemTestSupport::ringedRound(*row, *tick, KestraneMac::KestraneColor::focusRing()));
    KestraneTestSupport::saveScreenImage(*row, QStringLiteral("tasks-row-focused-tick.png"));
}

TEST_F(TasksWorkspaceTest, TickingMovesTheTaskAtOnceAndARefusalPutsItBack)
{
    model().setIsAuthenticated(true);
    // Showing the workspace while signed in asks for the list. A failed reload leaves the model's
    // tasks alone, so the two set below stay in place.
    server.on("GET", QStringLiteral("/api/v3/tasks"), ScriptedResponse::json(500, R"({"error":"down"})"));
    // The refusal is held back so that the screen can be checked between the click and the answer.
    server.on("PATCH", QStringLiteral("/api/v3/tasks/a"),
              ScriptedResponse::json(500, R"({"error":"Task is locked"})").heldUntilReleased());
    model().setTasks({tasksTask("a", false), tasksTask("b", false)});
    show();
    // Under Open the ticked task would drop out of the list; All keeps it on screen, where its
    // move to Completed can be followed.
    click("tasks.filter.all");
    QWidget* row = find("tasks.row.a");
    ASSERT_TRUE(row);
    EXPECT_EQ(KestraneTestSupport::screenChild<QAbstractButton>(*row, "task.toggle")->accessibleName(), "Mark complete");
    QTest::mouseClick(KestraneTestSupport::screenChild<QAbstractButton>(*row, "task.toggle"), Qt::LeftButton);

    // At the click, before the service answers.
    EXPECT_EQ(rowsIn("this-week"), QStringList{"b"});
    EXPECT_EQ(rowsIn("completed"), QStringList{"a"});
    // The row is looked up again, because the task is now listed in another section than when the
    // first pointer was taken.
    EXPECT_EQ(KestraneTestSupport::screenChild<QAbstractButton>(*find("tasks.row.a"), "task.toggle")->accessibleName(),
              "Mark incomplete");
    // The request has to be at the server before the release, so that there is a held answer to
    // let go.
    ASSERT_TRUE(waitFor([&] { return !server.requests("PATCH", QStringLiteral("/api/v3/tasks/a")).isEmpty(); }));
    server.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return !harness->alerts.isEmpty(); }));
    // Read as soon as the alert is there, so the task must be back by then, and in its old place
    // before b rather than at the end.
    EXPECT_EQ(rowsIn("this-week"), (QStringList{"a", "b"}));
    EXPECT_FALSE(shown("tasks.section.completed"));
}

TEST_F(TasksWorkspaceTest, TheSourceLinkOpensTheNoteInTheFeed)
{
    // Both rows show the same generic source text, but an artifact id alone is enough to make it a
    // link.
    KestraneTask bare = tasksTask("bare", false);
    bare.artifactId = QStringLiteral("note-2");
    KestraneTask plain = tasksTask("plain", false);
    model().setTasks({bare, plain});
    // Starts away from the feed, so that the change of destination below can only come from the
    // click.
    model().setDestination(KestraneMac::DesktopDestination::tasks);
    show();
    EXPECT_EQ(KestraneTestSupport::screenChild<QLabel>(*find("tasks.row.plain"), "task.source")->text(), "Kestrane task");
    EXPECT_EQ(KestraneTestSupport::screenChild<QLabel>(*find("tasks.row.plain"), "task.assignee")->text(), "Unassigned");
    // The source has one object name in both forms. It is a label for a task without an artifact
    // and a button for one with an id, so the type asked for is part of the check.
    auto* link = KestraneTestSupport::screenChild<QAbstractButton>(*find("tasks.row.bare"), "task.source");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text(), "Kestrane task");
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(model().destination(), KestraneMac::DesktopDestination::feed);
    EXPECT_EQ(model().selectedItemID(), QStringLiteral("note-2"));
}

TEST_F(TasksWorkspaceTest, AnAmpersandInTheSourceTitleIsShownAndNoShortcut)
{
    KestraneTask task = tasksTask("qa", false);
    task.artifactId = QStringLiteral("note-qa");
    KestraneMac::TaskArtifactLink source;
    source.artifactId = QStringLiteral("note-qa");
    source.title = QStringLiteral("Q&A review");
    task.artifact = source;
    model().setTasks({task});
    show();
    auto* link = KestraneTestSupport::screenChild<QAbstractButton>(*find("tasks.row.qa"), "task.source");
    ASSERT_TRUE(link);
    // Qt reads a single ampersand in a button's text as marking the next letter as a mnemonic: a
    // bare "Q&A review" would mark the A and lose the ampersand on screen.
    EXPECT_TRUE(link->shortcut().isEmpty()) << link->shortcut().toString().toStdString();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(link);
    ASSERT_TRUE(accessible);
    // The title is checked through the accessible name, which is what a screen reader gets, since
    // the button's own text may hold the ampersand in escaped form.
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Q&A review"));
}

// A tick pressed from the keyboard keeps the focus with its task: on the tick
// of the task's row once the screen shows the tick, and again once the
// service's answer lands. A task done and due today stays in Today (and is
// listed under Completed too); another moves to Completed, and the focus
// follows it there.
TEST_F(TasksWorkspaceTest, ATickFromTheKeyboardKeepsTheFocusOnItsTask)
{
    const struct {
        const char* name;
        const char* task;
        const char* sectionAfter;
    } cases[] = {
        {"due today: it stays in Today", "today", "today"},
        {"due later: it moves to Completed", "later", "completed"},
    };
    // The cases share one server and one model, so each sets its answers and tasks anew and
    // removes its workspace at the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QString::fromLatin1(c.task);
        model().setIsAuthenticated(true);
        server.on("GET", QStringLiteral("/api/v3/tasks"), ScriptedResponse::json(500, R"({"error":"down"})"));
        // The ticked task has neighbours that the focus could wrongly slip to: "first" beside
        // "today" in Today, and "other" and "last" around "later" in This week. "later" has no due
        // date, which is what puts it there.
        std::vector<KestraneTask> tasks{tasksTask("first", false, QStringLiteral("2026-03-10T16:00:00Z")),
                                        tasksTask("today", false, QStringLiteral("2026-03-10T20:00:00Z")),
                                        tasksTask("other", false), tasksTask("later", false),
                                        tasksTask("last", false)};
        model().setTasks(tasks);
        KestraneTask done = *std::find_if(tasks.begin(), tasks.end(), [&](const KestraneTask& t) { return t.taskId == id; });
        done.completed = true;
        // tasksTask leaves completedAt unset, so the wait below can look for it as the sign that
        // the service's answer has reached the model.
        done.completedAt = QStringLiteral("2026-03-10T15:00:01Z");
        KestraneMac::TaskWrappedResponse answer;
        answer.task = done;
        server.on("PATCH", QStringLiteral("/api/v3/tasks/") + id,
                  ScriptedResponse::json(200, KestraneFoundation::encodeJSONBytes(answer)).heldUntilReleased());
        show();
        click("tasks.filter.all");
        workspace->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(workspace.get()));
        auto* tick = KestraneTestSupport::screenChild<QAbstractButton>(*find(QStringLiteral("tasks.row.") + id), "task.toggle");
        ASSERT_TRUE(tick);
        tick->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tick->hasFocus(); }, 5000));

        // The key is given to the workspace and not to the tick, so the press depends on where the
        // focus really is.
        KestraneTestSupport::pressInWindow(*workspace, Qt::Key_Space);
        ASSERT_TRUE(rowsIn("completed").contains(id)) << "the tick shows at once";
        // The section is checked along with the id because a done task due today has two rows, one
        // in Today and one in Completed. An ASSERT in here leaves the lambda alone; the test
        // itself goes on to its next step.
        const auto expectFocusOnTheTask = [&](const char* step) {
            SCOPED_TRACE(step);
            const auto focused = TasksScreenTestSupport::focusedTask(*workspace);
            ASSERT_TRUE(focused);
            EXPECT_EQ(focused->taskID, id);
            EXPECT_EQ(focused->section, QString::fromLatin1(c.sectionAfter));
            ASSERT_TRUE(QApplication::focusWidget());
            EXPECT_EQ(QApplication::focusWidget()->objectName(), "task.toggle");
            EXPECT_EQ(static_cast<QAbstractButton*>(QApplication::focusWidget())->accessibleName(), "Mark incomplete");
        };
        expectFocusOnTheTask("at the tick");

        ASSERT_TRUE(waitFor([&] { return !server.requests("PATCH", QStringLiteral("/api/v3/tasks/") + id).isEmpty(); }));
        server.releaseHeld();
        ASSERT_TRUE(waitFor([&] {
            return std::any_of(model().tasks().begin(), model().tasks().end(),
                               [&](const KestraneTask& t) { return t.taskId == id && t.completedAt; });
        }));
        // The answer changes the task in the model a second time, so the focus has to survive
        // another update of the list.
        expectFocusOnTheTask("once the service's answer is in");
        EXPECT_TRUE(harness->alerts.isEmpty());

        // Space again takes the tick back, on the same task.
        KestraneTask undone = *std::find_if(tasks.begin(), tasks.end(), [&](const KestraneTask& t) { return t.taskId == id; });
        undone.updatedAt = QStringLiteral("2026-03-10T15:00:02Z");
        server.on("PATCH", QStringLiteral("/api/v3/tasks/") + id,
                  ScriptedResponse::json(200, KestraneFoundation::encodeJSONBytes(KestraneMac::TaskWrappedResponse{undone})));
        KestraneTestSupport::pressInWindow(*workspace, Qt::Key_Space);
        EXPECT_FALSE(rowsIn("completed").contains(id));
        const auto again = TasksScreenTestSupport::focusedTask(*workspace);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->taskID, id);
        // Where the open task returns to depends on the case, Today or This week, so the check is
        // just that the focus is no longer in Completed.
        EXPECT_NE(again->section, "completed");
        // Waiting for this answer before the case ends keeps it from landing among the next case's
        // tasks.
        ASSERT_TRUE(waitFor([&] {
            return std::any_of(model().tasks().begin(), model().tasks().end(),
                               [&](const KestraneTask& t) { return t.taskId == id && t.updatedAt == undone.updatedAt; });
        }));
        workspace.reset();
    }
}

// Tasks that come above the rows in view (a sync, a reload) leave those rows
// where they are on screen; tasks gone under a user at the foot leave the
// new foot in view. Another filter starts at the top.
TEST_F(TasksWorkspaceTest, TasksComingAboveLeaveTheRowsInViewWhereTheyAre)
{
    std::vector<KestraneTask> tasks;
    // Undated open tasks all fall into This week, giving one long section and no Today above it
    // yet.
    for (int i = 0; i < 40; ++i)
        tasks.push_back(tasksTask(QStringLiteral("t%1").arg(i), false));
    model().setTasks(tasks);
    show();
    auto* page = find<QScrollArea>("tasks.scroll");
    ASSERT_TRUE(page);
    ASSERT_TRUE(KestraneTestSupport::scrollListTo(*page, 1500));
    // Where a task's row is in the view, measured from the view's top.
    const auto placeOf = [&](const QString& taskID) {
        QCoreApplication::processEvents();
        for (const auto& listed : TasksScreenTestSupport::listedTasks(*workspace)) {
            if (listed.taskID == taskID)
                return listed.row->mapTo(page->viewport(), QPoint(0, 0)).y();
        }
        return INT_MIN;
    };
    QString inView;
    int offset = INT_MAX;
    for (const auto& listed : TasksScreenTestSupport::listedTasks(*workspace)) {
        const int top = listed.row->mapTo(page->viewport(), QPoint(0, 0)).y();
        // Finds the topmost row at least partly in view: its bottom must be below the view's top,
        // and its own top the smallest so far. A row 60 high at -20 still shows 40 and counts; at
        // -60 it shows nothing and is passed over.
        if (top + listed.row->height() > 0 && top < offset) {
            inView = listed.taskID;
            offset = top;
        }
    }
    ASSERT_TRUE(inView.startsWith(QStringLiteral("t"))) << inView.toStdString();
    // With t0 in view there would be no rows scrolled off above, and the test would not show that
    // the position is held.
    ASSERT_NE(inView, QStringLiteral("t0")) << "scrolled down the list";

    // One new task first in This week, another due today: a section above.
    tasks.insert(tasks.begin(), tasksTask("new", false));
    // This brings in a Today section that was not there, so its header and row, together with the
    // row of "new", push the rest down. The scroll position has to grow by the same amount for the
    // row in view to stay put.
    tasks.insert(tasks.begin(), tasksTask("due", false, QStringLiteral("2026-03-10T20:00:00Z")));
    model().setTasks(tasks);
    EXPECT_EQ(rowsIn("today"), QStringList{"due"});
    EXPECT_EQ(placeOf(inView), offset) << "tasks added above";

    // At the foot, the last five go.
    ASSERT_TRUE(KestraneTestSupport::scrollListTo(*page, INT_MAX));
    // The 42 tasks become 37, t35 to t39 going, so t34 is the new last row. The content is now
    // shorter than the position the user had scrolled to.
    tasks.resize(tasks.size() - 5);
    model().setTasks(tasks);
    const int last = placeOf(tasks.back().taskId);
    EXPECT_GE(last, 0) << "the new last row is in view";
    EXPECT_LT(last, page->viewport()->height()) << "the new last row is in view";

    // None of these tasks is done, so All lists the same rows as Open did; the return to the top
    // comes from the change of filter and not from a change in the rows.
    click("tasks.filter.all");
    QCoreApplication::processEvents();
    EXPECT_EQ(page->verticalScrollBar()->value(), 0);
}
