// Document edits of an account driven through its document repository against
// the built kestrane-local-service: journaled on a real disk, sent over real
// HTTP, resent after outages and killed processes, conflicts resolved.
#include <KestraneMacTestSupport/DocumentRepositoryTestSupport.h>

#include <KestraneDocuments/DocumentAPI/ArtifactDocumentClient.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneTestSupport/KilledChildProcess.h>
#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDir>
#include <QNetworkReply>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <set>

namespace ArtifactDocumentEndToEndTests {

using namespace KestraneDocuments;
using KestraneFoundation::Json;
using KestraneMac::KestraneAPIClient;
using KestraneTestSupport::runTask;

// The fixture and the crash child both build their document client here, so the parent and the
// killed process send requests the same way.
std::shared_ptr<ArtifactDocumentClient> documentEndToEndClient(KestraneAPIClient* client)
{
    return std::make_shared<ArtifactDocumentClient>(client->documentRequestOperation());
}

// The caller picks the item id, so a test can look the note up by it before and after the service
// has answered.
DocumentChange documentEndToEndNote(const QUuid& item, const QString& text)
{
    return DocumentChange::AddNote{item, std::nullopt, text, text, DocumentTextFormat::plainText};
}

// `revision` is the revision of the item's value that the edit was made against, not the
// document's. The service compares it with the current one: an edit carrying 1 for a value already
// at 2 comes back as a conflict.
DocumentChange documentEndToEndSetText(const QUuid& item, const QString& text, std::int64_t revision)
{
    return DocumentChange::SetValue{item, std::nullopt, std::nullopt, revision,
                                    DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(text)}, std::nullopt};
}

// Returns a pointer into `snapshot`, or null when no section holds the id. With a temporary
// snapshot, read what is needed in the same expression, because the pointer dies with it.
const DocumentItem* documentEndToEndItem(const DocumentSnapshot& snapshot, const QUuid& id)
{
    for (const auto& section : snapshot.sections) {
        for (const auto& item : section.items) {
            if (item.id == id)
                return &item;
        }
    }
    return nullptr;
}

// Each test gets its own service process, account and capture. `documents` and `otherDevice` act
// as two devices of that account: repositories opened on different folders share nothing but the
// service. Members are destroyed in reverse order, so the clients go before the network manager
// and the service, and the service before its data folder.
class ArtifactDocumentEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The client needs the running service's address and first password, so the start comes
        // first. A fatal failure here keeps the test body from running.
        service = KestraneMacTests::localService(data.path());
        ASSERT_TRUE(service->start());
        client = std::make_unique<KestraneAPIClient>(service->url(), store, &network, KestraneMac::APIClientMetadata{});
        runTask(client->login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        // A missing account becomes an empty string, which the next line turns into a failure
        // instead of dereferencing an empty optional.
        account = runTask(client->accountIdentifier()).value_or(QString());
        ASSERT_FALSE(account.isEmpty());
        api = documentEndToEndClient(client.get());

        // A living capture: the service keeps its two documents from here on.
        auto lifecycle = KestraneMacTests::lifecycleClient(client.get());
        CreateLivingCaptureRequest request;
        request.operationId = KestraneFoundation::makeUUID();
        request.captureId = KestraneFoundation::makeUUID();
        request.title = QStringLiteral("Site walk");
        const auto receipt = runTask(lifecycle->execute(account, CaptureLifecycleCommand::Create{request}, KestraneFoundation::RequestContext{}));
        artifactID = receipt.as<CreateLivingCaptureResponse>()->artifactId;
        output = DocumentAddress{artifactID, DocumentRole::output};
    }
    // The destructor body runs before the members are destroyed, so the store is still there to be
    // cleared.
    ~ArtifactDocumentEndToEnd() override { KestraneMacTests::clearTestKeychain(*store); }

    // Opening the same folder again stands in for a restarted app, since a new repository and
    // storage find what the earlier ones left on disk. It starts without that state, so callers
    // run `restore` before anything else.
    std::shared_ptr<ArtifactDocumentRepository> open(const QString& folder)
    {
        return std::make_shared<ArtifactDocumentRepository>(account, api,
                                                            std::make_shared<KestraneMac::ArtifactDocumentStorage>(account, folder),
                                                            KestraneMac::ArtifactDocumentDomain::classify);
    }

    // Posts to the service's own `/__local/` switches without credentials. The answer is dropped.
    void control(const QString& path, const Json& body)
    {
        runTask(client->requestData(path, "POST", KestraneFoundation::serializeJSON(body),
                                    KestraneMac::APIRequestOptions{.requiresAuth = false}));
    }

    KestraneTestSupport::TemporaryFolder data;
    KestraneTestSupport::TemporaryFolder documents;
    KestraneTestSupport::TemporaryFolder otherDevice;
    std::unique_ptr<KestraneTestSupport::LocalServiceProcess> service;
    // Declared before the client, which keeps its address, so it is destroyed after it.
    QNetworkAccessManager network;
    std::shared_ptr<KestraneMac::CredentialStore> store = KestraneMacTests::makeTestCredentialStore();
    std::unique_ptr<KestraneAPIClient> client;
    QString account;
    QString artifactID;
    DocumentAddress output;
    std::shared_ptr<ArtifactDocumentClient> api;
};

// The failure rule drops two requests. The first flush spends one, the first forced flush spends
// the other, and the second forced flush sends all three edits, taking the document from
// `revision` to `revision` + 3.
TEST_F(ArtifactDocumentEndToEnd, EditsMadeWhileTheServiceIsDownGoOutInOrderWhenItReturns)
{
    auto repository = open(documents.path());
    runTask(repository->restore(output));
    runTask(repository->refresh(output));
    const QUuid note = KestraneFoundation::makeUUID();
    runTask(repository->enqueue(output, {documentEndToEndNote(note, QStringLiteral("Gate"))}));
    runTask(repository->flush(output, false));
    ASSERT_TRUE(repository->projection(output).pending.empty());

    // The service drops every document request for a while.
    control(QStringLiteral("/__local/failures"),
            Json{{"path", "/api/v4/artifacts/*"}, {"drop", true}, {"count", 2}});
    const std::int64_t revision = repository->projection(output).accepted->revision;
    // Each edit is made against the document as shown, so against the one before it.
    for (const QString& text : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        // Taken from `document`, which includes the edits still queued, and not from `accepted`,
        // which stays at the service's last answer during the outage.
        const auto shown = documentEndToEndItem(*repository->projection(output).document, note)->valueRevision;
        runTask(repository->enqueue(output, {documentEndToEndSetText(note, text, shown)}));
    }
    // The flush stops at the first edit when its request is dropped. Had it gone on to the second,
    // both drops would be spent here and the third edit would have overtaken the others.
    runTask(repository->flush(output, false));
    auto pending = repository->projection(output).pending;
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].status, PendingDocumentOperation::Status::retry);
    ASSERT_TRUE(pending[0].failure);
    // A dropped connection counts as transient and leaves the operation in `retry`. A refusal by
    // the service ends in `failed` instead, as the unknown undo in the next test does.
    EXPECT_TRUE(isTransient(*pending[0].failure));
    // The edits show at once, the last one on top.
    EXPECT_EQ(documentEndToEndItem(*repository->projection(output).document, note)->value.data.string(), QStringLiteral("three"));

    // Back: the first goes out on the next flush that ignores the backoff,
    // then each waits for the one before it.
    runTask(repository->flush(output, true)); // the second dropped request
    runTask(repository->flush(output, true));
    const auto projection = repository->projection(output);
    ASSERT_TRUE(projection.pending.empty()) << KestraneFoundation::serializeJSON(KestraneFoundation::encodeJSON(projection.pending)).toStdString();
    // One revision for each edit: a lost edit would leave the count short, and one applied twice
    // would push it past.
    EXPECT_EQ(projection.accepted->revision, revision + 3);
    // Asked of the service directly, so the check does not rest on the repository's own copy.
    const auto server = runTask(api->document(account, output, KestraneFoundation::RequestContext{}));
    EXPECT_EQ(documentEndToEndItem(server, note)->value.data.string(), QStringLiteral("three"));
}

// The note's value starts at revision 1. Their edit takes it to 2, so the edit made here against 1
// is stale. Reapplying it puts "mine" on top of "theirs", and undoing that brings "theirs" back.
TEST_F(ArtifactDocumentEndToEnd, ACompetingEditEndsInAConflictThatKeepMineResolves)
{
    auto mine = open(documents.path());
    runTask(mine->restore(output));
    runTask(mine->refresh(output));
    const QUuid note = KestraneFoundation::makeUUID();
    runTask(mine->enqueue(output, {documentEndToEndNote(note, QStringLiteral("Gate"))}));
    runTask(mine->flush(output, false));

    // Another device edits the note first.
    auto theirs = open(otherDevice.path());
    runTask(theirs->restore(output));
    // This folder starts empty, so the note reaches the second device through this refresh.
    runTask(theirs->refresh(output));
    runTask(theirs->enqueue(output, {documentEndToEndSetText(note, QStringLiteral("theirs"), 1)}));
    runTask(theirs->flush(output, false));

    // `mine` has not refreshed since their edit, so 1 is still the revision it shows. The returned
    // id is what `reapplyConflict` takes later.
    const QUuid edit = runTask(mine->enqueue(output, {documentEndToEndSetText(note, QStringLiteral("mine"), 1)}));
    runTask(mine->flush(output, false));
    auto projection = mine->projection(output);
    ASSERT_EQ(projection.pending.size(), 1u);
    EXPECT_EQ(projection.pending[0].status, PendingDocumentOperation::Status::conflict);
    ASSERT_EQ(projection.pending[0].conflicts.size(), 1u);
    EXPECT_EQ(projection.pending[0].conflicts[0].actualRevision, 2);
    // No refresh was asked for, yet `accepted` already holds their text while the conflicting edit
    // stays pending beside it.
    EXPECT_EQ(documentEndToEndItem(*projection.accepted, note)->value.data.string(), QStringLiteral("theirs"));

    // This only settles the choice; the flush after it sends the edit.
    runTask(mine->reapplyConflict(output, edit));
    runTask(mine->flush(output, false));
    projection = mine->projection(output);
    EXPECT_TRUE(projection.pending.empty());
    EXPECT_EQ(documentEndToEndItem(*projection.accepted, note)->value.data.string(), QStringLiteral("mine"));

    // Undo puts their text back.
    runTask(mine->undo(output, *projection.lastAcceptedOperationID));
    runTask(mine->flush(output, false));
    EXPECT_TRUE(mine->projection(output).pending.empty());
    const auto server = runTask(api->document(account, output, KestraneFoundation::RequestContext{}));
    EXPECT_EQ(documentEndToEndItem(server, note)->value.data.string(), QStringLiteral("theirs"));
    // An undo of an id the service never accepted is refused.
    runTask(mine->undo(output, KestraneFoundation::makeUUID()));
    runTask(mine->flush(output, false));
    EXPECT_EQ(mine->projection(output).pending.at(0).status, PendingDocumentOperation::Status::failed);
}

// Works on the client without a repository, so the test chooses the operation ids and base
// revisions itself. With r as the starting revision, the two notes make r + 1 and the edit of the
// first note still names r.
TEST_F(ArtifactDocumentEndToEnd, TheServiceJudgesEachTargetAndAnswersARepeatedIDAsBefore)
{
    auto document = runTask(api->document(account, output, KestraneFoundation::RequestContext{}));
    const QUuid first = KestraneFoundation::makeUUID();
    const QUuid second = KestraneFoundation::makeUUID();
    // Two changes in one mutation raise the document revision once, not twice.
    const DocumentMutationRequest notes{KestraneFoundation::makeUUID(), document.revision,
                                        {documentEndToEndNote(first, QStringLiteral("A")), documentEndToEndNote(second, QStringLiteral("B"))}};
    const auto added = runTask(api->mutate(account, output, notes, KestraneFoundation::RequestContext{}));
    EXPECT_EQ(added.revision, document.revision + 1);

    // An edit of the first note made against the older document revision: the
    // second note changed since, but not its own target, so it is accepted.
    const DocumentMutationRequest edit{KestraneFoundation::makeUUID(), document.revision,
                                       {documentEndToEndSetText(first, QStringLiteral("A2"), 1)}};
    const auto accepted = runTask(api->mutate(account, output, edit, KestraneFoundation::RequestContext{}));
    EXPECT_EQ(accepted.disposition, DocumentMutationDisposition::accepted);
    // Sent again under its id: the first answer, applied once.
    EXPECT_EQ(runTask(api->mutate(account, output, edit, KestraneFoundation::RequestContext{})), accepted);

    // A stale change makes the whole mutation a conflict, one per stale change.
    const DocumentMutationRequest stale{KestraneFoundation::makeUUID(), document.revision,
                                        {documentEndToEndSetText(first, QStringLiteral("A3"), 1),
                                         documentEndToEndSetText(second, QStringLiteral("B2"), 1)}};
    // The first note's value is at 2 by now, so expecting 1 is stale; the second is still at 1, so
    // its change is current. That gives one conflict, yet the current change is held back too: the
    // text stays "B" and the revision does not move.
    const auto conflict = runTask(api->mutate(account, output, stale, KestraneFoundation::RequestContext{}));
    EXPECT_EQ(conflict.disposition, DocumentMutationDisposition::conflict);
    ASSERT_EQ(conflict.conflicts.size(), 1u);
    EXPECT_EQ(conflict.conflicts[0].itemId, first);
    EXPECT_EQ(conflict.revision, accepted.revision);
    EXPECT_EQ(documentEndToEndItem(conflict.snapshot, second)->value.data.string(), QStringLiteral("B"));

    // Undo of an id never accepted is refused; of an accepted one, reversed.
    try {
        // The stale mutation was answered with a conflict and never applied, so there is nothing
        // to undo. Without the explicit failure below, a call that did not throw would pass
        // unnoticed.
        runTask(api->undo(account, output, stale.operationId, KestraneFoundation::makeUUID(), KestraneFoundation::RequestContext{}));
        ADD_FAILURE() << "undo of a conflicting mutation accepted";
    } catch (const KestraneMac::KestraneAPIError& error) {
        EXPECT_EQ(error.statusCode(), 422);
    }
    // Takes two ids: the mutation to reverse, and a new one for the undo itself.
    const auto undone = runTask(api->undo(account, output, edit.operationId, KestraneFoundation::makeUUID(), KestraneFoundation::RequestContext{}));
    EXPECT_EQ(documentEndToEndItem(undone.snapshot, first)->value.data.string(), QStringLiteral("A"));
    // An undo is a new write. The text goes back to "A" but the value revision keeps climbing, so
    // an edit made before the undo stays stale.
    EXPECT_GT(documentEndToEndItem(undone.snapshot, first)->valueRevision, documentEndToEndItem(accepted.snapshot, first)->valueRevision);
}

TEST_F(ArtifactDocumentEndToEnd, OutputRefreshAndReadinessRoundTrip)
{
    auto repository = open(documents.path());
    runTask(repository->restore(output));
    runTask(repository->refresh(output));
    const std::int64_t revision = repository->projection(output).accepted->revision;

    // One request sets both the readiness to report and the number of refreshes to refuse, here
    // the first one.
    control(QStringLiteral("/__local/artifacts/") + artifactID + QStringLiteral("/readiness"),
            Json{{"userId", account.toStdString()}, {"pendingInputs", true}, {"pendingUploads", 2}, {"rejectedRefreshes", 1}});
    runTask(repository->refreshReadiness(artifactID));
    auto projection = repository->projection(output);
    ASSERT_TRUE(projection.readiness);
    EXPECT_TRUE(projection.readiness->pendingInputs);
    EXPECT_EQ(projection.readiness->pendingUploads, 2);
    EXPECT_FALSE(projection.readinessStale);

    // The first refresh is refused; the user's retry goes through.
    const QUuid rejected = runTask(repository->requestOutputRefresh(artifactID));
    runTask(repository->flush(output, false));
    projection = repository->projection(output);
    ASSERT_EQ(projection.pending.size(), 1u);
    // A refused refresh stays pending until it is retried by id.
    EXPECT_TRUE(projection.pending[0].outputRefreshWasRejected());
    runTask(repository->retry(output, rejected));
    runTask(repository->flush(output, false));
    projection = repository->projection(output);
    EXPECT_TRUE(projection.pending.empty());
    // The refused request added no revision; the accepted one added one.
    EXPECT_EQ(projection.accepted->revision, revision + 1);
    EXPECT_EQ(projection.accepted->generation.status, DocumentGenerationStatus::caughtUp);

    // A photo source resolves to an image served over loopback.
    DocumentEvidenceLocator locator;
    locator.sourceKind = DocumentSourceKind::media;
    // The id is made up here and no photo was uploaded; the service still answers a media source
    // with an image.
    locator.sourceId = KestraneFoundation::makeUUID();
    locator.sourceRevision = 1;
    const auto source = runTask(repository->source(artifactID, locator));
    ASSERT_TRUE(source.playbackUrl);
    EXPECT_EQ(source.playbackUrl->host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(source.contentType, QStringLiteral("image/png"));
    // Owned here because the network manager does not delete finished replies by default.
    std::unique_ptr<QNetworkReply> image(network.get(QNetworkRequest(*source.playbackUrl)));
    runTask(KestraneFoundation::awaitReply(image.get()));
    EXPECT_EQ(image->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(image->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("image/png"));
    // The escape ends before the `P`, which is not a hex digit, so this compares the first four
    // bytes of the PNG signature.
    EXPECT_TRUE(image->readAll().startsWith("\x89PNG"));
}

// Ten rounds run the child on the same journal and kill it. Each round checks that nothing
// acknowledged is gone, and the end compares what the service holds with what was journaled.
TEST_F(ArtifactDocumentEndToEnd, KillingTheProcessAnywhereLosesNoJournaledEditAndAppliesNoneTwice)
{
    {
        // Leaves a fetched document on disk for the child, which restores but does not refresh.
        // The scope closes this repository before the child opens the same folder.
        auto repository = open(documents.path());
        runTask(repository->restore(output));
        runTask(repository->refresh(output));
    }
    const std::int64_t baseRevision = runTask(api->document(account, output, KestraneFoundation::RequestContext{})).revision;
    // Kept across rounds, so an edit from the first round has to survive every later kill as well.
    std::set<QUuid> acknowledged;
    for (int round = 0; round < 10; ++round) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("KESTRANE_DOCUMENT_CHILD_FOLDER"), documents.path());
        environment.insert(QStringLiteral("KESTRANE_DOCUMENT_CHILD_SERVICE"), service->url().toString());
        // The child does not log in. It finds the session this process stored under the same
        // keychain name.
        environment.insert(QStringLiteral("KESTRANE_DOCUMENT_CHILD_KEYCHAIN"), store->service());
        environment.insert(QStringLiteral("KESTRANE_DOCUMENT_CHILD_ARTIFACT"), artifactID);
        QString failure;
        // `bounded(6)` gives 0 to 5, so this draws 1 to 6 and the point of the kill varies between
        // rounds.
        const auto acks = KestraneTestSupport::runChildUntilKilled(QStringLiteral("ArtifactDocumentCrashChild.*"), environment,
                                                                   1 + QRandomGenerator::global()->bounded(6), 30000, &failure);
        ASSERT_TRUE(acks) << failure.toStdString();
        for (const QString& id : *acks)
            acknowledged.insert(*KestraneFoundation::parseUUID(id));

        // After each kill the journal decodes and holds every acknowledged edit.
        auto restarted = open(documents.path());
        // Nothing is flushed here, so edits the killed child had not sent pass on to the next one.
        const auto restored = runTask(restarted->restore(output));
        for (const QUuid& id : acknowledged)
            EXPECT_TRUE(restored.journalOperationIDs.contains(id)) << "lost: " << id.toString().toStdString();
    }
    const QString journalFolder = QFileInfo(KestraneMac::ArtifactDocumentStorage(account, documents.path()).journalPath(output)).path();
    EXPECT_EQ(QDir(journalFolder).entryList({QStringLiteral("*corrupt*")}, QDir::Files).size(), 0);

    // Restarted once more: everything still journaled goes out.
    auto repository = open(documents.path());
    runTask(repository->restore(output));
    // Ignores the backoff that a failed send in a child may have left.
    runTask(repository->flush(output, true));
    EXPECT_TRUE(repository->projection(output).pending.empty());

    // Each edit adds one note and raises the revision by one: as many notes as
    // revisions means no operation was applied twice.
    const auto server = runTask(api->document(account, output, KestraneFoundation::RequestContext{}));
    // Compared with the revisions and not with `acknowledged`, because the kill can fall between
    // journaling an edit and printing its line. With 25 notes and one applied twice, the revision
    // would rise by 26 while the set holds 25. This relies on the document starting without items.
    std::set<QUuid> notes;
    for (const auto& section : server.sections) {
        for (const auto& item : section.items)
            notes.insert(item.id);
    }
    EXPECT_EQ(static_cast<std::int64_t>(notes.size()), server.revision - baseRevision);
    // The count above shows that nothing was applied twice; this shows that every acknowledged
    // edit was settled.
    const auto settled = KestraneFoundation::decodeJSONBytes<DocumentJournal>(*runTask(repository->exportDurableWork(output)));
    for (const QUuid& id : acknowledged)
        EXPECT_TRUE(settled.settledOperationIDs.contains(id)) << "never applied: " << id.toString().toStdString();
}

// The process that the test above kills: it journals and sends one note after
// another, saying "ACK <operation id>" once each is journaled.
TEST(ArtifactDocumentCrashChild, JournalsAndSendsUntilKilled)
{
    const QString folder = qEnvironmentVariable("KESTRANE_DOCUMENT_CHILD_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by the crash test";
    QNetworkAccessManager network;
    auto store = std::make_shared<KestraneMac::CredentialStore>(qEnvironmentVariable("KESTRANE_DOCUMENT_CHILD_KEYCHAIN"));
    KestraneAPIClient client(QUrl(qEnvironmentVariable("KESTRANE_DOCUMENT_CHILD_SERVICE")), store, &network,
                             KestraneMac::APIClientMetadata{});
    const QString account = runTask(client.accountIdentifier()).value_or(QString());
    ASSERT_FALSE(account.isEmpty());
    const DocumentAddress output{qEnvironmentVariable("KESTRANE_DOCUMENT_CHILD_ARTIFACT"), DocumentRole::output};
    ArtifactDocumentRepository repository(account, documentEndToEndClient(&client),
                                          std::make_shared<KestraneMac::ArtifactDocumentStorage>(account, folder),
                                          KestraneMac::ArtifactDocumentDomain::classify);
    runTask(repository.restore(output));
    for (;;) {
        const QUuid note = KestraneFoundation::makeUUID();
        const QUuid id = runTask(repository.enqueue(output, {documentEndToEndNote(note, QStringLiteral("note"))}));
        // Printed after `enqueue` has finished. Any earlier, and the parent could demand an edit
        // that never reached the disk.
        std::printf("ACK %s\n", qPrintable(KestraneFoundation::upperUUIDString(id)));
        // Output to a pipe is buffered, so without the flush a kill could swallow lines for edits
        // that are already journaled.
        std::fflush(stdout);
        // A send that fails under load leaves the edit journaled; the parent's
        // last flush delivers it, which is what the test checks.
        try {
            // Sending comes after the acknowledgement, so the kill can land before, during or
            // after the request.
            runTask(repository.flush(output, false));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "flush failed: %s\n", error.what());
        }
    }
}

} // namespace ArtifactDocumentEndToEndTests
