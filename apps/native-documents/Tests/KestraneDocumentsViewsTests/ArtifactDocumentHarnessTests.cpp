/*
 * Drives the document harness as a user would and watches it from both sides. A host supplies the
 * two callbacks the harness needs, one giving a controller for a role and one building the
 * workspace widget, and records each call. The tests click the role buttons, show, hide or
 * minimize the window, then compare the visible text, the recorded calls and whether each
 * controller is asked for foreground work. The callbacks point back into the host, so it is
 * declared before the harness and destroyed after it.
 */
#include <KestraneDocumentsViews/DocumentHarness/ArtifactDocumentHarness.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include <map>
#include <vector>

namespace {

using namespace KestraneDocuments;
using KestraneDocumentsViews::ArtifactDocumentHarness;
using KestraneDocumentsViews::ArtifactDocumentWorkspaceOptions;

// Controllers of a repository that is never asked for anything: the harness
// only starts and cancels their foreground work.
struct HarnessHost {
    std::shared_ptr<ArtifactDocumentRepository> repository = std::make_shared<ArtifactDocumentRepository>(
        QStringLiteral("acc"), nullptr, nullptr, [](std::exception_ptr) { return DocumentFailure::storage; });
    // Keeps one controller per role, so asking again gives the same object and the tests can
    // compare identities.
    std::map<DocumentRole, std::shared_ptr<ArtifactDocumentController>> controllers;
    std::vector<DocumentRole> asked;
    bool liveNotesAvailable = true;
    // One entry for each workspace built, with the options the harness chose for it.
    std::vector<ArtifactDocumentWorkspaceOptions> workspaces;

    HarnessHost() { repository->invalidate(); }
    // Waits for each controller to stop while the host's repository still exists.
    ~HarnessHost()
    {
        for (auto& [role, controller] : controllers)
            KestraneTestSupport::runTask(controller->stop());
    }

    ArtifactDocumentHarness::ControllerSource source()
    {
        return [this](DocumentRole role) -> std::shared_ptr<ArtifactDocumentController> {
            // Recorded before the availability check, so a request that is refused counts as well.
            asked.push_back(role);
            if (role == DocumentRole::liveNotes && !liveNotesAvailable)
                return nullptr;
            // The reference writes a new controller straight into the map. A refused role has
            // returned before this point, so it leaves no empty slot on which the destructor would
            // call `stop`.
            auto& controller = controllers[role];
            if (!controller) {
                ArtifactDocumentController::Dependencies dependencies;
                dependencies.repository = repository;
                dependencies.classify = [](std::exception_ptr) { return DocumentFailure::storage; };
                controller = ArtifactDocumentController::create(DocumentAddress{QStringLiteral("a1"), role}, true, dependencies);
            }
            return controller;
        };
    }

    // A probe in place of the workspace: it shows which document it was given.
    ArtifactDocumentHarness::WorkspaceFactory workspace()
    {
        return [this](const ArtifactDocumentWorkspaceOptions& options) -> QWidget* {
            workspaces.push_back(options);
            // Created without a parent. The harness has to put it into its own widget tree, or
            // `harnessContent` would not find it.
            auto* probe = new QLabel(options.controller->address().role == DocumentRole::output ? QStringLiteral("probe output")
                                                                                                 : QStringLiteral("probe live notes"));
            probe->setObjectName(QStringLiteral("document.harness.workspace"));
            return probe;
        };
    }
};

// Reads what the harness shows, or an empty string if it shows neither widget. The workspace is
// looked up first, so after a switch to the notice the old probe must already have left the widget
// tree.
QString harnessContent(ArtifactDocumentHarness& harness)
{
    if (auto* probe = harness.findChild<QLabel*>(QStringLiteral("document.harness.workspace")))
        return probe->text();
    if (auto* unavailable = harness.findChild<QLabel*>(QStringLiteral("document.harness.unavailable")))
        return unavailable->text();
    return {};
}

TEST(ArtifactDocumentHarness, SwitchesDocumentsAndKeepsOnlyTheShownOneWorking)
{
    HarnessHost host;
    ArtifactDocumentHarness harness(nullptr, host.source(), host.workspace());
    // Until it is shown, the harness asks for no controller and displays the notice, although the
    // output button is already checked.
    EXPECT_EQ(harnessContent(harness), QStringLiteral("Document storage is unavailable."));
    EXPECT_TRUE(host.asked.empty());
    auto* output = harness.findChild<QAbstractButton*>(QStringLiteral("document.harness.output"));
    auto* liveNotes = harness.findChild<QAbstractButton*>(QStringLiteral("document.harness.liveNotes"));
    ASSERT_TRUE(output && liveNotes);
    EXPECT_TRUE(output->isChecked());

    harness.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness));
    EXPECT_EQ(host.asked, std::vector<DocumentRole>{DocumentRole::output});
    EXPECT_EQ(harnessContent(harness), QStringLiteral("probe output"));
    ASSERT_EQ(host.workspaces.size(), 1u);
    EXPECT_FALSE(host.workspaces[0].scrollable);
    EXPECT_TRUE(host.workspaces[0].showsToolbar);
    EXPECT_TRUE(host.workspaces[0].pinsStatus);
    // Empty because the harness was built with a null callback; the last test passes one and
    // expects it here.
    EXPECT_FALSE(host.workspaces[0].continueCapture);
    // Held separately so that the controller can still be questioned after the harness has moved
    // on to the other role.
    const auto outputController = host.controllers[DocumentRole::output];
    EXPECT_TRUE(outputController->isForegroundWorkRequested());

    QTest::mouseClick(liveNotes, Qt::LeftButton);
    EXPECT_TRUE(liveNotes->isChecked());
    EXPECT_EQ(host.asked, (std::vector<DocumentRole>{DocumentRole::output, DocumentRole::liveNotes}));
    EXPECT_EQ(harnessContent(harness), QStringLiteral("probe live notes"));
    const auto liveNotesController = host.controllers[DocumentRole::liveNotes];
    EXPECT_EQ(harness.controller(), liveNotesController);
    EXPECT_FALSE(outputController->isForegroundWorkRequested()) << "the document no longer shown stops working";
    EXPECT_TRUE(liveNotesController->isForegroundWorkRequested());

    // Hiding ends the foreground work but does not reset the role: the next show asks for live
    // notes, not for the default output.
    harness.hide();
    EXPECT_FALSE(liveNotesController->isForegroundWorkRequested());
    harness.show();
    // Coming back asks again for the current role.
    EXPECT_EQ(host.asked.back(), DocumentRole::liveNotes);
    // Output once and live notes twice. The source returns the cached controller, so the one
    // already held is the one that resumes.
    EXPECT_EQ(host.asked.size(), 3u);
    EXPECT_TRUE(liveNotesController->isForegroundWorkRequested());
    EXPECT_FALSE(outputController->isForegroundWorkRequested());
}

TEST(ArtifactDocumentHarness, KeepsWorkingWithoutTheFocusAndStopsWhileNoWindowIsOnScreen)
{
    HarnessHost host;
    ArtifactDocumentHarness harness(nullptr, host.source(), host.workspace());
    harness.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness));
    const auto controller = host.controllers[DocumentRole::output];
    ASSERT_TRUE(controller->isForegroundWorkRequested());

    // Another application takes the keyboard focus: the document stays on
    // screen beside it and keeps following changes.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->isForegroundWorkRequested());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);

    harness.showMinimized();
    // The window system may minimize and restore with a delay, so both changes are polled for up
    // to 10 s instead of being checked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isForegroundWorkRequested(); }, 10000));
    harness.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isForegroundWorkRequested(); }, 10000));
}

TEST(ArtifactDocumentHarness, UnavailableDocumentShowsTheNotice)
{
    HarnessHost host;
    host.liveNotesAvailable = false;
    bool continued = false;
    // The callback only sets a flag. It must arrive in the workspace options, yet stay uncalled
    // while documents are switched.
    ArtifactDocumentHarness harness([&continued] { continued = true; }, host.source(), host.workspace());
    harness.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness));
    ASSERT_EQ(host.workspaces.size(), 1u);
    ASSERT_TRUE(host.workspaces[0].continueCapture);
    QTest::mouseClick(harness.findChild<QAbstractButton*>(QStringLiteral("document.harness.liveNotes")), Qt::LeftButton);
    EXPECT_EQ(harnessContent(harness), QStringLiteral("Document storage is unavailable."));
    EXPECT_EQ(harness.controller(), nullptr);
    // A refused role must not leave the harness stuck: going back to output replaces the notice
    // with a workspace again.
    QTest::mouseClick(harness.findChild<QAbstractButton*>(QStringLiteral("document.harness.output")), Qt::LeftButton);
    EXPECT_EQ(harnessContent(harness), QStringLiteral("probe output"));
    EXPECT_FALSE(continued); // the harness itself never continues a capture

    // A fixed size keeps the two pictures below comparable. They are saved beside the test
    // program, and a failed save fails the test.
    harness.resize(420, 320);
    QCoreApplication::processEvents();
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("document-harness-output.png"));
    EXPECT_TRUE(harness.grab().save(path)) << path.toStdString();
    // Switches to the refused role once more, so that the second picture shows the notice.
    QTest::mouseClick(harness.findChild<QAbstractButton*>(QStringLiteral("document.harness.liveNotes")), Qt::LeftButton);
    QCoreApplication::processEvents();
    const QString unavailable =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("document-harness-unavailable.png"));
    EXPECT_TRUE(harness.grab().save(unavailable)) << unavailable.toStdString();
}

} // namespace
