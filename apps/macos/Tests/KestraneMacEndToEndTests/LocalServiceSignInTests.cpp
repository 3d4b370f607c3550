// Signing in against the built kestrane-local-service over real HTTP.
#include <KestraneMacTestSupport/APITestSupport.h>

#include <KestraneMac/Networking/GoogleSSO.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <QNetworkReply>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneFoundation;
using KestraneTestSupport::runTask;

namespace {

struct WhoAmI {
    QString sub;
    std::optional<QString> email;
    static auto jsonFields() { return std::tuple{field("sub", &WhoAmI::sub), field("email", &WhoAmI::email)}; }
};

class LocalServiceSignInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = localService(data.path());
        ASSERT_TRUE(service->start());
        makeClient();
    }
    ~LocalServiceSignInTest() override { clearTestKeychain(*store); }

    void makeClient() { client = std::make_unique<KestraneAPIClient>(service->url(), store, &network, APIClientMetadata{}); }

    // Restarts the service on the same data folder with a shorter ID token lifetime.
    void restartWithIDTokenLifetime(qint64 seconds)
    {
        service->stop();
        QFile file(data.filePath(QStringLiteral("settings.json")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        Json settings = parseJSON(file.readAll());
        file.close();
        settings["auth"]["idTokenLifetimeSeconds"] = seconds;
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(serializeJSON(settings));
        file.close();
        service = localService(data.path());
        ASSERT_TRUE(service->start());
        makeClient();
    }

    QString initialPassword() const { return service->initialPassword(); }

    // A POST to one of the service's test controls.
    void control(const QString& path, const Json& body = Json::object())
    {
        runTask(client->requestData(path, "POST", serializeJSON(body), APIRequestOptions().withoutAuthorization()));
    }
    // How many refresh calls the service has answered (a held answer counts once it was made).
    qsizetype refreshesAnswered() { return service->log().count("request method=POST path=/api/auth/refresh status="); }

    WhoAmI whoAmI() { return runTask(client->request<WhoAmI>(QStringLiteral("/__local/whoami"), "GET")); }

    template <class F>
    KestraneAPIError apiError(F&& f)
    {
        try {
            f();
        } catch (const KestraneAPIError& error) {
            return error;
        }
        ADD_FAILURE() << "no KestraneAPIError";
        return KestraneAPIError::invalidResponse();
    }

    // Follows the provider page to the callback URL, as the sign-in window would.
    QUrl callbackFrom(const QUrl& providerPage)
    {
        QNetworkRequest request(providerPage);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        runTask(awaitReply(reply.get()));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
        return QUrl::fromEncoded(reply->rawHeader("Location"));
    }

    KestraneTestSupport::TemporaryFolder data;
    std::unique_ptr<LocalServiceProcess> service;
    QNetworkAccessManager network;
    std::shared_ptr<CredentialStore> store = makeTestCredentialStore();
    std::unique_ptr<KestraneAPIClient> client;
};

} // namespace

TEST_F(LocalServiceSignInTest, PasswordSignInUseAndSignOut)
{
    const QString username = QStringLiteral("local@kestrane.test");
    EXPECT_EQ(apiError([&] { runTask(client->login(username, QStringLiteral("wrong"))); }),
              KestraneAPIError::httpError(401, QStringLiteral("Incorrect username or password.")));
    EXPECT_FALSE(runTask(client->savedSession()));

    const AuthSession session = runTask(client->login(username, initialPassword()));
    ASSERT_TRUE(session.refreshToken && session.accessToken && session.expiresAt);
    const auto account = runTask(client->accountIdentifier());
    ASSERT_TRUE(account);
    const WhoAmI me = whoAmI();
    EXPECT_EQ(me.sub, *account);
    EXPECT_EQ(me.email, username);

    runTask(client->logout());
    EXPECT_EQ(apiError([&] { whoAmI(); }), KestraneAPIError::missingAuthToken());
}

TEST_F(LocalServiceSignInTest, GoogleSignInChecksTheProofKey)
{
    const QString redirect = QString::fromLatin1(googleSSORedirectURI);
    const auto pkce = GoogleSSOPKCERequest::make();
    const QUrl page = runTask(client->googleSSOAuthorizationURL(redirect, pkce.state, pkce.codeChallenge));
    const QUrl callback = callbackFrom(page);
    EXPECT_EQ(callback.scheme(), QString::fromLatin1(googleSSOCallbackScheme));
    const QString code = GoogleSSOCallback::authorizationCode(callback, pkce.state);

    // Another attempt's verifier does not unlock this code, and the code is then spent.
    const auto other = GoogleSSOPKCERequest::make();
    EXPECT_EQ(apiError([&] { runTask(client->loginWithGoogle(code, redirect, other.codeVerifier)); }),
              KestraneAPIError::httpError(400, QStringLiteral("The code verifier does not match.")));
    EXPECT_EQ(apiError([&] { runTask(client->loginWithGoogle(code, redirect, pkce.codeVerifier)); }).statusCode(), 400);

    const auto second = GoogleSSOPKCERequest::make();
    const QString secondCode = GoogleSSOCallback::authorizationCode(
        callbackFrom(runTask(client->googleSSOAuthorizationURL(redirect, second.state, second.codeChallenge))), second.state);
    const AuthSession session = runTask(client->loginWithGoogle(secondCode, redirect, second.codeVerifier));
    EXPECT_EQ(runTask(client->savedSession()), session);
    EXPECT_EQ(whoAmI().email, QStringLiteral("local@kestrane.test"));

    // Codes are sent only to the allowed callback.
    EXPECT_EQ(apiError([&] {
                  runTask(client->googleSSOAuthorizationURL(QStringLiteral("https://attacker.example/cb"), second.state,
                                                            second.codeChallenge));
              }).statusCode(),
              400);
}

TEST_F(LocalServiceSignInTest, TheSessionSurvivesTokenExpiryThroughRotatingRefreshes)
{
    const QString password = initialPassword();
    restartWithIDTokenLifetime(2);
    const AuthSession signedIn = runTask(client->login(QStringLiteral("local@kestrane.test"), password));
    const QString account = *runTask(client->accountIdentifier());

    // Two requests side by side, each refreshing the short-lived session with
    // the same one-use refresh token: both succeed and the user stays signed in.
    auto first = client->request<WhoAmI>(QStringLiteral("/__local/whoami"), "GET");
    auto second = client->request<WhoAmI>(QStringLiteral("/__local/whoami"), "GET");
    EXPECT_EQ(runTask(std::move(first)).sub, account);
    EXPECT_EQ(runTask(std::move(second)).sub, account);
    const auto refreshed = runTask(client->savedSession());
    ASSERT_TRUE(refreshed);
    EXPECT_NE(refreshed->refreshToken, signedIn.refreshToken);

    // The ID token expires; the next request refreshes before it is sent.
    runTask(sleepFor(std::chrono::milliseconds(2500)));
    EXPECT_EQ(whoAmI().sub, account);

    // A token the service has expired while the client still trusts it: the
    // 401 answer refreshes and the request is sent once more.
    runTask(sleepFor(std::chrono::milliseconds(2500)));
    AuthSession stale = *runTask(client->savedSession());
    stale.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    runTask(store->save(stale));
    EXPECT_EQ(whoAmI().sub, account);
    EXPECT_NE(runTask(client->savedSession())->token, stale.token);

    // A spent refresh token is refused: the session is gone.
    AuthSession spent = *runTask(client->savedSession());
    spent.refreshToken = signedIn.refreshToken;
    runTask(store->save(spent));
    EXPECT_EQ(apiError([&] { runTask(client->refreshSession()); }), KestraneAPIError::missingAuthToken());
    EXPECT_FALSE(runTask(client->savedSession()));
}

// A refresh whose caller stops waiting once the call is out (a stream
// restarted, a refresh of the lists abandoned) has already spent the one-use
// refresh token on the service. Its answer is still taken and stored: the next
// refresh starts from the rotated token instead of being refused, which would
// sign the user out.
TEST_F(LocalServiceSignInTest, ARefreshItsCallerStopsWaitingForStillStoresTheRotatedSession)
{
    const AuthSession signedIn = runTask(client->login(QStringLiteral("local@kestrane.test"), initialPassword()));
    const QString account = *runTask(client->accountIdentifier());
    control(QStringLiteral("/__local/failures"), Json{{"method", "POST"}, {"path", "/api/auth/refresh"}, {"hold", true}});

    std::stop_source stop;
    auto refreshing = client->refreshSession(RequestContext{stop.get_token(), std::nullopt});
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshesAnswered() == 1; }, 10000));
    stop.request_stop();
    control(QStringLiteral("/__local/failures/release"));
    EXPECT_THROW(runTask(std::move(refreshing)), CancellationError);

    const auto stored = runTask(client->savedSession());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->refreshToken != signedIn.refreshToken);
    const AuthSession next = runTask(client->refreshSession());
    EXPECT_EQ(AuthSessionIdentity::accountID(next.token), account);
    EXPECT_EQ(whoAmI().sub, account);
}
