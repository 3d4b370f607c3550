// The signed-in window's shell: the sidebar's counts and footer and the
// capture pill's faces as tables, then the shell driven by object name over
// an application model signed in to the built local service (recorded
// capture, phone and voice), the new-capture sheet over a real capture
// coordinator on the test sound server, and a gallery of the sidebar.
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneMac/Models/DesktopNavigation.h>
#include <KestraneMac/Models/KestraneProject.h>
#include <KestraneMac/Models/TaskRecords.h>
#include <KestraneMac/Models/UserProfile.h>
#include <KestraneMac/Updates/KestraneUpdateCoordinator.h>
#include <KestraneMac/Views/Capture/CaptureView.h>
#include <KestraneMac/Views/DesktopShell/CaptureSidebarButton.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailView.h>
#include <KestraneMac/Views/DesktopShell/DesktopShellView.h>
#include <KestraneMac/Views/DesktopShell/PrimarySidebar.h>
#include <KestraneMac/Views/DesktopShell/TasksWorkspace.h>
#include <KestraneMac/Views/Capture/MacAppModelCaptureScreens.h>

#include "../Capture/CaptureScreenTestSupport.h"

#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneTestSupport/ControllableSleeper.h>
#include <KestraneTestSupport/ScreenTestSupport.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneMac::CaptureSidebarButton;
using KestraneMac::DesktopCallState;
using KestraneMac::DesktopDestination;
using KestraneMac::DesktopShellView;
using KestraneMac::KestraneTask;
using KestraneMac::PrimarySidebar;
using KestraneMac::UserProfile;
using KestraneTestSupport::runTask;

namespace {

// Tests the shell from its pure text rules up to a window driven by clicks. The fixture starts the
// local service, signs the model in and builds the shell over it; clicks and setters then change
// the model, and the sidebar, the workspace and the notice are read back by object name. Two fakes
// stand for the voice conversation and the phone calls, one recording what the shell asks and the
// other announcing what the test sets. Service, model and shell depend on each other in that
// order, so they are built in it and taken down in reverse. The last test does without the
// fixture, because it needs a real capture coordinator behind the model.
KestraneTask desktopShellTask(int index, bool completed)
{
    KestraneTask task;
    task.taskId = QStringLiteral("t%1").arg(index);
    task.title = QStringLiteral("Task %1").arg(index);
    task.completed = completed;
    return task;
}

// The open tasks come first and the done ones last: (3, 1) gives t0, t1 and t2 open and t3 done.
std::vector<KestraneTask> desktopShellTasks(int open, int done)
{
    std::vector<KestraneTask> tasks;
    for (int i = 0; i < open + done; ++i)
        tasks.push_back(desktopShellTask(i, i >= open));
    return tasks;
}

// Reads the selection through the accessibility interface, as a screen reader would, instead of a
// property of the row. A widget without such an interface counts as not selected.
bool desktopShellSelected(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible && accessible->state().selected;
}

} // namespace

TEST(PrimarySidebarRules, BadgesCountOpenTasksAndDocumentsAndCapAt99)
{
    // The limits sit at 99 and 100: 99 open tasks show "99" with inset 6, while 100 show "99+"
    // with inset 7. Each destination reads only its own source, so four open tasks beside an empty
    // library still give documents no badge.
    const struct {
        DesktopDestination destination;
        int openTasks, doneTasks;
        std::size_t documents;
        QString text;
        int inset;
    } cases[] = {
        {DesktopDestination::tasks, 0, 3, 5, QString(), 6},          // only done tasks: no badge
        {DesktopDestination::tasks, 1, 2, 0, QStringLiteral("1"), 6},
        {DesktopDestination::tasks, 99, 1, 0, QStringLiteral("99"), 6},
        {DesktopDestination::tasks, 100, 0, 0, QStringLiteral("99+"), 7},
        {DesktopDestination::documents, 4, 0, 0, QString(), 6},      // an empty library
        {DesktopDestination::documents, 0, 0, 12, QStringLiteral("12"), 6},
        {DesktopDestination::documents, 0, 0, 250, QStringLiteral("99+"), 7},
        {DesktopDestination::feed, 4, 0, 4, QString(), 6},            // no count of its own
        {DesktopDestination::assistant, 4, 0, 4, QString(), 6},
        {DesktopDestination::settings, 4, 0, 4, QString(), 6},
    };
    for (const auto& c : cases) {
        // The three rules form a chain: the count gives the text and the text alone gives the
        // inset, so a wrong count also shows up in the later checks.
        const int count = PrimarySidebar::badgeCount(c.destination, desktopShellTasks(c.openTasks, c.doneTasks), c.documents);
        const QString text = PrimarySidebar::badgeText(count);
        EXPECT_EQ(text, c.text) << KestraneMac::rawValue(c.destination).toStdString() << " " << count;
        EXPECT_EQ(PrimarySidebar::badgeInset(text), c.inset) << text.toStdString();
    }
    // A negative count is treated like 0 and gives no badge.
    EXPECT_EQ(PrimarySidebar::badgeText(-1), QString());
}

TEST(PrimarySidebarRules, FooterNamesTheAccountOrFallsBack)
{
    UserProfile ana;
    ana.userId = QStringLiteral("u1");
    ana.name = QStringLiteral("Ana Ruiz");
    ana.email = QStringLiteral("ana@example.com");
    // A read status takes the place of the email in the detail line but leaves the name alone.
    // Without a profile each text has its own fallback, and the avatar's, "Kestrane User", differs
    // from the name's, "Kestrane".
    const struct {
        std::optional<UserProfile> profile;
        std::optional<QString> readStatus;
        QString name, detail, avatar;
    } cases[] = {
        {ana, std::nullopt, "Ana Ruiz", "ana@example.com", "Ana Ruiz"},
        {ana, QStringLiteral("Connecting\u2026"), "Ana Ruiz", "Connecting\u2026", "Ana Ruiz"},
        {std::nullopt, std::nullopt, "Kestrane", "Signed in", "Kestrane User"},
        {std::nullopt, QStringLiteral("Couldn\u2019t refresh notes"), "Kestrane", "Couldn\u2019t refresh notes", "Kestrane User"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrimarySidebar::footerName(c.profile), c.name);
        EXPECT_EQ(PrimarySidebar::footerDetail(c.profile, c.readStatus), c.detail);
        EXPECT_EQ(PrimarySidebar::avatarName(c.profile), c.avatar);
    }
}

TEST(CaptureSidebarButtonRules, TitlesFallBackByModeAndFacesNameTheCapture)
{
    // White space, line breaks included, is trimmed at both ends before the title is judged. A
    // title made only of spaces and breaks therefore counts as empty and falls back to the text
    // for its mode.
    const struct {
        QString title;
        CaptureMode mode;
        QString shown;
    } titles[] = {
        {"", CaptureMode::meeting, "Online meeting"},
        {" \n\t ", CaptureMode::inPerson, "In-person meeting"},
        {"", CaptureMode::microphone, "Voice note"},
        {"  Roadmap  ", CaptureMode::microphone, "Roadmap"},
        {"\nSite walk\n", CaptureMode::meeting, "Site walk"},
    };
    for (const auto& c : titles)
        EXPECT_EQ(CaptureSidebarButton::liveCaptureTitle(c.title, c.mode), c.shown) << c.title.toStdString();

    // Both cases pass the same live title. The idle face has to drop it, so neither its detail nor
    // its accessible name mentions a capture that is not live.
    const struct {
        bool active;
        QString title, detail, accessibleName, toolTip;
    } faces[] = {
        {false, "New capture", "", "New capture", "Start a new capture"},
        {true, "View live capture", "Voice note", "View live capture, Voice note", "Open the active capture"},
    };
    for (const auto& c : faces) {
        const auto face = CaptureSidebarButton::face(c.active, QStringLiteral("Voice note"));
        EXPECT_EQ(face.active, c.active);
        EXPECT_EQ(face.title, c.title);
        EXPECT_EQ(face.detail, c.detail);
        EXPECT_EQ(face.accessibleName, c.accessibleName);
        EXPECT_EQ(face.toolTip, c.toolTip);
    }
}

namespace {

// What the shell asked of the voice conversation.
class DesktopShellRecordingVoice final : public KestraneMac::DesktopVoiceConversation {
public:
    // The reason is joined to a prefix so that one list holds both kinds of call in the order they
    // came; leaving the assistant is recorded as "interrupt:navigation".
    void interrupt(const QString& reason) override { calls << QStringLiteral("interrupt:") + reason; }
    bool hasSession() const override { return session; }
    void handleCallOrCaptureStarted() override { calls << QStringLiteral("callOrCaptureStarted"); }

    // Starts true so that the shell has a conversation to end. The voice test sets it to false for
    // its last step, where nothing may be asked.
    bool session = true;
    QStringList calls;
};

// Call values the test sets, each change announced.
class DesktopShellCalls final : public KestraneMac::DesktopCallWatching {
public:
    DesktopCallState callState() const override { return state; }
    // Stores the value before announcing it, so a listener that reads callState() from the signal
    // sees the new one. It announces equal values too, which the voice test uses to show that a
    // repeated state asks for nothing.
    void set(DesktopCallState value)
    {
        state = std::move(value);
        emit callStateChanged();
    }
    // Writing here directly announces nothing, which lets a test have a call already running
    // before the shell exists.
    DesktopCallState state;
};

class DesktopShellTest : public ::testing::Test {
protected:
    DesktopShellTest() : updates(KestraneMac::KestraneUpdateChannel::disabled, [] { return true; }) {}

    void SetUp() override
    {
        // The service comes first because the model harness is built with its address, and signing
        // in uses the initial password it hands out.
        service = KestraneMacTests::localService(data.path());
        ASSERT_TRUE(service->start());
        // The predicate picks out sleeps of exactly 7000 milliseconds and no other length, so only
        // those come under the sleeper's control.
        undoWindows->holds = [](std::chrono::milliseconds duration) { return duration == std::chrono::milliseconds(7000); };
        harness = std::make_unique<MacAppModelTestSupport::ModelHarness>(
            service->url(), [windows = undoWindows](KestraneMac::MacAppModel::Collaborators& c, MacAppModelTestSupport::ModelHarness&) {
                // The model's sleeps are passed on to the fixture's sleeper. The lambda holds a
                // shared pointer of its own, so the sleeper lives as long as the model may call
                // it.
                c.sleeper = [windows](std::chrono::milliseconds duration, std::stop_token stop) {
                    return windows->sleeper()(duration, std::move(stop));
                };
            });
        // Signing in runs to its end here, because the tests rely on the account id; record()
        // below uses it to mark a capture as this account's.
        runTask(model().login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        ASSERT_TRUE(model().isAuthenticated());
        ASSERT_TRUE(model().artifactAccountID());
    }
    void TearDown() override
    {
        // The shell goes before the model it shows, and events already posted are handled in
        // between, while the harness still exists.
        shell.reset();
        QApplication::processEvents();
        harness.reset();
    }
    KestraneMac::MacAppModel& model() { return *harness->model; }

    DesktopShellView& show()
    {
        DesktopShellView::Environment environment;
        environment.updates = &updates;
        environment.voice = voice;
        environment.calls = &calls;
        environment.workspaces.updates = &updates;
        // Stands in for the real feed and counts its builds, which is how a test tells a new
        // workspace from a kept one. The widget is created with the given parent, which owns it.
        environment.workspaces.makeFeedWorkspace = [this](QWidget* parent) -> QWidget* {
            ++feedBuilds;
            if (feedShowsNotePage)
                return new KestraneMac::ArtifactDetailView(model(), {}, parent);
            auto* feed = new QWidget(parent);
            feed->setObjectName(QStringLiteral("feedWorkspace"));
            return feed;
        };
        // The environment is moved into the shell, so anything a test wants to vary has to be set
        // in the fixture before show() is called.
        shell = std::make_unique<DesktopShellView>(model(), std::move(environment));
        shell->resize(1180, 760);
        shell->show();
        QApplication::processEvents();
        return *shell;
    }
    template <class T = QWidget>
    T* find(const QString& name) const
    {
        return KestraneTestSupport::screenChild<T>(*shell, name);
    }
    // Gives null for a destination without a row in the sidebar, so a loop over all destinations
    // has to check the result.
    QAbstractButton* row(DesktopDestination destination) const
    {
        return find<QAbstractButton>(QStringLiteral("sidebar.destination.") + KestraneMac::rawValue(destination));
    }
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    bool waitFor(const std::function<bool()>& condition) { return harness->waitUntil(condition); }
    // Sets the account before the phase: the sidebar shows a capture as live only when it belongs
    // to the signed-in account, so the account must already match when the phase change arrives.
    void record(CapturePhase phase)
    {
        model().setActiveCaptureAccountID(model().artifactAccountID());
        harness->capture->setPhase(std::move(phase));
    }

    // The order of these members is the order of dependence. The folder outlives the service that
    // keeps its data there, and the shell, declared after the harness, the coordinator and the
    // calls, is destroyed before them.
    KestraneTestSupport::TemporaryFolder data;
    std::unique_ptr<KestraneTestSupport::LocalServiceProcess> service;
    std::shared_ptr<KestraneTestSupport::ControllableSleeper> undoWindows =
        std::make_shared<KestraneTestSupport::ControllableSleeper>();
    std::unique_ptr<MacAppModelTestSupport::ModelHarness> harness;
    KestraneMac::KestraneUpdateCoordinator updates;
    std::shared_ptr<DesktopShellRecordingVoice> voice = std::make_shared<DesktopShellRecordingVoice>();
    DesktopShellCalls calls;
    std::unique_ptr<DesktopShellView> shell;
    int feedBuilds = 0;
    // The feed's stand-in is the note page that titles the window.
    bool feedShowsNotePage = false;
};

} // namespace

TEST_F(DesktopShellTest, EachDestinationChangeBuildsTheWorkspaceAfreshAndMarksItsRow)
{
    model().setTasks(desktopShellTasks(3, 1));
    show();
    EXPECT_EQ(shell->sidebar()->width(), 232);
    EXPECT_EQ(shell->workspace()->objectName(), QStringLiteral("feedWorkspace"));
    EXPECT_EQ(feedBuilds, 1);
    EXPECT_TRUE(desktopShellSelected(row(DesktopDestination::feed)));
    // The row is kept in a pointer for most of the test, so its badge must be updated in place and
    // not by building the sidebar again.
    KestraneMac::PrimarySidebarRow* tasksRow = shell->sidebar()->destinationRow(DesktopDestination::tasks);
    // The badge follows the model's list; done tasks never count.
    EXPECT_EQ(tasksRow->badgeText(), QStringLiteral("3"));
    model().setTasks(desktopShellTasks(100, 4));
    EXPECT_EQ(tasksRow->badgeText(), QStringLiteral("99+"));
    model().setTasks(desktopShellTasks(0, 4));
    EXPECT_EQ(tasksRow->badgeText(), QString());
    EXPECT_EQ(shell->sidebar()->destinationRow(DesktopDestination::documents)->badgeText(), QString());

    // The tasks workspace: its filter changed, then left and shown again.
    model().setTasks({});
    // The task list was emptied just before, so a list that fills after this click must have come
    // from the service.
    click(row(DesktopDestination::tasks));
    EXPECT_EQ(model().destination(), DesktopDestination::tasks);
    // A QPointer turns null when its widget is destroyed, which is how the test later sees that
    // the old workspace is really gone and not just hidden.
    QPointer<KestraneMac::TasksWorkspace> tasks = qobject_cast<KestraneMac::TasksWorkspace*>(shell->workspace());
    ASSERT_TRUE(tasks);
    EXPECT_TRUE(desktopShellSelected(row(DesktopDestination::tasks)));
    EXPECT_FALSE(desktopShellSelected(row(DesktopDestination::feed)));
    // The account's open tasks from the service, counted as the workspace counts them.
    ASSERT_TRUE(waitFor([&] { return !model().tasks().empty(); }));
    // How many tasks the service holds is not fixed here, so the expected badge is worked out from
    // the loaded list with the sidebar's own rules.
    EXPECT_EQ(tasksRow->badgeText(),
              PrimarySidebar::badgeText(PrimarySidebar::badgeCount(DesktopDestination::tasks, model().tasks(), 0)));
    // Moves the filter away from its initial value, leaving a mark on this workspace that a newly
    // built one would not carry.
    click(find<QAbstractButton>(QStringLiteral("tasks.filter.done")));
    EXPECT_EQ(tasks->filter(), KestraneMac::TaskFilter::done);
    // Choosing the row already selected changes nothing.
    click(row(DesktopDestination::tasks));
    // The same pointer means that no rebuild took place; a rebuild would have lost the filter just
    // chosen.
    EXPECT_EQ(shell->workspace(), tasks.data());

    click(row(DesktopDestination::feed));
    // One build came from showing the shell and one from this return to the feed.
    EXPECT_EQ(feedBuilds, 2);
    // The replaced workspace may be deleted later than the click that replaced it, so its end is
    // waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tasks.isNull(); }, 30000));
    click(row(DesktopDestination::tasks));
    auto* again = qobject_cast<KestraneMac::TasksWorkspace*>(shell->workspace());
    ASSERT_TRUE(again);
    // The filter is back at open, not done, so this workspace was built anew.
    EXPECT_EQ(again->filter(), KestraneMac::TaskFilter::open);

    // Settings sits apart at the bottom and shows the settings page.
    click(row(DesktopDestination::settings));
    EXPECT_EQ(shell->workspace()->objectName(), QStringLiteral("settings"));
    EXPECT_TRUE(desktopShellSelected(row(DesktopDestination::settings)));
    EXPECT_FALSE(desktopShellSelected(row(DesktopDestination::tasks)));
}

TEST_F(DesktopShellTest, EachDestinationTitlesTheWindow)
{
    KestraneMac::Artifact note;
    note.artifactId = QStringLiteral("n-walk");
    note.title = QStringLiteral("Site walk");
    // The note is placed in the model and selected before the shell is shown, so the first feed
    // page already has a title to give the window.
    model().setProjectArtifacts({note});
    model().setIsLoadingDetail(true);
    model().setSelectedItemID(note.artifactId);
    // Has to be set before show(), because the feed is built during it and the factory reads this
    // flag on every build.
    feedShowsNotePage = true;
    show();
    EXPECT_EQ(shell->windowTitle(), QStringLiteral("Site walk"));
    // The note stays selected in the model throughout, so the plain title comes from the change of
    // workspace and not from a lost selection.
    for (DesktopDestination destination : {DesktopDestination::calendar, DesktopDestination::phone, DesktopDestination::tasks,
                                           DesktopDestination::documents, DesktopDestination::assistant,
                                           DesktopDestination::settings}) {
        model().setDestination(destination);
        EXPECT_EQ(shell->windowTitle(), QStringLiteral("Kestrane")) << KestraneMac::rawValue(destination).toStdString();
    }
    model().setDestination(DesktopDestination::feed);
    EXPECT_EQ(shell->windowTitle(), QStringLiteral("Site walk")) << "the note's page titles the window again";
    model().setIsLoadingDetail(false);
}

TEST_F(DesktopShellTest, ProjectRowsOpenTheirProjectAndOnlyThatRowIsSelected)
{
    show();
    KestraneMac::KestraneProject first;
    first.projectId = QStringLiteral("p-first");
    first.name = QStringLiteral("Harbour");
    // The two counts mark the ends of the rule: 0 hides the label, and 1234 is written in full
    // where a destination badge would read "99+".
    first.artifactCount = 0;
    KestraneMac::KestraneProject second;
    second.projectId = QStringLiteral("p-second");
    second.name = QStringLiteral("Quay");
    second.artifactCount = 1234;
    model().setProjects({});
    // isVisibleTo asks whether the hint would show if the shell did, so the answer depends on the
    // hint's own hidden state and not on the window having been drawn.
    EXPECT_TRUE(find(QStringLiteral("sidebar.projects.hint"))->isVisibleTo(shell.get()));
    model().setProjects({first, second});
    EXPECT_FALSE(find(QStringLiteral("sidebar.projects.hint"))->isVisibleTo(shell.get()));
    // Gives the new rows their layout, so that the click further down lands on a row in its final
    // place.
    QApplication::processEvents();
    auto* harbour = find<KestraneMac::PrimarySidebarRow>(QStringLiteral("sidebar.project.p-first"));
    auto* quay = find<KestraneMac::PrimarySidebarRow>(QStringLiteral("sidebar.project.p-second"));
    ASSERT_TRUE(harbour && quay);
    // Project counts have no cap and none shows for 0.
    EXPECT_FALSE(KestraneTestSupport::screenShows(*harbour, QStringLiteral("count")));
    EXPECT_EQ(KestraneTestSupport::screenChild<QLabel>(*quay, QStringLiteral("count"))->text(), QStringLiteral("1234"));

    click(quay);
    EXPECT_EQ(model().destination(), DesktopDestination::projects);
    EXPECT_EQ(model().selectedProjectID(), QStringLiteral("p-second"));
    EXPECT_EQ(shell->workspace()->objectName(), QStringLiteral("project.workspace"));
    EXPECT_TRUE(desktopShellSelected(quay));
    EXPECT_FALSE(desktopShellSelected(harbour));
    // With a project open no destination row may be marked as well. Destinations without a row
    // give null and are skipped.
    for (DesktopDestination destination : KestraneMac::allDesktopDestinations()) {
        if (auto* button = row(destination)) {
            EXPECT_FALSE(desktopShellSelected(button)) << KestraneMac::rawValue(destination).toStdString();
        }
    }
    // Another destination leaves the project selected in the model but not in the sidebar.
    click(row(DesktopDestination::documents));
    // A project row is marked only while the destination is projects and its id is the selected
    // one; leaving for documents breaks the first condition alone.
    EXPECT_FALSE(desktopShellSelected(quay));
}

// Qt button texts treat "&" as the mark of a shortcut letter, so a bare "R&D" would claim Alt+D
// and be drawn as "RD". Doubling the sign prevents that but could leak "R&&D" into other places,
// so the shortcut, the drawn label and the accessible name are each checked.
TEST_F(DesktopShellTest, AnAmpersandInAProjectNameIsNoShortcut)
{
    show();
    KestraneMac::KestraneProject project;
    project.projectId = QStringLiteral("p-rd");
    project.name = QStringLiteral("R&D");
    model().setProjects({project});
    QApplication::processEvents();
    auto* row = find<KestraneMac::PrimarySidebarRow>(QStringLiteral("sidebar.project.p-rd"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->shortcut().isEmpty()) << row->shortcut().toString().toStdString();
    EXPECT_EQ(KestraneMac::KestraneButtonStyle::stateOf(row).text.toStdString(), "R&D") << "the label drawn";
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("R&D"));
}

TEST_F(DesktopShellTest, TheNewProjectSheetCreatesATrimmedProjectAndOpensIt)
{
    show();
    auto* add = find<QAbstractButton>(QStringLiteral("sidebar.projects.new"));
    click(add);
    KestraneMac::PrimarySidebarNewProjectSheet* sheet = shell->sidebar()->newProjectSheet();
    ASSERT_TRUE(sheet);
    auto* name = KestraneTestSupport::screenChild<QLineEdit>(*sheet, QStringLiteral("sidebar.newProjectSheet.name"));
    auto* create = KestraneTestSupport::screenChild<QAbstractButton>(*sheet, QStringLiteral("sidebar.newProjectSheet.create"));
    // Create stays disabled for an empty name and for one of spaces only. Return follows the same
    // rule, so the key press below leaves the sheet open.
    EXPECT_FALSE(create->isEnabled());
    QTest::keyClicks(name, QStringLiteral("   "));
    EXPECT_FALSE(create->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(shell->sidebar()->isCreatingProject());
    // Cancel keeps the text until the sheet opens again, empty.
    KestraneTestSupport::screenChild<QAbstractButton>(*sheet, QStringLiteral("sidebar.newProjectSheet.cancel"))->click();
    EXPECT_FALSE(shell->sidebar()->isCreatingProject());
    // Cancelling does not clear the name; opening does. The three spaces are still held here, and
    // the field is empty after the next click on the add button.
    EXPECT_EQ(shell->sidebar()->projectName(), QStringLiteral("   "));
    click(add);
    // The sheet and its field are looked up again after the second opening, so the test does not
    // rely on widgets from the first.
    sheet = shell->sidebar()->newProjectSheet();
    ASSERT_TRUE(sheet);
    name = KestraneTestSupport::screenChild<QLineEdit>(*sheet, QStringLiteral("sidebar.newProjectSheet.name"));
    EXPECT_EQ(name->text(), QString());

    QTest::keyClicks(name, QStringLiteral("  Dockside pour  "));
    KestraneTestSupport::screenChild<QAbstractButton>(*sheet, QStringLiteral("sidebar.newProjectSheet.create"))->click();
    // The sheet closes with the click, while the project is still being created by the service, so
    // the result has to be waited for separately.
    EXPECT_FALSE(shell->sidebar()->isCreatingProject());
    // Both conditions are needed: the destination shows that the new project was opened, and the
    // end of loading shows that the list searched next is complete.
    ASSERT_TRUE(waitFor([&] { return model().destination() == DesktopDestination::projects && !model().isLoadingProjects(); }));
    const auto& projects = model().projects();
    // Looks for the name without its outer spaces: "  Dockside pour  " was typed and "Dockside
    // pour" must have been stored.
    const auto made = std::find_if(projects.begin(), projects.end(),
                                   [](const auto& project) { return project.name == QStringLiteral("Dockside pour"); });
    ASSERT_NE(made, projects.end());
    EXPECT_EQ(model().selectedProjectID(), made->projectId);
    QApplication::processEvents();
    // The row's object name contains the id given to the new project, so it can only be put
    // together after the project is found in the model.
    auto* madeRow = find<KestraneMac::PrimarySidebarRow>(QStringLiteral("sidebar.project.") + made->projectId);
    ASSERT_TRUE(madeRow);
    EXPECT_TRUE(desktopShellSelected(madeRow));
}

TEST_F(DesktopShellTest, ALiveCaptureTurnsThePillAndOffersTheWayBack)
{
    UserProfile profile;
    // The profile uses the signed-in account's own id, so the footer and the capture checks speak
    // of the same user.
    profile.userId = *model().artifactAccountID();
    profile.name = QStringLiteral("Ana Ruiz");
    profile.email = QStringLiteral("ana@example.com");
    model().setProfile(profile);
    // A read status would take the email's place in the footer, so it is cleared before the detail
    // line is checked.
    model().setArtifactReadStatus(std::nullopt);
    show();
    auto* pill = find<CaptureSidebarButton>(QStringLiteral("sidebar.capture"));
    auto* returnRow = find<QAbstractButton>(QStringLiteral("sidebar.returnToLiveMeeting"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("sidebar.footer.detail"))->text(), QStringLiteral("ana@example.com"));
    EXPECT_EQ(pill->accessibleName(), QStringLiteral("New capture"));
    EXPECT_EQ(pill->toolTip(), QStringLiteral("Start a new capture"));
    EXPECT_FALSE(returnRow->isVisibleTo(shell.get()));
    KestraneTestSupport::saveScreenImage(*shell->sidebar(), QStringLiteral("sidebar-idle.png"));

    // A capture of another account records: still the idle face.
    model().setActiveCaptureAccountID(QStringLiteral("someone-else"));
    harness->capture->setPhase(CapturePhase::Recording{QDateTime::currentDateTimeUtc(), 0});
    // A recording phase alone is not enough: the capture belongs to another account, so neither
    // the pill nor the return row may reveal it.
    EXPECT_FALSE(pill->shownFace().active);
    EXPECT_FALSE(returnRow->isVisibleTo(shell.get()));

    // This account's capture, paused or recording.
    for (const CapturePhase& phase : {CapturePhase(CapturePhase::Paused{QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), 0}),
                                      CapturePhase(CapturePhase::Recording{QDateTime::currentDateTimeUtc(), 0})}) {
        record(phase);
        // Paused counts as live just like recording, so the same checks run for both phases. The
        // title shown, "Online meeting", is the fallback the title rule gives a meeting without a
        // name.
        EXPECT_TRUE(pill->shownFace().active);
        EXPECT_EQ(pill->accessibleName(), QStringLiteral("View live capture, Online meeting"));
        EXPECT_EQ(find<QLabel>(QStringLiteral("sidebar.capture.liveTitle"))->text(), QStringLiteral("Online meeting"));
        EXPECT_TRUE(returnRow->isVisibleTo(shell.get()));
    }
    EXPECT_EQ(returnRow->accessibleDescription(), QStringLiteral("Opens the companion Meeting Workspace"));
    // An active face and a selected pill are separate things; the pill is selected only after the
    // live capture has been chosen below.
    EXPECT_FALSE(desktopShellSelected(pill));
    KestraneTestSupport::saveScreenImage(*shell->sidebar(), QStringLiteral("sidebar-live-capture.png"));

    // Starts from tasks so that the return row has to change the destination too, as well as
    // presenting the meeting workspace and selecting the live capture.
    model().setDestination(DesktopDestination::tasks);
    click(returnRow);
    EXPECT_TRUE(model().isMeetingWorkspacePresented());
    EXPECT_TRUE(model().isLiveCaptureSelected());
    EXPECT_EQ(model().destination(), DesktopDestination::feed);
    EXPECT_TRUE(desktopShellSelected(pill));

    // Finishing turns the pill back at once.
    model().setIsMeetingWorkspacePresented(false);
    // Finalizing is no longer live, although the capture's work is not over, so the pill and the
    // return row change in this phase without waiting for a later one.
    harness->capture->setPhase(CapturePhase::Finalizing{});
    EXPECT_FALSE(pill->shownFace().active);
    EXPECT_EQ(pill->accessibleName(), QStringLiteral("New capture"));
    EXPECT_FALSE(returnRow->isVisibleTo(shell.get()));
}

TEST_F(DesktopShellTest, TheArchivedNoticeStaysAcrossDestinationsAndUndoRestoresTheNote)
{
    // Puts two notes into the service for this account, one without a title. The model learns of
    // them only through the refresh that follows.
    harness->control(QStringLiteral("/__local/feed-notes"),
                     KestraneFoundation::Json{{"userId", model().artifactAccountID()->toStdString()},
                                              {"notes", KestraneFoundation::Json::array({{{"title", "Quay walk"}}, {{"title", ""}}})}});
    runTask(model().refresh());
    // Returns a copy of the first note with the title, or a blank note when there is none. A blank
    // note also has an empty title, so for the untitled one only the id check below tells a real
    // note from a miss.
    const auto listed = [&](const QString& title) {
        for (const KestraneMac::Artifact& artifact : model().artifacts())
            if (artifact.title == title)
                return artifact;
        return KestraneMac::Artifact();
    };
    const KestraneMac::Artifact quay = listed(QStringLiteral("Quay walk"));
    const KestraneMac::Artifact untitled = listed(QString());
    ASSERT_FALSE(quay.artifactId.isEmpty());
    ASSERT_FALSE(untitled.artifactId.isEmpty());
    show();
    EXPECT_FALSE(shell->archivedNotice()->isVisible());

    // The untitled note goes first, which leaves the text ending after "Archived ". Archiving the
    // second note replaces the text in the notice already showing.
    runTask(model().archive(untitled));
    ASSERT_TRUE(shell->archivedNotice()->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("shell.archivedNotice.text"))->text(), QStringLiteral("Archived "));
    runTask(model().archive(quay));
    EXPECT_EQ(find<QLabel>(QStringLiteral("shell.archivedNotice.text"))->text(), QStringLiteral("Archived Quay walk"));

    // It stays in place while the user moves on.
    click(row(DesktopDestination::documents));
    EXPECT_TRUE(shell->archivedNotice()->isVisible());
    ASSERT_TRUE(waitFor([&] {
        // QRect::bottom() is top plus height minus 1, hence the added 1. In a shell 760 high the
        // notice ends at 740 and, being 44 high, starts at 696. The horizontal centre may be off
        // by 1 from whole-pixel rounding.
        const QRect notice = shell->archivedNotice()->geometry();
        return notice.bottom() + 1 == shell->height() - 20 && notice.height() == 44
               && std::abs(notice.center().x() - shell->width() / 2) <= 1;
    }));
    const QRect notice = shell->archivedNotice()->geometry();
    EXPECT_NEAR(notice.center().x(), shell->width() / 2, 1);
    auto* text = find<QLabel>(QStringLiteral("shell.archivedNotice.text"));
    // A label at least as wide as its size hint shows its whole text, so this fails if the notice
    // kept the width it had for the short text.
    EXPECT_GE(text->width(), text->sizeHint().width()) << "the capsule grew with the longer title";
    KestraneTestSupport::saveScreenImage(*shell, QStringLiteral("desktop-shell-archived-notice.png"));

    // Undo applies to the note archived last, which is the one the checks below expect to be
    // selected in the feed.
    click(find<QAbstractButton>(QStringLiteral("shell.archivedNotice.undo")));
    ASSERT_TRUE(waitFor([&] { return !model().recentlyArchived(); }));
    EXPECT_EQ(model().destination(), DesktopDestination::feed);
    EXPECT_EQ(model().selectedItemID(), quay.artifactId);
    // The note is read from the model again, because quay is a copy taken before it was archived
    // and would not show what happened since.
    EXPECT_FALSE(KestraneMac::MacAppModel::isArchived(listed(QStringLiteral("Quay walk"))));
    EXPECT_EQ(shell->workspace()->objectName(), QStringLiteral("feedWorkspace"));
    // The notice may stay visible for a while after the model has dropped the note, so its hiding
    // is waited for as a step of its own.
    ASSERT_TRUE(waitFor([&] { return !shell->archivedNotice()->isVisible(); }));
}

TEST_F(DesktopShellTest, VoiceEndsOnLeavingTheAssistantAndOnCapturesAndCallsThatBegin)
{
    // A shell made while a capture records and a call runs ends nothing.
    record(CapturePhase::Recording{QDateTime::currentDateTimeUtc(), 0});
    KestraneMac::MacActiveCall call;
    call.remoteNumber = QStringLiteral("+14155550134");
    // The call is written into the state before the shell exists, so the shell must take it, like
    // the running capture, as its starting point and not as something that has just begun.
    calls.state.activeCall = call;
    model().setDestination(DesktopDestination::assistant);
    show();
    EXPECT_TRUE(voice->calls.isEmpty());

    const QString ended = QStringLiteral("callOrCaptureStarted");
    // One time is shared by the phases below, so pausing and resuming differ in the kind of phase
    // and not in their start.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    KestraneMac::MacActiveCall muted = call;
    muted.isMuted = true;
    // The steps run in order, each from the state the one before it left. That is why tasks to
    // documents asks for nothing: the assistant was already left in the first step.
    const struct {
        const char* step;
        // The expected lists follow one idea: something that begins or changes into another live
        // state is reported, something that ends is not. Muting a running call reports once,
        // repeating parked call "cc-1" reports nothing, and moving on to "cc-2" reports again.
        // Ringing and bridging that begin in one change report twice, once for each.
        std::function<void()> change;
        QStringList expected;
    } steps[] = {
        {"assistant to tasks", [&] { click(row(DesktopDestination::tasks)); }, {"interrupt:navigation"}},
        {"tasks to documents", [&] { click(row(DesktopDestination::documents)); }, {}},
        {"documents to assistant", [&] { click(row(DesktopDestination::assistant)); }, {}},
        {"assistant to settings", [&] { click(row(DesktopDestination::settings)); }, {"interrupt:navigation"}},
        {"capture pauses", [&] { record(CapturePhase::Paused{now, now, 0}); }, {ended}},
        {"capture resumes", [&] { record(CapturePhase::Recording{now, 0}); }, {ended}},
        {"capture finishes", [&] { record(CapturePhase::Finalizing{}); }, {}},
        {"capture queued", [&] { record(CapturePhase::Queued{QUuid::createUuid()}); }, {}},
        {"call changes a field", [&] { calls.set({muted, std::nullopt, false, false}); }, {ended}},
        {"call ends", [&] { calls.set({}); }, {}},
        {"parked call offered", [&] { calls.set({std::nullopt, QStringLiteral("cc-1"), false, false}); }, {ended}},
        {"same parked call again", [&] { calls.set({std::nullopt, QStringLiteral("cc-1"), false, false}); }, {}},
        {"another parked call", [&] { calls.set({std::nullopt, QStringLiteral("cc-2"), false, false}); }, {ended}},
        {"rings directly and bridges at once", [&] { calls.set({std::nullopt, std::nullopt, true, true}); }, {ended, ended}},
        {"stops ringing and bridging", [&] { calls.set({}); }, {}},
        {"no conversation held", [&] {
             // The session is dropped first. The new call and the new recording after it would
             // each be reported if a conversation were held, so an empty list shows that the shell
             // asks about the session before anything else.
             voice->session = false;
             calls.set({call, std::nullopt, false, false});
             // The start is a second later than in the earlier phases, so this recording is a
             // different value from those used before.
             record(CapturePhase::Recording{now.addSecs(1), 0});
         },
         {}},
    };
    for (const auto& step : steps) {
        // Emptied before each change, so a list holds only what that step caused.
        voice->calls.clear();
        step.change();
        EXPECT_EQ(voice->calls, step.expected) << step.step;
    }
}

TEST(DesktopShellSheet, ThePillOpensTheSheetAndEscapeIsRefusedWhileACaptureStartsOrRecords)
{
    CaptureScreenTestSupport::CaptureScreenHarness capture;
    ASSERT_TRUE(capture.setUp());
    // The model is given the coordinator of the capture harness in place of its usual capture, so
    // the shell, the sheet and the test all act on one real capture.
    MacAppModelTestSupport::ModelHarness harness(
        QUrl(QStringLiteral("http://127.0.0.1:9")), [&](KestraneMac::MacAppModel::Collaborators& c, MacAppModelTestSupport::ModelHarness&) {
            c.capture.reset();
            c.captureCoordinator = capture.coordinator.coordinator.get();
        });
    // The screens and the coordinator are handed to the shell as plain pointers, so they are
    // declared before it and outlive it.
    KestraneMac::MacAppModelCaptureScreens screens(*harness.model);
    KestraneMac::KestraneUpdateCoordinator updates(KestraneMac::KestraneUpdateChannel::disabled, [] { return true; });
    DesktopShellView::Environment environment;
    environment.updates = &updates;
    environment.captureScreens = &screens;
    environment.workspaces.updates = &updates;
    DesktopShellView shell(*harness.model, std::move(environment));
    shell.resize(1180, 760);
    shell.show();
    QApplication::processEvents();
    // The presenter exists from the start, while its sheet stays null until a capture is
    // presented.
    ASSERT_TRUE(shell.captureSheet());
    EXPECT_FALSE(shell.captureSheet()->sheet());

    // The idle pill asks for a fresh capture, which the shell presents.
    capture.capture().setTitle(QStringLiteral("Left over"));
    QTest::mouseClick(KestraneTestSupport::screenChild<QAbstractButton>(shell, QStringLiteral("sidebar.capture")), Qt::LeftButton);
    EXPECT_TRUE(harness.model->isCapturePresented());
    EXPECT_EQ(capture.capture().title(), QString());
    // Held in a QPointer because an Escape that wrongly closed the sheet could destroy it; the
    // checks below would then fail instead of touching a deleted widget.
    QPointer<KestraneMac::CaptureView> sheet = shell.captureSheet()->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->parentWidget(), &shell);

    // Asking for the microphone: Escape leaves the sheet up.
    auto gate = std::make_shared<CapabilityTestSupport::CapabilityStoreGate>();
    // Closed before the start, so the capture stays in the permission phase for as long as the
    // test needs to press Escape.
    capture.client().promptGates[KestraneMac::CapturePermissionKind::microphone] = gate;
    capture.capture().setMode(CaptureMode::microphone);
    // The result is only kept here and not waited for, because the start cannot finish while the
    // gate is closed.
    auto start = capture.capture().start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture.capture().phase().is<CapturePhase::RequestingPermissions>(); }, 15000));
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet && sheet->isVisible());
    EXPECT_TRUE(harness.model->isCapturePresented());

    // Recording: Escape asks whether to discard and the sheet stays.
    gate->release();
    // Opening the gate lets the start run on; only when its result is ready can the phase be
    // expected to be recording.
    ASSERT_TRUE(QTest::qWaitFor([&] { return start.isReady(); }, 15000));
    ASSERT_TRUE(capture.capture().phase().is<CapturePhase::Recording>());
    ASSERT_TRUE(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(sheet && sheet->showsDiscardConfirmation());
    // Keeping the capture answers the question without ending anything, so the sheet has to remain
    // presented.
    KestraneTestSupport::screenChild<QAbstractButton>(*sheet->discardConfirmation(),
                                                      QStringLiteral("capture.discardConfirmation.keep"))->click();
    EXPECT_TRUE(harness.model->isCapturePresented());

    // Over: Escape closes the sheet.
    capture.discard();
    // Checks the view's own rule before the key is pressed, so that a phase which still forbids
    // closing fails here and is not mistaken for an Escape that was ignored.
    ASSERT_TRUE(KestraneMac::CaptureView::allowsInteractiveDismissal(capture.capture().phase()));
    ASSERT_TRUE(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Escape has to clear the model's flag as well as remove the sheet; otherwise the model would
    // still call the capture presented with nothing on screen.
    EXPECT_FALSE(harness.model->isCapturePresented());
    EXPECT_FALSE(shell.captureSheet()->sheet());
}
