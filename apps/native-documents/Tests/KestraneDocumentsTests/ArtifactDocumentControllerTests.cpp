/*
 * Drives an artifact document controller through its public calls and signals, with the service,
 * storage, clock and waits all replaced by test doubles. A typical test scripts an answer, calls
 * the controller, lets the event loop settle and then compares the projection, the failure slots
 * and the service's call counts. Two gates make races repeatable: a paused service method holds a
 * call inside the service, and the sleeper holds a wait until the test releases it. Answers must
 * therefore be scripted before a gate opens, and call counts are compared with a baseline because
 * they add up over a fixture's life. The last tests cover the editor draft, which reports unsaved
 * text to whichever controller currently owns it.
 */
#include "ArtifactEventTestSupport.h"
#include "DocumentControllerTestSupport.h"

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentController/DocumentEditorDraft.h>

#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

using namespace KestraneDocumentsTests;
using KestraneTestSupport::runTask;
using std::chrono::milliseconds;
using std::chrono::seconds;

// One controller over a repository of an in-memory service and storage, with
// a manual clock, a controllable sleeper and, when asked, a scripted feed.
struct ControllerFixture {
    // Declared first because the constructor sets it in the initialiser list and then uses it as
    // the key under which the service holds the document.
    DocumentAddress address;
    std::shared_ptr<ScriptedDocumentService> service = std::make_shared<ScriptedDocumentService>();
    std::shared_ptr<MemoryDocumentStorage> storage = std::make_shared<MemoryDocumentStorage>();
    KestraneTestSupport::ManualClock clock;
    // Waits requested by the controller land here, both worker waits and feed reconnects, so a
    // test that counts or releases waits must know which of the two it can get.
    ControllableSleeper sleeper;
    ScriptedArtifactFeed feed;
    std::shared_ptr<ArtifactDocumentRepository> repository;
    // Declared last, so it is destroyed before the repository, feed, sleeper and clock that its
    // dependencies draw on.
    std::shared_ptr<ArtifactDocumentController> controller;

    explicit ControllerFixture(DocumentRole role = DocumentRole::output, bool canEdit = true, bool withEvents = false)
        : address{QStringLiteral("art-1"), role}
    {
        // The service starts with revision 1 stored. Edits made on the freshly loaded document are
        // therefore expected to carry expectedRevision 1.
        service->documents[address] = controllerSnapshot(address, 1);
        repository = std::make_shared<ArtifactDocumentRepository>(
            QStringLiteral("acc"), service, storage, classifyTestError, clock.clock(), KestraneFoundation::systemUUIDSource(),
            [] { return 1.0; });
        ArtifactDocumentController::Dependencies dependencies;
        // The same repository pointer stays in the fixture, so tests can ask it about retry times,
        // online state and accepted documents behind the controller's back.
        dependencies.repository = repository;
        dependencies.classify = classifyTestError;
        dependencies.sleep = sleeper.sleeper();
        dependencies.now = clock.clock();
        // Without this the controller has no feed to subscribe to, and no reconnect wait can
        // appear in the sleeper next to the worker's own waits.
        if (withEvents)
            dependencies.events = feed.stream();
        dependencies.audioPlaybackPermission = [] { return RecordingPlaybackPermission::unrestricted(); };
        controller = ArtifactDocumentController::create(address, canEdit, std::move(dependencies));
    }
    // Runs the stop to its end while the members still exist. A test that leaves the service
    // paused would leave a command held there, so the pause has to be lifted before the fixture
    // goes.
    ~ControllerFixture() { runTask(controller->stop()); }

    // Waits for both halves of the controller's work: the worker pass and the edit commands, which
    // run separately. An open feed subscription does not count as work. A worker parked in the
    // sleeper is awaited through sleeper.pending() instead. The result must be asserted, since
    // false means the state was not reached.
    bool idle() { return controllerSettle([&] { return !controller->isWorking() && controller->runningCommandCount() == 0; }); }
};

// Builds readiness for the fixture's artifact. The revision has to match the document's for it to
// describe that document; the two optional arguments each make the output count as still taking
// inputs.
OutputReadiness controllerReadiness(std::int64_t revision, bool pendingInputs = false, std::int64_t pendingUploads = 0)
{
    OutputReadiness readiness;
    readiness.artifactId = QStringLiteral("art-1");
    readiness.documentRevision = revision;
    readiness.pendingInputs = pendingInputs;
    readiness.pendingUploads = pendingUploads;
    return readiness;
}

// ---- State, publication and submission blockers

TEST(ArtifactDocumentController, NewControllerShowsTheEmptyProjection)
{
    // Nothing is started here, so these are the answers before any load. The default projection
    // has no readiness and is marked stale, which gives both the processing state and the
    // "Checking Output" reason.
    ControllerFixture f;
    EXPECT_EQ(f.controller->projection(), ArtifactDocumentProjection());
    EXPECT_TRUE(f.controller->projection().readinessStale);
    EXPECT_TRUE(f.controller->outputStillProcessing());
    EXPECT_EQ(f.controller->submissionBlockedReason(), QStringLiteral("Checking Output\u2026"));
    EXPECT_FALSE(f.controller->hasRefreshedReviewOutput());
    EXPECT_TRUE(f.controller->canRefreshSavedReview());
    EXPECT_FALSE(f.controller->isWorking());
}

TEST(ArtifactDocumentController, SubmissionBlockersTable)
{
    // The controller is never started, so no worker pass can replace the projections that the loop
    // puts in by hand.
    ControllerFixture f;
    // Documents are made at revision 3 and readiness too, so that no row is blocked by a revision
    // mismatch it did not ask for.
    const auto document = [&](DocumentGenerationStatus status) { return controllerSnapshot(f.address, 3, status); };
    using S = DocumentGenerationStatus;
    // One row of input and its two expected answers. An empty reason means submission is allowed.
    // The processing flag is checked separately because it does not follow from the reason: a row
    // can be blocked without processing.
    struct Case {
        const char* name;
        std::optional<DocumentSnapshot> document;
        std::optional<OutputReadiness> readiness;
        bool stale = false;
        std::vector<PendingDocumentOperation::Status> pending;
        std::optional<QString> reason;
        bool processing;
    };
    // Starts from a document that would pass and changes a single item to required and unanswered,
    // so the missing value is the sole cause of the block.
    DocumentSnapshot missing = document(S::caughtUp);
    missing.sections[0].items[0].definition.required = true;
    missing.sections[0].items[0].value.state = DocumentValueState::unanswered;
    OutputReadiness withIssue = controllerReadiness(3);
    // A default-constructed issue is enough: its presence blocks, whatever its content.
    withIssue.issues.push_back(DocumentReadinessIssue{});
    OutputReadiness unpublishable = controllerReadiness(3);
    // This destination and the next differ, apart from their random ids, in the fourth value
    // alone: false blocks with "Fields need attention", true lets the submission through.
    unpublishable.destinations.push_back(DocumentDestinationReadiness{QUuid::createUuid(), QStringLiteral("f"), true, false, {}});
    OutputReadiness publishable = controllerReadiness(3);
    publishable.destinations.push_back(DocumentDestinationReadiness{QUuid::createUuid(), QStringLiteral("f"), true, true, {}});

    // Several rows hold two causes to fix which one wins. Pending plus failed operations give
    // "Changes need attention", not "Saving changes". Failed generation with pending inputs gives
    // "Processing incomplete" while processing stays true. Missing readiness counts as processing,
    // but stale readiness that is present does not, though both show "Checking Output".
    const std::vector<Case> cases = {
        {"ready", document(S::caughtUp), controllerReadiness(3), false, {}, std::nullopt, false},
        {"pending operation", document(S::caughtUp), controllerReadiness(3), false, {PendingDocumentOperationStatus::retry},
         QStringLiteral("Saving changes\u2026"), false},
        {"failed operation waits for the user", document(S::caughtUp), controllerReadiness(3), false,
         {PendingDocumentOperationStatus::pending, PendingDocumentOperationStatus::failed}, QStringLiteral("Changes need attention"),
         false},
        {"conflict waits for the user", document(S::caughtUp), controllerReadiness(3), false,
         {PendingDocumentOperationStatus::conflict}, QStringLiteral("Changes need attention"), false},
        {"failed generation beats pending inputs", document(S::failed), controllerReadiness(3, true), false, {},
         QStringLiteral("Processing incomplete"), true},
        {"failed generation, nothing pending", document(S::failed), controllerReadiness(3), false, {},
         QStringLiteral("Processing incomplete"), false},
        {"running", document(S::running), controllerReadiness(3), false, {}, QStringLiteral("Finishing\u2026"), true},
        {"pending generation", document(S::pending), controllerReadiness(3), false, {}, QStringLiteral("Finishing\u2026"), true},
        {"pending inputs", document(S::caughtUp), controllerReadiness(3, true), false, {}, QStringLiteral("Finishing\u2026"), true},
        {"one pending upload", document(S::caughtUp), controllerReadiness(3, false, 1), false, {},
         QStringLiteral("Finishing\u2026"), true},
        {"no readiness", document(S::caughtUp), std::nullopt, false, {}, QStringLiteral("Checking Output\u2026"), true},
        {"stale readiness", document(S::caughtUp), controllerReadiness(3), true, {}, QStringLiteral("Checking Output\u2026"), false},
        {"required field missing", missing, controllerReadiness(3), false, {}, QStringLiteral("Required fields missing"), false},
        {"readiness issue", document(S::caughtUp), withIssue, false, {}, QStringLiteral("Fields need attention"), false},
        {"destination not publishable", document(S::caughtUp), unpublishable, false, {},
         QStringLiteral("Fields need attention"), false},
        {"destination publishable", document(S::caughtUp), publishable, false, {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // A new projection per row keeps pending operations from leaking into the next one. Its
        // stale flag starts out true, so it has to be overwritten even for rows that want fresh
        // readiness.
        ArtifactDocumentProjection projection;
        projection.accepted = c.document;
        projection.document = c.document;
        projection.readiness = c.readiness;
        projection.readinessStale = c.stale;
        for (const auto status : c.pending) {
            // The payload is the same kind for all rows, so the status alone decides the reason.
            auto operation = PendingDocumentOperation::make(DocumentOperationPayload::refresh(QUuid::createUuid()));
            operation.status = status;
            projection.pending.push_back(operation);
            projection.journalOperationIDs.insert(operation.id);
        }
        // Publishes the projection directly. Both answers are read straight afterwards with no
        // settling, so they have to be computed from the projection as it stands.
        f.controller->setProjection(projection);
        EXPECT_EQ(f.controller->submissionBlockedReason(), c.reason) << c.name;
        EXPECT_EQ(f.controller->outputStillProcessing(), c.processing) << c.name;
    }
}

TEST(ArtifactDocumentController, PublishesWholeValuesOnChangeAndInPlaceChangesAlways)
{
    ControllerFixture f;
    QSignalSpy failure(f.controller.get(), &ArtifactDocumentController::failureChanged);
    QSignalSpy drafts(f.controller.get(), &ArtifactDocumentController::editorDraftIDsChanged);
    QSignalSpy projection(f.controller.get(), &ArtifactDocumentController::repositoryProjectionChanged);
    f.controller->setFailure(DocumentFailure::offline);
    // Setting an equal value is silent: two calls, one signal.
    f.controller->setFailure(DocumentFailure::offline);
    EXPECT_EQ(failure.count(), 1);
    // Equal to the projection the controller starts with, so this publishes nothing.
    f.controller->setProjection(ArtifactDocumentProjection());
    EXPECT_EQ(projection.count(), 0);

    const QUuid editor = QUuid::createUuid();
    // Draft changes signal on each call, even when the set stays the same: adding, adding again
    // and removing an unknown id give three signals, while the set holds one id.
    f.controller->setEditorDraft(editor, true);
    f.controller->setEditorDraft(editor, true);
    EXPECT_EQ(f.controller->editorDraftIDs().size(), 1u);
    f.controller->setEditorDraft(QUuid::createUuid(), false);
    EXPECT_EQ(drafts.count(), 3);
    // An open editor draft alone makes both answers true; no edit has been sent in this test.
    EXPECT_TRUE(f.controller->hasUnsettledCaptureSourceEdits());
    EXPECT_TRUE(f.controller->hasUnsettledLocalEdits());
}

// ---- The foreground worker

TEST(ArtifactDocumentController, WorkerPassLoadsTheDocumentAndItsReadiness)
{
    ControllerFixture f;
    // Attached before the start, or the first switch to loading could be missed.
    QSignalSpy loading(f.controller.get(), &ArtifactDocumentController::loadingChanged);
    f.controller->start();
    ASSERT_TRUE(f.idle());
    ASSERT_TRUE(f.controller->projection().document);
    // Comparing the encoded bytes covers everything the encoding holds in one step, so a
    // difference anywhere in the nested sections shows up.
    EXPECT_EQ(KestraneFoundation::encodeJSONBytes(*f.controller->projection().document).toStdString(),
              KestraneFoundation::encodeJSONBytes(f.service->documents[f.address]).toStdString());
    EXPECT_TRUE(f.controller->projection().readiness);
    EXPECT_EQ(f.controller->failure(), std::nullopt);
    EXPECT_FALSE(f.controller->loading());
    EXPECT_EQ(loading.count(), 2); // on for a document not yet known, then off
    // Shows that one pass brings the document and fresh readiness together; with either missing or
    // stale there would still be a reason.
    EXPECT_EQ(f.controller->submissionBlockedReason(), std::nullopt);
    EXPECT_TRUE(f.sleeper.waits.empty()); // nothing pending: no polling
}

TEST(ArtifactDocumentController, OutputStillTakingInputsIsPolledEveryFourSeconds)
{
    ControllerFixture f;
    // Must be set before the start, since the first pass reads it and decides from it whether to
    // poll.
    f.service->readinessAnswer = controllerReadiness(1, true);
    f.controller->start();
    // The worker is parked in its wait at this point, so the test settles on the wait itself and
    // not on idle().
    ASSERT_TRUE(controllerSettle([&] { return f.sleeper.pending() != nullptr; }));
    EXPECT_EQ(f.sleeper.pending()->duration, seconds(4));
    EXPECT_EQ(f.service->calls["document"], 1);
    // refresh() during the poll does not shorten it, and the pass after the
    // poll is the only one it leads to.
    const auto poll = f.sleeper.pending();
    f.controller->refresh();
    EXPECT_FALSE(poll->stop.stop_requested());
    EXPECT_EQ(f.service->calls["document"], 1);
    // Changed before the wait is released. With pending inputs still reported, the next pass would
    // begin another poll and the controller would not become idle.
    f.service->readinessAnswer = controllerReadiness(1);
    f.sleeper.releaseNext();
    ASSERT_TRUE(controllerSettle([&] { return f.service->calls["document"] == 2; }));
    ASSERT_TRUE(f.idle());
    // Checked again after idle: the refresh made during the poll was folded into this second fetch
    // and did not cause a third.
    EXPECT_EQ(f.service->calls["document"], 2);
    EXPECT_EQ(f.sleeper.waits.size(), 1u);

    // The live notes never poll.
    ControllerFixture notes(DocumentRole::liveNotes);
    // Given the answer that made the output poll, so the lack of waits comes from the role. The
    // service is not even asked for readiness.
    notes.service->readinessAnswer = controllerReadiness(1, true);
    notes.controller->start();
    ASSERT_TRUE(notes.idle());
    EXPECT_TRUE(notes.sleeper.waits.empty());
    EXPECT_EQ(notes.service->calls["readiness"], 0);
}

TEST(ArtifactDocumentController, RetryWaitRunsToTheRetryTimeAndIsCutShortWhenWoken)
{
    // Live notes are used because they do not poll, so the wait found in the sleeper below can
    // only be the one for the retry.
    ControllerFixture f(DocumentRole::liveNotes);
    f.controller->start();
    ASSERT_TRUE(f.idle());
    // The edit's send fails transiently: the repository schedules its retry.
    f.service->fail("mutate", std::make_exception_ptr(RetryableFailure()), 2);
    f.controller->change(controllerNoteChange(QStringLiteral("Second")));
    ASSERT_TRUE(controllerSettle([&] { return f.sleeper.pending() != nullptr; }));
    const auto retryAt = f.repository->nextRetry(f.address);
    ASSERT_TRUE(retryAt);
    // This test does not move the manual clock, so the wait can be compared to the exact number of
    // milliseconds left until the retry time.
    EXPECT_EQ(f.sleeper.pending()->duration, milliseconds(f.clock.now().msecsTo(*retryAt)));
    // The failed edit is kept as pending and not dropped, which is what the retry will send.
    EXPECT_EQ(f.controller->projection().pending.size(), 1u);

    // Woken: the wait ends at once and a new pass sends with backoff ignored.
    const auto wait = f.sleeper.pending();
    const int sends = f.service->calls["mutate"];
    // The clock has not reached the retry time, so a send after this call shows that the refresh,
    // not the passing of time, caused it.
    f.controller->refresh();
    ASSERT_TRUE(controllerSettle([&] { return f.service->calls["mutate"] > sends; }));
    // Ended but not released tells the two ways out of a wait apart: it was cancelled by the
    // wake-up and was not let run to its end by the test.
    EXPECT_TRUE(wait->ended);
    EXPECT_FALSE(wait->released);
    ASSERT_TRUE(controllerSettle([&] { return f.controller->projection().pending.empty(); }));
    EXPECT_EQ(controllerNoteText(f.controller->projection().document), QStringLiteral("Second"));
    EXPECT_EQ(controllerNoteText(f.service->documents[f.address]), QStringLiteral("Second"));
}

TEST(ArtifactDocumentController, OfflinePassOnlyRestores)
{
    ControllerFixture f;
    f.controller->start();
    ASSERT_TRUE(f.idle());
    // Taken after the first load, so the comparison below counts fetches made because of the
    // connectivity reports alone.
    const int fetches = f.service->calls["document"];
    // The first argument says whether the device is online. The report still leads to a pass, but
    // that pass must leave the service alone.
    runTask(f.controller->connectivity(false, true));
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.service->calls["document"], fetches);
    EXPECT_FALSE(f.repository->isOnline());
    EXPECT_TRUE(f.controller->projection().document); // the stored copy still shows
    EXPECT_FALSE(f.controller->loading());
    runTask(f.controller->connectivity(true, true));
    // Coming back online is enough to trigger the fetch; no refresh() is needed.
    ASSERT_TRUE(controllerSettle([&] { return f.service->calls["document"] == fetches + 1; }));
}

TEST(ArtifactDocumentController, TheLatestConnectivityReportWinsWhenAnOlderOneFinishesLast)
{
    // The older report waits for the busy worker to end; the newer one, given
    // meanwhile, finds nothing to wait for and finishes first.
    for (const bool withEvents : {false, true}) {
        SCOPED_TRACE(withEvents ? "with a change feed" : "without a change feed");
        ControllerFixture f(DocumentRole::output, true, withEvents);
        f.controller->start();
        ASSERT_TRUE(f.idle());
        if (withEvents) {
            // The subscription opens separately from the worker pass, so being idle does not yet
            // mean the feed is open.
            ASSERT_TRUE(controllerSettle([&] { return f.feed.isOpen(); }));
        }
        f.service->paused["document"] = true;
        // The count of checks made while paused grows when a call is held inside the service.
        // Waiting for it to rise proves the worker is really busy, not just scheduled.
        const int checks = f.service->pausedChecks["document"];
        f.controller->refresh();
        ASSERT_TRUE(controllerSettle([&] { return f.service->pausedChecks["document"] > checks; }));

        // A QCoro task starts running when it is created, so the two reports begin in this order,
        // before either is awaited. The pause is lifted after both have begun.
        auto offline = f.controller->connectivity(false, true);
        auto online = f.controller->connectivity(true, true);
        f.service->paused["document"] = false;
        runTask(std::move(offline));
        runTask(std::move(online));
        ASSERT_TRUE(f.idle());
        // Had the older report applied its state on finishing last, the repository would be
        // offline here.
        EXPECT_TRUE(f.repository->isOnline());
        EXPECT_TRUE(f.controller->canRefreshSavedReview());
        // The newer report's work is not cancelled by the older one.
        const int fetches = f.service->calls["document"];
        // A refresh has to reach the service, which it would not do if the late offline report had
        // left the controller offline or its work cancelled.
        f.controller->refresh();
        ASSERT_TRUE(controllerSettle([&] { return f.service->calls["document"] > fetches; }));
        if (withEvents) {
            EXPECT_TRUE(controllerSettle([&] { return f.controller->isSubscribed() && f.feed.isOpen(); }));
        }
    }
}

TEST(ArtifactDocumentController, SavedReviewReadBackRecordsOnlyTheLatestRequest)
{
    ControllerFixture f;
    f.controller->start();
    ASSERT_TRUE(f.idle());
    // Attached after the first load so that it counts receipts of review requests alone.
    QSignalSpy receipts(f.controller.get(), &ArtifactDocumentController::reviewReadReceiptChanged);
    // Holds the first request's fetch, so the second request arrives while the first is
    // unanswered.
    f.service->paused["document"] = true;
    f.controller->refreshForSavedReview();
    f.controller->refreshForSavedReview();
    EXPECT_EQ(f.controller->reviewRefreshRequest(), 2);
    f.service->paused["document"] = false;
    ASSERT_TRUE(f.idle());
    // Two requests give one receipt, and it carries number 2: the superseded request leaves no
    // trace.
    EXPECT_EQ(receipts.count(), 1);
    EXPECT_EQ(f.controller->reviewReadReceipt()->request, 2);
    EXPECT_TRUE(f.controller->hasRefreshedReviewOutput());

    runTask(f.controller->connectivity(false, true));
    // Offline, the request fails at once without a worker pass, so no settling is needed. The
    // failure is put in both the review slot and the general one.
    f.controller->refreshForSavedReview();
    EXPECT_EQ(f.controller->reviewReadFailure(), DocumentFailure::offline);
    EXPECT_EQ(f.controller->failure(), DocumentFailure::offline);
    // The read-back that succeeded for request 2 does not count for this newer request.
    EXPECT_FALSE(f.controller->hasRefreshedReviewOutput());
}

// ---- Change events

TEST(ArtifactDocumentController, ChangeEventsWakeTheWorkerOnlyForNewerSequences)
{
    ControllerFixture f(DocumentRole::output, true, true);
    f.controller->start();
    ASSERT_TRUE(f.idle());
    ASSERT_TRUE(controllerSettle([&] { return f.feed.isOpen(); }));
    // With no sequence seen yet the subscription passes no cursor at all, which is different from
    // passing 0.
    EXPECT_EQ(f.feed.cursors.front(), std::nullopt);
    const int fetches = f.service->calls["document"];

    // Sequence 0 is new as long as there is no cursor, so it must cause a fetch. Treating a
    // missing cursor as 0 would lose this event.
    f.feed.deliver(ArtifactStreamEvent::changed(0));
    ASSERT_TRUE(controllerSettle([&] { return f.service->calls["document"] == fetches + 1; }));
    ASSERT_TRUE(f.idle());
    // An equal and a lower sequence: neither wakes the worker nor moves the cursor back.
    f.feed.deliver(ArtifactStreamEvent::changed(0));
    f.feed.deliver(ArtifactStreamEvent::changed(-3));
    EXPECT_FALSE(f.controller->isWorking());
    EXPECT_EQ(f.controller->eventCursor(), 0);
    // The next newer sequence leads to exactly one more fetch: the two before it led to none.
    f.feed.deliver(ArtifactStreamEvent::changed(1));
    ASSERT_TRUE(controllerSettle([&] { return f.service->calls["document"] == fetches + 2; }));
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.service->calls["document"], fetches + 2);
    EXPECT_EQ(f.controller->eventCursor(), 1);

    // A closed feed reconnects after 1 s, resuming after the cursor.
    f.feed.deliver(ArtifactStreamEvent::changed(5));
    // Nothing settles between the event and the end, so the cursor has to be recorded on delivery
    // for the new run to resume after 5.
    f.feed.end();
    ASSERT_TRUE(controllerSettle([&] { return f.sleeper.pending() != nullptr; }));
    EXPECT_EQ(f.sleeper.pending()->duration, seconds(1));
    f.sleeper.releaseNext();
    ASSERT_TRUE(controllerSettle([&] { return f.feed.runs == 2; }));
    EXPECT_EQ(f.feed.cursors.back(), 5);
}

TEST(ArtifactDocumentController, ReconnectDelaysGrowWithFailuresUpToThirtySeconds)
{
    std::vector<milliseconds> delays;
    // The delay doubles from 1 s and is capped: n = 4 gives 16 s, n = 5 would give 32 s and
    // becomes 30 s, and higher counts stay there.
    for (int n = 0; n <= 7; ++n)
        delays.push_back(ArtifactDocumentController::reconnectDelay(n));
    EXPECT_EQ(delays, (std::vector<milliseconds>{seconds(1), seconds(2), seconds(4), seconds(8), seconds(16), seconds(30),
                                                  seconds(30), seconds(30)}));

    // Live notes again, so that the list of waits holds reconnects and no polls.
    ControllerFixture f(DocumentRole::liveNotes, true, true);
    // Six refusals are enough to reach the cap and then show it repeated.
    for (int i = 0; i < 6; ++i)
        f.feed.refusals.push_back(std::make_exception_ptr(RetryableFailure()));
    f.controller->start();
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(controllerSettle([&] { return f.sleeper.pending() != nullptr; }));
        const auto wait = f.sleeper.pending();
        f.sleeper.releaseNext();
        // Waits for this very wait to end. Otherwise the next round could pick up the same wait as
        // pending and release it twice.
        ASSERT_TRUE(controllerSettle([&] { return wait->ended; }));
    }
    // The first refusal already counts as n = 1, so the list begins at 2 s and the 1 s step does
    // not appear.
    EXPECT_EQ(f.sleeper.durations(), (std::vector<milliseconds>{seconds(2), seconds(4), seconds(8), seconds(16), seconds(30),
                                                               seconds(30)}));
    ASSERT_TRUE(controllerSettle([&] { return f.feed.isOpen(); }));
    // After failures a normal end still waits 2^min(n, 5) seconds.
    f.feed.end();
    ASSERT_TRUE(controllerSettle([&] { return f.sleeper.waits.size() == 7; }));
    // Opening successfully did not reset the count of six failures, so this is 30 s, where a feed
    // that never failed waits 1 s.
    EXPECT_EQ(f.sleeper.waits.back()->duration, seconds(30));
}

TEST(ArtifactDocumentController, AccessRevokedEmptiesTheControllerAndStopsReconnecting)
{
    ControllerFixture f(DocumentRole::output, true, true);
    f.controller->start();
    ASSERT_TRUE(f.idle());
    ASSERT_TRUE(controllerSettle([&] { return f.feed.isOpen(); }));
    f.feed.deliver(ArtifactStreamEvent::accessRevoked());
    // Checked right after delivery with no settling: the revocation has to empty the projection
    // and stop the work before the event handler returns, so that no revoked content is shown for
    // another turn.
    EXPECT_EQ(f.controller->failure(), DocumentFailure::unauthorized);
    EXPECT_EQ(f.controller->projection(), ArtifactDocumentProjection());
    EXPECT_FALSE(f.controller->isWorking());
    // The run itself may take a few more turns to end, hence the settling here.
    ASSERT_TRUE(controllerSettle([&] { return f.feed.endedRuns == 1; }));
    // The journal and cache are untouched: the next start shows the document again.
    EXPECT_TRUE(f.repository->projection(f.address).accepted);

    // A command's success does not end an access failure; the worker's does.
    f.controller->discard(QUuid::createUuid());
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.controller->failure(), DocumentFailure::unauthorized);
    // By the time the command has run, no reconnect was even scheduled: a
    // reconnect first waits through the sleeper.
    EXPECT_TRUE(f.sleeper.waits.empty());
    EXPECT_EQ(f.feed.runs, 1);
    f.controller->start();
    // The start runs a worker pass, and its success is what removes the access failure.
    ASSERT_TRUE(controllerSettle([&] { return !f.controller->failure().has_value(); }));
}

// ---- Edit commands

TEST(ArtifactDocumentController, EditShowsAtOnceAndSettlesThroughTheJournal)
{
    ControllerFixture f;
    f.controller->start();
    ASSERT_TRUE(f.idle());
    // Holds the send, which keeps the stage before the journal and the stage after it apart from
    // the service's answer.
    f.service->paused["mutate"] = true;
    f.controller->changeValues({controllerNoteChange(QStringLiteral("Edited"))});
    // Read in the same turn as the edit: the overlay must be in place when changeValues returns,
    // before anything has been stored.
    ASSERT_EQ(f.controller->admittingEdits().size(), 1u);
    // Refers into the controller's list, so it is read before the next edit changes that list.
    const auto& admitting = f.controller->admittingEdits().front();
    EXPECT_EQ(admitting.status, PendingDocumentOperationStatus::pending);
    EXPECT_EQ(admitting.attempts, 0);
    // The revision of the loaded document; showing the edit locally does not raise it.
    EXPECT_EQ(admitting.payload.request()->expectedRevision, 1);
    EXPECT_EQ(controllerNoteText(f.controller->projection().document), QStringLiteral("Edited"));
    EXPECT_EQ(f.controller->localWriteIDs().size(), 1u);
    // For an edit both sets start out equal. They part once the operation is journaled, as the
    // output update test shows.
    EXPECT_EQ(f.controller->captureSourceWriteIDs(), f.controller->localWriteIDs());
    EXPECT_EQ(f.controller->captureSourceRevision(), 1);
    EXPECT_EQ(f.controller->submissionBlockedReason(), QStringLiteral("Saving changes\u2026"));

    // A second quick edit still expects the displayed revision.
    f.controller->changeValues({controllerNoteChange(QStringLiteral("Edited twice"))});
    EXPECT_EQ(f.controller->admittingEdits().back().payload.request()->expectedRevision, 1);
    // Counts edits of the capture source: two edits give 2, although both expect document revision
    // 1.
    EXPECT_EQ(f.controller->captureSourceRevision(), 2);

    // The admitting list empties while the send is still paused, so being journaled is what
    // removes an edit from it. The text must stay visible across that handover.
    ASSERT_TRUE(controllerSettle([&] { return f.controller->admittingEdits().empty(); }));
    EXPECT_EQ(controllerNoteText(f.controller->projection().document), QStringLiteral("Edited twice"));
    f.service->paused["mutate"] = false;
    ASSERT_TRUE(f.idle());
    EXPECT_TRUE(f.controller->localWriteIDs().empty());
    EXPECT_TRUE(f.controller->captureSourceWriteIDs().empty());
    EXPECT_TRUE(f.controller->projection().pending.empty());
    EXPECT_EQ(controllerNoteText(f.service->documents[f.address]), QStringLiteral("Edited twice"));
}

TEST(ArtifactDocumentController, RefusedEnqueueDropsTheOverlayAndReportsTheFailure)
{
    ControllerFixture f;
    // The controller shows a document the repository has not accepted.
    ArtifactDocumentProjection shown;
    // Puts a document on screen without loading it. The repository has none to apply an edit to,
    // so it refuses the operation.
    shown.accepted = controllerSnapshot(f.address, 1);
    shown.document = shown.accepted;
    f.controller->setProjection(shown);
    f.controller->change(controllerNoteChange(QStringLiteral("Lost")));
    // The overlay appears before the refusal is known, as with an accepted edit.
    EXPECT_EQ(controllerNoteText(f.controller->projection().document), QStringLiteral("Lost"));
    ASSERT_TRUE(f.idle());
    // Dropping the overlay brings back the text of the snapshot below it.
    EXPECT_EQ(controllerNoteText(f.controller->projection().document), QStringLiteral("First"));
    EXPECT_EQ(f.controller->failure(), DocumentFailure::invalid);
    EXPECT_TRUE(f.controller->localWriteIDs().empty());
    EXPECT_TRUE(f.controller->captureSourceWriteIDs().empty());

    // A command that succeeds clears the failure a command caused.
    f.controller->start();
    ASSERT_TRUE(f.idle());
    // Set by hand after the load, because the worker pass may settle failures of its own. Unlike
    // an access failure, this kind may be cleared by a successful command.
    f.controller->setFailure(DocumentFailure::invalid);
    f.controller->discard(QUuid::createUuid());
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.controller->failure(), std::nullopt);
}

TEST(ArtifactDocumentController, CommandsWithoutEditRightDoNothing)
{
    ControllerFixture f(DocumentRole::output, false);
    // Watches for a write id that is added and removed again, which comparing the set at the end
    // would miss.
    QSignalSpy local(f.controller.get(), &ArtifactDocumentController::localWriteIDsChanged);
    f.controller->changeValues({controllerNoteChange(QStringLiteral("x"))});
    f.controller->changeValues({});
    f.controller->undo();
    f.controller->updateOutput();
    f.controller->discardChangesAndRefresh();
    f.controller->keepMine(QUuid::createUuid());
    EXPECT_EQ(local.count(), 0);
    // Read without settling, so not even a command that ends quickly may have been started.
    EXPECT_EQ(f.controller->runningCommandCount(), 0u);
    // Calls that must give their caller a result report the missing right as an error, where the
    // plain commands above return silently.
    EXPECT_THROW(f.controller->selectPhoto(QStringLiteral("m"), true, DocumentPhotoDestination{}, {}), DocumentContractError);
    try {
        // The error leaves through the task, so it appears when the task is run. FAIL covers the
        // case of no exception.
        runTask(f.controller->enqueueOutputRefresh());
        FAIL();
    } catch (const DocumentContractError& e) {
        EXPECT_EQ(e.code(), "output_edit_permission");
    }
    // Retry and discard still run.
    f.controller->discard(QUuid::createUuid());
    // Counted in the same turn as the call, while the command is still running.
    EXPECT_EQ(f.controller->runningCommandCount(), 1u);
}

TEST(ArtifactDocumentController, OutputUpdateIsSourceFree)
{
    ControllerFixture f;
    f.controller->start();
    ASSERT_TRUE(f.idle());
    // Keeps the flush from finishing, so the two sets can be seen in different states.
    f.service->paused["refresh"] = true;
    f.controller->updateOutput();
    // Updating the output changes no source text, so this counter stays at 0, where each edit
    // raises it by one.
    EXPECT_EQ(f.controller->captureSourceRevision(), 0);
    EXPECT_EQ(f.controller->localWriteIDs().size(), 1u);
    // Journaled: the capture source is settled while the flush still runs.
    ASSERT_TRUE(controllerSettle([&] { return f.controller->captureSourceWriteIDs().empty(); }));
    // The write id remains until the flush ends, so the update still counts as an unsettled local
    // write.
    EXPECT_EQ(f.controller->localWriteIDs().size(), 1u);
    f.service->paused["refresh"] = false;
    ASSERT_TRUE(f.idle());
    EXPECT_TRUE(f.controller->localWriteIDs().empty());
}

TEST(ArtifactDocumentController, StopCancelsEverythingAndWaits)
{
    ControllerFixture f(DocumentRole::output, true, true);
    f.controller->start();
    ASSERT_TRUE(f.idle());
    // Gives the controller a cursor, so the end of the test can show that it survives the stop.
    f.feed.deliver(ArtifactStreamEvent::changed(4));
    ASSERT_TRUE(f.idle());
    f.service->paused["mutate"] = true;
    f.controller->change(controllerNoteChange(QStringLiteral("Stopped")));
    f.controller->setEditorDraft(QUuid::createUuid(), true);
    // The command has to be inside the service before it is cancelled; cancelled earlier, there
    // would be nothing for stop to wait for.
    ASSERT_TRUE(controllerSettle([&] { return f.service->calls["mutate"] == 1; }));
    f.controller->cancelForegroundWork(); // retires the feed and the command
    EXPECT_TRUE(f.controller->admittingEdits().empty());
    bool stopped = false;
    // The lambda takes its values as parameters and captures nothing, because the lambda object is
    // gone after this statement while the coroutine is still suspended. Captures would be
    // destroyed with it, but parameters live in the coroutine frame.
    auto stopping = [](ArtifactDocumentController* controller, bool* done) -> QCoro::Task<void> {
        co_await controller->stop();
        *done = true;
    }(f.controller.get(), &stopped);
    // The retired command is still inside the service: stop waits for it,
    // while the subscription has long ended and the service was asked again
    // and again whether the command may go on.
    const int checks = f.service->pausedChecks["mutate"];
    ASSERT_TRUE(controllerSettle(
        [&] { return f.feed.endedRuns == f.feed.runs && f.service->pausedChecks["mutate"] >= checks + 10; }));
    // Ten more checks without an answer are taken as enough turns for a stop that did not wait to
    // have finished.
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(f.controller->editorDraftIDs().empty());
    f.service->paused["mutate"] = false;
    // Releasing the service is the one thing that changed, so it is what lets the stop finish.
    ASSERT_TRUE(controllerSettle([&] { return stopped; }));
    EXPECT_EQ(f.controller->runningCommandCount(), 0u);
    EXPECT_FALSE(f.controller->isWorking());
    EXPECT_FALSE(f.controller->isSubscribed());
    EXPECT_EQ(f.feed.endedRuns, f.feed.runs);
    EXPECT_TRUE(f.controller->localWriteIDs().empty());
    // The cursor is kept through the stop. Losing it would make the next subscription start
    // without a position.
    EXPECT_EQ(f.controller->eventCursor(), 4);

    // A later subscription resumes after the last sequence.
    f.controller->start();
    ASSERT_TRUE(controllerSettle([&] { return f.feed.isOpen(); }));
    EXPECT_EQ(f.feed.cursors.back(), 4);
}

TEST(ArtifactDocumentController, InvalidateEmptiesOnlyThisController)
{
    ControllerFixture f;
    f.controller->start();
    ASSERT_TRUE(f.idle());
    // A second controller over the same repository and sleeper, for the other role of the same
    // artifact.
    ArtifactDocumentController::Dependencies dependencies;
    dependencies.repository = f.repository;
    dependencies.classify = classifyTestError;
    dependencies.sleep = f.sleeper.sleeper();
    auto notes = ArtifactDocumentController::create(DocumentAddress{f.address.artifactId, DocumentRole::liveNotes}, true, dependencies);
    f.service->documents[notes->address()] = controllerSnapshot(notes->address(), 1);
    // Run to its end before the second controller starts, so any damage to the shared repository
    // would already be done.
    runTask(f.controller->invalidate());
    EXPECT_EQ(f.controller->projection(), ArtifactDocumentProjection());
    // Invalidating the repository too would close it for the notes as well.
    EXPECT_TRUE(f.repository->isActive());
    notes->start();
    ASSERT_TRUE(controllerSettle([&] { return notes->projection().document.has_value(); }));
    // The fixture stops its own controller only, so this one is stopped by hand while the sleeper
    // and repository still exist.
    runTask(notes->stop());
}

// ---- Sources

TEST(ArtifactDocumentController, OnlyTheLatestInspectionIsPublished)
{
    ControllerFixture f;
    f.controller->start();
    ASSERT_TRUE(f.idle());
    DocumentEvidence first, second;
    first.id = QUuid::createUuid();
    first.locator.sourceId = QUuid::createUuid();
    second = first;
    // The copy keeps the evidence id and changes the source id, so the locator is what tells the
    // two results apart.
    second.locator.sourceId = QUuid::createUuid();

    // Both inspections are started while the source call is held, so the first is still open when
    // the second replaces it.
    f.service->paused["source"] = true;
    f.controller->inspect(first);
    f.controller->inspect(second);
    f.service->paused["source"] = false;
    ASSERT_TRUE(f.idle());
    ASSERT_TRUE(f.controller->source());
    EXPECT_EQ(f.controller->source()->locator, second.locator);
    EXPECT_EQ(f.controller->sourceContext(), std::nullopt); // the document does not list it

    // Closed while resolving: nothing shows.
    f.service->paused["source"] = true;
    f.controller->inspect(first);
    // Closing has to retire the pending inspection as well as clear the slot, or the late answer
    // would reopen the source.
    f.controller->closeSource();
    f.service->paused["source"] = false;
    ASSERT_TRUE(f.idle());
    EXPECT_FALSE(f.controller->source());

    // A failed resolution keeps to its own slot; a later success clears it.
    f.controller->setFailure(std::nullopt);
    f.service->fail("source", std::make_exception_ptr(NotFoundFailure()));
    f.controller->inspect(first);
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.controller->sourceFailure(), DocumentFailure::notFound);
    EXPECT_EQ(f.controller->failure(), std::nullopt);
    // The same evidence again, this time without a scripted failure, so the recovery does not
    // depend on choosing another source.
    f.controller->inspect(first);
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.controller->sourceFailure(), std::nullopt);
}

TEST(ArtifactDocumentController, ImagesNeedAnAvailableImageSource)
{
    ControllerFixture f;
    DocumentEvidence evidence;
    evidence.locator.sourceKind = DocumentSourceKind::transcript;
    runTask(f.controller->connectivity(false, true));
    // Offline ends the preview as a cancellation and not as a failure, and before the service is
    // asked.
    EXPECT_THROW(runTask(f.controller->preview(evidence)), KestraneFoundation::CancellationError);
    EXPECT_EQ(f.service->calls["source"], 0);
    runTask(f.controller->connectivity(true, true));

    // Installs one answer and asks for an image with it. The flag decides whether the answer has a
    // playback URL.
    const auto imageFor = [&](DocumentSourceResponse::Status status, std::optional<QString> type, bool url) {
        DocumentSourceResponse answer;
        answer.status = status;
        answer.contentType = type;
        if (url)
            answer.playbackUrl = QUrl(QStringLiteral("http://cdn.example.com/a.jpg"));
        f.service->sourceAnswer = answer;
        return runTask(f.controller->image(evidence, 512));
    };
    using St = DocumentSourceResponse::Status;
    // None of these answers yields an image: unavailable, superseded, no URL, a video type, and a
    // type written with a capital letter. An empty result is returned and no exception is thrown.
    EXPECT_FALSE(imageFor(St::unavailable, QStringLiteral("image/jpeg"), true));
    EXPECT_FALSE(imageFor(St::superseded, QStringLiteral("image/jpeg"), true));
    EXPECT_FALSE(imageFor(St::available, QStringLiteral("image/jpeg"), false));
    EXPECT_FALSE(imageFor(St::available, QStringLiteral("video/mp4"), true));
    EXPECT_FALSE(imageFor(St::available, QStringLiteral("Image/jpeg"), true));

    // A media evidence goes through the provider when one is given.
    std::vector<int> asked;
    ArtifactDocumentController::Dependencies dependencies;
    dependencies.repository = f.repository;
    dependencies.classify = classifyTestError;
    // Captures the list by reference, which works because the list is declared before both the
    // dependencies and the controller that hold this provider.
    dependencies.evidenceImageProvider = [&asked](DocumentEvidence, QUrl, int size) -> QCoro::Task<std::optional<QImage>> {
        asked.push_back(size);
        co_return QImage(4, 4, QImage::Format_RGB32);
    };
    // This controller is never started, so it has no worker or subscription to stop.
    auto withProvider = ArtifactDocumentController::create(f.address, true, dependencies);
    evidence.locator.sourceKind = DocumentSourceKind::media;
    DocumentSourceResponse answer;
    answer.contentType = QStringLiteral("image/jpeg");
    answer.playbackUrl = QUrl(QStringLiteral("https://cdn.example.com/a.jpg"));
    f.service->sourceAnswer = answer;
    EXPECT_TRUE(runTask(withProvider->photo(evidence)));
    // photo() takes no size; it asks the provider for 4096, and exactly once.
    EXPECT_EQ(asked, std::vector<int>{4096});
}

// ---- Editor drafts

TEST(DocumentEditorDraft, FollowsItsEditorAcrossControllers)
{
    // Two independent controllers, so a draft can move from one to the other.
    ControllerFixture c, d;
    QSignalSpy cDrafts(c.controller.get(), &ArtifactDocumentController::editorDraftIDsChanged);
    {
        DocumentEditorDraft draft;
        draft.update(nullptr, true); // no owner: nothing
        // Resetting a draft that has no owner is allowed and does nothing.
        draft.reset();
        draft.update(c.controller.get(), true);
        draft.update(c.controller.get(), true);
        // Repeating the update keeps one entry, because the draft reports under the same id each
        // time, though each call signals.
        EXPECT_EQ(c.controller->editorDraftIDs(), std::set<QUuid>{draft.id()});
        EXPECT_EQ(cDrafts.count(), 2);

        // Naming a new owner withdraws the draft from the old one first. Left behind, it would
        // block the old controller for an editor no longer there.
        draft.update(d.controller.get(), true);
        EXPECT_TRUE(c.controller->editorDraftIDs().empty());
        EXPECT_TRUE(d.controller->hasUnsavedEditorDrafts());
        draft.reset();
        EXPECT_FALSE(d.controller->hasUnsavedEditorDrafts());
        draft.update(d.controller.get(), true);

        DocumentEditorDraft other;
        other.update(d.controller.get(), true);
        // Clearing one draft removes its own id alone; the first draft still marks the controller
        // as unsaved.
        other.update(d.controller.get(), false);
        EXPECT_TRUE(d.controller->hasUnsavedEditorDrafts());
        // A null owner detaches the draft and withdraws it from the controller that had it.
        draft.update(nullptr, false);
        EXPECT_FALSE(d.controller->hasUnsavedEditorDrafts());
        // Dirty again as the scope ends, so the destructor has something to withdraw.
        draft.update(d.controller.get(), true);
    }
    // Destroyed while dirty: withdrawn on a later turn of the event loop.
    EXPECT_TRUE(d.controller->hasUnsavedEditorDrafts());
    ASSERT_TRUE(controllerSettle([&] { return !d.controller->hasUnsavedEditorDrafts(); }));
}

TEST(DocumentEditorDraft, OwnerGoneFirst)
{
    // Declared outside the block so that it outlives its first owner.
    DocumentEditorDraft draft;
    {
        ControllerFixture gone;
        draft.update(gone.controller.get(), true);
    }
    ControllerFixture next;
    // The first controller no longer exists, so there is nothing to withdraw from. The draft must
    // notice this, not call the old pointer, and register with the new owner as usual.
    draft.update(next.controller.get(), true);
    EXPECT_EQ(next.controller->editorDraftIDs(), std::set<QUuid>{draft.id()});
}

} // namespace
