// The Files & sources sheet against a real lifecycle controller and document
// controllers, driven by object name.
#include "DocumentSourceViewsTestSupport.h"

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentLinkedSourcesList.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSheetStack.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceSheet.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourcesView.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDesignSystem/KestraneAlert.h>

#include <KestraneFoundation/UUIDText.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace KestraneDocumentsViews;
using namespace DocumentSourceViewsTestSupport;
using KestraneDocuments::CaptureLifecycleCommand;
using KestraneDocuments::CaptureLifecycleController;
using KestraneDocuments::DocumentFailure;
using KestraneDocuments::RecordingPlaybackPermission;
using KestraneDocuments::RecordingPlaybackResponse;
using KestraneDocuments::RecordingSessionResponse;

namespace {

// A capture with two inputs and two recording sessions, already loaded when the constructor ends.
// Member order matters: capture is declared before lifecycle, which is built from it. The scripted
// answers hold this, so the fixture has to stay where it was built.
struct SourcesViewFixture {
    QUuid capture = QUuid::createUuid();
    DocumentEvidenceViewsTestSupport::PhotoDocumentFixture document;
    LifecycleViewFixture lifecycle{true, capture};
    QUuid linked = QUuid::createUuid();
    QUuid unlinked = QUuid::createUuid();
    QUuid processed = QUuid::createUuid();
    QUuid processing = QUuid::createUuid();

    SourcesViewFixture()
    {
        // Both answers must be in place before read() below asks for them. The input made with
        // false as its last argument is the one the sheet must leave out of its linked list.
        lifecycle.api->inputsAnswer = [this] {
            auto input = KestraneDocumentsTests::inputDescriptor(linked, QUuid::createUuid().toString(QUuid::WithoutBraces), 1);
            input.title = QStringLiteral("Morning walk");
            return std::vector{input, KestraneDocumentsTests::inputDescriptor(unlinked, QStringLiteral("gone"), 1, false)};
        };
        // One session is assembled and has nothing wrong. The other has a failure reason and a
        // date that cannot be parsed, so its row has to manage without a date and offer a retry.
        lifecycle.api->sessionsAnswer = [this] {
            auto done = KestraneDocumentsTests::sessionResponse(capture, processed);
            done.assemblyComplete = true;
            auto running = KestraneDocumentsTests::sessionResponse(capture, processing, QStringLiteral("client-2"));
            running.recordedAt = QStringLiteral("not a date");
            running.failureReason = QStringLiteral("assembly_failed");
            return std::vector{done, running};
        };
        // Reading finishes through the event loop, hence the wait for both sessions. EXPECT is
        // used because a constructor cannot hold gtest's ASSERT macros, so a timeout is recorded
        // and the test still goes on.
        lifecycle.read();
        EXPECT_TRUE(QTest::qWaitFor([&] { return lifecycle.lifecycle->sessions().size() == 2; }, 30000));
    }

    // Each call gives fresh inputs on the same two controllers, so several sheets in one test
    // share their state. With links false, linkSource stays empty. Otherwise it captures this
    // fixture, which must outlive the view.
    DocumentSourcesView::Inputs inputs(bool canManage = false, bool links = true)
    {
        DocumentSourcesView::Inputs in;
        in.lifecycle = lifecycle.lifecycle;
        in.document = document.controller;
        in.canManageSources = canManage;
        if (links)
            in.linkSource = [this] { ++linkRequests; };
        return in;
    }

    int linkRequests = 0;
};

// A context of one transcript passage.
KestraneDocuments::DocumentSourceContext transcriptContext()
{
    // The id is new on each call, so a test has to build the row name from the same context that
    // it gives to the sheet.
    KestraneDocuments::DocumentEvidence evidence;
    evidence.id = QUuid::createUuid();
    evidence.locator.sourceKind = KestraneDocuments::DocumentSourceKind::transcript;
    evidence.locator.sourceRevision = 1;
    KestraneDocuments::DocumentSourceContext context;
    context.evidence = {evidence};
    return context;
}

// Rows are named after the session id in upper case. The result is null when the sheet has no row
// for that session.
QWidget* recordingRow(const QWidget& view, const QUuid& session)
{
    return view.findChild<QWidget*>("document.recording." + KestraneFoundation::upperUUIDString(session));
}

// Only for a session whose row is on the sheet, since neither the row nor its label is checked for
// null.
QString recordingStatus(const QWidget& view, const QUuid& session)
{
    return recordingRow(view, session)->findChild<QLabel*>("document.recording.status")->text();
}

void settleSources(DocumentSourcesView& view)
{
    // Lifecycle changes redraw on the next turn of the loop.
    QTest::qWait(0);
    // A second pass handles events that the redraw itself has posted.
    QCoreApplication::processEvents();
    (void)view;
}

} // namespace

TEST(DocumentSourcesView, WholeArtifactListsLinkedNotesRecordingsAndFailures)
{
    SourcesViewFixture f;
    DocumentEnvironment environment;
    // A fixed zone keeps the clock time checked below from following the zone of the machine that
    // runs the test.
    environment.documentTimeZone = QTimeZone("UTC");
    DocumentSourcesView view(environment, f.inputs(true));
    // Only active inputs are linked.
    ASSERT_TRUE(view.linkedSources());
    // row() is looked up by the input's id and gives null for an input that is not listed.
    EXPECT_TRUE(view.linkedSources()->row(f.linked));
    EXPECT_FALSE(view.linkedSources()->row(f.unlinked));
    QTest::mouseClick(view.findChild<QAbstractButton*>("document.sources.link"), Qt::LeftButton);
    EXPECT_EQ(f.linkRequests, 1);

    // Recordings: a date and the status word, or the word alone; retry and play.
    EXPECT_TRUE(recordingStatus(view, f.processed).endsWith(QString::fromUtf8(" · Processed")))
        << recordingStatus(view, f.processed).toStdString();
    EXPECT_TRUE(recordingStatus(view, f.processed).contains(QStringLiteral("12:00")));
    // The whole text is compared here: with a date that cannot be parsed, neither a date nor the
    // separator may remain in front of the word.
    EXPECT_EQ(recordingStatus(view, f.processing), "Still processing");
    EXPECT_FALSE(recordingRow(view, f.processing)->findChild<QWidget*>("document.recording.play"));
    // Retry and play exclude each other in this data: the failed session has only retry, the
    // assembled one only play.
    auto* retry = recordingRow(view, f.processing)->findChild<QAbstractButton*>("document.recording.retry");
    ASSERT_TRUE(retry);
    EXPECT_FALSE(recordingRow(view, f.processed)->findChild<QWidget*>("document.recording.retry"));
    auto* play = recordingRow(view, f.processed)->findChild<QAbstractButton*>("document.recording.play");
    ASSERT_TRUE(play);
    EXPECT_EQ(play->accessibleName(), "Play recording");
    EXPECT_TRUE(play->isEnabled());

    // While a recording loads, that row shows progress and no play is offered.
    f.lifecycle.lifecycle->setLoadingPlaybackSessionID(f.processed);
    settleSources(view);
    EXPECT_TRUE(recordingRow(view, f.processed)->findChild<QWidget*>("document.recording.loading"));
    f.lifecycle.lifecycle->setLoadingPlaybackSessionID(f.processing);
    settleSources(view);
    // Another session is loading now, so the play button of this row stays in place but is
    // disabled. Above, when the row's own session was loading, it showed the progress widget.
    EXPECT_FALSE(recordingRow(view, f.processed)->findChild<QAbstractButton*>("document.recording.play")->isEnabled());
    // Loading ends before the failure is set, so the message is checked with no row in progress.
    f.lifecycle.lifecycle->setLoadingPlaybackSessionID(std::nullopt);
    f.lifecycle.lifecycle->setPlaybackFailure(DocumentFailure::offline);
    settleSources(view);
    EXPECT_EQ(view.findChild<QLabel*>("document.sources.playback-failure")->text(), "Reconnect to play this recording.");

    // Playback not permitted: no play control at all.
    f.lifecycle.permission = RecordingPlaybackPermission{false, 1};
    // The fixture's permission was swapped without any announcement. Clearing the failure is the
    // lifecycle change that makes the sheet redraw and read the new permission.
    f.lifecycle.lifecycle->setPlaybackFailure(std::nullopt);
    settleSources(view);
    EXPECT_FALSE(recordingRow(view, f.processed)->findChild<QWidget*>("document.recording.play"));
}

// canManageSources is true here and only linkSource is empty, so the missing callback alone takes
// away both the link button and the entries of the row's menu.
TEST(DocumentSourcesView, WithoutTheLinkActionOrTheEditRightNothingIsManaged)
{
    SourcesViewFixture f;
    DocumentSourcesView noLink(DocumentEnvironment(), f.inputs(true, false));
    EXPECT_FALSE(noLink.findChild<QWidget*>("document.sources.link"));
    // contextMenu() hands the menu to the caller, and the unique_ptr deletes it after the check.
    EXPECT_TRUE(std::unique_ptr<QMenu>(noLink.linkedSources()->contextMenu(f.linked))->isEmpty());
}

// Runs the question twice on one lifecycle: the first pass cancels, the second confirms. The order
// matters, because the confirmed pass needs the link that the cancelled one left alone.
TEST(DocumentSourcesView, UnlinkAsksFirstAndGoesThroughTheOutbox)
{
    SourcesViewFixture f;
    for (const bool canManage : {true, false}) {
        DocumentSourcesView view(DocumentEnvironment(), f.inputs(canManage));
        view.show();
        std::unique_ptr<QMenu> menu(view.linkedSources()->contextMenu(f.linked));
        // Triggering the entry only opens the confirmation. No command is sent until one of its
        // buttons is clicked.
        menu->actions()[0]->trigger();
        ASSERT_TRUE(view.unlinkConfirmation());
        // excluding() holds the input in question while the confirmation is open, and is empty
        // again after either answer.
        EXPECT_EQ(view.excluding()->id, f.linked);
        EXPECT_EQ(view.unlinkConfirmation()->text(), "Unlink this source?");
        EXPECT_EQ(view.unlinkConfirmation()->informativeText(),
                  canManage ? "Generated values that depend on this source will be checked again. Your edits and past publications stay."
                            : "This note updates without it. Your edits and past publications stay.");
        if (canManage) {
            // Cancel unlinks nothing.
            QTest::mouseClick(view.unlinkConfirmation()->findChild<QPushButton*>("document.sources.unlink-cancel"), Qt::LeftButton);
            // The confirmation goes away through the event loop, so its end is waited for and not
            // checked at once.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !view.unlinkConfirmation(); }, 30000));
            EXPECT_FALSE(view.excluding());
            continue;
        }
        QTest::mouseClick(view.unlinkConfirmation()->findChild<QPushButton*>("document.sources.unlink"), Qt::LeftButton);
        // Exactly one exclude command may exist after both passes. Had the cancelled pass sent one
        // too, the count would reach 2 and this wait would run out.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const auto kinds = f.lifecycle.sentKinds();
            return std::count(kinds.begin(), kinds.end(), CaptureLifecycleCommand::Kind::excludeInput) == 1;
        }, 30000));
        // as<>() is checked for null before use, so a last command of another kind fails the test
        // here and is not read as an exclusion.
        const auto* exclude = f.lifecycle.api->sent.back().as<CaptureLifecycleCommand::ExcludeInput>();
        ASSERT_TRUE(exclude);
        EXPECT_EQ(exclude->linkID, f.linked);
        EXPECT_FALSE(view.excluding());
    }
}

// Uses present(), which wraps the view in a sheet frame, because the window title and the closing
// belong to that frame.
TEST(DocumentSourcesView, InspectionClosesTheSheetAndEarlierNotesOpenAsAPage)
{
    SourcesViewFixture f;
    // A second document controller serves as the earlier notes. The last checks look at
    // f.document, which shows that a linked note is inspected in the main document and not in this
    // one.
    DocumentEvidenceViewsTestSupport::PhotoDocumentFixture notes;
    auto inputs = f.inputs();
    inputs.historicalNotes = notes.controller;
    KestraneSheetFrame* sheet = DocumentSourcesView::present(DocumentEnvironment(), inputs, nullptr);
    // The frame is deleted once it has closed, which turns this guard null. After that neither
    // sheet nor view may be touched, so the remaining checks use only the fixture.
    QPointer<KestraneSheetFrame> guard(sheet);
    auto* view = sheet->findChild<DocumentSourcesView*>();
    EXPECT_EQ(sheet->closeButton()->objectName(), "document.sources.close");

    // Earlier live notes push a page titled after them, and back.
    QTest::mouseClick(view->findChild<QAbstractButton*>("document.capture-history"), Qt::LeftButton);
    // The root page counts as one, so a depth of 2 means that a single page was pushed. The
    // frame's title follows the page on top.
    EXPECT_EQ(view->pages()->depth(), 2);
    EXPECT_EQ(sheet->windowTitle(), "Earlier live notes");
    QTest::mouseClick(view->pages()->backButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->windowTitle(), "Files & sources");

    // A linked note is inspected in the document, and the sheet closes.
    QTest::mouseClick(view->linkedSources()->row(f.linked), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guard; }, 30000));
    // The source is set on the controller in its own time, apart from the closing of the sheet, so
    // it gets a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.document.controller->source().has_value(); }, 30000));
    EXPECT_EQ(f.document.controller->source()->locator.sourceKind, KestraneDocuments::DocumentSourceKind::artifactSnapshot);
}

TEST(DocumentSourcesView, PermissionChangesReachTheControllerAndPlayersFollowIt)
{
    SourcesViewFixture f;
    ScriptedMediaEngines engines;
    DocumentEnvironment environment;
    // The scripted factory replaces real media playback and records the engines it makes, so the
    // test can read which address the player was given.
    environment.documentMediaEngine = engines.factory();
    QWidget host;
    host.show();
    auto* view = new DocumentSourcesView(environment, f.inputs(), &host);
    // The controller's recording playback opens the player over the sheet.
    RecordingPlaybackResponse playback;
    playback.recordingSessionId = f.processed;
    playback.url = QUrl(QStringLiteral("http://127.0.0.1:9/media/recordings/a.m4a"));
    f.lifecycle.lifecycle->setRecordingPlayback(playback);
    // Checked without a wait: the player has to be there as soon as setRecordingPlayback()
    // returns.
    ASSERT_TRUE(view->playerSheet());
    EXPECT_EQ(view->playerSheet()->windowTitle(), "Recording");
    ASSERT_EQ(engines.made.size(), 1u);
    EXPECT_EQ(engines.made[0]->url, playback.url);

    // The same permission: nothing happens; a new one reaches the controller,
    // which ends the playback, and the player closes.
    view->playbackPermissionMayHaveChanged();
    EXPECT_TRUE(f.lifecycle.lifecycle->recordingPlayback());
    // Playback is still allowed by this value. It ends all the same, because any permission that
    // differs from the last known one ends it.
    f.lifecycle.permission = RecordingPlaybackPermission{true, 7};
    view->playbackPermissionMayHaveChanged();
    EXPECT_FALSE(f.lifecycle.lifecycle->recordingPlayback());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->playerSheet(); }, 30000));

    // Closing a player the user opened ends the controller's playback.
    f.lifecycle.lifecycle->setRecordingPlayback(playback);
    // The first player is gone, so the same playback set again has to open a new one.
    ASSERT_TRUE(view->playerSheet());
    QTest::mouseClick(view->playerSheet()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.lifecycle.lifecycle->recordingPlayback(); }, 30000));
    delete view;
}

TEST(DocumentSourcesView, AScopedSheetShowsOnlyItsSources)
{
    SourcesViewFixture f;
    const KestraneDocuments::DocumentSourceContext context = transcriptContext();
    // A reference into context, which therefore has to live as long as the test uses it.
    const KestraneDocuments::DocumentEvidence& evidence = context.evidence.front();
    auto inputs = f.inputs(true);
    inputs.context = context;
    DocumentSourcesView view(DocumentEnvironment(), inputs);
    EXPECT_TRUE(view.findChild<QWidget*>("document.source." + KestraneFoundation::upperUUIDString(evidence.id)));
    // A scoped sheet builds neither the linked list nor the recordings block, so linkedSources()
    // is null although the lifecycle has an active input.
    EXPECT_FALSE(view.linkedSources());
    EXPECT_FALSE(view.findChild<QWidget*>("document.sources.recordings"));

    // A source chosen inside the sheet opens as a page of it.
    view.select(context);
    EXPECT_EQ(view.pages()->depth(), 2);
}

namespace {

// Counts the recordings blocks put on a sheet's root page: one per redraw.
struct RedrawCounter : QObject {
    int redraws = 0;
    // Returns false so that the watched page still gets each event.
    bool eventFilter(QObject*, QEvent* event) override
    {
        // ChildAdded arrives while the child gets its parent, so a block is counted only if it
        // already has its object name by then.
        if (event->type() == QEvent::ChildAdded)
            if (auto* child = static_cast<QChildEvent*>(event)->child();
                child->objectName() == QStringLiteral("document.sources.recordings"))
                ++redraws;
        return false;
    }
};

// Null when the row is missing, has no play button or hides it. isVisibleTo(row) asks about the
// button within its row, so the answer does not depend on the window being on screen.
QAbstractButton* playButton(const QWidget& view, const QUuid& session)
{
    QWidget* row = recordingRow(view, session);
    auto* play = row ? row->findChild<QAbstractButton*>("document.recording.play") : nullptr;
    return play && play->isVisibleTo(row) ? play : nullptr;
}

} // namespace

TEST(DocumentSourcesView, PlayRecordingFollowsTheSettingAsTheControllerAnnouncesIt)
{
    SourcesViewFixture f;
    // Set before the view is built, so its first rows are made without a play button.
    f.lifecycle.permission = RecordingPlaybackPermission{false, 1};
    QWidget host;
    host.show();
    auto* view = new DocumentSourcesView(DocumentEnvironment(), f.inputs(), &host);
    view->show();
    EXPECT_FALSE(playButton(*view, f.processed));
    RedrawCounter counter;
    // Installed after the view has built its first rows, so that first block is not counted as a
    // redraw.
    view->findChild<QWidget*>("document.sources.root")->installEventFilter(&counter);
    QSignalSpy announced(f.lifecycle.lifecycle.get(), &CaptureLifecycleController::playbackPermissionChanged);

    // Both passes also change the second value, so each is a new permission to the controller:
    // {false, 1}, then {true, 2}, then {false, 3}.
    for (const RecordingPlaybackPermission permission : {RecordingPlaybackPermission{true, 2}, RecordingPlaybackPermission{false, 3}}) {
        SCOPED_TRACE(permission.allowed ? "turned on" : "turned off");
        // What the document domain does when the setting changes.
        f.lifecycle.permission = permission;
        f.lifecycle.lifecycle->recordingPlaybackPermissionChanged();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(playButton(*view, f.processed)) == permission.allowed; }, 30000));
        // The button may already be right after the first redraw. These extra turns give a second
        // announcement or redraw time to show up before the counts are compared.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(announced.count(), 1) << "the sheet does not tell the controller once more";
        EXPECT_EQ(counter.redraws, 1) << "one redraw";
        // Both counts start from zero again, so each pass is held to one announcement and one
        // redraw of its own.
        announced.clear();
        counter.redraws = 0;
    }
    delete view;
}

TEST(DocumentSourcesView, AScopedSheetKeepsItsRowsAndNoSheetEndsThePlaybackAsItOpens)
{
    SourcesViewFixture f;
    ScriptedMediaEngines engines;
    DocumentEnvironment environment;
    environment.documentMediaEngine = engines.factory();
    RecordingPlaybackResponse playback;
    playback.recordingSessionId = f.processed;
    playback.url = QUrl(QStringLiteral("http://127.0.0.1:9/media/recordings/a.m4a"));
    const KestraneDocuments::DocumentSourceContext context = transcriptContext();
    const KestraneDocuments::DocumentEvidence& evidence = context.evidence.front();
    for (const bool scoped : {true, false}) {
        SCOPED_TRACE(scoped ? "scoped to a source" : "the whole capture");
        // Playing when the sheet opens; a sheet that goes ends it.
        f.lifecycle.lifecycle->setRecordingPlayback(playback);
        auto inputs = f.inputs();
        if (scoped)
            inputs.context = context;
        DocumentSourcesView view(environment, inputs);
        view.show();
        EXPECT_TRUE(f.lifecycle.lifecycle->recordingPlayback()) << "opening ends no playback";
        // The whole-capture sheet is only checked for leaving the playback alone as it opens. Its
        // rows may be rebuilt on lifecycle changes, so the rest does not apply to it.
        if (!scoped)
            continue;
        // The pointer turns null if this widget is deleted, which tells a kept row from a rebuilt
        // one with the same name.
        QPointer<QWidget> row = view.findChild<QWidget*>("document.source." + KestraneFoundation::upperUUIDString(evidence.id));
        ASSERT_TRUE(row);
        // The lifecycle moves on: offline, then back.
        KestraneTestSupport::runTask(f.lifecycle.lifecycle->connectivity(false, true));
        KestraneTestSupport::runTask(f.lifecycle.lifecycle->connectivity(true, true));
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        // processEvents() leaves widgets given to deleteLater() waiting. Without this delivery a
        // discarded row would still look alive in the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(row) << "the scoped rows stay as they are";
        EXPECT_EQ(view.findChild<QWidget*>("document.source." + KestraneFoundation::upperUUIDString(evidence.id)), row.data());
    }
}
