// Artifact polling under a manual clock, with scripted sleeping and fetching
// and no jitter unless a test sets one.
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/App/ArtifactSyncCoordinator.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneDocuments/Support/LifecycleTask.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/QueuedEvents.h>

#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

using KestraneMac::Artifact;
using KestraneMac::ArtifactSyncCoordinator;
using Scope = KestraneMac::ArtifactSyncCoordinator::RefreshScope;

// Starts from the smallest JSON that decodes and sets only the id and title, so two artifacts made
// with the same arguments compare equal.
Artifact artifactSyncTestArtifact(const QString& id, const QString& title = QStringLiteral("T"))
{
    auto artifact = KestraneFoundation::decodeJSON<Artifact>(KestraneMacTests::minimalArtifactJSON());
    artifact.artifactId = id;
    artifact.title = title;
    return artifact;
}

// What the coordinator asked for and how the test answers.
struct ArtifactSyncScript {
    KestraneTestSupport::ManualClock clock;
    // Every sleep asked for; a sleep whose stop was requested is over.
    struct Sleep {
        std::chrono::milliseconds delay;
        std::stop_token stop;
        bool ended = false;
        // Back with its caller, ended or cancelled.
        bool returned = false;
    };
    // Cancelled and ended sleeps stay in the list, so its size counts the timers started so far
    // and its last entry is the newest. Adding an entry can move the others, so a sleeper
    // remembers its index and not a pointer.
    std::vector<Sleep> sleeps;
    std::vector<Scope> fetches;
    // Fetches are released in the order they were made. With two open, raising this to 1 releases
    // the first and leaves the second waiting.
    std::size_t fetchesAnswered = 0;
    std::size_t fetchesReturned = 0;
    // Answers in call order; a null error means success with the artifacts.
    struct Answer {
        std::vector<Artifact> artifacts;
        std::exception_ptr error;
    };
    std::deque<Answer> answers;
    std::vector<std::pair<Scope, std::vector<Artifact>>> applied;
    // The exception, and whether the coordinator asked for the failure to be surfaced.
    std::vector<std::pair<std::exception_ptr, bool>> errors;
    int authenticationLosses = 0;
    // Read each time the coordinator asks for jitter, so a test can change it between two sleeps.
    double jitter = 0;
};

// Stands in for the coordinator's timer. It records the request, then waits in real steps of 1 ms
// until the test marks the sleep as ended or the stop token interrupts the wait. The script is
// held by shared pointer, so it lives as long as the coroutine does.
QCoro::Task<void> artifactSyncTestSleep(std::shared_ptr<ArtifactSyncScript> script, std::chrono::milliseconds delay,
                                        std::stop_token stop)
{
    using namespace std::chrono_literals;
    script->sleeps.push_back({delay, stop});
    const std::size_t index = script->sleeps.size() - 1;
    // The destructor runs on a normal end and also when the wait throws on cancellation, so both
    // count as returned. The plain pointer is enough because the coroutine's own shared pointer
    // outlives this local.
    struct Returned {
        ArtifactSyncScript* script;
        std::size_t index;
        ~Returned() { script->sleeps[index].returned = true; }
    } returned{script.get(), index};
    while (!script->sleeps[index].ended) {
        // Named first: g++ 12 can destroy the stop token twice when the wait throws.
        auto wait = KestraneFoundation::sleepFor(1ms, stop);
        co_await std::move(wait);
    }
}

QCoro::Task<std::vector<Artifact>> artifactSyncTestFetch(std::shared_ptr<ArtifactSyncScript> script, Scope scope,
                                                         std::stop_token stop)
{
    using namespace std::chrono_literals;
    script->fetches.push_back(scope);
    // The ticket is the fetch's place in the call order, counted from 1, and it is released once
    // that many fetches have been answered.
    const std::size_t ticket = script->fetches.size();
    // A fetch ignores cancellation, as a request already on the wire may.
    while (script->fetchesAnswered < ticket) {
        auto wait = KestraneFoundation::sleepFor(1ms);
        co_await std::move(wait);
    }
    // Declared after the wait, so it counts a fetch only once it has been answered, whether it
    // then returns artifacts or throws.
    struct Returned {
        ArtifactSyncScript* script;
        ~Returned() { ++script->fetchesReturned; }
    } returned{script.get()};
    (void)stop;
    if (script->answers.empty())
        co_return std::vector<Artifact>{};
    // Taken out of the queue before the error is thrown, so that the next fetch finds its own
    // answer at the front.
    ArtifactSyncScript::Answer answer = script->answers.front();
    script->answers.pop_front();
    if (answer.error)
        std::rethrow_exception(answer.error);
    co_return answer.artifacts;
}

class ArtifactSyncCoordinatorTest : public ::testing::Test {
protected:
    ArtifactSyncCoordinatorTest()
    {
        // The callbacks hold their own reference to the script and none to the fixture, so they do
        // not depend on the fixture's lifetime.
        auto s = script;
        ArtifactSyncCoordinator::Operations operations;
        operations.fetchLatest = [s](std::stop_token stop) { return artifactSyncTestFetch(s, Scope::latest, stop); };
        operations.fetchFull = [s](std::stop_token stop) { return artifactSyncTestFetch(s, Scope::full, stop); };
        operations.applyLatest = [s](std::vector<Artifact> artifacts) -> QCoro::Task<void> {
            s->applied.emplace_back(Scope::latest, std::move(artifacts));
            co_return;
        };
        operations.applyFull = [s](std::vector<Artifact> artifacts) -> QCoro::Task<void> {
            s->applied.emplace_back(Scope::full, std::move(artifacts));
            co_return;
        };
        operations.handleError = [s](std::exception_ptr error, bool surface) { s->errors.emplace_back(error, surface); };
        operations.handleAuthenticationLoss = [s] { ++s->authenticationLosses; };
        ArtifactSyncCoordinator::Environment environment;
        // The coordinator's time is the manual clock. It stands still while the tests wait in real
        // time and moves only when a test ends a sleep.
        environment.now = script->clock.clock();
        environment.sleep = [s](std::chrono::milliseconds d, std::stop_token stop) { return artifactSyncTestSleep(s, d, stop); };
        environment.jitter = [s] { return s->jitter; };
        coordinator = std::make_unique<ArtifactSyncCoordinator>(ArtifactSyncCoordinator::Configuration{}, operations, environment);
    }

    // Lets the event loop run until the condition holds.
    static bool settle(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }
    // Waits until every cancelled sleep and every answered fetch is back with
    // the coordinator and what they queued has run: whatever they lead to has
    // happened by then.
    bool idle()
    {
        // Sleeps still running and fetches not yet answered do not hold this up, since they wait
        // for the test and not for the coordinator.
        return settle([&] {
                   for (const auto& sleep : script->sleeps) {
                       if (sleep.stop.stop_requested() && !sleep.returned)
                           return false;
                   }
                   return script->fetchesReturned == script->fetchesAnswered;
               })
               && KestraneTestSupport::waitForQueuedEvents();
    }

    // Ends the oldest running sleep, moving the clock by its length.
    void endSleep()
    {
        const auto running = [&]() -> ArtifactSyncScript::Sleep* {
            for (auto& sleep : script->sleeps) {
                // Restarting the timer leaves the old sleep in the list with its stop requested.
                // Skipping it makes sure that the timer now in force is the one ended.
                if (!sleep.ended && !sleep.stop.stop_requested())
                    return &sleep;
            }
            return nullptr;
        };
        ASSERT_TRUE(settle([&] { return running() != nullptr; })) << "no sleep is running";
        ArtifactSyncScript::Sleep* sleep = running();
        // The clock moves by the full delay, jitter included, before the event loop runs again, so
        // the coordinator wakes to find the time already passed.
        script->clock.advance(sleep->delay);
        sleep->ended = true;
    }
    // Answers the oldest open fetch.
    void answerFetch(std::vector<Artifact> artifacts = {})
    {
        // The fetch may start only after some turns of the event loop. Answering before it is open
        // would put the count ahead of the fetches.
        ASSERT_TRUE(settle([&] { return script->fetches.size() > script->fetchesAnswered; })) << "no fetch is open";
        script->answers.push_back({std::move(artifacts), nullptr});
        ++script->fetchesAnswered;
    }
    void failFetch(std::exception_ptr error)
    {
        ASSERT_TRUE(settle([&] { return script->fetches.size() > script->fetchesAnswered; })) << "no fetch is open";
        script->answers.push_back({{}, error});
        ++script->fetchesAnswered;
    }
    // One poll: the running sleep ends and its refresh is answered.
    void pollOnce(std::vector<Artifact> artifacts = {})
    {
        // The sleeps are counted after the answer is given but before the event loop runs again,
        // so the wait below ends on a timer started after that answer. On return the next sleep is
        // running and its length can be checked with lastSleep().
        endSleep();
        answerFetch(std::move(artifacts));
        const std::size_t sleeps = script->sleeps.size();
        ASSERT_TRUE(settle([&] { return script->sleeps.size() > sleeps; }));
    }
    void pollFailing(std::exception_ptr error)
    {
        endSleep();
        failFetch(error);
        const std::size_t sleeps = script->sleeps.size();
        ASSERT_TRUE(settle([&] { return script->sleeps.size() > sleeps; }));
    }
    // Needs at least one recorded sleep, so tests wait for the first one before they ask.
    std::chrono::milliseconds lastSleep() const { return script->sleeps.back().delay; }

    // Declared before the coordinator, so it exists when the constructor builds the callbacks and
    // is released by the fixture only after the coordinator is destroyed.
    std::shared_ptr<ArtifactSyncScript> script = std::make_shared<ArtifactSyncScript>();
    std::unique_ptr<ArtifactSyncCoordinator> coordinator;
};

// The flag is set only once the task has finished. It must stay alive until then, and the caller
// keeps the returned task for as long.
QCoro::Task<void> artifactSyncAwaitEnd(std::shared_ptr<KestraneDocuments::LifecycleTask> task, bool* ended)
{
    auto finished = task->finished();
    co_await std::move(finished);
    *ended = true;
}

const std::exception_ptr artifactSyncOffline = std::make_exception_ptr(KestraneMac::KestraneAPIError::networkUnavailable());

} // namespace

TEST(ArtifactSyncPolicy, MergesTheNewestPageInFront)
{
    const Artifact a = artifactSyncTestArtifact(QStringLiteral("a"));
    const Artifact b = artifactSyncTestArtifact(QStringLiteral("b"));
    const Artifact c = artifactSyncTestArtifact(QStringLiteral("c"));
    const Artifact freshB = artifactSyncTestArtifact(QStringLiteral("b"), QStringLiteral("renamed"));
    using KestraneMac::ArtifactSyncPolicy;
    EXPECT_EQ(ArtifactSyncPolicy::merge({}, {a, b}), (std::vector<Artifact>{a, b}));
    // An artifact on both sides is taken from the new page, so the old b disappears and freshB
    // stands in its new place. What the page lacks follows in its old order, here just a.
    EXPECT_EQ(ArtifactSyncPolicy::merge({c, freshB}, {a, b}), (std::vector<Artifact>{c, freshB, a}));
    EXPECT_EQ(ArtifactSyncPolicy::merge({a}, {}), (std::vector<Artifact>{a}));
    // Ids compare exactly.
    EXPECT_EQ(ArtifactSyncPolicy::merge({artifactSyncTestArtifact(QStringLiteral("A"))}, {a}).size(), 2u);
}

TEST(ArtifactSyncPolicy, IntervalsAndBackOff)
{
    using namespace std::chrono_literals;
    // The expected value is the larger of a base and a back-off. The base is 5 s after a call,
    // otherwise 15 s when active and 60 s when inactive. The back-off is 15, 30, 60 and then 120 s
    // for one, two, three and more failures. Inactive with three failures gives max(60, 60) = 60
    // s, and after a call with one failure gives max(5, 15) = 15 s.
    const struct {
        bool postCall;
        bool active;
        int failures;
        std::chrono::seconds expected;
    } cases[] = {
        {false, true, 0, 15s},  {false, false, 0, 60s}, {true, true, 0, 5s},    {true, false, 0, 5s},
        {false, true, 1, 15s},  {false, true, 2, 30s},  {false, true, 3, 60s},  {false, true, 4, 120s},
        {false, true, 9, 120s}, {false, false, 1, 60s}, {false, false, 3, 60s}, {false, false, 4, 120s},
        {true, false, 1, 15s},  {true, true, 2, 30s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArtifactSyncCoordinator::pollInterval(c.postCall, c.active, c.failures), c.expected)
            << c.postCall << c.active << c.failures;
}

TEST_F(ArtifactSyncCoordinatorTest, PollsAtTheIntervalOfTheMomentWithJitter)
{
    using namespace std::chrono_literals;
    coordinator->start(true);
    // The first poll comes after one interval, and it is a full refresh.
    ASSERT_TRUE(settle([&] { return script->sleeps.size() == 1; }));
    EXPECT_EQ(lastSleep(), 15s);
    EXPECT_TRUE(script->fetches.empty());
    pollOnce({artifactSyncTestArtifact(QStringLiteral("a"))});
    EXPECT_EQ(script->fetches, std::vector<Scope>{Scope::full});
    ASSERT_EQ(script->applied.size(), 1u);
    EXPECT_EQ(script->applied[0].first, Scope::full);
    EXPECT_EQ(coordinator->lastFullRefreshAt(), script->clock.now());

    // Later polls are latest pages until the full one is 300 s old.
    for (int i = 0; i < 19; ++i)
        pollOnce();
    EXPECT_EQ(script->fetches.back(), Scope::latest);
    // 19 polls of 15 s make 285 s, still short of 300. The next poll reaches exactly 300 s and is
    // therefore full. The sign is negative because the last full refresh lies before now.
    EXPECT_EQ(script->clock.now().secsTo(*coordinator->lastFullRefreshAt()), -285);
    pollOnce();
    EXPECT_EQ(script->fetches.back(), Scope::full);

    // Inactive: 60 s; the jitter scales the interval and is clamped.
    script->jitter = 0.1;
    // Reporting the state cancels the running sleep and starts one of the new length: 60 s with a
    // jitter of 0.1 gives 66 s.
    coordinator->setApplicationActive(false, script->clock.now());
    ASSERT_TRUE(settle([&] { return lastSleep() == 66s; }));
    // -0.5 is cut to -0.1, so the interval is 60 * 0.9 = 54 s. The state was already inactive,
    // which shows that repeating it also restarts the timer.
    script->jitter = -0.5;
    coordinator->setApplicationActive(false, script->clock.now());
    ASSERT_TRUE(settle([&] { return lastSleep() == 54s; }));
    // One full refresh, 19 latest ones and the second full one make 21.
    EXPECT_EQ(script->fetches.size(), 21u) << "becoming inactive refreshes nothing";
}

TEST_F(ArtifactSyncCoordinatorTest, FailuresBackOffAndASuccessResetsAtOnce)
{
    using namespace std::chrono_literals;
    coordinator->start(true);
    ASSERT_TRUE(settle([&] { return script->sleeps.size() == 1; }));
    const std::chrono::milliseconds expected[] = {15s, 30s, 60s, 120s, 120s};
    for (const auto interval : expected) {
        pollFailing(artifactSyncOffline);
        EXPECT_EQ(lastSleep(), interval);
    }
    EXPECT_EQ(coordinator->consecutiveFailures(), 5);
    ASSERT_EQ(script->errors.size(), 5u);
    // A timed poll does not ask for its failure to be surfaced, unlike a request enqueued with
    // true.
    EXPECT_FALSE(script->errors[0].second);
    pollOnce();
    EXPECT_EQ(coordinator->consecutiveFailures(), 0);
    EXPECT_EQ(lastSleep(), 15s);

    // In the post-call window the back-off still applies.
    pollFailing(artifactSyncOffline);
    // The end of the call starts a refresh at once. Its success clears the failure from the line
    // above, so the next failure is again the first, and max(5, 15) gives the 15 s below.
    coordinator->noteCallEnded(script->clock.now());
    answerFetch();
    ASSERT_TRUE(settle([&] { return script->applied.size() == 2; }));
    pollFailing(artifactSyncOffline);
    EXPECT_EQ(lastSleep(), 15s);
    EXPECT_EQ(coordinator->consecutiveFailures(), 1);
}

TEST_F(ArtifactSyncCoordinatorTest, TheQueueCoalescesRequestsAndNeverLosesAWiderOne)
{
    coordinator->start(true);
    coordinator->setLiveUpdatesOwnFreshness(true); // no polling in the way
    // The returned task stands for the whole run of the queue. Requests that join while it runs
    // get the same task, so each caller can wait for the end of all of it.
    const auto latest = coordinator->enqueue(Scope::latest, false);
    ASSERT_TRUE(settle([&] { return script->fetches.size() == 1; }));
    // While latest runs: latest again is covered by it.
    EXPECT_EQ(coordinator->enqueue(Scope::latest, false), latest);
    EXPECT_FALSE(coordinator->pendingScope());
    // Full is queued behind it, and a later latest leaves it full.
    EXPECT_EQ(coordinator->enqueue(Scope::full, false), latest);
    // Joining a queued request keeps the wider scope and also the wish to surface a failure. Full
    // with false and latest with true become one full refresh with true, which the reported error
    // confirms further down.
    EXPECT_EQ(coordinator->enqueue(Scope::latest, true), latest);
    EXPECT_EQ(coordinator->pendingScope(), Scope::full);
    answerFetch();
    ASSERT_TRUE(settle([&] { return script->fetches.size() == 2; }));
    EXPECT_EQ(script->fetches[1], Scope::full);
    EXPECT_EQ(coordinator->activeScope(), Scope::full);
    // While full runs with nothing pending, both scopes are covered.
    EXPECT_EQ(coordinator->enqueue(Scope::latest, false), latest);
    // A full refresh already running covers another full request as long as nothing is queued, so
    // no third fetch follows.
    EXPECT_EQ(coordinator->enqueue(Scope::full, false), latest);
    EXPECT_FALSE(coordinator->pendingScope());
    // The queued request wanted failures shown.
    failFetch(artifactSyncOffline);
    bool finished = false;
    auto waiter = artifactSyncAwaitEnd(latest, &finished);
    ASSERT_TRUE(settle([&] { return finished; }));
    EXPECT_EQ(script->fetches.size(), 2u);
    ASSERT_EQ(script->errors.size(), 1u);
    EXPECT_TRUE(script->errors[0].second);
    // A new request starts a new task.
    EXPECT_NE(coordinator->enqueue(Scope::latest, false), latest);
}

TEST_F(ArtifactSyncCoordinatorTest, ActivationRefreshesByTheAgeOfTheLastFullRefresh)
{
    using namespace std::chrono_literals;
    coordinator->start(false);
    // Never refreshed: full.
    coordinator->setApplicationActive(true, script->clock.now());
    ASSERT_TRUE(settle([&] { return script->fetches.size() == 1; }));
    EXPECT_EQ(script->fetches[0], Scope::full);
    answerFetch();
    ASSERT_TRUE(settle([&] { return !coordinator->activeScope(); }));
    // No sleep has been ended in this test, so the clock still shows the moment of the full
    // refresh.
    const QDateTime full = script->clock.now();

    // The moment is passed in, so the age can be tested without moving the clock: 299 s asks for
    // the latest page, and 300 s further down for a full refresh.
    coordinator->setApplicationActive(true, full.addSecs(299));
    ASSERT_TRUE(settle([&] { return script->fetches.size() == 2; }));
    EXPECT_EQ(script->fetches[1], Scope::latest);
    answerFetch();
    // Each activation waits for the refresh before it to finish. Otherwise its request could join
    // the running one and start no fetch of its own.
    ASSERT_TRUE(settle([&] { return !coordinator->activeScope(); }));

    coordinator->setApplicationActive(true, full.addSecs(300));
    ASSERT_TRUE(settle([&] { return script->fetches.size() == 3; }));
    // The latest refresh in between did not count as a full one: the age is still measured from
    // the first.
    EXPECT_EQ(script->fetches[2], Scope::full);
    answerFetch();
    // Each activation restarted the timer at the active interval.
    ASSERT_TRUE(settle([&] { return !coordinator->activeScope(); }));
    EXPECT_EQ(lastSleep(), 15s);
}

TEST_F(ArtifactSyncCoordinatorTest, ThePushChannelTakesAndHandsBackFreshness)
{
    using namespace std::chrono_literals;
    coordinator->start(true);
    ASSERT_TRUE(settle([&] { return script->sleeps.size() == 1; }));
    coordinator->setLiveUpdatesOwnFreshness(true);
    EXPECT_FALSE(coordinator->isPolling());
    // Waits for the cancelled timer to return to the coordinator, so that a refresh wrongly
    // started by it would show up in the next check.
    ASSERT_TRUE(idle());
    EXPECT_TRUE(script->fetches.empty());
    // Activation and call end only record while the push channel owns freshness.
    coordinator->setApplicationActive(true, script->clock.now());
    coordinator->noteCallEnded(script->clock.now());
    ASSERT_TRUE(idle());
    EXPECT_TRUE(script->fetches.empty());
    EXPECT_FALSE(coordinator->isPolling());

    // Handing back polls again, at once with one latest refresh, and at the
    // post-call pace recorded meanwhile.
    coordinator->setLiveUpdatesOwnFreshness(false);
    ASSERT_TRUE(settle([&] { return script->fetches.size() == 1; }));
    EXPECT_EQ(script->fetches[0], Scope::latest);
    EXPECT_TRUE(coordinator->isPolling());
    // The clock has not moved since the call ended, so the post-call window is still open when
    // polling resumes.
    EXPECT_EQ(lastSleep(), 5s);
    answerFetch();
    // Setting the same value again does nothing.
    const std::size_t sleeps = script->sleeps.size();
    // The open fetch was answered just above and finishes during the wait below. That starts no
    // new sleep either, so a refresh outside the timer leaves the timer alone.
    coordinator->setLiveUpdatesOwnFreshness(false);
    ASSERT_TRUE(idle());
    EXPECT_EQ(script->fetches.size(), 1u);
    EXPECT_EQ(script->sleeps.size(), sleeps);
}

TEST_F(ArtifactSyncCoordinatorTest, ThePostCallWindowPollsFastForAMinute)
{
    using namespace std::chrono_literals;
    coordinator->start(false);
    ASSERT_TRUE(settle([&] { return script->sleeps.size() == 1; }));
    EXPECT_EQ(lastSleep(), 60s);
    coordinator->noteCallEnded(script->clock.now());
    // The refresh and the restarted timer begin side by side, so the wait needs both before the
    // checks below.
    ASSERT_TRUE(settle([&] { return script->fetches.size() == 1 && script->sleeps.size() == 2; }));
    EXPECT_EQ(script->fetches[0], Scope::latest);
    EXPECT_EQ(lastSleep(), 5s);
    answerFetch();
    // 11 polls of 5 s bring the clock to 55 s after the call, still inside the window. The twelfth
    // reaches 60 s, which is already outside, so the interval returns to the inactive 60 s.
    for (int i = 0; i < 11; ++i) {
        pollOnce();
        EXPECT_EQ(lastSleep(), 5s) << i;
    }
    pollOnce();
    EXPECT_EQ(lastSleep(), 60s);
}

TEST_F(ArtifactSyncCoordinatorTest, StopDuringAFetchDropsItsResultAndFailure)
{
    coordinator->start(true);
    const auto first = coordinator->enqueue(Scope::full, true);
    ASSERT_TRUE(settle([&] { return script->fetches.size() == 1; }));
    coordinator->stop();
    EXPECT_FALSE(coordinator->isStarted());
    EXPECT_FALSE(coordinator->isPolling());
    // The scripted fetch ignores its stop token, so this result does reach the coordinator after
    // the stop and has to be dropped there.
    answerFetch({artifactSyncTestArtifact(QStringLiteral("late"))});
    bool ended = false;
    auto waiter = artifactSyncAwaitEnd(first, &ended);
    ASSERT_TRUE(settle([&] { return ended; }));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(script->applied.empty());
    // The fetch was a full one and succeeded, but a dropped result must not count as a full
    // refresh, or the next start would ask for the latest page only.
    EXPECT_FALSE(coordinator->lastFullRefreshAt());

    // A failure in flight at stop is not reported either.
    coordinator->start(true);
    coordinator->enqueue(Scope::latest, true);
    ASSERT_TRUE(settle([&] { return script->fetches.size() == 2; }));
    coordinator->stop();
    failFetch(artifactSyncOffline);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(script->errors.empty());
    EXPECT_EQ(coordinator->consecutiveFailures(), 0);
    // After a new start the first timed refresh is full again.
    coordinator->start(true);
    // The sleeps of the earlier starts were cancelled by the stops and are skipped, so this ends
    // the timer of the newest start.
    endSleep();
    ASSERT_TRUE(settle([&] { return script->fetches.size() == 3; }));
    EXPECT_EQ(script->fetches[2], Scope::full);
}

TEST_F(ArtifactSyncCoordinatorTest, AuthenticationLossIsReportedOnceAndNotCounted)
{
    coordinator->start(true);
    ASSERT_TRUE(settle([&] { return script->sleeps.size() == 1; }));
    // An ordinary failure first, so that the count stands at 1 and the checks below can tell "left
    // alone" from "set back to 0".
    pollFailing(artifactSyncOffline);
    pollFailing(std::make_exception_ptr(KestraneMac::KestraneAPIError::httpError(401, QStringLiteral("expired"))));
    EXPECT_EQ(script->authenticationLosses, 1);
    EXPECT_EQ(coordinator->consecutiveFailures(), 1);
    // A missing token is handled like a 401. Each pollFailing() also waits for a new sleep, so
    // polling goes on after both.
    pollFailing(std::make_exception_ptr(KestraneMac::KestraneAPIError::missingAuthToken()));
    EXPECT_EQ(script->authenticationLosses, 2);
    EXPECT_EQ(coordinator->consecutiveFailures(), 1);
    EXPECT_EQ(script->errors.size(), 1u);
    // A cancellation is neither.
    pollFailing(std::make_exception_ptr(KestraneFoundation::CancellationError()));
    EXPECT_EQ(script->authenticationLosses, 2);
    EXPECT_EQ(script->errors.size(), 1u);
    // Another status is an ordinary failure.
    pollFailing(std::make_exception_ptr(KestraneMac::KestraneAPIError::httpError(403, QStringLiteral("no"))));
    EXPECT_EQ(coordinator->consecutiveFailures(), 2);
}

namespace {

// Qt's message handler is a plain function with no room for a context argument, so the list
// reaches it through this pointer. While it is null, nothing is captured.
QStringList* artifactSyncCapturedLines = nullptr;

void artifactSyncCaptureMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only the sync category is kept, and other messages are dropped while the handler is
    // installed. A type other than info is written down as "error".
    if (artifactSyncCapturedLines && QString::fromLatin1(context.category) == KestraneLog::sync().categoryName())
        *artifactSyncCapturedLines << QStringLiteral("%1 %2").arg(type == QtInfoMsg ? QStringLiteral("info") : QStringLiteral("error"), message);
}

} // namespace

TEST_F(ArtifactSyncCoordinatorTest, LogsEachRefreshWordForWord)
{
    QStringList lines;
    artifactSyncCapturedLines = &lines;
    const bool wasInfoEnabled = KestraneLog::sync().isInfoEnabled();
    // Info messages of a disabled category never reach the handler, so the category is switched on
    // for the test. The accessor returns a const reference, hence the cast, and the earlier
    // setting is restored afterwards.
    const_cast<QLoggingCategory&>(KestraneLog::sync()).setEnabled(QtInfoMsg, true);
    const QtMessageHandler previous = qInstallMessageHandler(artifactSyncCaptureMessages);

    coordinator->start(true);
    ASSERT_TRUE(settle([&] { return script->sleeps.size() == 1; }));
    pollOnce({artifactSyncTestArtifact(QStringLiteral("a")), artifactSyncTestArtifact(QStringLiteral("b"))});
    pollFailing(artifactSyncOffline);
    pollFailing(std::make_exception_ptr(std::runtime_error("disk")));

    qInstallMessageHandler(previous);
    const_cast<QLoggingCategory&>(KestraneLog::sync()).setEnabled(QtInfoMsg, wasInfoEnabled);
    artifactSyncCapturedLines = nullptr;
    // The first timed refresh is full and brings two artifacts. The next two come within 300 s of
    // it and so ask for the latest page. The error is logged by its type without the namespace,
    // and the text "disk" does not appear.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("info Artifact sync completed; scope=full count=2"),
                                  QStringLiteral("error Artifact sync failed; scope=latest failures=1 error=KestraneAPIError"),
                                  QStringLiteral("error Artifact sync failed; scope=latest failures=2 error=runtime_error")}));
}
