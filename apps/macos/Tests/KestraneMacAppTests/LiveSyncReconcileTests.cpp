// The change reconciliation's page loop against a scriptable loopback server,
// with the read cache on disk: bounded passes, cursor restarts, failures.
#include <KestraneMacTestSupport/ArtifactAPITestSupport.h>
#include <KestraneMacTestSupport/CapabilityTestSupport.h>
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/App/MacAppModelAdapters.h>
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Models/LiveSyncSnapshot.h>
#include <KestraneMac/Persistence/ArtifactReadCache.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>

#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QTest>

#include <gtest/gtest.h>

using KestraneFoundation::Json;
using KestraneMac::KestraneAPIError;
using KestraneMac::MacAppModel;
using KestraneTestSupport::RecordedRequest;
using KestraneTestSupport::ScriptedResponse;

namespace {

// Runs the model's change reconciliation against scripted pages and checks what it leaves behind:
// the requests it sent, the snapshot in the on-disk cache and the task list it shows. The model is
// built over a cache that the tests hold too, so they can seed a snapshot before a pass and read
// it back afterwards. The artifact tests go through pass() and stored(); the task tests call the
// model directly, because they need another resource or a pass that is still running. The last
// test leaves the model aside and asks the client for its requests.
class LiveSyncReconcileTest : public KestraneMacTests::ArtifactAPITest {
protected:
    LiveSyncReconcileTest()
        : cache(std::make_shared<KestraneMac::ArtifactReadCache>(folder.filePath(QStringLiteral("Cache"))))
        , queueStore(folder.path(), QStringLiteral("Kestrane"))
        , capabilities(std::make_shared<CapabilityTestSupport::CapabilityStoreClient>())
    {
        // The model takes the collaborators by move because some of them, such as the phone, are
        // held by unique_ptr. After the move, c has nothing left to configure.
        MacAppModel::Collaborators c;
        c.artifactReadCache = KestraneMac::readCachingOf(cache);
        c.vocabularyFiles = std::make_shared<KestraneDocuments::DocumentVocabularyFiles>(folder.filePath(QStringLiteral("Choices")));
        c.phone = std::make_unique<MacAppModelTestSupport::RecordingPhone>(std::make_shared<MacAppModelTestSupport::ModelEventLog>());
        model = std::make_unique<MacAppModel>(client, queueStore, capabilities, std::move(c));
        // Set before any pass, so that the later checks of liveSyncReady() notice a failed pass
        // that turns it off.
        model->setLiveSyncReady(true);
    }

    // Page n holds one artifact change at revision n.
    static QByteArray page(int n, bool hasMore, int contractVersion = 2)
    {
        // Revisions travel as strings, in the change as well as in the high-water mark below.
        Json change{{"resource", "artifact"},
                    {"entityId", "a" + std::to_string(n)},
                    {"revision", std::to_string(n)},
                    {"data", KestraneMacTests::artifactJSON("a" + std::to_string(n))}};
        // One number runs through the whole page: page(3, true) carries a3 at revision "3", the
        // high-water revision "3", the cursor "c3" and a promise of more. A test can therefore
        // tell from a cursor which page was read last.
        Json body{{"contractVersion", contractVersion}, {"mode", "incremental"}, {"highWaterRevision", std::to_string(n)},
                  {"changes", Json::array({change})},   {"nextCursor", "c" + std::to_string(n)}, {"hasMore", hasMore}};
        return KestraneFoundation::serializeJSON(body);
    }
    // Gives the value as it stands in the query, with no percent-decoding. A request without the
    // parameter gives an empty string, which is how the tests recognise a read from the start.
    static QString cursorOf(const RecordedRequest& request)
    {
        for (const QString& item : request.query.split(QLatin1Char('&'))) {
            // The match is on the start of an item, so a parameter whose name merely ends in
            // "cursor" is passed over. Seven is the length of "cursor=": "cursor=c50" gives "c50".
            if (item.startsWith(QLatin1String("cursor=")))
                return item.mid(7);
        }
        return QString();
    }
    // Holds what has arrived since the last clearRequests(), so a test with two passes must clear
    // in between to see the second one alone.
    QList<RecordedRequest> pageRequests() { return server.requests("GET", QStringLiteral("/api/v4/mobile/sync/changes")); }
    // The session generation is read at the moment of the call, so the pass belongs to the model's
    // current session. The result is the model's own answer: true asks the caller to offer the
    // artifacts again.
    bool pass() { return run(model->reconcileLiveUpdates({QStringLiteral("artifact")}, model->artifactSessionGeneration(), account, {})); }
    KestraneMac::LiveSyncSnapshot stored() { return run(cache->liveSnapshot(account)); }

    const QString account = QStringLiteral("user-1");
    // Members are built in the order they are declared here, whatever the constructor's list says.
    // The folder must stay above the cache and the queue store, which take their paths from it,
    // and it is then removed after they are gone.
    KestraneTestSupport::TemporaryFolder folder;
    std::shared_ptr<KestraneMac::ArtifactReadCache> cache;
    KestraneMac::CaptureQueueStore queueStore;
    KestraneMac::MacCapabilityStore capabilities;
    // Declared last so that it is destroyed first, while the stores it was built over still exist.
    std::unique_ptr<MacAppModel> model;
};

} // namespace

// Every page says there is more, so the page limit is what ends the pass. Request number n carries
// the cursor of page n-1: the first has none, the fiftieth sends "c49", and the answer to it
// leaves "c50" in the cache.
TEST_F(LiveSyncReconcileTest, AnEndlessFeedYieldsAfterFiftyPagesKeepingItsCursor)
{
    // The count runs on into the second pass, which starts with page 51. Its cursor has to differ
    // from the stored "c50", as a page that does not move the cursor is refused.
    int served = 0;
    server.on("GET", QStringLiteral("/api/v4/mobile/sync/changes"),
              [&served](const RecordedRequest&) { return ScriptedResponse::json(200, page(++served, true)); });
    EXPECT_TRUE(pass()) << "the caller is asked to offer the artifacts again";
    const QList<RecordedRequest> first = pageRequests();
    ASSERT_EQ(first.size(), MacAppModel::maximumLiveSyncPagesPerPass);
    // The pass was started for artifacts alone, yet the request names both resources: one cursor
    // covers the two feeds.
    EXPECT_EQ(first.front().query, QStringLiteral("resources=artifact,task&limit=100"));
    EXPECT_EQ(cursorOf(first.back()), QStringLiteral("c49"));
    // The cursor of the last page is stored although the feed has not ended; without it the next
    // pass would read the same fifty pages again.
    EXPECT_EQ(stored().cursor, QStringLiteral("c50"));
    EXPECT_EQ(stored().artifacts.size(), 50u);

    // The next pass goes on where the last one stopped.
    server.clearRequests();
    EXPECT_TRUE(pass());
    EXPECT_EQ(cursorOf(pageRequests().front()), QStringLiteral("c50"));
    EXPECT_EQ(pageRequests().front().query, QStringLiteral("resources=artifact,task&limit=100&cursor=c50"));
}

// Three requests are expected: "old" is answered 410, the restart without a cursor brings page 3,
// and its cursor "c3" is answered 410 again. The second expiry ends the pass with the error, which
// keeps a service that refuses every cursor from holding the model in a loop.
TEST_F(LiveSyncReconcileTest, AnExpiredCursorRestartsOncePerPass)
{
    KestraneMac::LiveSyncSnapshot known;
    known.cursor = QStringLiteral("old");
    known.artifacts[QStringLiteral("a7")] =
        KestraneFoundation::decodeJSON<KestraneMac::Artifact>(KestraneMacTests::artifactJSON("a7"));
    // Revisions are keyed by resource and id joined with a colon, since an artifact and a task
    // could share an id.
    known.revisions[QStringLiteral("artifact:a7")] = QStringLiteral("7");
    run(cache->saveLiveSnapshot(known, account));

    server.on("GET", QStringLiteral("/api/v4/mobile/sync/changes"), [](const RecordedRequest& request) {
        // A request with any cursor has expired. The one without gets a page that promises more,
        // which makes the pass come back with "c3" and meet the second expiry.
        if (request.query.contains(QLatin1String("cursor=")))
            return ScriptedResponse::json(410, R"({"detail":"cursorExpired"})");
        return ScriptedResponse::json(200, page(3, true));
    });
    const KestraneAPIError error = apiError([&] { pass(); });
    EXPECT_EQ(error.statusCode(), 410) << "a second expiry in the same pass is not retried";
    const QList<RecordedRequest> sent = pageRequests();
    // Fatal on a mismatch, because the lines below index into the list.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(cursorOf(sent[0]), QStringLiteral("old"));
    EXPECT_TRUE(cursorOf(sent[1]).isEmpty());
    EXPECT_EQ(cursorOf(sent[2]), QStringLiteral("c3"));
    // The restart kept what was known; the page after it was stored.
    const KestraneMac::LiveSyncSnapshot after = stored();
    EXPECT_EQ(after.revisions.at(QStringLiteral("artifact:a7")), QStringLiteral("7"));
    EXPECT_TRUE(after.artifacts.contains(QStringLiteral("a3")));
    EXPECT_TRUE(model->liveSyncReady());
}

TEST_F(LiveSyncReconcileTest, FailuresLeaveTheStoredSnapshotAndReadinessAlone)
{
    // Only the cursor is filled in. It matters to the third case below: page(1, false) hands out
    // "c1" again, so that the feed would stand still.
    run(cache->saveLiveSnapshot(KestraneMac::LiveSyncSnapshot{QStringLiteral("c1"), {}, {}, {}, std::nullopt, {}}, account));
    const struct {
        const char* name;
        ScriptedResponse answer;
        // The two cases without a status are answered 200, and it is the body that is refused;
        // such an error has a kind to compare but no failing status.
        std::optional<qint64> status; // none: invalidResponse
    } cases[] = {
        {"server error", ScriptedResponse::json(500, R"({"detail":"boom"})"), 500},
        {"contract version 1", ScriptedResponse::json(200, page(2, false, 1)), std::nullopt},
        {"cursor not advanced", ScriptedResponse::json(200, page(1, false)), std::nullopt},
        {"410 naming another cursor word", ScriptedResponse::json(410, R"({"detail":"cursorLost"})"), 410},
    };
    // The cases share one model and one cache. That works because a failed pass leaves the stored
    // snapshot as it was, so each case starts from "c1" again.
    for (const auto& c : cases) {
        server.on("GET", QStringLiteral("/api/v4/mobile/sync/changes"), c.answer);
        const KestraneAPIError error = apiError([&] { pass(); });
        if (c.status)
            EXPECT_EQ(error.statusCode(), *c.status) << c.name;
        else
            EXPECT_EQ(error.kind(), KestraneAPIError::Kind::invalidResponse) << c.name;
        // With the cursor untouched, the next pass asks for the same page again and no change is
        // skipped.
        EXPECT_EQ(stored().cursor, QStringLiteral("c1")) << c.name;
        EXPECT_TRUE(model->liveSyncReady()) << c.name;
    }
}

// A pass that brings the tasks again, one of them ticked and one gone, leaves
// the others where the list shows them; tasks the list does not have yet go
// where the service's list puts them, newest first: a newer one before them,
// an older one after.
TEST_F(LiveSyncReconcileTest, SyncedTasksKeepTheirPlacesInTheList)
{
    const auto taskJSON = [](const std::string& id, bool completed, const std::string& created) {
        return Json{{"taskId", id}, {"title", "Task " + id}, {"completed", completed}, {"createdAt", created},
                    {"updatedAt", created}};
    };
    // The four listed tasks have the same creation time and stand in no order of id. Sorting by
    // either could not give their order back, so the final check shows that their places were
    // kept.
    std::vector<KestraneMac::KestraneTask> listed;
    for (const char* id : {"t3", "t1", "t4", "t2"})
        listed.push_back(KestraneFoundation::decodeJSON<KestraneMac::KestraneTask>(taskJSON(id, false, "2026-01-02T00:00:00Z")));
    model->acceptTaskList(listed, 0);

    Json changes = Json::array();
    int revision = 0;
    const auto change = [&](const std::string& id, bool completed, const std::string& created) {
        changes.push_back({{"resource", "task"}, {"entityId", id}, {"revision", std::to_string(++revision)},
                           {"data", taskJSON(id, completed, created)}});
    };
    // The changes come in another order than the list. t0 was created a day before the listed
    // tasks and t9 a day after them, which decides the end each of them goes to.
    change("t0", false, "2026-01-01T00:00:00Z");
    change("t1", true, "2026-01-02T00:00:00Z");
    change("t2", false, "2026-01-02T00:00:00Z");
    change("t3", false, "2026-01-02T00:00:00Z");
    change("t9", false, "2026-01-03T00:00:00Z");
    // A removal has a tombstone in place of data. It takes revision 6, the last one, and the
    // high-water mark below is formed after it.
    changes.push_back({{"resource", "task"}, {"entityId", "t4"}, {"revision", std::to_string(++revision)}, {"tombstone", true}});
    const Json body{{"contractVersion", 2}, {"mode", "incremental"}, {"highWaterRevision", std::to_string(revision)},
                    {"changes", changes},   {"nextCursor", "c1"},   {"hasMore", false}};
    server.on("GET", QStringLiteral("/api/v4/mobile/sync/changes"), ScriptedResponse::json(200, KestraneFoundation::serializeJSON(body)));
    run(model->reconcileLiveUpdates({QStringLiteral("task")}, model->artifactSessionGeneration(), account, {}));

    QStringList order;
    for (const auto& task : model->tasks())
        order << task.taskId;
    // From t3 t1 t4 t2 the tombstone takes t4, leaving t3 t1 t2; the newer t9 goes in front and
    // the older t0 behind.
    EXPECT_EQ(order.join(QLatin1Char(' ')), QStringLiteral("t9 t3 t1 t2 t0"));
    ASSERT_EQ(model->tasks().size(), 5u);
    // Index 2 is t1, ticked by its change without moving.
    EXPECT_TRUE(model->tasks()[2].completed);
}

// Lets a test go on while a pass is running and see its end in the flag. The account is taken by
// value and so lives in the coroutine's own frame; the model and the flag are references and must
// outlive the task. If the pass throws, the flag stays false.
static QCoro::Task<void> reconciled(MacAppModel& model, QString account, bool& done)
{
    auto reconciling = model.reconcileLiveUpdates({QStringLiteral("task")}, model.artifactSessionGeneration(), account, {});
    co_await std::move(reconciling);
    done = true;
}

// A page the service read before a tick carries the task as it was: the
// tick stays shown.
TEST_F(LiveSyncReconcileTest, APageReadBeforeATickKeepsTheTick)
{
    // The ticked and the open version have equal dates, so updatedAt cannot tell which is newer;
    // the model has to go by the order of its own writes and reads.
    const auto taskJSON = [](bool completed) {
        return Json{{"taskId", "t1"}, {"title", "Book the crane"}, {"completed", completed},
                    {"createdAt", "2026-01-02T00:00:00Z"}, {"updatedAt", "2026-01-02T00:00:00Z"}};
    };
    model->acceptTaskList({KestraneFoundation::decodeJSON<KestraneMac::KestraneTask>(taskJSON(false))}, model->taskWriteMark());
    const Json changes = Json::array({Json{{"resource", "task"}, {"entityId", "t1"}, {"revision", "1"}, {"data", taskJSON(false)}}});
    const Json body{{"contractVersion", 2}, {"mode", "incremental"}, {"highWaterRevision", "1"},
                    {"changes", changes},   {"nextCursor", "c1"},   {"hasMore", false}};
    // The body is fixed here with the task still open, and it is held back so that the tick can be
    // finished first.
    server.on("GET", QStringLiteral("/api/v4/mobile/sync/changes"),
              ScriptedResponse::json(200, KestraneFoundation::serializeJSON(body)).heldUntilReleased());
    server.on("PATCH", QStringLiteral("/api/v3/tasks/t1"),
              ScriptedResponse::json(200, KestraneFoundation::serializeJSON(Json{{"task", taskJSON(true)}})));

    bool synced = false;
    auto syncing = reconciled(*model, account, synced);
    // The page must have been asked for before the tick begins. Otherwise the read would be the
    // later of the two and the model would be right to believe it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests("GET", QStringLiteral("/api/v4/mobile/sync/changes")).isEmpty(); },
                                10000));
    // Runs to its end, the PATCH answer included, so no write is pending when the page is
    // released. The tick has to survive as a finished write.
    run(model->toggleTask(model->tasks().front()));
    ASSERT_TRUE(model->tasks().front().completed);
    server.releaseHeld();
    ASSERT_TRUE(QTest::qWaitFor([&] { return synced; }, 10000));
    ASSERT_EQ(model->tasks().size(), 1u);
    EXPECT_TRUE(model->tasks().front().completed) << "the older page does not untick the task";
}

TEST_F(LiveSyncReconcileTest, TheClientBuildsThePushRequestAndReadsTheReadiness)
{
    const KestraneMac::APIRequest request = run(client.appUpdateRequest(false));
    EXPECT_EQ(request.url.path(), QStringLiteral("/api/v4/events"));
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.header("Accept"), QByteArray("text/event-stream"));
    // A missing header becomes an empty value here, which fails the prefix check instead of
    // reading an empty optional.
    EXPECT_TRUE(request.header("Authorization").value_or(QByteArray()).startsWith("Bearer "));
    EXPECT_FALSE(request.header("Cache-Control"));
    EXPECT_FALSE(request.header("Last-Event-ID"));
    EXPECT_EQ(request.timeout, std::chrono::seconds(45));

    // The extra "other" key shows that fields the client does not know are passed over.
    server.on("GET", QStringLiteral("/api/v4/mobile/sync/readiness"),
              ScriptedResponse::json(200, R"({"ready":false,"retryAfterSeconds":30,"other":1})"));
    const KestraneMac::LiveSyncReadiness readiness = run(client.liveSyncReadiness());
    EXPECT_FALSE(readiness.ready);
    EXPECT_EQ(readiness.retryAfterSeconds, 30);

    // Without a session a refreshed request is not built at all.
    KestraneMacTests::clearTestKeychain(*store);
    // The refusal comes before any traffic: the refresh endpoint, checked next, has not been
    // called.
    EXPECT_EQ(apiError([&] { run(client.appUpdateRequest(true)); }).kind(), KestraneAPIError::Kind::missingAuthToken);
    EXPECT_TRUE(server.requests("POST", QStringLiteral("/api/auth/refresh")).isEmpty());
}
