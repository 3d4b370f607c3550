// A note's page as the application shows it, against the built local service
// with its sample notes: a task ticked in the page's Tasks card is ticked in
// the same page's Output document, and a task ticked in the document is
// ticked in the Tasks card.
#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/ShellTestSupport.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Shell/KestraneApplicationShell.h>
#include <KestraneMac/Shell/KestraneMainWindow.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailView.h>
#include <KestraneMac/Views/DesktopShell/DesktopShellView.h>
#include <KestraneMac/Views/DesktopShell/FeedWorkspace.h>

#include <KestraneDocumentsViews/DocumentFields/DocumentFieldView.h>

#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QAbstractButton>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using KestraneDocumentsViews::DocumentFieldView;

// The document row of a task, by its title, among the page's shown rows.
DocumentFieldView* documentTaskRow(QWidget& page, const QString& title)
{
    for (auto* field : page.findChildren<DocumentFieldView*>()) {
        if (field->inputs().label == title && field->isVisibleTo(&page)
            && field->inputs().definition.type == KestraneDocuments::DocumentComponentKind::checkbox)
            return field;
    }
    return nullptr;
}

std::optional<bool> documentTicked(QWidget& page, const QString& title)
{
    DocumentFieldView* row = documentTaskRow(page, title);
    return row ? row->inputs().value.data.boolValue() : std::nullopt;
}

std::optional<bool> cardTicked(KestraneMac::MacAppModel& model, const QString& title)
{
    for (const KestraneMac::KestraneTask& task : model.selectedDetailTasks()) {
        if (task.title == title)
            return task.completed;
    }
    return std::nullopt;
}

} // namespace

TEST(NotePageTasksEndToEnd, ATickInTheTasksCardReachesTheOutputDocumentAndBack)
{
    KestraneTestSupport::TemporaryFolder data;
    auto service = KestraneMacTests::localService(data.path());
    service->setExtraArguments({QStringLiteral("--living-captures"), QStringLiteral("on"), QStringLiteral("--sample-notes"),
                                QStringLiteral("on")});
    ASSERT_TRUE(service->start());
    ShellTestSupport::ShellTestRig rig(QStringLiteral("note-tasks"), QStringLiteral("Note Tasks Test Mic"));
    KestraneMac::KestraneApplicationShell shell(rig.options(service->url(), QStringLiteral("com.kestrane.mac.test.note-tasks")));
    ASSERT_TRUE(ShellTestSupport::ShellTestRig::launchSignedIn(shell, service->initialPassword()));
    KestraneMac::MacAppModel& model = shell.model();
    KestraneMac::KestraneMainWindow& window = shell.mainWindow();
    auto* shellView = qobject_cast<KestraneMac::DesktopShellView*>(window.rootView()->desktopShell());
    ASSERT_NE(shellView, nullptr);
    window.findChild<QAbstractButton*>(QStringLiteral("sidebar.destination.feed"))->click();
    QWidget* feed = shellView->workspace();
    QPointer<QAbstractButton> walkRow;
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        // With living captures the feed lists the notes in its own column.
        for (const auto& artifact : model.artifacts()) {
            if (artifact.title == QStringLiteral("Site walk with Dana"))
                walkRow = feed->findChild<QAbstractButton*>(QStringLiteral("livingFeed.row.") + artifact.artifactId);
        }
        return walkRow && walkRow->isVisibleTo(&window) && !walkRow->size().isEmpty();
    }));
    QTest::mouseClick(walkRow, Qt::LeftButton);
    QWidget* page = qobject_cast<KestraneMac::FeedWorkspace*>(feed)->detailPane();
    ASSERT_NE(page, nullptr);

    // The page shows both: the task in the Tasks card and in the Output.
    const QString braced = QStringLiteral("Brace the east formwork");
    const QString booked = QStringLiteral("Book the rebar inspection for Wednesday");
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        return cardTicked(model, braced) == false && documentTicked(*page, braced) == false
               && documentTicked(*page, booked) == false;
    }));
    QString bracedID;
    for (const KestraneMac::KestraneTask& task : model.selectedDetailTasks()) {
        if (task.title == braced)
            bracedID = task.taskId;
    }
    auto* toggle = page->findChild<QAbstractButton*>(QStringLiteral("assignedTasks.task.") + bracedID + QStringLiteral(".toggle"));
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    EXPECT_TRUE(ShellTestSupport::eventually([&] { return documentTicked(*page, braced) == true; }))
        << "the Output shows the task ticked in the Tasks card";
    EXPECT_EQ(cardTicked(model, braced), true);

    // Ticked in the document, the other task is ticked in the Tasks card.
    DocumentFieldView* row = documentTaskRow(*page, booked);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->rowButton());
    row->rowButton()->click();
    EXPECT_TRUE(ShellTestSupport::eventually([&] { return cardTicked(model, booked) == true; }))
        << "the Tasks card shows the task ticked in the Output";
    EXPECT_EQ(documentTicked(*page, braced), true);
    EXPECT_FALSE(model.alertMessage().has_value());
}
