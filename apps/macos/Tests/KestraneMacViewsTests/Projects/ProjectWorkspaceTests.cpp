// The project screens: their rules as tables, then the workspace and its tabs
// driven by object name over the application model's project lists, in US
// English in New York, with a gallery of their states.
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneAvatar.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneTextTab.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneMac/Views/Projects/ProjectArtifactRow.h>
#include <KestraneMac/Views/Projects/ProjectMeetingAssignmentSheet.h>
#include <KestraneMac/Views/Projects/ProjectWorkspace.h>
#include <KestraneMac/Models/TelephonyRecords.h>
#include <KestraneMac/Views/Projects/ProjectWorkspaceTabs.h>

#include <KestraneMacTestSupport/MacAppModelTestSupport.h>
#include <KestraneMac/Models/ProjectListResponses.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <KestraneTestSupport/DesignSystemTestSupport.h>
#include <KestraneTestSupport/ScreenTestSupport.h>
#include <KestraneTestSupport/ScrolledListTestSupport.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>


namespace {

using KestraneMac::Artifact;
using KestraneMac::ProjectArtifactRow;
using KestraneMac::ProjectWorkspace;
using KestraneMac::ProjectWorkspaceTab;
using KestraneTestSupport::ScriptedResponse;
using MacAppModelTestSupport::modelArtifact;

// The locale and the zone are passed explicitly to the formatters and, through the seams, to the
// workspace, so expected texts such as "Jan 5, 2026" do not depend on the settings of the machine
// that runs the tests.
const QLocale projectScreenLocale(QLocale::English, QLocale::UnitedStates);
// New York is five hours behind UTC in January: 19:30Z reads 2:30 PM, and 03:00Z on the 6th is
// still 10 PM on the 5th. The expected dates and times below rest on that offset.
const QTimeZone projectScreenZone("America/New_York");

// The id is fixed to "harbour", the one openHarbour selects, so a test that needs a second project
// has to overwrite projectId and name afterwards. The meetings argument goes into artifactCount,
// which the subtitle prints as its number of meetings.
KestraneMac::KestraneProject projectScreenProject(std::int64_t members, std::int64_t meetings)
{
    KestraneMac::KestraneProject project;
    project.projectId = QStringLiteral("harbour");
    project.name = QStringLiteral("Harbour Refit");
    project.status = QStringLiteral("active");
    project.memberCount = members;
    project.artifactCount = meetings;
    return project;
}

// The due date is taken as raw text, not as a date, so that a test can also pass values that do
// not parse. The title is derived from the id: "open" becomes "Task open".
KestraneMac::KestraneTask projectScreenTask(const QString& id, bool completed, std::optional<QString> dueAt,
                                            std::optional<QString> assignee)
{
    KestraneMac::KestraneTask task;
    task.taskId = id;
    task.title = QStringLiteral("Task ") + id;
    task.completed = completed;
    task.dueAt = std::move(dueAt);
    task.assignedTo = std::move(assignee);
    return task;
}

} // namespace

// These rules are static functions of the views, so they are checked without a window, a model or
// an event loop.
TEST(ProjectScreenRules, TabsSubtitlesAndTheListsOfEachTab)
{
    // Each tab's title must lead back to the same tab. The four tabs are listed by hand, so a new
    // one has to be added here to be covered.
    for (ProjectWorkspaceTab tab : {ProjectWorkspaceTab::meetings, ProjectWorkspaceTab::tasks, ProjectWorkspaceTab::documents,
                                    ProjectWorkspaceTab::people})
        EXPECT_EQ(ProjectWorkspace::tab(ProjectWorkspace::title(tab)), tab);
    // The lookup compares the title as it is spelled: the lower-case "meetings" finds no tab, and
    // neither does a name that is not a tab's title. A miss comes back as an empty optional, not
    // as a default tab.
    EXPECT_FALSE(ProjectWorkspace::tab(QStringLiteral("meetings")));
    EXPECT_FALSE(ProjectWorkspace::tab(QStringLiteral("Files")));

    // Members and meetings take their singular or plural independently. One alone is singular;
    // zero takes the plural like two or three, so {0, 2} reads "0 members" and "2 meetings".
    const struct {
        std::int64_t members, meetings;
        const char* subtitle;
    } counts[] = {
        {1, 1, "Shared with 1 member \u00B7 1 meeting"},
        {0, 2, "Shared with 0 members \u00B7 2 meetings"},
        {3, 0, "Shared with 3 members \u00B7 0 meetings"},
    };
    for (const auto& c : counts)
        EXPECT_EQ(ProjectWorkspace::projectSubtitle(projectScreenProject(c.members, c.meetings)), QString::fromUtf8(c.subtitle));
    // No project is a different case from a project without members: it gives a prompt in place of
    // the counts.
    EXPECT_EQ(ProjectWorkspace::projectSubtitle(std::nullopt), QStringLiteral("Select a Project from the sidebar"));

    // Kinds are matched exactly. "doc" is a document, while "Doc", whose kind is spelled
    // "Document", lands in neither list, and nor does the photo. Recordings, calls and notes count
    // as meetings.
    const std::vector<Artifact> artifacts{
        modelArtifact("rec", "audio_recording", "2026-01-02T10:00:00Z"), modelArtifact("doc", "document", "2026-01-02T10:00:00Z"),
        modelArtifact("call", "call_recording", "2026-01-02T10:00:00Z"), modelArtifact("Doc", "Document", "2026-01-02T10:00:00Z"),
        modelArtifact("note", "note", "2026-01-02T10:00:00Z"),         modelArtifact("photo", "photo", "2026-01-02T10:00:00Z"),
    };
    // The ids are collected in the order returned, so the comparisons check that each list keeps
    // the order of its input as well as which artifacts it holds.
    QStringList meetingIDs, documentIDs;
    for (const Artifact& meeting : ProjectWorkspace::meetings(artifacts))
        meetingIDs << meeting.artifactId;
    for (const Artifact& document : KestraneMac::ProjectDocumentsTab::documents(artifacts))
        documentIDs << document.artifactId;
    EXPECT_EQ(meetingIDs, (QStringList{"rec", "call", "note"}));
    EXPECT_EQ(documentIDs, QStringList{"doc"});
}

TEST(ProjectScreenRules, RowTextsRolesAndDueDates)
{
    // A word starts after a space but not after an underscore, and the letters behind its first
    // are lowered: "OWNER" becomes "Owner", and "in_review" becomes "In_review", not "In_Review".
    const struct {
        const char* text;
        const char* capitalized;
    } words[] = {{"project manager", "Project Manager"}, {"OWNER", "Owner"}, {"in_review", "In_review"}, {"", ""}};
    for (const auto& c : words)
        EXPECT_EQ(ProjectArtifactRow::capitalizedWords(QString::fromLatin1(c.text)), QString::fromLatin1(c.capitalized)) << c.text;

    // The formatted time has U+202F, the narrow no-break space, between the minutes and PM. An
    // expected text typed with an ordinary space would look the same in a failure message and
    // still not match.
    const QString narrow = QString(QChar(0x202F));
    Artifact summarised = modelArtifact("walk", "audio_recording", "2026-01-05T19:30:00Z");
    // The two flags are the selection and the divider, in that order, and come back unchanged in
    // the content. The empty braces are the phone contacts, which play no part for a recording
    // like this one.
    auto content = ProjectArtifactRow::content(summarised, {}, true, false, projectScreenLocale, projectScreenZone);
    EXPECT_EQ(content.systemImage, "waveform");
    EXPECT_EQ(content.summary, "Summary of walk");
    EXPECT_EQ(content.metadata, "Jan 5, 2026, 2:30" + narrow + "PM");
    EXPECT_TRUE(content.isSelected);
    EXPECT_FALSE(content.showsDivider);
    EXPECT_FALSE(content.avatarName);

    Artifact call = modelArtifact("call", "call_recording", "2026-01-05T19:30:00Z");
    // Without processing there is no summary to show, so the row falls back to the status,
    // capitalized word by word: "needs review" becomes "Needs Review".
    call.processing.reset();
    call.status = QStringLiteral("needs review");
    // The spaces and the line break around the name are there to show that it is trimmed before it
    // reaches the avatar.
    call.contactName = QStringLiteral("  Rosa Diaz \n");
    content = ProjectArtifactRow::content(call, {}, false, true, projectScreenLocale, projectScreenZone);
    EXPECT_EQ(content.systemImage, "phone");
    EXPECT_EQ(content.summary, "Needs Review");
    EXPECT_EQ(content.avatarName, "Rosa Diaz");
    EXPECT_EQ(content.avatarLabel, "Call contact");
    // A phone contact names the caller before the call's own name; a number
    // that two contacts share names nobody.
    call.contactId = QStringLiteral("c2");
    // The call's number is written with spaces, brackets and a dash while the contacts below hold
    // "+14155550101", so a match has to look past the punctuation. The loop leaves this number
    // alone and replaces just the contact id and name.
    call.phoneNumber = QStringLiteral("+1 (415) 555-0101");
    const auto contact = [](const char* id, const char* name, const char* number) {
        KestraneMac::PhoneContact c;
        c.contactId = QString::fromLatin1(id);
        c.name = QString::fromLatin1(name);
        c.phoneNumber = QString::fromLatin1(number);
        return c;
    };
    // The cases run down the order of precedence. The contact id wins even where the number
    // belongs to someone else: "c2" gives Ben Ode although the number is Ada Quinn's. Without an
    // id, a number held by a single contact wins over the call's own name. With two holders the
    // call's own name is used, trimmed.
    const struct {
        std::vector<KestraneMac::PhoneContact> contacts;
        std::optional<QString> contactId;
        std::optional<QString> contactName;
        const char* shown;
    } callers[] = {
        {{contact("c1", "Ada Quinn", "+14155550101"), contact("c2", "Ben Ode", "+14155550199")}, QStringLiteral("c2"),
         QStringLiteral("Rosa Diaz"), "Ben Ode"},
        {{contact("c1", "Ada Quinn", "+14155550101")}, std::nullopt, QStringLiteral("Rosa Diaz"), "Ada Quinn"},
        {{contact("c1", "Ada Quinn", "+14155550101"), contact("c3", "Cy Twin", "+14155550101")}, std::nullopt,
         QStringLiteral(" Rosa Diaz "), "Rosa Diaz"},
        {{}, std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : callers) {
        call.contactId = c.contactId;
        call.contactName = c.contactName;
        EXPECT_EQ(ProjectArtifactRow::content(call, c.contacts, false, true, projectScreenLocale, projectScreenZone)
                      .avatarName,
                  QString::fromLatin1(c.shown))
            << c.shown;
    }

    // A due date needs a full timestamp, with or without fractions of a second. Free text and a
    // bare date such as "2026-01-05" give no text at all, so the row does not repeat the raw
    // value. The day shown is the one in the zone passed in, not the one in UTC.
    const struct {
        std::optional<QString> dueAt;
        std::optional<QString> shown;
    } dues[] = {
        {std::nullopt, std::nullopt},
        {"2026-01-05T15:00:00Z", "Jan 5, 2026"},
        {"2026-01-05T15:00:00.250Z", "Jan 5, 2026"},
        {"2026-01-06T03:00:00Z", "Jan 5, 2026"}, // still the 5th in New York
        {"next week", std::nullopt},
        {"2026-01-05", std::nullopt},
    };
    for (const auto& c : dues)
        EXPECT_EQ(KestraneMac::ProjectTasksTab::dueDateText(projectScreenTask("t", false, c.dueAt, std::nullopt),
                                                           projectScreenLocale, projectScreenZone),
                  c.shown)
            << c.dueAt.value_or("none").toStdString();
}

namespace {

// Drives a real workspace over a model whose lists are set directly, with no server behind them.
// Tests normally fill the model first and then call show(). The helpers find, shown, clickTab and
// save dereference the workspace, so they may be used only after show().
class ProjectWorkspaceTest : public ::testing::Test {
protected:
    KestraneMac::MacAppModel& model() { return *harness.model; }

    // Sets the project, the selection and the artifacts straight into the model. The test with the
    // loopback server goes through openProject instead, where the lists come from requests.
    void openHarbour(std::vector<Artifact> artifacts)
    {
        // The size is read here, before the vector is moved into the model below. It counts every
        // artifact passed in, documents included.
        model().setProjects({projectScreenProject(3, std::int64_t(artifacts.size()))});
        model().setSelectedProjectID(QStringLiteral("harbour"));
        model().setProjectArtifacts(std::move(artifacts));
    }
    // Builds the workspace at a fixed size, so that wrapping and saved images are comparable
    // between runs, and processes events once so that the first show and layout are done before a
    // test looks for widgets. A second call would replace the workspace and leave pointers into
    // the old one dangling.
    ProjectWorkspace& show()
    {
        ProjectWorkspace::Seams seams;
        seams.locale = projectScreenLocale;
        seams.timeZone = projectScreenZone;
        workspace = std::make_unique<ProjectWorkspace>(model(), seams);
        workspace->resize(1100, 720);
        workspace->show();
        QApplication::processEvents();
        return *workspace;
    }
    // Looks inside the workspace by object name, as a plain QWidget unless a type is given. The
    // result can be null, which several tests use to show that a row is absent. Widgets of the
    // assignment sheet are looked up on the sheet itself.
    template <class T = QWidget>
    T* find(const QString& name) const
    {
        return KestraneTestSupport::screenChild<T>(*workspace, name);
    }
    bool shown(const QString& name) const { return KestraneTestSupport::screenShows(*workspace, name); }
    // Takes the last part of the object name, "tasks" for "project.tab.tasks", and sends a real
    // mouse click, so the button's own handling runs. The name must belong to an existing tab, as
    // the button is used without a null check.
    void clickTab(const QString& name) { QTest::mouseClick(find<QAbstractButton>(QStringLiteral("project.tab.") + name), Qt::LeftButton); }
    void save(const QString& name) { KestraneTestSupport::saveScreenImage(*workspace, name); }

    MacAppModelTestSupport::ModelHarness harness;
    // Declared after the harness, so it is destroyed first: the workspace is built on a reference
    // to the harness's model and must not outlive it.
    std::unique_ptr<ProjectWorkspace> workspace;
};

} // namespace

TEST_F(ProjectWorkspaceTest, WithoutAProjectTheHeaderSaysSoAndTheSelectionIsCleared)
{
    // A selection and its tasks, as another screen might leave them behind. No project is
    // selected, so the workspace has to drop both.
    model().setSelectedItemID(QStringLiteral("elsewhere"));
    model().setSelectedDetailTasks({projectScreenTask("x", false, std::nullopt, std::nullopt)});
    show();
    EXPECT_EQ(find<QLabel>("project.title")->text(), "Projects");
    EXPECT_EQ(find<QLabel>("project.subtitle")->text(), "Select a Project from the sidebar");
    // The clearing may come after show() has returned, so it is waited for. The checks that follow
    // read state that is meant to go with the selection, which is why a timeout here ends the
    // test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().selectedItemID(); }, 10000));
    EXPECT_FALSE(model().selectedDetail());
    EXPECT_TRUE(model().selectedDetailTasks().empty());
    EXPECT_TRUE(shown("project.meetings.empty"));
    EXPECT_TRUE(shown("project.detail.choose"));
    save("project-empty.png");
}

TEST_F(ProjectWorkspaceTest, MeetingsListBesideTheSelectedMeetingsDetail)
{
    std::vector<Artifact> artifacts{modelArtifact("walk", "audio_recording", "2026-01-05T19:30:00Z"),
                                    modelArtifact("plan", "document", "2026-01-04T10:00:00Z"),
                                    modelArtifact("call", "call_recording", "2026-01-04T09:00:00Z"),
                                    modelArtifact("note", "note", "2026-01-03T09:00:00Z")};
    // The contact name is what gives the call's row the avatar looked for further down.
    artifacts[2].contactName = QStringLiteral("Rosa Diaz");
    openHarbour(artifacts);
    model().setSelectedItemID(QStringLiteral("plan")); // a document: not a meeting
    show();
    EXPECT_EQ(find<QLabel>("project.title")->text(), "Harbour Refit");
    // The number comes from the project's artifact count, here four with the document among them,
    // and not from the three rows that the list shows.
    EXPECT_EQ(find<QLabel>("project.subtitle")->text(), QString::fromUtf8("Shared with 3 members \u00B7 4 meetings"));
    // The first meeting takes the place of a selection that is not one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().selectedItemID() == QStringLiteral("walk"); }, 10000));
    EXPECT_TRUE(shown("artifactDetail"));
    EXPECT_FALSE(find("project.meeting.plan"));
    // These pointers are kept on purpose: after the click, the walk's row must be the same widget
    // with new content, not a rebuilt one.
    auto* walk = find<ProjectArtifactRow>("project.meeting.walk");
    auto* note = find<ProjectArtifactRow>("project.meeting.note");
    ASSERT_TRUE(walk && note);
    EXPECT_TRUE(walk->content().isSelected);
    // The divider separates a row from the next one, so the first meeting has it and the last, the
    // note, does not.
    EXPECT_TRUE(walk->content().showsDivider);
    EXPECT_FALSE(note->content().showsDivider);
    EXPECT_TRUE(find<ProjectArtifactRow>("project.meeting.call")->findChild<KestraneMac::KestraneAvatar*>());
    save("project-meetings.png");

    // Clicking a row selects it; a selected meeting stays through a reload.
    QTest::mouseClick(find<ProjectArtifactRow>("project.meeting.note"), Qt::LeftButton);
    EXPECT_EQ(model().selectedItemID(), QStringLiteral("note"));
    ASSERT_TRUE(find<ProjectArtifactRow>("project.meeting.note")->content().isSelected);
    EXPECT_EQ(find<ProjectArtifactRow>("project.meeting.walk"), walk) << "a selection redraws the rows in place";
    EXPECT_FALSE(walk->content().isSelected);
    // The call leaves and the order changes, with the note now ahead of the walk. The selection is
    // held by id, so neither its position nor a different first row may move it.
    model().setProjectArtifacts({artifacts[1], artifacts[3], artifacts[0]});
    // Read without a wait: the workspace has to settle the selection before the setter returns.
    // Only the first selection after show() is waited for.
    EXPECT_EQ(model().selectedItemID(), QStringLiteral("note"));
    // The selected meeting leaves: the first remaining one; the last leaves: none.
    model().setProjectArtifacts({artifacts[1], artifacts[0]});
    EXPECT_EQ(model().selectedItemID(), QStringLiteral("walk"));
    // The project still has an artifact, but it is a document. The empty state depends on the
    // meetings, not on the artifacts as a whole.
    model().setProjectArtifacts({artifacts[1]});
    EXPECT_FALSE(model().selectedItemID());
    EXPECT_TRUE(shown("project.meetings.empty"));
    EXPECT_TRUE(shown("project.detail.choose"));
}

TEST_F(ProjectWorkspaceTest, TheTasksDocumentsAndPeopleTabsShowTheirListsOrTheirEmptyStates)
{
    // The single artifact is a document, so the Tasks and People tabs start in their empty states
    // while Documents has a row. Its time, 15:00Z, is 10:00 AM in New York.
    openHarbour({modelArtifact("plan", "document", "2026-01-04T15:00:00Z")});
    show();
    clickTab("tasks");
    EXPECT_EQ(workspace->selectedTab(), ProjectWorkspaceTab::tasks);
    EXPECT_TRUE(find<KestraneMac::KestraneTextTab>("project.tab.tasks")->isSelected());
    EXPECT_FALSE(find<KestraneMac::KestraneTextTab>("project.tab.meetings")->isSelected());
    ASSERT_TRUE(shown("project.tasks"));
    EXPECT_TRUE(find("project.tasks")->findChild<KestraneMac::ProjectEmptyState*>());
    save("project-tasks-empty.png");

    // The tasks arrive while their tab is open, and the rows are looked up on the next line, so
    // the tab must rebuild at once, without another click or a turn of the event loop. The pair
    // covers both sides: due and assigned, and done with neither.
    model().setProjectTasks({projectScreenTask("open", false, QStringLiteral("2026-01-05T15:00:00Z"), QStringLiteral("Rosa Diaz")),
                             projectScreenTask("done", true, std::nullopt, std::nullopt)});
    auto* open = find("project.task.open");
    auto* done = find("project.task.done");
    ASSERT_TRUE(open && done);
    // The accessible name tells what a click will do, not the present state: an open task offers
    // "Mark complete", a finished one "Mark incomplete".
    EXPECT_EQ(open->findChild<QToolButton*>("project.task.toggle")->accessibleName(), "Mark complete");
    EXPECT_EQ(done->findChild<QToolButton*>("project.task.toggle")->accessibleName(), "Mark incomplete");
    EXPECT_TRUE(done->findChild<QLabel*>("project.task.title")->font().strikeOut());
    EXPECT_FALSE(open->findChild<QLabel*>("project.task.title")->font().strikeOut());
    EXPECT_EQ(open->findChild<QLabel*>("project.task.assignee")->text(), "Rosa Diaz");
    EXPECT_EQ(done->findChild<QLabel*>("project.task.assignee")->text(), "Unassigned");
    EXPECT_EQ(open->findChild<QLabel*>("project.task.due")->text(), "Jan 5, 2026");
    // A task without a due date has no date label at all, whereas one without an assignee keeps
    // its label and reads "Unassigned".
    EXPECT_FALSE(done->findChild<QLabel*>("project.task.due"));
    save("project-tasks.png");

    clickTab("documents");
    ASSERT_TRUE(shown("project.documents"));
    EXPECT_EQ(find("project.document.plan")->findChild<QLabel*>("project.document.title")->text(), "plan");
    // A document shows its day and time, where a task's due date shows the day alone. The
    // separator before AM is again U+202F.
    EXPECT_EQ(find("project.document.plan")->findChild<QLabel*>("project.document.date")->text(),
              "Jan 4, 2026, 10:00" + QString(QChar(0x202F)) + "AM");
    save("project-documents.png");

    clickTab("people");
    ASSERT_TRUE(shown("project.people"));
    EXPECT_TRUE(find("project.people")->findChild<KestraneMac::ProjectEmptyState*>());
    // The members also arrive with their tab already open. The second role, "project manager",
    // shows that the People tab capitalizes each word of a role before it prints it.
    model().setProjectMembers({{"u1", "Pat Quinn", "pat@example.com", "owner", "2026-01-01T00:00:00Z"},
                               {"u2", "Rosa Diaz", "rosa@example.com", "project manager", "2026-01-02T00:00:00Z"}});
    EXPECT_EQ(find("project.member.u2")->findChild<QLabel*>("project.member.role")->text(), "Project Manager");
    EXPECT_EQ(find("project.member.u1")->findChild<QLabel*>("project.member.email")->text(), "pat@example.com");
    save("project-people.png");

    clickTab("meetings");
    EXPECT_TRUE(shown("project.meetings"));
}

// The project's Tasks tab draws the same round tick as the Tasks screen:
// focused from the keyboard, a circle rings it and no square frame does.
TEST_F(ProjectWorkspaceTest, AFocusedTickOnTheTasksTabShowsARoundRingAndNoSquareFrame)
{
    openHarbour({});
    show();
    clickTab("tasks");
    model().setProjectTasks({projectScreenTask("open", false, std::nullopt, std::nullopt)});
    QWidget* row = find("project.task.open");
    ASSERT_TRUE(row);
    // Every task row has a toggle with this same object name, so the search starts from the row
    // and not from the workspace.
    auto* tick = KestraneTestSupport::screenChild<QAbstractButton>(*row, "project.task.toggle");
    ASSERT_TRUE(tick);
    // A widget reports the focus only while its window is active, so the window is activated first
    // and the focus is then waited for.
    workspace->activateWindow();
    // The reason matters as well as the focus: it marks the focus as coming from the keyboard, the
    // case in which the ring is expected.
    tick->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tick->hasFocus(); }, 5000));
    EXPECT_TRUE(DesignSystemTestSupport::ringedRound(*row, *tick, KestraneMac::KestraneColor::focusRing()));
    KestraneTestSupport::saveScreenImage(*row, QStringLiteral("project-task-focused-tick.png"));

    // The tasks change elsewhere: the tick keeps the focus, and its ring.
    model().setProjectTasks({projectScreenTask("open", false, std::nullopt, std::nullopt),
                             projectScreenTask("added", false, std::nullopt, std::nullopt)});
    // Looked up again because new tasks may bring new row widgets. The old row and tick pointers
    // must not be used after the list has changed.
    row = find("project.task.open");
    ASSERT_TRUE(row);
    tick = KestraneTestSupport::screenChild<QAbstractButton>(*row, "project.task.toggle");
    ASSERT_TRUE(tick);
    EXPECT_TRUE(tick->hasFocus());
    EXPECT_TRUE(DesignSystemTestSupport::ringedRound(*row, *tick, KestraneMac::KestraneColor::focusRing()));
}

// A focused tick whose task goes elsewhere (done on another screen, removed
// by a reload) hands the focus on: to the tick of the task that takes its
// place, to the one before it at the list's foot, and past the list once it
// is empty; never to nothing, not even while another window has the keyboard.
TEST_F(ProjectWorkspaceTest, AFocusedTickWhoseTaskGoesHandsTheFocusOn)
{
    openHarbour({});
    show();
    clickTab("tasks");
    // Builds open tasks from their ids alone. The order of the ids is the order of the rows, which
    // decides which tick is the next one and which the one before.
    const auto tasks = [](std::initializer_list<const char*> ids) {
        std::vector<KestraneMac::KestraneTask> listed;
        for (const char* id : ids)
            listed.push_back(projectScreenTask(QString::fromLatin1(id), false, std::nullopt, std::nullopt));
        return listed;
    };
    // Finds the tick afresh on each call, since a change of the list can replace its row, and
    // gives null when the row is absent. That lets it serve inside a wait condition while the rows
    // are still on their way.
    const auto tick = [&](const char* id) -> QAbstractButton* {
        QWidget* row = find(QStringLiteral("project.task.") + QString::fromLatin1(id));
        return row ? KestraneTestSupport::screenChild<QAbstractButton>(*row, "project.task.toggle") : nullptr;
    };
    // Three tasks give the middle one a neighbour on either side, so the first removal shows which
    // of the two is preferred.
    model().setProjectTasks(tasks({"first", "middle", "last"}));
    workspace->activateWindow();
    // The application's focus widget belongs to the active window, so the comparisons below mean
    // nothing until the workspace is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(workspace.get()));
    ASSERT_TRUE(tick("middle"));
    tick("middle")->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tick("middle")->hasFocus());

    model().setProjectTasks(tasks({"first", "last"}));
    ASSERT_TRUE(tick("last"));
    EXPECT_EQ(QApplication::focusWidget(), tick("last")) << "the next task's tick";

    // The tick of "last" received the focus in the step before. It now goes as well with nothing
    // after it, so the focus has to move back to "first".
    model().setProjectTasks(tasks({"first"}));
    EXPECT_EQ(QApplication::focusWidget(), tick("first")) << "at the foot, the tick before it";

    // While another window has the keyboard, the focus is handed on there
    // and found when the user comes back.
    model().setProjectTasks(tasks({"first", "second"}));
    {
        // This second window lives for the block alone. It takes the activation away from the
        // workspace, and its destruction at the closing brace gives it up before the workspace is
        // activated again.
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
        // The task whose tick last had the focus, "first", goes while the workspace is inactive.
        // The application's focus widget cannot show the result at this point, so it is checked
        // after the workspace is active again.
        model().setProjectTasks(tasks({"second"}));
        // The user comes back once the new rows show.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tick("second") && tick("second")->isVisible(); }, 10000));
    }
    workspace->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(workspace.get()));
    ASSERT_TRUE(tick("second"));
    EXPECT_EQ(QApplication::focusWidget(), tick("second"));

    // No tick is left to take the focus. It has to land on a visible control of the same window
    // that lies outside the task list.
    model().setProjectTasks({});
    QWidget* after = QApplication::focusWidget();
    ASSERT_TRUE(after) << "no control has the focus";
    EXPECT_EQ(after->window(), workspace.get());
    EXPECT_TRUE(after->isVisible());
    EXPECT_FALSE(find("project.tasks")->isAncestorOf(after)) << "past the emptied list";
}

// Long titles and summaries wrap inside the meetings column: no sideways
// scrolling, and each row shows its preview lines whole.
TEST_F(ProjectWorkspaceTest, LongMeetingsWrapInTheColumnWithoutSidewaysScrolling)
{
    std::vector<Artifact> artifacts{modelArtifact("walk", "audio_recording", "2026-01-05T19:30:00Z"),
                                    modelArtifact("call", "call_recording", "2026-01-04T09:00:00Z")};
    artifacts[0].title = QStringLiteral("Harbour refit weekly coordination with the structural engineers and the crane crew");
    // Written into the processing that modelArtifact supplies. Tests that want a row without a
    // summary reset the processing instead.
    artifacts[0].processing->summary = QStringLiteral(
        "The crane hire moves to Thursday; the slab pour waits for the engineer's sign-off on the rebar spacing "
        "and the harbour master's window for the barge.");
    artifacts[1].contactName = QStringLiteral("Rosa Diaz");
    // This summary has no spaces, so unlike the first one it cannot wrap between words and would
    // widen the row if its run of hyphenated parts were not broken.
    artifacts[1].processing->summary = QStringLiteral("Supplier-confirmation-for-the-precast-units-and-delivery-slots");
    openHarbour(artifacts);
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().selectedItemID() == QStringLiteral("walk"); }, 10000));
    QApplication::processEvents();
    auto* list = find<QScrollArea>("project.meetings.list");
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << "the rows are wider than the column";
    // A hidden scroll bar alone proves little, as a list can scroll with its bar switched off. A
    // maximum of zero means that there is nothing to scroll to.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    for (const char* id : {"walk", "call"}) {
        SCOPED_TRACE(id);
        auto* row = find<ProjectArtifactRow>(QStringLiteral("project.meeting.") + QString::fromLatin1(id));
        ASSERT_TRUE(row);
        // The row's right edge is mapped into the viewport's coordinates, so the row's own offset
        // counts as well as its width.
        EXPECT_LE(row->mapTo(list->viewport(), QPoint(row->width(), 0)).x(), list->viewport()->width());
        // Every text of the row lies inside it, none cut at its foot.
        for (QWidget* text : row->findChildren<QWidget*>()) {
            // Leaves the visible widgets without children of their own. A container also counts
            // its layout among its children and is skipped, since its size says nothing about a
            // single text.
            if (!text->isVisible() || text->children().size() > 0)
                continue;
            const QRect inRow(text->mapTo(row, QPoint(0, 0)), text->size());
            EXPECT_TRUE(row->rect().contains(inRow)) << text->metaObject()->className();
            // For a wrapping label this is the height its text needs at its present width. A
            // widget whose height does not depend on its width answers -1 and passes.
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->metaObject()->className();
        }
    }
    save("project-meetings-long.png");
}

// The window's title follows the tab: the selected meeting's on Meetings, the
// application's on the tabs that show no note.
TEST_F(ProjectWorkspaceTest, TheWindowTitleFollowsTheTab)
{
    openHarbour({modelArtifact("walk", "audio_recording", "2026-01-05T19:30:00Z")});
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().selectedItemID() == QStringLiteral("walk"); }, 10000));
    // The title is taken from the model, so the test does not depend on how modelArtifact words
    // it. It has to come after the wait, because before that there may be no selected item to
    // read.
    const QString noteTitle = model().selectedItem()->artifact()->title;
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->windowTitle() == noteTitle; }, 10000));
    // The meeting stays open in the model while the tab changes, so a title that followed the
    // selection alone would fail here. Each title is read straight after its click, without a
    // wait.
    for (const char* tab : {"tasks", "people", "documents"}) {
        SCOPED_TRACE(tab);
        clickTab(QString::fromLatin1(tab));
        EXPECT_EQ(workspace->windowTitle(), QStringLiteral("Kestrane"));
    }
    clickTab("meetings");
    EXPECT_EQ(workspace->windowTitle(), noteTitle);
}

TEST(ProjectAssignmentRules, SearchMatchesTitleOrElseSummaryIgnoringCaseAndAccents)
{
    using KestraneMac::ProjectMeetingAssignmentSheet;
    Artifact cafe = modelArtifact("cafe", "note", "2026-01-05T10:00:00Z");
    cafe.title = QString::fromUtf8("Café Équipe Review");
    // With no processing, the title is the only text in which a search can find this note.
    cafe.processing.reset();
    Artifact pour = modelArtifact("pour", "audio_recording", "2026-01-04T10:00:00Z");
    pour.title = QStringLiteral("Site walk");
    pour.processing->summary = QStringLiteral("Concrete pour moved to Friday");
    const std::vector<Artifact> candidates{cafe, pour};
    // The query is trimmed, so blanks alone show both meetings and " site " finds the walk. Case
    // and accents are ignored: "cafe equipe" finds "Café Équipe Review". "concrete" is found
    // through the summary. "note" finds nothing, although it is the kind of the first artifact,
    // because kinds are not searched.
    const struct {
        const char* query;
        QStringList shown;
    } cases[] = {
        {"", {"cafe", "pour"}},
        {"  \n\t", {"cafe", "pour"}},
        {"cafe equipe", {"cafe"}},
        {"REVIEW", {"cafe"}},
        {"concrete", {"pour"}},
        {"friday", {"pour"}},
        {" site ", {"pour"}},
        {"summary", {}},
        {"note", {}},
    };
    for (const auto& c : cases) {
        QStringList shown;
        for (const Artifact& artifact : ProjectMeetingAssignmentSheet::visibleArtifacts(candidates, QString::fromUtf8(c.query)))
            shown << artifact.artifactId;
        EXPECT_EQ(shown, c.shown) << c.query;
    }
    using Content = ProjectMeetingAssignmentSheet::Content;
    // The first flag tells whether there is anything left to assign, the second whether the search
    // matches any of it. With nothing left, the sheet says so; no matches is reported only while
    // candidates exist.
    EXPECT_EQ(ProjectMeetingAssignmentSheet::content(false, false), Content::everythingAssigned);
    EXPECT_EQ(ProjectMeetingAssignmentSheet::content(true, false), Content::noMatches);
    EXPECT_EQ(ProjectMeetingAssignmentSheet::content(true, true), Content::rows);
    EXPECT_EQ(ProjectMeetingAssignmentSheet::subtitle(QStringLiteral("Harbour")), "Choose an existing capture or call for Harbour.");
    EXPECT_EQ(ProjectMeetingAssignmentSheet::subtitle(std::nullopt), "Choose an existing capture or call for this Project.");
}

TEST_F(ProjectWorkspaceTest, AddMeetingPresentsTheSheetOfMeetingsNotYetInTheProject)
{
    // One artifact for each rule: the walk is already in the project, the call can be added, "old"
    // is archived and "plan" is a document. That leaves the call as the one row.
    std::vector<Artifact> account{modelArtifact("walk", "audio_recording", "2026-01-05T19:30:00Z"),
                                  modelArtifact("call", "call_recording", "2026-01-06T09:00:00Z"),
                                  modelArtifact("old", "note", "2026-01-01T09:00:00Z", {QStringLiteral("archived")}),
                                  modelArtifact("plan", "document", "2026-01-04T10:00:00Z")};
    account[1].contactName = QStringLiteral("  Rosa Diaz ");
    // This is the account's list, while openHarbour sets the project's own. The sheet offers the
    // meetings of the first that are missing from the second, so both must be set.
    model().setArtifacts(account);
    openHarbour({account[0]});
    show();
    QTest::mouseClick(find<QAbstractButton>("project.addMeeting"), Qt::LeftButton);
    ASSERT_TRUE(workspace->showsMeetingAssignment());
    KestraneMac::ProjectMeetingAssignmentSheet* sheet = workspace->meetingAssignment();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->size(), QSize(560, 560));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Add a meeting")) << "named by its heading, not the application's id";
    EXPECT_EQ(sheet->findChild<QLabel*>("projectAssignment.subtitle")->text(),
              "Choose an existing capture or call for Harbour Refit.");
    // Only the call: the walk is in the project, the rest are archived or documents.
    EXPECT_EQ(sheet->shownContent(), KestraneMac::ProjectMeetingAssignmentSheet::Content::rows);
    auto* row = sheet->findChild<ProjectArtifactRow*>("projectAssignment.row.call");
    ASSERT_TRUE(row);
    EXPECT_FALSE(sheet->findChild<ProjectArtifactRow*>("projectAssignment.row.walk"));
    EXPECT_FALSE(sheet->findChild<ProjectArtifactRow*>("projectAssignment.row.old"));
    EXPECT_EQ(row->content().avatarName, "Rosa Diaz");
    // The call is the only row, hence also the last one, and the last row has no divider.
    EXPECT_FALSE(row->content().showsDivider);
    EXPECT_EQ(row->accessibleName(), "Add call to this Project");
    EXPECT_TRUE(row->findChild<QWidget*>("projectAssignment.plus"));
    EXPECT_TRUE(row->isEnabled());
    // The image is written next to the test binary. The result of the save is not checked, so a
    // failed write does not fail the test.
    sheet->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath("project-assignment-rows.png"));

    // Typed as key events into the field, so the search runs as it would for a user. The word is
    // in neither the title nor the summary of the one candidate.
    QTest::keyClicks(sheet->findChild<QLineEdit*>("projectAssignment.search"), "budget");
    EXPECT_EQ(sheet->shownContent(), KestraneMac::ProjectMeetingAssignmentSheet::Content::noMatches);
    sheet->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath("project-assignment-no-matches.png"));
    sheet->findChild<QLineEdit*>("projectAssignment.search")->clear();
    EXPECT_EQ(sheet->shownContent(), KestraneMac::ProjectMeetingAssignmentSheet::Content::rows);

    // Everything in the project: the other empty state, whatever the search.
    QTest::keyClicks(sheet->findChild<QLineEdit*>("projectAssignment.search"), "budget");
    // The search still reads "budget" when the last candidate joins the project. Both empty states
    // could now apply, and the one for nothing left to assign has to win.
    model().setProjectArtifacts({account[0], account[1]});
    EXPECT_EQ(sheet->shownContent(), KestraneMac::ProjectMeetingAssignmentSheet::Content::everythingAssigned);
    sheet->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath("project-assignment-everything.png"));

    QTest::mouseClick(sheet->findChild<QAbstractButton*>("projectAssignment.close"), Qt::LeftButton);
    // The sheet may finish closing after the click has returned, so this is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->showsMeetingAssignment(); }, 10000));
}

// The sheet's list is one for its life: a sync that brings another meeting
// keeps the meetings in view and the focused row where they are, and a new
// search starts at the top of what it finds.
TEST_F(ProjectWorkspaceTest, AddMeetingKeepsItsPlaceThroughASyncAndStartsANewSearchAtTheTop)
{
    std::vector<Artifact> account;
    for (int i = 0; i < 40; ++i) {
        // Each meeting is an hour older than the one before: m0 falls on January 5 at 04:00 UTC,
        // m39 on January 3 at 13:00. The index order is therefore newest first, and m20 has enough
        // rows on either side to be scrolled to.
        account.push_back(modelArtifact(QStringLiteral("m%1").arg(i), "audio_recording",
                                        QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc())
                                            .addSecs(3600 * (100 - i)).toString(Qt::ISODate)));
        account.back().title = QStringLiteral("Meeting %1").arg(i);
    }
    model().setArtifacts(account);
    openHarbour({});
    show();
    QTest::mouseClick(find<QAbstractButton>("project.addMeeting"), Qt::LeftButton);
    KestraneMac::ProjectMeetingAssignmentSheet* sheet = workspace->meetingAssignment();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // A QPointer turns null if the list is destroyed, so the later comparison notices a rebuilt
    // list without touching a dead one.
    QPointer<KestraneMac::KestraneLazyColumn> list = sheet->findChild<KestraneMac::KestraneLazyColumn*>("projectAssignment.list");
    ASSERT_TRUE(list);
    auto* bar = list->verticalScrollBar();
    const auto rowNamed = [&](const QString& id) {
        return sheet->findChild<ProjectArtifactRow*>(QStringLiteral("projectAssignment.row.") + id);
    };
    // The column is lazy, so a row far down need not exist yet. Asking for row 30 comes first
    // because the next line already dereferences the row of m20.
    list->rowAt(30);
    // The bar cuts a value down to its maximum. Until the range reaches past m20, scrolling there
    // would stop short and the row would not sit at the top of the view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > rowNamed("m20")->y(); }, 10000));
    bar->setValue(rowNamed("m20")->y());
    rowNamed("m21")->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(rowNamed("m21")->hasFocus());
    // The distance of a row from the top of the view. A meeting inserted above increases the row's
    // y by the height of the new row, so the bar must move by as much for the distance to stay 0.
    const auto placeInView = [&](const QString& id) { return rowNamed(id)->y() - bar->value(); };
    ASSERT_EQ(placeInView("m20"), 0);

    // A newer meeting arrives with a sync, at the top of the list.
    Artifact newest = modelArtifact("new", "audio_recording", "2026-02-01T10:00:00Z");
    newest.title = QStringLiteral("Meeting new");
    // Put at the front to keep the account's list newest first. This is also what pushes the rows
    // in view down and puts the list's place to the test.
    account.insert(account.begin(), newest);
    model().setArtifacts(account);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.data(), sheet->findChild<KestraneMac::KestraneLazyColumn*>("projectAssignment.list"))
        << "the sheet keeps its list";
    ASSERT_TRUE(rowNamed("new"));
    EXPECT_EQ(placeInView("m20"), 0) << "the meetings in view stay where they were";
    EXPECT_TRUE(rowNamed("m21")->hasFocus());
    sheet->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath("project-assignment-after-sync.png"));

    // A search is another list: it starts at the top.
    QTest::keyClicks(sheet->findChild<QLineEdit*>("projectAssignment.search"), "Meeting 3");
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    // Among the titles, "Meeting 3" fits m3 and m30 to m39, but not m20, the row that was at the
    // top of the view before the search.
    EXPECT_TRUE(rowNamed("m3"));
    EXPECT_FALSE(rowNamed("m20"));

    // A search that finds nothing is a search too: the one after it starts
    // at the top of what it finds.
    auto* search = sheet->findChild<QLineEdit*>("projectAssignment.search");
    search->clear();
    list->rowAt(30);
    // Clearing the search refills the list, so the row of m20 may be missing at first. The
    // condition tests it for null before reading its position.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowNamed("m20") && bar->maximum() > rowNamed("m20")->y(); }, 10000));
    bar->setValue(rowNamed("m20")->y());
    QTest::keyClicks(search, "zzz");
    EXPECT_EQ(sheet->shownContent(), KestraneMac::ProjectMeetingAssignmentSheet::Content::noMatches);
    // Selecting the text lets the first key replace "zzz" in one step. Clearing the field would
    // pass through an empty search, which lists everything, and the step straight from no matches
    // to matches would go untested.
    search->selectAll();
    QTest::keyClicks(search, "Meeting");
    QCoreApplication::processEvents();
    // The forty meetings from the start and the one that came with the sync, each with a title
    // that begins with "Meeting".
    EXPECT_EQ(list->rowCount(), 41u) << "all the meetings match";
    EXPECT_EQ(bar->value(), 0);

    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->showsMeetingAssignment(); }, 10000));
}

// The project's meetings are one list for the workspace's life: a sync that
// brings another meeting, or renames the one in view, keeps the meetings in
// view and the focused row where they are.
TEST_F(ProjectWorkspaceTest, TheMeetingsListKeepsItsPlaceAndTheFocusedRowThroughAReload)
{
    std::vector<Artifact> meetings;
    for (int i = 0; i < 40; ++i)
        meetings.push_back(modelArtifact(QStringLiteral("m%1").arg(i), "audio_recording",
                                         QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc())
                                             .addSecs(3600 * (100 - i)).toString(Qt::ISODate)));
    openHarbour(meetings);
    show();
    workspace->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(workspace.get()));
    // Held as a QPointer for the same purpose as in the sheet's test: it must still point to the
    // workspace's list after each reload.
    QPointer<KestraneMac::KestraneLazyColumn> list = find<KestraneMac::KestraneLazyColumn>("project.meetings.list");
    ASSERT_TRUE(list);
    ASSERT_TRUE(KestraneTestSupport::scrollListTo(*list, 1500));
    // Remembers the top row by name together with its offset in the view, and not the scroll
    // value, which has to change when a row is inserted above.
    const auto inView = KestraneTestSupport::topRowInView(*list);
    ASSERT_TRUE(inView.name.startsWith(QStringLiteral("project.meeting.")));
    // The focused row is the same one whose place is measured, so giving it the focus does not
    // call for a row elsewhere in the list.
    const QString focusedName = KestraneTestSupport::topRowInView(*list).name;
    find(focusedName)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(find(focusedName)->hasFocus());

    // Run after each reload. A failing ASSERT inside it leaves just this lambda, so the following
    // steps still run, and the trace names the step that failed.
    const auto expectKept = [&](const char* step) {
        SCOPED_TRACE(step);
        QCoreApplication::processEvents();
        EXPECT_EQ(list.data(), find<KestraneMac::KestraneLazyColumn>("project.meetings.list")) << "the workspace keeps its list";
        ASSERT_TRUE(list);
        EXPECT_EQ(KestraneTestSupport::rowPlaceInView(*list, inView.name), inView.offset);
        ASSERT_TRUE(find(focusedName));
        EXPECT_TRUE(find(focusedName)->hasFocus());
    };
    Artifact newest = modelArtifact("new", "audio_recording", "2026-02-01T10:00:00Z");
    meetings.insert(meetings.begin(), newest);
    model().setProjectArtifacts(meetings);
    expectKept("a newer meeting at the top");

    // Drops the prefix of the object name to get the artifact's id back, so that the meeting
    // renamed is the very one at the top of the view, which also has the focus.
    const QString renamed = inView.name.mid(QStringLiteral("project.meeting.").size());
    for (Artifact& meeting : meetings) {
        if (meeting.artifactId == renamed)
            meeting.title = QStringLiteral("Renamed on another device");
    }
    model().setProjectArtifacts(meetings);
    expectKept("the meeting in view renamed");
}

// The workspace stays when another project opens, and so do its lists.
// Scrolled down one project's meetings (or its Tasks tab), the user opens
// another from the sidebar, or a refresh moves to another because the open
// one was deleted elsewhere (its rows are then replaced in place): the other
// project's list starts at the top.
TEST(ProjectWorkspaceProjects, AnotherProjectsListsStartAtTheTop)
{
    // The server is created first and the workspace last. The harness needs the server's address,
    // and destruction in reverse order takes the workspace down before the model and the server it
    // depends on.
    KestraneTestSupport::LoopbackHTTPServer server;
    MacAppModelTestSupport::ModelHarness harness(server.baseURL());
    harness.storeSession(QStringLiteral("user"));
    KestraneMac::MacAppModel& model = *harness.model;
    model.setIsAuthenticated(true);
    std::map<QString, KestraneMac::KestraneProject> projects;
    // Both projects get forty meetings and forty tasks, enough to scroll. The row ids carry the
    // project's id, as in "dock-m0", so a row left over from the other project cannot pass for the
    // awaited one.
    for (const char* id : {"harbour", "dock"}) {
        const QString projectID = QString::fromLatin1(id);
        KestraneMac::ProjectArtifactListResponse meetings;
        KestraneMac::ProjectTaskListResponse tasks;
        for (int i = 0; i < 40; ++i) {
            meetings.items.push_back(modelArtifact(QStringLiteral("%1-m%2").arg(projectID).arg(i), "audio_recording",
                                                   QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc())
                                                       .addSecs(3600 * (100 - i)).toString(Qt::ISODate)));
            tasks.items.push_back(projectScreenTask(QStringLiteral("%1-t%2").arg(projectID).arg(i), false, std::nullopt,
                                                    std::nullopt));
        }
        // The total equals the number of items sent, so each response is a complete list with
        // nothing further to fetch.
        meetings.totalCount = tasks.totalCount = 40;
        const QString base = QStringLiteral("/api/v3/projects/") + projectID;
        server.on("GET", base + QStringLiteral("/artifacts"),
                  ScriptedResponse::json(200, KestraneFoundation::encodeJSONBytes(meetings)));
        server.on("GET", base + QStringLiteral("/tasks"),
                  ScriptedResponse::json(200, KestraneFoundation::encodeJSONBytes(tasks)));
        server.on("GET", base + QStringLiteral("/members"),
                  ScriptedResponse::json(200, KestraneFoundation::encodeJSONBytes(KestraneMac::ProjectMemberListResponse{})));
        // The builder gives every project the id "harbour", so the id and the name are replaced
        // before the project is stored under its key.
        KestraneMac::KestraneProject project = projectScreenProject(1, 40);
        project.projectId = projectID;
        project.name = projectID;
        projects[projectID] = project;
    }
    model.setProjects({projects["harbour"], projects["dock"]});
    model.openProject(QStringLiteral("harbour"));

    ProjectWorkspace::Seams seams;
    seams.locale = projectScreenLocale;
    seams.timeZone = projectScreenZone;
    // The meeting's page beside the list plays no part here.
    seams.makeDetail = [](QWidget* parent) { return new QWidget(parent); };
    ProjectWorkspace workspace(model, seams);
    workspace.resize(1100, 720);
    workspace.show();
    // Waits for the row and for the end of the loading. The row alone could show while other lists
    // of the project are still being fetched and might yet change the layout.
    const auto listed = [&](const QString& name) {
        return QTest::qWaitFor([&] { return KestraneTestSupport::screenShows(workspace, name) && !model.isLoadingProject(); },
                               10000);
    };
    ASSERT_TRUE(listed(QStringLiteral("project.meeting.harbour-m0")));
    auto* meetings = KestraneTestSupport::screenChild<KestraneMac::KestraneLazyColumn>(workspace, "project.meetings.list");
    ASSERT_TRUE(meetings);

    // The projects a refresh lists: the open one is gone from them.
    const auto refreshWithOnly = [&](const QString& projectID) {
        // The listing holds this project alone. The open project is missing from it, so the model
        // has to move to the one that is left.
        KestraneMac::ProjectListResponse listing;
        listing.items = {projects[projectID]};
        listing.totalCount = 1;
        server.on("GET", QStringLiteral("/api/v3/projects"),
                  ScriptedResponse::json(200, KestraneFoundation::encodeJSONBytes(listing)));
        KestraneTestSupport::runTask(model.refresh());
    };
    // Scrolls the list down, switches the project through the callback and checks that the list is
    // back at its top. The scrolling has to succeed first: a list that never left the top would
    // pass without proving anything.
    const auto expectAtTheTop = [&](QScrollArea& list, const QString& firstRow, const std::function<void()>& open) {
        ASSERT_TRUE(KestraneTestSupport::scrollListTo(list, 1500));
        open();
        ASSERT_TRUE(listed(firstRow));
        // The new rows can still change the layout after they appear, so it is left to settle
        // before the scroll value is read.
        KestraneTestSupport::settleLayouts();
        QCoreApplication::processEvents();
        EXPECT_EQ(list.verticalScrollBar()->value(), 0);
        QWidget* first = KestraneTestSupport::screenChild(workspace, firstRow);
        ASSERT_TRUE(first);
        // A scroll value of 0 does not show by itself that the rows are placed correctly. The
        // first row is therefore mapped into the viewport, where its top must lie within the
        // visible height.
        const int top = first->mapTo(list.viewport(), QPoint(0, 0)).y();
        EXPECT_GE(top, 0) << "the first row is in view";
        EXPECT_LT(top, list.viewport()->height()) << "the first row is in view";
    };
    {
        SCOPED_TRACE("opened from the sidebar");
        expectAtTheTop(*meetings, QStringLiteral("project.meeting.dock-m0"), [&] { model.openProject(QStringLiteral("dock")); });
    }
    {
        SCOPED_TRACE("moved to by a refresh");
        // Dock is the open project here and the refresh lists harbour alone, so the model moves
        // back without a call to openProject. The same list widget as before is checked.
        expectAtTheTop(*meetings, QStringLiteral("project.meeting.harbour-m0"), [&] { refreshWithOnly(QStringLiteral("harbour")); });
        EXPECT_EQ(model.selectedProjectID(), QStringLiteral("harbour"));
    }

    QTest::mouseClick(KestraneTestSupport::screenChild<QAbstractButton>(workspace, "project.tab.tasks"), Qt::LeftButton);
    ASSERT_TRUE(listed(QStringLiteral("project.task.harbour-t0")));
    // The tasks scroll in the tab's own scroll area and not in a lazy column like the meetings, so
    // this area is the one whose position is checked.
    auto* tab = KestraneTestSupport::screenChild<QScrollArea>(workspace, "project.tabScroll");
    ASSERT_TRUE(tab);
    {
        SCOPED_TRACE("the Tasks tab, moved to by a refresh");
        // The last refresh left harbour as the only project. Both are put back so that the next
        // refresh drops the open one, harbour, while dock remains to move to.
        model.setProjects({projects["harbour"], projects["dock"]});
        expectAtTheTop(*tab, QStringLiteral("project.task.dock-t0"), [&] { refreshWithOnly(QStringLiteral("dock")); });
        EXPECT_EQ(model.selectedProjectID(), QStringLiteral("dock"));
    }
}
