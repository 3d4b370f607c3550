/*
 * Drives the capture guide coordinator with a scripted service, event stream, sleeper and player,
 * over a repository that writes real files. The coordinator's calls take answers from queues in
 * the order the test filled them, and each double records what it was asked. Time is scripted too:
 * waits are real sleeps of zero or one hour, and the long ones end by cancellation. The fixture
 * wires everything together, activates the coordinator unless told not to, and invalidates it
 * before its parts are destroyed.
 */
#pragma once

#include <KestraneMacTestSupport/CaptureGuidePlayerTestSupport.h>
#include <KestraneMacTestSupport/CaptureGuideTestSupport.h>

#include <KestraneMac/Capture/CaptureGuideCoordinator.h>
#include <KestraneMac/Capture/CaptureGuideSourcePlayback.h>
#include <KestraneMac/Networking/CaptureGuideAPI.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Persistence/CaptureGuideRepository.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QTest>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace KestraneMacTests {

// The service calls of the capture guide engine, answered by the test: each
// call takes the next scripted answer (a value or a failure), else the
// fallback. Calls are recorded.
class CaptureGuideScriptedAPI final : public KestraneMac::CaptureGuideAPI {
public:
    using Snapshot = KestraneMac::CaptureGuideSnapshot;
    // A function rather than a finished task, so the answer starts only when its call arrives and
    // can wait, fail or return a value then.
    template <class T>
    using Answer = std::function<QCoro::Task<T>()>;

    std::deque<Answer<Snapshot>> guides;
    std::function<Snapshot(const QString&)> guideFallback;
    using ReceiptAnswer = std::function<QCoro::Task<KestraneMac::CaptureGuideMutationReceipt>(const KestraneMac::CaptureGuideMutation&)>;
    // These answers are given the mutation, so a receipt can echo the operation id that was sent.
    std::deque<ReceiptAnswer> receipts;
    std::deque<Answer<KestraneMac::CaptureGuideSource>> sources;

    std::vector<QString> guideCalls;
    std::vector<KestraneMac::CaptureGuideMutation> sent;
    std::vector<QString> sourceCalls;
    // The revision the service gives its next receipt's snapshot.
    std::int64_t serviceRevision = 10;

    static Answer<Snapshot> snapshot(Snapshot s)
    {
        return [s]() -> QCoro::Task<Snapshot> { co_return s; };
    }
    template <class T>
    static Answer<T> failure(std::exception_ptr error)
    {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine, so
        // the error is stored in the task and surfaces where the caller awaits it, not when the
        // answer is called.
        return [error]() -> QCoro::Task<T> {
            std::rethrow_exception(error);
            co_return T{};
        };
    }
    // A value handed over once `release` is asked to stop (at once when it
    // already was): an answer the test holds back.
    template <class T>
    static QCoro::Task<T> held(std::shared_ptr<std::stop_source> release, T value)
    {
        // A null `release` also hands the value over at once.
        if (release && !release->stop_requested()) {
            try {
                // The hour is only an upper bound: asking the source to stop cancels the sleep,
                // and that cancellation is caught below because here it means that the answer may
                // go out.
                auto waiting = KestraneFoundation::sleepFor(std::chrono::hours(1), release->get_token());
                co_await std::move(waiting);
            } catch (const KestraneFoundation::CancellationError&) {
            }
        }
        co_return value;
    }
    static ReceiptAnswer refusal(std::exception_ptr error)
    {
        return [error](const KestraneMac::CaptureGuideMutation&) -> QCoro::Task<KestraneMac::CaptureGuideMutationReceipt> {
            std::rethrow_exception(error);
            co_return KestraneMac::CaptureGuideMutationReceipt{};
        };
    }
    // A receipt naming the given operation id (the sent one when empty).
    static ReceiptAnswer receipt(Snapshot s, QString operationID = {})
    {
        return [s, operationID](const KestraneMac::CaptureGuideMutation& m) -> QCoro::Task<KestraneMac::CaptureGuideMutationReceipt> {
            KestraneMac::CaptureGuideMutationReceipt r;
            r.operationId = operationID.isEmpty() ? m.operationId : operationID;
            r.snapshot = s;
            co_return r;
        };
    }
    // Makes the error to hand to `failure` or `refusal`, for example http(503) for a service that
    // is down.
    static std::exception_ptr http(int status)
    {
        return std::make_exception_ptr(KestraneMac::KestraneAPIError::httpError(status, QStringLiteral("failed")));
    }

    QCoro::Task<Snapshot> captureGuide(QString id, KestraneFoundation::RequestContext) override
    {
        // Recorded before an answer is chosen, so calls that fail are counted as well.
        guideCalls.push_back(id);
        if (!guides.empty()) {
            // Moved into a local because the answer is a lambda coroutine whose captures live in
            // the lambda object. It has to outlive the await, and popping the queue would
            // otherwise destroy it mid-answer.
            auto answer = std::move(guides.front());
            guides.pop_front();
            auto task = answer();
            co_return co_await std::move(task);
        }
        // With neither a queued answer nor a fallback, the call fails with 503.
        if (guideFallback)
            co_return guideFallback(id);
        throw KestraneMac::KestraneAPIError::httpError(503, QStringLiteral("unavailable"));
    }

    QCoro::Task<KestraneMac::CaptureGuideSource> captureGuideSource(QString captureID, QString kind, QString sourceID,
                                                                    KestraneFoundation::RequestContext) override
    {
        // Stored as one text such as "capture/kind/source", so a test can compare all three
        // arguments at once.
        sourceCalls.push_back(captureID + QLatin1Char('/') + kind + QLatin1Char('/') + sourceID);
        // There is no fallback for sources: an unscripted request fails as if the network were
        // down.
        if (sources.empty())
            throw KestraneMac::KestraneAPIError::networkUnavailable();
        auto answer = std::move(sources.front());
        sources.pop_front();
        auto task = answer();
        co_return co_await std::move(task);
    }

    QCoro::Task<KestraneMac::CaptureGuideMutationReceipt> applyCaptureGuideMutation(KestraneMac::CaptureGuideMutation mutation,
                                                                                    KestraneFoundation::RequestContext) override
    {
        sent.push_back(mutation);
        if (!receipts.empty()) {
            auto answer = std::move(receipts.front());
            receipts.pop_front();
            auto task = answer(mutation);
            co_return co_await std::move(task);
        }
        // Unscripted mutations succeed. The id comes back in upper case, whatever case was sent,
        // and the revision is raised before use, so the first such receipt has revision 11 and the
        // next 12. Scripted receipts do not advance it.
        KestraneMac::CaptureGuideMutationReceipt receipt;
        receipt.operationId = mutation.operationId.toUpper();
        receipt.snapshot = captureGuideTestSnapshot(mutation.captureId, ++serviceRevision);
        co_return receipt;
    }

    QCoro::Task<KestraneMac::CaptureGuideMutationReceipt> requestCaptureGuideEvaluation(QString, QString, QString,
                                                                                        KestraneFoundation::RequestContext) override
    {
        // Evaluation requests are refused without being recorded. The co_return below keeps this a
        // coroutine, so the refusal arrives through the awaited task.
        throw KestraneMac::KestraneAPIError::httpError(404, QStringLiteral("not here"));
        co_return KestraneMac::CaptureGuideMutationReceipt{};
    }
};

// Records every sleep. A sleep that `hold` picks waits until it is cancelled;
// the others end on the next turn of the event loop.
struct CaptureGuideRecordingSleeper {
    std::vector<std::chrono::milliseconds> delays;
    // Asked at the start of each sleep, so a test can change it between sleeps; by default nothing
    // is held.
    std::function<bool(std::chrono::milliseconds)> hold = [](std::chrono::milliseconds) { return false; };

    KestraneFoundation::Sleeper sleeper()
    {
        // Captures this object by pointer, so it must outlive whatever was given the sleeper.
        return [this](std::chrono::milliseconds duration, std::stop_token stop) -> QCoro::Task<void> {
            delays.push_back(duration);
            const bool held = hold(duration);
            // A held sleep lasts up to an hour and an ordinary one 0 ms, which still goes through
            // the event loop. Both take the stop token, so either can be cancelled.
            auto waiting = KestraneFoundation::sleepFor(held ? std::chrono::milliseconds(3600 * 1000) : std::chrono::milliseconds(0), stop);
            co_await std::move(waiting);
        };
    }
    // Leaves out one duration, such as a regular poll, and keeps the order: delays of 5, 100, 5
    // and 200 ms without 5 give 100 and 200.
    std::vector<std::chrono::milliseconds> delaysOf(std::chrono::milliseconds except) const
    {
        std::vector<std::chrono::milliseconds> out;
        for (auto d : delays) {
            if (d != except)
                out.push_back(d);
        }
        return out;
    }
};

// A stream the test scripts per connection: the events it delivers, then
// either the end of the stream or a wait until the worker is cancelled.
struct CaptureGuideScriptedStream {
    struct Connection {
        std::vector<KestraneMac::CaptureGuideEvent> events;
        bool staysOpen = true;
        // Thrown after the events have been delivered, and it takes precedence over staysOpen.
        std::exception_ptr failure;
    };
    std::deque<Connection> connections;
    int opened = 0;
    // Events whose handler has returned.
    int handled = 0;

    KestraneMac::CaptureGuideEventStream stream()
    {
        return KestraneMac::CaptureGuideEventStream(
            [this](QString, KestraneMac::CaptureGuideEventStream::Handler handler, std::stop_token stop) -> QCoro::Task<bool> {
                ++opened;
                // Once the script has run out, a connection has no events and stays open, so a
                // coordinator that reconnects comes to rest instead of looping.
                Connection c;
                if (!connections.empty()) {
                    c = std::move(connections.front());
                    connections.pop_front();
                }
                bool delivered = false;
                for (auto& event : c.events) {
                    // Events are handled one after another; the next waits until this handler has
                    // finished. A handler that throws ends the connection, and its event is not
                    // counted.
                    auto handling = handler(std::move(event));
                    co_await std::move(handling);
                    ++handled;
                    delivered = true;
                }
                if (c.failure)
                    std::rethrow_exception(c.failure);
                if (c.staysOpen) {
                    auto waiting = KestraneFoundation::sleepFor(std::chrono::hours(1), stop);
                    co_await std::move(waiting);
                }
                // True when at least one event was handled. It is reached when a connection is
                // scripted not to stay open, since cancelling the wait above throws instead.
                co_return delivered;
            });
    }
};

// A coordinator over a real file repository, the scripted service and
// stream, a recording sleeper and a jitter of exactly 1.
struct CaptureGuideCoordinatorFixture {
    KestraneTestSupport::TemporaryFolder folder;
    std::shared_ptr<KestraneMac::CaptureGuideFileRepository> repository =
        std::make_shared<KestraneMac::CaptureGuideFileRepository>(folder.path(), QStringLiteral("Kestrane Dev"));
    CaptureGuideScriptedAPI api;
    CaptureGuideScriptedStream events;
    CaptureGuideRecordingSleeper sleeps;
    // Players the test drives; playback starts out denied.
    CaptureGuideFakePlayer::Log playerLog;
    // Runs whenever playback needs a player. The log belongs to the fixture, so it can still be
    // read after a player is gone.
    KestraneMac::CaptureGuideSourcePlayback playback{[this](const QUrl& url) {
        ++playerLog.created;
        playerLog.url = url;
        return std::make_unique<CaptureGuideFakePlayer>(playerLog);
    }};
    int authenticationLosses = 0;
    double jitterValue = 1.0;
    // Declared after everything it is given, because members are built in order and destroyed in
    // reverse. The jitter is read through the lambda at each use, so changing jitterValue takes
    // effect during a test.
    KestraneMac::CaptureGuideCoordinator coordinator{repository, &api, events.stream(), &playback, sleeps.sleeper(),
                                                     [this] { return jitterValue; }, [this] { ++authenticationLosses; }};

    explicit CaptureGuideCoordinatorFixture(bool activate = true)
    {
        // Pass false to script answers and connections, or prepare the repository, before the
        // coordinator first uses them.
        if (activate)
            KestraneTestSupport::runTask(coordinator.activate(QStringLiteral("account-1")));
    }
    // Runs while all members still exist, so the coordinator's work is called off before the
    // doubles it points to go away.
    ~CaptureGuideCoordinatorFixture() { KestraneTestSupport::runTask(coordinator.invalidate()); }

    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        return QTest::qWaitFor(condition, timeoutMs);
    }
    // Runs what is already queued, for things that must not happen: a job
    // that a step would set going has started by then.
    static bool settle() { return KestraneTestSupport::waitForQueuedEvents(); }
};

} // namespace KestraneMacTests
