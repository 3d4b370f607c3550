/*
 * Runs the API client against a loopback HTTP server and a credential store in a test keychain,
 * and checks both what goes over the wire and what stays stored. A typical test saves a session,
 * scripts the server's answers, makes a call, then reads the recorded requests and the store.
 * Races are staged with held answers: start the call, wait until the server has the request,
 * change the session or stop the call, release the answer, and only then await the result. Session
 * expiry is measured on a manual clock in the fixture. Tests in which the client itself is
 * destroyed build their own objects instead of using the fixture.
 */
#include <KestraneMacTestSupport/APITestSupport.h>

#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/CaptureRequestScope.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/MessageLog.h>
#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/RefusingPort.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>
#include <QTest>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneFoundation;
using namespace KestraneTestSupport;

namespace {

// The answer type of nearly every call here. Its one field is required: an answer such as
// {"other":1} does not decode and becomes invalidResponse.
struct Echo {
    QString value;
    static auto jsonFields() { return std::tuple{field("value", &Echo::value)}; }
};

// A request body with an optional part. An unset title is left out of the JSON altogether, not
// sent as null.
struct Note {
    QString text;
    std::optional<QString> title;
    static auto jsonFields() { return std::tuple{field("text", &Note::text), field("title", &Note::title)}; }
};

// Members are built in the order they are declared, and the client takes the server's address, the
// store and the network manager, so it must stay last. It is then also the first to be destroyed,
// while everything it uses still exists.
class APIClientTest : public ::testing::Test {
protected:
    APIClientTest()
        : store(makeTestCredentialStore())
        , client(server.baseURL(), store, &network, APIClientMetadata{QStringLiteral("1.2.3"), QStringLiteral("45")})
    {
        // Expiry is judged by this clock, so a session stored with 299 seconds left still has
        // exactly 299 when the client looks at it.
        client.setClock(clock.clock());
    }
    // This body runs before the members are destroyed, so the store is still there to be emptied
    // and no item is left for the next test.
    ~APIClientTest() override { clearTestKeychain(*store); }

    // Saves straight to the store, behind the client's back, which is how tests imitate a sign-in
    // or another instance of the application. Without secondsLeft the session has no known expiry.
    // The nonce goes into both tokens, so two sessions of one subject can be told apart only if
    // they are given different nonces.
    AuthSession storeSession(const QString& subject, std::optional<QString> refreshToken,
                             std::optional<qint64> secondsLeft, const QString& nonce = QStringLiteral("1"))
    {
        AuthSession session;
        session.token = idToken(subject, nonce);
        session.accessToken = QStringLiteral("access-") + nonce;
        session.refreshToken = std::move(refreshToken);
        if (secondsLeft)
            session.expiresAt = clock.now().addSecs(*secondsLeft);
        runTask(store->save(session));
        return session;
    }

    std::optional<AuthSession> stored() { return runTask(store->load()); }

    // Replaces the refresh route's answer. An optional left empty is missing from the JSON, which
    // lets a test see what the client does without that field. With the defaults the new session
    // lasts 3600 seconds, well clear of the 300-second refresh window.
    void answerRefresh(const QString& subject, const QString& nonce, std::optional<QString> refreshToken,
                       std::optional<double> expiresIn = 3600)
    {
        Json body{{"token", idToken(subject, nonce).toStdString()}};
        if (refreshToken)
            body["refreshToken"] = refreshToken->toStdString();
        if (expiresIn)
            body["expiresIn"] = *expiresIn;
        server.on("POST", QStringLiteral("/api/auth/refresh"), ScriptedResponse::json(200, serializeJSON(body)));
    }

    // Awaits the whole call, so its errors are thrown from here and can be caught by apiError or
    // EXPECT_THROW.
    template <class T>
    T get(const QString& path, APIRequestOptions options = APIRequestOptions())
    {
        return runTask(client.request<T>(path, "GET", std::move(options)));
    }

    // Only KestraneAPIError is caught. A CancellationError or a transport error passes through and
    // fails the test, so the two kinds cannot be confused.
    template <class F>
    KestraneAPIError apiError(F&& f)
    {
        try {
            f();
        } catch (const KestraneAPIError& error) {
            return error;
        }
        // The failure has to be recorded separately, because the value returned next is also one
        // that several tests expect.
        ADD_FAILURE() << "no KestraneAPIError";
        return KestraneAPIError::invalidResponse();
    }

    LoopbackHTTPServer server;
    QNetworkAccessManager network;
    // Starts at the present time and then stands still, which allows exact comparisons with
    // clock.now() after a call.
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    std::shared_ptr<CredentialStore> store;
    KestraneAPIClient client;
};

} // namespace

// The same route is asked twice, first without and then with authorisation, so the two recorded
// requests should differ only in the authorization header.
TEST_F(APIClientTest, SendsClientHeadersAndBearerTokenOnlyWhenAuthorised)
{
    // With neither a refresh token nor an expiry no refresh is tried, so the server records
    // exactly the two calls below.
    const AuthSession session = storeSession(QStringLiteral("user-1"), std::nullopt, std::nullopt);
    server.on("GET", QStringLiteral("/api/v3/echo"), ScriptedResponse::json(200, R"({"value":"ok"})"));

    EXPECT_EQ(get<Echo>(QStringLiteral("/api/v3/echo"), APIRequestOptions().withoutAuthorization()).value, QStringLiteral("ok"));
    EXPECT_EQ(get<Echo>(QStringLiteral("/api/v3/echo")).value, QStringLiteral("ok"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    for (const auto& r : requests) {
        EXPECT_EQ(r.header("accept"), "application/json");
        EXPECT_EQ(r.header("x-kestrane-document-evidence"), "external-tool-result-v1");
        EXPECT_EQ(r.header("x-kestrane-client"), "kestrane-macos-native");
        EXPECT_EQ(r.header("x-kestrane-client-platform"), "macos");
        EXPECT_EQ(r.header("x-kestrane-client-version"), "1.2.3");
        EXPECT_EQ(r.header("x-kestrane-client-build"), "45");
        EXPECT_FALSE(r.hasHeader("content-type"));
    }
    EXPECT_FALSE(requests[0].hasHeader("authorization"));
    // The bearer value is the session's ID token, not the access token stored beside it.
    EXPECT_EQ(requests[1].header("authorization"), "Bearer " + session.token.toUtf8());
}

TEST_F(APIClientTest, ResolvesPathsAgainstTheRootAndKeepsEncodedPartsWhole)
{
    // The client's root has a path of its own. A request path that starts with a slash replaces
    // it, so "/base/" appears in neither recorded target.
    KestraneAPIClient rooted(server.baseURL().resolved(QUrl(QStringLiteral("/base/"))), store, &network, {});
    server.on("GET", QStringLiteral("/api/v3/*"), ScriptedResponse::json(200, R"({"value":"ok"})"));

    runTask(rooted.request<Echo>(QStringLiteral("/api/v3/artifacts?limit=100"), "GET", APIRequestOptions().withoutAuthorization()));
    const QString path = APIPath(QStringLiteral("/api/v3/artifacts"))
                             .segment(QStringLiteral("a/b?c#d%e f"))
                             .literal(QStringLiteral("people"))
                             .query(QStringLiteral("search"), QStringLiteral("a+b&c=d#e f/g:h"))
                             .text();
    // In a segment the slash, question mark, hash and percent sign are all escaped, so "a/b?c#d%e
    // f" stays one segment. In the query the plus, ampersand, equals and hash are escaped, since
    // they would otherwise split or change the value, while slash and colon may stand as they are.
    runTask(rooted.request<Echo>(path, "GET", APIRequestOptions().withoutAuthorization()));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].rawTarget, "/api/v3/artifacts?limit=100");
    EXPECT_EQ(requests[1].rawTarget, "/api/v3/artifacts/a%2Fb%3Fc%23d%25e%20f/people?search=a%2Bb%26c%3Dd%23e%20f/g:h");
}

TEST_F(APIClientTest, BodiesCarryJSONAndBodilessPostsCarryNoContentType)
{
    server.on("POST", QStringLiteral("/api/v3/notes"), ScriptedResponse::json(200, R"({"value":"ok"})"));
    runTask(client.request<Echo>(QStringLiteral("/api/v3/notes"), "POST", Note{QStringLiteral("hi"), std::nullopt},
                                 APIRequestOptions().withHeader("Idempotency-Key", "key-1").withoutAuthorization()));
    // The overload without a body: the POST goes out empty, and with nothing to describe it must
    // not claim a content type.
    runTask(client.request<Echo>(QStringLiteral("/api/v3/notes"), "POST", APIRequestOptions().withoutAuthorization()));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].body, R"({"text":"hi"})");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("idempotency-key"), "key-1");
    EXPECT_TRUE(requests[1].body.isEmpty());
    EXPECT_FALSE(requests[1].hasHeader("content-type"));
}

// Each refusal has to happen on the client's side, before a request exists that could carry a
// token or a password.
TEST_F(APIClientTest, UnusablePathsAndInsecureRootsFailBeforeAnythingIsSent)
{
    // A valid session is stored first, so the errors below come from the paths and not from a
    // missing sign-in.
    storeSession(QStringLiteral("user-1"), std::nullopt, std::nullopt);
    // The bracket of the IPv6 host is never closed, so this text cannot be parsed as a URL.
    EXPECT_EQ(apiError([&] { get<Echo>(QStringLiteral("http://[::1")); }), KestraneAPIError::invalidResponse());
    // A token never goes to another origin, whatever the path says.
    EXPECT_EQ(apiError([&] { get<Echo>(QStringLiteral("https://elsewhere.example/api")); }),
              KestraneAPIError::invalidResponse());
    // Here the path builder itself throws. A ".." segment would otherwise climb out of the path
    // when the URL is resolved.
    EXPECT_THROW(APIPath(QStringLiteral("/api")).segment(QStringLiteral("..")), KestraneAPIError);

    // Plain HTTP to a host that is not this machine. The client can be constructed, and the
    // refusal comes with the first request, even one sent without authorisation, because its body
    // may hold a password.
    KestraneAPIClient plain(QUrl(QStringLiteral("http://service.example")), store, &network, {});
    const auto error = apiError([&] {
        runTask(plain.request<Echo>(QStringLiteral("/api/auth/login"), "POST", Note{QStringLiteral("secret"), {}},
                                    APIRequestOptions().withoutAuthorization()));
    });
    EXPECT_EQ(error.kind(), KestraneAPIError::Kind::serverMessage);
    EXPECT_TRUE(server.requests().isEmpty());

    EXPECT_TRUE(isSecureServiceURL(QUrl(QStringLiteral("https://api.example"))));
    EXPECT_TRUE(isSecureServiceURL(QUrl(QStringLiteral("http://127.0.0.1:8080"))));
    EXPECT_TRUE(isSecureServiceURL(QUrl(QStringLiteral("http://[::1]:8080"))));
    EXPECT_TRUE(isSecureServiceURL(QUrl(QStringLiteral("http://localhost"))));
    EXPECT_FALSE(isSecureServiceURL(QUrl(QStringLiteral("http://10.0.0.1"))));
    EXPECT_FALSE(isSecureServiceURL(QUrl(QStringLiteral("ftp://127.0.0.1"))));
}

// The cases stand one second on either side of the limit: 299 seconds left refreshes, 301 does
// not.
TEST_F(APIClientTest, RefreshesOnlyWithinThreeHundredSecondsOfExpiry)
{
    server.on("GET", QStringLiteral("/api/v3/echo"), ScriptedResponse::json(200, R"({"value":"ok"})"));
    struct Case {
        std::optional<qint64> secondsLeft;
        bool hasRefreshToken;
        bool refreshes;
    };
    // An unknown expiry counts as due when there is a refresh token. Without a refresh token the
    // stored token is sent as it is, even 50 seconds after its expiry, and the server is left to
    // judge it.
    const std::vector<Case> cases{
        {299, true, true}, {301, true, false}, {std::nullopt, true, true}, {-50, false, false}, {std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        // Requests are counted per case, so those of the case before must go first.
        server.clearRequests();
        storeSession(QStringLiteral("user-1"), c.hasRefreshToken ? std::optional(QStringLiteral("r-old")) : std::nullopt,
                     c.secondsLeft);
        answerRefresh(QStringLiteral("user-1"), QStringLiteral("fresh"), QStringLiteral("r-new"));
        get<Echo>(QStringLiteral("/api/v3/echo"));
        const auto refreshes = server.requests("POST", QStringLiteral("/api/auth/refresh"));
        // An unknown expiry shows as -1 in the failure message.
        EXPECT_EQ(refreshes.size(), c.refreshes ? 1 : 0) << c.secondsLeft.value_or(-1);
        const auto echoes = server.requests("GET", QStringLiteral("/api/v3/echo"));
        ASSERT_EQ(echoes.size(), 1);
        if (c.refreshes) {
            // The refresh is identified by its body alone. The old token is not sent along as a
            // bearer header.
            EXPECT_EQ(refreshes[0].body, R"({"refreshToken":"r-old"})");
            EXPECT_FALSE(refreshes[0].hasHeader("authorization"));
            EXPECT_EQ(echoes[0].header("authorization"), "Bearer " + idToken(QStringLiteral("user-1"), QStringLiteral("fresh")).toUtf8());
        }
    }
}

// Shows which fields survive a refresh and which are dropped when the answer does not mention
// them.
TEST_F(APIClientTest, RefreshBuildsTheNewSessionFromTheAnswer)
{
    storeSession(QStringLiteral("user-1"), QStringLiteral("r-old"), 10);
    // No refresh token, access token or expiry in the answer.
    answerRefresh(QStringLiteral("user-1"), QStringLiteral("fresh"), std::nullopt, std::nullopt);
    // refreshSession refreshes on request. The refresh token is carried over, since the service
    // may keep the old one valid, but the access token and the expiry are cleared: they described
    // the old token and would be wrong for the new one.
    const AuthSession fresh = runTask(client.refreshSession());
    EXPECT_EQ(fresh.token, idToken(QStringLiteral("user-1"), QStringLiteral("fresh")));
    EXPECT_EQ(fresh.refreshToken, QStringLiteral("r-old"));
    EXPECT_FALSE(fresh.accessToken);
    EXPECT_FALSE(fresh.expiresAt);
    EXPECT_EQ(stored(), fresh);

    answerRefresh(QStringLiteral("user-1"), QStringLiteral("again"), QStringLiteral("r-2"), 120.5);
    const AuthSession again = runTask(client.refreshSession());
    EXPECT_EQ(again.refreshToken, QStringLiteral("r-2"));
    // Fractions of a second are kept: 120.5 seconds becomes 120500 milliseconds after the clock's
    // unmoved time.
    EXPECT_EQ(again.expiresAt, clock.now().addMSecs(120500));
}

// Only a refused refresh token removes the stored session. After any other failure here the
// session remains, so a passing fault of the service does not sign the user out.
TEST_F(APIClientTest, RefreshFailuresAndWhatTheyLeaveStored)
{
    // 401: the session is removed and the user must sign in again.
    storeSession(QStringLiteral("user-1"), QStringLiteral("r-old"), 10);
    // A 401 means that the refresh token itself is no longer accepted, so keeping the session
    // would only repeat the failure.
    server.on("POST", QStringLiteral("/api/auth/refresh"), ScriptedResponse::json(401, R"({"message":"expired"})"));
    EXPECT_EQ(apiError([&] { runTask(client.refreshSession()); }), KestraneAPIError::missingAuthToken());
    EXPECT_FALSE(stored());

    // 500: the error passes and the session stays.
    const AuthSession kept = storeSession(QStringLiteral("user-1"), QStringLiteral("r-old"), 10);
    server.on("POST", QStringLiteral("/api/auth/refresh"), ScriptedResponse::json(500, R"({"detail":"boom"})"));
    EXPECT_EQ(apiError([&] { runTask(client.refreshSession()); }), KestraneAPIError::httpError(500, QStringLiteral("boom")));
    EXPECT_EQ(stored(), kept);

    // An answer without a token, or with an empty one.
    for (const QByteArray& body : {QByteArray("{}"), QByteArray(R"({"token":""})")}) {
        // An empty token is treated like a missing one. Saving it would replace a usable session
        // with one that cannot authorise anything.
        server.on("POST", QStringLiteral("/api/auth/refresh"), ScriptedResponse::json(200, body));
        EXPECT_EQ(apiError([&] { runTask(client.refreshSession()); }),
                  KestraneAPIError::serverMessage(QStringLiteral("Login did not return an ID token.")));
        EXPECT_EQ(stored(), kept);
    }

    // Nothing to refresh with.
    const AuthSession noRefresh = storeSession(QStringLiteral("user-1"), std::nullopt, 10);
    EXPECT_EQ(apiError([&] { runTask(client.refreshSession()); }), KestraneAPIError::missingAuthToken());
    EXPECT_EQ(stored(), noRefresh);
    runTask(store->remove());
    // With no session at all the result is the same error, not a crash or an empty session.
    EXPECT_EQ(apiError([&] { runTask(client.refreshSession()); }), KestraneAPIError::missingAuthToken());
}

namespace {

// The client goes (the application quits) after `turns` turns of the event
// loop once a refused refresh has moved on to removing the stored session
// from the keychain, whose store outlives the client. True when the removal
// still ended and the refresh ended without going on with the client.
bool apiClientGoesWhileARefusedRefreshRemovesTheSession(int turns)
{
    // These objects are made before the client and outlive it, as the store would in the
    // application. The answer is held so that the read count can be taken before the refusal
    // arrives.
    LoopbackHTTPServer server;
    server.on("POST", QStringLiteral("/api/auth/refresh"),
              ScriptedResponse::json(401, R"({"message":"expired"})").heldUntilReleased());
    QNetworkAccessManager network;
    const auto store = makeTestCredentialStore();
    auto client = std::make_unique<KestraneAPIClient>(server.baseURL(), store, &network, APIClientMetadata{});
    AuthSession session;
    session.token = idToken(QStringLiteral("user-1"));
    session.refreshToken = QStringLiteral("r-old");
    // This client is not given the manual clock, so the expiry is set from the real time.
    session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    runTask(store->save(session));

    // Three states: empty while the refresh runs, a null pointer when it returned normally, and an
    // exception when it threw.
    std::optional<std::exception_ptr> ended;
    // The lambda takes its objects as parameters and captures nothing: the closure is gone after
    // this statement, while a coroutine's parameters live on in its frame. The references still
    // need the client and the result to outlive their use.
    auto refreshing = [](KestraneAPIClient& from, std::optional<std::exception_ptr>& end) -> QCoro::Task<void> {
        try {
            co_await from.refreshSession();
            end = nullptr;
        } catch (...) {
            end = std::current_exception();
        }
    }(*client, ended);
    if (!server.waitForRequests(1, 10000))
        return false;
    // The removal starts with a fresh read of the stored session.
    const quint64 readsBefore = store->sessionReads();
    server.releaseHeld();
    // Also ends if the refresh finishes early, so a removal that never reads the store cannot keep
    // the test waiting.
    if (!QTest::qWaitFor([&] { return store->sessionReads() > readsBefore || ended.has_value(); }, 10000))
        return false;
    // Each number of turns destroys the client at a different point between the first read and the
    // end of the removal.
    for (int turn = 0; turn < turns && !ended; ++turn)
        QCoreApplication::processEvents();
    client.reset();

    // A null pointer counts as failure: the refresh must end with an exception, because its client
    // is gone and there is no session to return.
    if (!QTest::qWaitFor([&] { return ended.has_value(); }, 10000) || !*ended)
        return false;
    // Reading the store shows that the removal was completed although the client that asked for it
    // no longer exists.
    const std::optional<AuthSession> left = runTask(store->load());
    const bool held = !left.has_value() && KestraneTestSupport::waitForQueuedEvents();
    // There is no fixture here to empty the test keychain.
    clearTestKeychain(*store);
    return held;
}

} // namespace

// A client that goes while the keychain reads the stored session for its
// account stops its caller, which would otherwise go on with the client.
TEST(APIClientLifetime, GoesWhileTheKeychainReadsItsAccount)
{
    // No server is needed, since the account identifier comes from the stored session's token and
    // nothing is sent.
    QNetworkAccessManager network;
    const auto store = makeTestCredentialStore();
    AuthSession session;
    session.token = idToken(QStringLiteral("user-1"));
    runTask(store->save(session));
    // A store of its own for the same keychain entry: it keeps nothing in
    // memory yet, so the read waits for the Secret Service.
    const auto reading = std::make_shared<CredentialStore>(store->service());
    auto client = std::make_unique<KestraneAPIClient>(QUrl(QStringLiteral("http://127.0.0.1:9")), reading, &network,
                                                      APIClientMetadata{});
    std::optional<std::exception_ptr> ended;
    auto asking = [](KestraneAPIClient& from, std::optional<std::exception_ptr>& end) -> QCoro::Task<void> {
        try {
            co_await from.accountIdentifier();
            end = nullptr;
        } catch (...) {
            end = std::current_exception();
        }
    }(*client, ended);
    // The task has started at once but must still be waiting for the keychain. Had it already
    // ended, destroying the client would prove nothing.
    ASSERT_FALSE(ended.has_value());
    client.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 10000));
    ASSERT_TRUE(*ended);
    // Rethrown so that its type can be checked: the caller sees a cancellation, not a missing
    // sign-in.
    EXPECT_THROW(std::rethrow_exception(*ended), CancellationError);
    clearTestKeychain(*store);
}

// Sweeps from 0 to 11 turns of the event loop, since the moment at which a late step would touch
// the client is not fixed.
TEST(APIClientLifetime, GoesWhileARefusedRefreshStillRemovesTheStoredSession)
{
    for (int turns = 0; turns < 12; ++turns)
        EXPECT_TRUE(apiClientGoesWhileARefusedRefreshRemovesTheSession(turns)) << "turns " << turns;
}

// What was stored when the refresh began is compared with what is stored when the answer arrives.
// If the account is gone or is another one, a valid answer is thrown away.
TEST_F(APIClientTest, ASessionChangedDuringARefreshWins)
{
    // Signed out while the refresh waited: cancelled, nothing stored.
    storeSession(QStringLiteral("user-1"), QStringLiteral("r-old"), 10);
    server.on("POST", QStringLiteral("/api/auth/refresh"), [&](const RecordedRequest&) {
        // Answered only once the session has changed.
        return ScriptedResponse::json(200, serializeJSON(Json{{"token", idToken(QStringLiteral("user-1"), QStringLiteral("late")).toStdString()}}))
            .heldUntilReleased();
    });
    // The task runs as soon as it is created, up to its first wait, so the request can reach the
    // server before anyone awaits the result.
    auto refresh = client.refreshSession();
    ASSERT_TRUE(server.waitForRequests(1));
    // Must come between the arrival of the request and the release of the answer. Earlier there
    // would be nothing to refresh, later the refresh would already have been saved.
    runTask(client.logout());
    server.releaseHeld();
    EXPECT_THROW(runTask(std::move(refresh)), CancellationError);
    EXPECT_FALSE(stored());

    // Another user signed in meanwhile: cancelled, theirs stays.
    storeSession(QStringLiteral("user-1"), QStringLiteral("r-old"), 10);
    // Without this the wait below would be satisfied by the first refresh's request and the
    // session might change too early.
    server.clearRequests();
    auto second = client.refreshSession();
    ASSERT_TRUE(server.waitForRequests(1));
    // Saved after the request went out, so the late answer for user-1 must not overwrite user-2.
    const AuthSession other = storeSession(QStringLiteral("user-2"), QStringLiteral("r-other"), 3600, QStringLiteral("2"));
    server.releaseHeld();
    EXPECT_THROW(runTask(std::move(second)), CancellationError);
    EXPECT_EQ(stored(), other);
}

// The server plays a service with rotating tokens: using r-1 yields r-2 and makes r-1 worthless,
// so a second refresh with r-1 would be answered with 401 and sign the user out.
TEST_F(APIClientTest, OverlappingRefreshesWithARotatingTokenKeepTheUserSignedIn)
{
    // The service accepts each refresh token once.
    storeSession(QStringLiteral("user-1"), QStringLiteral("r-1"), 10);
    QStringList valid{QStringLiteral("r-1")};
    int issued = 1;
    int refused = 0;
    server.on("POST", QStringLiteral("/api/auth/refresh"), [&](const RecordedRequest& request) {
        const QString token = QString::fromStdString(parseJSON(request.body)["refreshToken"].get<std::string>());
        // Taking the token out of the list is both the check and the spending of it.
        if (!valid.removeOne(token)) {
            ++refused;
            return ScriptedResponse::json(401, R"({"message":"refresh token already used"})");
        }
        const QString next = QStringLiteral("r-%1").arg(++issued);
        valid.append(next);
        // The new session lasts 60 seconds, which is inside the 300-second window, so it is due
        // for another refresh at once. With the delay, that makes the three calls overlap as much
        // as they can.
        return ScriptedResponse::json(200, serializeJSON(Json{{"token", idToken(QStringLiteral("user-1"), next).toStdString()},
                                                              {"refreshToken", next.toStdString()},
                                                              {"expiresIn", 60}}))
            .withDelay(50);
    });
    server.on("GET", QStringLiteral("/api/v3/echo"), ScriptedResponse::json(200, R"({"value":"ok"})"));

    std::vector<QCoro::Task<Echo>> calls;
    // All three are started before the first is awaited. Awaiting each in turn would never let
    // them overlap.
    for (int i = 0; i < 3; ++i)
        calls.push_back(client.request<Echo>(QStringLiteral("/api/v3/echo"), "GET"));
    for (auto& call : calls)
        EXPECT_EQ(runTask(std::move(call)).value, QStringLiteral("ok"));
    const auto session = stored();
    ASSERT_TRUE(session);
    // Each accepted refresh removes one token and adds one, so the list holds exactly one entry,
    // and the store must hold that same token.
    EXPECT_EQ(session->refreshToken, valid.value(0));
    EXPECT_EQ(refused, 0);
}

// When the newer session belongs to the same account it becomes the result of the refresh,
// whatever the service answered. Compare the change of account, which cancels.
TEST_F(APIClientTest, ARefreshOvertakenBySameAccountSessionUsesIt)
{
    // Another instance of the application refreshed (or the user signed in
    // again) while this refresh waited; the service then refused ours.
    storeSession(QStringLiteral("user-1"), QStringLiteral("r-1"), 10);
    server.on("POST", QStringLiteral("/api/auth/refresh"),
              ScriptedResponse::json(401, R"({"message":"refresh token already used"})").heldUntilReleased());
    auto refused = client.refreshSession();
    ASSERT_TRUE(server.waitForRequests(1));
    // Its own nonce makes this session differ from the one being refreshed in its ID token as well
    // as its refresh token.
    const AuthSession newer = storeSession(QStringLiteral("user-1"), QStringLiteral("r-9"), 3600, QStringLiteral("9"));
    server.releaseHeld();
    // The 401 refers to r-1, which is no longer stored. Acting on it would remove the good session
    // with r-9.
    EXPECT_EQ(runTask(std::move(refused)), newer);
    EXPECT_EQ(stored(), newer);

    // The same when the service accepted ours: the newer one is kept, not overwritten.
    storeSession(QStringLiteral("user-1"), QStringLiteral("r-1"), 10);
    server.clearRequests();
    server.on("POST", QStringLiteral("/api/auth/refresh"),
              ScriptedResponse::json(200, serializeJSON(Json{{"token", idToken(QStringLiteral("user-1"), QStringLiteral("late")).toStdString()}}))
                  .heldUntilReleased());
    auto accepted = client.refreshSession();
    ASSERT_TRUE(server.waitForRequests(1));
    const AuthSession newest = storeSession(QStringLiteral("user-1"), QStringLiteral("r-10"), 3600, QStringLiteral("10"));
    server.releaseHeld();
    // The answer with the "late" token is dropped: saving it would bring back r-1 in place of the
    // newer r-10.
    EXPECT_EQ(runTask(std::move(accepted)), newest);
    EXPECT_EQ(stored(), newest);
}

TEST_F(APIClientTest, A401RefreshesAndRetriesExactlyOnce)
{
    // With 3600 seconds left nothing is due by the clock, so the refresh can only come from the
    // 401.
    storeSession(QStringLiteral("user-1"), QStringLiteral("r-old"), 3600);
    answerRefresh(QStringLiteral("user-1"), QStringLiteral("fresh"), QStringLiteral("r-new"));
    // The answers are given in order: the first call gets the 401 and its retry the 200.
    server.on("GET", QStringLiteral("/api/v3/echo"),
              std::vector{ScriptedResponse::json(401, R"({"message":"stale"})"), ScriptedResponse::json(200, R"({"value":"ok"})")});
    EXPECT_EQ(get<Echo>(QStringLiteral("/api/v3/echo")).value, QStringLiteral("ok"));
    auto echoes = server.requests("GET", QStringLiteral("/api/v3/echo"));
    ASSERT_EQ(echoes.size(), 2);
    EXPECT_EQ(echoes[1].header("authorization"), "Bearer " + idToken(QStringLiteral("user-1"), QStringLiteral("fresh")).toUtf8());

    // A second 401 after the retry is the caller's error.
    server.clearRequests();
    // A single answer is repeated for every request, so a client that kept retrying would show as
    // more than two calls.
    server.on("GET", QStringLiteral("/api/v3/echo"), ScriptedResponse::json(401, R"({"message":"still no"})"));
    EXPECT_EQ(apiError([&] { get<Echo>(QStringLiteral("/api/v3/echo")); }),
              KestraneAPIError::httpError(401, QStringLiteral("still no")));
    // Two calls and one refresh: the original, the refresh, the retry, and then the error goes to
    // the caller.
    EXPECT_EQ(server.requests("GET", QStringLiteral("/api/v3/echo")).size(), 2);
    EXPECT_EQ(server.requests("POST", QStringLiteral("/api/auth/refresh")).size(), 1);

    // Unauthorised calls are never retried.
    server.clearRequests();
    // No token was sent, so a fresh one could not change the answer.
    EXPECT_EQ(apiError([&] { get<Echo>(QStringLiteral("/api/v3/echo"), APIRequestOptions().withoutAuthorization()); }).statusCode(), 401);
    EXPECT_EQ(server.requests().size(), 1);

    // Without a refresh token the 401 ends in missingAuthToken; the session stays.
    const AuthSession kept = storeSession(QStringLiteral("user-1"), std::nullopt, std::nullopt);
    // The request is sent, refused, and then finds nothing to refresh with. The caller is told to
    // sign in again instead of seeing the bare 401.
    EXPECT_EQ(apiError([&] { get<Echo>(QStringLiteral("/api/v3/echo")); }), KestraneAPIError::missingAuthToken());
    EXPECT_EQ(stored(), kept);
}

// Work bound to an account may only be sent for that account. The session is checked before the
// call and again after a refresh, since either may find another user signed in.
TEST_F(APIClientTest, MissingSessionAndAccountBinding)
{
    server.on("GET", QStringLiteral("/api/v3/echo"), ScriptedResponse::json(200, R"({"value":"ok"})"));
    EXPECT_EQ(apiError([&] { get<Echo>(QStringLiteral("/api/v3/echo")); }), KestraneAPIError::missingAuthToken());
    EXPECT_EQ(KestraneAPIError::missingAuthToken().errorDescription(), QStringLiteral("Please sign in again."));
    // Bound work checks the account first.
    const RequestContext boundToA = CaptureRequestScope::bind({}, QStringLiteral("user-a"));
    // With no session, bound work is cancelled, while the unbound call above asks for a sign-in:
    // its account has gone, so there is nobody to ask.
    EXPECT_THROW(get<Echo>(QStringLiteral("/api/v3/echo"), APIRequestOptions().withContext(boundToA)), CancellationError);

    storeSession(QStringLiteral("user-a"), std::nullopt, std::nullopt);
    EXPECT_EQ(get<Echo>(QStringLiteral("/api/v3/echo"), APIRequestOptions().withContext(boundToA)).value, QStringLiteral("ok"));
    storeSession(QStringLiteral("user-b"), std::nullopt, std::nullopt);
    EXPECT_THROW(get<Echo>(QStringLiteral("/api/v3/echo"), APIRequestOptions().withContext(boundToA)), CancellationError);

    // A refresh that turns the session into another account's is caught by
    // the second check.
    storeSession(QStringLiteral("user-a"), QStringLiteral("r"), 10);
    answerRefresh(QStringLiteral("user-b"), QStringLiteral("x"), QStringLiteral("r2"));
    EXPECT_THROW(get<Echo>(QStringLiteral("/api/v3/echo"), APIRequestOptions().withContext(boundToA)), CancellationError);
    // Of all the calls so far only the one made while user-a was signed in reached the service.
    EXPECT_EQ(server.requests("GET", QStringLiteral("/api/v3/echo")).size(), 1);

    // Cancelled work sends nothing.
    std::stop_source stop;
    // Requested before the call is made, so the token is already stopped when the client first
    // sees it.
    stop.request_stop();
    EXPECT_THROW(get<Echo>(QStringLiteral("/api/v3/echo"), APIRequestOptions().withContext(RequestContext{stop.get_token(), {}})),
                 CancellationError);
}

TEST_F(APIClientTest, CancellingStopsATransferInProgress)
{
    // Never answered: only the cancellation can end it.
    server.on("GET", QStringLiteral("/api/v3/slow"), ScriptedResponse::json(200, R"({"value":"late"})").heldUntilReleased());
    std::stop_source stop;
    auto task = client.request<Echo>(QStringLiteral("/api/v3/slow"), "GET",
                                     APIRequestOptions().withContext(RequestContext{stop.get_token(), {}}).withoutAuthorization());
    // Makes sure the transfer is really under way, so this does not merely repeat the case of a
    // call stopped before it starts.
    ASSERT_TRUE(server.waitForRequests(1));
    stop.request_stop();
    QElapsedTimer timer;
    timer.start();
    // The server still holds its answer here, and the time limit rules out that some longer
    // time-out ended the call instead.
    EXPECT_THROW(runTask(std::move(task)), CancellationError);
    EXPECT_LT(timer.elapsed(), KestraneTestSupport::promptMs);
}

// Stops a call at the first word its reply gets from the network thread once
// armed (the request about to be sent again asking for its body back, or the
// failure of its dropped connection), and runs what the stop queued there and
// then, before that word is handled: the stop lands exactly as the drop
// reaches the reply. A reply ended meanwhile never gets the word.
class StopAtTheReplysNextWord : public QObject {
public:
    // The stop source is kept by reference and must outlive this object. The filter has to live in
    // the reply's thread, as it does when both are made by the test.
    StopAtTheReplysNextWord(QNetworkReply* reply, std::stop_source& stop) : m_stop(stop) { reply->installEventFilter(this); }

    void arm() { m_armed = true; }
    bool stopped() const { return m_stopped; }

    // Signals queued from another thread arrive as MetaCall events, so this is where the network
    // thread's words can be met before the reply handles them.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_armed || event->type() != QEvent::MetaCall)
            return false;
        // Disarmed before the stop, because sending the posted events below can deliver further
        // words to the same reply and enter this filter again.
        m_armed = false;
        m_stopped = true;
        // Becomes null if the reply is deleted during the stop. Qt must then be told that the
        // event was handled, or it would deliver it to an object that no longer exists.
        const QPointer<QObject> reply(watched);
        m_stop.request_stop();
        QCoreApplication::sendPostedEvents();
        return reply.isNull();
    }

private:
    std::stop_source& m_stop;
    bool m_armed = false;
    bool m_stopped = false;
};

// A call stopped as the service drops its connection ends once, with the
// stop: the drop, on its way from the network thread, never ends the reply a
// second time. The next call still reaches the service and is answered: the
// body the network thread is about to send again on a new connection must
// not find the stopped reply still there, or that new connection is cut while
// it connects and its slot is never freed; once the host's six slots are lost
// so, calls wait without reaching the service. The stop is made to land just
// then, as the reply hears of the drop, in more rounds than there are slots.
TEST_F(APIClientTest, ACallStoppedAsItsConnectionDropsEndsOnceAndTheNextCallIsAnswered)
{
    server.on("POST", QStringLiteral("/api/v3/drop"), ScriptedResponse::dropped().heldUntilReleased());
    server.on("GET", QStringLiteral("/api/v3/echo"), ScriptedResponse::json(200, R"({"value":"ok"})"));
    const auto echo = [&] { return get<Echo>(QStringLiteral("/api/v3/echo"), APIRequestOptions().withoutAuthorization()).value; };
    MessageLog messages;
    // Eight rounds against six connection slots for one host: if each round lost a slot, the calls
    // would stop being answered before the loop ends.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        server.clearRequests();
        std::stop_source stop;
        // A POST with a body, because it is the body that the network thread asks for again when
        // it resends on a new connection.
        auto task = client.request<Echo>(QStringLiteral("/api/v3/drop"), "POST", Echo{QStringLiteral("sent")},
                                         APIRequestOptions().withContext(RequestContext{stop.get_token(), {}}).withoutAuthorization());
        ASSERT_TRUE(server.waitForRequests(1));
        QNetworkReply* reply = nullptr;
        // Replies are children of their manager, and finished ones may linger there until they are
        // deleted, so both the state and the path are checked.
        for (QNetworkReply* each : network.findChildren<QNetworkReply*>()) {
            if (!each->isFinished() && each->url().path() == QStringLiteral("/api/v3/drop"))
                reply = each;
        }
        ASSERT_NE(reply, nullptr);
        // Shared with the connected lambda, so the count can still be read after the reply has
        // been deleted.
        const auto ends = std::make_shared<int>(0);
        QObject::connect(reply, &QNetworkReply::finished, reply, [ends] { ++*ends; });
        StopAtTheReplysNextWord stopAtTheDrop(reply, stop);
        // A call answered meanwhile: what the network thread had queued for
        // the held call before (its body sent) has been handled by then.
        ASSERT_EQ(echo(), QStringLiteral("ok"));

        // Armed only now, after the earlier words have been handled. Armed sooner, the filter
        // would stop the call at one of those and miss the drop.
        stopAtTheDrop.arm();
        server.releaseHeld();
        EXPECT_THROW(runTask(std::move(task)), CancellationError);
        // Without this check a round in which the stop never met the drop would pass and prove
        // nothing.
        EXPECT_TRUE(stopAtTheDrop.stopped()) << "the reply heard nothing of the drop";
        EXPECT_EQ(echo(), QStringLiteral("ok")) << "the next call is answered";
        // Lets a second ending that is still queued arrive before the count is read.
        waitForQueuedEvents();
        // None is accepted as well as one, since a reply may be deleted without having told of its
        // end.
        EXPECT_LE(*ends, 1) << "the reply ended twice";
    }
    for (const auto& line : messages.lines())
        EXPECT_FALSE(line.text.contains(QStringLiteral("must only be called once"))) << line.text.toStdString();
}

// A call whose network manager goes away while it waits ends as stopped, and
// its reply, deleted with the manager, is not touched again.
TEST_F(APIClientTest, ACallWhoseNetworkManagerGoesEndsAsStopped)
{
    server.on("GET", QStringLiteral("/api/v3/slow"), ScriptedResponse::json(200, R"({"value":"late"})").heldUntilReleased());
    // A manager of its own, so that it can be destroyed while the fixture's stays in use.
    auto manager = std::make_unique<QNetworkAccessManager>();
    KestraneAPIClient own(server.baseURL(), store, manager.get(), APIClientMetadata{QStringLiteral("1.2.3"), QStringLiteral("45")});
    std::stop_source stop;
    auto task = own.request<Echo>(QStringLiteral("/api/v3/slow"), "GET",
                                  APIRequestOptions().withContext(RequestContext{stop.get_token(), {}}).withoutAuthorization());
    ASSERT_TRUE(server.waitForRequests(1));
    // Deletes the waiting reply with it. The stop follows only afterwards, so whatever handles the
    // stop must notice that the reply is gone.
    manager.reset();
    stop.request_stop();
    EXPECT_THROW(runTask(std::move(task)), CancellationError);
    server.releaseHeld();
}

TEST_F(APIClientTest, ErrorAnswersCarryTheServerMessageOrTheStatusText)
{
    struct Case {
        int status;
        QByteArray body;
        QByteArray contentType;
        QString message;
    };
    // The text comes from "detail" first and from "message" when that is empty; a single space is
    // not empty and is kept. An object is searched for its own text, and a list gives its entries'
    // texts joined by "; ", skipping those without one. When no text is found, as with [1,2], or
    // the body is not JSON, the standard phrase for the status is used, so a proxy's HTML never
    // reaches the user.
    const std::vector<Case> cases{
        {404, R"({"detail":"No such note"})", "application/json", QStringLiteral("No such note")},
        {400, R"({"detail":"","message":"Bad title"})", "application/json", QStringLiteral("Bad title")},
        {409, R"({"detail":{"error":"Conflict here"}})", "application/json", QStringLiteral("Conflict here")},
        {422, R"({"detail":[{"msg":"first"},{"loc":["x"]},{"message":"third"}]})", "application/json",
         QStringLiteral("first; third")},
        {400, R"({"detail":" "})", "application/json", QStringLiteral(" ")},
        {502, "<html><body>Bad gateway from proxy</body></html>", "text/html", QStringLiteral("Bad Gateway")},
        {404, "", "text/plain", QStringLiteral("Not Found")},
        {503, R"({"detail":[1,2]})", "application/json", QStringLiteral("Service Unavailable")},
        {302, "", "text/plain", QStringLiteral("Found")},
    };
    for (const auto& c : cases) {
        server.on("GET", QStringLiteral("/api/v3/fail"), ScriptedResponse::text(c.status, c.body, c.contentType));
        EXPECT_EQ(apiError([&] { get<Echo>(QStringLiteral("/api/v3/fail"), APIRequestOptions().withoutAuthorization()); }),
                  KestraneAPIError::httpError(c.status, c.message))
            << c.status << " " << c.body.constData();
    }
}

// A success status is not enough: an empty body, a 204, a missing field and broken JSON all give
// the same error, since the caller asked for an Echo and none can be built.
TEST_F(APIClientTest, AnswersThatDoNotDecodeAreInvalid)
{
    for (const auto& response : {ScriptedResponse::json(200, ""), ScriptedResponse::empty(204),
                                  ScriptedResponse::json(200, R"({"other":1})"), ScriptedResponse::json(200, "[")}) {
        server.on("GET", QStringLiteral("/api/v3/odd"), response);
        EXPECT_EQ(apiError([&] { get<Echo>(QStringLiteral("/api/v3/odd"), APIRequestOptions().withoutAuthorization()); }),
                  KestraneAPIError::invalidResponse());
    }
}

TEST_F(APIClientTest, TimeoutsNetworkLossAndRefusedConnectionsAreTold)
{
    // Stays in force for every later call on this client, but not for the separate clients made
    // further down.
    client.setRequestTimeout(std::chrono::milliseconds(300));
    // Never answered: only the time-out can end it.
    server.on("GET", QStringLiteral("/api/v3/slow"), ScriptedResponse::json(200, R"({"value":"late"})").heldUntilReleased());
    EXPECT_EQ(apiError([&] { get<Echo>(QStringLiteral("/api/v3/slow"), APIRequestOptions().withoutAuthorization()); }),
              KestraneAPIError::requestTimedOut());

    // Here the server closes the connection without answering, which is reported as a lost network
    // and not as a time-out.
    server.on("GET", QStringLiteral("/api/v3/drop"), ScriptedResponse::dropped());
    EXPECT_EQ(apiError([&] { get<Echo>(QStringLiteral("/api/v3/drop"), APIRequestOptions().withoutAuthorization()); }),
              KestraneAPIError::networkUnavailable());

    // An abort the caller did not ask for is no time-out: the transport's own error.
    server.on("GET", QStringLiteral("/api/v3/aborted"), ScriptedResponse::json(200, R"({"value":"late"})").heldUntilReleased());
    auto aborted = client.request<Echo>(QStringLiteral("/api/v3/aborted"), "GET", APIRequestOptions().withoutAuthorization());
    // The reply must exist and be under way before it can be aborted from outside.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests("GET", QStringLiteral("/api/v3/aborted")).isEmpty(); }, 10000));
    for (QNetworkReply* reply : network.findChildren<QNetworkReply*>())
        reply->abort();
    try {
        runTask(std::move(aborted));
        ADD_FAILURE() << "an aborted request succeeded";
    } catch (const NetworkTransportError& error) {
        // The transport's code is passed on, so the caller can tell an abort from the client's own
        // time-out.
        EXPECT_EQ(error.code(), static_cast<int>(QNetworkReply::OperationCanceledError));
    }

    // A port nobody listens on refuses the connection: the transport's own error.
    const RefusingPort refusingPort;
    ASSERT_TRUE(refusingPort.isValid());
    KestraneAPIClient refused(refusingPort.url(), store, &network, {});
    EXPECT_THROW(runTask(refused.request<Echo>(QStringLiteral("/api"), "GET", APIRequestOptions().withoutAuthorization())), NetworkTransportError);

    // The .invalid ending is reserved and never resolves. The address is HTTPS, so it passes the
    // check for insecure roots and fails only at the name lookup, which counts as having no
    // network, unlike a refused connection.
    KestraneAPIClient unknownHost(QUrl(QStringLiteral("https://no-such-host.invalid")), store, &network, {});
    EXPECT_EQ(apiError([&] { runTask(unknownHost.request<Echo>(QStringLiteral("/api"), "GET", APIRequestOptions().withoutAuthorization())); }),
              KestraneAPIError::networkUnavailable());
}

TEST_F(APIClientTest, RedirectsNeverCarryTheTokenToAnotherOrigin)
{
    storeSession(QStringLiteral("user-1"), std::nullopt, std::nullopt);
    // A second server on the same machine has another port, and that alone makes it another
    // origin.
    LoopbackHTTPServer other;
    other.on("GET", QStringLiteral("/landing"), ScriptedResponse::json(200, R"({"value":"elsewhere"})"));
    server.on("GET", QStringLiteral("/api/v3/here"), ScriptedResponse::json(200, R"({"value":"here"})"));
    server.on("GET", QStringLiteral("/api/v3/moved"),
              ScriptedResponse::empty(302).withHeader("Location", "/api/v3/here"));
    server.on("GET", QStringLiteral("/api/v3/away"),
              ScriptedResponse::empty(307).withHeader("Location", other.baseURL().resolved(QUrl(QStringLiteral("/landing"))).toEncoded()));

    EXPECT_EQ(get<Echo>(QStringLiteral("/api/v3/moved")).value, QStringLiteral("here"));
    // Within one origin the token must follow the redirect, or the moved route would answer as if
    // nobody were signed in.
    EXPECT_TRUE(server.requests("GET", QStringLiteral("/api/v3/here"))[0].hasHeader("authorization"));
    // The redirect is still followed and its answer returned. Only the authorization header is
    // left behind.
    EXPECT_EQ(get<Echo>(QStringLiteral("/api/v3/away")).value, QStringLiteral("elsewhere"));
    ASSERT_EQ(other.requests().size(), 1);
    EXPECT_FALSE(other.requests()[0].hasHeader("authorization"));
}

TEST_F(APIClientTest, SavedSessionAndAccountIdentifier)
{
    // With nothing stored both calls give an empty result and do not throw, so they can be used to
    // ask whether anyone is signed in.
    EXPECT_FALSE(runTask(client.savedSession()));
    EXPECT_FALSE(runTask(client.accountIdentifier()));
    const AuthSession session = storeSession(QStringLiteral("user-7"), QStringLiteral("r"), 100);
    // With 100 seconds left a request would refresh first, but reading the saved session returns
    // it unchanged.
    EXPECT_EQ(runTask(client.savedSession()), session);
    EXPECT_EQ(runTask(client.accountIdentifier()), QStringLiteral("user-7"));
    // The session loads normally, but its token has no readable subject, so the identifier is
    // empty and not an error.
    runTask(store->save(AuthSession{QStringLiteral("not-a-jwt"), {}, {}, {}}));
    EXPECT_FALSE(runTask(client.accountIdentifier()));
}
