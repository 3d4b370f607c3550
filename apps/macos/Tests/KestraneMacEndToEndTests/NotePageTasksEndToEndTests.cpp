// A note's page as the application shows it, against the built local service
// with its sample notes: a task ticked in the page's Tasks card is ticked in
// the same page's Output document, and a task ticked in the document is
// ticked in the Tasks card; the tick changes that row alone and leaves the
// page where the user had it.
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
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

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

// The geometries a widget is moved or resized to.
struct GeometryWatch final : QObject {
    explicit GeometryWatch(QWidget* watched) : watched(watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            changes.push_back(watched->geometry());
        return false;
    }
    QWidget* watched;
    std::vector<QRect> changes;
};

// Whether every layout under the root has been applied since it was last
// invalidated: an invalidated layout forgets its geometry until its queued
// pass lays its widget out again.
bool laidOut(QWidget& root)
{
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (widget->isVisible() && widget->layout() && widget->layout()->geometry() != widget->rect())
            return false;
    }
    return true;
}

// The shell signed in against the local service with its sample notes, on
// the page of "Site walk with Dana".
struct NotePage {
    KestraneTestSupport::TemporaryFolder data;
    std::unique_ptr<KestraneMacTests::LocalServiceProcess> service;
    std::optional<ShellTestSupport::ShellTestRig> rig;
    std::optional<KestraneMac::KestraneApplicationShell> shell;
    QWidget* page = nullptr;

    KestraneMac::MacAppModel& model() { return shell->model(); }

    // The id of the task of that title in the Tasks card.
    QString taskID(const QString& title)
    {
        for (const KestraneMac::KestraneTask& task : model().selectedDetailTasks()) {
            if (task.title == title)
                return task.taskId;
        }
        return {};
    }

    QAbstractButton* cardToggle(const QString& title)
    {
        return page->findChild<QAbstractButton*>(QStringLiteral("assignedTasks.task.") + taskID(title) + QStringLiteral(".toggle"));
    }
};

void openNotePage(NotePage& note, const QString& name)
{
    note.service = KestraneMacTests::localService(note.data.path());
    note.service->setExtraArguments({QStringLiteral("--living-captures"), QStringLiteral("on"), QStringLiteral("--sample-notes"),
                                     QStringLiteral("on")});
    ASSERT_TRUE(note.service->start());
    note.rig.emplace(name, QStringLiteral("Note Tasks Test Mic"));
    note.shell.emplace(note.rig->options(note.service->url(), QStringLiteral("com.kestrane.mac.test.") + name));
    ASSERT_TRUE(ShellTestSupport::ShellTestRig::launchSignedIn(*note.shell, note.service->initialPassword()));
    KestraneMac::MacAppModel& model = note.model();
    KestraneMac::KestraneMainWindow& window = note.shell->mainWindow();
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
    note.page = qobject_cast<KestraneMac::FeedWorkspace*>(feed)->detailPane();
    ASSERT_NE(note.page, nullptr);
}

} // namespace

TEST(NotePageTasksEndToEnd, ATickInTheTasksCardReachesTheOutputDocumentAndBack)
{
    NotePage note;
    ASSERT_NO_FATAL_FAILURE(openNotePage(note, QStringLiteral("note-tasks")));
    KestraneMac::MacAppModel& model = note.model();
    QWidget* page = note.page;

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

TEST(NotePageTasksEndToEnd, ATickInTheTasksCardChangesOnlyItsRowAndKeepsThePagesPlace)
{
    NotePage note;
    ASSERT_NO_FATAL_FAILURE(openNotePage(note, QStringLiteral("note-tasks-place")));
    QWidget& page = *note.page;
    const QString braced = QStringLiteral("Brace the east formwork");
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        return cardTicked(note.model(), braced) == false && documentTicked(page, braced) == false && note.cardToggle(braced);
    }));

    // The page as it is drawn, once the layout passes its loading queued have run.
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return laidOut(page); }));

    // The user has scrolled down to the Tasks card, under the Output.
    auto* scroll = page.findChild<QScrollArea*>(QStringLiteral("remoteArtifact.document"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return bar->maximum() > 0; })) << "the page is long enough to scroll";
    const int place = bar->maximum();
    bar->setValue(place);
    QWidget* card = page.findChild<QWidget*>(QStringLiteral("remoteArtifact.tasks"));
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return card->isVisible() && card->y() > 0; }));
    GeometryWatch cardMoves(card);
    std::vector<int> scrolledTo;
    QObject::connect(bar, &QScrollBar::valueChanged, bar, [&scrolledTo](int value) { scrolledTo.push_back(value); });

    // Every field of the Output as it stands, and the ticked row itself.
    struct Field {
        QString label;
        QPointer<DocumentFieldView> view;
        QRect geometry;
    };
    std::vector<Field> fields;
    for (auto* field : page.findChildren<DocumentFieldView*>()) {
        if (field->isVisibleTo(&page))
            fields.push_back({field->inputs().label, field, field->geometry()});
    }
    ASSERT_GT(fields.size(), 2u);
    QPointer<DocumentFieldView> tickedRow = documentTaskRow(page, braced);
    ASSERT_TRUE(tickedRow);

    QPointer<QAbstractButton> toggle = note.cardToggle(braced);
    toggle->click();
    EXPECT_EQ(cardMoves.changes, std::vector<QRect>()) << "the tick redraws its row alone: the page around the Tasks card stays";
    // The Output's new revision, with the task ticked, arrives from the
    // service; the layout passes it queued run before the page is looked at.
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return documentTicked(page, braced) == true; }))
        << "the Output shows the task ticked in the Tasks card";
    // The service's answer to the tick lands too, stamped with when it was done.
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        const auto& tasks = note.model().selectedDetailTasks();
        return std::ranges::any_of(tasks, [&](const auto& task) { return task.title == braced && task.completedAt; });
    }));
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return note.cardToggle(braced) && note.cardToggle(braced)->isVisible(); }));
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return laidOut(page); }));

    EXPECT_EQ(cardMoves.changes, std::vector<QRect>()) << "the revision changes one checkbox: the Tasks card below stays put";
    EXPECT_EQ(scrolledTo, std::vector<int>()) << "the page is never scrolled";
    EXPECT_EQ(bar->value(), place) << "the page stays where the user had it";
    EXPECT_EQ(documentTaskRow(page, braced), tickedRow.data()) << "the ticked row is updated in place";
    EXPECT_TRUE(toggle && note.cardToggle(braced) == toggle.data())
        << "the tick the user pressed stays, through the service's answer too";
    for (const Field& field : fields) {
        SCOPED_TRACE(field.label.toStdString());
        ASSERT_TRUE(field.view) << "the Output's fields are the same views";
        EXPECT_TRUE(field.view->isVisibleTo(&page));
        EXPECT_EQ(field.view->geometry(), field.geometry) << "and keep their place and size";
    }
    EXPECT_FALSE(note.model().alertMessage().has_value());
}
