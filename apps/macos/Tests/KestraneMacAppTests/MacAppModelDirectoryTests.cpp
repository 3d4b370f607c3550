// Notes opened from the assistant and from search, and the organization
// directory, against a scripted service on loopback.
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/QueuedEvents.h>

#include <QNetworkReply>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using KestraneMac::Artifact;
using KestraneMac::ArtifactFilter;
using KestraneMac::DesktopDestination;
using KestraneMac::MacAppModel;
using KestraneTestSupport::runTask;
using KestraneTestSupport::ScriptedResponse;
using MacAppModelTestSupport::modelArtifact;

// Wraps an artifact in the detail response type and encodes it as a 200 answer, so a test scripts
// the route from the same struct it later compares with. A non-zero delayMs keeps the answer back,
// which lets two lookups overlap.
ScriptedResponse directoryTestDetail(const Artifact& artifact, int delayMs = 0)
{
    KestraneMac::ArtifactDetailResponse detail;
    detail.artifact = artifact;
    return ScriptedResponse::json(200, KestraneFoundation::encodeJSONBytes(detail)).withDelay(delayMs);
}

// Keeps the order of the list, so one comparison checks which notes are present, their order and
// that none appears twice.
QStringList directoryTestIDs(const std::vector<Artifact>& artifacts)
{
    QStringList ids;
    for (const Artifact& artifact : artifacts)
        ids << artifact.artifactId;
    return ids;
}

// Each test begins signed in to account-a with two cached notes, n1 before n2, and with no alerts
// or requests recorded. Tests then script the routes they need on the server.
class MacAppModelDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Filled before sign-in, because the notes the model shows afterwards come from this
        // cache. The lists are kept per account, so these two belong to account-a alone.
        harness.cache->lists[QStringLiteral("account-a")] = {modelArtifact("n1", "note", "2026-01-02T00:00:00Z"),
                                                             modelArtifact("n2", "note", "2026-01-01T00:00:00Z")};
        signIn(QStringLiteral("account-a"));
    }

    MacAppModel& model() { return *harness.model; }
    // The ASSERT macros return from the function they stand in, so a failure here ends this helper
    // and not the test that called it. A test may call it again after signOut.
    void signIn(const QString& account)
    {
        // Requests already under way are a test's own, not start-up's.
        const QList<QNetworkReply*> earlier = harness.network.findChildren<QNetworkReply*>();
        harness.storeSession(account);
        runTask(model().bootstrap());
        ASSERT_TRUE(model().isAuthenticated());
        // Start-up's own refresh against routes this service does not script:
        // every request of it has come back and what it queued has run.
        ASSERT_TRUE(harness.waitUntil([&] { return !model().isRefreshing(); }));
        // Passes once each reply still owned by the network object was there before this sign-in.
        // With a held reply R from the test and a start-up reply S, {R, S} keeps waiting and {R}
        // passes. An empty list passes at once.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<QNetworkReply*> open = harness.network.findChildren<QNetworkReply*>();
                return std::all_of(open.begin(), open.end(), [&](QNetworkReply* reply) { return earlier.contains(reply); });
            },
            10000));
        ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
        // Start-up may have raised alerts, so both the model's current one and the harness's
        // record are emptied. This has to follow the waits above, or a late start-up failure would
        // be counted as the test's own.
        model().setAlertMessage(std::nullopt);
        harness.alerts.clear();
        server.clearRequests();
    }
    // Runs the logout to its end, so whatever a test releases afterwards arrives with the session
    // already over.
    void signOut()
    {
        runTask(model().logout());
        ASSERT_FALSE(model().isAuthenticated());
    }
    // Counts GETs since the last clearRequests. Tests wait for 1 to be sure a request has reached
    // the server before they sign out, and expect 0 where nothing may be sent.
    int requestsTo(const QString& path) { return int(server.requests("GET", path).size()); }

    // Declared before the harness, whose initializer reads baseURL(). Members are built in this
    // order and destroyed in reverse, so the server also outlives the harness.
    KestraneTestSupport::LoopbackHTTPServer server;
    MacAppModelTestSupport::ModelHarness harness{server.baseURL()};
};

TEST_F(MacAppModelDirectoryTest, TheLastNoteAskedForFromTheAssistantWinsAndShowsInTheFeed)
{
    Artifact first = modelArtifact("a1", "note", "2026-02-01T00:00:00Z");
    Artifact second = modelArtifact("n2", "note", "2026-01-01T00:00:00Z");
    second.title = QStringLiteral("Fresh copy");
    // The first lookup answers after 400 ms and the second after 50 ms. If the first were not
    // dropped, a1 would arrive last and take the selection from n2.
    server.on("GET", QStringLiteral("/api/v3/artifacts/a1"), directoryTestDetail(first, 400));
    server.on("GET", QStringLiteral("/api/v3/artifacts/n2"), directoryTestDetail(second, 50));
    // Starts away from the feed and from the all filter, so the checks at the end show that
    // opening the note changed both.
    model().setDestination(DesktopDestination::tasks);
    model().setArtifactFilter(ArtifactFilter::calls);

    model().openAssistantArtifact(QStringLiteral("a1"));
    // The next open puts its own task in this member, so the first one is kept here to be waited
    // for.
    const auto replaced = model().assistantArtifactTask;
    model().openAssistantArtifact(QStringLiteral("n2"));
    ASSERT_TRUE(harness.waitUntil([&] { return model().selectedItemID() == QStringLiteral("n2"); }));
    // Without this wait the checks could pass simply because the slower lookup had not ended yet.
    ASSERT_TRUE(harness.waitUntil([&] { return replaced->isFinished(); }));
    // The note already listed moved to the front as the fetched copy; the
    // cancelled lookup added nothing.
    EXPECT_EQ(directoryTestIDs(model().artifacts()), (QStringList{QStringLiteral("n2"), QStringLiteral("n1")}));
    // The cached and the fetched note share the id n2, so the title is what tells them apart.
    EXPECT_EQ(model().artifacts().front().title, QStringLiteral("Fresh copy"));
    EXPECT_EQ(model().selectedItemID(), QStringLiteral("n2"));
    EXPECT_EQ(model().destination(), DesktopDestination::feed);
    EXPECT_EQ(model().artifactFilter(), ArtifactFilter::all);
    EXPECT_FALSE(model().isLiveCaptureSelected());
    EXPECT_TRUE(harness.alerts.isEmpty());
    // The replaced lookup has ended by now and must not have emptied the member, which belongs to
    // its successor.
    ASSERT_TRUE(model().assistantArtifactTask);
}

TEST_F(MacAppModelDirectoryTest, AnAssistantLookupFailureIsAnAlertOnlyWhileItsSessionLasts)
{
    server.on("GET", QStringLiteral("/api/v3/artifacts/gone"),
              ScriptedResponse::json(404, R"({"message":"Artifact not found."})"));
    model().openAssistantArtifact(QStringLiteral("gone"));
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.alerts.isEmpty(); }));
    // The alert text is the message field of the 404 body, and it is raised once.
    EXPECT_EQ(harness.alerts, QStringList{QStringLiteral("Artifact not found.")});
    EXPECT_TRUE(model().isAuthenticated());
    EXPECT_EQ(directoryTestIDs(model().artifacts()), (QStringList{QStringLiteral("n1"), QStringLiteral("n2")}));

    // Answers, good or bad, that arrive once the session ended change nothing,
    // even when the same user is back meanwhile.
    harness.alerts.clear();
    // Each answer is held until the next session has begun.
    server.on("GET", QStringLiteral("/api/v3/artifacts/late"),
              directoryTestDetail(modelArtifact("late", "note", "2026-03-01T00:00:00Z")).heldUntilReleased());
    server.on("GET", QStringLiteral("/api/v3/artifacts/lost"),
              ScriptedResponse::json(404, R"({"message":"Artifact not found."})").heldUntilReleased());
    model().openAssistantArtifact(QStringLiteral("late"));
    // Sign-out empties the member, so the task is kept here to wait for its end.
    const auto late = model().assistantArtifactTask;
    ASSERT_TRUE(harness.waitUntil([&] { return requestsTo(QStringLiteral("/api/v3/artifacts/late")) == 1; }));
    signOut();
    EXPECT_FALSE(model().assistantArtifactTask);
    // The same account signs in again, so comparing account ids would not be enough to turn the
    // old answer away. The lookup has to be tied to the session it began in.
    signIn(QStringLiteral("account-a"));
    server.releaseHeld();
    ASSERT_TRUE(harness.waitUntil([&] { return late->isFinished(); }));
    EXPECT_FALSE(directoryTestIDs(model().artifacts()).contains(QStringLiteral("late")));
    EXPECT_NE(model().selectedItemID(), QStringLiteral("late"));

    // The failing case differs in timing: its answer is released while nobody is signed in. The
    // alerts were last emptied by signIn, so the check below covers the sign-out as well.
    model().openAssistantArtifact(QStringLiteral("lost"));
    const auto lost = model().assistantArtifactTask;
    ASSERT_TRUE(harness.waitUntil([&] { return requestsTo(QStringLiteral("/api/v3/artifacts/lost")) == 1; }));
    signOut();
    server.releaseHeld();
    ASSERT_TRUE(harness.waitUntil([&] { return lost->isFinished(); }));
    EXPECT_TRUE(harness.alerts.isEmpty());
    EXPECT_TRUE(model().artifacts().empty());
}

TEST_F(MacAppModelDirectoryTest, ASearchedNoteGoesFirstAndIsSelectedWhereTheUserIs)
{
    model().setDestination(DesktopDestination::projects);
    model().setArtifactFilter(ArtifactFilter::captures);
    Artifact found = modelArtifact("n2", "note", "2026-01-01T00:00:00Z");
    found.title = QStringLiteral("Searched copy");
    // The whole artifact is passed in, so nothing is fetched and the result can be checked right
    // after the call. Unlike opening from the assistant, this leaves destination and filter as
    // they were.
    model().selectQueriedArtifact(found);
    EXPECT_EQ(directoryTestIDs(model().artifacts()), (QStringList{QStringLiteral("n2"), QStringLiteral("n1")}));
    EXPECT_EQ(model().artifacts().front().title, QStringLiteral("Searched copy"));
    EXPECT_EQ(model().selectedItemID(), QStringLiteral("n2"));
    EXPECT_FALSE(model().isLiveCaptureSelected());
    EXPECT_EQ(model().destination(), DesktopDestination::projects);
    EXPECT_EQ(model().artifactFilter(), ArtifactFilter::captures);

    signOut();
    // With no session the call is ignored: x is neither listed nor selected.
    model().selectQueriedArtifact(modelArtifact("x", "note", "2026-01-01T00:00:00Z"));
    EXPECT_TRUE(model().artifacts().empty());
    EXPECT_FALSE(model().selectedItemID());
}

TEST_F(MacAppModelDirectoryTest, TheDirectoryLoadsOnceAtATimeAndAFailureKeepsThePeople)
{
    const QString path = QStringLiteral("/api/v3/users/directory");
    // The 200 ms delay keeps the first load under way while the second is asked for.
    server.on("GET", path,
              ScriptedResponse::json(200, R"({"users":[{"userId":"u1","name":"Ann","email":"ann@example.com"},)"
                                          R"({"userId":"u2","name":"Bo","email":"bo@example.com"}],"totalCount":2})")
                  .withDelay(200));
    auto first = model().loadOrganizationDirectory();
    // The flag is already up when the call returns, before the task is handed to runTask.
    EXPECT_TRUE(model().isLoadingDirectory());
    // The overlapping call completes without a request of its own, which the count of 1 below
    // confirms.
    runTask(model().loadOrganizationDirectory());
    runTask(std::move(first));
    EXPECT_FALSE(model().isLoadingDirectory());
    ASSERT_EQ(requestsTo(path), 1);
    // The raw target would show a query string, so this also checks that none is added.
    EXPECT_EQ(server.requests("GET", path)[0].rawTarget, "/api/v3/users/directory");
    ASSERT_EQ(model().directoryUsers().size(), 2u);
    EXPECT_EQ(model().directoryUsers()[1].name, QStringLiteral("Bo"));

    // Scripting the same path again replaces its answer for later requests.
    server.on("GET", path, ScriptedResponse::json(500, R"({"message":"Directory unavailable."})"));
    runTask(model().loadOrganizationDirectory());
    EXPECT_EQ(harness.alerts, QStringList{QStringLiteral("Directory unavailable.")});
    // Both people from the earlier load are still listed after the 500, and the error does not end
    // the session.
    EXPECT_EQ(model().directoryUsers().size(), 2u);
    EXPECT_TRUE(model().isAuthenticated());
    EXPECT_FALSE(model().isLoadingDirectory());

    // The people of an ended session do not come back after sign-out.
    harness.alerts.clear();
    server.on("GET", path,
              ScriptedResponse::json(200, R"({"users":[{"userId":"u1","name":"Ann","email":"ann@example.com"}],)"
                                          R"("totalCount":1})")
                  .heldUntilReleased());
    // Two loads have been recorded by now. Without clearing, the third would bring the count to 3
    // and the wait for 1 would never pass.
    server.clearRequests();
    auto late = model().loadOrganizationDirectory();
    ASSERT_TRUE(harness.waitUntil([&] { return requestsTo(path) == 1; }));
    signOut();
    server.releaseHeld();
    runTask(std::move(late));
    // Sign-out drops the two people already listed, and the late answer must not put Ann back.
    EXPECT_TRUE(model().directoryUsers().empty());
    EXPECT_FALSE(model().isLoadingDirectory());
    EXPECT_TRUE(harness.alerts.isEmpty());

    // Signed out: nothing is asked.
    server.clearRequests();
    runTask(model().loadOrganizationDirectory());
    EXPECT_EQ(requestsTo(path), 0);
}

TEST_F(MacAppModelDirectoryTest, SignOutEndsTheLoadingStateAndTheNextSessionLoadsAtOnce)
{
    const QString path = QStringLiteral("/api/v3/users/directory");
    server.on("GET", path,
              ScriptedResponse::json(200, R"({"users":[{"userId":"u1","name":"Ann","email":"ann@example.com"}],)"
                                          R"("totalCount":1})")
                  .heldUntilReleased());
    server.clearRequests();
    auto late = model().loadOrganizationDirectory();
    ASSERT_TRUE(harness.waitUntil([&] { return requestsTo(path) == 1; }));
    signOut();
    // The answer is still held here, so it is the sign-out itself that lowers the flag.
    EXPECT_FALSE(model().isLoadingDirectory());

    // The next session's load is not refused for the old one, and the old one
    // ending does not end it: the old answer goes out, the new one is held.
    // Signed in by hand: the old request is still out, on purpose.
    harness.storeSession(QStringLiteral("account-b"));
    runTask(model().bootstrap());
    ASSERT_TRUE(model().isAuthenticated());
    ASSERT_TRUE(harness.waitUntil([&] { return !model().isRefreshing(); }));
    server.clearRequests();
    // Released before the new answer is scripted, so this lets out the old one alone and the new
    // one stays held until the second release.
    server.releaseHeld();
    server.on("GET", path,
              ScriptedResponse::json(200, R"({"users":[{"userId":"u2","name":"Bo","email":"bo@example.com"}],)"
                                          R"("totalCount":1})")
                  .heldUntilReleased());
    auto next = model().loadOrganizationDirectory();
    EXPECT_TRUE(model().isLoadingDirectory());
    // Shows that the old load is still unfinished when the new one starts. Otherwise running it to
    // its end below would not test the overlap.
    ASSERT_FALSE(late.isReady());
    runTask(std::move(late));
    // The flag now belongs to the new load, so the old one must end without lowering it or storing
    // Ann.
    EXPECT_TRUE(model().isLoadingDirectory());
    EXPECT_TRUE(model().directoryUsers().empty());
    ASSERT_TRUE(harness.waitUntil([&] { return requestsTo(path) == 1; }));
    server.releaseHeld();
    runTask(std::move(next));
    EXPECT_EQ(requestsTo(path), 1);
    EXPECT_FALSE(model().isLoadingDirectory());
    // The list holds Bo alone, so nothing from the first account's answer was merged in.
    ASSERT_EQ(model().directoryUsers().size(), 1u);
    EXPECT_EQ(model().directoryUsers()[0].name, QStringLiteral("Bo"));
}

} // namespace

namespace {

// The same operations against the local service's own notes and directory.
TEST(MacAppModelDirectoryServiceTest, OpensStoredNotesAndListsTheOrganization)
{
    // Declared before the service that keeps its data there, so the folder is removed after the
    // service is gone.
    KestraneTestSupport::TemporaryFolder data;
    auto service = KestraneMacTests::localService(data.path());
    ASSERT_TRUE(service->start());
    MacAppModelTestSupport::ModelHarness harness(service->url());
    MacAppModel& model = *harness.model;
    runTask(model.login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
    ASSERT_TRUE(model.isAuthenticated());

    const KestraneFoundation::Json body{{"type", "note"},          {"source", "desktop_capture"},
                                        {"title", "Site visit"},   {"content", "Site notes"},
                                        {"tags", KestraneFoundation::Json::array()}, {"shouldSaveRecording", true},
                                        {"titleSource", "user"},   {"deferProcessing", true}};
    // The note is created through the API client and not through the model, so opening it by id
    // exercises the lookup against the service.
    const QByteArray created = runTask(harness.api->requestData(
        QStringLiteral("/api/v3/artifacts"), "POST", KestraneFoundation::serializeJSON(body), KestraneMac::APIRequestOptions()));
    // The service picks the id, so it is read from the answer.
    const QString id =
        QString::fromStdString(KestraneFoundation::parseJSON(created)["artifact"]["artifactId"].get<std::string>());
    // A filter other than all, so the later check shows that opening the note reset it.
    model.setArtifactFilter(ArtifactFilter::photos);
    // Emptied so that the wait for an alert further down cannot be met by one raised during login.
    harness.alerts.clear();

    model.openAssistantArtifact(id);
    ASSERT_TRUE(harness.waitUntil([&] { return model.selectedItemID() == id; }));
    EXPECT_EQ(model.artifacts().front().artifactId, id);
    EXPECT_EQ(model.artifacts().front().title, QStringLiteral("Site visit"));
    EXPECT_EQ(model.artifactFilter(), ArtifactFilter::all);

    // An unknown id raises an alert, while the session and the note selected before stay in place.
    model.openAssistantArtifact(QStringLiteral("no-such-note"));
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.alerts.isEmpty(); }));
    EXPECT_TRUE(model.isAuthenticated());
    EXPECT_EQ(model.selectedItemID(), id);

    runTask(model.loadOrganizationDirectory());
    QStringList names;
    for (const auto& user : model.directoryUsers())
        names << user.name;
    // Checks for one known member and not for the full list, and prints the names received if that
    // member is absent.
    EXPECT_TRUE(names.contains(QStringLiteral("Dana Whitfield"))) << names.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(model.isLoadingDirectory());
}

} // namespace
