// The document repository with its journals and caches on a real disk: the
// lock, restore and accept rules, enqueueing, sending, and the user's recovery.
#include <KestraneMacTestSupport/DocumentRepositoryTestSupport.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace ArtifactDocumentRepositoryTests {

using namespace KestraneDocuments;
using KestraneFoundation::CancellationError;
using KestraneFoundation::Json;
using KestraneFoundation::RequestContext;
using KestraneMacTests::ScriptedDocumentAPI;
using KestraneMacTests::TestDocumentStorage;
using KestraneTestSupport::runTask;
using Status = PendingDocumentOperation::Status;

namespace {

// The outcome of a repository call left running while the test goes on.
struct DocumentRepositoryRun {
    // Set last, after the result or the error has been stored, so a test that sees it true may
    // read the other two fields.
    bool done = false;
    // Null while the call runs and after it succeeds; otherwise what the call threw, whatever its
    // type.
    std::exception_ptr error;
    // Filled only by calls that return a QUuid, such as enqueue; for any other result it stays
    // empty even on success.
    std::optional<QUuid> id;

    // Rethrows the stored exception so that its type can be told by a catch clause. A call still
    // running, one that succeeded and one that failed with some other error all give false.
    bool cancelled() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const CancellationError&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

std::string documentRepositoryContractCode(const std::function<void()>& body)
{
    try {
        body();
    } catch (const DocumentContractError& e) {
        switch (e.kind()) {
        case DocumentContractError::Kind::invalid:
            return e.code();
        case DocumentContractError::Kind::corruptDurableWork:
            return "corruptDurableWork";
        case DocumentContractError::Kind::operationCollision:
            return "operationCollision";
        case DocumentContractError::Kind::inactive:
            return "inactive";
        }
    } catch (const CancellationError&) {
        return "cancelled";
    }
    return "<none>";
}

// Fixture that sets a repository between a scripted service and storage in a temporary folder, on
// a clock that moves only when a test moves it. Tests reach past the repository to read or change
// the stored journal and cache through storage, and the service through api.
class ArtifactDocumentRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override { repository = open(); }

    // Builds another repository on the same service, storage and clock. It starts with nothing in
    // memory, so what it shows after a restore comes from the disk, as after a relaunch. The
    // jitter function reads the fixture's field when called, so a test may change the value after
    // the repository was built.
    std::shared_ptr<ArtifactDocumentRepository> open()
    {
        return std::make_shared<ArtifactDocumentRepository>(
            QStringLiteral("account-1"), api, storage, KestraneMac::ArtifactDocumentDomain::classify, clock.clock(),
            KestraneFoundation::systemUUIDSource(), [this] { return jitter; });
    }

    // Restored and refreshed: the service's document is accepted.
    void ready(const DocumentAddress& address)
    {
        runTask(repository->restore(address));
        runTask(repository->refresh(address));
    }

    // Runs a repository call beside the test and records how it ends. QCoro tasks start at once,
    // so the call has already run to its first suspension when this returns; calls started one
    // after another therefore reach the repository in that order.
    template <class T>
    std::shared_ptr<DocumentRepositoryRun> start(QCoro::Task<T>&& task)
    {
        auto run = std::make_shared<DocumentRepositoryRun>();
        // The lambda captures nothing and takes the task and the run as parameters, which are kept
        // in the coroutine frame. Captures would live in the temporary lambda object, which is
        // gone by the time the coroutine resumes.
        running.push_back([](QCoro::Task<T> task, std::shared_ptr<DocumentRepositoryRun> run) -> QCoro::Task<void> {
            try {
                // Only a QUuid result is kept. Other results, and void, are awaited just for their
                // completion or exception.
                if constexpr (std::is_same_v<T, QUuid>)
                    run->id = co_await task;
                else
                    co_await task;
            } catch (...) {
                // The exception is stored, not let out, so the test can look at it after the call
                // has ended.
                run->error = std::current_exception();
            }
            run->done = true;
        }(std::move(task), run));
        return run;
    }

    // Declared first and so destroyed last: the folder is still there while the repository and the
    // storage that use it are torn down.
    KestraneTestSupport::TemporaryFolder folder;
    std::shared_ptr<ScriptedDocumentAPI> api = std::make_shared<ScriptedDocumentAPI>();
    std::shared_ptr<TestDocumentStorage> storage = std::make_shared<TestDocumentStorage>(QStringLiteral("account-1"), folder.path());
    KestraneTestSupport::ManualClock clock;
    // Factor on the retry delay. With 1.0 the delay is left as it is; with 1.2 a delay of 1000 ms
    // becomes 1200 ms.
    double jitter = 1.0;
    std::shared_ptr<ArtifactDocumentRepository> repository;
    // Holds the wrapper coroutines made by start for as long as the fixture lives. Results are
    // read from the shared run object, not from here.
    std::vector<QCoro::Task<void>> running;
    // Both addresses name the same artifact, so work done for the whole artifact, such as
    // discardChangesAndRefresh, touches the two documents together.
    const DocumentAddress output{KestraneMacTests::documentRepositoryArtifact, DocumentRole::output};
    const DocumentAddress notes{KestraneMacTests::documentRepositoryArtifact, DocumentRole::liveNotes};
};

// ---- Lock

TEST_F(ArtifactDocumentRepositoryTest, TheLockServesCallersInOrderAndACancelledWaiterPassesItOn)
{
    ready(output);
    // Slow journal saves keep the first enqueue inside the lock long enough for the other two to
    // queue up behind it.
    storage->journalSaveDelay = std::chrono::milliseconds(30);
    std::stop_source cancelled;
    // The ids are chosen by the test so that the journal can be checked for who got in and in what
    // order.
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    auto first = start(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("1"))}, a));
    // Only this call gets a stop token, so the stop request below cannot reach its neighbours.
    auto second = start(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()}, b,
                                            RequestContext{cancelled.get_token(), std::nullopt}));
    auto third = start(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("3"))}, c));
    // Asked for after all three calls have started. The second is by then a waiter, so what is
    // tested is leaving the queue, not being refused at the door.
    cancelled.request_stop();
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return first->done && second->done && third->done; }));
    EXPECT_FALSE(first->error);
    EXPECT_TRUE(second->cancelled());
    // If the cancelled waiter kept its place or swallowed its turn, the third call would never
    // finish and the wait above would run out.
    EXPECT_FALSE(third->error);
    const auto journal = storage->journal(output);
    ASSERT_EQ(journal.operations.size(), 2u);
    EXPECT_EQ(journal.operations[0].id, a);
    EXPECT_EQ(journal.operations[1].id, c);
    // The third edit of the same note waits for the first.
    EXPECT_EQ(journal.operations[1].dependencies.begin()->second, a);
}

TEST_F(ArtifactDocumentRepositoryTest, AnInvalidatedRepositoryShowsNothingAndChangesNothing)
{
    ready(output);
    runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("x"))}));
    // Taken before the invalidation, so the comparison at the end shows that none of the refused
    // calls wrote to the journal.
    const auto bytes = storage->journalBytes(output);
    repository->invalidate();
    // The pending edit is still on disk, yet the projection equals a default one: no document, no
    // pending work and no failure.
    EXPECT_EQ(repository->projection(output), ArtifactDocumentProjection());
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(repository->restore(output)); }), "cancelled");
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(repository->refresh(output)); }), "cancelled");
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(repository->refreshReadiness(output.artifactId)); }), "cancelled");
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(repository->exportDurableWork(output)); }), "cancelled");
    // The locator is a default one. The call is expected to end as cancelled all the same.
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(repository->source(output.artifactId, {})); }), "cancelled");
    EXPECT_EQ(storage->journalBytes(output), bytes);
}

// ---- Restore, accept, readiness

TEST_F(ArtifactDocumentRepositoryTest, RestoreReadsTheCacheOnceAndTheJournalEveryTime)
{
    // With neither a cache nor a journal on disk, a restore is not an error; it gives the empty
    // projection.
    const auto empty = runTask(repository->restore(output));
    EXPECT_EQ(empty, ArtifactDocumentProjection());

    runTask(repository->refresh(output));
    runTask(repository->refreshReadiness(output.artifactId));
    // The new repository has not talked to the service, so the snapshot and readiness it shows
    // below must have come from the cache.
    auto reopened = open();
    // The storage is shared with the first repository, which has already counted loads of its own,
    // so the test compares with this starting value and not with zero.
    const int loadsBefore = storage->cacheLoads;
    const auto restored = runTask(reopened->restore(output));
    EXPECT_EQ(restored.accepted, api->documents.at(DocumentRole::output))
        << KestraneFoundation::serializeJSON(KestraneFoundation::encodeJSON(*restored.accepted)).toStdString() << "\n"
        << KestraneFoundation::serializeJSON(KestraneFoundation::encodeJSON(api->documents.at(DocumentRole::output))).toStdString();
    // With no pending edits there is nothing to lay over the accepted snapshot, so the two are
    // equal.
    EXPECT_EQ(restored.document, restored.accepted);
    ASSERT_TRUE(restored.readiness);
    runTask(reopened->restore(output));
    // Two restores by the same repository add one cache load between them. Later restores rely on
    // what is held in memory.
    EXPECT_EQ(storage->cacheLoads, loadsBefore + 1);
}

TEST_F(ArtifactDocumentRepositoryTest, AnUnusableCacheIsPassedOver)
{
    // One way to spoil a stored cache, and which of its two parts should survive. In the first
    // four cases both are lost; in the last, readiness is dropped alone and the snapshot beside it
    // stays usable.
    struct Case {
        const char* name;
        std::function<Json(Json)> change;
        bool snapshotKept;
        bool readinessKept;
    };
    runTask(repository->restore(output));
    runTask(repository->refresh(output));
    runTask(repository->refreshReadiness(output.artifactId));
    // A good cache as the repository itself wrote it. Each case changes one thing in a copy, so
    // whatever is then rejected is rejected for that change.
    const Json stored = KestraneFoundation::parseJSON(*runTask(storage->disk.loadCache(output)));
    const std::vector<Case> cases{
        {"schema version 2", [](Json j) { j["schemaVersion"] = 2; return j; }, false, false},
        {"a snapshot of another artifact", [](Json j) { j["snapshot"]["artifactId"] = "other"; return j; }, false, false},
        {"a snapshot of another role", [](Json j) { j["snapshot"]["role"] = "live_notes"; return j; }, false, false},
        {"undecodable", [](Json) { return Json("garbage"); }, false, false},
        {"readiness of another artifact", [](Json j) { j["readiness"]["artifactId"] = "other"; return j; }, true, false},
    };
    // Puts one edit in the journal, to show that a bad cache never costs the user pending work.
    runTask(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runTask(storage->disk.saveCache(KestraneFoundation::serializeJSON(c.change(stored)), output));
        // A new repository for each case, because one that has already read the cache would not
        // read it again.
        const auto restored = runTask(open()->restore(output));
        EXPECT_EQ(restored.accepted.has_value(), c.snapshotKept);
        EXPECT_EQ(restored.readiness.has_value(), c.readinessKept);
        EXPECT_EQ(restored.pending.size(), 1u); // the journal still loads
    }
}

TEST_F(ArtifactDocumentRepositoryTest, ACacheThatCannotBeReadIsSetAsideAndTheDocumentTakenAgain)
{
    // A folder where the cache file belongs: it exists, cannot be read and
    // cannot be written over.
    const QString cachePath = storage->disk.cachePath(output);
    // Creates a directory under the very name of the cache file, which gives a read failure that
    // does not depend on file permissions.
    ASSERT_TRUE(QDir().mkpath(cachePath));
    const QString folderPath = QFileInfo(cachePath).path();

    // The first reader, whichever it is, sets it aside.
    struct Case {
        const char* name;
        std::function<void(ArtifactDocumentRepository&)> read;
    };
    const std::vector<Case> cases{
        {"restore", [&](ArtifactDocumentRepository& r) { runTask(r.restore(output)); }},
        {"refresh", [&](ArtifactDocumentRepository& r) { runTask(r.refresh(output)); }},
        {"readiness", [&](ArtifactDocumentRepository& r) { runTask(r.refreshReadiness(output.artifactId)); }},
    };
    // The folders set aside stay where they are from case to case, so the expected number grows: 1
    // after restore, 2 after refresh, 3 after readiness.
    qsizetype setAside = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Does nothing in the first case, where the folder exists already; later cases need it
        // again because the previous one ended by removing the cache.
        ASSERT_TRUE(QDir().mkpath(cachePath));
        auto reopened = open();
        c.read(*reopened);
        // After a refresh or a readiness request a proper cache file may already stand here, so
        // the test asks that it is no folder, not that nothing exists.
        EXPECT_FALSE(QFileInfo(cachePath).isDir());
        // The filter asks for directories because what was moved aside is the folder itself under
        // a new name.
        EXPECT_EQ(QDir(folderPath).entryList({QStringLiteral("cache-v1.corrupt-*")}, QDir::Dirs).size(), ++setAside);
        // The service's document is accepted and cached again.
        runTask(reopened->refresh(output));
        EXPECT_EQ(reopened->projection(output).accepted, api->documents.at(DocumentRole::output));
        ASSERT_TRUE(storage->cache(output));
        EXPECT_EQ(storage->cache(output)->snapshot, api->documents.at(DocumentRole::output));
        // The cache is an ordinary file again. It has to go, or mkpath could not make a folder of
        // the same name for the next case.
        ASSERT_TRUE(QFile::remove(cachePath));
    }
}

TEST_F(ArtifactDocumentRepositoryTest, RestoreNormalisesTransientFailuresAndReportsAnUnreadableJournal)
{
    ready(output);
    runTask(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()}));
    // The journal is edited by hand and written back to get a state on disk that pairs failed with
    // offline, a failure that passes by itself.
    auto journal = storage->journal(output);
    journal.operations[0].status = Status::failed;
    journal.operations[0].failure = DocumentFailure::offline;
    journal.operations[0].retryAt = clock.now();
    runTask(storage->disk.saveJournal(KestraneFoundation::encodeJSONBytes(journal), output));
    // In memory the operation becomes one to retry, and its stored retry time is dropped.
    const auto restored = runTask(open()->restore(output));
    EXPECT_EQ(restored.pending[0].status, Status::retry);
    EXPECT_FALSE(restored.pending[0].retryAt);
    EXPECT_EQ(storage->journal(output).operations[0].status, Status::failed); // nothing written

    // Not JSON at all, so not one operation can be saved from it. The restore has to report this
    // instead of treating the journal as empty, which would lose work silently.
    runTask(storage->disk.saveJournal("{not json", output));
    auto reopened = open();
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(reopened->restore(output)); }), "corruptDurableWork");
    // The failure is also kept in the projection, so it can be seen without catching the
    // exception.
    EXPECT_EQ(reopened->projection(output).failure, DocumentFailure::storage);
    // The unreadable bytes stay exactly as they were; a failed restore must not write over them.
    EXPECT_EQ(*storage->journalBytes(output), QByteArray("{not json"));
}

TEST_F(ArtifactDocumentRepositoryTest, AnEntryMadeBeforeTheFirstRestoreStillGetsItsCache)
{
    // Cached by an earlier run: a snapshot of revision 5 and no readiness.
    api->documents[DocumentRole::output] = KestraneMacTests::documentRepositorySnapshot(DocumentRole::output, 5);
    ready(output);
    api->documents[DocumentRole::output] = KestraneMacTests::documentRepositorySnapshot(DocumentRole::output, 3);

    // The readiness arrives before the document is restored: its cache write
    // keeps the stored snapshot, and the restore loads it.
    auto reopened = open();
    // This makes an entry in memory before the cache snapshot was asked for. The write has to
    // merge with the stored cache: saving the entry alone would wipe out revision 5.
    runTask(reopened->refreshReadiness(output.artifactId));
    EXPECT_EQ(storage->cache(output)->snapshot->revision, 5);
    const auto restored = runTask(reopened->restore(output));
    ASSERT_TRUE(restored.accepted);
    EXPECT_EQ(restored.accepted->revision, 5);
    EXPECT_TRUE(restored.readiness);

    // An undo journaled first makes the entry as well.
    auto third = open();
    // An undo needs no accepted snapshot, so it can be journaled on a repository that was never
    // restored. The entry it makes must not be taken as proof that the cache was read.
    runTask(third->undo(output, QUuid::createUuid()));
    EXPECT_EQ(runTask(third->restore(output)).accepted->revision, 5);
}

TEST_F(ArtifactDocumentRepositoryTest, AcceptKeepsTheNewerSnapshotAndReadinessStaleness)
{
    ready(output);
    // Revision 0 lies below the accepted revision 1, so the refresh succeeds but the answer is
    // passed over.
    auto older = KestraneMacTests::documentRepositorySnapshot(DocumentRole::output, 0, QStringLiteral("old"));
    api->documents[DocumentRole::output] = older;
    runTask(repository->refresh(output));
    EXPECT_EQ(repository->projection(output).accepted->revision, 1);

    // Same revision, other content: replaces.
    auto sameRevision = KestraneMacTests::documentRepositorySnapshot(DocumentRole::output, 1, QStringLiteral("other"));
    api->documents[DocumentRole::output] = sameRevision;
    runTask(repository->refresh(output));
    EXPECT_EQ(repository->projection(output).accepted, sameRevision);

    // Readiness of the accepted revision with nothing pending is fresh, and a
    // refresh answering the same document leaves it so.
    runTask(repository->refreshReadiness(output.artifactId));
    EXPECT_FALSE(repository->projection(output).readinessStale);
    // Counted to show that a refresh which brings the document already held does not write the
    // cache again.
    const int cacheSaves = storage->cacheSaves;
    runTask(repository->refresh(output));
    EXPECT_FALSE(repository->projection(output).readinessStale);
    EXPECT_EQ(storage->cacheSaves, cacheSaves);

    // A cache that cannot be written leaves the entry as it was.
    const auto unchanged = repository->projection(output);
    // Revision 2 is newer than the accepted 1, so this refresh has something to save and runs into
    // the failing write.
    api->documents[DocumentRole::output] = KestraneMacTests::documentRepositorySnapshot(DocumentRole::output, 2);
    storage->failCacheSaves = 1;
    EXPECT_THROW(runTask(repository->refresh(output)), KestraneFoundation::FileWriteError);
    // Set again because the previous failure used it up; the readiness request needs a failing
    // write of its own.
    storage->failCacheSaves = 1;
    EXPECT_THROW(runTask(repository->refreshReadiness(output.artifactId)), KestraneFoundation::FileWriteError);
    // Snapshot, readiness and staleness are all as before. Memory must not run ahead of the disk,
    // or a relaunch would show an older state than the user has seen.
    EXPECT_EQ(repository->projection(output), unchanged);

    // Pending work makes it stale; so does another revision.
    runTask(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()}));
    // Readiness just fetched is still stale here, because the service worked it out without
    // knowing the edit that waits in the journal.
    runTask(repository->refreshReadiness(output.artifactId));
    EXPECT_TRUE(repository->projection(output).readinessStale);
    // And accepting shows the journaled edit on the new snapshot.
    api->documents[DocumentRole::output] = KestraneMacTests::documentRepositorySnapshot(DocumentRole::output, 4);
    runTask(repository->refresh(output));
    EXPECT_TRUE(repository->projection(output).document->sections[0].items[1].hidden);
    EXPECT_TRUE(repository->projection(output).readinessStale);

    auto bad = api->readinessAnswer;
    // The artifact is made to match, so the negative count is the one thing wrong with this
    // answer.
    bad.artifactId = output.artifactId;
    bad.pendingUploads = -1;
    api->readinessAnswer = bad;
    const auto before = repository->projection(output);
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(repository->refreshReadiness(output.artifactId)); }), "readiness");
    // A refused answer leaves the earlier readiness in place instead of clearing it.
    EXPECT_EQ(repository->projection(output), before);
}

// ---- Enqueue

TEST_F(ArtifactDocumentRepositoryTest, EnqueueJournalsAgainstTheAcceptedRevision)
{
    // Restored but never refreshed: there is no accepted snapshot whose revision the edit could
    // name, so it is refused.
    runTask(repository->restore(output));
    EXPECT_EQ(documentRepositoryContractCode(
                  [&] { runTask(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()})); }),
              "missing_document");
    runTask(repository->refresh(output));
    const QUuid first = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("a"))}));
    const QUuid second = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("b"))}));
    const auto projection = repository->projection(output);
    ASSERT_EQ(projection.pending.size(), 2u);
    EXPECT_EQ(projection.pending[1].id, second);
    // The revision is that of the accepted snapshot. The edit queued ahead of it does not raise it
    // to 2, because the service has not accepted that one yet.
    EXPECT_EQ(projection.pending[1].payload.request()->expectedRevision, 1);
    // Both edits set the same note, so the second must not overtake the first and carries its id
    // as a dependency.
    EXPECT_EQ(projection.pending[1].dependencies.begin()->second, first);
    // Counts the edits taken in by this repository, one for each enqueue that succeeded. The
    // refused calls further down leave it at 2.
    EXPECT_EQ(repository->editRevision(output), 2);
    EXPECT_EQ(projection.document->sections[0].items[0].value.data.string(), QStringLiteral("b"));
    EXPECT_TRUE(api->calls.size() == 1); // the one fetch: nothing sent

    const auto bytes = storage->journalBytes(output);
    EXPECT_EQ(documentRepositoryContractCode([&] {
                  // The id belongs to an edit still in the journal. Reusing it for other content
                  // would make two operations look like one to the service, so it is a collision.
                  runTask(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()}, first));
              }),
              "operationCollision");
    // A batch of 101 changes is refused as a whole: no part of it is journaled.
    std::vector<DocumentChange> tooMany(101, KestraneMacTests::documentRepositoryHideCheck());
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(repository->enqueue(output, tooMany)); }), "changes");
    EXPECT_EQ(storage->journalBytes(output), bytes);
    EXPECT_EQ(repository->editRevision(output), 2);
}

// An edit added at the end is applied to the document already shown; every
// other change of the journal or of the accepted snapshot projects it anew.
// Either way the document is the accepted snapshot with every pending edit,
// and the operations and ids shown are those the journal holds.
TEST_F(ArtifactDocumentRepositoryTest, TheDocumentIsAlwaysTheAcceptedSnapshotWithEveryPendingEdit)
{
    // Compares what the repository shows with the journal on disk and with a document built from
    // scratch, after each step. The step name tells which comparison failed.
    const auto expectProjected = [&](const char* step, const QString& note) {
        const auto projection = repository->projection(output);
        // Guards the dereferences below. A failed assertion leaves this lambda only, and the test
        // goes on with its next step.
        ASSERT_TRUE(projection.accepted && projection.document) << step;
        // The static project call starts from the accepted snapshot and applies the pending edits,
        // so it serves as the reference for whatever shortcut the repository took.
        EXPECT_EQ(*projection.document, ArtifactDocumentRepository::project(*projection.accepted, projection.pending))
            << step;
        EXPECT_EQ(projection.document->sections[0].items[0].value.data.string(), note) << step;
        EXPECT_EQ(projection.journalOperationIDs, storage->journal(output).journalOperationIDs()) << step;
        EXPECT_EQ(projection.pending, storage->journal(output).operations) << step;
    };
    ready(output);
    // Meant for the first send. The edit of the note meets it, while hiding the check, which
    // depends on nothing, goes out in the same flush.
    api->failures.push_back(std::make_exception_ptr(KestraneMac::KestraneAPIError::httpError(422, {})));
    const QUuid first = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("a"))}));
    runTask(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()}));
    expectProjected("two edits", QStringLiteral("a"));
    runTask(repository->flush(output, false)); // the first is refused for good
    ASSERT_EQ(storage->journal(output).operation(first)->status, Status::failed);
    // A refused edit stays on show. It leaves the document only when the user discards it, as
    // happens below.
    expectProjected("after the refusal", QStringLiteral("a"));

    // A newer document from the service under the same edits.
    api->documents[DocumentRole::output] = KestraneMacTests::documentRepositorySnapshot(DocumentRole::output, 5, QStringLiteral("Theirs"));
    // The hidden check was accepted as revision 2, so 5 is newer and replaces it, with the failed
    // edit of the note laid on top.
    runTask(repository->refresh(output));
    expectProjected("newer snapshot", QStringLiteral("a"));
    runTask(repository->discard(output, first));
    // With its only edit gone, the note falls back to the text of revision 5.
    expectProjected("first discarded", QStringLiteral("Theirs"));
    const QUuid third = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("c"))}));
    expectProjected("edit after the discard", QStringLiteral("c"));

    // Another writer changes what the third edit says, keeping its id, and
    // adds one after it: read again, the document shows what the journal holds.
    auto journal = storage->journal(output);
    auto* edited = journal.operation(third);
    ASSERT_TRUE(edited);
    // A copy of the request with its id kept and only the changes replaced. Comparing operation
    // ids would not notice this, so a shortcut that trusts the ids would go on showing "c".
    auto request = *edited->payload.request();
    request.changes = {KestraneMacTests::documentRepositorySetNote(QStringLiteral("d"))};
    // Written through the pointer before the push_back below, which may move the elements and
    // leave the pointer dangling.
    edited->payload = DocumentOperationPayload::mutation(request);
    journal.operations.push_back(PendingDocumentOperation::make(DocumentOperationPayload::mutation(
        DocumentMutationRequest{QUuid::createUuid(), 5, {KestraneMacTests::documentRepositoryHideCheck(false)}})));
    runTask(storage->disk.saveJournal(KestraneFoundation::encodeJSONBytes(journal), output));
    // The same repository reads the journal again, although it already holds a projection with the
    // same third id in it.
    runTask(repository->restore(output));
    expectProjected("journal changed by another writer", QStringLiteral("d"));
}

TEST_F(ArtifactDocumentRepositoryTest, AFailedJournalWriteChangesNothing)
{
    ready(output);
    storage->failJournalSaves = 1;
    EXPECT_THROW(runTask(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()})),
                 KestraneFoundation::FileWriteError);
    // No journal exists at all: neither the restore nor the refresh in ready wrote one, and the
    // first enqueue failed to.
    EXPECT_FALSE(storage->journalBytes(output));
    EXPECT_TRUE(repository->projection(output).pending.empty());
    // The count moves only once the journal is saved, so a failed edit does not look like a change
    // to work that watches it.
    EXPECT_EQ(repository->editRevision(output), 0);
}

// ---- Flush

TEST_F(ArtifactDocumentRepositoryTest, FlushSavesTheDispatchedMarkBeforeEachSendAndSettlesInOrder)
{
    ready(output);
    const QUuid a = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("a"))}));
    const QUuid b = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("b"))}));
    // What the journal on disk said at the moment of each send: whether the operation was marked
    // dispatched, and its number of attempts.
    std::vector<std::pair<bool, std::int64_t>> seenOnDisk;
    // Runs while the service is being called, so it reads what would be left on disk if the
    // process ended in the middle of the send.
    api->onCall = [&](const QString& call) {
        if (!call.startsWith(QLatin1String("mutate")))
            return;
        // The call is logged as "mutate " and the id. The prefix is 7 characters long, so the id
        // starts at index 7.
        const QUuid id = *KestraneFoundation::parseUUID(call.mid(7));
        const auto journal = storage->journal(output);
        const auto* stored = journal.operation(id);
        // An attempt count of -1 stands for an operation missing from the disk, which no real
        // count can be mistaken for.
        seenOnDisk.emplace_back(stored && stored->dispatched, stored ? stored->attempts : -1);
    };
    runTask(repository->flush(output, false));
    // b waited for a, whose acceptance released it in the same flush.
    EXPECT_EQ(api->calls, (std::vector<QString>{QStringLiteral("document output"),
                                                QStringLiteral("mutate ") + KestraneFoundation::upperUUIDString(a),
                                                QStringLiteral("mutate ") + KestraneFoundation::upperUUIDString(b)}));
    EXPECT_EQ(seenOnDisk, (std::vector<std::pair<bool, std::int64_t>>{{true, 1}, {true, 1}}));
    const auto journal = storage->journal(output);
    EXPECT_TRUE(journal.operations.empty());
    // The ids are remembered after the operations are gone, so that a used id can still be
    // recognised.
    EXPECT_EQ(journal.settledOperationIDs, (std::set<QUuid>{a, b}));
    const auto projection = repository->projection(output);
    // One step for each accepted edit: the refresh gave 1, a made it 2 and b made it 3.
    EXPECT_EQ(projection.accepted->revision, 3);
    EXPECT_EQ(projection.lastAcceptedOperationID, b);
    EXPECT_EQ(storage->cache(output)->snapshot->revision, 3);
    EXPECT_FALSE(repository->isFlushing(output));
}

TEST_F(ArtifactDocumentRepositoryTest, ATransientFailureBacksOffWhileLaterWorkGoesOut)
{
    ready(output);
    jitter = 1.2;
    // One edit sets the note and the other hides the check, so neither depends on the other and b
    // need not wait for a.
    const QUuid a = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("a"))}));
    const QUuid b = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()}));
    // A single failure, met by the first send, which is a. The send of b that follows succeeds.
    api->failures.push_back(std::make_exception_ptr(KestraneMac::KestraneAPIError::networkUnavailable()));
    runTask(repository->flush(output, false));
    auto journal = storage->journal(output);
    ASSERT_EQ(journal.operations.size(), 1u);
    EXPECT_EQ(journal.operations[0].id, a);
    EXPECT_EQ(journal.operations[0].status, Status::retry);
    EXPECT_EQ(journal.operations[0].failure, DocumentFailure::offline);
    // The first delay is 1000 ms, times the jitter of 1.2. The clock stands still, so the time can
    // be compared exactly.
    EXPECT_EQ(journal.operations[0].retryAt, clock.now().addMSecs(1200));
    EXPECT_EQ(repository->nextRetry(output), clock.now().addMSecs(1200));
    EXPECT_TRUE(journal.settledOperationIDs.contains(b));

    // Not due yet: nothing goes out. Ignoring the backoff: sent once per call
    // even when it fails again.
    runTask(repository->flush(output, false));
    // Two sends so far, the failed a and the accepted b, both from the first flush. The clock has
    // not moved, so a is still 1200 ms from being due.
    EXPECT_EQ(api->count(QStringLiteral("mutate")), 2);
    api->failures.push_back(std::make_exception_ptr(KestraneMac::KestraneAPIError::httpError(503, {})));
    runTask(repository->flush(output, true));
    // One more send and not a loop: a flush that ignores the backoff must not keep trying an
    // operation that fails again.
    EXPECT_EQ(api->count(QStringLiteral("mutate")), 3);
    journal = storage->journal(output);
    EXPECT_EQ(journal.operations[0].attempts, 2);
    EXPECT_EQ(journal.operations[0].failure, DocumentFailure::retryable);
    // The second failure doubles the delay: 2000 ms times 1.2 is 2400 ms, counted from the time of
    // this failure.
    EXPECT_EQ(journal.operations[0].retryAt, clock.now().addMSecs(2400));

    // A failure that needs the user: failed, no retry time.
    api->failures.push_back(std::make_exception_ptr(KestraneMac::KestraneAPIError::httpError(401, {})));
    runTask(repository->flush(output, true));
    journal = storage->journal(output);
    EXPECT_EQ(journal.operations[0].status, Status::failed);
    EXPECT_FALSE(journal.operations[0].retryAt);
    EXPECT_FALSE(repository->nextRetry(output));
    runTask(repository->flush(output, true));
    // The fourth send was the one answered with 401. The last flush adds none, because ignoring
    // the backoff covers operations waiting to be retried, not failed ones.
    EXPECT_EQ(api->count(QStringLiteral("mutate")), 4);
}

TEST_F(ArtifactDocumentRepositoryTest, AnswersAreCheckedAndConflictsTakeTheServicesDocument)
{
    ready(output);
    // An answer for another operation is not accepted.
    const QUuid a = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("a"))}));
    // Raises only the revision in the answer, which is enough to have it refused: the edit fails
    // as invalid and the accepted snapshot stays at revision 1.
    api->tamper = [](DocumentMutationResponse& answer) { answer.revision += 1; };
    runTask(repository->flush(output, false));
    auto journal = storage->journal(output);
    EXPECT_EQ(journal.operations[0].status, Status::failed);
    EXPECT_EQ(journal.operations[0].failure, DocumentFailure::invalid);
    EXPECT_EQ(repository->projection(output).accepted->revision, 1);
    // Clears the journal, so that the conflicting edit below is the first operation in it and does
    // not depend on this one.
    runTask(repository->discard(output, a));

    // A conflict records the service's conflicts and its current document.
    api->tamper = nullptr;
    // Changed at the service without a refresh, so the next edit is still made against revision 1.
    api->documents[DocumentRole::output] = KestraneMacTests::documentRepositorySnapshot(DocumentRole::output, 7, QStringLiteral("theirs"));
    api->conflicts = 1;
    const QUuid mine = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("mine"))}));
    runTask(repository->flush(output, false));
    journal = storage->journal(output);
    ASSERT_EQ(journal.operations.size(), 1u);
    EXPECT_EQ(journal.operations[0].status, Status::conflict);
    EXPECT_EQ(journal.operations[0].failure, DocumentFailure::conflict);
    EXPECT_EQ(journal.operations[0].conflicts.size(), 1u);
    auto projection = repository->projection(output);
    // Revision 7 came with the handling of the conflict; the test asked for no refresh.
    EXPECT_EQ(projection.accepted->revision, 7);
    // Still shown on top of the new document until the user decides.
    EXPECT_EQ(projection.document->sections[0].items[0].value.data.string(), QStringLiteral("mine"));

    // Keep mine: rebuilt on revision 7, sent and accepted.
    runTask(repository->reapplyConflict(output, mine));
    journal = storage->journal(output);
    ASSERT_EQ(journal.operations.size(), 1u);
    EXPECT_TRUE(journal.settledOperationIDs.contains(mine));
    EXPECT_EQ(journal.operations[0].payload.request()->expectedRevision, 7);
    runTask(repository->flush(output, false));
    EXPECT_TRUE(storage->journal(output).operations.empty());
    EXPECT_EQ(api->documents.at(DocumentRole::output).sections[0].items[0].value.data.string(), QStringLiteral("mine"));
}

TEST_F(ArtifactDocumentRepositoryTest, RefreshesAndUndosSettleWithTheirOwnReceipts)
{
    ready(output);
    const QUuid edit = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()}));
    // The undo needs an edit the service has accepted, so this one is sent before the undo is
    // made.
    runTask(repository->flush(output, false));
    const QUuid undo = runTask(repository->undo(output, edit));
    const QUuid refresh = runTask(repository->requestOutputRefresh(output.artifactId));
    runTask(repository->flush(output, false));
    // The refresh of the output goes out after the undo that was queued before it.
    EXPECT_EQ(api->calls.back(), QStringLiteral("refresh ") + KestraneFoundation::upperUUIDString(refresh));
    // The accepted refresh leaves the undo target where the undo put it.
    EXPECT_EQ(repository->projection(output).lastAcceptedOperationID, undo);
    EXPECT_TRUE(storage->journal(output).operations.empty());

    // A refresh answered for another operation fails.
    runTask(repository->requestOutputRefresh(output.artifactId));
    // Only the operation id is exchanged. A refresh is settled by an answer that names it, so this
    // one fails and stays in the journal.
    api->tamper = [](DocumentMutationResponse& answer) { answer.operationId = QUuid::createUuid(); };
    runTask(repository->flush(output, false));
    EXPECT_EQ(storage->journal(output).operations[0].failure, DocumentFailure::invalid);
}

TEST_F(ArtifactDocumentRepositoryTest, CancellingDuringTheSendLeavesTheOperationDispatched)
{
    ready(output);
    const QUuid a = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()}));
    std::stop_source stop;
    // The stop arrives from inside the service call, after the dispatched mark was saved and
    // before the answer can be recorded.
    api->onCall = [&](const QString&) { stop.request_stop(); };
    EXPECT_THROW(runTask(repository->flush(output, false, RequestContext{stop.get_token(), std::nullopt})), CancellationError);
    // The flushing flag is cleared when the flush ends by an exception too; left set, it would
    // make the document look busy for good.
    EXPECT_FALSE(repository->isFlushing(output));
    auto stored = *storage->journal(output).operation(a);
    EXPECT_TRUE(stored.dispatched);
    EXPECT_EQ(stored.attempts, 1);
    // A cancelled send is not a failure. Nobody knows whether the service got the edit, so it
    // stays pending and keeps its dispatched mark.
    EXPECT_EQ(stored.status, Status::pending);

    // Invalidated while the answer is on its way: dropped, still dispatched.
    api->onCall = [&](const QString&) { repository->invalidate(); };
    EXPECT_THROW(runTask(repository->flush(output, false)), CancellationError);
    stored = *storage->journal(output).operation(a);
    EXPECT_EQ(stored.attempts, 2);
    EXPECT_EQ(stored.status, Status::pending);

    // A new repository sends it again under its id, once.
    api->onCall = nullptr;
    repository = open();
    ready(output);
    runTask(repository->flush(output, false));
    // Two interrupted sends and the one that was settled, all under the same id, by which the
    // service can tell a repeat from a new edit.
    EXPECT_EQ(api->count(QStringLiteral("mutate ") + KestraneFoundation::upperUUIDString(a)), 3);
    EXPECT_TRUE(storage->journal(output).operations.empty());
}

TEST_F(ArtifactDocumentRepositoryTest, SourcesMustAnswerTheLocatorAsked)
{
    DocumentEvidenceLocator locator;
    locator.sourceId = QUuid::createUuid();
    // The scripted service answers with the locator it was asked for, which is the accepted case.
    EXPECT_EQ(runTask(repository->source(output.artifactId, locator)).locator, locator);
    auto other = locator;
    other.sourceRevision = 3;
    // Through a repository whose service answers another locator.
    class MovedSourceAPI final : public ArtifactDocumentAPI {
    public:
        std::shared_ptr<ScriptedDocumentAPI> inner;
        DocumentEvidenceLocator answer;
        QCoro::Task<DocumentSnapshot> document(QString a, DocumentAddress d, KestraneFoundation::RequestContext c) const override { co_return co_await inner->document(a, d, c); }
        QCoro::Task<DocumentMutationResponse> mutate(QString a, DocumentAddress d, DocumentMutationRequest r, KestraneFoundation::RequestContext c) const override
        {
            co_return co_await inner->mutate(a, d, r, c);
        }
        QCoro::Task<DocumentMutationResponse> undo(QString a, DocumentAddress d, QUuid t, QUuid o, KestraneFoundation::RequestContext c) const override
        {
            co_return co_await inner->undo(a, d, t, o, c);
        }
        QCoro::Task<OutputReadiness> readiness(QString a, QString id, KestraneFoundation::RequestContext c) const override { co_return co_await inner->readiness(a, id, c); }
        QCoro::Task<DocumentRefreshResponse> refresh(QString a, QString id, QUuid o, KestraneFoundation::RequestContext c) const override
        {
            co_return co_await inner->refresh(a, id, o, c);
        }
        QCoro::Task<DocumentSourceResponse> source(QString, QString, DocumentEvidenceLocator, KestraneFoundation::RequestContext) const override
        {
            DocumentSourceResponse response;
            response.locator = answer;
            co_return response;
        }
    };
    auto moved = std::make_shared<MovedSourceAPI>();
    moved->inner = api;
    // Differs from the requested locator in its source revision alone, so a check of the source id
    // by itself would let it through.
    moved->answer = other;
    // Built without a clock, id source or jitter, as a source request here depends on none of
    // them.
    ArtifactDocumentRepository movedRepository(QStringLiteral("account-1"), moved, storage, KestraneMac::ArtifactDocumentDomain::classify);
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(movedRepository.source(output.artifactId, locator)); }),
              "source_receipt");
}

// ---- Recovery

TEST_F(ArtifactDocumentRepositoryTest, DiscardMakesDependantsConflictsAndRetryReleasesThem)
{
    ready(output);
    // A refusal that no retry can mend, which leaves the first edit failed in the journal, where a
    // later edit can still come to depend on it.
    api->failures.push_back(std::make_exception_ptr(KestraneMac::KestraneAPIError::httpError(422, {})));
    const QUuid first = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("a"))}));
    runTask(repository->flush(output, false));
    const QUuid second = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("b"))}));
    const QUuid other = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()}));
    runTask(repository->discard(output, first));
    auto journal = storage->journal(output);
    EXPECT_TRUE(journal.settledOperationIDs.contains(first));
    // The second edit was made on top of the discarded one, so it is not sent by itself any more;
    // the user has to decide about it.
    EXPECT_EQ(journal.operation(second)->status, Status::conflict);
    EXPECT_EQ(journal.operation(second)->failure, DocumentFailure::conflict);
    EXPECT_EQ(journal.operation(other)->status, Status::pending); // waits for nothing discarded

    // Retried, the dependency on the discarded edit counts as met: it goes out.
    runTask(repository->retry(output, second));
    journal = storage->journal(output);
    EXPECT_EQ(journal.operation(second)->status, Status::pending);
    // The first edit is settled, so nothing is left to wait for. With the dependency still in
    // place the operation could wait for an id that will not come back.
    EXPECT_TRUE(journal.operation(second)->dependencies.empty());
    runTask(repository->flush(output, false));
    EXPECT_TRUE(storage->journal(output).operations.empty());

    // Discarding an unknown id still settles it; retrying one writes nothing.
    const QUuid unknown = QUuid::createUuid();
    runTask(repository->discard(output, unknown));
    // The id was never journaled, but discarding it settled it, and a settled id is as taken as a
    // pending one.
    EXPECT_EQ(documentRepositoryContractCode([&] {
                  runTask(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()}, unknown));
              }),
              "operationCollision");
    const int saves = storage->journalSaves;
    runTask(repository->retry(output, QUuid::createUuid()));
    EXPECT_EQ(storage->journalSaves, saves);
}

TEST_F(ArtifactDocumentRepositoryTest, AFlushNeverWaitsForWorkThatLeftTheJournal)
{
    ready(output);
    const QUuid first = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("a"))}));
    const QUuid second = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("b"))}));
    // As an older build would have left it: the first settled, the second
    // still naming it after being dispatched.
    auto journal = storage->journal(output);
    // Takes out the first edit by hand, which moves the second to index 0. Its dependency on the
    // first is left in on purpose.
    journal.operations.erase(journal.operations.begin());
    journal.settledOperationIDs.insert(first);
    journal.operations[0].dispatched = true;
    runTask(storage->disk.saveJournal(KestraneFoundation::encodeJSONBytes(journal), output));
    runTask(repository->flush(output, false));
    // A dependency that is settled and no longer in the journal counts as met, so the second edit
    // is sent exactly once.
    EXPECT_EQ(api->count(QStringLiteral("mutate ") + KestraneFoundation::upperUUIDString(second)), 1);
}

TEST_F(ArtifactDocumentRepositoryTest, KeepMineRefusesWhatIsNotAConflictingEdit)
{
    // Restored only. An undo can be journaled without an accepted snapshot, whereas the edit
    // further down has to wait for the refresh.
    runTask(repository->restore(output));
    const QUuid undo = runTask(repository->undo(output, QUuid::createUuid()));
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(repository->reapplyConflict(output, undo)); }), "conflict");
    runTask(repository->refresh(output));
    const QUuid edit = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()}));
    // This one is an edit, but it is still pending; there is no conflict to rebuild it from.
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(repository->reapplyConflict(output, edit)); }), "conflict");
    // Asked again now that there is an accepted snapshot, to show that the undo is refused for
    // what it is and not for want of a document.
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(repository->reapplyConflict(output, undo)); }), "conflict");
}

TEST_F(ArtifactDocumentRepositoryTest, DiscardChangesAndRefreshDropsBothJournalsUnlessSomethingMoved)
{
    ready(output);
    // The live notes are restored but never fetched, so they have neither a snapshot nor pending
    // work.
    runTask(repository->restore(notes));
    const QUuid a = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("a"))}));
    runTask(repository->flush(output, false));
    const QUuid b = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()}));

    // Offline, the call is refused at once, and the pending edit stays in the journal.
    repository->setOnline(false);
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(repository->discardChangesAndRefresh(output.artifactId)); }),
              "sync_in_progress");
    repository->setOnline(true);

    // An edit made while the documents are fetched.
    api->delay = std::chrono::milliseconds(50);
    auto refresh = start(repository->discardChangesAndRefresh(output.artifactId));
    // The first fetch was made by ready. A count of 2 means the new fetch has begun, so the edit
    // below falls inside it.
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return api->count(QStringLiteral("document output")) == 2; }));
    runTask(repository->enqueue(output, {KestraneMacTests::documentRepositorySetNote(QStringLiteral("c"))}));
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return refresh->done; }));
    EXPECT_EQ(documentRepositoryContractCode([&] { std::rethrow_exception(refresh->error); }), "edits_changed_during_refresh");
    // Both b and the new edit are kept. Dropping the journal now would throw away an edit made
    // after the user agreed to discard.
    EXPECT_EQ(storage->journal(output).operations.size(), 2u);

    // A flush of either document running when the fetch ends.
    api->delay = std::chrono::milliseconds(0);
    runTask(repository->retry(output, b));
    api->delay = std::chrono::milliseconds(50);
    refresh = start(repository->discardChangesAndRefresh(output.artifactId));
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return api->count(QStringLiteral("document output")) == 3; }));
    // Two edits at 50 ms a send outlast the fetch that began before them, so the flush is still at
    // work when the fetch ends.
    auto flushing = start(repository->flush(output, true));
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return refresh->done && flushing->done; }));
    EXPECT_EQ(documentRepositoryContractCode([&] { std::rethrow_exception(refresh->error); }), "sync_in_progress");
    EXPECT_EQ(storage->journal(output).operations.size(), 0u); // the flush sent them all

    // A retry meanwhile changes nothing that counts.
    const QUuid d = runTask(repository->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck(false)}));
    // Leaves d failed, so that the retry below has a status to change while the fetch is running.
    api->failures.push_back(std::make_exception_ptr(KestraneMac::KestraneAPIError::httpError(401, {})));
    api->delay = std::chrono::milliseconds(0);
    runTask(repository->flush(output, false));
    api->delay = std::chrono::milliseconds(50);
    // Counted afresh here, so the wait below does not depend on how many fetches the earlier steps
    // made.
    const int fetches = api->count(QStringLiteral("document output"));
    refresh = start(repository->discardChangesAndRefresh(output.artifactId));
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return api->count(QStringLiteral("document output")) == fetches + 1; }));
    // Puts d back to pending but adds no edit. If a change of status counted as a moved journal,
    // the discard would be refused here.
    runTask(repository->retry(output, d));
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return refresh->done; }));
    EXPECT_FALSE(refresh->error);
    // Live notes had no snapshot and no work: not fetched, but saved empty.
    EXPECT_EQ(api->count(QStringLiteral("document live_notes")), 0);
    EXPECT_TRUE(storage->journalBytes(notes));
    const auto journal = storage->journal(output);
    EXPECT_TRUE(journal.operations.empty());
    // The ids are settled by different routes: a and b were sent and accepted, d was discarded.
    // All of them stay known, so none can be used again.
    EXPECT_TRUE(journal.settledOperationIDs.contains(a) && journal.settledOperationIDs.contains(b)
                && journal.settledOperationIDs.contains(d));
    const auto projection = repository->projection(output);
    // The undo target goes too, since the user has just given up local changes in favour of the
    // service's document.
    EXPECT_FALSE(projection.lastAcceptedOperationID);
    EXPECT_EQ(projection.document, projection.accepted);
}

TEST_F(ArtifactDocumentRepositoryTest, AnUnreadableJournalIsMovedAsideByDiscardChangesAndRefresh)
{
    ready(output);
    // Proper JSON of the right schema version, but its one operation is an empty object that
    // cannot be decoded. A single bad operation makes the whole journal unreadable.
    runTask(storage->disk.saveJournal("{\"schemaVersion\":1,\"operations\":[{}],\"settledOperationIDs\":[]}", output));
    auto reopened = open();
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(reopened->restore(output)); }), "corruptDurableWork");
    // Reported, and kept, until the user gives it up.
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(reopened->flush(output, false)); }), "corruptDurableWork");
    EXPECT_EQ(documentRepositoryContractCode([&] { runTask(reopened->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()})); }),
              "corruptDurableWork");
    // The one call here that gets past the unreadable journal, because the user has asked for
    // local work to be dropped.
    runTask(reopened->discardChangesAndRefresh(output.artifactId));
    const auto projection = runTask(reopened->restore(output));
    EXPECT_FALSE(projection.failure);
    EXPECT_TRUE(projection.pending.empty());
    const QString folderOfJournal = QFileInfo(storage->disk.journalPath(output)).path();
    // The old journal is moved, not deleted, so exactly one file with the unreadable content
    // remains next to the new one.
    EXPECT_EQ(QDir(folderOfJournal).entryList({QStringLiteral("*corrupt*")}, QDir::Files).size(), 1);
    // An edit can be journaled and sent again, which shows that an ordinary journal has taken the
    // place of the bad one.
    runTask(reopened->enqueue(output, {KestraneMacTests::documentRepositoryHideCheck()}));
    runTask(reopened->flush(output, false));
    EXPECT_TRUE(storage->journal(output).operations.empty());
}

} // namespace

} // namespace ArtifactDocumentRepositoryTests
