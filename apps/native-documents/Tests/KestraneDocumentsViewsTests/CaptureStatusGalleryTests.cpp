/*
 * Draws the capture status views in chosen states and saves each picture as a PNG beside the test
 * program, for a person to look at. Nothing compares the pictures; the test fails only when a view
 * doesn't appear, a widget isn't found, an update doesn't arrive or a file can't be written. Most
 * scenes get a host of their own, while the last one walks a single disclosure from its closed
 * label through its sheet to stale data, so its steps must stay in order. A held clock and fixed
 * task dates keep times steady between runs.
 */
#include "CaptureStatusTestSupport.h"

#include <KestraneDocumentsViews/CaptureStatus/CaptureListeningCanvas.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureMissingDock.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskDisclosure.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskMark.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTasksSheet.h>
#include <KestraneDocumentsViews/CaptureStatus/DocumentArtifactMissingFieldNavigator.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>

#include <iostream>

using namespace KestraneDocumentsViews;
using CaptureStatusTestSupport::task;
using KestraneDocuments::CaptureMissingField;
using KestraneDocuments::CaptureMissingSelection;
using KestraneDocuments::NotSentNoun;
using Status = KestraneDocuments::CaptureTask::Status;

namespace {

// Writes the widget at its current size to capture-status-, the name and .png, so "disclosure"
// becomes capture-status-disclosure.png. Names must differ within a run, or a later picture
// replaces an earlier one.
void saveCaptureStatusGallery(QWidget* widget, const QString& name)
{
    // Lets pending layout and state changes settle before the grab, which would otherwise catch
    // the view halfway.
    QCoreApplication::processEvents();
    QTest::qWait(20);
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("capture-status-") + name + ".png");
    // Not fatal, so one file that cannot be written doesn't stop the remaining pictures.
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    std::cout << "Gallery written to " << path.toStdString() << std::endl;
}

// IDs are random on each call, so a selection must take its ID from the same list that is
// published. For unsent rows the label holds the reason and the context names the observation,
// numbered from 1.
std::vector<CaptureMissingField> galleryMissingFields(bool notSent)
{
    std::vector<CaptureMissingField> fields;
    const char* labels[] = {"Weather conditions", "Crew on site", "Work completed today"};
    // The bound must match the number of labels above, which are indexed by i.
    for (int i = 0; i < 3; ++i) {
        fields.push_back({QUuid::createUuid(), notSent ? std::optional(QUuid::createUuid()) : std::nullopt, std::nullopt,
                          notSent ? QStringLiteral("The destination refused this row.") : QString::fromLatin1(labels[i]),
                          notSent ? QStringLiteral("Observation %1").arg(i + 1) : QStringLiteral("Daily log"), notSent,
                          NotSentNoun::observation});
    }
    return fields;
}

} // namespace

TEST(CaptureStatusGalleryTests, WritesTheCaptureStatusViewsInTheirStates)
{
    CaptureStatusTestSupport::HeldTimeline held(1000.25);
    // Moves the held clock to 12:01:05 UTC before any view is built, 65 seconds after the start of
    // the running task set up further down.
    held.clock.set(QDateTime(QDate(2026, 1, 1), QTime(12, 1, 5), Qt::UTC));
    const DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();

    // Marks at a square and a stretched size, and the status label's states.
    SheetKitTestSupport::ActiveHost pieces;
    pieces.resize(460, 420);
    auto* marks = new QWidget;
    auto* markRow = new QHBoxLayout(marks);
    for (const QSize size : {QSize(16, 16), QSize(24, 24), QSize(72, 72), QSize(96, 48)}) {
        // Only the mark 72 wide is built with the flag on, so the picture shows both settings. The
        // last size, 96 by 48, is not square and shows how the mark copes with a stretched box.
        auto* mark = new CaptureTaskMark(size.width() == 72);
        mark->setFixedSize(size);
        markRow->addWidget(mark);
    }
    // Takes up the spare width, which the layout would otherwise spread between the fixed-size
    // marks.
    markRow->addStretch(1);
    pieces.hold(marks);
    using Presentation = KestraneDocuments::CaptureTaskStatusPresentation;
    const QString ellipsis(QChar(0x2026));
    // The idle state has no messages and relies on the text given last; the other three bring
    // their own messages and pass an empty text.
    pieces.hold(new CaptureTaskStatusLabel(environment, {Presentation::State::idle, {}}, QStringLiteral("View tasks")));
    pieces.hold(new CaptureTaskStatusLabel(environment, {Presentation::State::running, {QStringLiteral("Finding related artifacts") + ellipsis, QStringLiteral("Reading notes") + ellipsis}}, {}));
    pieces.hold(new CaptureTaskStatusLabel(environment, {Presentation::State::waiting, {QStringLiteral("Waiting to continue") + ellipsis}}, {}));
    pieces.hold(new CaptureTaskStatusLabel(environment, {Presentation::State::unavailable, {QStringLiteral("Activity status unavailable")}}, {}));
    ASSERT_TRUE(pieces.showActive());
    saveCaptureStatusGallery(&pieces, QStringLiteral("marks-and-labels"));

    // The listening canvas, recording and not.
    for (const bool recording : {true, false}) {
        SheetKitTestSupport::ActiveHost canvasHost;
        canvasHost.hold(new CaptureListeningCanvas(environment, recording, [] {}));
        ASSERT_TRUE(canvasHost.showActive());
        saveCaptureStatusGallery(&canvasHost, recording ? QStringLiteral("canvas-recording") : QStringLiteral("canvas-ready"));
    }

    // The dock's faces over a page, through the navigator.
    const struct {
        const char* name;
        bool notSent;
        bool expanded;
    } docks[] = {{"dock-missing-collapsed", false, false}, {"dock-missing-expanded", false, true},
                 {"dock-not-sent-collapsed", true, false}, {"dock-not-sent-expanded", true, true}};
    // Covers both kinds of entry in both faces, with a new page each time so that no selection or
    // publication carries over.
    for (const auto& d : docks) {
        SheetKitTestSupport::ActiveHost page;
        page.resize(460, 240);
        auto* navigator = page.hold(new DocumentArtifactMissingFieldNavigator(environment));
        navigator->setContent(new QLabel(QStringLiteral("The document of the capture.")));
        auto fields = galleryMissingFields(d.notSent);
        // ID and place both point at the second of three entries, so an expanded island is drawn
        // at neither end of the list.
        CaptureMissingSelection selection{fields[1].id(), d.expanded, 1};
        auto presentation = std::make_shared<DocumentArtifactMissingDockPresentation>();
        presentation->fields = fields;
        presentation->selection = {[&] { return selection; }, [&](const CaptureMissingSelection& s) { selection = s; }};
        presentation->theme = environment.documentTheme;
        presentation->navigate = [](const CaptureMissingField&) {};
        // Does nothing when called, but its presence matters: without an edit action the button
        // for the current missing field is drawn disabled.
        presentation->edit = [](const CaptureMissingField&) {};
        QObject workspace;
        // Published before the page is shown, so the dock already takes part in the first layout.
        navigator->contentEnvironment().publish<DocumentArtifactMissingDockPreference>(&workspace, presentation);
        ASSERT_TRUE(page.showActive());
        saveCaptureStatusGallery(&page, QString::fromLatin1(d.name));
    }

    // The bottom bar with an accessory beside the dock.
    {
        SheetKitTestSupport::ActiveHost page;
        page.resize(460, 240);
        // The accessory ignores the expanded flag, as this scene shows only the collapsed dock.
        auto* bar = page.hold(new DocumentArtifactBottomBar(environment, 16, 10, [](bool) {
            return new QLabel(QStringLiteral("Accessory"));
        }));
        bar->setContent(new QLabel(QStringLiteral("The document of the capture.")));
        auto fields = galleryMissingFields(false);
        CaptureMissingSelection selection;
        // The navigate, edit and height callbacks stay unset, since nothing in this scene is
        // pressed or measured.
        auto presentation = std::make_shared<DocumentArtifactMissingDockPresentation>();
        presentation->fields = fields;
        presentation->selection = {[&] { return selection; }, [&](const CaptureMissingSelection& s) { selection = s; }};
        presentation->theme = environment.documentTheme;
        QObject workspace;
        bar->contentEnvironment().publish<DocumentArtifactMissingDockPreference>(&workspace, presentation);
        ASSERT_TRUE(page.showActive());
        saveCaptureStatusGallery(&page, QStringLiteral("bottom-bar"));
    }

    // The disclosure and its tasks sheet: summary, everything, details, stale.
    SheetKitTestSupport::ActiveHost host;
    host.resize(460, 720);
    CaptureStatusTestSupport::ScriptedActivity scripted;
    // Receives a plain pointer to the activity; the scripted object above remains its owner.
    auto* disclosure = host.hold(new CaptureTaskDisclosure(environment, scripted.activity.get(), true));
    host.hold(new QWidget);
    auto running = task(QStringLiteral("a"), Status::running, QStringLiteral("Finding related records"));
    running.startedAt = QDateTime(QDate(2026, 1, 1), QTime(12, 0, 0), Qt::UTC);
    running.requestedProviders = {QStringLiteral("procore"), QStringLiteral("google_gmail")};
    auto done = task(QStringLiteral("b"), Status::complete, QStringLiteral("Check the schedule"));
    // Runs from 11:58:00 to 11:59:05, also 65 seconds. This task has an objective, a result, a
    // detail and sources, so it is the one opened for the details picture.
    done.startedAt = QDateTime(QDate(2026, 1, 1), QTime(11, 58, 0), Qt::UTC);
    done.finishedAt = QDateTime(QDate(2026, 1, 1), QTime(11, 59, 5), Qt::UTC);
    done.objective = QStringLiteral("Compare today's work with the schedule");
    done.resultSummary = QStringLiteral("Two activities are behind.");
    done.resultDetail = QStringLiteral("Only the current phase was checked.");
    done.consumption = QStringLiteral("incorporated");
    // One source has a link and the other has none, so both forms appear in the details.
    done.sources = {{QStringLiteral("s1"), QStringLiteral("Schedule v4"), QStringLiteral("procore"),
                     QUrl(QStringLiteral("https://example.test/schedule"))},
                    {QStringLiteral("s2"), QStringLiteral("Site diary"), QStringLiteral("web"), std::nullopt}};
    auto failed = task(QStringLiteral("c"), Status::failed, QStringLiteral("Search the inbox"));
    failed.error = QStringLiteral("The mailbox is not connected.");
    // One task for each of four states. The poll returns only after the answer has been taken, so
    // the disclosure has its tasks before it is first shown.
    ASSERT_TRUE(scripted.poll(CaptureStatusTestSupport::snapshot({running, done, failed, task(QStringLiteral("d"), Status::waiting)})));
    ASSERT_TRUE(host.showActive());
    saveCaptureStatusGallery(&host, QStringLiteral("disclosure"));
    QTest::mouseClick(host.find<QAbstractButton>(QStringLiteral("capture.tasks")), Qt::LeftButton);
    ASSERT_TRUE(disclosure->tasksSheet());
    // The sheet is a window of its own, so it must be on screen before it can be drawn.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(disclosure->tasksSheet()));
    saveCaptureStatusGallery(disclosure->tasksSheet(), QStringLiteral("sheet-summary"));
    auto* sheet = qobject_cast<CaptureTasksSheet*>(disclosure->tasksSheet()->content());
    // The summary picture has to be taken before this, as the larger detent changes what the same
    // sheet shows.
    sheet->setDetent(CaptureTasksSheet::Detent::large);
    saveCaptureStatusGallery(disclosure->tasksSheet(), QStringLiteral("sheet-all"));
    auto* row = sheet->findChild<QAbstractButton*>(QStringLiteral("capture.tasks.row.b"));
    // The row may exist before it is laid out, and a click on a row without width would miss.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->width() > 0; }, 5000));
    QTest::mouseClick(row, Qt::LeftButton);
    saveCaptureStatusGallery(disclosure->tasksSheet(), QStringLiteral("sheet-details"));
    // Passing no answer makes the fetch fail while the details are open. The poll still succeeds,
    // because it waits for the poller's next pause and not for a good result.
    ASSERT_TRUE(scripted.poll(std::nullopt));
    auto* back = disclosure->tasksSheet()->findChild<QAbstractButton*>(QStringLiteral("capture.tasks.back"));
    ASSERT_TRUE(back);
    // Goes back to the list, so the last picture shows the earlier tasks after a failed update.
    QTest::mouseClick(back, Qt::LeftButton);
    saveCaptureStatusGallery(disclosure->tasksSheet(), QStringLiteral("sheet-stale"));
}
