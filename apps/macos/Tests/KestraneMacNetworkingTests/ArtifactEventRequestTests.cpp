// The request of an artifact's change feed, and the feed read through the
// application's client and byte streams, against a loopback server.
#include <KestraneMacTestSupport/APITestSupport.h>

#include <KestraneMac/Networking/ArtifactEventTransport.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneDocuments/ArtifactEvents/ArtifactEventStream.h>

#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneFoundation;
using KestraneTestSupport::ScriptedResponse;
using KestraneTestSupport::runTask;

namespace {

// Each test gets its own server, network manager, credential store and client. The destructor body
// runs before any member is destroyed, so the store is still usable when its saved entries are
// cleared.
class ArtifactEventRequestTest : public ::testing::Test {
protected:
    ArtifactEventRequestTest() { client = std::make_unique<KestraneAPIClient>(server.baseURL(), store, &network, APIClientMetadata{}); }
    ~ArtifactEventRequestTest() override { clearTestKeychain(*store); }

    // The saved token is built from the account and the nonce, so a different nonce yields a
    // different token for the same account. The expiry lies a day ahead, which lets the tests ask
    // for a request without a refresh and expect the stored token unchanged.
    void signIn(const QString& account, const QString& nonce = QStringLiteral("1"))
    {
        runTask(store->save(AuthSession{idToken(account, nonce), std::nullopt, QStringLiteral("refresh"),
                                        QDateTime::currentDateTimeUtc().addDays(1)}));
    }

    // Order matters here: members are destroyed in reverse, so the client goes before the network
    // manager it was given by raw pointer. The constructor body can use the server, network and
    // store because their initialisers have already run.
    KestraneTestSupport::LoopbackHTTPServer server;
    QNetworkAccessManager network;
    std::shared_ptr<CredentialStore> store = makeTestCredentialStore();
    std::unique_ptr<KestraneAPIClient> client;
};

TEST_F(ArtifactEventRequestTest, BuildsAnAuthorisedFeedRequest)
{
    signIn(QStringLiteral("user-1"));
    const APIRequest plain = runTask(client->artifactEventRequest(QStringLiteral("user-1"), QStringLiteral("ABC-1"), std::nullopt, false));
    EXPECT_EQ(plain.url.path(QUrl::FullyEncoded), QStringLiteral("/api/v4/artifacts/ABC-1/events"));
    EXPECT_EQ(plain.method, "GET");
    EXPECT_EQ(plain.header("Accept"), QByteArray("text/event-stream"));
    EXPECT_EQ(plain.header("Last-Event-ID"), std::nullopt);
    EXPECT_EQ(plain.header("Authorization"), "Bearer " + idToken(QStringLiteral("user-1")).toUtf8());
    EXPECT_EQ(plain.timeout, std::chrono::seconds(120));

    // Zero is a real position, not a missing one: it must yield a Last-Event-ID of "0", while
    // nullopt above yields no header. The space, question mark and slash are percent-encoded, so
    // the whole identifier stays one path segment.
    const APIRequest resumed = runTask(client->artifactEventRequest(QStringLiteral("user-1"), QStringLiteral("a b?/c"), 0, false));
    EXPECT_EQ(resumed.url.path(QUrl::FullyEncoded), QStringLiteral("/api/v4/artifacts/a%20b%3F%2Fc/events"));
    EXPECT_EQ(resumed.header("Last-Event-ID"), QByteArray("0"));
    // Building a request without a refresh must not contact the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ArtifactEventRequestTest, OnlyForTheSignedInAccount)
{
    // Nobody is signed in yet, so even a call that asks for a refresh is cancelled before a
    // renewal is posted.
    EXPECT_THROW(runTask(client->artifactEventRequest(QStringLiteral("user-1"), QStringLiteral("a"), std::nullopt, true)),
                 CancellationError);
    signIn(QStringLiteral("user-1"));
    EXPECT_THROW(runTask(client->artifactEventRequest(QStringLiteral("user-2"), QStringLiteral("a"), std::nullopt, false)),
                 CancellationError);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ArtifactEventRequestTest, RefreshRenewsTheTokenFirst)
{
    signIn(QStringLiteral("user-1"));
    // The renewed token uses the nonce "fresh" where the stored one uses "1", so the header check
    // below can tell them apart.
    server.on("POST", QStringLiteral("/api/auth/refresh"),
              ScriptedResponse::json(200, serializeJSON(Json{{"token", idToken(QStringLiteral("user-1"), QStringLiteral("fresh")).toStdString()},
                                                             {"refreshToken", "next"},
                                                             {"expiresIn", 3600}})));
    const APIRequest renewed = runTask(client->artifactEventRequest(QStringLiteral("user-1"), QStringLiteral("a"), 7, true));
    EXPECT_EQ(renewed.header("Authorization"), "Bearer " + idToken(QStringLiteral("user-1"), QStringLiteral("fresh")).toUtf8());
    EXPECT_EQ(renewed.header("Last-Event-ID"), QByteArray("7"));

    // A refused renewal builds nothing.
    server.on("POST", QStringLiteral("/api/auth/refresh"), ScriptedResponse::json(500, "{}"));
    // The failure reaches the caller; the builder does not fall back to the token it already
    // holds.
    EXPECT_THROW(runTask(client->artifactEventRequest(QStringLiteral("user-1"), QStringLiteral("a"), std::nullopt, true)),
                 KestraneAPIError);
}

TEST_F(ArtifactEventRequestTest, TheFeedRenewsAnExpiredTokenOnce)
{
    signIn(QStringLiteral("user-1"));
    server.on("POST", QStringLiteral("/api/auth/refresh"),
              ScriptedResponse::json(200, serializeJSON(Json{{"token", idToken(QStringLiteral("user-1"), QStringLiteral("fresh")).toStdString()},
                                                             {"refreshToken", "next"},
                                                             {"expiresIn", 3600}})));
    // The first answer refuses the token and the second carries the feed, so sequence 3 arrives
    // only if the client renews and connects again.
    server.on("GET", QStringLiteral("/api/v4/artifacts/a1/events"),
              std::vector<ScriptedResponse>{ScriptedResponse::json(401, "{}"),
                                            ScriptedResponse::eventStream({{"event: artifact_event\ndata: {\"contractVersion\":1,\"sequence\":3}\n\n", 0}})});
    const auto stream = artifactEventStream(client.get(), &network, QStringLiteral("user-1"), QStringLiteral("a1"));
    std::vector<std::int64_t> sequences;
    // The handler captures the vector by reference, which holds because runTask finishes the
    // connection before the vector leaves scope.
    runTask(stream.connect(2, [&](KestraneDocuments::ArtifactStreamEvent event) -> QCoro::Task<void> {
        sequences.push_back(event.sequence);
        co_return;
    }));
    EXPECT_EQ(sequences, std::vector<std::int64_t>{3});
    const auto feeds = server.requests("GET", QStringLiteral("/api/v4/artifacts/a1/events"));
    // The network session may send a request again on a connection the server
    // closed; what counts is the one renewal and the token it brought.
    ASSERT_GE(feeds.size(), 2);
    // The last request is the one that follows the renewal. It must still resume from 2, since the
    // refused attempt delivered no event that could move the position.
    EXPECT_EQ(feeds.back().header("authorization"), "Bearer " + idToken(QStringLiteral("user-1"), QStringLiteral("fresh")).toUtf8());
    EXPECT_EQ(feeds.back().header("last-event-id"), QByteArray("2"));
    EXPECT_EQ(server.requests("POST", QStringLiteral("/api/auth/refresh")).size(), 1);
}

} // namespace
