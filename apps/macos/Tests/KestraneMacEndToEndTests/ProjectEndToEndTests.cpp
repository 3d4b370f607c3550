// A project end to end, in the application as main() builds it, against the
// built local service: the seeded project opened on the project screen, a
// person added by the service's test control listed, a meeting added from
// the assignment sheet and selected, its task ticked in the Tasks tab, and a
// new chat asked about the project.
#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/AssistantTestSupport.h>
#include <KestraneMacTestSupport/ShellTestSupport.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Shell/KestraneAppDelegate.h>
#include <KestraneMac/Shell/KestraneApplicationGraph.h>
#include <KestraneMac/Shell/KestraneApplicationShell.h>
#include <KestraneMac/Views/Projects/ProjectArtifactRow.h>
#include <KestraneMac/Views/Projects/ProjectMeetingAssignmentSheet.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>
#include <KestraneMac/Views/Projects/ProjectWorkspace.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/ScreenTestSupport.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using KestraneTestSupport::runTask;
using Json = KestraneFoundation::Json;


} // namespace

TEST(ProjectEndToEnd, OpensTheProjectAddsAMeetingFromTheSheetTicksItsTaskAndListsItsPeople)
{
    KestraneTestSupport::TemporaryFolder data;
    auto service = KestraneMacTests::localService(data.path());
    ASSERT_TRUE(service->start());
    ShellTestSupport::ShellTestRig rig(QStringLiteral("project"), QStringLiteral("Project Test Mic"));
    KestraneMac::KestraneApplicationShell shell(rig.options(service->url(), QStringLiteral("com.kestrane.mac.test.project")));
    ASSERT_TRUE(ShellTestSupport::ShellTestRig::launchSignedIn(shell, service->initialPassword()));
    KestraneMac::MacAppModel& model = shell.model();
    KestraneMac::KestraneAPIClient& api = shell.graph().api();

    // A note of the account with a task, not yet in any project; a third
    // person in the seeded project.
    KestraneMac::APIRequestOptions control;
    control.requiresAuth = false;
    const Json who = KestraneFoundation::parseJSON(
        runTask(api.requestData(QStringLiteral("/__local/whoami"), "GET", std::nullopt, KestraneMac::APIRequestOptions())));
    const Json note{{"type", "note"},          {"source", "desktop_capture"}, {"title", "Quay inspection"},
                    {"content", "Bollards"},   {"tags", Json::array()},       {"shouldSaveRecording", true},
                    {"titleSource", "user"},   {"deferProcessing", true}};
    const Json created = KestraneFoundation::parseJSON(runTask(api.requestData(
        QStringLiteral("/api/v3/artifacts"), "POST", KestraneFoundation::serializeJSON(note), KestraneMac::APIRequestOptions())));
    const QString noteID = QString::fromStdString(created.at("artifact").at("artifactId").get<std::string>());
    runTask(api.requestData(QStringLiteral("/__local/tasks"), "POST",
                            KestraneFoundation::serializeJSON(Json{{"userId", who.at("sub")},
                                                                   {"title", "Replace bollard 4"},
                                                                   {"artifactId", noteID.toStdString()}}),
                            control));
    runTask(model.refresh());
    ASSERT_FALSE(model.projects().empty());
    const auto seeded = std::find_if(model.projects().begin(), model.projects().end(),
                                     [](const KestraneMac::KestraneProject& p) { return p.name == QStringLiteral("North Yard Renovation"); });
    ASSERT_NE(seeded, model.projects().end());
    const QString projectID = seeded->projectId;
    runTask(api.requestData(QStringLiteral("/__local/projects/") + projectID + QStringLiteral("/members"), "POST",
                            KestraneFoundation::serializeJSON(
                                Json{{"name", "Rosa Diaz"}, {"email", "rosa@example.com"}, {"role", "site engineer"}}),
                            control));

    // Opened on the project screen, which shows that it opens while the
    // project's meetings are on their way.
    runTask(api.requestData(QStringLiteral("/__local/failures"), "POST",
                            KestraneFoundation::serializeJSON(Json{
                                {"method", "GET"},
                                {"path", (QStringLiteral("/api/v3/projects/") + projectID + QStringLiteral("/artifacts")).toStdString()},
                                {"hold", true}}),
                            control));
    KestraneMac::ProjectWorkspace screen(model, {.assistant = &shell.graph().assistant(), .phone = &shell.graph().phone()});
    screen.resize(1100, 720);
    model.openProject(projectID);
    screen.show();
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return model.isLoadingProject(); }));
    EXPECT_TRUE(KestraneTestSupport::screenShows(screen, QStringLiteral("project.opening")));
    EXPECT_FALSE(KestraneTestSupport::screenShows(screen, QStringLiteral("project.meetings")));
    // Released once the held request has reached the service.
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        const Json released = KestraneFoundation::parseJSON(
            runTask(api.requestData(QStringLiteral("/__local/failures/release"), "POST", QByteArrayLiteral("{}"), control)));
        return released.value("released", 0) > 0;
    }));
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return model.projectMembers().size() == 3 && !model.isLoadingProject(); }));
    EXPECT_FALSE(KestraneTestSupport::screenShows(screen, QStringLiteral("project.opening")));
    EXPECT_TRUE(KestraneTestSupport::screenShows(screen, QStringLiteral("project.meetings")));
    EXPECT_EQ(KestraneTestSupport::screenChild<QLabel>(screen, QStringLiteral("project.title"))->text(),
              QStringLiteral("North Yard Renovation"));
    EXPECT_TRUE(KestraneTestSupport::screenShows(screen, QStringLiteral("project.meetings.empty")));

    // The meeting added from the sheet is in the project and selected.
    QTest::mouseClick(KestraneTestSupport::screenChild<QAbstractButton>(screen, QStringLiteral("project.addMeeting")), Qt::LeftButton);
    QPointer<KestraneMac::ProjectMeetingAssignmentSheet> sheet = screen.meetingAssignment();
    ASSERT_TRUE(sheet);
    // The sheet's list makes its rows once it has been laid out.
    KestraneMac::ProjectArtifactRow* row = nullptr;
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        row = sheet ? sheet->findChild<KestraneMac::ProjectArtifactRow*>(QStringLiteral("projectAssignment.row.") + noteID) : nullptr;
        return row != nullptr;
    }));
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return sheet.isNull() || !sheet->isVisible(); }));
    EXPECT_FALSE(model.assigningProjectArtifactID());
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return model.selectedItemID() == noteID; }));
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        return KestraneTestSupport::screenChild<KestraneMac::ProjectArtifactRow>(screen, QStringLiteral("project.meeting.") + noteID);
    }));
    EXPECT_TRUE(KestraneTestSupport::screenChild<KestraneMac::ProjectArtifactRow>(screen, QStringLiteral("project.meeting.") + noteID)
                    ->content()
                    .isSelected);
    KestraneTestSupport::saveScreenImage(screen, QStringLiteral("project-end-to-end.png"));

    // Its task, read with the project again, ticked in the Tasks tab.
    runTask(model.loadSelectedProject());
    ASSERT_EQ(model.projectTasks().size(), 1u);
    screen.setSelectedTab(KestraneMac::ProjectWorkspaceTab::tasks);
    const QString taskID = model.projectTasks().front().taskId;
    auto* task = KestraneTestSupport::screenChild(screen, QStringLiteral("project.task.") + taskID);
    ASSERT_TRUE(task);
    QTest::mouseClick(task->findChild<QToolButton*>(QStringLiteral("project.task.toggle")), Qt::LeftButton);
    EXPECT_TRUE(model.projectTasks().front().completed);
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        const auto listed = runTask(api.listProjectTasks(projectID));
        return listed.size() == 1 && listed.front().completed;
    }));

    // Its people, the added one with a capitalised role.
    screen.setSelectedTab(KestraneMac::ProjectWorkspaceTab::people);
    QStringList roles;
    for (QLabel* role : screen.findChildren<QLabel*>(QStringLiteral("project.member.role")))
        roles << role->text();
    EXPECT_EQ(roles, (QStringList{"Owner", "Member", "Site Engineer"}));

    // Asking about the project leaves the conversation the assistant held for
    // an empty new chat, shown in the assistant workspace.
    KestraneMac::AssistantModel& assistant = shell.graph().assistant();
    runTask(assistant.send(QStringLiteral("hello there"), KestraneMacTests::newIdempotencyKey()));
    ASSERT_TRUE(assistant.selectedThreadID().has_value());
    ASSERT_FALSE(assistant.entries().empty());
    QTest::mouseClick(KestraneTestSupport::screenChild<QAbstractButton>(screen, QStringLiteral("project.ask")), Qt::LeftButton);
    EXPECT_FALSE(assistant.selectedThreadID().has_value());
    EXPECT_TRUE(assistant.entries().empty());
    EXPECT_EQ(model.destination(), KestraneMac::DesktopDestination::assistant);

    runTask(model.logout());
}
