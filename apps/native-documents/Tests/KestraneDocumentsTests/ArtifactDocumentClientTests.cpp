/*
 * Drives the artifact document client against a scripted transport and checks both directions: the
 * account, path, method and body it sends, and the answers it accepts or refuses. A typical test
 * sets transport.answer, awaits one call through runTask, then looks at the result and at the
 * recorded request. Refused answers are told apart by their contract code, which also shows the
 * order of the client's checks. The last test uses a delayed recorder instead, to follow a request
 * beyond the life of its client and to show that a stopped context sends nothing.
 */
#include "DocumentTestSupport.h"
#include "LifecycleRequestRecorder.h"

#include <KestraneDocuments/DocumentAPI/ArtifactDocumentClient.h>

#include <KestraneTestSupport/TaskRunner.h>

using namespace KestraneDocuments;
using namespace DocumentTestSupport;
using KestraneFoundation::decodeJSON;
using KestraneFoundation::encodeJSON;
using KestraneFoundation::Json;
using KestraneFoundation::JSONDecodingError;
using KestraneFoundation::serializeJSON;
using KestraneTestSupport::runTask;

namespace {

// A failure of the transport, to see that it reaches the caller unchanged.
struct TransportFailure : std::runtime_error {
    TransportFailure() : std::runtime_error("offline") {}
};

struct RecordedRequest {
    QString accountID;
    QString path;
    QString method;
    std::optional<QByteArray> body;
};

// Stands in for the application's request operation: records every call and
// answers with the next scripted bytes, or fails.
class RecordingRequestOperation {
public:
    std::vector<RecordedRequest> requests;
    // Serves every call until a test replaces it, so several calls can be checked against the same
    // bytes. Unset, the answer is an empty JSON object.
    std::optional<QByteArray> answer;
    bool fail = false;

    // The returned function holds a pointer to this object, which must outlive the clients and
    // tasks that use it.
    DocumentRequestOperation operation()
    {
        return [this](QString accountID, QString path, QString method, std::optional<QByteArray> body,
                      KestraneFoundation::RequestContext) -> QCoro::Task<QByteArray> {
            // Recorded ahead of the failure check, so failing calls are counted too.
            requests.push_back({accountID, path, method, body});
            // Thrown inside a coroutine, the failure is kept in the task and comes out where the
            // task is awaited.
            if (fail)
                throw TransportFailure();
            co_return answer.value_or(QByteArray("{}"));
        };
    }

    // Needs at least one recorded request, and the last one must carry a body; after a GET there
    // is none to read.
    Json lastBody() const { return KestraneFoundation::parseJSON(*requests.back().body); }
};

const QString account = QStringLiteral("account-1");
// The colon and the slash are there for the path checks: the colon stays as it is and the slash
// becomes %2F, giving "art_7Fq2:site%2Freport".
const QString artifact = QStringLiteral("art_7Fq2:site/report");
const DocumentAddress output{artifact, DocumentRole::output};

Json snapshotFixture()
{
    return loadFixture("documents-output.json");
}

Json mutationFixture()
{
    return loadFixture("documents-output-mutations.json");
}

// Passes the client's own checks as it stands; a test that needs a bad request spoils a copy. The
// ids are fixed, so two calls build equal requests and the sent body can be compared with a fresh
// one.
DocumentMutationRequest validRequest()
{
    return DocumentMutationRequest{
        QUuid::fromString(QStringLiteral("0C000000-0000-4000-8000-0000000000AB")), 42,
        {DocumentChange::SetVisibility{QUuid::fromString(QStringLiteral("0C000000-0000-4000-8000-000000000101")), 2, true}}};
}

} // namespace

// The client is built from transport.operation(), so transport has to be declared first. Each test
// gets a new pair and starts with no recorded requests.
class ArtifactDocumentClientTests : public ::testing::Test {
protected:
    RecordingRequestOperation transport;
    ArtifactDocumentClient client{transport.operation()};
};

TEST_F(ArtifactDocumentClientTests, DocumentReadsAndValidatesTheSnapshot)
{
    transport.answer = serializeJSON(snapshotFixture());
    const auto snapshot = runTask(client.document(account, output, {}));
    EXPECT_EQ(snapshot, decodeJSON<DocumentSnapshot>(snapshotFixture()));
    ASSERT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(transport.requests[0].accountID, account);
    EXPECT_EQ(transport.requests[0].path, QStringLiteral("/api/v4/artifacts/art_7Fq2:site%2Freport/documents/output"));
    EXPECT_EQ(transport.requests[0].method, QStringLiteral("GET"));
    EXPECT_FALSE(transport.requests[0].body);

    // The transport still serves the output snapshot of the first artifact. Asking for another
    // role, and then for another artifact, must fail because the answer does not match the
    // address.
    EXPECT_EQ(contractCode([&] { runTask(client.document(account, DocumentAddress{artifact, DocumentRole::liveNotes}, {})); }),
              "snapshot_identity");
    EXPECT_EQ(contractCode([&] { runTask(client.document(account, DocumentAddress{"art_other", DocumentRole::output}, {})); }),
              "snapshot_identity");
    // Well-formed JSON that lacks the other members fails while decoding, before a contract check
    // can give it a code.
    transport.answer = QByteArray(R"({"schemaVersion": 1})");
    EXPECT_THROW(runTask(client.document(account, output, {})), JSONDecodingError);
}

// Follows a mutation through its stages: the request is validated before it is sent, then the
// answer's revisions and its snapshot's identity are checked.
TEST_F(ArtifactDocumentClientTests, MutateValidatesFirstAndChecksTheAnswer)
{
    DocumentMutationRequest invalid = validRequest();
    invalid.changes.clear();
    EXPECT_EQ(contractCode([&] { runTask(client.mutate(account, output, invalid, {})); }), "changes");
    // The refusal came from the client itself; nothing was sent.
    EXPECT_TRUE(transport.requests.empty());

    transport.answer = serializeJSON(mutationFixture());
    const auto answer = runTask(client.mutate(account, output, validRequest(), {}));
    EXPECT_EQ(answer, decodeJSON<DocumentMutationResponse>(mutationFixture()));
    ASSERT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(transport.requests[0].path, output.path() + "/mutations");
    EXPECT_EQ(transport.requests[0].method, QStringLiteral("POST"));
    EXPECT_EQ(transport.lastBody(), encodeJSON(validRequest()));
    EXPECT_EQ(transport.lastBody()["operationId"], "0C000000-0000-4000-8000-0000000000AB");

    // The answer's operation id is not compared; its revisions must agree,
    // whatever its disposition.
    for (const char* disposition : {"accepted", "conflict"}) {
        Json off = mutationFixture();
        off["disposition"] = disposition;
        // Just the outer revision changes, so it no longer agrees with the snapshot inside the
        // same answer.
        off["revision"] = 9;
        transport.answer = serializeJSON(off);
        EXPECT_EQ(contractCode([&] { runTask(client.mutate(account, output, validRequest(), {})); }), "receipt_revision")
            << disposition;
    }
    Json otherRole = mutationFixture();
    otherRole["snapshot"]["role"] = "live_notes";
    transport.answer = serializeJSON(otherRole);
    EXPECT_EQ(contractCode([&] { runTask(client.mutate(account, output, validRequest(), {})); }), "snapshot_identity");
}

// The two ids differ in their last digit, so mixing them up would show. The target goes into the
// path in lower case, and the id of the undo itself goes into the body in upper case.
TEST_F(ArtifactDocumentClientTests, UndoNamesTheTargetInLowerCase)
{
    transport.answer = serializeJSON(mutationFixture());
    const QUuid target = QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    const QUuid undoId = QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3302"));
    runTask(client.undo(account, output, target, undoId, {}));
    ASSERT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(transport.requests[0].path,
              output.path() + "/mutations/3f2504e0-4f89-11d3-9a0c-0305e82c3301/undo");
    EXPECT_EQ(transport.requests[0].method, QStringLiteral("POST"));
    EXPECT_EQ(transport.lastBody(), jsonText(R"({"operationId": "3F2504E0-4F89-11D3-9A0C-0305E82C3302"})"));

    Json off = mutationFixture();
    // Undo answers go through the same revision check as mutation answers.
    off["revision"] = 7;
    transport.answer = serializeJSON(off);
    EXPECT_EQ(contractCode([&] { runTask(client.undo(account, output, target, undoId, {})); }), "receipt_revision");
}

// The answer names another artifact than the one asked for and is still returned, so callers who
// care must compare artifactId themselves.
TEST_F(ArtifactDocumentClientTests, ReadinessIsReturnedAsRead)
{
    Json other = loadFixture("output-readiness.json");
    other["artifactId"] = "someone-else";
    transport.answer = serializeJSON(other);
    const auto readiness = runTask(client.readiness(account, QStringLiteral("a/b"), {}));
    EXPECT_EQ(readiness.artifactId, QStringLiteral("someone-else"));
    EXPECT_EQ(transport.requests[0].path, QStringLiteral("/api/v4/artifacts/a%2Fb/output/readiness"));
    EXPECT_EQ(transport.requests[0].method, QStringLiteral("GET"));
    EXPECT_FALSE(transport.requests[0].body);
}

// An answer with two faults shows which check comes first, and one with a single fault then shows
// the other check.
TEST_F(ArtifactDocumentClientTests, RefreshChecksTheOutputBeforeTheOperation)
{
    const QUuid operation = QUuid::fromString(QStringLiteral("0C000000-0000-4000-8000-0000000000F1"));
    Json answer = Json::object();
    // Lower case here against upper case in the request: the ids are compared as UUID values, so
    // the spelling does not matter.
    answer["operationId"] = "0c000000-0000-4000-8000-0000000000f1";
    answer["jobId"] = "0C000000-0000-4000-8000-0000000000F2";
    answer["status"] = "queued";
    answer["output"] = snapshotFixture();
    transport.answer = serializeJSON(answer);
    const auto refreshed = runTask(client.refresh(account, artifact, operation, {}));
    EXPECT_EQ(refreshed.operationId, operation);
    EXPECT_EQ(transport.requests[0].path, QStringLiteral("/api/v4/artifacts/art_7Fq2:site%2Freport/output/refresh"));
    EXPECT_EQ(transport.requests[0].method, QStringLiteral("POST"));
    EXPECT_EQ(transport.lastBody(), jsonText(R"({"operationId": "0C000000-0000-4000-8000-0000000000F1"})"));

    Json liveNotes = answer;
    liveNotes["output"]["role"] = "live_notes";
    // Role and operation id are both wrong in this answer. The code is "snapshot_identity", so the
    // output is looked at before the id.
    liveNotes["operationId"] = "0C000000-0000-4000-8000-000000000099";
    transport.answer = serializeJSON(liveNotes);
    EXPECT_EQ(contractCode([&] { runTask(client.refresh(account, artifact, operation, {})); }), "snapshot_identity");

    Json otherOperation = answer;
    // With the output intact again, the foreign id alone gives "refresh_id".
    otherOperation["operationId"] = "0C000000-0000-4000-8000-000000000099";
    transport.answer = serializeJSON(otherOperation);
    EXPECT_EQ(contractCode([&] { runTask(client.refresh(account, artifact, operation, {})); }), "refresh_id");
}

// A resolved source must name the locator that was sent, and a document that comes with it must be
// consistent in itself.
TEST_F(ArtifactDocumentClientTests, SourceChecksLocatorAndDocument)
{
    const Json fixture = loadFixture("sources-resolve.json");
    const auto sent = decodeJSON<DocumentEvidenceLocator>(fixture["locator"]);
    transport.answer = serializeJSON(fixture);
    const auto resolved = runTask(client.source(account, artifact, sent, {}));
    EXPECT_EQ(resolved.locator, sent);
    EXPECT_EQ(transport.requests[0].path, QStringLiteral("/api/v4/artifacts/art_7Fq2:site%2Freport/sources/resolve"));
    EXPECT_EQ(transport.requests[0].method, QStringLiteral("POST"));
    EXPECT_EQ(transport.lastBody(), (Json{{"locator", encodeJSON(sent)}}));

    // The locator sent is not validated; the one answered is.
    DocumentEvidenceLocator broken = sent;
    broken.endMs = 10;
    Json brokenAnswer = fixture;
    // The answer repeats the broken locator, so the two match and the failure is "locator" and not
    // "source_locator".
    brokenAnswer["locator"] = encodeJSON(broken);
    transport.answer = serializeJSON(brokenAnswer);
    EXPECT_EQ(contractCode([&] { runTask(client.source(account, artifact, broken, {})); }), "locator");

    // The opposite case: the answered locator is valid, but its end differs from the 80000 that
    // was sent.
    DocumentEvidenceLocator otherEnd = sent;
    otherEnd.endMs = 80000;
    transport.answer = serializeJSON(fixture);
    EXPECT_EQ(contractCode([&] { runTask(client.source(account, artifact, otherEnd, {})); }), "source_locator");

    // A source document of another artifact passes on its own consistency.
    Json withDocument = fixture;
    withDocument["document"] = snapshotFixture();
    withDocument["document"]["artifactId"] = "art_elsewhere";
    transport.answer = serializeJSON(withDocument);
    EXPECT_EQ(runTask(client.source(account, artifact, sent, {})).document->artifactId, QStringLiteral("art_elsewhere"));
    // A negative revision breaks the document's own consistency, which is refused even though a
    // foreign artifact id was accepted just above.
    withDocument["document"]["revision"] = -1;
    transport.answer = serializeJSON(withDocument);
    EXPECT_EQ(contractCode([&] { runTask(client.source(account, artifact, sent, {})); }), "snapshot_identity");
}

// Runs the client's six calls against a failing transport. The exact exception type is expected,
// so wrapping it or turning it into a contract error would break the test.
TEST_F(ArtifactDocumentClientTests, TransportFailuresReachTheCallerUnchanged)
{
    transport.fail = true;
    EXPECT_THROW(runTask(client.document(account, output, {})), TransportFailure);
    EXPECT_THROW(runTask(client.mutate(account, output, validRequest(), {})), TransportFailure);
    EXPECT_THROW(runTask(client.undo(account, output, QUuid::createUuid(), QUuid::createUuid(), {})), TransportFailure);
    EXPECT_THROW(runTask(client.readiness(account, artifact, {})), TransportFailure);
    EXPECT_THROW(runTask(client.refresh(account, artifact, QUuid::createUuid(), {})), TransportFailure);
    EXPECT_THROW(runTask(client.source(account, artifact, DocumentEvidenceLocator{}, {})), TransportFailure);
    // Six calls left six requests: a failure is not retried, and the default-made locator did not
    // stop the last call from being sent.
    EXPECT_EQ(transport.requests.size(), 6u);
}

namespace {

// Counts the live copies of a request operation.
struct ArtifactDocumentClientOperationCopies {
    std::shared_ptr<int> count;
    explicit ArtifactDocumentClientOperationCopies(std::shared_ptr<int> c) : count(std::move(c)) { ++*count; }
    // Declaring the copy constructor leaves the type without a move constructor, so a move copies
    // as well. Each object thus adds one when it is made and takes one away when it is destroyed.
    ArtifactDocumentClientOperationCopies(const ArtifactDocumentClientOperationCopies& other) : count(other.count) { ++*count; }
    ArtifactDocumentClientOperationCopies& operator=(const ArtifactDocumentClientOperationCopies&) = delete;
    ~ArtifactDocumentClientOperationCopies() { --*count; }
};

} // namespace

// Destroys the client while its request is still waiting, then lets the request finish. The task
// must own what it needs, because the client's copy of the operation is gone by then.
TEST(ArtifactDocumentClientLifetime, ARequestOutlivesTheClientThatSentIt)
{
    KestraneDocumentsTests::LifecycleRequestRecorder recorder;
    recorder.setDelay(std::chrono::milliseconds(20));
    recorder.answer(serializeJSON(loadFixture("output-readiness.json")));
    auto copies = std::make_shared<int>(0);
    auto inner = recorder.operation();
    // The counter sits in the capture, so each copy of the lambda carries one and *copies tells
    // how many are alive.
    DocumentRequestOperation operation = [inner, held = ArtifactDocumentClientOperationCopies(copies)](
                                             QString accountID, QString path, QString method,
                                             std::optional<QByteArray> body, KestraneFoundation::RequestContext context) {
        return inner(std::move(accountID), std::move(path), std::move(method), std::move(body), std::move(context));
    };
    auto client = std::make_unique<ArtifactDocumentClient>(std::move(operation));
    auto readiness = client->readiness(account, artifact, {});
    // The request is already recorded although nobody has awaited the task: the call starts at
    // once and is now waiting out the recorder's 20 ms.
    ASSERT_EQ(recorder.calls().size(), 1u);
    client.reset();
    // The call in flight still holds an operation of its own.
    EXPECT_GE(*copies, 1);
    EXPECT_NO_THROW(KestraneDocumentsTests::runLifecycleTask(std::move(readiness)));
    // With the finished task gone no copy is left, so the request did not keep the operation alive
    // beyond its own end.
    EXPECT_EQ(*copies, 0);

    // A stopped context sends nothing.
    ArtifactDocumentClient again(recorder.operation());
    std::stop_source stop;
    // Stopped before the call is made, so the cancellation must be noticed ahead of the transport.
    stop.request_stop();
    EXPECT_THROW(runTask(again.document(account, output, {stop.get_token(), account})), KestraneFoundation::CancellationError);
    // The one call is the readiness request from above.
    EXPECT_EQ(recorder.calls().size(), 1u);
}
