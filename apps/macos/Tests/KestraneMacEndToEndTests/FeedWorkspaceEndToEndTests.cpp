// The notes feed workspace in the application as main() builds it, against the
// built local service with its sample notes: a first sign-in lists them, one
// opens in the detail pane, and the service's search finds one by its summary.
#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/ShellTestSupport.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Documents/ArtifactQueryController.h>
#include <KestraneMac/Shell/KestraneAppDelegate.h>
#include <KestraneMac/Shell/KestraneApplicationGraph.h>
#include <KestraneMac/Shell/KestraneApplicationShell.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailView.h>
#include <KestraneMac/Views/DesktopShell/FeedWorkspace.h>

#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QStringList feedEndToEndTitles(KestraneMac::FeedColumn& column)
{
    column.renderNow();
    QStringList titles;
    for (const auto& item : column.items())
        titles << (item.artifact() ? item.artifact()->title : item.pendingCapture()->title);
    return titles;
}

} // namespace

TEST(FeedWorkspaceEndToEnd, AFirstSignInListsTheSampleNotesOpensOneAndSearchesTheService)
{
    KestraneTestSupport::TemporaryFolder data;
    auto service = KestraneMacTests::localService(data.path());
    service->setExtraArguments({QStringLiteral("--living-captures"), QStringLiteral("off"), QStringLiteral("--sample-notes"),
                                QStringLiteral("on")});
    ASSERT_TRUE(service->start());
    ShellTestSupport::ShellTestRig rig(QStringLiteral("feed-workspace"), QStringLiteral("Feed Workspace Test Mic"));
    KestraneMac::KestraneApplicationShell shell(
        rig.options(service->url(), QStringLiteral("com.kestrane.mac.test.feed-workspace")));
    ASSERT_TRUE(ShellTestSupport::ShellTestRig::launchSignedIn(shell, service->initialPassword()));
    KestraneMac::MacAppModel& model = shell.model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.documentDomain() && model.documentDomain()->accountID(); }, 15000));
    ASSERT_FALSE(model.livingCapturesEnabled());

    KestraneMac::FeedWorkspace workspace(model);
    workspace.resize(1100, 800);
    workspace.show();
    auto* column = qobject_cast<KestraneMac::FeedColumn*>(workspace.column());
    ASSERT_TRUE(column);
    // Newest first; the library document is a note of the feed too.
    const QStringList sample{"Site walk with Dana", "Concrete pour checklist", "Call with Priya Raman",
                             "North yard site plan.txt"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return feedEndToEndTitles(*column) == sample; }, 15000))
        << feedEndToEndTitles(*column).join(", ").toStdString();

    // The processed walk opens in the detail pane with its page.
    const QString walk = column->items().front().id();
    auto* row = workspace.findChild<QAbstractButton*>(QStringLiteral("feed.row.") + walk);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row && row->isVisible() && !row->size().isEmpty(); }, 15000));
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(model.selectedItemID(), walk);
    auto* detail = qobject_cast<KestraneMac::ArtifactDetailView*>(workspace.detailPane());
    ASSERT_TRUE(detail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->route() == KestraneMac::ArtifactDetailView::Route::remote; }, 15000));

    // The service's search finds the call by words of its summary only.
    QTest::keyClicks(workspace.findChild<QLineEdit*>(QStringLiteral("feed.search")), QStringLiteral("lift plan"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return column->search() && !column->search()->loading() && !column->search()->isCached()
            && feedEndToEndTitles(*column) == QStringList{"Call with Priya Raman"};
    }, 15000)) << feedEndToEndTitles(*column).join(", ").toStdString();
}
