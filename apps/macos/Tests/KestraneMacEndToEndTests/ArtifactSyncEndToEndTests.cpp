// Searching and polling the artifact list against the built
// kestrane-local-service over real HTTP.
#include <KestraneMacTestSupport/LifecycleTestSupport.h>

#include <KestraneMac/App/ArtifactSyncCoordinator.h>
#include <KestraneMac/Documents/ArtifactQueryController.h>
#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/ArtifactResponses.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the artifact list's query controller and sync coordinator against a local service process
// that each test gets for itself. SetUp starts the service on a temporary folder, signs a client
// in and keeps its account identifier; the tests then add artifacts through create() and watch
// what the two objects show. The two coroutines after the class turn the client's list calls into
// the fetch operations the coordinator takes. Waits go through qWaitFor, which keeps the event
// loop running so that replies and timers are handled meanwhile.
class ArtifactSyncEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = KestraneMacTests::localService(data.path());
        ASSERT_TRUE(service->start());
        client = std::make_unique<KestraneMac::KestraneAPIClient>(service->url(), store, &network,
                                                                  KestraneMac::APIClientMetadata{});
        KestraneTestSupport::runTask(client->login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        // A missing identifier becomes an empty string, so the one assertion below catches both a
        // missing and an empty account.
        account = KestraneTestSupport::runTask(client->accountIdentifier()).value_or(QString());
        ASSERT_FALSE(account.isEmpty());
    }
    // The destructor body runs before the members are destroyed, so the store still exists while
    // its entries are cleared.
    ~ArtifactSyncEndToEnd() override { KestraneMacTests::clearTestKeychain(*store); }

    QString create(const QString& title)
    {
        KestraneMac::CreateArtifactRequest request;
        request.type = QStringLiteral("document");
        request.source = QStringLiteral("desktop_capture");
        request.title = title;
        request.titleSource = QStringLiteral("user");
        return KestraneTestSupport::runTask(client->createArtifact(request)).artifact.artifactId;
    }

    // Members are destroyed in reverse order: the client goes before the network manager it points
    // to, and the service process before the folder it was started on.
    KestraneTestSupport::TemporaryFolder data;
    std::unique_ptr<KestraneMacTests::LocalServiceProcess> service;
    QNetworkAccessManager network;
    std::shared_ptr<KestraneMac::CredentialStore> store = KestraneMacTests::makeTestCredentialStore();
    std::unique_ptr<KestraneMac::KestraneAPIClient> client;
    QString account;
};

QCoro::Task<std::vector<KestraneMac::Artifact>> artifactSyncEndToEndLatest(KestraneMac::KestraneAPIClient* client,
                                                                          std::stop_token stop)
{
    // Named first: g++ 12 can destroy the temporaries of a co_await expression
    // twice when the awaited task throws.
    auto request = client->listArtifactsPage(100, std::nullopt, std::nullopt, std::nullopt,
                                             KestraneFoundation::RequestContext{stop, std::nullopt});
    const KestraneMac::ArtifactListResponse page = co_await std::move(request);
    co_return page.artifacts;
}

QCoro::Task<std::vector<KestraneMac::Artifact>> artifactSyncEndToEndFull(KestraneMac::KestraneAPIClient* client,
                                                                        std::stop_token stop)
{
    // A named local for the same reason as in artifactSyncEndToEndLatest.
    auto request = client->listArtifacts(KestraneFoundation::RequestContext{stop, std::nullopt});
    co_return co_await std::move(request);
}

} // namespace

TEST_F(ArtifactSyncEndToEnd, SearchesAndLoadsMorePageByPage)
{
    // 103 matches are more than the first load returns: it is expected to give 100 and leave 3 for
    // the second.
    for (int i = 0; i < 103; ++i)
        create(QStringLiteral("Slab pour %1").arg(i));
    // The 104th artifact does not match the search, so it would show up in the counts and titles
    // below if the filter let it through.
    create(QStringLiteral("Crane delivery"));

    KestraneMac::ArtifactQueryController controller(account, KestraneMac::DocumentTransport::requestOperation(client.get()));
    KestraneMac::ArtifactQuery query;
    // Spaces around the word and capitals must not matter: this still has to find "Slab pour 0"
    // and the rest.
    query.search = QStringLiteral("  SLAB ");
    controller.load(query, {}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.loading(); }, 10000));
    EXPECT_FALSE(controller.failure());
    EXPECT_EQ(controller.artifacts().size(), 100u);
    EXPECT_TRUE(controller.hasMore());

    // With true as the last argument the next page is added to the rows already held, so the count
    // goes from 100 to 103 and not down to 3.
    controller.load(query, {}, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.loading(); }, 10000));
    EXPECT_FALSE(controller.moreFailure());
    ASSERT_EQ(controller.artifacts().size(), 103u);
    EXPECT_FALSE(controller.hasMore());
    QSet<QString> ids;
    for (const auto& artifact : controller.artifacts()) {
        EXPECT_TRUE(artifact.title.startsWith(QStringLiteral("Slab pour"))) << artifact.title.toStdString();
        ids.insert(artifact.artifactId);
    }
    // The set drops repeated identifiers, so 103 here means that no artifact came in both pages.
    EXPECT_EQ(ids.size(), 103);
}

TEST_F(ArtifactSyncEndToEnd, PollingPicksUpAnArtifactTheServiceAdded)
{
    const QString first = create(QStringLiteral("Site walk"));
    std::vector<KestraneMac::Artifact> shown;
    int fullRefreshes = 0;

    KestraneMac::ArtifactSyncCoordinator::Operations operations;
    KestraneMac::KestraneAPIClient* api = client.get();
    operations.fetchLatest = [api](std::stop_token stop) { return artifactSyncEndToEndLatest(api, std::move(stop)); };
    operations.fetchFull = [api](std::stop_token stop) { return artifactSyncEndToEndFull(api, std::move(stop)); };
    operations.applyLatest = [&shown](std::vector<KestraneMac::Artifact> page) -> QCoro::Task<void> {
        shown = KestraneMac::ArtifactSyncPolicy::merge(page, shown);
        co_return;
    };
    operations.applyFull = [&shown, &fullRefreshes](std::vector<KestraneMac::Artifact> all) -> QCoro::Task<void> {
        // A full refresh replaces the list; only applyLatest merges.
        shown = std::move(all);
        ++fullRefreshes;
        co_return;
    };
    operations.handleError = [](std::exception_ptr, bool) { ADD_FAILURE() << "a refresh failed"; };
    operations.handleAuthenticationLoss = [] { ADD_FAILURE() << "the session was lost"; };
    KestraneMac::ArtifactSyncCoordinator::Environment environment;
    // Every interval passes in 50 ms.
    environment.sleep = [](std::chrono::milliseconds, std::stop_token stop) {
        return KestraneFoundation::sleepFor(std::chrono::milliseconds(50), std::move(stop));
    };
    // Declared after shown and fullRefreshes, which its operations hold by reference, so it is
    // destroyed before them.
    KestraneMac::ArtifactSyncCoordinator coordinator({}, operations, environment);
    coordinator.start(true);

    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 1; }, 10000));
    EXPECT_EQ(shown[0].artifactId, first);
    // The first fill came through applyFull. The count must still be 1 after the next artifact
    // appears, which shows that applyLatest brought that one in.
    EXPECT_EQ(fullRefreshes, 1);

    const QString added = create(QStringLiteral("Crane delivery"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 2; }, 10000));
    EXPECT_EQ(shown[0].artifactId, added);
    EXPECT_EQ(shown[1].artifactId, first);
    EXPECT_EQ(fullRefreshes, 1) << "the newest page was merged in";
    coordinator.stop();
}
