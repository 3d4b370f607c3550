// The application model against the built local service: refresh, notes list,
// selected detail, share links and the whole session from restore to sign-out.
#include <KestraneMacTestSupport/GoogleSignInTestSupport.h>
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include "MacAppModelServiceFixture.h"

#include <KestraneMac/Models/ArtifactSharing.h>
#include <KestraneMac/Networking/GoogleSSO.h>
#include <KestraneMac/Networking/WebAuthenticationSession.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/QueuedEvents.h>

#include <gtest/gtest.h>

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using KestraneFoundation::Json;
using KestraneMac::Artifact;
using KestraneMac::MacAppModel;
using KestraneTestSupport::runTask;
using MacAppModelTestSupport::ModelHarness;

namespace {

// Adds nothing of its own: the harness, the running service and the sign-in helpers all come from
// the base, so state shared between these tests and their helpers has to be looked up there.
class MacAppModelServiceTest : public MacAppModelTestSupport::ModelServiceFixture {};

QStringList serviceTestTitles(const std::vector<KestraneMac::KestraneTask>& tasks)
{
    // Titles keep the order of the list and any duplicates, so comparing two results checks the
    // sequence of the tasks as well as which tasks are there.
    QStringList titles;
    for (const auto& task : tasks)
        titles << task.title;
    return titles;
}

} // namespace

TEST_F(MacAppModelServiceTest, APasswordSignInRefreshesEverythingTheWindowShows)
{
    // With no stored session the start-up must end signed out. That is the starting point of this
    // test, so a failure here stops it before the sign-in.
    runTask(model().bootstrap());
    ASSERT_FALSE(model().isAuthenticated());
    signIn();
    const QString note = createNote(QStringLiteral("Walk-through"));
    addTask(QStringLiteral("Order rebar"));
    // The names are created out of order, and mix case and digits on purpose. A plain character
    // comparison would put "Site 10" before "site 2", because 'S' sorts before 's' and '1' before
    // '2'. The expected order further down needs a comparison that ignores case and reads digits
    // as numbers.
    for (const char* name : {"Site 10", "site 2", "Alpha"})
        runTask(api().createProject(QString::fromLatin1(name), std::nullopt));
    model().setSelectedProjectID(QStringLiteral("no-such-project"));

    // One refresh has to change the flag exactly twice, once up and once down. A count of 1 would
    // mean that it got stuck, and 4 that it flickered between the steps.
    QSignalSpy refreshing(&model(), SIGNAL(isRefreshingChanged()));
    runTask(model().refresh());
    EXPECT_EQ(refreshing.count(), 2);
    EXPECT_FALSE(model().isRefreshing());
    // The expected list is read straight from the service, so the test does not depend on which
    // tasks the account already has. The next check then makes sure that the task added here is
    // among them.
    EXPECT_EQ(serviceTestTitles(model().tasks()), serviceTestTitles(runTask(api().listTasks(std::nullopt))));
    EXPECT_TRUE(serviceTestTitles(model().tasks()).contains(QStringLiteral("Order rebar")));
    // Picks the three projects made above out of whatever else the service lists. The loop keeps
    // the model's order, so the comparison still checks the sorting.
    QStringList names;
    for (const auto& project : model().projects()) {
        if (project.name.contains(QLatin1String("site"), Qt::CaseInsensitive) || project.name == QLatin1String("Alpha"))
            names << project.name;
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("site 2"), QStringLiteral("Site 10")}));
    // The id selected before the refresh matches no project, so the model has to fall back to the
    // first one in its sorted list instead of keeping a selection that points nowhere.
    EXPECT_EQ(model().selectedProjectID(), model().projects().front().projectId);
    ASSERT_EQ(model().artifacts().size(), 1u);
    EXPECT_EQ(model().selectedItemID(), note);
    EXPECT_FALSE(model().artifactReadStatus());
    // The list went to the account's read cache.
    EXPECT_EQ(harness->cache->lists[*model().artifactAccountID()].size(), 1u);
}

TEST_F(MacAppModelServiceTest, ASecondSignInWhileOneRunsIsRefused)
{
    // The gate keeps the first sign-in from finishing, which leaves time to try two more while it
    // is still under way.
    harness->log->hold(QStringLiteral("sync.full"));
    bool firstDone = false;
    auto first = started([&] { return model().login(username(), service->initialPassword()); }, firstDone);
    EXPECT_TRUE(model().isSigningIn());
    bool secondDone = false;
    // Both ways of signing in are tried, Google and password, because either must be turned away
    // while the other is running. The code and verifier are never meant to be exchanged.
    auto second = started([&] { return model().loginWithGoogle(QStringLiteral("code"), QStringLiteral("verifier")); },
                          secondDone);
    auto third = started([&] { return model().login(username(), service->initialPassword()); }, secondDone);
    // There is no wait before this check: a refused sign-in has to end within the call, without a
    // trip through the event loop.
    EXPECT_TRUE(secondDone);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->log->isWaiting(QStringLiteral("sync.full")); }));
    harness->log->release(QStringLiteral("sync.full"));
    ASSERT_TRUE(harness->waitUntil([&] { return firstDone; }));
    EXPECT_FALSE(model().isSigningIn());
    // One start of the collaborators and generation 1 together show that a single session was
    // opened, although three sign-ins were asked for.
    EXPECT_EQ(harness->log->events.count(QStringLiteral("meeting.start")), 1);
    EXPECT_EQ(model().artifactSessionGeneration(), 1);
}

TEST_F(MacAppModelServiceTest, AFailedSignInShowsTheServiceTextAndStaysSignedOut)
{
    // A wrong password must leave no trace of a session: the progress flag goes down again, the
    // alert carries the service's own wording, and no collaborator is started.
    runTask(model().login(username(), QStringLiteral("wrong")));
    EXPECT_FALSE(model().isAuthenticated());
    EXPECT_FALSE(model().isSigningIn());
    EXPECT_EQ(model().alertMessage(), QStringLiteral("Incorrect username or password."));
    EXPECT_FALSE(harness->log->events.contains(QStringLiteral("meeting.start")));
}

TEST_F(MacAppModelServiceTest, IsRefreshingStaysUpUntilTheLastRefreshEnds)
{
    signIn();
    harness->log->hold(QStringLiteral("sync.full"));
    // Keeps a handle on the first gate, because the second hold below uses the same name. Through
    // this handle the first refresh can be let go while the second one stays stopped.
    const auto firstGate = harness->log->gates[QStringLiteral("sync.full")];
    bool firstDone = false;
    auto first = started([&] { return model().refresh(); }, firstDone);
    harness->log->hold(QStringLiteral("sync.full"));
    bool secondDone = false;
    auto second = started([&] { return model().refresh(); }, secondDone);
    // Lets the older refresh end first. If the flag were a simple on/off value, the end of this
    // refresh would lower it while the other is still running; it has to stay up until both are
    // done.
    firstGate->release();
    ASSERT_TRUE(harness->waitUntil([&] { return firstDone; }));
    EXPECT_TRUE(model().isRefreshing());
    harness->log->release(QStringLiteral("sync.full"));
    ASSERT_TRUE(harness->waitUntil([&] { return secondDone; }));
    EXPECT_FALSE(model().isRefreshing());
}

TEST_F(MacAppModelServiceTest, ASignOutDuringARefreshKeepsItsAnswersOutOfTheNextSession)
{
    // The sign-out is tried at three different points of a refresh, since an answer of the old
    // session could slip through after any of these waits.
    for (const QString& wait : {QStringLiteral("sync.full"), QStringLiteral("phone.profile"),
                               QStringLiteral("assistant.capabilities")}) {
        SCOPED_TRACE(wait.toStdString());
        // Each round gets a new model and harness, but the service runs on and keeps its tasks.
        // With N tasks at the start, tasksBefore is N+1, N+4 and N+7 in the three rounds, which is
        // why it is measured and not written down as a number.
        harness = std::make_unique<ModelHarness>(service->url());
        signIn();
        addTask(QStringLiteral("Before ") + wait);
        runTask(api().createProject(QStringLiteral("Before ") + wait, std::nullopt));
        const std::size_t tasksBefore = runTask(api().listTasks(std::nullopt)).size();

        harness->log->hold(wait);
        bool oldDone = false;
        auto old = started([&] { return model().refresh(); }, oldDone);
        // The refresh has to be standing at the gate before the sign-out. Otherwise the sign-out
        // could come too early or too late to interrupt it at the intended point.
        ASSERT_TRUE(harness->waitUntil([&] { return harness->log->isWaiting(wait); }));
        runTask(model().logout());

        // What the old refresh read is now out of date.
        addTask(QStringLiteral("After ") + wait);
        runTask(harness->api->login(username(), service->initialPassword()));
        addTask(QStringLiteral("After ") + wait);
        // Every task list the model shows from here on is recorded by its size. The connection is
        // made after the sign-out, so the emptied list of the old session is not counted.
        std::vector<std::size_t> taskCounts;
        QObject::connect(&model(), &MacAppModel::tasksChanged, &model(),
                         [&] { taskCounts.push_back(model().tasks().size()); });
        bool newDone = false;
        auto fresh = started([&] { return model().login(username(), service->initialPassword()); }, newDone);
        // Opened only after the new sign-in has begun, so the old refresh wakes up while a session
        // of the same account is starting. Comparing accounts would not tell the two apart.
        harness->log->release(wait);
        ASSERT_TRUE(harness->waitUntil([&] { return oldDone && newDone; }));
        // A list read by the old refresh holds at most tasksBefore entries, while the new session
        // sees two more. Looking at each recorded size also catches a stale list that was shown
        // briefly and then replaced.
        for (const std::size_t count : taskCounts)
            EXPECT_GT(count, tasksBefore) << "a task list of the ended session was shown";
        EXPECT_EQ(model().tasks().size(), tasksBefore + 2);
        EXPECT_FALSE(model().isRefreshing());
        // Signing in, signing out and signing in again each raise the generation by one: 1, 2, 3.
        EXPECT_EQ(model().artifactSessionGeneration(), 3);
    }
}

TEST_F(MacAppModelServiceTest, AFailedListRefreshWithNoNotesRaisesTheAlert)
{
    signIn();
    model().setAlertMessage(std::nullopt);
    inject(Json{{"method", "GET"}, {"path", "/api/v3/artifacts"}, {"status", 500}, {"count", 1}});
    runTask(model().refresh());
    // No note was created, so there is no older list left to show. The failure therefore appears
    // as an alert as well as in the status line.
    EXPECT_EQ(model().artifactReadStatus(), QStringLiteral("Couldn’t refresh notes"));
    EXPECT_EQ(model().alertMessage(), QStringLiteral("Couldn’t refresh notes. Kestrane will retry automatically."));

    // A failing poll (errors not surfaced) only sets the status.
    model().setAlertMessage(std::nullopt);
    const auto operations = model().artifactSyncOperations();
    operations.handleError(std::make_exception_ptr(KestraneMac::KestraneAPIError::networkUnavailable()), false);
    EXPECT_FALSE(model().alertMessage());
}

TEST_F(MacAppModelServiceTest, ListsMergeAndReplaceWithTheirSelectionRules)
{
    signIn();
    // The notes differ only in id and updatedAt and share the same date, so the order seen below
    // comes from the way the lists are merged and not from the dates.
    const auto note = [](const char* id, const char* updated) {
        Artifact artifact = MacAppModelTestSupport::modelArtifact(QString::fromLatin1(id), QStringLiteral("note"),
                                                                  QStringLiteral("2026-01-01T00:00:00Z"));
        artifact.updatedAt = QString::fromLatin1(updated);
        return artifact;
    };
    const auto ids = [&] {
        QStringList list;
        for (const auto& a : model().artifacts())
            list << a.artifactId;
        return list;
    };
    // Calls the list operations directly, without the service, so the test decides exactly which
    // page arrives and in which order.
    const auto operations = model().artifactSyncOperations();
    runTask(operations.applyFull({note("a", "1"), note("b", "1"), note("c", "1"), note("d", "1"), note("e", "1")}));
    // A latest page goes to the front in its own order, and the notes it does not mention follow
    // in their old order. From a b c d e and the page x c a comes x c a b d e, without listing c
    // or a twice.
    runTask(operations.applyLatest({note("x", "1"), note("c", "2"), note("a", "1")}));
    EXPECT_EQ(ids(), (QStringList{"x", "c", "a", "b", "d", "e"}));
    // An empty latest page says nothing about older notes, so all six stay. A full list is
    // different: it replaces what was there, as the later steps show.
    runTask(operations.applyLatest({}));
    EXPECT_EQ(ids().size(), 6);

    // A latest page never moves the selection; a full list does when the note is gone.
    model().setSelectedItemID(QStringLiteral("b"));
    runTask(operations.applyLatest({note("y", "1")}));
    EXPECT_EQ(model().selectedItemID(), QStringLiteral("b"));
    runTask(operations.applyFull({note("a", "1"), note("c", "2")}));
    // The selection falls back to the first entry of listItems(), the list the window shows, which
    // can also contain captures that are still queued.
    EXPECT_EQ(model().selectedItemID(), model().listItems().front().id());

    // A changed updatedAt of the selected note reloads its detail once.
    model().setSelectedItemID(QStringLiteral("a"));
    // A detail load asks the cache first, so counting these cache reads counts the loads.
    const auto loads = [&] { return harness->log->events.count(QStringLiteral("cache.detail")); };
    const qsizetype before = loads();
    runTask(operations.applyFull({note("a", "2"), note("c", "2")}));
    // The reload starts on its own after applyFull has returned, so it has to be waited for and
    // cannot be checked at once.
    ASSERT_TRUE(harness->waitUntil([&] { return loads() == before + 1; }));
    runTask(operations.applyFull({note("a", "2"), note("c", "3")}));
    // Here c changes from 2 to 3 while a, the selected note, stays at 2, so nothing may load.
    // Queued events are run first, because a reload that was merely waiting its turn would
    // otherwise go unnoticed.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(loads(), before + 1);

    // An identical list still goes to the cache and clears the status.
    model().setArtifactReadStatus(QStringLiteral("Couldn’t refresh notes"));
    const qsizetype saves = harness->log->events.count(QStringLiteral("cache.saveArtifacts"));
    runTask(operations.applyFull({note("a", "2"), note("c", "3")}));
    EXPECT_EQ(harness->log->events.count(QStringLiteral("cache.saveArtifacts")), saves + 1);
    EXPECT_FALSE(model().artifactReadStatus());
}

TEST_F(MacAppModelServiceTest, DetailShowsTheCachedCopyFirstThenTheServiceAnswer)
{
    signIn();
    const QString id = createNote(QStringLiteral("Fresh title"));
    addTask(QStringLiteral("Fresh task"), id);
    runTask(model().refresh());
    const QString account = *model().artifactAccountID();
    // The cached copy is the real note with another title and another task. The title on screen
    // then tells whether the cache or the service supplied it.
    KestraneMac::CachedArtifactDetail cached;
    cached.response.artifact = model().artifacts().front();
    cached.response.artifact.title = QStringLiteral("Cached title");
    cached.tasks.resize(1);
    cached.tasks[0].title = QStringLiteral("Cached task");
    harness->cache->details[{account, id}] = cached;
    // Clears the screen first, so that the cached title can only get there through the load under
    // test.
    model().setSelectedDetail(std::nullopt);
    model().setSelectedItemID(id);

    hold(QStringLiteral("GET"), QStringLiteral("/api/v3/artifacts/") + id);
    bool done = false;
    auto loading = started([&] { return model().loadSelectedDetail(); }, done);
    // The second condition ends the wait as soon as the load finishes without having shown the
    // cached copy. The assertion after it then fails straight away instead of running into the
    // time limit.
    ASSERT_TRUE(harness->waitUntil([&] { return model().isSelectedDetailCached() || done; }));
    ASSERT_FALSE(done);
    EXPECT_EQ(model().selectedDetail()->artifact.title, QStringLiteral("Cached title"));
    // The request is still held at this point, yet the loading flag is already down: with a cached
    // copy on screen there is no spinner to show.
    EXPECT_FALSE(model().isLoadingDetail());
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return done; }));
    EXPECT_EQ(model().selectedDetail()->artifact.title, QStringLiteral("Fresh title"));
    EXPECT_EQ(serviceTestTitles(model().selectedDetailTasks()), QStringList{QStringLiteral("Fresh task")});
    EXPECT_FALSE(model().isSelectedDetailCached());
    // The key needs a name because a macro argument is split at commas inside braces and square
    // brackets. Only round brackets protect a comma, which is why count({account, id}) can be
    // written inside an assertion elsewhere.
    const std::pair<QString, QString> key{account, id};
    EXPECT_EQ(harness->cache->details[key].response.artifact.title, QStringLiteral("Fresh title"));

    // A failing task read keeps the tasks on screen.
    inject(Json{{"method", "GET"}, {"path", "/api/v3/tasks"}, {"status", 500}, {"count", 2}});
    // The note and its tasks are read by separate requests. When only the task request fails, the
    // detail still loads, and the older tasks are kept instead of an empty list.
    runTask(model().loadSelectedDetail());
    EXPECT_EQ(serviceTestTitles(model().selectedDetailTasks()), QStringList{QStringLiteral("Fresh task")});

    // A passing failure keeps the detail, marked as not confirmed, without an alert.
    clearFailures();
    model().setAlertMessage(std::nullopt);
    // The signal asks for a later retry. It has to come exactly once for this failure, since no
    // alert tells the user about it.
    QSignalSpy recovery(&model(), SIGNAL(queryRecoveryNeeded()));
    inject(Json{{"method", "GET"}, {"path", "/api/v3/artifacts/" + id.toStdString()}, {"status", 503}, {"count", 1}});
    runTask(model().loadSelectedDetail());
    EXPECT_EQ(model().selectedDetail()->artifact.title, QStringLiteral("Fresh title"));
    EXPECT_TRUE(model().isSelectedDetailCached());
    EXPECT_FALSE(model().alertMessage());
    EXPECT_EQ(recovery.count(), 1);
}

TEST_F(MacAppModelServiceTest, DetailFailuresClearAlertOrEndTheSession)
{
    signIn();
    const QString id = createNote(QStringLiteral("Gone soon"));
    runTask(model().refresh());
    const QString account = *model().artifactAccountID();
    model().setSelectedItemID(id);

    // Nothing on screen and a passing failure: the alert tells why.
    model().setAlertMessage(std::nullopt);
    inject(Json{{"method", "GET"}, {"path", "/api/v3/artifacts/" + id.toStdString()}, {"status", 503}, {"count", 1}});
    runTask(model().loadSelectedDetail());
    EXPECT_FALSE(model().selectedDetail());
    EXPECT_FALSE(model().isLoadingDetail());
    EXPECT_TRUE(model().alertMessage());

    // Each round first loads the note successfully, so that both the screen and the cache hold
    // something to lose. The injected refusal then has to clear both. One refusal per round leaves
    // the next round's first load free to succeed.
    for (const int status : {403, 404}) {
        runTask(model().loadSelectedDetail());
        ASSERT_TRUE(model().selectedDetail());
        ASSERT_TRUE(harness->cache->details.count({account, id}));
        model().setAlertMessage(std::nullopt);
        inject(Json{{"method", "GET"}, {"path", "/api/v3/artifacts/" + id.toStdString()}, {"status", status},
                    {"body", Json{{"message", "No access."}}}, {"count", 1}});
        // Unlike the 503 above, a 403 or 404 is a final answer about this note: the cached copy
        // goes too, and the alert repeats the message from the response body. The session itself
        // is not in question and stays.
        runTask(model().loadSelectedDetail());
        EXPECT_FALSE(model().selectedDetail()) << status;
        EXPECT_FALSE(harness->cache->details.count({account, id})) << status;
        EXPECT_EQ(model().alertMessage(), QStringLiteral("No access.")) << status;
        EXPECT_TRUE(model().isAuthenticated()) << status;
    }

    // A 401 concerns the session and not the note, so the user is signed out and the stored
    // session is deleted.
    inject(Json{{"method", "GET"}, {"path", "/api/v3/artifacts/" + id.toStdString()}, {"status", 401}, {"count", 5}});
    runTask(model().loadSelectedDetail());
    EXPECT_FALSE(model().isAuthenticated());
    EXPECT_FALSE(runTask(harness->store->load()));
}

TEST_F(MacAppModelServiceTest, ALoadForAnEndedSessionOrAnotherSelectionChangesNothing)
{
    signIn();
    const QString first = createNote(QStringLiteral("First"));
    const QString second = createNote(QStringLiteral("Second"));
    runTask(model().refresh());

    // The selection moves while the first answer is on its way.
    model().setSelectedItemID(first);
    model().setSelectedDetail(std::nullopt);
    // The delay makes the answer for the first note arrive after the selection has moved and the
    // second load has begun.
    inject(Json{{"method", "GET"}, {"path", "/api/v3/artifacts/" + first.toStdString()}, {"delayMs", 300}});
    bool firstDone = false;
    auto firstLoad = started([&] { return model().loadSelectedDetail(); }, firstDone);
    model().setSelectedItemID(second);
    // Put up after the first load has started, so that only the second one stops at the cache. The
    // wait below relies on this: the first load ends without the gate being opened.
    harness->log->hold(QStringLiteral("cache.detail"));
    bool secondDone = false;
    auto secondLoad = started([&] { return model().loadSelectedDetail(); }, secondDone);
    ASSERT_TRUE(harness->waitUntil([&] { return firstDone; }));
    EXPECT_FALSE(model().selectedDetail());
    EXPECT_TRUE(model().isLoadingDetail()) << "the older load lowered the newer one's flag";

    // Signed out while the second waits for the cache; the same account signs in again.
    const qsizetype savesBefore = harness->log->events.count(QStringLiteral("cache.saveDetail"));
    runTask(model().logout());
    runTask(model().login(username(), service->initialPassword()));
    // Account and selected note are now the same as when the held load began. Only the session
    // differs, so the load must check that too before it shows or stores anything.
    model().setSelectedItemID(second);
    harness->log->release(QStringLiteral("cache.detail"));
    ASSERT_TRUE(harness->waitUntil([&] { return secondDone; }));
    EXPECT_FALSE(model().selectedDetail());
    // The late answer must not reach the cache either, not just the screen.
    EXPECT_EQ(harness->log->events.count(QStringLiteral("cache.saveDetail")), savesBefore);
}

TEST_F(MacAppModelServiceTest, ShareLinksOpenTheirArtifactOrTheBrowser)
{
    runTask(model().bootstrap());
    signIn();
    const QString id = createNote(QStringLiteral("Shared"));
    const auto share = runTask(api().createArtifactShareLink(id));
    // Only the token is taken from the service's address; the link itself is put together again in
    // the form that the application opens.
    const QString token = QUrl(share.shareUrl).path().section(QLatin1Char('/'), -1);
    const QUrl link(QStringLiteral("https://app.kestrane.test/share/artifacts/") + token);

    // Starts from another page with a filter that does not fit a note. Opening the link has to
    // change both, or the note would be selected but not visible.
    model().setDestination(KestraneMac::DesktopDestination::settings);
    model().setArtifactFilter(KestraneMac::ArtifactFilter::photos);
    // True means that the link was accepted, not that it is already open. The lookup goes on
    // afterwards, so the result has to be waited for.
    ASSERT_TRUE(model().handleSharedArtifactURL(link));
    ASSERT_TRUE(harness->waitUntil([&] { return model().selectedDetail().has_value(); }));
    EXPECT_EQ(model().selectedItemID(), id);
    EXPECT_EQ(model().destination(), KestraneMac::DesktopDestination::feed);
    EXPECT_EQ(model().artifactFilter(), KestraneMac::ArtifactFilter::all);
    EXPECT_EQ(model().selectedDetail()->artifact.artifactId, id);
    EXPECT_TRUE(harness->openedURLs.empty());

    // The token is one the service has not given out. The link is still accepted at first, and
    // only when the lookup fails does the unchanged address go to the browser.
    const QUrl unknown(QStringLiteral("https://app.kestrane.test/share/artifacts/") + QString(40, QLatin1Char('z')));
    ASSERT_TRUE(model().handleSharedArtifactURL(unknown));
    ASSERT_TRUE(harness->waitUntil([&] { return !harness->openedURLs.empty(); }));
    EXPECT_EQ(harness->openedURLs.front(), unknown);
}

TEST_F(MacAppModelServiceTest, TheWholeSessionFromRestoreToSignOut)
{
    // An earlier run signed in and cached the account's notes.
    signIn();
    const QString id = createNote(QStringLiteral("Morning walk"));
    addTask(QStringLiteral("Call the surveyor"), id);
    runTask(model().refresh());
    const QString account = *model().artifactAccountID();
    ASSERT_EQ(harness->cache->lists[account].size(), 1u);
    auto cache = harness->cache;

    // A new launch over the same keychain and cache restores the session.
    const auto savedLists = cache->lists;
    // Replacing the harness ends the first model, while the service keeps its data. The new
    // harness has a cache of its own, so the lists copied beforehand are put back into it.
    harness = std::make_unique<ModelHarness>(service->url());
    harness->cache->lists = savedLists;
    // Signs in through the API client and not through the model. This leaves a stored session for
    // bootstrap() to restore while the model still counts as signed out.
    runTask(harness->api->login(username(), service->initialPassword()));
    KestraneMac::CachedArtifactDetail cachedDetail;
    cachedDetail.response.artifact = savedLists.at(account).front();
    cachedDetail.response.artifact.title = QStringLiteral("Cached walk");
    harness->cache->details[{account, id}] = cachedDetail;
    harness->log->hold(QStringLiteral("sync.full"));
    bool booted = false;
    auto boot = started([&] { return model().bootstrap(); }, booted);
    // Start-up counts as over once the cached notes can be shown, although bootstrap() itself is
    // still waiting for the service. The next check confirms that it has not returned.
    ASSERT_TRUE(harness->waitUntil([&] { return !model().isBootstrapping(); }));
    EXPECT_FALSE(booted);
    EXPECT_EQ(model().artifactReadStatus(), QStringLiteral("Connecting…"));
    ASSERT_EQ(model().listItems().size(), 1u);
    EXPECT_EQ(model().selectedItemID(), id);
    harness->log->release(QStringLiteral("sync.full"));
    ASSERT_TRUE(harness->waitUntil([&] { return booted; }));
    EXPECT_FALSE(model().artifactReadStatus());
    EXPECT_TRUE(serviceTestTitles(model().tasks()).contains(QStringLiteral("Call the surveyor")));

    // The detail opens from the cache, then from the service.
    hold(QStringLiteral("GET"), QStringLiteral("/api/v3/artifacts/") + id);
    bool opened = false;
    auto open = started([&] { return model().loadSelectedDetail(); }, opened);
    ASSERT_TRUE(harness->waitUntil([&] { return model().selectedDetail().has_value(); }));
    EXPECT_EQ(model().selectedDetail()->artifact.title, QStringLiteral("Cached walk"));
    EXPECT_TRUE(model().isSelectedDetailCached());
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return opened; }));
    EXPECT_EQ(model().selectedDetail()->artifact.title, QStringLiteral("Morning walk"));
    EXPECT_FALSE(model().isSelectedDetailCached());

    // A 403 keeps the session with an alert.
    inject(Json{{"method", "GET"}, {"path", "/api/v3/artifacts/" + id.toStdString()}, {"status", 403},
                {"body", Json{{"message", "You no longer have access to this note."}}}});
    runTask(model().loadSelectedDetail());
    EXPECT_TRUE(model().isAuthenticated());
    EXPECT_EQ(model().alertMessage(), QStringLiteral("You no longer have access to this note."));

    // Signing out leaves the sign-in window and the cache on disk.
    runTask(model().logout());
    EXPECT_FALSE(model().isAuthenticated());
    EXPECT_FALSE(runTask(harness->store->load()));
    EXPECT_EQ(harness->cache->lists[account].size(), 1u);

    // Google sign-in: the provider's page goes to the browser, which comes back
    // to the callback scheme.
    KestraneMac::WebAuthenticationSession web;
    GoogleSignInTestSupport::followProviderRedirects(web, harness->network);
    // One request object serves the whole exchange: the page address is made from it, its state is
    // matched with the callback, and its verifier is sent along with the code. Making a new one
    // halfway would break the sign-in.
    const auto pkce = KestraneMac::GoogleSSOPKCERequest::make();
    const QUrl page = runTask(model().googleSSOAuthorizationURL(pkce));
    const QUrl callback = runTask(web.authenticate(page, QString::fromLatin1(KestraneMac::googleSSOCallbackScheme)));
    const QString code = KestraneMac::GoogleSSOCallback::authorizationCode(callback, pkce.state);
    runTask(model().loginWithGoogle(code, pkce.codeVerifier));
    EXPECT_TRUE(model().isAuthenticated());
    // Google and password sign-in lead to the same account id, so both find the same cached notes.
    EXPECT_EQ(model().artifactAccountID(), account);
    EXPECT_EQ(model().artifacts().size(), 1u);
    EXPECT_FALSE(model().isSigningIn());

    // An expired session the service refuses sends the user back to sign in.
    inject(Json{{"method", "GET"}, {"path", "/api/v3/artifacts"}, {"status", 401}, {"count", 5}});
    runTask(model().refresh());
    // The refresh may return before the session has been taken down, hence the wait.
    ASSERT_TRUE(harness->waitUntil([&] { return !model().isAuthenticated(); }));
    EXPECT_FALSE(runTask(harness->store->load()));
    EXPECT_TRUE(model().artifacts().empty());

    // Password sign-in again, then the user's sign-out.
    clearFailures();
    // Refusals still pending from the previous step would end this session as well, so they have
    // been cleared before signing in.
    runTask(model().login(username(), service->initialPassword()));
    EXPECT_TRUE(model().isAuthenticated());
    runTask(model().logout());
    EXPECT_FALSE(model().isAuthenticated());
    EXPECT_FALSE(runTask(harness->store->load()));
}

TEST_F(MacAppModelServiceTest, RecordingSettingsReachTheModelPhoneDocumentsAndGuidePlayer)
{
    signIn();
    const QString account = *model().artifactAccountID();
    // The two settings get opposite values, so that mixing up captures and calls would show in the
    // checks below.
    putRecordingSettings(Json{{"saveCaptureRecordings", false}, {"saveCallRecordings", true}});
    // The guide player started under the permission the domain holds now.
    harness->guides->admitted = harness->documents->permission;
    harness->log->events.clear();
    runTask(model().refresh());
    EXPECT_FALSE(model().shouldSaveRecording());
    EXPECT_TRUE(harness->phone->saveCalls);
    EXPECT_TRUE(harness->log->events.contains(QStringLiteral("documents.playback:%1:false:none").arg(account)));
    // The revision moved on: the source playing under the old one stops.
    EXPECT_TRUE(harness->log->events.contains(QStringLiteral("guides.stopPlayback")));

    // A player that admitted exactly the permission in force after the apply keeps playing.
    const auto before = harness->documents->permission;
    // Foretells the permission after the next refresh: same answer, revision one higher. If the
    // revision is 3 now, the player is said to have admitted 4. The assertion after the refresh
    // confirms the guess, as the playback check would mean nothing without it.
    harness->guides->admitted = KestraneDocuments::RecordingPlaybackPermission{before.allowed, before.revision + 1};
    harness->log->events.clear();
    runTask(model().capturePlaybackSettings().refresh());
    ASSERT_EQ(harness->documents->permission, *harness->guides->admitted);
    EXPECT_FALSE(harness->log->events.contains(QStringLiteral("guides.stopPlayback")));

    // An answer read while the keychain holds another account's session is dropped.
    putRecordingSettings(Json::object());
    KestraneMac::AuthSession other = *runTask(harness->store->load());
    // The original session is copied before its token is changed, so that it can be put back
    // later. Apart from the token the two are identical, which makes the account the sole reason
    // to drop the answer.
    const KestraneMac::AuthSession own = other;
    other.token = KestraneMacTests::idToken(QStringLiteral("someone-else"));
    runTask(harness->store->save(other));
    runTask(model().capturePlaybackSettings().refresh());
    EXPECT_FALSE(model().shouldSaveRecording());
    runTask(harness->store->save(own));
    runTask(model().capturePlaybackSettings().refresh());
    // The settings now hold neither key, and the result is the opposite of both earlier values:
    // captures are saved and calls are not. This is how the test can tell that this answer was
    // applied and the one before it was dropped.
    EXPECT_TRUE(model().shouldSaveRecording());
    EXPECT_FALSE(harness->phone->saveCalls);
}

TEST_F(MacAppModelServiceTest, BecomingActiveRefreshesPermissionsCalendarPhoneAndSettings)
{
    signIn();
    harness->log->events.clear();
    model().applicationActivityChanged(false);
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    // Compares the entire log, so any further work started on becoming inactive would fail the
    // test.
    EXPECT_EQ(harness->log->events, QStringList{QStringLiteral("sync.active:0")});
    EXPECT_FALSE(model().isApplicationActive());

    putRecordingSettings(Json{{"saveCaptureRecordings", false}});
    model().applicationActivityChanged(true);
    // The changed setting can only come from a new read of the service, so waiting for it shows
    // that the settings were fetched again.
    ASSERT_TRUE(harness->waitUntil([&] { return !model().shouldSaveRecording(); }));
    for (const char* event : {"sync.active:1", "calendar.refresh.silently", "phone.profile", "phone.readiness"})
        EXPECT_TRUE(harness->log->events.contains(QString::fromLatin1(event))) << event;
    EXPECT_GT(harness->capabilityClient->systemAudioProbes, 0);
}

TEST_F(MacAppModelServiceTest, CollaboratorsThatLoseTheSessionSendTheUserBackToSignIn)
{
    signIn();
    // This callback returns nothing to wait on, so the sign-out is awaited through the model's
    // state. The calendar's callback below returns a task, which is simply run to its end.
    harness->guides->onAuthenticationLoss();
    ASSERT_TRUE(harness->waitUntil([&] { return !model().isAuthenticated(); }));
    signIn();
    runTask(harness->model->collaborators().calendar->onAuthenticationRequired());
    EXPECT_FALSE(model().isAuthenticated());
    EXPECT_FALSE(runTask(harness->store->load()));
}
