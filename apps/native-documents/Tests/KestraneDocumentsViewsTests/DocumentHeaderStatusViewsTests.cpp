/*
 * Checks the header status view and the sync status button against real document controllers that
 * run over a scripted service and in-memory storage. HeaderDocument starts a controller and waits
 * for its first load to end, so a view built on it begins from a known state. The tests then read
 * the view's text and buttons, click them, and wait with controllerSettle for the effect, which
 * they see in the service's call counts or in the view itself.
 */
#include "CaptureStatusTestSupport.h"
#include "DocumentControllerTestSupport.h"

#include <KestraneDocumentsViews/DocumentWorkspace/DocumentHeaderStatusView.h>
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentPopover.h>
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentSyncStatusButton.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace KestraneDocuments;
using namespace KestraneDocumentsTests;
using KestraneDocumentsViews::DocumentHeaderStatusView;
using KestraneDocumentsViews::DocumentSyncStatusButton;
using HeaderStatusMode = DocumentHeaderStatusView::Mode;

namespace {

// One document over a service of its own, whose worker waits for the test
// before it retries.
struct HeaderDocument {
    DocumentAddress address;
    std::shared_ptr<ScriptedDocumentService> service = std::make_shared<ScriptedDocumentService>();
    std::shared_ptr<MemoryDocumentStorage> storage = std::make_shared<MemoryDocumentStorage>();
    ControllableSleeper sleeper;
    // Declared after the sleeper and the service, so it is destroyed before them.
    std::shared_ptr<ArtifactDocumentController> controller;

    HeaderDocument(DocumentRole role, std::optional<DocumentSnapshot> document, bool canEdit = true,
                   std::exception_ptr firstLoad = nullptr)
        : address{QStringLiteral("art-h"), role}
    {
        // Without a document the first read finds nothing, which the header reports as "Document
        // unavailable".
        if (document)
            service->documents[address] = *document;
        // Scripted before start(), because the first load is the one that has to fail.
        if (firstLoad)
            service->fail("document", firstLoad);
        auto repository = std::make_shared<ArtifactDocumentRepository>(
            QStringLiteral("acc"), service, storage, classifyTestError, KestraneFoundation::systemClock(),
            KestraneFoundation::systemUUIDSource(), [] { return 1.0; });
        ArtifactDocumentController::Dependencies dependencies;
        dependencies.repository = repository;
        dependencies.classify = classifyTestError;
        dependencies.sleep = sleeper.sleeper();
        controller = ArtifactDocumentController::create(address, canEdit, std::move(dependencies));
        controller->start();
        // A load counts as finished with either a document or a failure, so missing and offline
        // documents pass too. This is an EXPECT because GoogleTest's fatal assertions can't be
        // used in a constructor.
        EXPECT_TRUE(controllerSettle([&] { return !controller->loading() && (controller->projection().document || controller->failure()); }));
    }
    // Stopping is a task, so it is run here, while the members that the controller uses still
    // exist.
    ~HeaderDocument() { KestraneTestSupport::runTask(controller->stop()); }

    // Counts from the service's creation, so the first load is included and tests must compare
    // with an earlier count. The lookup adds a zero entry when nothing has been read.
    int reads() const { return service->calls["document"]; }
};

// The address matches the one HeaderDocument uses for the output role. Each HeaderDocument has its
// own service, so documents under the same address don't mix.
DocumentSnapshot headerSnapshot(DocumentGenerationStatus status = DocumentGenerationStatus::caughtUp, bool retryable = false)
{
    auto snapshot = controllerSnapshot(DocumentAddress{QStringLiteral("art-h"), DocumentRole::output}, 1, status);
    snapshot.generation.retryable = retryable;
    return snapshot;
}

// Returns an empty string both for a hidden view and for one that shows no text, so a test that
// must tell them apart checks isHidden() itself. The text can be a plain label or a clickable
// button under the same object name, and both are tried.
QString headerText(const DocumentHeaderStatusView& view)
{
    if (view.isHidden())
        return {};
    if (auto* label = view.findChild<QLabel*>(QStringLiteral("document.header-status.text")))
        return label->text();
    if (auto* button = view.findChild<QAbstractButton*>(QStringLiteral("document.header-status.text")))
        return button->text();
    return {};
}

QAbstractButton* retryButton(const DocumentHeaderStatusView& view)
{
    auto* button = view.findChild<QAbstractButton*>(QStringLiteral("document.header-status.retry"));
    // isHidden() looks at the button's own flag, not at whether its window is on screen, so this
    // works though the tests don't show the view. The view's own flag isn't considered here.
    return button && !button->isHidden() ? button : nullptr;
}

} // namespace

TEST(DocumentHeaderStatusView, WithoutEllipsis)
{
    // One ellipsis is dropped from the end of each line, as the character or as three dots.
    // "One…\n\nTwo...\nThree" loses two and keeps its blank line, "Only one……" keeps one of its
    // two, and the single full stop of "Saved." stays.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Saving changes…", "Saving changes"},
        {"Loading...", "Loading"},
        {"Saved.", "Saved."},
        {"Saved", "Saved"},
        {"One…\n\nTwo...\nThree", "One\n\nTwo\nThree"},
        {"Only one……", "Only one…"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocumentHeaderStatusView::withoutEllipsis(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

// Runs a table of document state, capture flag and mode against the text, the lone spinner and the
// retry button. An active capture silences work in progress but not a warning, and progressOnly
// leaves out warnings and the title of the work.
TEST(DocumentHeaderStatusView, ModesShowWorkAndWarnings)
{
    HeaderDocument saved(DocumentRole::output, headerSnapshot());
    HeaderDocument missing(DocumentRole::output, std::nullopt);
    HeaderDocument generating(DocumentRole::output, headerSnapshot(DocumentGenerationStatus::running));
    HeaderDocument failedGeneration(DocumentRole::output, headerSnapshot(DocumentGenerationStatus::failed, true));
    // Same snapshot as failedGeneration but without edit rights, so the two rows differ only in
    // whether a retry is offered.
    HeaderDocument failedReadOnly(DocumentRole::output, headerSnapshot(DocumentGenerationStatus::failed, true), false);

    const struct {
        const char* name;
        HeaderDocument* document;
        bool activeCapture;
        HeaderStatusMode mode;
        QString text;
        bool spinnerAlone;
        bool retry;
    } cases[] = {
        {"saved says nothing", &saved, false, HeaderStatusMode::all, {}, false, false},
        {"saved says nothing, progress", &saved, false, HeaderStatusMode::progressOnly, {}, false, false},
        {"working shows its title", &generating, false, HeaderStatusMode::all, QStringLiteral("Updating"), false, false},
        {"working, spinner alone", &generating, false, HeaderStatusMode::progressOnly, {}, true, false},
        {"working, warnings only", &generating, false, HeaderStatusMode::warningsOnly, {}, false, false},
        {"working during a capture is silent", &generating, true, HeaderStatusMode::all, {}, false, false},
        {"warning", &missing, false, HeaderStatusMode::all, QStringLiteral("Document unavailable"), false, true},
        {"warning during a capture", &missing, true, HeaderStatusMode::warningsOnly, QStringLiteral("Document unavailable"), false, true},
        {"warning, progress only", &missing, false, HeaderStatusMode::progressOnly, {}, false, false},
        {"generation retry for an editor", &failedGeneration, false, HeaderStatusMode::all, QStringLiteral("Couldn’t update"), false, true},
        {"no generation retry for a reader", &failedReadOnly, false, HeaderStatusMode::all, QStringLiteral("Couldn’t update"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new view over a shared controller. Nothing is clicked, so rows can't
        // affect one another and their order doesn't matter.
        DocumentHeaderStatusView view(c.document->controller, c.activeCapture, nullptr, c.mode);
        EXPECT_EQ(headerText(view), c.text);
        // The view changes its object name when it shows only the spinner, so the name tells that
        // state from an ordinary status with text.
        EXPECT_EQ(!view.isHidden() && view.objectName() == QStringLiteral("document.header-progress"), c.spinnerAlone);
        EXPECT_EQ(retryButton(view) != nullptr, c.retry);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(view.objectName(), QStringLiteral("document.header-status"));
        }
    }
}

// The same button does two things: for a missing document it leads to another read, and for a
// failed generation it sends a refresh to the service.
TEST(DocumentHeaderStatusView, RetryWakesTheWorkerOrAsksForANewOutput)
{
    HeaderDocument missing(DocumentRole::output, std::nullopt);
    DocumentHeaderStatusView view(missing.controller, false, nullptr, HeaderStatusMode::all);
    ASSERT_NE(retryButton(view), nullptr);
    // The first load has already read once, so only a rise above this count shows that the click
    // worked.
    const int before = missing.reads();
    QTest::mouseClick(retryButton(view), Qt::LeftButton);
    EXPECT_TRUE(controllerSettle([&] { return missing.reads() > before; }));

    // The text explains itself in a popover.
    auto* text = view.findChild<QAbstractButton*>(QStringLiteral("document.header-status.text"));
    // Found as a button and not as a label, since this status has details to open.
    ASSERT_NE(text, nullptr);
    QTest::mouseClick(text, Qt::LeftButton);
    ASSERT_NE(view.details(), nullptr);
    EXPECT_EQ(view.details()->findChild<QLabel*>(QStringLiteral("document.header-status.details.text"))->text(),
              QStringLiteral("This document is no longer available. Your unsent changes remain saved."));
    view.details()->close();

    HeaderDocument failed(DocumentRole::output, headerSnapshot(DocumentGenerationStatus::failed, true));
    DocumentHeaderStatusView generation(failed.controller, false, nullptr, HeaderStatusMode::all);
    ASSERT_NE(retryButton(generation), nullptr);
    QTest::mouseClick(retryButton(generation), Qt::LeftButton);
    // Nothing else in this test asks for a refresh, so a single call is enough to show the click
    // arrived.
    EXPECT_TRUE(controllerSettle([&] { return failed.service->calls["refresh"] > 0; }));
}

TEST(DocumentSyncStatusButton, ShowsWhileWaitingAndTryAgainWakesOnlyTheFailed)
{
    HeaderDocument settled(DocumentRole::output, headerSnapshot());
    // The service does hold a document, but the first load throws. The next read can then succeed,
    // which is what lets the button disappear at the end.
    HeaderDocument offline(DocumentRole::liveNotes, headerSnapshot(), true, std::make_exception_ptr(OfflineFailure()));
    HeaderDocument other(DocumentRole::output, headerSnapshot());
    ASSERT_EQ(offline.controller->failure(), DocumentFailure::offline);

    // Both of these controllers have loaded, so the button has nothing to report.
    DocumentSyncStatusButton quiet({settled.controller, other.controller});
    EXPECT_TRUE(quiet.isHidden());

    // One waiting document among three is enough to show the button. It stands in the middle, so
    // looking only at the first or last controller would miss it.
    DocumentSyncStatusButton button({settled.controller, offline.controller, other.controller});
    ASSERT_FALSE(button.isHidden());
    EXPECT_EQ(button.button()->objectName(), QStringLiteral("document.sync-status"));
    EXPECT_EQ(button.button()->accessibleName(), QStringLiteral("Offline"));
    EXPECT_EQ(button.button()->accessibleDescription(), QStringLiteral("Showing the copy saved on this Mac."));
    QTest::mouseClick(button.button(), Qt::LeftButton);
    ASSERT_NE(button.details(), nullptr);
    auto* again = button.details()->findChild<QAbstractButton*>(QStringLiteral("document.sync-status.try-again"));
    ASSERT_NE(again, nullptr);

    // Taken just before the click, so that only reads caused by Try again are counted.
    const int settledReads = settled.reads();
    const int otherReads = other.reads();
    const int offlineReads = offline.reads();
    QTest::mouseClick(again, Qt::LeftButton);
    EXPECT_TRUE(controllerSettle([&] { return offline.reads() > offlineReads; }));
    // Compared after the offline document's new read has been seen, so the click has taken effect
    // by then. An equal count means these two weren't woken.
    EXPECT_EQ(settled.reads(), settledReads);
    EXPECT_EQ(other.reads(), otherReads);
    // The popover closes by itself after the retry, and details() then returns null.
    EXPECT_TRUE(controllerSettle([&] { return button.details() == nullptr; }));
    // Back online and read: nothing waits, the button goes.
    EXPECT_TRUE(controllerSettle([&] { return button.isHidden(); }));
}

TEST(DocumentHeaderStatusView, RunningCaptureTasksTakeTheTextsPlace)
{
    HeaderDocument saved(DocumentRole::output, headerSnapshot());
    HeaderDocument missing(DocumentRole::output, std::nullopt);
    // Declared before the views, which take a raw pointer to its activity, so it outlives them.
    CaptureStatusTestSupport::ScriptedActivity activity;
    using Status = KestraneDocuments::CaptureTask::Status;
    const QString ellipsis(QChar(0x2026));
    DocumentHeaderStatusView view(saved.controller, true, activity.activity.get(), HeaderStatusMode::all);
    DocumentHeaderStatusView warning(missing.controller, true, activity.activity.get(), HeaderStatusMode::all);
    // The capture is active but no task has been polled yet, so a saved document still shows
    // nothing.
    EXPECT_EQ(headerText(view), QString());

    // One title ends in the ellipsis character and the other in three dots. Both endings must go,
    // and the two titles are joined by a line break in the order of the tasks.
    ASSERT_TRUE(activity.poll(CaptureStatusTestSupport::snapshot(
        {CaptureStatusTestSupport::task(QStringLiteral("a"), Status::running, QStringLiteral("Finding related artifacts") + ellipsis),
         CaptureStatusTestSupport::task(QStringLiteral("b"), Status::running, QStringLiteral("Reading notes..."))})));
    ASSERT_TRUE(controllerSettle([&] { return !headerText(view).isEmpty(); }));
    EXPECT_EQ(headerText(view), QStringLiteral("Finding related artifacts\nReading notes"));
    // A warning still speaks for itself.
    EXPECT_EQ(headerText(warning), QStringLiteral("Document unavailable"));

    // Two titles open the popover, which shows them for want of a detail.
    auto* text = view.findChild<QAbstractButton*>(QStringLiteral("document.header-status.text"));
    ASSERT_NE(text, nullptr);
    QTest::mouseClick(text, Qt::LeftButton);
    ASSERT_NE(view.details(), nullptr);
    EXPECT_EQ(view.details()->findChild<QLabel*>(QStringLiteral("document.header-status.details.text"))->text(),
              QStringLiteral("Finding related artifacts\nReading notes"));
    view.details()->close();
}
