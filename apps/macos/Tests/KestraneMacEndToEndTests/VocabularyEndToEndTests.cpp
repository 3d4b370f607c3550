// Field choice lists loaded page by page from the built kestrane-local-service
// through the API client's document transport, cached on a real disk.
#include <KestraneMacTestSupport/DocumentRepositoryTestSupport.h>

#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyStore.h>

#include <KestraneFoundation/UUIDText.h>

#include <KestraneTestSupport/TemporaryFolder.h>

#include <QTest>

#include <gtest/gtest.h>

namespace VocabularyEndToEndTests {

using KestraneDocuments::DocumentVocabularyClient;
using KestraneDocuments::DocumentVocabularyFiles;
using KestraneDocuments::DocumentVocabularyKey;
using KestraneDocuments::DocumentVocabularyScope;
using KestraneDocuments::DocumentVocabularyStore;
using KestraneFoundation::Json;
using KestraneTestSupport::runTask;

// Each test gets its own service process, signed-in client and cache folder. Stores made within
// one test share the account, the cache files and the request counter, which lets a second store
// show what the first one left on disk.
class VocabularyEndToEnd : public ::testing::Test {
protected:
    // The order is fixed: the service must be running before its URL and password are used, and
    // the login must succeed before the account identifier is asked for. A missing identifier
    // becomes an empty string and fails the assertion here, not in a later load.
    void SetUp() override
    {
        service = KestraneMacTests::localService(data.path());
        ASSERT_TRUE(service->start());
        client = std::make_unique<KestraneMac::KestraneAPIClient>(service->url(), store, &network,
                                                                  KestraneMac::APIClientMetadata{});
        runTask(client->login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        account = runTask(client->accountIdentifier()).value_or(QString());
        ASSERT_FALSE(account.isEmpty());
        files = std::make_shared<DocumentVocabularyFiles>(cache.path());
    }
    // The cleanup sits in the destructor, which runs even when an assertion in SetUp ends the test
    // early. The store member is still alive while this body runs.
    ~VocabularyEndToEnd() override { KestraneMacTests::clearTestKeychain(*store); }

    // Wraps the API client's document operation so that requests can be counted. The lambda holds
    // copies of the operation and of the shared counter and does not refer to the fixture.
    DocumentVocabularyClient vocabularyClient()
    {
        auto operation = client->documentRequestOperation();
        auto counter = requests;
        return DocumentVocabularyClient(
            [operation, counter](QString accountID, QString path, QString method, std::optional<QByteArray> body,
                                 KestraneFoundation::RequestContext context) -> QCoro::Task<QByteArray> {
                // Counted before sending, so a request that fails is counted as well.
                ++*counter;
                // The captures live in the lambda object, not in the coroutine's frame. This local
                // copy keeps the operation alive across the wait even if the lambda is gone by
                // then.
                auto send = operation;
                co_return co_await send(std::move(accountID), std::move(path), std::move(method), std::move(body),
                                        std::move(context));
            });
    }
    // With complete set, one load follows the cursors to the end; without it, a load brings one
    // page. Passing false for withFiles gives the store a null file cache, so its lists come from
    // the service alone.
    std::unique_ptr<DocumentVocabularyStore> makeStore(bool complete, bool withFiles = true)
    {
        return std::make_unique<DocumentVocabularyStore>(account, vocabularyClient(), withFiles ? files : nullptr,
                                                         complete);
    }
    // Posts count options numbered from zero: a count of 250 with prefix p gives p0 to p249, each
    // with its index as rank.
    void seed(int count, const QString& prefix, Json extra = Json::object())
    {
        Json options = Json::array();
        for (int i = 0; i < count; ++i) {
            const std::string value = (prefix + QString::number(i)).toStdString();
            options.push_back({{"value", value}, {"label", "Person " + value}, {"details", {{"rank", i}}}});
        }
        Json body = identity();
        body["externalProjectId"] = "ext-7";
        body["options"] = options;
        // Merged last, so a key in extra replaces the one set above.
        body.update(extra);
        control(body);
    }
    // Seeds and behaviour switches both start from this body, so a switch names the same list that
    // a seed filled.
    Json identity() const
    {
        return {{"userId", account.toStdString()},
                {"provider", "procore"},
                {"operationKey", "daily_log.create"},
                {"resolver", "people"},
                {"connectionId", KestraneFoundation::lowerUUIDString(scope.connectionID).toStdString()},
                {"projectId", KestraneFoundation::upperUUIDString(scope.projectID).toStdString()},
                {"projectExternalLinkId", KestraneFoundation::upperUUIDString(scope.projectExternalLinkID).toStdString()}};
    }
    // The request needs no sign-in, and runTask waits for it to finish, so a change is posted
    // before the next load starts.
    void control(const Json& body)
    {
        runTask(client->requestData(QStringLiteral("/__local/vocabulary"), "POST", KestraneFoundation::serializeJSON(body),
                                    KestraneMac::APIRequestOptions{.requiresAuth = false}));
    }
    // Returns true as soon as nothing is loading, whether the load worked or failed, so callers
    // look at entries() or failed() afterwards. It gives up after ten seconds.
    static bool settle(DocumentVocabularyStore& s)
    {
        return QTest::qWaitFor([&] { return s.loading().empty(); }, 10000);
    }

    // Members are destroyed in reverse order, so the service process goes before the folder it
    // works in.
    KestraneTestSupport::TemporaryFolder data;
    KestraneTestSupport::TemporaryFolder cache;
    std::unique_ptr<KestraneTestSupport::LocalServiceProcess> service;
    QNetworkAccessManager network;
    std::shared_ptr<KestraneMac::CredentialStore> store = KestraneMacTests::makeTestCredentialStore();
    std::unique_ptr<KestraneMac::KestraneAPIClient> client;
    QString account;
    std::shared_ptr<DocumentVocabularyFiles> files;
    // Shared by the clients of all stores in a test, so the count runs on from one store to the
    // next.
    std::shared_ptr<int> requests = std::make_shared<int>(0);
    DocumentVocabularyScope scope{QStringLiteral("procore"), QStringLiteral("daily_log.create"), 2,
                                  QUuid::createUuid(),       QUuid::createUuid(),
                                  QUuid::createUuid(),       std::nullopt};
    // Must stay below scope, because members are initialised in the order they are declared and
    // the key is built from it.
    DocumentVocabularyKey key{scope, QStringLiteral("people")};
};

TEST_F(VocabularyEndToEnd, LoadsPagesPersistsRestoresRefreshesAndKeepsThePageOnFailure)
{
    seed(250, QStringLiteral("p"));
    auto first = makeStore(false);
    first->ensure(key);
    ASSERT_TRUE(settle(*first));
    ASSERT_TRUE(first->entries().contains(key)) << "failed: " << first->failed().contains(key);
    const auto firstPage = first->entries().at(key).page;
    // The 250 options arrive as pages of 100, 100 and 50, which is why two further loads complete
    // the list.
    EXPECT_EQ(firstPage.options.size(), 100u);
    EXPECT_EQ(firstPage.totalCount, 250);
    ASSERT_TRUE(firstPage.nextCursor);
    // An equals sign has a meaning of its own in a query string, so a cursor that contains one
    // shows whether the following loads escape it properly.
    EXPECT_TRUE(firstPage.nextCursor->contains(u'=')) << firstPage.nextCursor->toStdString();

    // Load more twice: the cursors travel through the query unchanged.
    first->load(key, true, false);
    // The first flag asks for the next page and the second for a refresh.
    ASSERT_TRUE(settle(*first));
    first->load(key, true, false);
    ASSERT_TRUE(settle(*first));
    ASSERT_FALSE(first->failed().contains(key));
    const auto whole = first->entries().at(key).page;
    EXPECT_EQ(whole.options.size(), 250u);
    EXPECT_FALSE(whole.nextCursor);
    EXPECT_EQ(whole.options.back().value, QStringLiteral("p249"));
    EXPECT_EQ(whole.fingerprint, firstPage.fingerprint);
    runTask(first->stop());
    // One request for each of the three pages. The same figure after the second store's ensure()
    // proves that it read from disk.
    EXPECT_EQ(*requests, 3);

    // A fresh store restores the list from disk and does not fetch it.
    auto second = makeStore(false);
    second->ensure(key);
    ASSERT_TRUE(settle(*second));
    EXPECT_EQ(*requests, 3);
    ASSERT_TRUE(second->entries().contains(key));
    EXPECT_EQ(second->entries().at(key).page.options.size(), 250u);

    // A refresh after the seed changed brings the new fingerprint.
    seed(120, QStringLiteral("q"));
    // A refresh has to be asked for, since ensure() has just been shown to be content with the
    // stored list. The new list takes the place of the old one, so its first option is q0 and no
    // longer p0.
    second->load(key, false, true);
    ASSERT_TRUE(settle(*second));
    const auto refreshed = second->entries().at(key).page;
    EXPECT_NE(refreshed.fingerprint, whole.fingerprint);
    EXPECT_EQ(refreshed.options.front().value, QStringLiteral("q0"));

    // Switched to answer for another provider: failed, the cached page stays.
    Json switchToOther = identity();
    switchToOther["answerProvider"] = "other";
    control(switchToOther);
    second->load(key, false, true);
    ASSERT_TRUE(settle(*second));
    EXPECT_TRUE(second->failed().contains(key));
    // The whole page is compared, so a failed refresh may not alter the options, the cursor or the
    // fingerprint.
    EXPECT_EQ(second->entries().at(key).page, refreshed);
    runTask(second->stop());
}

TEST_F(VocabularyEndToEnd, CompleteListsFollowEveryCursorAndRefuseAChangingSnapshot)
{
    seed(250, QStringLiteral("p"));
    // Without a file cache, the 250 options can come only from following the cursors within a
    // single ensure().
    auto complete = makeStore(true, false);
    complete->ensure(key);
    ASSERT_TRUE(settle(*complete));
    ASSERT_TRUE(complete->entries().contains(key));
    EXPECT_EQ(complete->entries().at(key).page.options.size(), 250u);

    Json oversize = identity();
    oversize["oversizePage"] = true;
    control(oversize);
    complete->load(key, false, true);
    ASSERT_TRUE(settle(*complete));
    EXPECT_TRUE(complete->failed().contains(key)) << "a 101-option page is refused";

    Json shifting = identity();
    shifting["fingerprintPerPage"] = true;
    control(shifting);
    complete->load(key, false, true);
    ASSERT_TRUE(settle(*complete));
    EXPECT_TRUE(complete->failed().contains(key)) << "a fingerprint that changes between pages is refused";
    // The count is still that of the first load, so neither refused refresh left a partial list
    // behind.
    EXPECT_EQ(complete->entries().at(key).page.options.size(), 250u);
    runTask(complete->stop());
}

} // namespace VocabularyEndToEndTests
