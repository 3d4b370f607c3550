/*
 * Checks how a capture guide coordinator keeps a guide in step with its service: when it fetches,
 * listens, backs off, queues edits, sends them and gives up. Apart from the first test, which
 * calls static functions directly, each test builds its own fixture with a scripted service, a
 * scripted event stream, a sleeper that records delays, and a repository. A test scripts the
 * answers, triggers the coordinator, waits until the model or a call log reaches a state, and then
 * checks what was called, shown and stored. Scripted answers are used up in order, so they must be
 * queued before the step that consumes them. Because the work is asynchronous, a check that
 * nothing more happens needs a settle first.
 */
#include <KestraneMacTestSupport/CaptureGuideCoordinatorTestSupport.h>

#include <KestranePlatform/NetworkByteStream.h>

#include <QNetworkReply>

#include <gtest/gtest.h>

namespace KestraneMacTests {

using namespace KestraneMac;
using KestraneTestSupport::runTask;
using std::chrono::milliseconds;
using Connection = CaptureGuideViewModel::Connection;
using Access = CaptureGuideViewModel::Access;

namespace {

// The lower-case form of the ID. Several tests pass "CAP-1" instead, to check that both spellings
// reach the same model, worker and stored data.
const QString captureGuideCap = QStringLiteral("cap-1");

// Holds every back-off sleep once `count` sleeps were taken, so a worker
// that keeps failing stops there.
void captureGuideHoldAfter(CaptureGuideRecordingSleeper& sleeps, std::size_t count)
{
    // The delay being asked about is already in the list, so the comparison is strict: with a
    // count of 6, six sleeps pass and the seventh recorded delay is held. Callers therefore wait
    // for count + 1 delays. The lambda refers to the sleeper that stores it, so the sleeper must
    // stay in place.
    sleeps.hold = [&sleeps, count](milliseconds) { return sleeps.delays.size() > count; };
}

// Returning the general event type lets a heartbeat stand in the same scripted list as snapshots.
CaptureGuideEvent captureGuideHeartbeat(const QString& capture, std::int64_t revision)
{
    return CaptureGuideHeartbeat{capture, revision};
}

} // namespace

TEST(CaptureGuideCoordinator, DelaysAndClassification)
{
    // The delay doubles from 2 s and is capped at 30 s: attempt 4 would give 32000 ms and gets
    // 30000.
    const std::vector<long long> connection{2000, 4000, 8000, 16000, 30000, 30000};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(CaptureGuideCoordinator::connectionDelay(i, 1.0).count(), connection[static_cast<std::size_t>(i)]);
    // Sends follow the same doubling with a higher cap: attempt 4 still gets its 32000 ms, and
    // attempt 5 would give 64000 but gets 60000.
    const std::vector<long long> flush{2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(CaptureGuideCoordinator::flushDelay(i, 1.0).count(), flush[static_cast<std::size_t>(i)]);
    EXPECT_EQ(CaptureGuideCoordinator::connectionDelay(0, 0.8).count(), 1600);
    // The jitter is applied after the cap, so a wait can exceed it: the capped 30000 ms times 1.2
    // is 36000.
    EXPECT_EQ(CaptureGuideCoordinator::connectionDelay(4, 1.2).count(), 36000);
    EXPECT_EQ(CaptureGuideCoordinator::flushDelay(0, 1.0003).count(), 2000); // truncated
    // The default jitter may differ from call to call, so a hundred draws check its range of 0.8
    // to 1.2 rather than one exact value.
    for (int i = 0; i < 100; ++i) {
        const double j = CaptureGuideCoordinator::defaultJitter()();
        EXPECT_GE(j, 0.8);
        EXPECT_LE(j, 1.2);
    }

    using D = CaptureGuideCoordinator::FailureDisposition;
    // The parameter is taken by its concrete type, so the exception pointer carries exactly the
    // error class passed in, which the classifier has to tell apart.
    const auto of = [](auto error) { return CaptureGuideCoordinator::classify(std::make_exception_ptr(error)); };
    EXPECT_EQ(of(KestraneAPIError::httpError(401, {})), D::authenticationLost);
    EXPECT_EQ(of(KestraneAPIError::missingAuthToken()), D::authenticationLost);
    EXPECT_EQ(of(KestraneAPIError::httpError(403, {})), D::readOnly);
    EXPECT_EQ(of(KestraneAPIError::httpError(404, {})), D::missing);
    // 429 and 503 are refusals that may pass, so they count as transient, unlike the other 4xx
    // statuses checked here.
    EXPECT_EQ(of(KestraneAPIError::httpError(429, {})), D::transient);
    EXPECT_EQ(of(KestraneAPIError::httpError(503, {})), D::transient);
    // The classifier alone calls 409 terminal. When an answer is sent, the same status is recorded
    // as a conflict instead, as AConflictIsKeptAtTheHeadUntilResolved shows.
    EXPECT_EQ(of(KestraneAPIError::httpError(409, {})), D::terminal);
    EXPECT_EQ(of(KestraneAPIError::httpError(422, {})), D::terminal);
    EXPECT_EQ(of(KestraneAPIError::invalidResponse()), D::transient);
    EXPECT_EQ(of(KestraneAPIError::requestTimedOut()), D::transient);
    EXPECT_EQ(of(KestraneAPIError::networkUnavailable()), D::offline);
    EXPECT_EQ(of(KestraneFoundation::JSONDecodingError("$", "bad")), D::terminal);
    // A transport error is judged by the network code it carries: a refused connection means
    // offline, while a failed TLS handshake is only transient.
    EXPECT_EQ(of(NetworkTransportError(static_cast<int>(QNetworkReply::ConnectionRefusedError), {})), D::offline);
    EXPECT_EQ(of(NetworkTransportError(static_cast<int>(QNetworkReply::SslHandshakeFailedError), {})), D::transient);
    using StreamError = KestranePlatform::NetworkStreamError;
    EXPECT_EQ(of(StreamError(StreamError::Kind::networkUnavailable, 0, {})), D::offline);
    // For a stream error of kind "failed" the kind does not decide; the carried network code does,
    // with the same result as for a plain transport error.
    EXPECT_EQ(of(StreamError(StreamError::Kind::failed, static_cast<int>(QNetworkReply::ConnectionRefusedError), {})), D::offline);
    EXPECT_EQ(of(StreamError(StreamError::Kind::timedOut, 0, {})), D::transient);
    EXPECT_EQ(of(CaptureGuideError::invalidSnapshot()), D::transient);
    EXPECT_EQ(of(KestraneFoundation::CancellationError()), D::transient);
}

TEST(CaptureGuideCoordinator, LeasesStartOneWorkerAndTheLastReleaseStopsIt)
{
    CaptureGuideCoordinatorFixture f;
    f.api.guideFallback = [](const QString& id) { return captureGuideTestSnapshot(id, 1); };
    // Asking for a model creates it without starting any work, so the checks below see its initial
    // state. The pointer comparison shows that the two spellings of the ID share one model.
    auto* model = f.coordinator.model(QStringLiteral("CAP-1"));
    EXPECT_EQ(model, f.coordinator.model(captureGuideCap));
    EXPECT_EQ(model->connection(), Connection::connecting);
    EXPECT_EQ(model->access(), Access::unknown);
    EXPECT_EQ(model->projection().snapshot.captureId, captureGuideCap);

    const QUuid first = f.coordinator.lease(QStringLiteral("CAP-1"));
    const QUuid second = f.coordinator.lease(captureGuideCap);
    ASSERT_TRUE(f.waitFor([&] { return model->connection() == Connection::connected; }));
    // Two leases led to one stream and one fetch, so the second lease joined the worker that the
    // first one started.
    EXPECT_EQ(f.events.opened, 1);
    EXPECT_EQ(f.api.guideCalls.size(), 1u);
    EXPECT_EQ(model->access(), Access::owner);
    EXPECT_TRUE(model->hasLoadedFromServer());
    EXPECT_TRUE(model->projection().hasServerSnapshot);

    // Playback is started here only to have something for the last release to stop. The source has
    // no address, yet playback still takes on its ID, which is all the later check needs.
    f.playback.setPermission([] { return KestraneDocuments::RecordingPlaybackPermission::unrestricted(); });
    CaptureGuideSource unavailable;
    unavailable.sourceId = QStringLiteral("src");
    f.playback.play(unavailable);
    ASSERT_TRUE(f.playback.sourceID());

    // One lease is still held, so the worker and the connection state must survive this release.
    f.coordinator.release(first);
    EXPECT_TRUE(f.coordinator.hasWorker(captureGuideCap));
    EXPECT_EQ(model->connection(), Connection::connected);
    f.coordinator.release(second);
    EXPECT_FALSE(f.coordinator.hasWorker(captureGuideCap));
    // With no lease left the model returns to its initial "connecting" state and playback is
    // dropped, but the loaded snapshot stays in the model, as the last check shows.
    EXPECT_EQ(model->connection(), Connection::connecting);
    EXPECT_FALSE(f.playback.sourceID());
    f.coordinator.release(second); // stale: nothing
    EXPECT_TRUE(model->projection().hasServerSnapshot);
}

TEST(CaptureGuideCoordinator, RefusalsOfTheFirstFetch)
{
    struct Case {
        int status;
        Access access;
        Connection connection;
        int losses;
    };
    // A 403 or 404 is a definite answer from the service, so the model shows as connected with the
    // matching access. A 401 leaves the model in its initial state and is reported once as a lost
    // sign-in.
    for (const auto& c : {Case{403, Access::readOnly, Connection::connected, 0}, Case{404, Access::missing, Connection::connected, 0},
                          Case{401, Access::unknown, Connection::connecting, 1}}) {
        CaptureGuideCoordinatorFixture f;
        f.api.guides.push_back(CaptureGuideScriptedAPI::failure<CaptureGuideSnapshot>(CaptureGuideScriptedAPI::http(c.status)));
        f.coordinator.lease(captureGuideCap);
        ASSERT_TRUE(f.waitFor([&] { return f.api.guideCalls.size() == 1; }));
        auto* model = f.coordinator.model(captureGuideCap);
        // In the 401 case the expected access and connection equal the initial ones, so only the
        // loss count makes this wait mean anything. The status is printed to tell which case
        // failed.
        ASSERT_TRUE(f.waitFor([&] {
            return model->access() == c.access && model->connection() == c.connection && f.authenticationLosses == c.losses;
        })) << c.status;
        // Checking again after everything has settled shows that the state is final: no second
        // fetch and no back-off sleep follows a refusal.
        ASSERT_TRUE(f.settle());
        EXPECT_EQ(model->access(), c.access) << c.status;
        EXPECT_EQ(model->connection(), c.connection) << c.status;
        EXPECT_EQ(f.authenticationLosses, c.losses) << c.status;
        EXPECT_EQ(f.api.guideCalls.size(), 1u) << c.status;
        EXPECT_TRUE(f.sleeps.delays.empty()) << c.status;
        // The finished worker keeps its place: another lease starts nothing.
        f.coordinator.lease(captureGuideCap);
        ASSERT_TRUE(f.settle());
        EXPECT_EQ(f.api.guideCalls.size(), 1u) << c.status;
    }
}

TEST(CaptureGuideCoordinator, FailingFetchesBackOffAndShowTheirState)
{
    // Each jitter value gets a fresh fixture, because the back-off count and the recorded delays
    // belong to one coordinator.
    for (double jitter : {1.0, 0.8}) {
        CaptureGuideCoordinatorFixture f;
        f.jitterValue = jitter;
        std::vector<Connection> shown;
        auto* model = f.coordinator.model(captureGuideCap);
        // Connected before the lease, so that the very first state change is recorded.
        QObject::connect(model, &CaptureGuideViewModel::connectionChanged, [&] { shown.push_back(model->connection()); });
        captureGuideHoldAfter(f.sleeps, 6);
        // No guide answer is scripted, so each fetch fails and the worker goes straight into its
        // back-off.
        f.coordinator.lease(captureGuideCap);
        ASSERT_TRUE(f.waitFor([&] { return f.sleeps.delays.size() == 7; }));
        std::vector<milliseconds> expected;
        // The cap applies before the jitter here too: with 0.8 the list becomes 1600, 3200, 6400,
        // 12800 and then 24000 three times.
        for (long long base : {2000, 4000, 8000, 16000, 30000, 30000, 30000})
            expected.push_back(milliseconds(static_cast<long long>(base * jitter)));
        EXPECT_EQ(f.sleeps.delays, expected);
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown[0], Connection::reconnecting);
        EXPECT_EQ(shown[1], Connection::unavailable); // from the third failure on
        // One fetch comes before each sleep, and the seventh sleep is held, so there is no eighth
        // fetch.
        EXPECT_EQ(f.api.guideCalls.size(), 7u);
    }
}

TEST(CaptureGuideCoordinator, AStreamThatDeliveredResetsTheBackOff)
{
    CaptureGuideCoordinatorFixture f;
    // Each fetch succeeds in this test. The delays still grow from 2 s to 4 s over the first two
    // rounds, so a successful fetch alone does not reset the back-off; an event from the stream
    // does.
    f.api.guideFallback = [](const QString& id) { return captureGuideTestSnapshot(id, 1); };
    // Two streams end without an event, then one delivers, then another ends empty.
    f.events.connections = {{{}, false, nullptr},
                            {{}, false, nullptr},
                            {{captureGuideHeartbeat(captureGuideCap, 1)}, false, nullptr},
                            {{}, false, nullptr}};
    captureGuideHoldAfter(f.sleeps, 3);
    f.coordinator.lease(captureGuideCap);
    ASSERT_TRUE(f.waitFor([&] { return f.sleeps.delays.size() == 4; }));
    // Round by round: empty gives 2000, empty again gives 4000, the delivered heartbeat resets the
    // count so its end gives 2000, and the last empty stream gives 4000.
    EXPECT_EQ(f.sleeps.delays, (std::vector<milliseconds>{milliseconds(2000), milliseconds(4000), milliseconds(2000), milliseconds(4000)}));
    EXPECT_EQ(f.coordinator.model(captureGuideCap)->connection(), Connection::reconnecting);
}

TEST(CaptureGuideCoordinator, HeartbeatsAndSnapshotEvents)
{
    CaptureGuideCoordinatorFixture f;
    // 4000 ms is how long a highlight lasts. Holding that sleep keeps the highlighted items in
    // place so they can be checked; otherwise they could be cleared before the test looks.
    f.sleeps.hold = [](milliseconds d) { return d == milliseconds(4000); };
    // The worker's fetches see revision 3; the third fetch, a heartbeat's, revision 6.
    f.api.guideFallback = [&f](const QString& id) { return captureGuideTestSnapshot(id, f.api.guideCalls.size() >= 3 ? 6 : 3); };
    auto changed = captureGuideTestSnapshot(captureGuideCap, 5);
    changed.sections[0].items[1].title = QStringLiteral("Renamed");
    auto lower = captureGuideTestSnapshot(captureGuideCap, 4);
    lower.sections[0].items[0].title = QStringLiteral("Ignored");
    // The heartbeat matches the shown revision 3 despite its upper-case ID, revision 5 replaces 3,
    // and revision 4 then arrives too late and must change nothing. The open stream keeps the
    // worker from reconnecting in between.
    f.events.connections = {{{captureGuideHeartbeat(QStringLiteral("CAP-1"), 3), changed, lower}, true, nullptr}};
    f.coordinator.lease(captureGuideCap);
    auto* model = f.coordinator.model(captureGuideCap);
    ASSERT_TRUE(f.waitFor([&] { return model->projection().snapshot.revision == 5; }));
    // The lower snapshot after it was handled too.
    ASSERT_TRUE(f.waitFor([&] { return f.events.handled == 3; }));
    ASSERT_TRUE(f.settle());
    // The first snapshot highlighted nothing; the changed title exactly its item.
    EXPECT_EQ(model->recentlyUpdatedItemIDs(), (std::set<QString>{QStringLiteral("single")}));
    EXPECT_EQ(f.sleeps.delays, std::vector<milliseconds>{milliseconds(4000)});
    EXPECT_EQ(f.api.guideCalls.size(), 1u); // the heartbeat at the shown revision asked nothing
    EXPECT_EQ(model->connection(), Connection::connected);

    // A heartbeat ahead of the shown revision fetches once; one for another capture reconnects.
    f.events.connections = {{{captureGuideHeartbeat(captureGuideCap, 6), captureGuideHeartbeat(QStringLiteral("cap-2"), 9)}, true, nullptr}};
    // With all sleeps held, the worker stops in its first back-off. Otherwise it would reconnect
    // and fetch again, and the count of three fetches would not hold.
    f.sleeps.hold = [](milliseconds) { return true; };
    // Going offline and back replaces the worker, which makes it open the newly scripted stream.
    f.coordinator.setOnline(false);
    f.coordinator.setOnline(true);
    // The first recorded delay is still the highlight's from above, so a second one is needed to
    // know that more sleeping has begun.
    ASSERT_TRUE(f.waitFor([&] { return f.sleeps.delays.size() >= 2 && model->connection() == Connection::reconnecting; }));
    EXPECT_EQ(f.api.guideCalls.size(), 3u); // the fetch of the worker and the heartbeat's one
    EXPECT_EQ(model->projection().snapshot.revision, 6);
}

TEST(CaptureGuideCoordinator, HighlightClearsAfterItsSleep)
{
    CaptureGuideCoordinatorFixture f;
    f.api.guideFallback = [](const QString& id) { return captureGuideTestSnapshot(id, 1); };
    auto changed = captureGuideTestSnapshot(captureGuideCap, 2);
    // Ticking the checkbox changes the item's component, which counts as an update in the same way
    // as a changed title.
    changed.sections[0].items[0].component = CaptureGuideComponent::checkbox(true);
    f.events.connections = {{{changed}, true, nullptr}};
    f.coordinator.lease(captureGuideCap);
    auto* model = f.coordinator.model(captureGuideCap);
    std::vector<std::set<QString>> seen;
    QObject::connect(model, &CaptureGuideViewModel::recentlyUpdatedItemIDsChanged, [&] { seen.push_back(model->recentlyUpdatedItemIDs()); });
    // No sleep is held in this test, so the highlight ends on its own. Two changes are expected:
    // the item appears, then the set becomes empty.
    ASSERT_TRUE(f.waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[0], (std::set<QString>{QStringLiteral("check")}));
    EXPECT_TRUE(seen[1].empty());
}

TEST(CaptureGuideCoordinator, ReachabilityRestartsLeasedWorkers)
{
    CaptureGuideCoordinatorFixture f;
    f.api.guideFallback = [](const QString& id) { return captureGuideTestSnapshot(id, 1); };
    auto* model = f.coordinator.model(captureGuideCap);
    f.coordinator.lease(captureGuideCap);
    // A second lease on the same capture checks that a restart works per capture and not per
    // lease: the end of the test expects one new stream, not two.
    f.coordinator.lease(captureGuideCap);
    ASSERT_TRUE(f.waitFor([&] { return model->connection() == Connection::connected; }));
    int changes = 0;
    QObject::connect(model, &CaptureGuideViewModel::connectionChanged, [&] { ++changes; });
    // Settling before the check matters, because a wrong restart would only show itself some time
    // after this call.
    f.coordinator.setOnline(true); // no change: nothing happens
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(f.events.opened, 1);

    f.coordinator.setOnline(false);
    ASSERT_TRUE(f.waitFor([&] { return model->connection() == Connection::offline; }));
    // After the offline state is shown, nothing else may happen: the worker has stopped, so there
    // is no retry and no further fetch.
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f.api.guideCalls.size(), 1u);

    // Coming back shows "reconnecting", then the new worker connects and the
    // queued edit goes out. The worker may connect before setOnline returns
    // (its file work can finish before it is awaited), so the test follows
    // the model's changes rather than reading its state at one moment.
    runTask(f.repository->enqueue(captureGuideTestMutation(QStringLiteral("op-back"), captureGuideCap,
                                                           CaptureGuideMutationAction::hide, QStringLiteral("check"))));
    std::vector<Connection> shown;
    QObject::connect(model, &CaptureGuideViewModel::connectionChanged, [&] { shown.push_back(model->connection()); });
    f.coordinator.setOnline(true);
    ASSERT_TRUE(f.waitFor([&] { return !shown.empty() && shown.back() == Connection::connected; }));
    EXPECT_EQ(shown.front(), Connection::reconnecting);
    ASSERT_TRUE(f.waitFor([&] { return !f.api.sent.empty(); }));
    EXPECT_EQ(f.api.sent.front().operationId, QStringLiteral("op-back"));
    EXPECT_EQ(f.api.guideCalls.size(), 2u);
    EXPECT_EQ(f.events.opened, 2);
}

TEST(CaptureGuideCoordinator, RestoreCachedAnswers)
{
    // Built without an active account, where restoring answers false at once.
    CaptureGuideCoordinatorFixture inactive(false);
    EXPECT_FALSE(runTask(inactive.coordinator.restoreCached(captureGuideCap)));

    CaptureGuideCoordinatorFixture f;
    EXPECT_FALSE(runTask(f.coordinator.restoreCached(captureGuideCap)));
    runTask(f.repository->accept(captureGuideTestSnapshot(captureGuideCap, 0), captureGuideCap));
    // A stored snapshot of revision 0 with no queued edits does not count as something restored,
    // yet the model is still given owner access.
    EXPECT_FALSE(runTask(f.coordinator.restoreCached(QStringLiteral("CAP-1"))));
    EXPECT_EQ(f.coordinator.model(captureGuideCap)->access(), Access::owner);
    // This queued edit is the only difference from the call above that answered false, so queued
    // work alone makes a restore count. The hide is laid over the stored snapshot, which is why
    // the item then shows as hidden.
    runTask(f.repository->enqueue(captureGuideTestMutation(QStringLiteral("op"), captureGuideCap, CaptureGuideMutationAction::hide,
                                                           QStringLiteral("check"))));
    EXPECT_TRUE(runTask(f.coordinator.restoreCached(captureGuideCap)));
    EXPECT_TRUE(f.coordinator.model(captureGuideCap)->projection().snapshot.items()[0].hidden);

    f.repository->deactivate(); // an unreadable store answers false
    EXPECT_FALSE(runTask(f.coordinator.restoreCached(captureGuideCap)));
}

TEST(CaptureGuideCoordinator, EditsOnlyForOwnersAndTheUndoOffer)
{
    CaptureGuideCoordinatorFixture f;
    runTask(f.repository->accept(captureGuideTestSnapshot(captureGuideCap, 1), captureGuideCap));
    auto* model = f.coordinator.model(captureGuideCap);
    runTask(f.coordinator.restoreCached(captureGuideCap));
    for (Access access : {Access::readOnly, Access::missing, Access::unknown}) {
        model->setAccess(access);
        // A marker value: if any of the refused edits touched the undo offer, it would no longer
        // be "x".
        model->setUndoItemID(QStringLiteral("x"));
        f.coordinator.hide(captureGuideCap, QStringLiteral("check"));
        f.coordinator.respond(captureGuideCap, model->projection().snapshot.items()[0], CaptureGuideResponse::checkbox(true));
        f.coordinator.restore(captureGuideCap, QStringLiteral("check"));
        f.coordinator.restoreAllHidden(captureGuideCap);
        // Refused edits start no command at all, so this can be checked without waiting. The four
        // void calls drop the edit silently, while adding a note reports the refusal by throwing.
        EXPECT_EQ(f.coordinator.commandCount(), 0u);
        EXPECT_EQ(model->undoItemID(), QStringLiteral("x"));
        try {
            // Written with try and catch rather than EXPECT_THROW because the error's value is
            // compared and not only its type. The failure line is reached only if nothing was
            // thrown.
            runTask(f.coordinator.addNote(captureGuideCap, QStringLiteral("hi"), std::nullopt, {}));
            ADD_FAILURE();
        } catch (const CaptureGuideError& error) {
            EXPECT_EQ(error, CaptureGuideError::readOnly());
        }
    }

    model->setAccess(Access::owner);
    f.coordinator.setOnline(false); // keep the queue on disk
    f.coordinator.hide(captureGuideCap, QStringLiteral("check"));
    // The undo offer is set within the call itself, before the hide is stored.
    EXPECT_EQ(model->undoItemID(), QStringLiteral("check"));
    f.coordinator.hide(captureGuideCap, QStringLiteral("check")); // not merged
    ASSERT_TRUE(f.waitFor([&] { return model->projection().pendingOperationIDs.size() == 2; }));
    EXPECT_TRUE(model->projection().snapshot.items()[0].hidden);
    // Restoring everything hidden withdraws the undo offer. Only one item is hidden at this point,
    // although two hides are queued for it, so one restore is added.
    f.coordinator.restoreAllHidden(captureGuideCap);
    EXPECT_FALSE(model->undoItemID());
    // Sets a new undo offer, so that the check after the note can show that adding a note
    // withdraws it.
    f.coordinator.hide(captureGuideCap, QStringLiteral("single"));
    ASSERT_TRUE(f.waitFor([&] { return f.coordinator.commandCount() == 0; }));
    runTask(f.coordinator.addNote(captureGuideCap, QStringLiteral("  a note \n"), std::nullopt, {}));
    EXPECT_FALSE(model->undoItemID());
    try {
        // A text of nothing but white space is refused and must leave nothing in the queue.
        runTask(f.coordinator.addNote(captureGuideCap, QStringLiteral("  \n "), std::nullopt, {}));
        ADD_FAILURE();
    } catch (const CaptureGuideError& error) {
        EXPECT_EQ(error, CaptureGuideError::invalidNote());
    }
    ASSERT_TRUE(f.waitFor([&] { return f.coordinator.commandCount() == 0; }));
    const auto queue = runTask(f.repository->pendingMutations(captureGuideCap));
    // The five entries in order: two hides of "check", one restore, the hide of "single" and the
    // trimmed note. The refused blank note is not among them.
    ASSERT_EQ(queue.size(), 5u);
    EXPECT_EQ(queue[2].mutation.action, CaptureGuideMutationAction::restore);
    EXPECT_EQ(queue[4].mutation.action, CaptureGuideMutationAction::note);
    EXPECT_EQ(queue[4].mutation.text, QStringLiteral("a note"));
    // An empty list of media is stored as no list at all.
    EXPECT_FALSE(queue[4].mutation.mediaIds);
    // 36 characters is a UUID with hyphens and no braces. The operation ID must also be lower
    // case, and the note has an ID of its own that differs from it.
    EXPECT_EQ(queue[4].mutation.operationId.size(), 36);
    EXPECT_EQ(queue[4].mutation.operationId, queue[4].mutation.operationId.toLower());
    EXPECT_NE(queue[4].mutation.clientNoteId, queue[4].mutation.operationId);
}

TEST(CaptureGuideCoordinator, PresentationChangesShowAtOnceAndAreSaved)
{
    CaptureGuideCoordinatorFixture f;
    auto* model = f.coordinator.model(captureGuideCap);
    int notified = 0;
    QObject::connect(model, &CaptureGuideViewModel::projectionChanged, [&] { ++notified; });
    // The change is applied to the model during the call, so the next two checks need no wait.
    // Saving runs as a command afterwards.
    f.coordinator.updatePresentation(captureGuideCap, [](CaptureGuidePresentation& p) { p.collapsedSectionIDs.insert(QStringLiteral("s1")); });
    EXPECT_EQ(model->projection().presentation.collapsedSectionIDs, std::set<QString>{QStringLiteral("s1")});
    EXPECT_EQ(notified, 1);
    // The saved copy may be read only after the command count is back to zero; before that the
    // repository could still hold the old presentation.
    ASSERT_TRUE(f.waitFor([&] { return f.coordinator.commandCount() == 0; }));
    EXPECT_EQ(runTask(f.repository->projection(captureGuideCap)).presentation.collapsedSectionIDs, std::set<QString>{QStringLiteral("s1")});
    // No merge or deduplication: the same change again still notifies.
    f.coordinator.updatePresentation(captureGuideCap, [](CaptureGuidePresentation& p) { p.collapsedSectionIDs.insert(QStringLiteral("s1")); });
    EXPECT_EQ(notified, 2);
}

TEST(CaptureGuideCoordinator, AnswersCarryLabelsAndTheServersAnswerRevision)
{
    CaptureGuideCoordinatorFixture f;
    auto stored = captureGuideTestSnapshot(captureGuideCap, 1);
    // Gives the stored item "single" an answer revision that differs from the default, so that the
    // value sent later can be traced back to it.
    stored.sections[0].items[1].answerRevision = 4;
    runTask(f.repository->accept(stored, captureGuideCap));
    runTask(f.coordinator.restoreCached(captureGuideCap));
    auto* model = f.coordinator.model(captureGuideCap);
    const auto items = model->projection().snapshot.items();
    f.coordinator.setOnline(false);
    f.coordinator.respond(captureGuideCap, items[1], CaptureGuideResponse::singleSelect(QStringLiteral("b")));
    f.coordinator.respond(captureGuideCap, items[0], CaptureGuideResponse::checkbox(true));
    // An item that is not in the snapshot. Its answer is queued and sent like the others.
    auto ghost = captureGuideTestItem(QStringLiteral("ghost"), CaptureGuideComponent::checkbox(false));
    f.coordinator.respond(captureGuideCap, ghost, CaptureGuideResponse::checkbox(true));
    ASSERT_TRUE(f.waitFor([&] { return model->projection().pendingOperationIDs.size() == 3; }));
    const auto queue = runTask(f.repository->pendingMutations(captureGuideCap));
    // Three labels are stored although one option was selected. The checkbox answer below has no
    // options and carries no labels.
    EXPECT_EQ(queue[0].mutation.selectedOptionLabels->size(), 3u);
    EXPECT_FALSE(queue[1].mutation.selectedOptionLabels);
    EXPECT_EQ(queue[0].mutation.definitionRevision, 1);
    // The expected answer revision stays empty while the answer is queued. It is filled in from
    // the stored snapshot when the answer is sent, as the checks below show.
    EXPECT_FALSE(queue[0].mutation.expectedAnswerRevision);

    f.coordinator.setOnline(true);
    // No lease is held here, so there is no worker whose reconnect would send the queue; the flush
    // is requested directly.
    f.coordinator.requestFlush(captureGuideCap);
    // A send is counted before its receipt has been dealt with, so the test also waits for the
    // flush to end before it looks at the queue.
    ASSERT_TRUE(f.waitFor([&] { return f.api.sent.size() == 3 && !f.coordinator.hasFlush(captureGuideCap); }));
    EXPECT_EQ(f.api.sent[0].expectedAnswerRevision, 4);
    // The receipt's snapshot replaced the stored one, which has no answer revision for these.
    EXPECT_EQ(f.api.sent[1].expectedAnswerRevision, 0);
    EXPECT_EQ(f.api.sent[2].expectedAnswerRevision, 0);
    EXPECT_TRUE(runTask(f.repository->pendingMutations(captureGuideCap)).empty());
    EXPECT_EQ(model->projection().snapshot.revision, 13);
}

TEST(CaptureGuideCoordinator, AConflictIsKeptAtTheHeadUntilResolved)
{
    CaptureGuideCoordinatorFixture f;
    runTask(f.repository->accept(captureGuideTestSnapshot(captureGuideCap, 1), captureGuideCap));
    runTask(f.coordinator.restoreCached(captureGuideCap));
    auto* model = f.coordinator.model(captureGuideCap);
    f.coordinator.setOnline(false);
    const auto items = model->projection().snapshot.items();
    f.coordinator.respond(captureGuideCap, items[1], CaptureGuideResponse::singleSelect(QStringLiteral("c")));
    f.coordinator.hide(captureGuideCap, QStringLiteral("multi"));
    ASSERT_TRUE(f.waitFor([&] { return f.coordinator.commandCount() == 0; }));

    // The flush uses these answers in turn: the send is refused with 409, the current guide is
    // fetched at revision 7, and the second receipt stays unused until the conflict is resolved
    // and the hide goes out.
    f.api.receipts.push_back(CaptureGuideScriptedAPI::refusal(CaptureGuideScriptedAPI::http(409)));
    auto current = captureGuideTestSnapshot(captureGuideCap, 7);
    // The server's answer has moved on to revision 2. The answer that is kept must later be sent
    // against this number.
    current.sections[0].items[1].answerRevision = 2;
    f.api.guides.push_back(CaptureGuideScriptedAPI::snapshot(current));
    auto afterHide = current;
    afterHide.revision = 8;
    f.api.receipts.push_back(CaptureGuideScriptedAPI::receipt(afterHide));
    f.coordinator.setOnline(true);
    f.coordinator.requestFlush(captureGuideCap);
    ASSERT_TRUE(f.waitFor([&] { return !model->projection().conflictedResponses.empty() && !f.coordinator.hasFlush(captureGuideCap); }));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.api.sent.size(), 1u); // the hide behind it waits
    EXPECT_EQ(model->projection().snapshot.revision, 7);
    // The snapshot is now the server's, but the user's conflicting choice "c" is still laid over
    // it, so it stays visible until the user decides.
    EXPECT_EQ(model->projection().snapshot.items()[1].component.selectedOptionId, QStringLiteral("c"));
    const auto queue = runTask(f.repository->pendingMutations(captureGuideCap));
    EXPECT_EQ(queue[0].failureClass, CaptureGuideFailureClass::conflict);
    EXPECT_EQ(queue[0].attempts, 1);

    // Keeping it queues the answer again, at the end, against the current item.
    f.coordinator.keepConflictedAnswer(captureGuideCap, QStringLiteral("single"));
    // The three sends are the refused answer, the hide that had been waiting behind it, and the
    // answer queued anew. The new one has its own operation ID and expects answer revision 2.
    ASSERT_TRUE(f.waitFor([&] { return f.api.sent.size() == 3 && !f.coordinator.hasFlush(captureGuideCap); }));
    EXPECT_EQ(f.api.sent[1].action, CaptureGuideMutationAction::hide);
    EXPECT_EQ(f.api.sent[2].action, CaptureGuideMutationAction::respond);
    EXPECT_EQ(f.api.sent[2].response, CaptureGuideResponse::singleSelect(QStringLiteral("c")));
    EXPECT_EQ(f.api.sent[2].expectedAnswerRevision, 2);
    EXPECT_NE(f.api.sent[2].operationId, f.api.sent[0].operationId);
    EXPECT_TRUE(model->projection().conflictedResponses.empty());
}

TEST(CaptureGuideCoordinator, ConflictsAreDiscardedAndClearedSelectionsOnlyDiscard)
{
    CaptureGuideCoordinatorFixture f;
    runTask(f.repository->accept(captureGuideTestSnapshot(captureGuideCap, 1), captureGuideCap));
    runTask(f.coordinator.restoreCached(captureGuideCap));
    auto* model = f.coordinator.model(captureGuideCap);
    // Staying offline keeps the flush from sending these answers, so the conflicts can be set up
    // by hand below.
    f.coordinator.setOnline(false);
    const auto items = model->projection().snapshot.items();
    f.coordinator.respond(captureGuideCap, items[1], CaptureGuideResponse::singleSelect(std::nullopt));
    f.coordinator.respond(captureGuideCap, items[0], CaptureGuideResponse::checkbox(true));
    ASSERT_TRUE(f.waitFor([&] { return f.coordinator.commandCount() == 0; }));
    const auto queue = runTask(f.repository->pendingMutations(captureGuideCap));
    // Marks both entries as conflicts directly in the repository. The coordinator does not take
    // part in this, so the cached state is restored again afterwards to bring the conflicts into
    // the model.
    runTask(f.repository->markAttempt(captureGuideCap, queue[0].mutation.operationId, CaptureGuideFailureClass::conflict));
    runTask(f.repository->markAttempt(captureGuideCap, queue[1].mutation.operationId, CaptureGuideFailureClass::conflict));
    runTask(f.coordinator.restoreCached(captureGuideCap));
    ASSERT_EQ(model->projection().conflictedResponses.size(), 2u);

    f.coordinator.keepConflictedAnswer(captureGuideCap, QStringLiteral("single")); // no selection: only discarded
    f.coordinator.discardConflictedAnswer(captureGuideCap, QStringLiteral("check"));
    ASSERT_TRUE(f.waitFor([&] { return f.coordinator.commandCount() == 0; }));
    EXPECT_TRUE(runTask(f.repository->pendingMutations(captureGuideCap)).empty());
    EXPECT_TRUE(model->projection().conflictedResponses.empty());
}

TEST(CaptureGuideCoordinator, FlushBacksOffResendsTheSameOperationAndResets)
{
    CaptureGuideCoordinatorFixture f;
    runTask(f.repository->accept(captureGuideTestSnapshot(captureGuideCap, 1), captureGuideCap));
    runTask(f.coordinator.restoreCached(captureGuideCap));
    f.coordinator.setOnline(false);
    f.coordinator.hide(captureGuideCap, QStringLiteral("check"));
    f.coordinator.hide(captureGuideCap, QStringLiteral("single"));
    ASSERT_TRUE(f.waitFor([&] { return f.coordinator.commandCount() == 0; }));
    for (int i = 0; i < 7; ++i)
        f.api.receipts.push_back(CaptureGuideScriptedAPI::refusal(CaptureGuideScriptedAPI::http(500)));
    // A receipt for another operation counts as a temporary failure too.
    f.api.receipts.push_back(CaptureGuideScriptedAPI::receipt(captureGuideTestSnapshot(captureGuideCap, 50), QStringLiteral("someone-else")));
    f.coordinator.setOnline(true);
    f.coordinator.requestFlush(captureGuideCap);
    // Ten sends: the first operation fails eight times, seven with a 500 and once with a foreign
    // receipt, and succeeds on the ninth; the tenth is the second hide.
    ASSERT_TRUE(f.waitFor([&] { return f.api.sent.size() == 10 && !f.coordinator.hasFlush(captureGuideCap); }));
    // No lease is held, so no worker back-off mixes with these delays. Eight failures give eight
    // entries, and the cap of 60 s is reached at the sixth.
    const auto flushDelays = f.sleeps.delays;
    EXPECT_EQ(flushDelays, (std::vector<milliseconds>{milliseconds(2000), milliseconds(4000), milliseconds(8000), milliseconds(16000),
                                                      milliseconds(32000), milliseconds(60000), milliseconds(60000), milliseconds(60000)}));
    // Sends 0 to 8 are the same operation. A retry must keep its operation ID, and the entry
    // behind it must not overtake it.
    for (std::size_t i = 1; i < 9; ++i)
        EXPECT_EQ(f.api.sent[i].operationId, f.api.sent[0].operationId);
    EXPECT_NE(f.api.sent[9].operationId, f.api.sent[0].operationId);
    EXPECT_TRUE(runTask(f.repository->pendingMutations(captureGuideCap)).empty());

    // After a success the next failure waits 2 s again.
    f.coordinator.hide(captureGuideCap, QStringLiteral("multi"));
    f.api.receipts.push_back(CaptureGuideScriptedAPI::refusal(CaptureGuideScriptedAPI::http(503)));
    // Twelve is the ten from before, plus the refused send and its repeat.
    ASSERT_TRUE(f.waitFor([&] { return f.api.sent.size() == 12 && !f.coordinator.hasFlush(captureGuideCap); }));
    EXPECT_EQ(f.sleeps.delays.back(), milliseconds(2000));
}

TEST(CaptureGuideCoordinator, OfflineSendsCountAnAttemptAndStop)
{
    CaptureGuideCoordinatorFixture f;
    runTask(f.repository->accept(captureGuideTestSnapshot(captureGuideCap, 1), captureGuideCap));
    runTask(f.coordinator.restoreCached(captureGuideCap));
    auto* model = f.coordinator.model(captureGuideCap);
    // Holds the retry after the first failure, so that the state in between can be examined.
    f.sleeps.hold = [](milliseconds) { return true; };
    f.api.receipts.push_back(CaptureGuideScriptedAPI::refusal(
        std::make_exception_ptr(KestraneAPIError::networkUnavailable())));
    f.coordinator.hide(captureGuideCap, QStringLiteral("check"));
    ASSERT_TRUE(f.waitFor([&] { return f.sleeps.delays.size() == 1; }));
    // The failed send alone turned the model offline; the test never called setOnline. The edit
    // counts one attempt and stays pending, so it is not lost.
    EXPECT_EQ(model->connection(), Connection::offline);
    EXPECT_EQ(runTask(f.repository->pendingMutations(captureGuideCap))[0].attempts, 1);
    EXPECT_EQ(runTask(f.repository->pendingMutations(captureGuideCap))[0].state, CaptureGuidePendingState::pending);

    // Several requests while a flush runs start exactly one more.
    f.coordinator.requestFlush(captureGuideCap);
    f.coordinator.requestFlush(captureGuideCap);
    EXPECT_TRUE(f.coordinator.hasFlush(captureGuideCap));

    // A refusal for good fails the head permanently and shows read-only.
    CaptureGuideCoordinatorFixture g;
    runTask(g.repository->accept(captureGuideTestSnapshot(captureGuideCap, 1), captureGuideCap));
    runTask(g.coordinator.restoreCached(captureGuideCap));
    g.api.receipts.push_back(CaptureGuideScriptedAPI::refusal(CaptureGuideScriptedAPI::http(403)));
    g.coordinator.hide(captureGuideCap, QStringLiteral("check"));
    auto* readOnly = g.coordinator.model(captureGuideCap);
    ASSERT_TRUE(g.waitFor([&] { return readOnly->projection().hasFailedMutation && !g.coordinator.hasFlush(captureGuideCap); }));
    EXPECT_EQ(readOnly->access(), Access::readOnly);
    const auto queue = runTask(g.repository->pendingMutations(captureGuideCap));
    EXPECT_EQ(queue[0].failureClass, CaptureGuideFailureClass::terminal);
    // The 403 left the model read-only. Owner access is put back before the retry is requested.
    g.coordinator.model(captureGuideCap)->setAccess(Access::owner);
    g.coordinator.retryFailedChanges(captureGuideCap);
    // The two sends are the refused one and the retry, after which the queue is empty.
    ASSERT_TRUE(g.waitFor([&] { return g.api.sent.size() == 2 && !g.coordinator.hasFlush(captureGuideCap); }));
    EXPECT_TRUE(runTask(g.repository->pendingMutations(captureGuideCap)).empty());
}

TEST(CaptureGuideCoordinator, InvalidateDropsLateResultsAndWaitsForJobs)
{
    CaptureGuideCoordinatorFixture f;
    bool answered = false;
    f.api.guides.push_back([&answered]() -> QCoro::Task<CaptureGuideSnapshot> {
        auto waiting = KestraneFoundation::sleepFor(milliseconds(100));
        co_await std::move(waiting);
        answered = true;
        co_return captureGuideTestSnapshot(captureGuideCap, 9);
    });
    // A guarded pointer, because invalidating may delete the model; it then reads as null instead
    // of dangling.
    QPointer<CaptureGuideViewModel> model = f.coordinator.model(captureGuideCap);
    f.coordinator.lease(captureGuideCap);
    // The fetch must already be running, otherwise invalidating would have no job to wait for.
    ASSERT_TRUE(f.waitFor([&] { return f.api.guideCalls.size() == 1; }));
    runTask(f.coordinator.invalidate());
    EXPECT_TRUE(answered); // invalidate returned only after the fetch job ended
    EXPECT_FALSE(f.coordinator.accountID());
    EXPECT_FALSE(f.coordinator.hasWorker(captureGuideCap));
    ASSERT_TRUE(f.settle());
    // Either outcome is fine: the model is gone, or it still exists and the late revision 9 was
    // not applied to it.
    EXPECT_TRUE(!model || !model->projection().hasServerSnapshot);

    // Without an account: leases record nothing, edits are dropped, sources refused.
    auto* fresh = f.coordinator.model(captureGuideCap);
    EXPECT_NE(fresh, model.data());
    f.coordinator.lease(captureGuideCap);
    EXPECT_FALSE(f.coordinator.hasWorker(captureGuideCap));
    // Owner access is set so that access cannot be the reason the edits below are refused; what
    // stops them is the missing account. That is also why the note fails with "inactive" and not
    // "read only".
    fresh->setAccess(Access::owner);
    f.coordinator.hide(captureGuideCap, QStringLiteral("check"));
    EXPECT_EQ(f.coordinator.commandCount(), 0u);
    EXPECT_THROW(runTask(f.coordinator.source(captureGuideCap, CaptureGuideEvidence{})), CaptureGuideError);
    try {
        runTask(f.coordinator.addNote(captureGuideCap, QStringLiteral("x"), std::nullopt, {}));
        ADD_FAILURE();
    } catch (const CaptureGuideError& error) {
        EXPECT_EQ(error, CaptureGuideError::inactive());
    }

    // A later activation finds what was stored and queued.
    runTask(f.coordinator.activate(QStringLiteral("account-1")));
    EXPECT_FALSE(runTask(f.coordinator.restoreCached(captureGuideCap)));
}

TEST(CaptureGuideCoordinator, ALateInvalidateLeavesTheNextAccountsGuidesAlone)
{
    CaptureGuideCoordinatorFixture f;
    // A fetch that ends only when the test lets it, cancelled or not.
    bool letGo = false;
    f.api.guides.push_back([&letGo]() -> QCoro::Task<CaptureGuideSnapshot> {
        // The loop looks only at the flag, so the job outlasts a cancellation and the test decides
        // exactly when it ends.
        while (!letGo) {
            auto waiting = KestraneFoundation::sleepFor(milliseconds(5));
            co_await std::move(waiting);
        }
        co_return captureGuideTestSnapshot(captureGuideCap, 9);
    });
    f.coordinator.lease(captureGuideCap);
    ASSERT_TRUE(f.waitFor([&] { return f.api.guideCalls.size() == 1; }));

    // The sign-out's invalidate waits for that fetch; meanwhile the next
    // account signs in.
    bool invalidated = false;
    // The coordinator and the flag are passed as parameters and not captured: the lambda is a
    // temporary that is gone after this statement, while the coroutine goes on running. Both
    // references point to locals that outlive it.
    auto invalidating = [](KestraneMac::CaptureGuideCoordinator& coordinator, bool& done) -> QCoro::Task<void> {
        auto running = coordinator.invalidate();
        co_await std::move(running);
        done = true;
    }(f.coordinator, invalidated);
    // Shows that the invalidation is really suspended on the open fetch. If it had already
    // finished, the overlap this test is about would not occur.
    ASSERT_FALSE(invalidated);
    runTask(f.coordinator.activate(QStringLiteral("account-2")));
    ASSERT_EQ(f.coordinator.accountID(), QStringLiteral("account-2"));
    const QString next = QStringLiteral("cap-2");
    // Becomes null if the late invalidation deletes this model, which the check after the wait
    // would reveal.
    QPointer<CaptureGuideViewModel> nextModel = f.coordinator.model(next);

    letGo = true;
    ASSERT_TRUE(f.waitFor([&] { return invalidated; }));
    // Settling after the invalidation has ended gives any leftover clean-up the chance to run
    // before the new account's state is checked.
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(nextModel) << "the late invalidate deleted the next account's model";
    EXPECT_EQ(f.coordinator.model(next), nextModel.data());
    EXPECT_EQ(f.coordinator.accountID(), QStringLiteral("account-2"));
    EXPECT_EQ(f.repository->accountID(), QStringLiteral("account-2")) << "the late invalidate switched the repository off";
    // Edits of the next account are stored and sent.
    nextModel->setAccess(Access::owner);
    runTask(f.repository->accept(captureGuideTestSnapshot(next, 1), next));
    runTask(f.coordinator.restoreCached(next));
    f.coordinator.hide(next, QStringLiteral("check"));
    ASSERT_TRUE(f.waitFor([&] { return !f.api.sent.empty(); }));
    EXPECT_EQ(f.api.sent.back().captureId, next);
}

TEST(CaptureGuideCoordinator, SourceDetailsOnlineOfflineAndCached)
{
    CaptureGuideCoordinatorFixture f;
    CaptureGuideEvidence evidence;
    evidence.sourceKind = QStringLiteral("transcript");
    evidence.sourceId = QStringLiteral("src-1");
    CaptureGuideSource fresh;
    // The answer spells the capture ID in upper case while the requests use both forms; it must
    // still be accepted as belonging to the capture.
    fresh.captureId = QStringLiteral("CAP-1");
    fresh.sourceId = QStringLiteral("src-1");
    fresh.sourceKind = QStringLiteral("transcript");
    fresh.revision = 1;
    fresh.text = QStringLiteral("fresh");
    fresh.url = QStringLiteral("https://example.invalid/a.wav");
    const auto answer = [](CaptureGuideSource s) {
        // The coroutine reads the source from the closure and not from its own frame, so the
        // closure has to stay alive until the task has finished.
        return [s]() -> QCoro::Task<CaptureGuideSource> { co_return s; };
    };
    auto* model = f.coordinator.model(captureGuideCap);
    int notified = 0;
    QObject::connect(model, &CaptureGuideViewModel::sourceDetailsChanged, [&] { ++notified; });

    // Online: always asked, kept on disk without its address and in the model.
    f.api.sources.push_back(answer(fresh));
    f.api.sources.push_back(answer(fresh));
    EXPECT_EQ(runTask(f.coordinator.source(QStringLiteral("CAP-1"), evidence)).url, fresh.url);
    EXPECT_EQ(runTask(f.coordinator.source(captureGuideCap, evidence)).text, QStringLiteral("fresh"));
    // Two entries show that the second call asked the service again, although the source was
    // already held. Both requests use the lower-case capture ID.
    EXPECT_EQ(f.api.sourceCalls, (std::vector<QString>{QStringLiteral("cap-1/transcript/src-1"), QStringLiteral("cap-1/transcript/src-1")}));
    EXPECT_EQ(notified, 2); // an unchanged entry still notifies
    // The copy on disk has lost its address, while the caller above received it.
    EXPECT_FALSE(runTask(f.repository->cachedSource(captureGuideCap, QStringLiteral("src-1")))->url);

    // Offline: from memory, with no request.
    f.coordinator.setOnline(false);
    // The address is still there, which shows that the answer came from the model and not from the
    // copy on disk.
    EXPECT_EQ(runTask(f.coordinator.source(captureGuideCap, evidence)).url, fresh.url);
    EXPECT_EQ(f.api.sourceCalls.size(), 2u);

    // Offline and only on disk: from disk, the model stays without it.
    CaptureGuideCoordinatorFixture g;
    g.coordinator.setOnline(false);
    runTask(g.repository->cacheSource(fresh));
    const auto cached = runTask(g.coordinator.source(captureGuideCap, evidence));
    EXPECT_EQ(cached.text, QStringLiteral("fresh"));
    // The source was handed to the repository with an address and comes back without one.
    EXPECT_FALSE(cached.url);
    EXPECT_TRUE(g.coordinator.model(captureGuideCap)->sourceDetails().empty());
    // Offline with nothing: the service is asked and its failure reaches the caller.
    evidence.sourceId = QStringLiteral("src-2");
    EXPECT_THROW(runTask(g.coordinator.source(captureGuideCap, evidence)), KestraneAPIError);

    // An answer for another capture is dropped.
    auto foreign = fresh;
    // Same source data under another capture's ID. The coordinator reports it as a cancellation
    // instead of returning it to the caller.
    foreign.captureId = QStringLiteral("cap-2");
    g.coordinator.setOnline(true);
    g.api.sources.push_back(answer(foreign));
    EXPECT_THROW(runTask(g.coordinator.source(captureGuideCap, evidence)), KestraneFoundation::CancellationError);
}

} // namespace KestraneMacTests
