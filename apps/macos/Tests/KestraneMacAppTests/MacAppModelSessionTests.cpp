// Start-up, restore, sign-out and session loss of the application model, with
// recording fakes of the session's collaborators and a real keychain and disk.
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneMac/Networking/NetworkReachability.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

using KestraneMac::CapturePhase;
using KestraneMac::MacAppModel;
using KestraneMac::PendingCapture;
using KestraneTestSupport::runTask;
using MacAppModelTestSupport::ModelHarness;
using MacAppModelTestSupport::modelArtifact;

namespace {

// Makes a capture with a fresh id, queued just now. Passing no account gives one that belongs to
// nobody, which the model has to report but not process.
PendingCapture sessionTestCapture(std::optional<QString> account)
{
    PendingCapture capture;
    capture.id = QUuid::createUuid();
    capture.accountID = std::move(account);
    capture.title = QStringLiteral("Queued");
    capture.createdAt = KestraneMac::CaptureQueueDate::now();
    capture.updatedAt = capture.createdAt;
    return capture;
}

// Whether `expected` appear in `events` in this order (others may come between).
::testing::AssertionResult sessionTestInOrder(const QStringList& events, const QStringList& expected)
{
    // Each search begins just after the previous match, so one event cannot serve twice. In the
    // log a, b, a the sequence a, a is found at 0 and 2, while b, b fails. Entries must match as a
    // whole, including any suffix after a colon.
    qsizetype from = 0;
    for (const QString& event : expected) {
        const qsizetype at = events.indexOf(event, from);
        if (at < 0)
            return ::testing::AssertionFailure() << "missing or out of order: " << event.toStdString() << " in "
                                                 << events.join(QStringLiteral(", ")).toStdString();
        from = at + 1;
    }
    return ::testing::AssertionSuccess();
}

// Each test gets its own harness and therefore an empty queue, cache and log. Sessions are written
// straight to the store, so signing in here means restoring, with no password involved.
class MacAppModelSessionTest : public ::testing::Test {
protected:
    MacAppModel& model() { return *harness.model; }
    // Works for any id, whether or not the queue has an entry for it. The orphan case depends on
    // that.
    QString captureFolder(const QUuid& id) { return runTask(harness.queueStore->captureDirectory(id)); }
    // Signs in the way a launch does: a stored session first, then bootstrap(). The session must
    // be stored before the call, as start-up finds nothing to restore otherwise.
    void signIn(const QString& account = QStringLiteral("account-a"))
    {
        harness.storeSession(account);
        runTask(model().bootstrap());
        ASSERT_TRUE(model().isAuthenticated());
    }

    ModelHarness harness;
};

} // namespace

TEST_F(MacAppModelSessionTest, WithoutAStoredSessionStartUpStillTidiesTheQueueAndStaysSignedOut)
{
    const PendingCapture unassigned = sessionTestCapture(std::nullopt);
    const PendingCapture other = sessionTestCapture(QStringLiteral("account-b"));
    runTask(harness.queueStore->upsert(unassigned));
    runTask(harness.queueStore->upsert(other));
    const QString kept = captureFolder(other.id);
    // This folder belongs to an id that was never queued, so the clean-up has to remove it. The
    // folder above has a queue entry and must survive, even though its account is not signed in.
    const QString orphan = captureFolder(QUuid::createUuid());

    runTask(model().bootstrap());
    EXPECT_FALSE(model().isAuthenticated());
    EXPECT_FALSE(model().isBootstrapping());
    // Captures without an owner are reported even while signed out, so the queue must be read
    // before the model looks at the session's account.
    EXPECT_TRUE(model().hasUnassignedCaptures());
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_FALSE(harness.log->events.contains(QStringLiteral("meeting.start")));
    EXPECT_FALSE(model().alertMessage());
}

TEST_F(MacAppModelSessionTest, ARestoredSessionStartsItsCollaboratorsInOrder)
{
    // Three owners are mixed in one queue: this account, another account and nobody. Just the
    // first may be shown and processed, and the third only raises the flag for unassigned
    // captures.
    const PendingCapture own = sessionTestCapture(QStringLiteral("account-a"));
    const PendingCapture foreign = sessionTestCapture(QStringLiteral("account-b"));
    runTask(harness.queueStore->upsert(own));
    runTask(harness.queueStore->upsert(foreign));
    runTask(harness.queueStore->upsert(sessionTestCapture(std::nullopt)));
    harness.cache->lists[QStringLiteral("account-a")] = {modelArtifact("n1", "note", "2026-01-01T00:00:00Z")};
    // A capture of the account still records and was never registered.
    harness.capture->setPhase(CapturePhase::Recording{QDateTime::currentDateTimeUtc(), 0});
    // Together with the recording phase this makes the capture one of the restored account, so
    // start-up has to register it as a live artifact.
    model().setActiveCaptureAccountID(QStringLiteral("account-a"));

    signIn();
    const QString ownProcess = QStringLiteral("captures.process:") + KestraneFoundation::lowerUUIDString(own.id);
    // The order matters: the cached list is shown before the account's stores open, a running
    // capture is registered before polling begins, and the queue is worked through only after the
    // first full sync.
    EXPECT_TRUE(sessionTestInOrder(
        harness.log->events,
        {QStringLiteral("meeting.start"), QStringLiteral("calendar.start"), QStringLiteral("phone.start"),
         QStringLiteral("cache.artifacts"), QStringLiteral("guides.activate:account-a"),
         QStringLiteral("documents.activate:account-a"), QStringLiteral("captures.startLiveArtifact"),
         QStringLiteral("sync.start:1"), QStringLiteral("sync.full"), ownProcess}));
    // Only the account's own capture is processed.
    EXPECT_EQ(harness.log->events.filter(QStringLiteral("captures.process:")), QStringList{ownProcess});
    // Checked on its own because its place among the other steps is not part of the rule.
    EXPECT_TRUE(harness.log->events.contains(QStringLiteral("assistant.capabilities")));
    EXPECT_EQ(model().artifactAccountID(), QStringLiteral("account-a"));
    EXPECT_EQ(model().artifactSessionGeneration(), 1);
    ASSERT_EQ(model().pendingCaptures().size(), 1u);
    EXPECT_EQ(model().pendingCaptures().front().id, own.id);
    EXPECT_TRUE(model().hasUnassignedCaptures());
    EXPECT_EQ(model().artifacts().size(), 1u);
    // The queued capture is newer than the cached note and comes first.
    EXPECT_EQ(model().selectedItemID(), model().listItems().front().id());
    // The failed list refresh shows in the status, not as an alert: notes are listed.
    EXPECT_EQ(model().artifactReadStatus(), QStringLiteral("Couldn’t refresh notes"));
    EXPECT_FALSE(model().alertMessage());
    EXPECT_FALSE(model().isBootstrapping());
    // A call that ends makes the artifact polling look for its recording.
    ASSERT_TRUE(harness.phone->onCallEnded);
    // Calls the hook the way the phone would. It can only be set once start-up has connected the
    // collaborators, which the assertion before it makes sure of.
    harness.phone->onCallEnded();
    EXPECT_TRUE(harness.log->events.contains(QStringLiteral("sync.callEnded")));
}

TEST_F(MacAppModelSessionTest, CachedNotesEndBootstrappingBeforeTheRestoreFinishes)
{
    harness.cache->lists[QStringLiteral("account-a")] = {modelArtifact("n1", "note", "2026-01-01T00:00:00Z")};
    harness.storeSession(QStringLiteral("account-a"));
    harness.log->hold(QStringLiteral("sync.full"));
    bool finished = false;
    // The coroutine reads its captures from this lambda object, so the lambda needs a name that
    // lives until the coroutine ends. Calling a temporary lambda would leave the coroutine with
    // dangling references after its first suspension.
    auto runBody = [&]() -> QCoro::Task<void> {
        co_await model().bootstrap();
        finished = true;
    };
    auto run = runBody();
    ASSERT_TRUE(harness.waitUntil([&] { return harness.log->isWaiting(QStringLiteral("sync.full")); }));
    // The window can already be used with the cached note, while the restore itself still waits at
    // the gate. The flag and the end of the task are therefore checked separately.
    EXPECT_FALSE(model().isBootstrapping());
    EXPECT_FALSE(finished);
    EXPECT_EQ(model().artifactReadStatus(), QStringLiteral("Connecting…"));
    EXPECT_EQ(model().artifacts().size(), 1u);
    harness.log->release(QStringLiteral("sync.full"));
    ASSERT_TRUE(harness.waitUntil([&] { return finished; }));
}

// The counterpart of the test above: with an empty cache there is nothing to show yet, so the flag
// stays up until the full sync has passed.
TEST_F(MacAppModelSessionTest, WithoutCachedNotesBootstrappingEndsWithTheRestore)
{
    harness.storeSession(QStringLiteral("account-a"));
    harness.log->hold(QStringLiteral("sync.full"));
    bool finished = false;
    auto runBody = [&]() -> QCoro::Task<void> {
        co_await model().bootstrap();
        finished = true;
    };
    auto run = runBody();
    ASSERT_TRUE(harness.waitUntil([&] { return harness.log->isWaiting(QStringLiteral("sync.full")); }));
    // The restore stands at the same gate as in the cached case; the missing notes alone make the
    // difference.
    EXPECT_TRUE(model().isBootstrapping());
    harness.log->release(QStringLiteral("sync.full"));
    ASSERT_TRUE(harness.waitUntil([&] { return finished; }));
    EXPECT_FALSE(model().isBootstrapping());
}

TEST_F(MacAppModelSessionTest, AnUndecodableQueueIsSetAsideAndTheSessionStillRestores)
{
    const PendingCapture own = sessionTestCapture(QStringLiteral("account-a"));
    runTask(harness.queueStore->upsert(own));
    const QString folder = captureFolder(own.id);
    {
        // The inner block closes the file, and so writes it out, before the sign-in reads it. The
        // text breaks off in the middle of an entry, so it cannot be parsed.
        QFile file(harness.queueStore->queuePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[{\"id\": 12");
    }
    signIn();
    EXPECT_TRUE(harness.alerts.contains(KestraneMac::CaptureQueueStore::setAsideNoticeText()));
    // Once the queue has been set aside, no folder has an entry any more. A clean-up at this point
    // would take them all for orphans and delete the recordings.
    EXPECT_TRUE(QFileInfo::exists(folder)) << "orphan clean-up must not run over a set-aside queue";
    EXPECT_TRUE(model().pendingCaptures().empty());
    EXPECT_EQ(model().artifactAccountID(), QStringLiteral("account-a"));
    EXPECT_TRUE(harness.log->events.contains(QStringLiteral("sync.full")));
    // Entries carry the capture's id after the colon, so the filter looks for the common beginning
    // and finds processing of any capture.
    EXPECT_TRUE(harness.log->events.filter(QStringLiteral("captures.process:")).isEmpty());
}

TEST_F(MacAppModelSessionTest, AnUnreadableQueueIsSetAsideAndTheSessionStillRestores)
{
    const PendingCapture own = sessionTestCapture(QStringLiteral("account-a"));
    runTask(harness.queueStore->upsert(own));
    const QString folder = captureFolder(own.id);
    // A folder in the queue file's place cannot be read as a file, even by root.
    ASSERT_TRUE(QFile::remove(harness.queueStore->queuePath()));
    // Opening a directory as a file fails whatever the permissions are, so the failure does not
    // depend on the user who runs the tests.
    ASSERT_TRUE(QDir().mkpath(harness.queueStore->queuePath()));

    signIn();
    EXPECT_TRUE(harness.alerts.contains(KestraneMac::CaptureQueueStore::setAsideNoticeText()));
    // Setting aside has to free the path, not just skip over it, or the next capture could not be
    // written there.
    EXPECT_FALSE(QFileInfo::exists(harness.queueStore->queuePath()));
    EXPECT_TRUE(QFileInfo::exists(folder));
    EXPECT_EQ(model().artifactAccountID(), QStringLiteral("account-a"));
    // New captures queue again.
    runTask(harness.queueStore->upsert(sessionTestCapture(QStringLiteral("account-a"))));
    // One entry, not two: the new queue starts empty and does not bring back the capture from
    // before.
    EXPECT_EQ(runTask(harness.queueStore->load()).size(), 1u);
}

TEST_F(MacAppModelSessionTest, ASessionWithoutAccountIdentityStaysSignedInWithoutAccountStores)
{
    KestraneMac::AuthSession session;
    // The token has a single claim that does not name an account. The expiry an hour ahead keeps
    // the session valid, so the missing identity is the only thing unusual about it.
    session.token = KestraneMacTests::idTokenWithClaims({{"nonce", "1"}});
    session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    runTask(harness.store->save(session));
    runTask(model().bootstrap());
    EXPECT_TRUE(model().isAuthenticated());
    EXPECT_FALSE(model().artifactAccountID());
    // The generation counts sessions that have an account. Without one it stays at 0, although the
    // user is signed in and both the polling and the full sync run.
    EXPECT_EQ(model().artifactSessionGeneration(), 0);
    EXPECT_FALSE(harness.log->events.contains(QStringLiteral("guides.activate:")));
    EXPECT_TRUE(sessionTestInOrder(harness.log->events, {QStringLiteral("sync.start:1"), QStringLiteral("sync.full")}));
}

TEST_F(MacAppModelSessionTest, ALinkParkedDuringStartUpOpensOnceAfterIt)
{
    const QString prefix = QStringLiteral("https://app.kestrane.test/share/artifacts/");
    const QUrl first(prefix + QString(40, QLatin1Char('a')));
    const QUrl second(prefix + QString(40, QLatin1Char('b')));
    // Before start-up is over a link is only kept, and true means it was taken. There is room for
    // one, so the second link replaces the first.
    EXPECT_TRUE(model().handleSharedArtifactURL(first));
    EXPECT_TRUE(model().handleSharedArtifactURL(second));
    runTask(model().bootstrap());
    // Signed out: the second link goes to the browser, the first not at all.
    EXPECT_EQ(harness.openedURLs, std::vector<QUrl>{second});
    EXPECT_FALSE(model().pendingSharedArtifactLink());

    // After start-up a link opens at once.
    EXPECT_TRUE(model().handleSharedArtifactURL(first));
    // Opening goes on after the call has returned, so the second address is waited for. A size of
    // 2 also shows that the replaced link was not opened late.
    ASSERT_TRUE(harness.waitUntil([&] { return harness.openedURLs.size() == 2; }));
    EXPECT_EQ(harness.openedURLs.back(), first);
}

TEST_F(MacAppModelSessionTest, ASignOutDuringActivationLeavesTheNextSessionAlone)
{
    // The waits follow the order in which a restored session starts its parts, so the sign-out
    // strikes at one stage after another.
    const QStringList waits{QStringLiteral("cache.artifacts"), QStringLiteral("guides.activate"),
                            QStringLiteral("documents.activate"), QStringLiteral("captures.startLiveArtifact")};
    for (const QString& wait : waits) {
        ModelHarness h;
        h.cache->lists[QStringLiteral("account-a")] = {modelArtifact("n1", "note", "2026-01-01T00:00:00Z")};
        h.storeSession(QStringLiteral("account-a"));
        runTask(h.queueStore->upsert(sessionTestCapture(QStringLiteral("account-a"))));
        // The last wait is the registration of a capture still recording.
        h.capture->setPhase(CapturePhase::Recording{QDateTime::currentDateTimeUtc(), 0});
        h.model->setActiveCaptureAccountID(QStringLiteral("account-a"));
        // The gate's name has no account in it, whereas the logged event does, as in
        // guides.activate:account-a. The counts below therefore use the longer form.
        h.log->hold(wait);
        bool firstDone = false;
        auto firstBody = [&]() -> QCoro::Task<void> {
            co_await h.model->bootstrap();
            firstDone = true;
        };
        auto first = firstBody();
        ASSERT_TRUE(h.waitUntil([&] { return h.log->isWaiting(wait); })) << wait.toStdString();
        // The first start-up is still suspended at the gate and will go on later, without a
        // session of its own to return to.
        runTask(h.model->logout());
        ASSERT_FALSE(h.model->isAuthenticated());
        EXPECT_TRUE(h.model->artifacts().empty()) << wait.toStdString();
        // Marks the place in the log where the first session ended, so that everything after it
        // can be judged separately.
        const qsizetype signedOutAt = h.log->events.size();

        // The same account signs in again at once.
        h.cache->lists[QStringLiteral("account-a")] = {modelArtifact("n2", "note", "2026-01-02T00:00:00Z")};
        // The account is the same as before but its cached note is now n2, so the note on screen
        // shows which of the two start-ups filled the list.
        h.storeSession(QStringLiteral("account-a"));
        bool secondDone = false;
        auto secondBody = [&]() -> QCoro::Task<void> {
            co_await h.model->bootstrap();
            secondDone = true;
        };
        auto second = secondBody();
        // Opened after the second start-up has begun, so the older one wakes while a new session
        // of the same account exists. It has to recognise that the session is no longer its own.
        h.log->release(wait);
        ASSERT_TRUE(h.waitUntil([&] { return firstDone && secondDone; })) << wait.toStdString();

        // The first sign-in, the sign-out and the second sign-in each count one, which gives 3. If
        // the old start-up had gone on activating, the number would be higher.
        EXPECT_EQ(h.model->artifactSessionGeneration(), 3) << wait.toStdString();
        ASSERT_EQ(h.model->artifacts().size(), 1u);
        EXPECT_EQ(h.model->artifacts().front().artifactId, QStringLiteral("n2")) << wait.toStdString();
        // Only the new session went on after the sign-out.
        const QStringList after = h.log->events.mid(signedOutAt);
        // One event of each kind belongs to the new session. A second one would come from the old
        // start-up carrying on after the sign-out.
        EXPECT_EQ(after.filter(QStringLiteral("captures.process:")).size(), 1) << wait.toStdString();
        EXPECT_EQ(after.count(QStringLiteral("documents.activate:account-a")), 1) << wait.toStdString();
        EXPECT_EQ(after.count(QStringLiteral("guides.activate:account-a")), 1) << wait.toStdString();
        EXPECT_EQ(after.count(QStringLiteral("sync.full")), 1) << wait.toStdString();
    }
}

TEST_F(MacAppModelSessionTest, SigningOutWhileRecordingPausesAndPreservesTheCaptureInOrder)
{
    signIn();
    model().setActiveCaptureAccountID(QStringLiteral("account-a"));
    // This id appears again in the preserve event further down. The model has to pass it on before
    // it forgets the session's state.
    model().setLiveMeetingArtifactID(QStringLiteral("live-1"));
    harness.capture->setPhase(CapturePhase::Recording{QDateTime::currentDateTimeUtc(), 0});
    model().setAlertMessage(QStringLiteral("Earlier alert"));
    // These values belong to the account and must all be gone after the sign-out, or the next user
    // would see them. The alert set just before is the exception and stays.
    model().setDirectoryUsers({KestraneMac::OrgDirectoryUser{}});
    model().setRecentlyArchived(modelArtifact("gone", "note", "2026-01-01T00:00:00Z"));
    model().setDocumentMessage(QStringLiteral("Uploaded"));
    model().setDocumentError(QStringLiteral("Failed"));
    model().setTasks({KestraneMac::KestraneTask{}});
    model().setSelectedProjectID(QStringLiteral("p"));
    ASSERT_TRUE(model().hasVisibleActiveCapture());
    // The nested folder makes sure that the whole tree is removed; deleting files or an empty
    // folder would not be enough.
    ASSERT_TRUE(QDir().mkpath(harness.choiceLists() + QStringLiteral("/sub")));
    harness.cache->lists[QStringLiteral("account-a")] = {modelArtifact("kept", "note", "2026-01-01T00:00:00Z")};
    harness.log->events.clear();
    // Stops the clean-up that follows the sign-out, so that the state in between can be looked at.
    harness.log->hold(QStringLiteral("captures.preserve"));

    // Returns although the capture has not been preserved yet. That part runs on as
    // signedOutCaptureTask(), so a slow clean-up does not keep the user signed in.
    runTask(model().logout());
    // The assistants are reset once the session is gone, after the sign-out's
    // teardown: a removal that failed would have left them as they were.
    EXPECT_TRUE(sessionTestInOrder(
        harness.log->events,
        {QStringLiteral("capture.pause"), QStringLiteral("capture.detachLiveAudio"),
         QStringLiteral("transcription.stop"), QStringLiteral("documents.deactivate"),
         QStringLiteral("documents.playback:account-a:false:false"),
         QStringLiteral("guides.stopPlayback"), QStringLiteral("guides.invalidate"), QStringLiteral("sync.stop"),
         QStringLiteral("meeting.invalidate"), QStringLiteral("calendar.stop"), QStringLiteral("phone.stop"),
         QStringLiteral("assistant.reset"), QStringLiteral("meetingAssistant.reset")}));
    EXPECT_FALSE(model().isAuthenticated());
    // The generation rises on signing out as well. Work begun under generation 1 can tell by this
    // that its session is over, even before anyone signs in again.
    EXPECT_EQ(model().artifactSessionGeneration(), 2);
    EXPECT_FALSE(model().artifactAccountID());
    EXPECT_FALSE(model().artifactReadStatus());
    EXPECT_TRUE(model().tasks().empty());
    EXPECT_FALSE(model().selectedProjectID());
    EXPECT_TRUE(model().directoryUsers().empty());
    EXPECT_FALSE(model().recentlyArchived());
    EXPECT_FALSE(model().documentMessage());
    EXPECT_FALSE(model().documentError());
    EXPECT_EQ(model().alertMessage(), QStringLiteral("Earlier alert"));
    EXPECT_FALSE(harness.capturePlaybackBound());

    // While the clean-up runs the capture is not offered as live.
    ASSERT_TRUE(model().signedOutCaptureTask());
    // The recording was visible before the sign-out and its phase has not been reset by the test,
    // so the running clean-up has to be enough to hide it.
    EXPECT_FALSE(model().hasVisibleActiveCapture());
    ASSERT_TRUE(harness.waitUntil([&] { return harness.log->isWaiting(QStringLiteral("captures.preserve")); }));
    // Preserving comes after the documents are closed, and it still gets the account and the live
    // id, although the model itself has dropped both by now.
    EXPECT_TRUE(sessionTestInOrder(harness.log->events, {QStringLiteral("documents.deactivate"),
                                                         QStringLiteral("captures.preserve:account-a:live-1:1")}));
    harness.log->release(QStringLiteral("captures.preserve"));
    // The task is let go when the clean-up has ended, so an empty value is the sign that the files
    // can be checked.
    ASSERT_TRUE(harness.waitUntil([&] { return !model().signedOutCaptureTask(); }));
    // The choice lists of every account are gone; the other caches and the queue stay.
    EXPECT_FALSE(QFileInfo::exists(harness.choiceLists()));
    EXPECT_EQ(harness.cache->lists[QStringLiteral("account-a")].size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(harness.queueStore->rootPath()));
}

TEST_F(MacAppModelSessionTest, NothingIsPausedWhenIdleOrWhileACaptureIsBeingFinished)
{
    // Three situations in which a sign-out must leave the recording alone. The second is the
    // subtle one: the phase still says recording, but a capture is already being finished, and
    // pausing would interfere with that.
    const struct {
        const char* name;
        CapturePhase phase;
        bool finishing;
    } table[] = {
        {"idle", CapturePhase::Idle{}, false},
        {"finishing", CapturePhase::Recording{QDateTime::currentDateTimeUtc(), 0}, true},
        {"finalizing", CapturePhase::Finalizing{}, false},
    };
    for (const auto& c : table) {
        ModelHarness h;
        h.storeSession(QStringLiteral("account-a"));
        runTask(h.model->bootstrap());
        h.capture->setPhase(c.phase);
        if (c.finishing)
            h.model->setFinishingCapture(sessionTestCapture(QStringLiteral("account-a")));
        runTask(h.model->logout());
        EXPECT_FALSE(h.log->events.contains(QStringLiteral("capture.pause"))) << c.name;
        // The event has the account and other values attached, and a list lookup matches whole
        // entries only. Joining the log into one text allows a search for the beginning alone.
        EXPECT_FALSE(h.log->events.join(QLatin1Char(' ')).contains(QStringLiteral("captures.preserve"))) << c.name;
    }
}

TEST_F(MacAppModelSessionTest, SignOutForgetsTheProcessingItCancels)
{
    signIn();
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    const QUuid unrelated = QUuid::createUuid();
    // Holds its own reference to each task, because the model drops its entries on signing out and
    // the tasks are still needed for the checks.
    std::vector<std::shared_ptr<KestraneDocuments::LifecycleTask>> running;
    bool cancelledSeen = false;
    for (const QUuid& id : {first, second}) {
        auto task = KestraneDocuments::LifecycleTask::make();
        task->start([&cancelledSeen, gate = harness.log](std::stop_token stop) -> QCoro::Task<void> {
            auto held = gate->pass(QStringLiteral("processing"));
            co_await std::move(held);
            cancelledSeen = cancelledSeen || stop.stop_requested();
        });
        model().captureProcessingTasks()[id] = task;
        running.push_back(task);
    }
    harness.log->hold(QStringLiteral("processing"));
    // The third id is marked as processing but has no task in the model's map. Signing out may
    // clear only the marks whose tasks it cancels, so this one has to remain.
    model().setProcessingIDs({first, second, unrelated});

    runTask(model().logout());
    EXPECT_TRUE(running[0]->isCancelled());
    EXPECT_TRUE(running[1]->isCancelled());
    EXPECT_TRUE(model().captureProcessingTasks().empty());
    EXPECT_EQ(model().processingIDs(), QSet<QUuid>{unrelated});
    EXPECT_TRUE(model().pendingCaptures().empty());
    harness.log->release(QStringLiteral("processing"));
}

TEST_F(MacAppModelSessionTest, SessionLossTearsDownFirstAndDeletesTheStoredSession)
{
    // Losing a session that does not exist must do nothing. The empty log proves that no
    // collaborator is stopped a second time.
    runTask(model().requireSignIn());
    EXPECT_TRUE(harness.log->events.isEmpty()) << "nothing to do while signed out";

    signIn();
    model().setAlertMessage(QStringLiteral("Old alert"));
    harness.log->events.clear();
    runTask(model().requireSignIn());
    EXPECT_FALSE(model().isAuthenticated());
    // A lost session clears the old alert, whereas a sign-out by the user leaves it in place.
    EXPECT_FALSE(model().alertMessage());
    EXPECT_TRUE(sessionTestInOrder(harness.log->events, {QStringLiteral("phone.stop"), QStringLiteral("assistant.reset"),
                                                          QStringLiteral("meetingAssistant.reset")}));
    EXPECT_FALSE(runTask(harness.store->load()));
}

TEST_F(MacAppModelSessionTest, ProtectedErrorsEndTheSessionOnlyWhenItIsRefused)
{
    // Only a 401 and a missing token mean that the session itself is refused. A forbidden or
    // unknown item and a lost connection leave the user signed in and show the reason.
    const struct {
        const char* name;
        KestraneMac::KestraneAPIError error;
        bool signedOut;
    } table[] = {
        {"403", KestraneMac::KestraneAPIError::httpError(403, QStringLiteral("Forbidden.")), false},
        {"404", KestraneMac::KestraneAPIError::httpError(404, QStringLiteral("Not found.")), false},
        {"offline", KestraneMac::KestraneAPIError::networkUnavailable(), false},
        {"401", KestraneMac::KestraneAPIError::httpError(401, QStringLiteral("Expired.")), true},
        {"no token", KestraneMac::KestraneAPIError::missingAuthToken(), true},
    };
    for (const auto& c : table) {
        ModelHarness h;
        h.storeSession(QStringLiteral("account-a"));
        runTask(h.model->bootstrap());
        // Start-up can leave an alert of its own when the list refresh fails and no notes are
        // cached. It is cleared so that the checks see just the one raised by the handler.
        h.model->setAlertMessage(std::nullopt);
        runTask(h.model->handleProtectedError(std::make_exception_ptr(c.error)));
        // The two outcomes exclude each other: either the session ends without an alert, or it
        // stays and the alert explains the error.
        EXPECT_EQ(!h.model->isAuthenticated(), c.signedOut) << c.name;
        EXPECT_EQ(h.model->alertMessage().has_value(), !c.signedOut) << c.name;
        if (!c.signedOut) {
            EXPECT_EQ(h.model->alertMessage(), c.error.errorDescription()) << c.name;
        }
    }
}

TEST_F(MacAppModelSessionTest, ComingOnlineResumesPollingAndQueuedCaptures)
{
    signIn();
    harness.log->events.clear();
    model().reachability().onChange(false);
    // Going offline is passed on to the guides and starts nothing else; comparing the whole log
    // makes sure of that.
    EXPECT_EQ(harness.log->events, QStringList{QStringLiteral("guides.online:0")});
    harness.log->events.clear();
    // Back online: registration and photos of the capture in progress, then the queue.
    const PendingCapture queued = sessionTestCapture(QStringLiteral("account-a"));
    runTask(model().persist(queued, {}));
    // Stops the sequence just before the queue is reached, so that the order can be checked while
    // it is incomplete.
    harness.log->hold(QStringLiteral("captures.uploadAttachments"));
    model().reachability().onChange(true);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.log->isWaiting(QStringLiteral("captures.uploadAttachments")); }));
    EXPECT_EQ(harness.log->events, (QStringList{QStringLiteral("guides.online:1"), QStringLiteral("sync.active:1"),
                                                QStringLiteral("captures.startLiveArtifact"),
                                                QStringLiteral("captures.uploadAttachments")}));
    // The queued capture must not be marked as processing while the photos of the capture in
    // progress are still uploading.
    EXPECT_TRUE(model().processingIDs().isEmpty());
    harness.log->release(QStringLiteral("captures.uploadAttachments"));
    const QString process = QStringLiteral("captures.process:") + KestraneFoundation::lowerUUIDString(queued.id);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.log->events.contains(process); }));
}

// Sign Out shows at once and runs once: a second press while the presence is
// withdrawn starts nothing, and a sign-out overtaken by a session loss and a
// new sign-in never ends the newer session.
TEST_F(MacAppModelSessionTest, ASignOutRunsOnceAndNeverEndsTheSessionThatFollows)
{
    signIn();
    harness.log->events.clear();
    // Withdrawing the presence comes early in a sign-out, while the user still counts as signed
    // in. Stopping there keeps the sign-out half done for the steps that follow.
    harness.log->hold(QStringLiteral("phone.withdrawPresence"));
    bool firstDone = false;
    auto firstBody = [&]() -> QCoro::Task<void> {
        co_await model().logout();
        firstDone = true;
    };
    auto first = firstBody();
    EXPECT_TRUE(model().isSigningOut()) << "the press shows at once";
    ASSERT_TRUE(harness.waitUntil([&] { return harness.log->isWaiting(QStringLiteral("phone.withdrawPresence")); }));
    // The task is finished as soon as it is returned, so the second press did not queue behind the
    // first. The count of one withdrawal below confirms it.
    auto second = model().logout();
    EXPECT_TRUE(second.isReady()) << "a second press starts nothing";
    EXPECT_EQ(harness.log->events.count(QStringLiteral("phone.withdrawPresence")), 1);
    EXPECT_TRUE(model().isAuthenticated());

    // The session is lost meanwhile, and another account signs in.
    runTask(model().requireSignIn());
    // The session loss also ends the pending sign-out as far as the window is concerned, or the
    // next user would find the button still busy.
    EXPECT_FALSE(model().isSigningOut());
    harness.storeSession(QStringLiteral("account-b"));
    runTask(model().bootstrap());
    ASSERT_TRUE(model().isAuthenticated());
    const qsizetype signedInAt = harness.log->events.size();

    // The old sign-out now continues with account-b signed in. It has to notice that the session
    // it started with is gone, and stop before it deletes the stored session or resets anything.
    harness.log->release(QStringLiteral("phone.withdrawPresence"));
    ASSERT_TRUE(harness.waitUntil([&] { return firstDone; }));
    EXPECT_TRUE(model().isAuthenticated());
    EXPECT_EQ(model().artifactAccountID(), QStringLiteral("account-b"));
    EXPECT_FALSE(model().isSigningOut());
    EXPECT_TRUE(runTask(harness.store->load())) << "the newer session stays stored";
    // Looks only at events after the new sign-in, because the session loss before it resets the
    // assistants quite properly.
    EXPECT_TRUE(harness.log->events.mid(signedInAt).filter(QStringLiteral("reset")).isEmpty());
}
