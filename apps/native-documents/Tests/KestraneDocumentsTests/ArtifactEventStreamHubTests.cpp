/*
 * Runs several subscribers against one ArtifactEventStreamHub, whose transport is a scripted feed
 * that the tests drive by hand. An event passed to deliver goes through the hub to each
 * HubSubscriber, which records it as a string and notes how its connect ended. Subscribers are
 * woken through the event queue, so the tests wait with hubSettle or waitForQueuedEvents before
 * they look at results. The counts of started and ended runs, kept by the transport, show when the
 * hub shares a connection and when it opens a new one.
 */
#include "ArtifactEventTestSupport.h"

#include <KestraneDocuments/ArtifactEvents/ArtifactEventStreamHub.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/AsyncSleep.h>

#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using KestraneDocuments::ArtifactEventReceiver;
using KestraneDocuments::ArtifactEventStream;
using KestraneDocuments::ArtifactEventStreamHub;
using KestraneDocuments::ArtifactStreamEvent;

using HubTransportScript = KestraneDocumentsTests::ScriptedArtifactFeed;

// One subscriber of the hub's stream, running on its own.
struct HubSubscriber {
    std::vector<std::string> got;
    // Empty while connect is still running, so the tests also use it to wait for the end of a
    // subscription.
    std::optional<std::string> end;
    std::stop_source stop;
    // Milliseconds spent inside the receiver after an event is recorded. The subscription stays
    // busy for that time, and newer events pile up behind it.
    int slowMs = 0;

    // The task begins running at once and goes on by itself after its handle is dropped. It writes
    // through the pointer to this object, so the subscriber must stay alive and in place until end
    // is set.
    void start(ArtifactEventStream stream, std::optional<std::int64_t> cursor)
    {
        // Everything is passed as a parameter because parameters are copied into the coroutine's
        // own frame. Captures would belong to the temporary lambda, which is gone once this
        // statement ends, while the coroutine may still be suspended.
        [](HubSubscriber* self, ArtifactEventStream stream, std::optional<std::int64_t> cursor) -> QCoro::Task<void> {
            auto receive = [self](ArtifactStreamEvent event) -> QCoro::Task<void> {
                self->got.push_back(event.kind == ArtifactStreamEvent::Kind::accessRevoked
                                        ? "revoked"
                                        : "changed:" + std::to_string(event.sequence));
                if (self->slowMs > 0)
                    co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(self->slowMs));
            };
            try {
                co_await stream.connect(cursor, receive, self->stop.get_token());
                self->end = "ok";
            } catch (const KestraneFoundation::CancellationError&) {
                self->end = "cancelled";
            } catch (const KestraneDocuments::DocumentContractError& e) {
                self->end = "error:" + e.code();
            }
        }(this, std::move(stream), cursor);
    }
};

// Keeps the event loop turning while it checks the condition, for at most 5000 ms. It gives false
// on a timeout, so callers wrap it in ASSERT_TRUE to stop the test there.
bool hubSettle(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

using HubEvents = std::vector<std::string>;

TEST(ArtifactEventStreamHub, SharesOneConnectionAndDeliversIncreasingSequences)
{
    HubTransportScript transport;
    auto hub = ArtifactEventStreamHub::create(transport.stream());
    HubSubscriber first, second;
    first.start(hub->stream(), std::nullopt);
    // The run must be open before the second subscriber joins, so that a count still at 1
    // afterwards shows the connection is shared.
    ASSERT_TRUE(hubSettle([&] { return transport.runs == 1; }));
    EXPECT_EQ(transport.cursors.front(), std::nullopt);
    second.start(hub->stream(), std::nullopt);
    ASSERT_TRUE(hubSettle([&] { return hub->subscriberCount() == 2; }));
    EXPECT_EQ(transport.runs, 1);

    // Only a sequence above the last one passes: 5 is delivered, the second 5 and the 4 are
    // dropped, and 6 is delivered. The wait in each round lets the subscribers take 5 before 6
    // comes, as a newer event would otherwise replace one still pending.
    for (const std::int64_t sequence : {5, 5, 4, 6}) {
        transport.deliver(ArtifactStreamEvent::changed(sequence));
        // Subscribers are woken through the event queue.
        ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    }
    ASSERT_TRUE(hubSettle([&] { return first.got.size() == 2 && second.got.size() == 2; }));
    EXPECT_EQ(first.got, (HubEvents{"changed:5", "changed:6"}));
    EXPECT_EQ(second.got, first.got);

    // The feed ends: every subscription ends with it; the cursor stays.
    transport.end();
    ASSERT_TRUE(hubSettle([&] { return first.end && second.end; }));
    EXPECT_EQ(*first.end, "ok");
    EXPECT_EQ(hub->cursor(), 6);
}

TEST(ArtifactEventStreamHub, LateSubscribersCatchUpAndNewRunsResumeFromTheCursor)
{
    HubTransportScript transport;
    auto hub = ArtifactEventStreamHub::create(transport.stream());
    HubSubscriber holder;
    holder.start(hub->stream(), std::nullopt);
    ASSERT_TRUE(hubSettle([&] { return transport.runs == 1; }));
    // Moves the hub's cursor to 10, which the four subscribers below are measured against.
    transport.deliver(ArtifactStreamEvent::changed(10));

    HubSubscriber none, behind, current, ahead;
    none.start(hub->stream(), std::nullopt);
    behind.start(hub->stream(), 5);
    current.start(hub->stream(), 10);
    ahead.start(hub->stream(), 12);
    // Having no cursor or one at 5 means 10 is news, so these two are caught up at once. Those at
    // 10 and 12 already have it.
    ASSERT_TRUE(hubSettle([&] { return none.got.size() == 1 && behind.got.size() == 1; }));
    // One more turn of the queue gives a wrong catch-up the chance to arrive before the two empty
    // lists are checked.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(none.got, HubEvents{"changed:10"});
    EXPECT_EQ(behind.got, HubEvents{"changed:10"});
    EXPECT_TRUE(current.got.empty());
    EXPECT_TRUE(ahead.got.empty());

    // Everyone leaves; the last one out waits for the run to end.
    for (auto* s : {&holder, &none, &behind, &current, &ahead})
        s->stop.request_stop();
    ASSERT_TRUE(hubSettle([&] { return ahead.end && !hub->isRunning(); }));
    EXPECT_EQ(transport.endedRuns, 1);

    // Idle with cursor 10: a subscriber at 20 gets no catch-up, and the new run asks after 20.
    HubSubscriber later;
    later.start(hub->stream(), 20);
    ASSERT_TRUE(hubSettle([&] { return transport.runs == 2; }));
    EXPECT_EQ(transport.cursors.back(), 20);
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_TRUE(later.got.empty());
    later.stop.request_stop();
    ASSERT_TRUE(hubSettle([&] { return later.end.has_value(); }));
}

TEST(ArtifactEventStreamHub, SlowSubscriberSkipsToTheNewestEvent)
{
    HubTransportScript transport;
    auto hub = ArtifactEventStreamHub::create(transport.stream());
    HubSubscriber slow;
    slow.slowMs = 200;
    slow.start(hub->stream(), std::nullopt);
    ASSERT_TRUE(hubSettle([&] { return transport.runs == 1; }));
    // While the subscriber spends 200 ms on 6, both 7 and 8 come in. Only one pending event is
    // kept, so 8 takes the place of 7.
    transport.deliver(ArtifactStreamEvent::changed(6));
    ASSERT_TRUE(hubSettle([&] { return slow.got.size() == 1; }));
    transport.deliver(ArtifactStreamEvent::changed(7));
    transport.deliver(ArtifactStreamEvent::changed(8));
    ASSERT_TRUE(hubSettle([&] { return slow.got.size() == 2; }));
    // Sent while the subscriber is still busy with 8: what it hears next is 9,
    // so nothing of 7 was left over.
    transport.deliver(ArtifactStreamEvent::changed(9));
    ASSERT_TRUE(hubSettle([&] { return slow.got.size() == 3; }));
    EXPECT_EQ(slow.got, (HubEvents{"changed:6", "changed:8", "changed:9"}));
    slow.stop.request_stop();
    ASSERT_TRUE(hubSettle([&] { return slow.end.has_value(); }));
}

TEST(ArtifactEventStreamHub, RevocationEndsEverySubscriptionAndLaterOnesStartANewRun)
{
    HubTransportScript transport;
    auto hub = ArtifactEventStreamHub::create(transport.stream());
    HubSubscriber a, b;
    a.start(hub->stream(), std::nullopt);
    b.start(hub->stream(), std::nullopt);
    // Both subscribers must be attached and the run open first, because the revocation is
    // delivered just once.
    ASSERT_TRUE(hubSettle([&] { return hub->subscriberCount() == 2 && transport.runs == 1; }));
    transport.deliver(ArtifactStreamEvent::accessRevoked());
    ASSERT_TRUE(hubSettle([&] { return a.end && b.end; }));
    EXPECT_EQ(a.got, HubEvents{"revoked"});
    EXPECT_EQ(b.got, HubEvents{"revoked"});
    // Revocation arrives as an ordinary event and connect then returns normally, without an
    // exception.
    EXPECT_EQ(*a.end, "ok");

    HubSubscriber next;
    next.start(hub->stream(), std::nullopt);
    ASSERT_TRUE(hubSettle([&] { return transport.runs == 2; }));
    EXPECT_EQ(transport.endedRuns, 1); // the revoked run ended before the new one began
    next.stop.request_stop();
    ASSERT_TRUE(hubSettle([&] { return next.end.has_value(); }));
}

TEST(ArtifactEventStreamHub, TransportFailureReachesEverySubscriber)
{
    HubTransportScript transport;
    auto hub = ArtifactEventStreamHub::create(transport.stream());
    HubSubscriber a, b;
    a.start(hub->stream(), std::nullopt);
    b.start(hub->stream(), std::nullopt);
    ASSERT_TRUE(hubSettle([&] { return hub->subscriberCount() == 2; }));
    // The event and the failure follow each other with no wait between them, so the failure comes
    // while the event is still pending.
    transport.deliver(ArtifactStreamEvent::changed(1));
    transport.end(std::make_exception_ptr(KestraneDocuments::DocumentContractError::invalid("event_size")));
    ASSERT_TRUE(hubSettle([&] { return a.end && b.end; }));
    EXPECT_EQ(a.got, HubEvents{"changed:1"}); // the pending event first
    EXPECT_EQ(*a.end, "error:event_size");
    EXPECT_EQ(*b.end, "error:event_size");
    EXPECT_FALSE(hub->isRunning());
}

TEST(ArtifactEventStreamHub, StopCancelsEveryoneForGood)
{
    HubTransportScript transport;
    auto hub = ArtifactEventStreamHub::create(transport.stream());
    HubSubscriber a, b;
    a.start(hub->stream(), std::nullopt);
    b.start(hub->stream(), std::nullopt);
    ASSERT_TRUE(hubSettle([&] { return hub->subscriberCount() == 2; }));
    KestraneTestSupport::runTask(hub->stop());
    // Checked without waiting: the task from stop finishes only after the transport's run has
    // ended.
    EXPECT_EQ(transport.endedRuns, 1);
    ASSERT_TRUE(hubSettle([&] { return a.end && b.end; }));
    EXPECT_EQ(*a.end, "cancelled");
    EXPECT_EQ(*b.end, "cancelled");

    HubSubscriber late;
    late.start(hub->stream(), std::nullopt);
    // No wait is needed, since a stopped hub refuses before the subscriber's coroutine first
    // suspends. Comparing the optional directly also covers the case where end is still empty,
    // which counts as unequal.
    EXPECT_EQ(late.end, "cancelled");
    EXPECT_EQ(transport.runs, 1);

    // A stream outliving its hub fails at once.
    const ArtifactEventStream orphan = hub->stream();
    hub.reset();
    HubSubscriber orphaned;
    orphaned.start(orphan, std::nullopt);
    EXPECT_EQ(orphaned.end, "cancelled");
}

} // namespace
