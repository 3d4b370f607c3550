/*
 * Tests signing in by password and by Google, and signing out, through a real client, a scripted
 * loopback server and a credential store. Beside the returned session or error, the tests look at
 * what the store holds afterwards: a successful sign-in replaces its session, a failed one leaves
 * it alone, and signing out empties it. The client runs on a manual clock, so expiry times can be
 * compared exactly.
 */
#include <KestraneMacTestSupport/APITestSupport.h>

#include <KestraneMac/Networking/GoogleSSO.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/ManualClock.h>

#include <gtest/gtest.h>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneFoundation;
using namespace KestraneTestSupport;

namespace {

// Sets up a new server, store and client for each test. The destructor clears the test keychain
// while the store still exists, so that no session is left for the next test.
class SignInTest : public ::testing::Test {
protected:
    SignInTest() : store(makeTestCredentialStore()), client(server.baseURL(), store, &network, {})
    {
        client.setClock(clock.clock());
    }
    ~SignInTest() override { clearTestKeychain(*store); }

    // Runs a sign-in that is expected to fail and returns its error. The task may be created
    // outside the try block, because a QCoro task keeps its exception until it is awaited, which
    // happens in runTask. Exceptions of other types pass through to the test framework.
    KestraneAPIError apiError(QCoro::Task<AuthSession>&& task)
    {
        try {
            runTask(std::move(task));
        } catch (const KestraneAPIError& error) {
            return error;
        }
        ADD_FAILURE() << "signed in";
        // Only there to return something: the test has already been marked as failed.
        return KestraneAPIError::invalidResponse();
    }

    // Reads the store itself and not the client, so it shows what was really saved.
    std::optional<AuthSession> stored() { return runTask(store->load()); }

    // The order matters: members are built from top to bottom and destroyed in reverse. The client
    // uses the server's address, the network manager, the clock and the store, so it must come
    // last.
    LoopbackHTTPServer server;
    QNetworkAccessManager network;
    ManualClock clock;
    std::shared_ptr<CredentialStore> store;
    KestraneAPIClient client;
};

} // namespace

TEST_F(SignInTest, PasswordSignInStoresTheSessionItWasGiven)
{
    // An answer with nothing but a token is a full sign-in; the other three session fields stay
    // unset.
    server.on("POST", QStringLiteral("/api/auth/login"), ScriptedResponse::json(200, R"({"token":"id-1"})"));
    const AuthSession session = runTask(client.login(QStringLiteral(" ann@example.com "), QStringLiteral("pa ss")));
    EXPECT_EQ(session, (AuthSession{QStringLiteral("id-1"), std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(stored(), session);
    const auto request = server.requests()[0];
    // Blanks in the name and the password are sent as typed, because trimming could change a valid
    // password.
    EXPECT_EQ(request.body, R"({"username":" ann@example.com ","password":"pa ss"})");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_FALSE(request.hasHeader("authorization"));
    EXPECT_EQ(request.header("x-kestrane-client"), "kestrane-macos-native");

    // A lifetime of 0 is a value, not a missing one: the expiry becomes the clock's present time
    // instead of staying unset.
    server.on("POST", QStringLiteral("/api/auth/login"),
              ScriptedResponse::json(200, R"({"token":"id-2","accessToken":"a","refreshToken":"r","expiresIn":0})"));
    const AuthSession full = runTask(client.login(QStringLiteral("ann"), QStringLiteral("pw")));
    EXPECT_EQ(full, (AuthSession{QStringLiteral("id-2"), QStringLiteral("a"), QStringLiteral("r"), clock.now()}));
    EXPECT_EQ(stored(), full);
}

TEST_F(SignInTest, RefusedPasswordAnswersStoreNothing)
{
    // A session is stored first, since in an empty store "nothing was saved" and "the old session
    // was deleted" would look the same.
    const AuthSession kept{idToken(QStringLiteral("u")), {}, QStringLiteral("r"), {}};
    runTask(store->save(kept));
    const QString update = QStringLiteral(
        "This account requires a password update. Complete sign-in in the Kestrane mobile app first.");
    const QString noToken = QStringLiteral("Login did not return an ID token.");
    // A challenge wins over a token in the same answer, and even an empty challenge counts.
    // Without one, a token that is missing, null or empty gives the same message. All of these
    // come with status 200, so the client has to look into the body.
    const std::vector<std::pair<QByteArray, QString>> answers{
        {R"({"token":"id","challenge":"NEW_PASSWORD_REQUIRED"})", update},
        {R"({"challenge":""})", update},
        {R"({"accessToken":"a"})", noToken},
        {R"({"token":null})", noToken},
        {R"({"token":""})", noToken},
    };
    for (const auto& [body, text] : answers) {
        server.on("POST", QStringLiteral("/api/auth/login"), ScriptedResponse::json(200, body));
        EXPECT_EQ(apiError(client.login(QStringLiteral("a"), QStringLiteral("b"))), KestraneAPIError::serverMessage(text))
            << body.constData();
        EXPECT_EQ(stored(), kept);
    }

    // A wrong password is the service's 401, never a refresh.
    server.on("POST", QStringLiteral("/api/auth/login"), ScriptedResponse::json(401, R"({"message":"Incorrect username or password."})"));
    EXPECT_EQ(apiError(client.login(QStringLiteral("a"), QStringLiteral("b"))),
              KestraneAPIError::httpError(401, QStringLiteral("Incorrect username or password.")));
    // The kept session has a refresh token, so a refresh would have been possible and its absence
    // means something.
    EXPECT_TRUE(server.requests("POST", QStringLiteral("/api/auth/refresh")).isEmpty());
    EXPECT_EQ(stored(), kept);
}

TEST_F(SignInTest, GoogleAuthorizeURLSendsTheThreeQueryValues)
{
    server.on("GET", QStringLiteral("/api/auth/sso/google/authorize"),
              ScriptedResponse::json(200, R"({"url":"https://accounts.example/o/auth?x=1"})"));
    // State and challenge are read back from this request and not written out, as the expected
    // target is put together from them.
    const auto pkce = GoogleSSOPKCERequest::make();
    const QUrl url = runTask(client.googleSSOAuthorizationURL(QString::fromLatin1(googleSSORedirectURI), pkce.state,
                                                              pkce.codeChallenge));
    EXPECT_EQ(url, QUrl(QStringLiteral("https://accounts.example/o/auth?x=1")));
    const auto request = server.requests()[0];
    // Fixes the order of the three parameters and shows that the colon and slashes of the redirect
    // address go out unescaped.
    EXPECT_EQ(request.rawTarget, "/api/auth/sso/google/authorize?redirectUri=dravenlok://auth/sso/callback&state="
                                     + pkce.state.toUtf8() + "&codeChallenge=" + pkce.codeChallenge.toUtf8());
    EXPECT_FALSE(request.hasHeader("authorization"));

    // An address that is missing, empty or not a string must throw, so the caller does not get an
    // empty URL to open.
    for (const QByteArray& body : {QByteArray("{}"), QByteArray(R"({"url":""})"), QByteArray(R"({"url":7})")}) {
        server.on("GET", QStringLiteral("/api/auth/sso/google/authorize"), ScriptedResponse::json(200, body));
        EXPECT_THROW(runTask(client.googleSSOAuthorizationURL(QStringLiteral("r"), QStringLiteral("s"), QStringLiteral("c"))),
                     KestraneAPIError);
    }
}

TEST_F(SignInTest, GoogleExchange)
{
    const AuthSession kept{idToken(QStringLiteral("u")), {}, {}, {}};
    runTask(store->save(kept));

    // Without "email" the answer does not decode, even with a token.
    server.on("POST", QStringLiteral("/api/auth/sso/google/exchange"),
              ScriptedResponse::json(200, R"({"token":"id","cognitoUserId":"c","profileRequired":false})"));
    EXPECT_EQ(apiError(client.loginWithGoogle(QStringLiteral("code"), QStringLiteral("r"), QStringLiteral("v"))),
              KestraneAPIError::invalidResponse());
    // The token is there, but an unfinished profile takes precedence and the sign-in is refused.
    server.on("POST", QStringLiteral("/api/auth/sso/google/exchange"),
              ScriptedResponse::json(200, R"({"token":"id","email":"a@b.c","cognitoUserId":"c","profileRequired":true})"));
    EXPECT_EQ(apiError(client.loginWithGoogle(QStringLiteral("code"), QStringLiteral("r"), QStringLiteral("v"))),
              KestraneAPIError::serverMessage(QStringLiteral(
                  "Finish setting up your Kestrane account in the mobile or web app, then sign in here again.")));
    server.on("POST", QStringLiteral("/api/auth/sso/google/exchange"),
              ScriptedResponse::json(200, R"({"token":"","email":"a@b.c","cognitoUserId":"c","profileRequired":false})"));
    EXPECT_EQ(apiError(client.loginWithGoogle(QStringLiteral("code"), QStringLiteral("r"), QStringLiteral("v"))),
              KestraneAPIError::serverMessage(QStringLiteral("Login did not return an ID token.")));
    // Checked once after all three refusals: a single wrong save among them would show here.
    EXPECT_EQ(stored(), kept);

    // The two raw strings are joined by the compiler into one JSON text. There is no accessToken
    // in it, so that field is expected to be unset.
    server.on("POST", QStringLiteral("/api/auth/sso/google/exchange"),
              ScriptedResponse::json(200, R"({"token":"id-g","refreshToken":"rg","expiresIn":3600,"email":"a@b.c",)"
                                          R"("fullName":"Ann","cognitoUserId":"c","profileRequired":false})"));
    const AuthSession session = runTask(client.loginWithGoogle(QStringLiteral("code"), QStringLiteral("r"), QStringLiteral("v")));
    // The clock stands still, so the expiry is exactly its time plus 3600 seconds.
    EXPECT_EQ(session, (AuthSession{QStringLiteral("id-g"), std::nullopt, QStringLiteral("rg"), clock.now().addSecs(3600)}));
    EXPECT_EQ(stored(), session);
    EXPECT_EQ(server.requests().last().body, R"({"code":"code","redirectUri":"r","codeVerifier":"v"})");
}

TEST_F(SignInTest, SignOutRemovesTheSessionAndSendsNothing)
{
    // Signing out with nothing stored is allowed and does not throw.
    EXPECT_NO_THROW(runTask(client.logout()));
    runTask(store->save(AuthSession{QStringLiteral("t"), {}, {}, {}}));
    runTask(client.logout());
    EXPECT_FALSE(stored());
    // Covers both sign-outs: the session is removed locally without telling the service.
    EXPECT_TRUE(server.requests().isEmpty());
}
