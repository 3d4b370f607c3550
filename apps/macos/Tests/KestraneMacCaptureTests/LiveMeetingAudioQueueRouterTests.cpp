#include <KestraneMac/Capture/LiveMeetingAudioQueueRouter.h>
#include <KestraneMac/Capture/LiveMeetingEchoSuppressor.h>
#include <KestraneTestSupport/LoadedLibraries.h>
#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QCoroTimer>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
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
    // While set, each call waits until the test clears it.
    bool held = false;

    LiveMeetingAudioQueueRouter::Handler handler()
    {
        return [this](QString source, QByteArray data) -> QCoro::Task<void> {
            if (++active > 1)
                overlapped = true;
            calls.push_back({source, data});
            while (held) {
                QTimer poll;
                poll.setSingleShot(true);
                poll.start(5);
                co_await poll;
            }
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

// The router's queue thread starts with its first use: a run that never
// transcribes never starts it.
TEST(LiveMeetingAudioQueueRouterTests, TheQueueThreadStartsWithTheFirstUse)
{
    const QByteArray queueThread("com.kestrane.live-meeting-audio");
    ASSERT_FALSE(KestraneTestSupport::hasThreadNamed(queueThread));
    {
        LiveMeetingAudioQueueRouter unused;
        EXPECT_FALSE(KestraneTestSupport::hasThreadNamed(queueThread));
    }
    LiveMeetingAudioQueueRouter router;
    AudioRouterRecorder recorder;
    router.setHandler(recorder.handler());
    EXPECT_TRUE(KestraneTestSupport::hasThreadNamed(queueThread));
    router.route(LiveMeetingAudioSource::microphone, QByteArray(3200, '\1'));
    KestraneTestSupport::runTask(router.finish());
    EXPECT_FALSE(recorder.calls.empty());
}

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

// Speech-like PCM (16-bit little-endian at 48 kHz): a tone whose loudness
// swells and fades, which the echo suppressor can recognise.
QByteArray audioRouterSpeech(qsizetype samples)
{
    QByteArray bytes(samples * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    for (qsizetype i = 0; i < samples; ++i) {
        const double t = double(i) / 48000.0;
        const double value =
            0.5 * (0.55 + 0.45 * std::sin(2 * M_PI * 2.7 * t)) * std::sin(2 * M_PI * 310.0 * t + 0.4 * std::sin(t * 17));
        qToLittleEndian<qint16>(qint16(std::lround(value * 32767.0)), out + 2 * i);
    }
    return bytes;
}

TEST(LiveMeetingAudioQueueRouterTests, WithoutAHandlerChunksAreDroppedButTheWindowFills)
{
    const QByteArray system = audioRouterSpeech(192000);
    const QByteArray echo = system.mid(2 * 960 * 37, KestraneMac::LiveMeetingEchoSuppressor::microphoneBlockBytes);
    ASSERT_EQ(echo.size(), KestraneMac::LiveMeetingEchoSuppressor::microphoneBlockBytes);

    LiveMeetingAudioQueueRouter router;
    // No handler: the system audio is delivered to no one, yet it fills the
    // system-audio window the microphone is compared with.
    router.route(LiveMeetingAudioSource::system, system);
    router.route(LiveMeetingAudioSource::microphone, QByteArray(40000, 'm'));
    AudioRouterRecorder recorder;
    router.setHandler(recorder.handler());
    // The microphone audio routed before the handler is still pending and flushed now.
    KestraneTestSupport::runTask(router.finish());
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].source, "microphone");
    EXPECT_EQ(recorder.calls[0].data, QByteArray(40000, 'm'));

    // A microphone block that echoes the system audio routed without a handler
    // is silenced: the window was filled. Unrelated audio passes unchanged.
    const QByteArray unrelated(KestraneMac::LiveMeetingEchoSuppressor::microphoneBlockBytes, '\x11');
    LiveMeetingAudioQueueRouter again;
    again.route(LiveMeetingAudioSource::system, system);
    AudioRouterRecorder later;
    again.setHandler(later.handler());
    again.route(LiveMeetingAudioSource::microphone, echo);
    again.route(LiveMeetingAudioSource::microphone, unrelated);
    KestraneTestSupport::runTask(again.finish());
    ASSERT_EQ(later.calls.size(), 2u) << "the system audio routed without a handler was delivered";
    EXPECT_EQ(later.calls[0].source, "microphone");
    EXPECT_EQ(later.calls[0].data, QByteArray(echo.size(), '\0'));
    EXPECT_EQ(later.calls[1].data, unrelated);
}

TEST(LiveMeetingAudioQueueRouterTests, RemovingTheHandlerCancelsOnlyTheNewestDelivery)
{
    for (const bool byReset : {false, true}) {
        LiveMeetingAudioQueueRouter router;
        AudioRouterRecorder recorder;
        recorder.held = true;
        router.setHandler(recorder.handler());
        router.route(LiveMeetingAudioSource::system, QByteArray(10, '1'));
        router.route(LiveMeetingAudioSource::system, QByteArray(10, '2'));
        router.route(LiveMeetingAudioSource::system, QByteArray(10, '3'));
        router.route(LiveMeetingAudioSource::system, QByteArray(10, '4'));
        // The first call starts and is held; the others wait behind it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.calls.empty(); }, 5000));
        ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
        ASSERT_EQ(recorder.calls.size(), 1u);
        if (byReset)
            router.reset();
        else
            router.setHandler(nullptr);
        // The chain was forgotten, so finish has nothing to wait for; let the
        // old deliveries run out: the two before the newest still run.
        KestraneTestSupport::runTask(router.finish());
        recorder.held = false;
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.calls.size() >= 3 && recorder.active == 0; }, 5000));
        ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
        QByteArray seen;
        for (const auto& call : recorder.calls)
            seen += call.data.left(1);
        EXPECT_EQ(seen, QByteArray("123")) << byReset;
        EXPECT_FALSE(recorder.overlapped);
    }
}

} // namespace
