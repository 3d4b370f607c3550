#include <KestraneMac/Capture/LiveMeetingAudioQueueRouter.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using KestraneMac::LiveMeetingAudioQueueRouter;
using KestraneMac::LiveMeetingAudioSource;

struct AudioRouterCall {
    QString source;
    QByteArray data;
};

// Records each call and notes whether two ever overlapped.
struct AudioRouterRecorder {
    std::vector<AudioRouterCall> calls;
    int active = 0;
    bool overlapped = false;
    std::chrono::milliseconds delay{0};

    LiveMeetingAudioQueueRouter::Handler handler()
    {
        return [this](QString source, QByteArray data) -> QCoro::Task<void> {
            if (++active > 1)
                overlapped = true;
            calls.push_back({source, data});
            if (delay.count() > 0) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(delay);
                co_await timer;
            }
            --active;
        };
    }
};

TEST(LiveMeetingAudioQueueRouterTests, DeliversInOrderOneAtATimeAndFinishFlushesTheRemainder)
{
    LiveMeetingAudioQueueRouter router;
    AudioRouterRecorder recorder;
    recorder.delay = std::chrono::milliseconds(5);
    router.setHandler(recorder.handler());

    router.route(LiveMeetingAudioSource::system, QByteArray(100, 'a'));
    router.route(LiveMeetingAudioSource::microphone, QByteArray());
    router.route(LiveMeetingAudioSource::system, QByteArray(200, 'b'));
    router.route(LiveMeetingAudioSource::microphone, QByteArray(96000 + 50000, 'm'));
    KestraneTestSupport::runTask(router.finish());

    ASSERT_EQ(recorder.calls.size(), 4u);
    EXPECT_EQ(recorder.calls[0].source, "system");
    EXPECT_EQ(recorder.calls[0].data, QByteArray(100, 'a'));
    EXPECT_EQ(recorder.calls[1].data, QByteArray(200, 'b'));
    EXPECT_EQ(recorder.calls[2].source, "microphone");
    EXPECT_EQ(recorder.calls[2].data, QByteArray(96000, 'm'));
    EXPECT_EQ(recorder.calls[3].source, "microphone");
    EXPECT_EQ(recorder.calls[3].data, QByteArray(50000, 'm'));
    EXPECT_FALSE(recorder.overlapped);
    EXPECT_EQ(recorder.active, 0);

    // Nothing pending and nothing new: returns at once.
    LiveMeetingAudioQueueRouter idle;
    KestraneTestSupport::runTask(idle.finish());
}

TEST(LiveMeetingAudioQueueRouterTests, WithoutAHandlerChunksAreDroppedButTheWindowFills)
{
    LiveMeetingAudioQueueRouter router;
    router.route(LiveMeetingAudioSource::system, QByteArray(100, 'a'));
    router.route(LiveMeetingAudioSource::microphone, QByteArray(40000, 'm'));
    AudioRouterRecorder recorder;
    router.setHandler(recorder.handler());
    // The microphone audio routed before the handler is still pending and flushed now.
    KestraneTestSupport::runTask(router.finish());
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].data, QByteArray(40000, 'm'));
}

TEST(LiveMeetingAudioQueueRouterTests, RemovingTheHandlerCancelsOnlyTheNewestDelivery)
{
    for (const bool byReset : {false, true}) {
        LiveMeetingAudioQueueRouter router;
        AudioRouterRecorder recorder;
        recorder.delay = std::chrono::milliseconds(50);
        router.setHandler(recorder.handler());
        router.route(LiveMeetingAudioSource::system, QByteArray(10, '1'));
        router.route(LiveMeetingAudioSource::system, QByteArray(10, '2'));
        router.route(LiveMeetingAudioSource::system, QByteArray(10, '3'));
        router.route(LiveMeetingAudioSource::system, QByteArray(10, '4'));
        // Let the first call start and block on its delay.
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(20);
        KestraneTestSupport::runTask([&]() -> QCoro::Task<void> { co_await wait; }());
        ASSERT_EQ(recorder.calls.size(), 1u);
        if (byReset)
            router.reset();
        else
            router.setHandler(nullptr);
        // The chain was forgotten, so finish has nothing to wait for; let the old deliveries run out.
        KestraneTestSupport::runTask(router.finish());
        QTimer settle;
        settle.setSingleShot(true);
        settle.start(300);
        KestraneTestSupport::runTask([&]() -> QCoro::Task<void> { co_await settle; }());
        QByteArray seen;
        for (const auto& call : recorder.calls)
            seen += call.data.left(1);
        EXPECT_EQ(seen, QByteArray("123")) << byReset;
        EXPECT_FALSE(recorder.overlapped);
    }
}

} // namespace
