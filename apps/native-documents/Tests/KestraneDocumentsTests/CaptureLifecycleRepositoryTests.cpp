/*
 * Runs a CaptureLifecycleRepository against in-memory storage, a scripted API and a manual clock,
 * and checks what is stored and sent at each step. A command enters the journal by enqueue; flush
 * stores a dispatch mark, sends the command, then stores either its receipt or its failure. The
 * stored journal is the truth throughout, so many tests write it directly and read it back, or
 * count the saves. Commands of one scope go out in order, and a blocked one holds back those
 * behind it. Failures are injected just before the call they should hit.
 */
#include "LifecycleOutboxSupport.h"

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleRepository.h>

#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QTimer>

#include <gtest/gtest.h>

using namespace KestraneDocumentsTests;
using namespace std::chrono_literals;
using KestraneFoundation::CancellationError;
using KestraneFoundation::serializeJSON;
using KestraneTestSupport::runTask;

namespace {

// One account's outbox with all its collaborators. The outbox member is built from those above it,
// so it has to stay declared last. Its random source captures this and reads the field at each
// call, which lets a test change the jitter midway; a copied or moved Outbox would leave that
// pointer aimed at the old object.
struct Outbox {
    std::shared_ptr<MemoryDocumentStorage> storage = std::make_shared<MemoryDocumentStorage>();
    std::shared_ptr<ScriptedLifecycleAPI> api = std::make_shared<ScriptedLifecycleAPI>();
    KestraneTestSupport::ManualClock clock;
    double random = 0.5;
    std::shared_ptr<CaptureLifecycleRepository> outbox = std::make_shared<CaptureLifecycleRepository>(
        QStringLiteral("account-1"), api, storage, classifyTestError, clock.clock(), [this] { return random; });

    CaptureLifecycleJournal journal() { return runTask(outbox->journal()); }
    void enqueue(const CaptureLifecycleCommand& command) { runTask(outbox->enqueue(command)); }
    void flush(bool online = true) { runTask(outbox->flush(online)); }
};

// Runs the call and returns the kind of contract error it raised. If nothing is thrown the test is
// marked failed and the returned kind is a mere filler; an exception of another type passes
// through to the test.
template <class F>
DocumentContractError::Kind contractErrorOf(F&& f)
{
    try {
        f();
    } catch (const DocumentContractError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no contract error";
    return DocumentContractError::Kind::invalid;
}

std::exception_ptr errorOf(auto error) { return std::make_exception_ptr(error); }

} // namespace

// Content is compared under the operation id both while a command is pending and after it was
// accepted. Equal content is a repeat that costs no write; different content under the same id is
// a collision and leaves the journal as it was.
TEST(CaptureLifecycleRepository, EnqueueIsIdempotentByOperationIDAndRefusesAnotherCommandUnderAKnownID)
{
    Outbox o;
    const QUuid op = QUuid::createUuid();
    const auto command = attachCommand("A", "S", op);
    o.enqueue(command);
    o.enqueue(command);
    EXPECT_EQ(o.journal().pending.size(), 1u);
    EXPECT_EQ(o.storage->journalSaves, 1);

    EXPECT_EQ(contractErrorOf([&] { o.enqueue(attachCommand("A", "other", op)); }),
              DocumentContractError::Kind::operationCollision);
    EXPECT_EQ(o.storage->journalSaves, 1);

    // Accepted: the same command again changes nothing; another one collides.
    o.flush();
    ASSERT_EQ(o.api->sent.size(), 1u);
    // Counted after the flush, which saves on its own. The repeated enqueue must add nothing to
    // this number and must not queue the accepted command again.
    const int saves = o.storage->journalSaves;
    o.enqueue(command);
    EXPECT_EQ(o.storage->journalSaves, saves);
    EXPECT_TRUE(o.journal().pending.empty());
    EXPECT_EQ(contractErrorOf([&] { o.enqueue(attachCommand("A", "other", op)); }),
              DocumentContractError::Kind::operationCollision);
}

TEST(CaptureLifecycleRepository, AReceiptWithoutItsCommandMakesEveryEnqueueOfThatIDCollide)
{
    Outbox o;
    const auto command = attachCommand("A");
    // The journal holds a receipt but no accepted command for the id. With nothing to compare
    // against, the outbox can't tell a repeat from a different command, so even the very command
    // the receipt was made for is refused.
    CaptureLifecycleJournal journal;
    journal.receipts.emplace(command.operationID(), receiptFor(command));
    o.storage->setJournal(journal.encodedForSaving());
    EXPECT_EQ(contractErrorOf([&] { o.enqueue(command); }), DocumentContractError::Kind::operationCollision);
}

TEST(CaptureLifecycleRepository, AnInvalidCommandIsRefusedWithItsOwnErrorAndNothingIsWritten)
{
    Outbox o;
    BeginRecordingSessionRequest request;
    request.operationId = QString();
    request.clientSessionId = QStringLiteral("c");
    request.recordedAt = QStringLiteral("2026-01-01T12:00:00Z");
    try {
        o.enqueue(CaptureLifecycleCommand::Begin{QUuid::createUuid(), request});
        FAIL();
    } catch (const DocumentContractError& e) {
        // The caller sees the specific name of the invalid field, not a general failure. The save
        // count of zero below shows that validation comes ahead of the first write.
        EXPECT_TRUE(e.isInvalid("operation_id"));
    }
    EXPECT_EQ(o.storage->journalSaves, 0);
}

TEST(CaptureLifecycleRepository, RetryOfAnUnknownIDWritesNothingWhileDiscardRewrites)
{
    Outbox o;
    o.enqueue(attachCommand("A"));
    runTask(o.outbox->retry(QStringLiteral("unknown")));
    // The enqueue accounts for the one save, so the retry added none. The discard then raises the
    // count to two although it removes nothing, and the queued command stays.
    EXPECT_EQ(o.storage->journalSaves, 1);
    runTask(o.outbox->discard(QStringLiteral("unknown")));
    EXPECT_EQ(o.storage->journalSaves, 2);
    EXPECT_EQ(o.journal().pending.size(), 1u);
}

TEST(CaptureLifecycleRepository, AcceptedCommandsAreJournaledWithTheirReceiptsAndLeavePending)
{
    Outbox o;
    const auto first = attachCommand("A");
    const auto second = createCommand(QUuid::createUuid());
    o.enqueue(first);
    o.enqueue(second);
    o.flush();
    const auto journal = o.journal();
    EXPECT_TRUE(journal.pending.empty());
    ASSERT_EQ(o.api->sent.size(), 2u);
    // Both commands go out within a single flush and in the order they were queued. The journal
    // keeps each accepted command next to its receipt, which is what later repeats are compared
    // with.
    EXPECT_EQ(o.api->sent[0], first);
    EXPECT_EQ(o.api->sent[1], second);
    EXPECT_EQ(journal.acceptedCommands.at(first.operationID()), first);
    EXPECT_EQ(journal.acceptedCommands.at(second.operationID()), second);
    EXPECT_EQ(journal.receipts.at(first.operationID()).kind(), CaptureLifecycleReceipt::Kind::input);
    EXPECT_EQ(journal.receipts.at(second.operationID()).kind(), CaptureLifecycleReceipt::Kind::capture);
}

// The outbox hands the storage its journal in pieces; joined, they are the
// whole journal's coding byte for byte, as a journal is always stored, while
// the journal grows over many blocks of the writer's kept coding and gains
// entries anywhere among them.
TEST(CaptureLifecycleRepository, WhatItStoresIsTheWholeJournalsCodingAsTheJournalGrows)
{
    Outbox o;
    for (int i = 0; i < 300; ++i) {
        // Nine artifact ids are used in turn and each command is flushed at once, so the journal
        // grows by accepted commands and receipts while its pending list is empty at every check.
        o.enqueue(attachCommand(QStringLiteral("artifact-%1").arg(i % 9)));
        o.flush();
        // Compares after every twentieth command, at 20, 40 and so on up to 300, because each
        // comparison decodes and encodes the whole journal again.
        if (i % 20 != 19)
            continue;
        const auto stored = o.storage->journal();
        ASSERT_TRUE(stored);
        ASSERT_EQ(*stored, CaptureLifecycleJournal::load(stored).encodedForSaving()) << "after command " << i;
    }
    EXPECT_EQ(o.journal().acceptedCommands.size(), 300u);
    // Makes sure the journal really outgrew four of the writer's blocks. With a larger block size
    // or smaller entries the comparisons above could pass without ever crossing a block boundary.
    EXPECT_GT(static_cast<std::size_t>(o.storage->journal()->size()), 4 * CaptureLifecycleJournalWriter::defaultBlockBytes);
}

TEST(CaptureLifecycleRepository, AnOperationIsMarkedDispatchedAndSavedBeforeItIsSent)
{
    Outbox o;
    o.enqueue(attachCommand("A"));
    std::optional<CaptureLifecycleJournal> atSend;
    // Reads the storage from inside the send, so it sees what a restarted process would find if
    // this one stopped there: the operation marked as dispatched, with its first attempt already
    // counted.
    o.api->onSend = [&](const CaptureLifecycleCommand&) { atSend = CaptureLifecycleJournal::load(o.storage->journal()); };
    o.flush();
    ASSERT_TRUE(atSend);
    ASSERT_EQ(atSend->pending.size(), 1u);
    EXPECT_TRUE(atSend->pending[0].dispatched);
    EXPECT_EQ(atSend->pending[0].attempts, 1);
}

TEST(CaptureLifecycleRepository, OneScopeWaitsBehindItsFirstOperationWhileOtherScopesOvertake)
{
    Outbox o;
    const auto a = attachCommand("X", "1");
    const auto b = attachCommand("Y", "2");
    const auto c = attachCommand("X", "3");
    CaptureLifecycleJournal journal;
    journal.pending = {PendingCaptureLifecycleOperation(a), PendingCaptureLifecycleOperation(b),
                       PendingCaptureLifecycleOperation(c)};
    // Puts the first X command ten seconds into the future. The third command is due but shares
    // its scope, so it must wait as well, and only Y is sent. Sending it early would reverse the
    // order within X.
    journal.pending[0].retryAt = o.clock.now().addSecs(10);
    o.storage->setJournal(journal.encodedForSaving());
    o.flush();
    ASSERT_EQ(o.api->sent.size(), 1u);
    EXPECT_EQ(o.api->sent[0], b);
    EXPECT_EQ(o.journal().pending.size(), 2u);
}

// Scopes are compared with UUIDs folded to one letter case, since both spellings name the same
// artifact. Other text ids keep their case, so "abc" and "ABC" are two scopes that don't hold each
// other up.
TEST(CaptureLifecycleRepository, ArtifactIDsThatDifferOnlyInLetterCaseShareOneScope)
{
    Outbox o;
    const QString lower = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    const auto first = attachCommand(lower.toUpper(), "1");
    const auto second = attachCommand(lower, "2");
    EXPECT_EQ(CaptureLifecycleRepository::scope(first), CaptureLifecycleRepository::scope(second));
    // Text ids are never folded.
    EXPECT_NE(CaptureLifecycleRepository::scope(attachCommand("abc")), CaptureLifecycleRepository::scope(attachCommand("ABC")));

    o.enqueue(first);
    o.enqueue(second);
    o.api->failNextWith(errorOf(ConflictFailure()));
    o.flush();
    // The first needs the user; the second waits behind it.
    ASSERT_EQ(o.api->sent.size(), 1u);
    const auto journal = o.journal();
    ASSERT_EQ(journal.pending.size(), 2u);
    EXPECT_TRUE(journal.pending[0].needsAttention);
    EXPECT_EQ(journal.pending[0].failure, DocumentFailure::conflict);
    // The second command was never marked as dispatched, which shows that it was held back before
    // the send and did not merely fail.
    EXPECT_FALSE(journal.pending[1].dispatched);
}

TEST(CaptureLifecycleRepository, ATransientFailureBacksOffWithJitterAndACap)
{
    struct Case {
        std::int64_t attempts;
        double random;
        std::chrono::milliseconds delay;
    };
    // Attempt 6 shows that the cap comes after the jitter: 32000 × 0.8 is 25600 ms, while capping
    // first would give 24000. With random 1 the result of 38400 is cut to 30000, and attempt 40
    // still gives the cap.
    for (const Case& c : {Case{1, 0.0, 800ms}, Case{1, 1.0, 1200ms}, Case{2, 0.5, 2000ms}, Case{3, 0.0, 3200ms},
                          Case{6, 0.0, 25600ms}, Case{6, 1.0, 30000ms}, Case{40, 1.0, 30000ms}})
        EXPECT_EQ(CaptureLifecycleRepository::retryDelay(c.attempts, c.random), c.delay) << c.attempts << " " << c.random;

    Outbox o;
    o.random = 0.0;
    o.enqueue(attachCommand("A"));
    o.api->failNextWith(errorOf(OfflineFailure()));
    o.flush();
    auto operation = o.journal().pending.at(0);
    EXPECT_EQ(operation.failure, DocumentFailure::offline);
    EXPECT_FALSE(operation.needsAttention);
    EXPECT_EQ(operation.retryAt, o.clock.now().addMSecs(800));

    // Not due yet: nothing is sent; once due it goes again under the same id.
    o.flush();
    EXPECT_EQ(o.api->sent.size(), 1u);
    // Advances by exactly the delay, so an operation is due at its retry time and not only after
    // it.
    o.clock.advance(800ms);
    o.random = 1.0;
    o.api->failNextWith(errorOf(RetryableFailure()));
    o.flush();
    ASSERT_EQ(o.api->sent.size(), 2u);
    EXPECT_EQ(o.api->sent[1].operationID(), o.api->sent[0].operationID());
    operation = o.journal().pending.at(0);
    EXPECT_EQ(operation.attempts, 2);
    // The second attempt with random 1 waits 2000 × 1.2 = 2400 ms, counted from the time of this
    // failure and not from the first one.
    EXPECT_EQ(operation.retryAt, o.clock.now().addMSecs(2400));
}

TEST(CaptureLifecycleRepository, APermanentFailureWaitsForTheUserToRetryOrDiscard)
{
    Outbox o;
    const auto command = attachCommand("A");
    o.enqueue(command);
    o.api->failNextWith(errorOf(NotFoundFailure()));
    o.flush();
    auto operation = o.journal().pending.at(0);
    EXPECT_TRUE(operation.needsAttention);
    EXPECT_EQ(operation.failure, DocumentFailure::notFound);
    // There is no retry time, so no passing of time releases the operation; the flush that follows
    // sends nothing. Only retry or discard moves it on.
    EXPECT_FALSE(operation.retryAt);
    o.flush();
    EXPECT_EQ(o.api->sent.size(), 1u);

    runTask(o.outbox->retry(command.operationID()));
    operation = o.journal().pending.at(0);
    // Retry starts the count again, so later delays begin at the short end, but keeps the
    // dispatched mark: the command has been sent before, and that stays true.
    EXPECT_EQ(operation.attempts, 0);
    EXPECT_TRUE(operation.dispatched);
    EXPECT_FALSE(operation.failure);
    EXPECT_FALSE(operation.needsAttention);
    o.api->failNextWith(errorOf(ConflictFailure()));
    o.flush();
    EXPECT_EQ(o.api->sent.size(), 2u);

    runTask(o.outbox->discard(command.operationID()));
    EXPECT_TRUE(o.journal().pending.empty());
    o.flush();
    EXPECT_EQ(o.api->sent.size(), 2u);
}

TEST(CaptureLifecycleRepository, AHeldTransientFailureIsReleasedOnlyWhenItsPassSaves)
{
    Outbox o;
    const auto blocked = attachCommand("X", "1");
    const auto held = attachCommand("X", "2");
    const auto free = attachCommand("Y", "3");

    // Behind a blocked operation of its scope, the hold stays as stored.
    CaptureLifecycleJournal journal;
    // Both operations carry a hold, but for different reasons. The conflict needs the user and
    // blocks scope X; the offline failure behind it is transient and could be lifted, yet isn't
    // while its scope is blocked.
    journal.pending = {PendingCaptureLifecycleOperation(blocked), PendingCaptureLifecycleOperation(held)};
    journal.pending[0].needsAttention = true;
    journal.pending[0].failure = DocumentFailure::conflict;
    journal.pending[1].needsAttention = true;
    journal.pending[1].failure = DocumentFailure::offline;
    o.storage->setJournal(journal.encodedForSaving());
    o.flush();
    EXPECT_TRUE(o.api->sent.empty());
    EXPECT_TRUE(o.journal().pending[1].needsAttention);

    // First of its scope: sent, and the lifted hold is saved with the dispatch mark.
    journal.pending = {PendingCaptureLifecycleOperation(free)};
    journal.pending[0].needsAttention = true;
    journal.pending[0].failure = DocumentFailure::offline;
    // The retry time is a minute ahead and the clock is not advanced. The operation is sent all
    // the same, because lifting the hold also clears its retry time.
    journal.pending[0].retryAt = o.clock.now().addSecs(60);
    o.storage->setJournal(journal.encodedForSaving());
    std::optional<CaptureLifecycleJournal> atSend;
    o.api->onSend = [&](const CaptureLifecycleCommand&) { atSend = CaptureLifecycleJournal::load(o.storage->journal()); };
    o.flush();
    ASSERT_EQ(o.api->sent.size(), 1u);
    ASSERT_TRUE(atSend);
    EXPECT_FALSE(atSend->pending[0].needsAttention);
    EXPECT_FALSE(atSend->pending[0].retryAt);
    EXPECT_TRUE(atSend->pending[0].dispatched);
}

TEST(CaptureLifecycleRepository, FlushDoesNothingOfflineOrWhileAnotherFlushRuns)
{
    Outbox o;
    o.enqueue(attachCommand("A"));
    const int saves = o.storage->journalSaves;
    o.flush(false);
    EXPECT_TRUE(o.api->sent.empty());
    EXPECT_EQ(o.storage->journalSaves, saves);

    // The answer takes 50 ms, which keeps the first flush in the middle of its send while the
    // second one is started.
    o.api->answerWith([](const CaptureLifecycleCommand& command) -> QCoro::Task<CaptureLifecycleReceipt> {
        co_await KestraneFoundation::sleepFor(50ms);
        co_return receiptFor(command);
    });
    bool secondReturned = false;
    auto running = o.outbox->flush(true);
    // The lambda is a named variable because its coroutine reaches the captures through the lambda
    // object, which must outlive the coroutine.
    auto secondBody = [&]() -> QCoro::Task<void> {
        co_await o.outbox->flush(true);
        secondReturned = true;
    };
    auto second = secondBody();
    // Checked before the event loop runs again, so the second flush must have returned without
    // waiting for the first. A flush that queued up behind the running one would leave this false.
    EXPECT_TRUE(secondReturned);
    runTask(std::move(running));
    EXPECT_EQ(o.api->sent.size(), 1u);
}

TEST(CaptureLifecycleRepository, DiscardingDuringASendStillRecordsItsReceiptAndDropsItsFailure)
{
    for (const bool succeeds : {true, false}) {
        Outbox o;
        const auto command = attachCommand("A");
        o.enqueue(command);
        o.api->answerWith([&, succeeds](const CaptureLifecycleCommand& c) -> QCoro::Task<CaptureLifecycleReceipt> {
            const QString id = c.operationID();
            // The discard is awaited inside the send, so it has to finish while the flush is still
            // under way. If it waited for the whole flush to end, the two would wait for each
            // other forever.
            co_await o.outbox->discard(id);
            if (!succeeds)
                throw NotFoundFailure();
            co_return receiptFor(c);
        });
        o.flush();
        const auto journal = o.journal();
        EXPECT_TRUE(journal.pending.empty());
        // A receipt is kept even though its operation is gone, since the server did accept the
        // command. A failure has no entry left to be recorded on and must not bring the discarded
        // one back.
        EXPECT_EQ(journal.receipts.contains(command.operationID()), succeeds);
    }
}

TEST(CaptureLifecycleRepository, InvalidatingFailsEveryWaiterInOrderWithoutWriting)
{
    Outbox o;
    // Slows the storage down, so the first enqueue below is still busy with it when the next two
    // arrive and have to wait their turn.
    o.storage->delay = 20ms;
    o.enqueue(attachCommand("A"));
    const int saves = o.storage->journalSaves;

    std::vector<int> failedInOrder;
    auto firstBody = [&]() -> QCoro::Task<void> {
        const auto command = attachCommand("B");
        co_await o.outbox->enqueue(command);
    };
    auto first = firstBody();
    auto waiter = [&](int n) -> QCoro::Task<void> {
        try {
            const auto command = attachCommand("C");
            co_await o.outbox->enqueue(command);
        } catch (const CancellationError&) {
            failedInOrder.push_back(n);
        }
    };
    auto second = waiter(2);
    auto third = waiter(3);
    // Called while one enqueue is under way and two are waiting. All three end with
    // CancellationError, the waiting ones in the order they came, and none of them writes.
    o.outbox->invalidate();
    EXPECT_THROW(runTask(std::move(first)), CancellationError);
    runTask(std::move(second));
    runTask(std::move(third));
    EXPECT_EQ(failedInOrder, (std::vector<int>{2, 3}));
    EXPECT_EQ(o.storage->journalSaves, saves);
    EXPECT_THROW(runTask(o.outbox->journal()), CancellationError);
    EXPECT_THROW(runTask(o.outbox->exportDurableWork()), CancellationError);
    // After invalidation flush returns quietly, while reading and exporting the journal throw.
    // Callers of flush therefore need no handling for an outbox that has been shut down.
    runTask(o.outbox->flush(true)); // returns at once
}

TEST(CaptureLifecycleRepository, ACancelledSendStaysPendingAndIsSentAgainUnderItsOperationID)
{
    Outbox o;
    const auto command = attachCommand("A");
    o.enqueue(command);
    o.api->failNextWith(errorOf(CancellationError()));
    EXPECT_THROW(o.flush(), CancellationError);
    auto operation = o.journal().pending.at(0);
    EXPECT_TRUE(operation.dispatched);
    EXPECT_EQ(operation.attempts, 1);
    // Cancellation is passed on to the caller and isn't recorded as a failure. No retry time or
    // hold is set, so the next flush sends the command at once under the same id.
    EXPECT_FALSE(operation.failure);

    o.flush();
    ASSERT_EQ(o.api->sent.size(), 2u);
    EXPECT_EQ(o.api->sent[1].operationID(), command.operationID());
    EXPECT_TRUE(o.journal().pending.empty());
}

TEST(CaptureLifecycleRepository, AReceiptThatCannotBeSavedLeavesTheOperationPendingForAResend)
{
    Outbox o;
    const auto command = attachCommand("A");
    o.enqueue(command);
    // Set from inside the send, after the dispatch mark was stored, so the save that fails is the
    // one for the receipt. The following save works again and records the storage failure, and the
    // flush itself does not throw.
    o.api->onSend = [&](const CaptureLifecycleCommand&) { o.storage->failSaves = 1; };
    o.flush();
    auto journal = o.journal();
    ASSERT_EQ(journal.pending.size(), 1u);
    EXPECT_FALSE(journal.receipts.contains(command.operationID()));
    EXPECT_EQ(journal.pending[0].failure, DocumentFailure::storage);
    EXPECT_TRUE(journal.pending[0].needsAttention);

    // Without this the resend would make its own receipt save fail again.
    o.api->onSend = nullptr;
    runTask(o.outbox->retry(command.operationID()));
    o.flush();
    ASSERT_EQ(o.api->sent.size(), 2u);
    EXPECT_EQ(o.api->sent[1], command);
    EXPECT_TRUE(o.journal().receipts.contains(command.operationID()));
}

TEST(CaptureLifecycleRepository, AChangeThatCannotBeSavedIsNotKeptInMemory)
{
    // Each operation changes the journal it holds in place; a failed write
    // must leave what is stored as the truth, for every kind of change.
    Outbox o;
    const auto settled = attachCommand("A");
    o.enqueue(settled);
    o.flush();
    const auto queued = attachCommand("B");
    o.enqueue(queued);
    const CaptureLifecycleJournal stored = o.journal();

    o.storage->failSaves = 1;
    EXPECT_THROW(o.enqueue(attachCommand("C")), StorageFailure);
    EXPECT_EQ(o.journal(), stored);
    o.storage->failSaves = 1;
    EXPECT_THROW(runTask(o.outbox->discard(queued.operationID())), StorageFailure);
    EXPECT_EQ(o.journal(), stored);
    o.storage->failSaves = 1;
    // The first save of a flush is the dispatch mark, and its failure is thrown to the caller,
    // unlike a failed receipt save, which is recorded on the operation. Still one send in total
    // shows that the command did not go out.
    EXPECT_THROW(o.flush(), StorageFailure) << "the dispatch mark is not written";
    EXPECT_EQ(o.journal(), stored);
    EXPECT_EQ(o.api->sent.size(), 1u) << "nothing is sent before its mark is stored";

    // With the storage back, the outbox goes on from what is stored.
    o.flush();
    const auto journal = o.journal();
    EXPECT_TRUE(journal.pending.empty());
    EXPECT_TRUE(journal.receipts.contains(settled.operationID()));
    EXPECT_TRUE(journal.receipts.contains(queued.operationID()));
    // After the failed writes, memory and storage agree again, and both earlier commands have
    // their receipts. The refused command C is in neither.
    EXPECT_EQ(CaptureLifecycleJournal::load(o.storage->journal()), journal);
}

TEST(CaptureLifecycleRepository, OnlyAJournalThatDoesNotDecodeIsSetAsideAndTheAccountStartsAfresh)
{
    for (const QByteArray& stored : {QByteArray(), QByteArray("{\"schemaVersion\":1,"),
                                     QByteArray("{\"schemaVersion\":1,\"pending\":[{}],\"receipts\":{}}")}) {
        Outbox o;
        o.storage->setJournal(stored);
        // Export hands out the stored bytes unread.
        EXPECT_EQ(runTask(o.outbox->exportDurableWork()), std::optional<QByteArray>(stored));

        EXPECT_EQ(o.journal(), CaptureLifecycleJournal());
        ASSERT_EQ(o.storage->setAside.size(), 1u);
        EXPECT_EQ(o.storage->setAside[0], stored);

        const auto command = attachCommand("A");
        o.enqueue(command);
        o.flush();
        EXPECT_TRUE(o.journal().receipts.contains(command.operationID()));
    }
}

// A journal can decode and still be refused, either for a newer schema version or for content that
// breaks a rule. Starting afresh would then lose queued work, so every operation fails and the
// bytes stay where they are.
TEST(CaptureLifecycleRepository, AJournalThatDecodesIsNeverSetAsideOrOverwritten)
{
    // A later build's journal, and one whose queued work breaks the rules.
    const auto queued = attachCommand("A");
    CaptureLifecycleJournal newer;
    newer.schemaVersion = 2;
    newer.pending.emplace_back(queued);
    CaptureLifecycleJournal broken;
    broken.pending.emplace_back(queued);
    // A negative attempt count is readable as a number but not valid in a journal, so this entry
    // fails the check of the rules and not the decoding.
    broken.pending[0].attempts = -1;
    struct Case {
        const char* name;
        QByteArray stored;
        std::function<bool(const DocumentContractError&)> expected;
    };
    const std::vector<Case> cases{
        {"newer", serializeJSON(newer.toJSON()), [](const auto& e) { return e.isInvalid("journal_newer_version"); }},
        {"broken", serializeJSON(broken.toJSON()),
         [](const auto& e) { return e.kind() == DocumentContractError::Kind::corruptDurableWork; }},
    };
    for (const auto& c : cases) {
        Outbox o;
        o.storage->setJournal(c.stored);
        // Returns true only if the call throws a contract error that fits the case. Returning
        // normally counts as false, and other exception types are not caught here.
        const auto failsAsExpected = [&](const std::function<void()>& f) {
            try {
                f();
            } catch (const DocumentContractError& e) {
                return c.expected(e);
            }
            return false;
        };
        EXPECT_TRUE(failsAsExpected([&] { o.journal(); })) << c.name;
        EXPECT_TRUE(failsAsExpected([&] { o.enqueue(attachCommand("B")); })) << c.name;
        EXPECT_TRUE(failsAsExpected([&] { o.flush(); })) << c.name;
        EXPECT_TRUE(o.storage->setAside.empty()) << c.name;
        EXPECT_EQ(o.storage->journal(), c.stored) << c.name;
        EXPECT_TRUE(o.api->sent.empty()) << c.name;
        // The export still hands out the exact stored bytes, so the queued work can be taken out
        // even though the outbox refuses to use it.
        EXPECT_EQ(runTask(o.outbox->exportDurableWork()), std::optional<QByteArray>(c.stored)) << c.name;
    }
}

TEST(CaptureLifecycleRepository, AStorageReadErrorPassesThroughAndNothingIsSetAside)
{
    Outbox o;
    o.enqueue(attachCommand("A"));
    // Makes the next load fail once. A failed read says nothing about the content, so it must not
    // be treated like bytes that don't decode; the second read finds the queued command untouched.
    o.storage->failLoads = 1;
    EXPECT_THROW(o.journal(), StorageFailure);
    EXPECT_TRUE(o.storage->setAside.empty());
    EXPECT_EQ(o.journal().pending.size(), 1u);
}

TEST(CaptureLifecycleRepository, TheStoredBytesStayTheTruthWhenAnotherWriterReplacesThem)
{
    Outbox o;
    const auto mine = attachCommand("A");
    o.enqueue(mine);
    ASSERT_EQ(o.journal().pending.size(), 1u);

    // Another writer of the same slot (another process of the account).
    const auto theirs = attachCommand("B");
    CaptureLifecycleJournal replaced;
    replaced.pending.emplace_back(theirs);
    o.storage->setJournal(replaced.encodedForSaving());
    // The outbox had already read its own version of the journal. It has to notice that the stored
    // bytes changed and show the other writer's command, not the copy it held in memory.
    const auto journal = o.journal();
    ASSERT_EQ(journal.pending.size(), 1u);
    EXPECT_EQ(journal.pending[0].command, theirs);

    // The same command was queued before, but the stored journal no longer contains it, so this is
    // a new entry and not a repeat. It is added beside the other writer's command, which makes
    // two.
    o.enqueue(mine);
    EXPECT_EQ(CaptureLifecycleJournal::load(o.storage->journal()).pending.size(), 2u);
}
