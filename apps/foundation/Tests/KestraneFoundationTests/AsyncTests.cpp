/*
 * Exercises the coroutine helpers against a running event loop: runTask drives a task to its end
 * and passes on its result or what it threw. The sleep and reply tests end a wait through a
 * std::stop_source and expect CancellationError. The mutex tests start several tasks at once and
 * read the order of entry from a shared vector. The backoff, random source and request context
 * tests make plain calls and need no loop.
 */
#include <KestraneFoundation/AsyncMutex.h>
#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Backoff.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/Injectables.h>
#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace KestraneFoundation;
using namespace std::chrono_literals;
using KestraneTestSupport::runTask;

TEST(AsyncSleep, SleepsForItsDuration)
{
    QElapsedTimer t;
    t.start();
    runTask(sleepFor(50ms));
    // Five milliseconds under the 50 asked for, which leaves room for a timer that fires slightly
    // early.
    EXPECT_GE(t.elapsed(), 45);
}

TEST(AsyncSleep, ACancelledSleepThrowsPromptly)
{
    std::stop_source source;
    // Fires from this thread's event loop, so the stop arrives while runTask is already waiting on
    // the sleep.
    QTimer::singleShot(30, [&] { source.request_stop(); });
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(runTask(sleepFor(KestraneTestSupport::eventTimeout, source.get_token())), CancellationError);
    EXPECT_LT(t.elapsed(), KestraneTestSupport::promptMs);
}

TEST(AsyncSleep, AStopFromAnotherThreadEndsTheSleep)
{
    std::stop_source source;
    QElapsedTimer t;
    t.start();
    // The sleep has begun (and waits) before the other thread stops it.
    auto sleeping = sleepFor(KestraneTestSupport::eventTimeout, source.get_token());
    std::thread stopper([&] { source.request_stop(); });
    EXPECT_THROW(runTask(std::move(sleeping)), CancellationError);
    // Joined before the end of the scope: the lambda refers to source, and destroying a
    // std::thread that is still joinable terminates the process.
    stopper.join();
    EXPECT_LT(t.elapsed(), KestraneTestSupport::promptMs);
}

TEST(AsyncSleep, AlreadyCancelledThrowsWithoutWaiting)
{
    std::stop_source source;
    source.request_stop();
    // Without waiting at all: the event loop never ran, not even for a timer due at once.
    QObject context;
    bool loopRan = false;
    // Bound to context, so the timer, still pending when the test ends, is dropped with it instead
    // of writing to a dead loopRan from a later test's event loop.
    QTimer::singleShot(0, &context, [&] { loopRan = true; });
    EXPECT_THROW(runTask(sleepFor(KestraneTestSupport::eventTimeout, source.get_token())), CancellationError);
    EXPECT_FALSE(loopRan);
}

// A stop ends the wait at once and leaves the reply to its owner, whose
// endReply hangs up its connection.
TEST(AwaitReply, AStopEndsTheWaitAndTheEndedReplyHangsUp)
{
    KestraneTestSupport::LoopbackHTTPServer server;
    // Never ended: only the stop can end the wait.
    server.on("GET", "/feed", KestraneTestSupport::ScriptedResponse::eventStream({{QByteArrayLiteral(": hi\n\n"), 0}}, true));
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.baseURL().resolved(QUrl("/feed")))));
    // Waits until the server has the stream open, so the stop meets a reply in progress and the
    // later count of 0 really means a hang-up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount() == 1; }, 5000));
    std::stop_source source;
    QTimer::singleShot(100, [&] { source.request_stop(); });
    EXPECT_THROW(runTask(awaitReply(reply.get(), source.get_token())), CancellationError);
    // Aborting the reply would have finished it with OperationCanceledError; these two checks show
    // that it is still running.
    EXPECT_FALSE(reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    // release() gives the reply up to endReply, so the unique_ptr does not delete it a second
    // time. The QPointer must be null as soon as the call returns, which a deletion left to the
    // event loop would not achieve.
    QPointer<QNetworkReply> ended(reply.get());
    endReply(reply.release());
    EXPECT_TRUE(ended.isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount() == 0; }, 5000));
}

TEST(AwaitReply, WaitsForAFinishedReply)
{
    KestraneTestSupport::LoopbackHTTPServer server;
    server.on("GET", "/ok", KestraneTestSupport::ScriptedResponse::json(200, R"({"a":1})"));
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.baseURL().resolved(QUrl("/ok")))));
    runTask(awaitReply(reply.get()));
    EXPECT_EQ(reply->readAll(), R"({"a":1})");
}

namespace {

// Writes id on entry and -id just before leaving. The guard lives until the coroutine's end, so
// each pair stands side by side in order unless two holders overlap.
QCoro::Task<void> holdLock(AsyncMutex& mutex, std::vector<int>& order, int id, std::chrono::milliseconds hold)
{
    auto guard = co_await mutex.lock();
    order.push_back(id);
    co_await sleepFor(hold);
    order.push_back(-id);
}

QCoro::Task<void> all(AsyncMutex& mutex, std::vector<int>& order)
{
    // Started in order 1..4 while 1 holds the lock; the later ones sleep less,
    // so any unfair hand-over would show in the order.
    auto a = holdLock(mutex, order, 1, 40ms);
    auto b = holdLock(mutex, order, 2, 30ms);
    auto c = holdLock(mutex, order, 3, 20ms);
    auto d = holdLock(mutex, order, 4, 10ms);
    // A QCoro task runs from its call to its first suspension, so all four have asked for the lock
    // before the first of these awaits.
    co_await a;
    co_await b;
    co_await c;
    co_await d;
}

} // namespace

TEST(AsyncMutex, HandsOverInArrivalOrderAndNeverInterleaves)
{
    AsyncMutex mutex;
    std::vector<int> order;
    runTask(all(mutex, order));
    // Handing over to the shortest sleeper would give 1, -1, 4, -4 instead.
    EXPECT_EQ(order, (std::vector<int>{1, -1, 2, -2, 3, -3, 4, -4}));
    EXPECT_FALSE(mutex.isLocked());
    EXPECT_EQ(mutex.waiterCount(), 0u);
}

namespace {

// Holds a place in `mutex` until the test lets go of `release`.
QCoro::Task<void> holdUntilReleased(AsyncMutex& mutex, AsyncMutex& release, std::vector<int>& entered, int id)
{
    auto guard = co_await mutex.lock();
    entered.push_back(id);
    auto released = co_await release.lock();
}

} // namespace

TEST(AsyncMutex, WithTwoHoldersAThirdWaitsItsTurn)
{
    AsyncMutex mutex(2);
    AsyncMutex releases[3];
    std::vector<AsyncMutex::Guard> held;
    // The test takes all three release locks first, so each task that gets into mutex stays there
    // until the matching guard in held is unlocked.
    for (AsyncMutex& release : releases)
        held.push_back(runTask([](AsyncMutex& r) -> QCoro::Task<AsyncMutex::Guard> { co_return co_await r.lock(); }(release)));
    std::vector<int> entered;
    auto first = holdUntilReleased(mutex, releases[0], entered, 1);
    auto second = holdUntilReleased(mutex, releases[1], entered, 2);
    auto third = holdUntilReleased(mutex, releases[2], entered, 3);
    // No event loop has run since the three calls: the first two entered within their own call,
    // and the third is queued.
    EXPECT_EQ(entered, (std::vector<int>{1, 2}));
    EXPECT_EQ(mutex.holderCount(), 2);
    EXPECT_EQ(mutex.waiterCount(), 1u);

    // The second lets go: the third takes its place.
    held[1].unlock();
    // When this task ends, its guard on mutex goes and frees one of the two places.
    runTask(std::move(second));
    // Polled, since the third may enter only once further events are processed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered.size() == 3; }, 10000));
    EXPECT_EQ(entered.back(), 3);
    EXPECT_EQ(mutex.holderCount(), 2);
    // Both are unlocked before either task is awaited; otherwise runTask would wait for a lock
    // that the test itself still holds.
    held[0].unlock();
    held[2].unlock();
    runTask(std::move(first));
    runTask(std::move(third));
    EXPECT_FALSE(mutex.isLocked());
    EXPECT_EQ(mutex.waiterCount(), 0u);
}

TEST(Backoff, JitterStaysInItsRangeAndTheCapHolds)
{
    const auto journal = BackoffPolicy::jittered();
    for (int attempt = 0; attempt < 12; ++attempt) {
        // Doubles from one second up to the cap: attempt 4 gives 16000, while attempt 5 would give
        // 32000 and is cut to 30000.
        const double nominal = std::min(1000.0 * std::pow(2.0, attempt), 30000.0);
        for (double u : {0.0, 0.25, 0.5, 1.0}) {
            const auto d = journal.delay(attempt, u).count();
            EXPECT_GE(d, std::llround(nominal * 0.8)) << attempt << " " << u;
            // The cap also bounds the jittered value: from attempt 5 on, 1.2 times 30000 would be
            // 36000, yet 30000 is the most allowed.
            EXPECT_LE(d, std::min<long long>(std::llround(nominal * 1.2), 30000)) << attempt << " " << u;
        }
    }
    // The second argument picks the place in the jitter range: 0 gives 0.8 times the nominal 1000
    // ms, and 1 gives 1.2 times.
    EXPECT_EQ(journal.delay(0, 0.0), 800ms);
    EXPECT_EQ(journal.delay(0, 1.0), 1200ms);
    EXPECT_EQ(journal.delay(20, 1.0), 30000ms);

    const auto polling = BackoffPolicy::tenPercentJitter(15s);
    EXPECT_EQ(polling.delay(0, 0.0), 13500ms);
    EXPECT_EQ(polling.delay(0, 1.0), 16500ms);
    EXPECT_EQ(polling.delay(10, 1.0), 132000ms); // 10 % on top of the 120 s cap

    // This policy has no jitter, so 0.7 changes nothing: attempt 3 is 250 times 8, or 2000 ms. A
    // large attempt stays at the cap, and a negative one counts as attempt 0.
    const auto live = BackoffPolicy::doubling();
    EXPECT_EQ(live.delay(0, 0.7), 250ms);
    EXPECT_EQ(live.delay(3, 0.7), 2000ms);
    EXPECT_EQ(live.delay(40, 0.7), 30000ms);
    EXPECT_EQ(live.delay(-3, 0.7), 250ms);
}

TEST(Injectables, SystemRandomSourceStaysInTheUnitInterval)
{
    const auto random = systemRandomSource();
    // Each starts at the opposite end of the interval, so the first sample replaces it.
    double low = 1, high = 0;
    for (int i = 0; i < 10000; ++i) {
        const double r = random();
        ASSERT_GE(r, 0.0);
        ASSERT_LE(r, 1.0);
        low = std::min(low, r);
        high = std::max(high, r);
    }
    // With 10000 uniform draws, the chance that none falls below 0.01 is 0.99 to the power 10000,
    // about 2e-44, so this does not fail by bad luck.
    EXPECT_LT(low, 0.01);
    EXPECT_GT(high, 0.99);
}

TEST(RequestContext, CarriesCancellationAndAccount)
{
    std::stop_source source;
    // boundTo must keep the token as well as add the account: the same context is asked before and
    // after the stop, and has to see it.
    const RequestContext context = RequestContext{source.get_token(), std::nullopt}.boundTo("account-1");
    EXPECT_EQ(context.boundAccountID, QString("account-1"));
    EXPECT_NO_THROW(context.throwIfCancelled());
    source.request_stop();
    EXPECT_THROW(context.throwIfCancelled(), CancellationError);
}
