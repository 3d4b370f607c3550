// The request operation of the documents package, the immediate lifecycle
// command and the living-capture switch, against a loopback server.
#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/LifecycleTestSupport.h>

#include <KestraneMac/Networking/DocumentTransport.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleCommand.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleReceipt.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneFoundation;
using namespace std::chrono_literals;
using KestraneTestSupport::LoopbackHTTPServer;
using KestraneTestSupport::ScriptedResponse;
using KestraneTestSupport::runTask;

namespace {

// Each test talks to a loopback server through a real client. Signing in means saving a session in
// the credential store the client reads, so a test changes the account under a running client by
// saving or removing a session. The server records what reaches it, and many tests rely on that
// record to show that a refused call sent nothing.
class DocumentTransportsTest : public ::testing::Test {
protected:
    DocumentTransportsTest()
    {
        // The user defaults of this test live in its own folder.
        m_previousConfig = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        // Built in the constructor body, when the server has its address and the store and network
        // manager exist.
        client = makeClient(server.baseURL());
    }
    ~DocumentTransportsTest() override
    {
        // Removes the sessions saved by signIn so that the next test starts signed out.
        clearTestKeychain(*store);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_previousConfig);
    }

    // Clients made here share the store and the network manager and differ only in their service
    // root, so a second client sees the same signed-in account.
    std::unique_ptr<KestraneAPIClient> makeClient(const QUrl& url)
    {
        return std::make_unique<KestraneAPIClient>(url, store, &network, APIClientMetadata{});
    }

    // Saves a session whose token is made from the account name and which expires a day from now,
    // so it stays valid for the whole test. Signing in again puts the client under the new
    // account.
    void signIn(const QString& account)
    {
        runTask(store->save(AuthSession{idToken(account), std::nullopt, QStringLiteral("refresh"),
                                        QDateTime::currentDateTimeUtc().addDays(1)}));
    }

    // True only when the call throws E or a type derived from it. Another exception, or none,
    // gives false, so EXPECT_TRUE fails in both cases instead of the exception ending the test.
    template <class E, class F>
    bool throws(F&& f)
    {
        try {
            f();
        } catch (const E&) {
            return true;
        } catch (...) {
            return false;
        }
        return false;
    }

    KestraneTestSupport::TemporaryFolder config;
    LoopbackHTTPServer server;
    QNetworkAccessManager network;
    std::shared_ptr<CredentialStore> store = makeTestCredentialStore();
    // Declared after the network manager whose address it holds, so it is destroyed first. It is a
    // pointer so that a test can drop the client in the middle of a call.
    std::unique_ptr<KestraneAPIClient> client;

private:
    QString m_previousConfig;
};

const QString path = QStringLiteral("/api/v4/artifacts/a/documents/output");

} // namespace

TEST_F(DocumentTransportsTest, SendsTheBodyAndReturnsTheAnswerBytesUnchanged)
{
    signIn(QStringLiteral("account-a"));
    // Integers beyond 2^53 must survive both ways.
    const QByteArray answer = R"({"revision": 9007199254740993, "note": "caf\u00e9"})";
    // The revision is 2^53 + 1. A double would round it to 9007199254740992, and writing the JSON
    // out again could also change the spacing or the escaped letter, so only untouched bytes pass
    // the comparison below.
    server.on("POST", path, ScriptedResponse::json(200, answer));
    const QByteArray body = R"({"operationId":"X","expected":9007199254740993})";
    EXPECT_EQ(runTask(client->documentRequest(QStringLiteral("account-a"), path, QStringLiteral("POST"), body)), answer);
    const auto sent = server.requests().at(0);
    EXPECT_EQ(sent.body, body);
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("authorization"), "Bearer " + idToken(QStringLiteral("account-a")).toUtf8());
    EXPECT_EQ(sent.header("x-kestrane-document-evidence"), "external-tool-result-v1");

    // A bare null is valid JSON and comes back as it is, not as an empty answer or a failure.
    server.on("GET", path, ScriptedResponse::json(200, "null"));
    EXPECT_EQ(runTask(client->documentRequest(QStringLiteral("account-a"), path, QStringLiteral("GET"), std::nullopt)), "null");
    // A request without a body carries no content type.
    EXPECT_FALSE(server.requests().at(1).hasHeader("content-type"));
}

TEST_F(DocumentTransportsTest, RefusesWhatIsNotJSON)
{
    signIn(QStringLiteral("account-a"));
    // The body is checked before anything is sent, so the broken JSON raises the decoding error
    // and the server sees no request.
    EXPECT_TRUE(throws<JSONDecodingError>(
        [&] { runTask(client->documentRequest(QStringLiteral("account-a"), path, QStringLiteral("POST"), "{oops")); }));
    EXPECT_TRUE(server.requests().isEmpty());

    // A 204 has no body, and empty bytes are not JSON, so even this successful status is refused
    // as an invalid response.
    server.on("DELETE", path, ScriptedResponse::empty(204));
    try {
        runTask(client->documentRequest(QStringLiteral("account-a"), path, QStringLiteral("DELETE"), std::nullopt));
        // Reached only if the call did not throw.
        FAIL();
    } catch (const KestraneAPIError& e) {
        EXPECT_EQ(e.kind(), KestraneAPIError::Kind::invalidResponse);
    }
}

TEST_F(DocumentTransportsTest, RefusesAPathWithASegmentThatNamesNothing)
{
    signIn(QStringLiteral("account-a"));
    // Would answer any path below /api/v4/ with success, so the errors below can only come from
    // the client's own check.
    server.on("GET", QStringLiteral("/api/v4/*"), ScriptedResponse::json(200, "{}"));
    // Covers a parent segment, an empty one, a single dot, a parent segment in percent escapes of
    // mixed case, a trailing slash, and a path that does not start with /api.
    for (const char* refused : {"/api/v4/artifacts/../submissions", "/api/v4/artifacts//inputs", "/api/v4/artifacts/./x",
                                "/api/v4/artifacts/%2e%2E/submissions", "/api/v4/artifacts/a/", "/v4/artifacts/a"}) {
        try {
            runTask(client->documentRequest(QStringLiteral("account-a"), QString::fromLatin1(refused), QStringLiteral("GET"),
                                            std::nullopt));
            // Records the failure without leaving the loop, so the remaining paths are still
            // tried.
            ADD_FAILURE() << "sent " << refused;
        } catch (const KestraneAPIError& e) {
            EXPECT_EQ(e.kind(), KestraneAPIError::Kind::invalidResponse) << refused;
        }
    }
    EXPECT_TRUE(server.requests().isEmpty());
    // Dots inside a name, and a query, are fine.
    EXPECT_EQ(runTask(client->documentRequest(QStringLiteral("account-a"), QStringLiteral("/api/v4/artifacts/.../x?before=a/../b"),
                                              QStringLiteral("GET"), std::nullopt)),
              "{}");
}

TEST_F(DocumentTransportsTest, DropsRequestsAndAnswersOfAnotherAccount)
{
    signIn(QStringLiteral("account-b"));
    // Held so that the second half of the test can sign out between the request and its answer.
    server.on("GET", path, ScriptedResponse::json(200, "{}").heldUntilReleased());
    // The session belongs to account-b while the call names account-a, so it is cancelled before
    // anything is sent.
    EXPECT_TRUE(throws<CancellationError>(
        [&] { runTask(client->documentRequest(QStringLiteral("account-a"), path, QStringLiteral("GET"), std::nullopt)); }));
    EXPECT_TRUE(server.requests().isEmpty());

    // Signed out while the answer is on its way.
    auto pending = client->documentRequest(QStringLiteral("account-b"), path, QStringLiteral("GET"), std::nullopt);
    // Makes sure the request has passed the first account check and is on its way before the
    // session is removed.
    ASSERT_TRUE(server.waitForRequests(1));
    runTask(store->remove());
    // The answer arrives only once the account has gone.
    server.releaseHeld();
    // The answer is a valid 200, yet the call ends as cancelled, because the account it was made
    // for is no longer signed in when it arrives.
    EXPECT_TRUE(throws<CancellationError>([&] { runTask(std::move(pending)); }));
}

TEST_F(DocumentTransportsTest, SendsALifecycleCommandOnlyForABoundAccount)
{
    signIn(QStringLiteral("account-a"));
    using namespace KestraneDocuments;
    const QUuid project = QUuid::createUuid();
    const CaptureLifecycleCommand command =
        CaptureLifecycleCommand::SetProject{QStringLiteral("artifact-1"), SetCaptureProjectRequest{QUuid::createUuid(), project, std::nullopt}};
    server.on("PUT", QStringLiteral("/api/v4/artifacts/artifact-1/action/project"),
              ScriptedResponse::json(200, serializeJSON(Json{{"projectId", upperUUIDString(project).toStdString()},
                                                             {"boundDestinations", 1}})));

    // A context bound to no account is refused even though someone is signed in, so a command
    // cannot go out under whichever account happens to be current.
    EXPECT_TRUE(throws<CancellationError>([&] { runTask(client->captureLifecycle(command, RequestContext{})); }));
    EXPECT_TRUE(server.requests().isEmpty());

    const auto receipt = runTask(client->captureLifecycle(command, RequestContext{}.boundTo(QStringLiteral("account-a"))));
    // Asserted because the next line dereferences the receipt as this kind.
    ASSERT_EQ(receipt.kind(), CaptureLifecycleReceipt::Kind::captureProject);
    EXPECT_EQ(receipt.as<CaptureProjectResponse>()->boundDestinations, 1);

    // Bound to another account: nothing leaves.
    EXPECT_TRUE(throws<CancellationError>(
        [&] { runTask(client->captureLifecycle(command, RequestContext{}.boundTo(QStringLiteral("account-b")))); }));
    // Still the one request of the bound command, so the refused one added nothing.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(DocumentTransportsTest, LivingCaptureAvailabilityIsRememberedPerServiceRootAndAccount)
{
    const QString capabilities = QStringLiteral("/api/v4/captures/capabilities");
    // Signed out: false, nothing sent.
    EXPECT_FALSE(runTask(client->livingCaptureAvailability(true, false)));
    EXPECT_TRUE(server.requests().isEmpty());

    signIn(QStringLiteral("account-a"));
    // Signed in, but nothing is remembered yet, so the answer is false.
    EXPECT_FALSE(runTask(client->livingCaptureAvailability(false, false)));
    EXPECT_TRUE(server.requests().isEmpty());

    server.on("GET", capabilities, ScriptedResponse::json(200, R"({"livingCapturesEnabled": true})"));
    EXPECT_TRUE(runTask(client->livingCaptureAvailability(true, false)));
    // The plain answer is now true, but the unified one has its own value and stays false.
    EXPECT_FALSE(runTask(client->livingCaptureAvailability(false, true)));
    const QSettings defaults;
    EXPECT_EQ(defaults.value(client->livingCapabilityKey(QStringLiteral("account-a"))).toBool(), true);
    // A missing value also reads as false here, so this holds whether or not a unified answer was
    // written.
    EXPECT_EQ(defaults.value(client->livingCapabilityKey(QStringLiteral("account-a")) + ".unified").toBool(), false);
    // The hash covers the service root and the account together, so a change in either leads to a
    // different key and to an answer of its own.
    EXPECT_EQ(client->livingCapabilityKey(QStringLiteral("account-a")),
              QStringLiteral("capture.living-capability.")
                  + sha256Hex(server.baseURL().toString() + QStringLiteral(":account-a")));

    // A null answer and a failure leave the last answer in place.
    server.on("GET", capabilities, std::vector{ScriptedResponse::json(200, "null"), ScriptedResponse::json(500, "{}"),
                                               ScriptedResponse::json(200, R"({"livingCapturesEnabled": "yes"})")});
    // The three answers are served in turn: null, a 500, and a string where a boolean belongs.
    // None of them replaces the true remembered earlier, so each call still returns true.
    EXPECT_TRUE(runTask(client->livingCaptureAvailability(true, false)));
    EXPECT_TRUE(runTask(client->livingCaptureAvailability(true, false)));
    EXPECT_TRUE(runTask(client->livingCaptureAvailability(true, false)));

    // Another service root keeps its own answer; another account too.
    LoopbackHTTPServer otherRoot;
    auto other = makeClient(otherRoot.baseURL());
    // Still account-a, but with another root the key differs and holds nothing. Nothing is asked
    // either, so this server needs no route.
    EXPECT_FALSE(runTask(other->livingCaptureAvailability(false, false)));
    signIn(QStringLiteral("account-b"));
    EXPECT_FALSE(runTask(client->livingCaptureAvailability(false, false)));
}

TEST_F(DocumentTransportsTest, LivingCaptureAvailabilityOfAClientThatGoesAwayMidCallEndsFalse)
{
    signIn(QStringLiteral("account-a"));
    const QString capabilities = QStringLiteral("/api/v4/captures/capabilities");
    server.on("GET", capabilities, ScriptedResponse::json(200, R"({"livingCapturesEnabled": true})").heldUntilReleased());
    auto asking = client->livingCaptureAvailability(true, false);
    // The client must be waiting for the held answer when it is destroyed; otherwise the test
    // would not cover the middle of the call.
    ASSERT_TRUE(server.waitForRequests(1));
    client.reset();
    // The task outlives its client, so it must end without touching it. It returns false rather
    // than throwing.
    EXPECT_FALSE(runTask(std::move(asking)));
}

TEST_F(DocumentTransportsTest, TheDomainsRequestOperationPassesEverythingThrough)
{
    signIn(QStringLiteral("account-a"));
    // Takes a plain pointer, yet the end of the test destroys the client and calls the operation
    // again, so the operation has to notice that the client is gone.
    const auto request = DocumentTransport::requestOperation(client.get());
    server.on("PATCH", path, ScriptedResponse::json(200, R"({"revision": 9007199254740993})"));
    const QByteArray body = R"({"expected": 3})";
    // The number beyond 2^53 shows that the answer's bytes pass through without being parsed and
    // rewritten.
    EXPECT_EQ(runTask(request(QStringLiteral("account-a"), path, QStringLiteral("PATCH"), body, {})),
              R"({"revision": 9007199254740993})");
    EXPECT_EQ(server.requests().at(0).body, body);

    // The service's failure arrives as the client raised it.
    server.on("GET", path, ScriptedResponse::json(409, R"({"error": "changed"})"));
    // The error keeps its type and status, so a caller of the operation can tell a 409 from other
    // failures.
    try {
        runTask(request(QStringLiteral("account-a"), path, QStringLiteral("GET"), std::nullopt, {}));
        FAIL();
    } catch (const KestraneAPIError& e) {
        EXPECT_EQ(e.kind(), KestraneAPIError::Kind::httpError);
        EXPECT_EQ(e.statusCode(), 409);
    }

    // Without the client nothing is sent.
    client.reset();
    EXPECT_TRUE(throws<CancellationError>(
        [&] { runTask(request(QStringLiteral("account-a"), path, QStringLiteral("GET"), std::nullopt, {})); }));
    // The two requests are the PATCH and the GET above; the call made without a client added none.
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(DocumentTransportsTest, StoppingALifecycleControllerAbortsItsRequestInFlight)
{
    using namespace KestraneDocuments;
    const QString account = QStringLiteral("account-a");
    signIn(account);
    // The first read of the pass answers late; every other would answer at once.
    server.on("GET", QStringLiteral("/api/v4/artifacts/artifact-1/inputs"),
              ScriptedResponse::json(200, R"({"artifactId":"artifact-1","inputs":[]})").heldUntilReleased());
    server.on("GET", QStringLiteral("/api/v4/artifacts/artifact-1/*"), ScriptedResponse::json(200, "[]"));
    // Declared before the controller, so the folder is still there while the controller and its
    // storage are being destroyed.
    KestraneTestSupport::TemporaryFolder documents;
    auto api = lifecycleClient(client.get());
    CaptureLifecycleController::Dependencies dependencies;
    // The repository and the controller get the same api object and the same classifier, so reads
    // made through either go to the one client and have their failures sorted alike.
    dependencies.repository = std::make_shared<CaptureLifecycleRepository>(
        account, api, std::make_shared<ArtifactDocumentStorage>(account, documents.path()), KestraneMac::ArtifactDocumentDomain::classify);
    dependencies.api = api;
    dependencies.classify = KestraneMac::ArtifactDocumentDomain::classify;
    auto controller = CaptureLifecycleController::create(QStringLiteral("artifact-1"), std::nullopt, true,
                                                         std::move(dependencies));
    controller->start();
    // Stopping must meet a request in flight, so the test waits until the first read has reached
    // the server.
    ASSERT_TRUE(server.waitForRequests(1));

    QElapsedTimer stopping;
    stopping.start();
    // The held answer is never released, so stop can finish promptly only by aborting the read,
    // not by waiting for it.
    runTask(controller->stop());
    EXPECT_LT(stopping.elapsed(), KestraneTestSupport::promptMs);
    EXPECT_FALSE(controller->isWorking());
    // An abort caused by stopping is not reported as a failure.
    EXPECT_FALSE(controller->failure());
    // The pass ended with the aborted read: nothing else was sent.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).path, QStringLiteral("/api/v4/artifacts/artifact-1/inputs"));
}
