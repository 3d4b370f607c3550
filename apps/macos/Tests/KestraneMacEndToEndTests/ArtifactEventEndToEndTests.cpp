// An artifact's change feed read from the built kestrane-local-service:
// sequences raised by lifecycle steps, resumption, a stale token renewed once
// and access revoked.
#include <KestraneMacTestSupport/LifecycleTestSupport.h>

#include <KestraneMac/Networking/ArtifactEventTransport.h>

#include <KestraneDocuments/ArtifactEvents/ArtifactEventStream.h>

#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QNetworkReply>
#include <QTest>

#include <gtest/gtest.h>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneDocuments;
using namespace KestraneFoundation;
using KestraneTestSupport::runTask;

namespace {

class ArtifactEventEndToEnd : public SignedInLocalServiceTest {
protected:
    void SetUp() override
    {
        SignedInLocalServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        // A living capture gives the account an artifact.
        CreateLivingCaptureRequest request;
        request.operationId = makeUUID();
        request.captureId = makeUUID();
        request.title = QStringLiteral("Site walk");
        const auto receipt = runTask(client->captureLifecycle(CaptureLifecycleCommand::Create{request},
                                                              RequestContext{}.boundTo(account)));
        artifactID = receipt.as<CreateLivingCaptureResponse>()->artifactId;
    }

    QString artifactID;
};

// Reads a feed in the background, noting what it delivers and how it ended.
struct EndToEndFeedReader {
    std::vector<std::string> events;
    std::optional<std::string> end;
    std::stop_source stop;

    void start(const ArtifactEventStream& stream, std::optional<std::int64_t> cursor)
    {
        [](EndToEndFeedReader* self, ArtifactEventStream stream, std::optional<std::int64_t> cursor) -> QCoro::Task<void> {
            ArtifactEventReceiver receive = [self](ArtifactStreamEvent event) -> QCoro::Task<void> {
                self->events.push_back(event.kind == ArtifactStreamEvent::Kind::accessRevoked
                                           ? "revoked"
                                           : "changed:" + std::to_string(event.sequence));
                co_return;
            };
            try {
                co_await stream.connect(cursor, receive, self->stop.get_token());
                self->end = "ok";
            } catch (const CancellationError&) {
                self->end = "cancelled";
            } catch (const std::exception& e) {
                self->end = std::string("error:") + e.what();
            }
        }(this, stream, cursor);
    }
};

TEST_F(ArtifactEventEndToEnd, FollowsChangesResumesAndEndsWhenAccessIsRevoked)
{
    const auto stream = artifactEventStream(client.get(), &network, account, artifactID);
    // Creating the capture was the artifact's first change.
    EndToEndFeedReader first;
    first.start(stream, std::nullopt);
    ASSERT_TRUE(eventually([&] { return first.events.size() == 1; }));
    EXPECT_EQ(first.events.front(), "changed:1");
    local(QStringLiteral("/__local/artifacts/%1/events").arg(artifactID));
    ASSERT_TRUE(eventually([&] { return first.events.size() == 2; }));
    EXPECT_EQ(first.events.back(), "changed:2");
    first.stop.request_stop();
    ASSERT_TRUE(eventually([&] { return first.end.has_value(); }));
    EXPECT_EQ(*first.end, "cancelled");

    // Resuming after 2 hears nothing until the next change; an expired token
    // is renewed once on the way.
    local(QStringLiteral("/__local/failures"),
          serializeJSON(Json{{"method", "GET"}, {"path", ("/api/v4/artifacts/" + artifactID).toStdString() + "/events"},
                             {"status", 401}, {"count", 1}}));
    const QByteArray feedPath = ("path=/api/v4/artifacts/" + artifactID + "/events").toUtf8();
    const auto served = [&](int status) { return int(service->log().count(feedPath + " status=" + QByteArray::number(status))); };
    const int opened = served(200);
    EndToEndFeedReader resumed;
    resumed.start(stream, 2);
    // The service writes its catch-up, if any, as it opens the feed: once it
    // logged the opening, nothing is on its way ahead of the next change.
    ASSERT_TRUE(eventually([&] { return served(200) == opened + 1; }));
    EXPECT_EQ(served(401), 1);
    EXPECT_TRUE(resumed.events.empty());
    EXPECT_FALSE(resumed.end.has_value());
    local(QStringLiteral("/__local/artifacts/%1/events").arg(artifactID));
    ASSERT_TRUE(eventually([&] { return resumed.events.size() == 1; }));
    EXPECT_EQ(resumed.events.front(), "changed:3");

    local(QStringLiteral("/__local/artifacts/%1/events/revoke").arg(artifactID), serializeJSON(Json{{"userId", account.toStdString()}}));
    ASSERT_TRUE(eventually([&] { return resumed.end.has_value(); }));
    EXPECT_EQ(resumed.events.back(), "revoked");
    EXPECT_EQ(*resumed.end, "ok");

    // Later connections are refused, which also reads as revoked.
    EndToEndFeedReader refused;
    refused.start(stream, std::nullopt);
    ASSERT_TRUE(eventually([&] { return refused.end.has_value(); }));
    EXPECT_EQ(refused.events, std::vector<std::string>{"revoked"});
}

TEST_F(ArtifactEventEndToEnd, AnotherAccountsArtifactOrAnUnknownOneReadsAsRevoked)
{
    EndToEndFeedReader unknown;
    unknown.start(artifactEventStream(client.get(), &network, account, QStringLiteral("no-such-artifact")), std::nullopt);
    ASSERT_TRUE(eventually([&] { return unknown.end.has_value(); }));
    EXPECT_EQ(unknown.events, std::vector<std::string>{"revoked"});
    EXPECT_EQ(*unknown.end, "ok");

    // A request for an account that is not signed in builds nothing.
    EndToEndFeedReader stranger;
    stranger.start(artifactEventStream(client.get(), &network, QStringLiteral("someone-else"), artifactID), std::nullopt);
    ASSERT_TRUE(eventually([&] { return stranger.end.has_value(); }));
    EXPECT_EQ(*stranger.end, "cancelled");
}

} // namespace
