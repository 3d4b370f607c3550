/*
 * Runs capture lifecycle controllers against an in-memory journal store and a scripted service,
 * then checks what they publish, send and leave queued. A test builds a Fixture, scripts the
 * service's answers, creates controllers from it and sets off passes through start(), a command
 * builder, an input selection or a connectivity change. Controllers of one fixture share its
 * storage, service and outbox, so a command enqueued straight into the outbox is found by the next
 * pass. The work is asynchronous: results are awaited through waitUntil, settled or runTask, while
 * a check placed directly after a call tests state the call must set before it returns. An answer
 * has to be scripted before the pass that reads it.
 */
#include "LifecycleOutboxSupport.h"

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>

#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace KestraneDocumentsTests;
using namespace std::chrono_literals;
using KestraneFoundation::CancellationError;
using KestraneTestSupport::runTask;

namespace {

// Written in lower case with letters in it, so toUpper() gives a different string for the same
// artifact; the test of receipt ownership depends on that.
const QString artifactID = QStringLiteral("8c3a6a52-1b7e-4d0e-9a4f-2f6c1d0b7e11");

// Has to outlive the controllers it makes, because the dependency lambdas capture this. Declaring
// the fixture before its controllers in a test gives that order, since locals are destroyed in
// reverse.
struct Fixture {
    std::shared_ptr<MemoryDocumentStorage> storage = std::make_shared<MemoryDocumentStorage>();
    std::shared_ptr<ScriptedLifecycleAPI> api = std::make_shared<ScriptedLifecycleAPI>();
    // Stays below storage and api: members are initialised in declaration order, and the outbox is
    // built from both.
    std::shared_ptr<CaptureLifecycleRepository> outbox =
        std::make_shared<CaptureLifecycleRepository>(QStringLiteral("account-1"), api, storage, classifyTestError);
    // Filled by onReceipt in the order of the calls, so a test can count the deliveries apart from
    // what the controller itself publishes.
    std::vector<CaptureLifecycleReceipt> receiptsSeen;
    RecordingPlaybackPermission permission = RecordingPlaybackPermission::unrestricted();
    int pollSleeps = 0;

    // Storage suspends as a disk would, so submissions are seen in flight.
    Fixture() { storage->delay = 2ms; }

    // Every call makes a new controller on the same outbox and service. A null captureID means no
    // capture, and an empty artifact string stands for a controller without an artifact.
    std::shared_ptr<CaptureLifecycleController> controller(std::optional<QUuid> captureID = std::nullopt, bool canEdit = true,
                                                           QString artifact = artifactID)
    {
        CaptureLifecycleController::Dependencies d;
        d.repository = outbox;
        d.api = api;
        d.classify = classifyTestError;
        d.onReceipt = [this](CaptureLifecycleReceipt receipt) -> QCoro::Task<void> {
            receiptsSeen.push_back(receipt);
            co_return;
        };
        // Reads the member on each call instead of copying it once, so a test can change the
        // permission while a playback request is under way.
        d.playbackPermission = [this] { return permission; };
        // The requested duration is ignored, which keeps polling tests fast. The counter rises
        // before the wait, so a test can tell that polling has begun, and the token is handed on
        // so that a stop reaches the wait.
        d.sleep = [this](std::chrono::milliseconds, std::stop_token stop) -> QCoro::Task<void> {
            ++pollSleeps;
            co_await KestraneFoundation::sleepFor(1ms, stop);
        };
        return CaptureLifecycleController::create(artifact, captureID, canEdit, std::move(d));
    }

    // Reads the journal through the outbox, not through a controller's lists, so tests can compare
    // what is stored with what a controller shows.
    CaptureLifecycleJournal journal() { return runTask(outbox->journal()); }
};

// Both conditions are needed: a command may still be on its way into the slow storage while no
// pass is running. A command that stays in the journal does not hold this back; the offline test
// settles with one still pending. The result of waitUntil is returned, so callers wrap it in
// ASSERT_TRUE.
bool settled(const std::shared_ptr<CaptureLifecycleController>& c)
{
    return waitUntil([&] { return !c->isWorking() && !c->hasUnsettledLocalCommands(); });
}

// Turns the outcome of a call into a string that EXPECT_EQ can print: the contract code,
// "cancelled", or "none" when nothing was thrown. Any other exception passes through and fails the
// test.
template <class F>
std::string contractCodeOf(F&& f)
{
    try {
        f();
    } catch (const DocumentContractError& e) {
        return e.code();
    } catch (const CancellationError&) {
        return "cancelled";
    }
    return "none";
}

} // namespace

// start() is not called here. The controller counts as online from the beginning, yet selection
// stays closed because no inputs have been loaded.
TEST(CaptureLifecycleController, ANewControllerIsOnlineIdleAndCannotSelectInputsYet)
{
    Fixture f;
    auto c = f.controller();
    EXPECT_TRUE(c->online());
    EXPECT_FALSE(c->failure());
    EXPECT_TRUE(c->sessions().empty());
    EXPECT_TRUE(c->receipts().empty());
    EXPECT_FALSE(c->hasLoadedInputs());
    EXPECT_FALSE(c->hasLoadedSubmissions());
    EXPECT_FALSE(c->canSelectInput());
    EXPECT_FALSE(c->isWorking());
}

TEST(CaptureLifecycleController, ASubmittedCommandIsJournaledSentReadBackAndFolded)
{
    Fixture f;
    auto c = f.controller();
    const auto linkID = QUuid::createUuid();
    // The receipt repeats the operation id of the command it answers and carries revision 2, one
    // above what the read-back below reports. The attach pointer can be used unchecked because
    // this test submits no other kind of command.
    f.api->answerWith([&](const CaptureLifecycleCommand& command) -> QCoro::Task<CaptureLifecycleReceipt> {
        const auto* attach = command.as<CaptureLifecycleCommand::Attach>();
        co_return inputResponse(attach->request.operationId, inputDescriptor(linkID, QStringLiteral("note-1"), 2));
    });
    // The service still reports the input at an older revision.
    f.api->inputsAnswer = [&] { return std::vector{inputDescriptor(linkID, QStringLiteral("note-1"), 1)}; };
    QSignalSpy pendingChanged(c.get(), &CaptureLifecycleController::pendingChanged);

    c->attach(QStringLiteral("note-1"));
    // No event loop turn lies between attach() and these checks, so the command must count as
    // unsettled before attach() returns. Otherwise settled() could succeed before anything had
    // been sent.
    EXPECT_TRUE(c->hasUnsettledLocalCommands());
    EXPECT_TRUE(c->hasPendingContextChanges());
    ASSERT_TRUE(settled(c));

    ASSERT_EQ(f.api->sent.size(), 1u);
    const QString id = f.api->sent[0].operationID();
    EXPECT_TRUE(c->pending().empty());
    // A lower bound, because steps between queueing and removal may notify as well.
    EXPECT_GE(pendingChanged.count(), 2); // queued, then gone
    ASSERT_TRUE(c->receipts().contains(id));
    ASSERT_EQ(f.receiptsSeen.size(), 1u);
    EXPECT_EQ(f.receiptsSeen[0], c->receipts().at(id));
    // The read-back published revision 1; the receipt of revision 2 was folded first and then replaced.
    ASSERT_EQ(c->inputs().size(), 1u);
    EXPECT_TRUE(c->hasLoadedInputs());
    EXPECT_TRUE(c->canSelectInput());
}

// Two receipts describe the same link, one active at revision 5 and one inactive at revision 3.
// Folding has to compare revisions: if the last receipt simply won, the result would depend on the
// order in which the journal is walked.
TEST(CaptureLifecycleController, ReceiptsFoldIntoInputsByRevision)
{
    Fixture f;
    const auto linkID = QUuid::createUuid();
    const auto older = attachCommand(artifactID, "s");
    const auto newer = attachCommand(artifactID, "s");
    CaptureLifecycleJournal journal;
    journal.receipts.emplace(older.operationID(),
                             inputResponse(QUuid::createUuid(), inputDescriptor(linkID, QStringLiteral("s"), 5, true)));
    // Receipt and command are stored under the same operation id, because the accepted command is
    // what ties a receipt to this controller's artifact.
    journal.acceptedCommands.emplace(older.operationID(), older);
    journal.receipts.emplace(newer.operationID(),
                             inputResponse(QUuid::createUuid(), inputDescriptor(linkID, QStringLiteral("s"), 3, false)));
    journal.acceptedCommands.emplace(newer.operationID(), newer);
    f.storage->setJournal(journal.encodedForSaving());
    // Slows the service's reads, leaving a window in which the list can be filled from the journal
    // alone. The checks run as soon as the list is no longer empty.
    f.api->readDelay = 20ms;
    auto c = f.controller();
    QSignalSpy inputsChanged(c.get(), &CaptureLifecycleController::inputsChanged);
    c->start();
    ASSERT_TRUE(waitUntil([&] { return !c->inputs().empty(); }));
    // Revision 5 stays whatever order the receipts were folded in.
    ASSERT_EQ(c->inputs().size(), 1u);
    EXPECT_EQ(c->inputs()[0].revision, 5);
    EXPECT_TRUE(c->inputs()[0].active);
    EXPECT_GE(inputsChanged.count(), 1);
    ASSERT_TRUE(settled(c));
}

// Reading does not depend on the edit right, so the destinations still load. Only then can the
// last part use the id of a known destination.
TEST(CaptureLifecycleController, WithoutTheEditRightNothingIsQueuedButAMissingSelectorStillFails)
{
    Fixture f;
    f.api->destinationsAnswer = [] {
        return std::vector{destinationResponse(QUuid(QStringLiteral("{6f1c2b3a-0000-4000-8000-000000000001}")), true)};
    };
    auto c = f.controller(QUuid::createUuid(), false);
    c->start();
    ASSERT_TRUE(waitUntil([&] { return !c->destinations().empty(); }));
    ASSERT_TRUE(settled(c));

    // Four ways to queue work, one of them a ready-made command passed to submit(). Without the
    // right each returns quietly: nothing becomes unsettled and no failure is shown.
    c->attach(QStringLiteral("x"));
    c->continueRecording(QStringLiteral("2026-01-01T12:00:00Z"), QStringLiteral("macos"));
    c->submitOutput(1, true);
    c->submit(attachCommand(artifactID));
    EXPECT_FALSE(c->hasUnsettledLocalCommands());
    EXPECT_FALSE(c->failure());

    // The missing selector is reported even to a controller that may not edit, so this failure
    // does not depend on the edit right. It still leads to no command, as the empty journal and
    // the empty sent list show.
    c->refreshDestinationRequirements(c->destinations()[0].id);
    EXPECT_EQ(c->failure(), DocumentFailure::invalid);
    ASSERT_TRUE(settled(c));
    EXPECT_TRUE(f.journal().pending.empty());
    EXPECT_TRUE(f.api->sent.empty());
}

// Ownership is decided by the accepted command where there is one, and by the receipt's own
// content only where there is none. The first receipt shows why: it names this artifact, but its
// command created a different capture, so it is left out.
TEST(CaptureLifecycleController, ReceiptsBelongToTheControllerThroughTheirAcceptedCommand)
{
    Fixture f;
    const QUuid capture = QUuid::createUuid();
    const QUuid otherCapture = QUuid::createUuid();
    CaptureLifecycleJournal journal;
    // A capture receipt naming this artifact whose command created another capture.
    const auto foreignCreate = createCommand(otherCapture);
    journal.receipts.emplace(foreignCreate.operationID(),
                             captureResponse(QUuid::createUuid(), otherCapture, artifactID));
    journal.acceptedCommands.emplace(foreignCreate.operationID(), foreignCreate);
    // Receipts without their command: a capture receipt of this capture is kept, a session receipt never.
    journal.receipts.emplace(QStringLiteral("k1"), captureResponse(QUuid::createUuid(), capture, QStringLiteral("other")));
    journal.receipts.emplace(QStringLiteral("k2"), sessionResponse(capture, QUuid::createUuid()));
    // An attach whose artifact id differs only in letter case.
    const auto upperAttach = attachCommand(artifactID.toUpper());
    journal.receipts.emplace(upperAttach.operationID(), receiptFor(upperAttach));
    journal.acceptedCommands.emplace(upperAttach.operationID(), upperAttach);

    auto c = f.controller(capture);
    // scopedReceipts() is given the journal directly, so neither storage nor a pass is involved.
    const auto scoped = c->scopedReceipts(journal);
    EXPECT_FALSE(scoped.contains(foreignCreate.operationID()));
    EXPECT_TRUE(scoped.contains(QStringLiteral("k1")));
    EXPECT_FALSE(scoped.contains(QStringLiteral("k2")));
    EXPECT_TRUE(scoped.contains(upperAttach.operationID()));

    // An empty artifact id with no capture counts every create and every capture receipt as its own.
    auto orphan = f.controller(std::nullopt, true, QString());
    EXPECT_TRUE(orphan->scopedReceipts(journal).contains(QStringLiteral("k1")));
    const auto anyCreate = createCommand(QUuid::createUuid());
    // Pending work is filtered by the same rule as receipts: the capture id is a random one, and
    // the create still counts as this controller's own.
    EXPECT_EQ(orphan->scoped({PendingCaptureLifecycleOperation(anyCreate)}).size(), 1u);
}

TEST(CaptureLifecycleController, ACaptureWithoutSessionsIsReadAgainOnceASessionReceiptArrives)
{
    Fixture f;
    const QUuid capture = QUuid::createUuid();
    // A missing capture on the service is an expected state, not an error: the pass goes on to the
    // inputs and leaves failure() empty.
    f.api->sessionsAnswer = []() -> std::vector<RecordingSessionResponse> { throw NotFoundFailure(); };
    auto c = f.controller(capture);
    c->start();
    ASSERT_TRUE(waitUntil([&] { return c->hasLoadedInputs(); }));
    ASSERT_TRUE(settled(c));
    EXPECT_EQ(f.api->sessionReads, 1);
    EXPECT_FALSE(c->failure());

    // Later passes skip the read...
    c->start();
    ASSERT_TRUE(settled(c));
    EXPECT_EQ(f.api->sessionReads, 1);

    // ...until a session of this capture is recorded.
    const QUuid session = QUuid::createUuid();
    // Replaced before the command is queued, because the pass that sends the command also reads
    // the sessions again. That makes the second read: one from the first pass, none from the pass
    // in between, one now.
    f.api->sessionsAnswer = [&] { return std::vector{sessionResponse(capture, session)}; };
    c->continueRecording(QStringLiteral("2026-01-01T12:00:00Z"), QStringLiteral("macos"));
    ASSERT_TRUE(settled(c));
    EXPECT_EQ(f.api->sessionReads, 2);
    ASSERT_EQ(c->sessions().size(), 1u);
    EXPECT_EQ(c->sessions()[0].recordingSessionId, session);
}

// Two contract errors map to different failures: a bad input gives invalid, damaged stored work
// gives storage. The third case is an ordinary service failure, included to show that it keeps its
// own class.
TEST(CaptureLifecycleController, ContractErrorsAreClassifiedAsTheDomainDoes)
{
    struct Case {
        std::exception_ptr error;
        DocumentFailure expected;
    };
    for (const Case& k : {Case{std::make_exception_ptr(DocumentContractError::invalid("input_artifact")), DocumentFailure::invalid},
                          Case{std::make_exception_ptr(DocumentContractError::corruptDurableWork()), DocumentFailure::storage},
                          Case{std::make_exception_ptr(ConflictFailure()), DocumentFailure::conflict}}) {
        Fixture f;
        f.api->inputsAnswer = [&]() -> std::vector<ArtifactInputDescriptor> { std::rethrow_exception(k.error); };
        // Lets the sessions read succeed, so the failure under test can come only from the inputs.
        f.api->sessionsAnswer = [] { return std::vector<RecordingSessionResponse>{}; };
        auto c = f.controller(QUuid::createUuid());
        c->start();
        ASSERT_TRUE(settled(c));
        EXPECT_EQ(c->failure(), k.expected);
        EXPECT_FALSE(c->hasLoadedInputs());
    }
}

// The first pass fills the lists. In the second, publications fail while destinations would answer
// with an empty list.
TEST(CaptureLifecycleController, AFailingReadKeepsTheListsAndTheFreshSessions)
{
    Fixture f;
    const QUuid capture = QUuid::createUuid();
    const QUuid session = QUuid::createUuid();
    f.api->sessionsAnswer = [&] { return std::vector{sessionResponse(capture, session)}; };
    f.api->destinationsAnswer = [] { return std::vector{destinationResponse(QUuid::createUuid(), true)}; };
    auto c = f.controller(capture);
    c->start();
    ASSERT_TRUE(settled(c));
    ASSERT_EQ(c->destinations().size(), 1u);

    f.api->publicationsAnswer = []() -> std::vector<PublicationResponse> { throw RetryableFailure(); };
    f.api->destinationsAnswer = [] { return std::vector<DestinationResponse>{}; };
    c->start();
    ASSERT_TRUE(settled(c));
    EXPECT_EQ(c->failure(), DocumentFailure::retryable);
    // Still 1, not 0: the artifact's lists are replaced only when all their reads succeed, so a
    // half-finished pass cannot mix old and new data.
    EXPECT_EQ(c->destinations().size(), 1u);
    EXPECT_EQ(c->sessions().size(), 1u);
    // Inputs were loaded by the first pass, but a failed read-back closes selection again, since
    // the lists may be out of date.
    EXPECT_FALSE(c->canSelectInput());
}

TEST(CaptureLifecycleController, APassWaitsOnceForADueRetryThenReadsAndReleasesWaitersWhenTheWaitBegins)
{
    Fixture f;
    auto c = f.controller();
    // Every send fails transiently: the retry time is in the future for ever.
    f.api->failNextWith(std::make_exception_ptr(OfflineFailure()));
    f.api->failNextWith(std::make_exception_ptr(OfflineFailure()));
    f.api->failNextWith(std::make_exception_ptr(OfflineFailure()));
    f.api->failNextWith(std::make_exception_ptr(OfflineFailure()));
    // Goes into the outbox behind the controller's back; the pass started by the waiter has to
    // find it in the journal.
    runTask(f.outbox->enqueue(attachCommand(artifactID)));

    std::string waiterResult;
    // The lambda gets a name because its coroutine uses the captures after the first suspension.
    // Calling a temporary lambda would destroy them while the coroutine still needs them.
    auto waiterBody = [&]() -> QCoro::Task<void> {
        try {
            co_await c->prepareInputSelection();
            waiterResult = "ready";
        } catch (const DocumentContractError& e) {
            waiterResult = e.code();
        }
    };
    // A QCoro task starts running when it is called, so the waiter is already registered here,
    // before the event loop turns.
    auto waiter = waiterBody();
    ASSERT_TRUE(waitUntil([&] { return !waiterResult.empty(); }));
    // Released as soon as the retry wait began, long before any read.
    EXPECT_EQ(waiterResult, "context_readback_unavailable");
    EXPECT_EQ(f.api->inputReads, 0);

    // After one wait the pass reads, and a new pass takes up the retrying work.
    ASSERT_TRUE(waitUntil([&] { return c->hasLoadedInputs(); }, 5000));
    // The first attempt plus one after the single wait. If the pass kept waiting until the command
    // got through, the inputs would not be read while the service is unreachable.
    EXPECT_EQ(f.api->sent.size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return f.api->sent.size() >= 3; }, 8000));
    // The command is still failing, so without a stop the controller would go on retrying while
    // the fixture is torn down.
    runTask(c->stop());
    EXPECT_FALSE(c->isWorking());
}

// The first argument of connectivity() is the network, the second the foreground. online() is true
// only when both are, as the middle step shows.
TEST(CaptureLifecycleController, OfflinePassesOnlyMirrorTheJournal)
{
    Fixture f;
    auto c = f.controller();
    runTask(c->connectivity(false, true));
    EXPECT_FALSE(c->online());
    c->attach(QStringLiteral("s"));
    ASSERT_TRUE(settled(c));
    // Offline, the command is still journaled and shown as pending; only the sending and reading
    // wait.
    EXPECT_EQ(c->pending().size(), 1u);
    EXPECT_TRUE(f.api->sent.empty());
    EXPECT_EQ(f.api->inputReads, 0);
    EXPECT_FALSE(c->hasLoadedInputs());

    // Online but in the background: stopped, nothing starts.
    runTask(c->connectivity(true, false));
    EXPECT_FALSE(c->online());
    EXPECT_FALSE(c->isWorking());
    // Coming back starts a pass by itself; there is no start() call, and the command queued
    // offline is sent once.
    runTask(c->connectivity(true, true));
    ASSERT_TRUE(waitUntil([&] { return c->pending().empty(); }));
    ASSERT_TRUE(settled(c));
    EXPECT_EQ(f.api->sent.size(), 1u);
}

TEST(CaptureLifecycleController, WorkInProgressAtTheServiceIsPolledUntilItSettles)
{
    Fixture f;
    int reads = 0;
    // Reads one and two answer "submitting" and each is followed by a sleep; read three answers
    // "submitted" and ends the pass. That gives two sleeps for three reads. The "ready"
    // publication does not keep the polling going.
    f.api->submissionsAnswer = [&] {
        ++reads;
        return std::vector{submissionResult(artifactID, reads < 3 ? "submitting" : "submitted")};
    };
    f.api->publicationsAnswer = [] { return std::vector{publicationResponse(artifactID, "ready")}; };
    auto c = f.controller();
    c->start();
    ASSERT_TRUE(settled(c));
    EXPECT_EQ(f.pollSleeps, 2);
    EXPECT_EQ(c->submissions()[0].status, ArtifactSubmissionStatus::submitted);
}

TEST(CaptureLifecycleController, StopEndsAPollingPassWithoutAFailureAndWaitsForEveryTask)
{
    Fixture f;
    // This answer never changes, so the pass would poll without end and only stop() can finish it.
    f.api->publicationsAnswer = [] { return std::vector{publicationResponse(artifactID, "executing")}; };
    auto c = f.controller();
    c->start();
    ASSERT_TRUE(waitUntil([&] { return f.pollSleeps > 0; }));
    runTask(c->stop());
    EXPECT_FALSE(c->isWorking());
    EXPECT_FALSE(c->failure());
    // stop() returned after every task ended: whatever is still queued on the
    // event loop starts nothing.
    const int sleeps = f.pollSleeps;
    // Gives any leftover continuation a chance to run; without this turn the unchanged counter
    // would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.pollSleeps, sleeps);
    EXPECT_FALSE(c->isWorking());
}

TEST(CaptureLifecycleController, StopAbortsTheReadInFlightAndThePassSendsNothingMore)
{
    Fixture f;
    // The read would take the whole event timeout, so stop() can return within promptMs only by
    // aborting it. Waiting for the read to finish would fail the timing check.
    f.api->readDelay = KestraneTestSupport::eventTimeout;
    auto c = f.controller(QUuid::createUuid());
    c->start();
    ASSERT_TRUE(waitUntil([&] { return f.api->readsStarted == 1; }));
    QElapsedTimer stopping;
    stopping.start();
    runTask(c->stop());
    EXPECT_LT(stopping.elapsed(), KestraneTestSupport::promptMs);
    EXPECT_FALSE(c->isWorking());
    EXPECT_FALSE(c->failure());
    // The sessions read was aborted; none of the artifact's reads followed it.
    EXPECT_EQ(f.api->readsStarted, 1);
    // Zero although one read was started: readsStarted counts at the beginning of a read, while an
    // aborted one never reaches this counter.
    EXPECT_EQ(f.api->sessionReads, 0);
    EXPECT_EQ(f.api->inputReads, 0);
}

TEST(CaptureLifecycleController, ForegroundWorkLastsAsLongAsItsLastObserver)
{
    Fixture f;
    // Keeps the pass polling, so it ends only when the observers let go of it.
    f.api->publicationsAnswer = [] { return std::vector{publicationResponse(artifactID, "queued")}; };
    auto c = f.controller();
    std::stop_source first;
    std::stop_source second;
    auto one = c->observeForeground(first.get_token());
    auto two = c->observeForeground(second.get_token());
    ASSERT_TRUE(waitUntil([&] { return f.pollSleeps > 0; }));
    // Ending the first observer completes its own task but leaves the shared work running. The
    // task of the last observer finishes only after that work has stopped, which is why
    // isWorking() can be checked right after it.
    first.request_stop();
    runTask(std::move(one));
    EXPECT_TRUE(c->isWorking());
    second.request_stop();
    runTask(std::move(two));
    EXPECT_FALSE(c->isWorking());
}

TEST(CaptureLifecycleController, InputSelectionWaitsForTheInputsAndThenChecksTheGate)
{
    Fixture f;
    auto c = f.controller();
    f.api->readDelay = 10ms;
    // No start() beforehand: the call begins the pass it waits for, and returns without an
    // exception only when inputs are loaded and selection is allowed.
    runTask(c->prepareInputSelection());
    EXPECT_TRUE(c->hasLoadedInputs());
    ASSERT_TRUE(settled(c));

    // Loaded: answers at once, without a new pass.
    const int reads = f.api->inputReads;
    runTask(c->prepareInputSelection());
    EXPECT_FALSE(c->isWorking());
    EXPECT_EQ(f.api->inputReads, reads);
}

// Two codes tell the causes apart: context_readback_unavailable means the inputs could not be read
// for this caller, context_selection_unavailable means they were read but selection is closed.
// Each block has its own fixture so that no state carries over.
TEST(CaptureLifecycleController, InputSelectionFailsWhenTheReadCannotHappen)
{
    {
        // A read failure while a caller waits.
        Fixture f;
        f.api->inputsAnswer = []() -> std::vector<ArtifactInputDescriptor> { throw RetryableFailure(); };
        auto c = f.controller();
        EXPECT_EQ(contractCodeOf([&] { runTask(c->prepareInputSelection()); }), "context_readback_unavailable");
    }
    {
        // An empty artifact id never reads inputs.
        Fixture f;
        // The capture still gives the pass something to read, so the refusal comes from the
        // missing artifact and not from an idle controller.
        auto c = f.controller(QUuid::createUuid(), true, QString());
        EXPECT_EQ(contractCodeOf([&] { runTask(c->prepareInputSelection()); }), "context_readback_unavailable");
    }
    {
        // Offline after loading: refused at once.
        Fixture f;
        auto c = f.controller();
        runTask(c->prepareInputSelection());
        runTask(c->connectivity(false, false));
        EXPECT_EQ(contractCodeOf([&] { runTask(c->prepareInputSelection()); }), "context_selection_unavailable");
    }
    {
        // Pending work of this artifact: refused after the read.
        Fixture f;
        runTask(f.outbox->enqueue(attachCommand(artifactID)));
        // A conflict leaves the command pending for the user and sets no retry time. An offline
        // failure would not do here: the retry wait would release the caller early with the other
        // code.
        f.api->failNextWith(std::make_exception_ptr(ConflictFailure()));
        auto c = f.controller();
        EXPECT_EQ(contractCodeOf([&] { runTask(c->prepareInputSelection()); }), "context_selection_unavailable");
    }
}

TEST(CaptureLifecycleController, WaitingCallersAreCancelledByTheirTaskOrByStop)
{
    Fixture f;
    // Long enough for all three callers to be waiting on the same read when they are cancelled.
    f.api->readDelay = 200ms;
    auto c = f.controller();
    std::stop_source cancelled;
    // Only this caller has a token. Cancelling it must leave the other two waiting, and those are
    // then ended by stop().
    auto own = c->prepareInputSelection(cancelled.get_token());
    auto a = c->prepareInputSelection();
    auto b = c->prepareInputSelection();
    cancelled.request_stop();
    EXPECT_EQ(contractCodeOf([&] { runTask(std::move(own)); }), "cancelled");
    // Started here but awaited last, after both callers have reported their cancellation, so
    // nothing is still running when the fixture goes.
    auto stopping = c->stop();
    EXPECT_EQ(contractCodeOf([&] { runTask(std::move(a)); }), "cancelled");
    EXPECT_EQ(contractCodeOf([&] { runTask(std::move(b)); }), "cancelled");
    runTask(std::move(stopping));
}

TEST(CaptureLifecycleController, SelectingAnInputAttachesOrExcludesOnlyWhenItChangesSomething)
{
    const QUuid activeLink = QUuid::createUuid();
    const QUuid inactiveLink = QUuid::createUuid();
    struct Case {
        QString source;
        bool selected;
        std::optional<CaptureLifecycleCommand::Kind> expected;
    };
    // A command is due only if it changes the input's state: selecting a new or inactive source
    // attaches it, deselecting an active one excludes it. Selecting what is active, deselecting
    // what is not, and choosing the artifact as its own input do nothing.
    const std::vector<Case> cases{
        {QStringLiteral("new"), true, CaptureLifecycleCommand::Kind::attach},
        {QStringLiteral("inactive"), true, CaptureLifecycleCommand::Kind::attach},
        {QStringLiteral("active"), true, std::nullopt},
        {QStringLiteral("active"), false, CaptureLifecycleCommand::Kind::excludeInput},
        {QStringLiteral("inactive"), false, std::nullopt},
        {QStringLiteral("new"), false, std::nullopt},
        {artifactID, true, std::nullopt},
    };
    for (const Case& k : cases) {
        Fixture f;
        f.api->inputsAnswer = [&] {
            return std::vector{inputDescriptor(activeLink, QStringLiteral("active"), 1, true),
                               inputDescriptor(inactiveLink, QStringLiteral("inactive"), 1, false)};
        };
        auto c = f.controller();
        runTask(c->prepareInputSelection());
        ASSERT_TRUE(settled(c));
        c->setInputSelected(k.source, k.selected);
        if (k.expected) {
            // Selection closes before setInputSelected() returns. The extra call below must
            // therefore add nothing, and the count of one sent command proves it.
            EXPECT_FALSE(c->canSelectInput());
            c->setInputSelected(QStringLiteral("another"), true); // refused: a change is in flight
        }
        ASSERT_TRUE(settled(c));
        ASSERT_EQ(f.api->sent.size(), k.expected ? 1u : 0u) << k.source.toStdString() << k.selected;
        if (k.expected) {
            EXPECT_EQ(f.api->sent[0].kind(), *k.expected);
            if (*k.expected == CaptureLifecycleCommand::Kind::excludeInput) {
                // An exclusion names the link, not the source, so the controller has to look up
                // the link id in its loaded inputs.
                EXPECT_EQ(f.api->sent[0].as<CaptureLifecycleCommand::ExcludeInput>()->linkID, activeLink);
            }
        }
    }
}

TEST(CaptureLifecycleController, PublishingAnEqualInputListNotifiesNobody)
{
    Fixture f;
    auto c = f.controller();
    const auto list = std::vector{inputDescriptor(QUuid::createUuid(), QStringLiteral("s"), 1)};
    QSignalSpy spy(c.get(), &CaptureLifecycleController::inputsChanged);
    c->setInputs(list);
    c->setInputs(list);
    // The first call changes an empty list and notifies; the second passes an equal list and must
    // stay silent, so views are not refreshed without cause.
    EXPECT_EQ(spy.count(), 1);
}

TEST(CaptureLifecycleController, BuildersCheckTheirGuardsAndMakeFreshOperationIDs)
{
    Fixture f;
    const QUuid capture = QUuid::createUuid();
    f.api->submissionsAnswer = [] { return std::vector{submissionResult(artifactID, "submitting")}; };
    f.api->publicationsAnswer = [] { return std::vector<PublicationResponse>{}; };
    auto c = f.controller(capture);
    c->start();
    // Waits for the load and not for settled(): the submission stays "submitting", so the pass
    // keeps polling until stop() ends it.
    ASSERT_TRUE(waitUntil([&] { return c->hasLoadedSubmissions(); }));
    runTask(c->stop());

    EXPECT_FALSE(c->submitOutput(1, true)); // a submission is still submitting
    EXPECT_FALSE(c->hasUnsettledLocalCommands());

    // Offline, so the commands stay queued in the order they were built.
    runTask(c->connectivity(false, false));

    c->continueRecording(QStringLiteral("2026-01-01T12:00:00Z"), QStringLiteral("macos"));
    c->continueRecording(QStringLiteral("2026-01-01T12:00:01Z"), QStringLiteral("macos"));
    c->reconcile(QUuid::createUuid(), true);
    c->reconcile(QUuid::createUuid(), false);
    // Of the three confirmations only the last is queued: the first is not ready and the second
    // belongs to another artifact. With two recordings and two reconciliations that makes five
    // pending commands.
    c->confirm(publicationResponse(artifactID, "executing"));
    c->confirm(publicationResponse(QStringLiteral("other"), "ready"));
    c->confirm(publicationResponse(artifactID, "ready"));
    // Waits until the queued commands have been handed to storage; the journal read below could
    // otherwise miss the latest ones.
    runTask(c->awaitLocalCommands());
    runTask(c->stop());

    const auto pending = f.journal().pending;
    ASSERT_EQ(pending.size(), 5u);
    const auto* first = pending[0].command.as<CaptureLifecycleCommand::Begin>();
    const auto* second = pending[1].command.as<CaptureLifecycleCommand::Begin>();
    ASSERT_TRUE(first && second);
    // Two presses are two separate recordings, so neither id may be reused, or the second could be
    // taken for a repeat of the first.
    EXPECT_NE(first->request.operationId, second->request.operationId);
    EXPECT_NE(first->request.clientSessionId, second->request.clientSessionId);
    for (const auto* begin : {first, second}) {
        // Comparing an id with its own upper-case form checks that it was built in upper case.
        EXPECT_EQ(begin->request.operationId, begin->request.operationId.toUpper());
        EXPECT_EQ(begin->request.clientSessionId, begin->request.clientSessionId.toUpper());
        EXPECT_EQ(begin->captureID, capture);
    }
    EXPECT_EQ(pending[2].command.as<CaptureLifecycleCommand::Resume>()->request.mode, "retry_failed");
    EXPECT_EQ(pending[3].command.as<CaptureLifecycleCommand::Resume>()->request.mode, "reconcile");
    EXPECT_EQ(pending[4].command.kind(), CaptureLifecycleCommand::Kind::confirm);

    // Without a capture the recording-session builders do nothing; create invents a capture id.
    auto noCapture = f.controller();
    noCapture->continueRecording(QStringLiteral("t"), std::nullopt);
    noCapture->retrySession(QUuid::createUuid());
    EXPECT_FALSE(noCapture->hasUnsettledLocalCommands());
}

// One command goes through three states: a conflict that needs the user, an offline failure
// waiting for its retry time, and an invalid failure written into the journal by hand. Retry and
// discard may act only in the first and the last.
TEST(CaptureLifecycleController, PendingWorkIsRetriedOrDiscardedOnlyWhenItNeedsTheUser)
{
    Fixture f;
    auto c = f.controller();
    const auto command = attachCommand(artifactID);
    runTask(f.outbox->enqueue(command));
    f.api->failNextWith(std::make_exception_ptr(ConflictFailure()));
    c->start();
    ASSERT_TRUE(settled(c));
    ASSERT_EQ(c->pending().size(), 1u);
    ASSERT_TRUE(c->pending()[0].needsAttention);

    c->retryPending(command.operationID().toUpper()); // ids compare exactly
    EXPECT_FALSE(c->hasUnsettledLocalCommands());
    f.api->failNextWith(std::make_exception_ptr(OfflineFailure()));
    c->retryPending(command.operationID());
    ASSERT_TRUE(waitUntil([&] { return f.api->sent.size() == 2; }));
    // The send is counted before its failure has been recorded, so the test also waits for the
    // pending entry to show it.
    ASSERT_TRUE(waitUntil([&] { return !c->pending().empty() && c->pending()[0].failure == DocumentFailure::offline; }));
    runTask(c->stop());

    // Waiting for a retry: neither retried nor discarded here.
    c->discardPending(command.operationID());
    EXPECT_FALSE(c->hasUnsettledLocalCommands());

    // Done after stop(), so no pass is writing the journal at the same time. Clearing retryAt
    // matters too: the entry must no longer be waiting for an automatic retry.
    f.storage->setJournal([&] {
        auto journal = f.journal();
        journal.pending[0].failure = DocumentFailure::invalid;
        journal.pending[0].needsAttention = true;
        journal.pending[0].retryAt.reset();
        return journal.encodedForSaving();
    }());
    // The controller's pending list still holds the offline failure; a pass has to load the edited
    // journal before the discard can be accepted.
    c->start();
    ASSERT_TRUE(settled(c));
    c->discardPending(command.operationID());
    ASSERT_TRUE(settled(c));
    EXPECT_TRUE(c->pending().empty());
    EXPECT_TRUE(f.journal().pending.empty());
}

TEST(CaptureLifecycleController, DeliveredOutputNeedsEveryActiveDestinationSubmitted)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    struct Case {
        std::vector<DestinationResponse> destinations;
        std::vector<std::pair<QUuid, const char*>> entries;
        std::optional<std::int64_t> revision;
        bool expected;
    };
    // The service reports a submission of revision 7. In order: no revision asked for; no active
    // destination; b inactive and so not needed, the one true case; b active but without an entry;
    // a failed; revision 8 asked for while only 7 was submitted.
    const std::vector<Case> cases{
        {{destinationResponse(a, true)}, {{a, "submitted"}}, std::nullopt, false},
        {{destinationResponse(a, false)}, {{a, "submitted"}}, 7, false},
        {{destinationResponse(a, true), destinationResponse(b, false)}, {{a, "submitted"}}, 7, true},
        {{destinationResponse(a, true), destinationResponse(b, true)}, {{a, "submitted"}}, 7, false},
        {{destinationResponse(a, true)}, {{a, "failed"}}, 7, false},
        {{destinationResponse(a, true)}, {{a, "submitted"}}, 8, false},
    };
    for (const Case& k : cases) {
        Fixture f;
        f.api->destinationsAnswer = [&] { return k.destinations; };
        f.api->submissionsAnswer = [&] { return std::vector{submissionResult(artifactID, "submitted", 7, k.entries)}; };
        auto c = f.controller();
        c->start();
        ASSERT_TRUE(settled(c));
        EXPECT_EQ(c->hasSubmittedOutput(k.revision), k.expected);
    }
}

TEST(CaptureLifecycleController, ASubmissionFailureShowsUnlessTheControllerWasStopped)
{
    for (const bool stopFirst : {false, true}) {
        Fixture f;
        // Makes the save slow enough for stop() to be called before it fails, so the failure
        // reaches a controller that has already been stopped.
        f.storage->delay = 20ms;
        f.storage->failSaves = 1;
        auto c = f.controller();
        c->attach(QStringLiteral("s"));
        if (stopFirst)
            runTask(c->stop());
        ASSERT_TRUE(settled(c));
        if (stopFirst) {
            EXPECT_FALSE(c->failure());
        } else {
            EXPECT_EQ(c->failure(), DocumentFailure::storage);
        }
    }
}

TEST(CaptureLifecycleController, RecordingPlaybackFollowsThePermissionAndDropsLateAnswers)
{
    Fixture f;
    const QUuid capture = QUuid::createUuid();
    f.api->readDelay = 30ms;
    f.api->playbackAnswer = [](const QUuid& session) {
        return RecordingPlaybackResponse{session, QUrl(QStringLiteral("https://media.example/r.m4a")), 1000, 60};
    };
    auto c = f.controller(capture);

    // A denied permission is no failure: the request is dropped without a loading state or a
    // message.
    f.permission = RecordingPlaybackPermission::denied();
    c->playRecording(QUuid::createUuid());
    EXPECT_FALSE(c->loadingPlaybackSessionID());
    EXPECT_FALSE(c->playbackFailure());

    f.permission = {true, 1};
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    c->playRecording(first);
    // The newer request takes over at once. The answer for the first session may still arrive, but
    // it must not replace or end the loading of the second.
    c->playRecording(second);
    EXPECT_EQ(c->loadingPlaybackSessionID(), second);
    ASSERT_TRUE(waitUntil([&] { return c->recordingPlayback().has_value(); }));
    EXPECT_EQ(c->recordingPlayback()->recordingSessionId, second);
    EXPECT_FALSE(c->loadingPlaybackSessionID());

    // A permission change while loading drops the answer.
    c->playRecording(first);
    // Playback stays allowed and only the number changes from 1 to 2. The answer is dropped all
    // the same, so the permission is compared as a whole with the one the request began under. The
    // earlier playback is gone as well.
    f.permission = {true, 2};
    ASSERT_TRUE(waitUntil([&] { return !c->loadingPlaybackSessionID(); }));
    EXPECT_FALSE(c->recordingPlayback());

    // No capture: worded as offline.
    auto noCapture = f.controller();
    noCapture->playRecording(QUuid::createUuid());
    EXPECT_EQ(noCapture->playbackFailureMessage(), QStringLiteral("Reconnect to play this recording."));
}

TEST(CaptureLifecycleController, TheOriginalVideoNeedsTheEditRightAndItsDeletionOutlivesAStop)
{
    Fixture f;
    f.api->readDelay = 30ms;
    auto reader = f.controller(std::nullopt, false);
    reader->playOriginalVideo();
    EXPECT_FALSE(reader->loadingOriginalVideo());
    reader->deleteOriginalVideo();
    EXPECT_FALSE(reader->deletingOriginalVideo());

    auto c = f.controller();
    c->deleteOriginalVideo();
    EXPECT_TRUE(c->deletingOriginalVideo());
    c->deleteOriginalVideo(); // one at a time
    // stop() clears the busy flag but does not call back the deletion, which has already been
    // asked for. Its success still has to arrive, so the controller reports the video as deleted
    // afterwards.
    runTask(c->stop());
    EXPECT_FALSE(c->deletingOriginalVideo());
    ASSERT_TRUE(waitUntil([&] { return c->originalVideoDeleted(); }));

    struct Case {
        std::exception_ptr error;
        const char* message;
    };
    for (const Case& k : {Case{std::make_exception_ptr(NotFoundFailure()), "Only the person who recorded this can delete it."},
                          Case{std::make_exception_ptr(ConflictFailure()), "This video is still processing. Try again when it finishes."}}) {
        // A fresh controller for each case, since the first one already counts its video as
        // deleted.
        auto d = f.controller();
        f.api->deleteAnswer = [&] { std::rethrow_exception(k.error); };
        d->deleteOriginalVideo();
        ASSERT_TRUE(waitUntil([&] { return !d->deletingOriginalVideo(); }));
        // The wording is specific to deletion: a not-found answer is explained as a matter of who
        // made the recording, a conflict as processing that has not finished.
        EXPECT_EQ(d->originalVideoDeletionFailureMessage(), QString::fromUtf8(k.message));
        d->dismissOriginalVideoDeletionFailure();
        EXPECT_FALSE(d->originalVideoDeletionFailure());
    }
}
