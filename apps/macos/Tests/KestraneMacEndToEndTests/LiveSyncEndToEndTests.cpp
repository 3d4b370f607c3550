// The push channel in the application model against the built local service:
// its runs, sleep and wake, the change reconciliation and the readiness it keeps.
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>
#include <KestraneMacTestSupport/TasksScreenTestSupport.h>

#include <KestraneMac/Models/ArtifactUpdateRequests.h>
#include <KestraneMac/Models/LiveSyncSnapshot.h>
#include <KestraneMac/Networking/LiveUpdateCoordinator.h>
#include <KestraneMac/Views/DesktopShell/TasksWorkspace.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestranePlatform/SystemSleepMonitor.h>
#include <KestraneTestSupport/PrivateSessionBus.h>
#include <KestraneTestSupport/QueuedEvents.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDBusMessage>
#include <QTest>

using KestraneFoundation::Json;
using KestraneMac::MacAppModel;
using KestraneTestSupport::runTask;
using MacAppModelTestSupport::ModelHarness;

namespace {

class LiveSyncEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = KestraneMacTests::localService(data.path());
        ASSERT_TRUE(service->start());
        harness = std::make_unique<ModelHarness>(service->url());
    }

    MacAppModel& model() { return *harness->model; }
    KestraneMac::KestraneAPIClient& api() { return *harness->api; }

    // The real channel, hearing sleep and wake on a private bus.
    void enablePushChannel()
    {
        ASSERT_TRUE(bus.isRunning());
        // The channel's own coordinator, counted: a replaced coordinator may
        // be given the address of the one it replaced.
        model().setLiveUpdateCoordinatorFactory([this](auto request, auto reconcile, auto connectionChanged) {
            ++coordinatorsMade;
            return std::make_shared<KestraneMac::LiveUpdateCoordinator>(std::move(request), std::move(reconcile),
                                                                         std::move(connectionChanged));
        });
        model().setSystemSleepMonitorFactory([this] {
            return std::make_unique<KestranePlatform::SystemSleepMonitor>(bus.connection(QStringLiteral("monitor")));
        });
    }
    void signIn()
    {
        runTask(model().bootstrap());
        runTask(model().login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        ASSERT_TRUE(model().isAuthenticated());
        userID = runTask(api().userProfile()).userId;
    }
    void control(const QString& path, const Json& body)
    {
        KestraneMac::APIRequestOptions options;
        options.requiresAuth = false;
        runTask(api().requestData(path, "POST", KestraneFoundation::serializeJSON(body), options));
    }
    int openStreams()
    {
        KestraneMac::APIRequestOptions options;
        options.requiresAuth = false;
        const QByteArray answer = runTask(api().requestData(QStringLiteral("/__local/events/streams"), "GET", std::nullopt, options));
        return KestraneFoundation::parseJSON(answer)["open"].get<int>();
    }
    QString createNote(const QString& title)
    {
        const Json body{{"type", "note"},          {"source", "desktop_capture"}, {"title", title.toStdString()},
                        {"content", "Site notes"}, {"tags", Json::array()},       {"shouldSaveRecording", true},
                        {"titleSource", "user"},   {"deferProcessing", true}};
        const QByteArray answer = runTask(api().requestData(QStringLiteral("/api/v3/artifacts"), "POST",
                                                            KestraneFoundation::serializeJSON(body), KestraneMac::APIRequestOptions()));
        return QString::fromStdString(KestraneFoundation::parseJSON(answer)["artifact"]["artifactId"].get<std::string>());
    }
    void rename(const QString& id, const QString& title)
    {
        runTask(api().updateArtifact(id, KestraneMac::ArtifactUpdateRequest::renaming(title)));
    }
    std::optional<QString> titleOf(const QString& id)
    {
        for (const auto& artifact : model().artifacts()) {
            if (artifact.artifactId == id)
                return artifact.title;
        }
        return std::nullopt;
    }
    bool hasTask(const QString& title)
    {
        return std::any_of(model().tasks().begin(), model().tasks().end(),
                           [&](const KestraneMac::KestraneTask& task) { return task.title == title; });
    }
    // Requests of the service's log for a path with a status, since the last mark.
    int logged(const QString& path, int status)
    {
        const QByteArray line = ("path=" + path + " status=" + QString::number(status)).toUtf8();
        return int(service->log().mid(logMark).count(line));
    }
    void markLog() { logMark = service->log().size(); }
    bool reconcile(const std::set<QString>& topics)
    {
        return runTask(model().reconcileLiveUpdates(topics, model().artifactSessionGeneration(), *model().artifactAccountID(), {}));
    }

    KestraneTestSupport::TemporaryFolder data;
    KestraneTestSupport::PrivateSessionBus bus;
    std::unique_ptr<KestraneTestSupport::LocalServiceProcess> service;
    std::unique_ptr<ModelHarness> harness;
    QString userID;
    qsizetype logMark = 0;
    int coordinatorsMade = 0;
};

} // namespace

TEST_F(LiveSyncEndToEndTest, TheStreamKeepsTheModelCurrentThroughTheIncrementalSync)
{
    enablePushChannel();
    signIn();
    // The stream connects and polling stands aside.
    ASSERT_TRUE(harness->waitUntil([&] { return harness->sync->liveOwns && openStreams() == 1; }));
    ASSERT_TRUE(model().liveUpdateCoordinator());
    ASSERT_TRUE(harness->waitUntil([&] { return model().liveSyncReady(); }));

    const QString note = createNote(QStringLiteral("Walk-through"));
    ASSERT_TRUE(harness->waitUntil([&] { return titleOf(note) == QStringLiteral("Walk-through"); }));
    rename(note, QStringLiteral("Walk-through, level 2"));
    ASSERT_TRUE(harness->waitUntil([&] { return titleOf(note) == QStringLiteral("Walk-through, level 2"); }));
    control(QStringLiteral("/__local/tasks"),
            Json{{"userId", userID.toStdString()}, {"title", "Order rebar"}, {"artifactId", note.toStdString()}});
    ASSERT_TRUE(harness->waitUntil([&] { return hasTask(QStringLiteral("Order rebar")); }));
    // The task is attached to its note's extracted tasks by the projection.
    const auto shown = std::find_if(model().artifacts().begin(), model().artifacts().end(),
                                    [&](const KestraneMac::Artifact& a) { return a.artifactId == note; });
    ASSERT_NE(shown, model().artifacts().end());
    ASSERT_TRUE(shown->processing && shown->processing->extractedTasks);
    EXPECT_EQ(shown->processing->extractedTasks->size(), 1u);
    // Incremental pages came with a cursor: the snapshot kept it.
    const auto stored = harness->cache->liveSnapshots.find(*model().artifactAccountID());
    ASSERT_NE(stored, harness->cache->liveSnapshots.end());
    EXPECT_TRUE(stored->second.cursor);

    // An expired cursor: the sync starts over without one and still shows the change.
    markLog();
    control(QStringLiteral("/__local/sync/expire-cursor"), Json{{"userId", userID.toStdString()}});
    rename(note, QStringLiteral("After the expiry"));
    ASSERT_TRUE(harness->waitUntil([&] { return titleOf(note) == QStringLiteral("After the expiry"); }));
    EXPECT_EQ(logged(QStringLiteral("/api/v4/mobile/sync/changes"), 410), 1);
    EXPECT_TRUE(hasTask(QStringLiteral("Order rebar"))) << "known entities survive the restart";

    // A dropped stream hands freshness back to polling, and the next connection takes it again.
    control(QStringLiteral("/__local/events/end"), Json{{"userId", userID.toStdString()}});
    ASSERT_TRUE(harness->waitUntil([&] { return harness->log->events.contains(QStringLiteral("sync.liveOwns:0")); }));
    ASSERT_TRUE(harness->waitUntil([&] { return harness->sync->liveOwns && openStreams() == 1; }));
    rename(note, QStringLiteral("After the drop"));
    ASSERT_TRUE(harness->waitUntil([&] { return titleOf(note) == QStringLiteral("After the drop"); }));
}

TEST_F(LiveSyncEndToEndTest, SleepAndWakeReplaceTheRunAndSignOutStillStopsIt)
{
    enablePushChannel();
    signIn();
    ASSERT_TRUE(harness->waitUntil([&] { return openStreams() == 1 && harness->sync->liveOwns; }));
    const KestraneMac::LiveUpdateCoordinator* first = model().liveUpdateCoordinator();
    ASSERT_TRUE(first);
    QDBusConnection emitter = bus.connection(QStringLiteral("logind"));
    const auto announce = [&](bool sleeping) {
        QDBusMessage message = QDBusMessage::createSignal(QString::fromLatin1(KestranePlatform::SystemSleepMonitor::path),
                                                          QString::fromLatin1(KestranePlatform::SystemSleepMonitor::interface),
                                                          QStringLiteral("PrepareForSleep"));
        message << sleeping;
        ASSERT_TRUE(emitter.send(message));
    };

    // A wake while running starts nothing new.
    const int madeBeforeWake = coordinatorsMade;
    markLog();
    announce(false);
    ASSERT_TRUE(harness->waitUntil([&] { return logged(QStringLiteral("/api/v3/users/me/settings"), 200) >= 1; }))
        << "the recording settings are read again";
    EXPECT_EQ(model().liveUpdateCoordinator(), first);
    EXPECT_EQ(coordinatorsMade, madeBeforeWake);

    // A quick sleep and wake: a new run with a new coordinator.
    announce(true);
    announce(false);
    ASSERT_TRUE(harness->waitUntil([&] {
        return coordinatorsMade > madeBeforeWake && model().liveUpdateCoordinator() && openStreams() == 1
               && model().liveUpdateTask();
    }));
    ASSERT_TRUE(harness->waitUntil([&] { return harness->sync->liveOwns; }));

    // Sign-out still cancels the newer run.
    runTask(model().logout());
    ASSERT_TRUE(harness->waitUntil([&] { return openStreams() == 0 && !model().liveUpdateCoordinator(); }));
    EXPECT_FALSE(model().liveUpdateTask());
    EXPECT_FALSE(model().systemSleepMonitor());
    // A listener on the model's own connection hears the wake: by then the
    // model would have heard it too.
    KestranePlatform::SystemSleepMonitor probe(bus.connection(QStringLiteral("monitor")));
    ASSERT_TRUE(probe.isListening());
    bool probeWoke = false;
    probe.didWake = [&] { probeWoke = true; };
    announce(false);
    ASSERT_TRUE(harness->waitUntil([&] { return probeWoke; }));
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_FALSE(model().liveUpdateTask()) << "a signed-out model starts nothing on wake";
}

TEST_F(LiveSyncEndToEndTest, ReadinessStatesDecideWhatAPassAsks)
{
    signIn();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char* name;
        bool ready;
        QDateTime retryAt;
        Json service; // readiness the service answers
        bool asks;
        bool incremental;
        std::optional<qint64> retryIn; // seconds from now afterwards
    } cases[] = {
        {"unknown, service ready", false, MacAppModel::distantPast(), Json{{"ready", true}, {"retryAfterSeconds", 5}}, true, true, 5},
        {"waiting", false, now.addSecs(600), Json{{"ready", true}}, false, false, std::nullopt},
        {"due, not ready", false, now.addSecs(-1), Json{{"ready", false}}, true, false, 60},
        {"due, not ready with a hint", false, now.addSecs(-1), Json{{"ready", false}, {"retryAfterSeconds", 30}}, true, false, 30},
        {"ready", true, now.addSecs(600), Json{{"ready", true}}, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        Json readiness = c.service;
        readiness["userId"] = userID.toStdString();
        control(QStringLiteral("/__local/sync/readiness"), readiness);
        model().setLiveSyncReady(c.ready);
        model().setLiveSyncRetryAt(c.retryAt);
        markLog();
        reconcile({QStringLiteral("task")});
        EXPECT_EQ(logged(QStringLiteral("/api/v4/mobile/sync/readiness"), 200), c.asks ? 1 : 0) << c.name;
        EXPECT_EQ(logged(QStringLiteral("/api/v4/mobile/sync/changes"), 200) > 0, c.incremental) << c.name;
        EXPECT_EQ(logged(QStringLiteral("/api/v3/artifacts"), 200), c.incremental ? 0 : 1) << c.name;
        EXPECT_EQ(logged(QStringLiteral("/api/v3/tasks"), 200), c.incremental ? 0 : 1) << c.name;
        EXPECT_EQ(model().liveSyncReady(), c.incremental) << c.name;
        if (c.retryIn) {
            EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(model().liveSyncRetryAt())), double(*c.retryIn), 2.0) << c.name;
        }
        EXPECT_TRUE(hasTask(QStringLiteral("Confirm the concrete delivery window"))) << c.name;
    }
}

TEST_F(LiveSyncEndToEndTest, ConflictsResetReadinessAndOfflinePassesAskNothing)
{
    signIn();
    model().setLiveSyncReady(true);
    control(QStringLiteral("/__local/sync/conflict"), Json{{"userId", userID.toStdString()}, {"message", "snapshotRebuilding"}});
    try {
        reconcile({QStringLiteral("artifact")});
        ADD_FAILURE() << "a 409 passed";
    } catch (const KestraneMac::KestraneAPIError& error) {
        EXPECT_EQ(error.statusCode(), 409);
    }
    EXPECT_FALSE(model().liveSyncReady());
    EXPECT_EQ(model().liveSyncRetryAt(), MacAppModel::distantPast());
    // The next pass asks the readiness at once.
    markLog();
    reconcile({QStringLiteral("artifact")});
    EXPECT_EQ(logged(QStringLiteral("/api/v4/mobile/sync/readiness"), 200), 1);
    EXPECT_TRUE(model().liveSyncReady());

    // A pass of another session ends with a cancellation and changes nothing.
    EXPECT_THROW(runTask(model().reconcileLiveUpdates({QStringLiteral("access")}, model().artifactSessionGeneration() - 1,
                                                      *model().artifactAccountID(), {})),
                 KestraneFoundation::CancellationError);
}

TEST_F(LiveSyncEndToEndTest, AccessChangesReReadProfileAndProjects)
{
    signIn();
    runTask(api().createProject(QStringLiteral("Zeta Tower"), std::nullopt));
    model().setSelectedProjectID(QStringLiteral("gone-project"));
    KestraneMac::Artifact shown;
    shown.artifactId = QStringLiteral("p1");
    model().setProjectArtifacts({shown});
    model().setProfile(std::nullopt);
    reconcile({QStringLiteral("access")});
    ASSERT_TRUE(model().profile());
    EXPECT_EQ(model().profile()->userId, userID);
    EXPECT_EQ(model().projects().size(), 2u);
    EXPECT_TRUE(model().projectOrganizationSelection());
    EXPECT_FALSE(model().selectedProjectID()) << "a project no longer listed is closed";
    EXPECT_TRUE(model().projectArtifacts().empty());
}

// A tick on the tasks screen, then the sync pass the service's "task" signal
// brings: the other tasks of the section stay where they were, and a task
// the list did not have yet comes first, as a reload would list it.
TEST_F(LiveSyncEndToEndTest, ASyncedTickLeavesTheOtherTasksOfTheScreenInTheirPlaces)
{
    signIn();
    for (const char* title : {"Order rebar", "Call the crane firm", "Check the scaffold tags", "Book the pump"})
        control(QStringLiteral("/__local/tasks"), Json{{"userId", userID.toStdString()}, {"title", title}});
    // The push channel's first pass shows what the sync holds.
    reconcile({QStringLiteral("artifact"), QStringLiteral("task")});
    ASSERT_TRUE(model().liveSyncReady());

    KestraneMac::TasksWorkspace screen(model(), {});
    screen.resize(800, 900);
    screen.show();
    const auto rows = [&] { return TasksScreenTestSupport::listedIn(screen, QStringLiteral("this-week")); };
    const QString separator = QStringLiteral(" ");
    // What the sync pass brought, before the list the screen asks for when
    // shown can have come back: it must be in the list's own order, or the
    // screen would rearrange itself once the list arrives. The four tasks
    // were made within a moment of each other.
    const QStringList synced = rows();
    ASSERT_EQ(synced.size(), 6);
    QStringList listed;
    for (const auto& task : runTask(api().listTasks(std::nullopt))) {
        if (synced.contains(task.taskId))
            listed << task.taskId;
    }
    ASSERT_EQ(listed.size(), synced.size());
    EXPECT_EQ(synced.join(separator).toStdString(), listed.join(separator).toStdString())
        << "the sync pass orders the tasks as the list does";
    // Shown, the screen lists the account's tasks as the service reads them.
    ASSERT_TRUE(harness->waitUntil([&] { return rows() == listed; }));
    const QStringList before = rows();

    const QString ticked = before[2];
    auto* row = screen.findChild<KestraneMac::TaskRow*>(QStringLiteral("tasks.row.") + ticked);
    ASSERT_NE(row, nullptr);
    markLog();
    row->findChild<QAbstractButton*>(QStringLiteral("task.toggle"))->click();
    // The service's answer is in place once the task carries its completion time.
    ASSERT_TRUE(harness->waitUntil([&] {
        return std::any_of(model().tasks().begin(), model().tasks().end(), [&](const KestraneMac::KestraneTask& task) {
            return task.taskId == ticked && task.completed && task.completedAt;
        });
    }));
    QStringList expected = before;
    expected.removeAll(ticked);
    EXPECT_EQ(rows().join(separator), expected.join(separator)) << "after the service's answer";

    reconcile({QStringLiteral("task")});
    EXPECT_EQ(rows().join(separator), expected.join(separator)) << "after the sync pass";

    control(QStringLiteral("/__local/tasks"), Json{{"userId", userID.toStdString()}, {"title", "Sweep level 3"}});
    reconcile({QStringLiteral("task")});
    const QStringList withNew = rows();
    ASSERT_EQ(withNew.size(), expected.size() + 1);
    EXPECT_EQ(withNew.mid(1).join(separator), expected.join(separator));
    EXPECT_FALSE(model().alertMessage());
}
