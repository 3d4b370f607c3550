#include <KestranePlatform/PulseAudioRecordStream.h>

#include <KestraneTestSupport/PulseAudioTestSound.h>

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using KestranePlatform::PulseAudioRecordStream;

// A record stream on a sound server of the test's own, which the test may
// freeze and kill, counting the frames and failures the stream reports.
class PulseAudioRecordStreamTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!KestraneTestSupport::PulseAudioTestSound::serverAvailable())
            GTEST_SKIP() << "no sound server";
        server = std::make_unique<KestraneTestSupport::PulseAudioPrivateServer>();
        ASSERT_TRUE(server->isRunning());
        address = std::make_unique<KestraneTestSupport::PulseAudioServerAddress>(server->address());
        stream = std::make_unique<PulseAudioRecordStream>(PulseAudioRecordStream::Handlers{
            [this](const float*, qint64 count, std::int64_t) { frames += count; },
            [this](int, const QString&) { ++failures; }});
        stream->start(QStringLiteral("private"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frames.load() > 0; }, 30000));
    }

    std::unique_ptr<KestraneTestSupport::PulseAudioPrivateServer> server;
    std::unique_ptr<KestraneTestSupport::PulseAudioServerAddress> address;
    std::atomic<qint64> frames{0};
    std::atomic<int> failures{0};
    std::unique_ptr<PulseAudioRecordStream> stream;
};

// The sound server lost while a stop waits for what it still holds is part
// of the stop: the stream does not report the end of its recording.
TEST_F(PulseAudioRecordStreamTests, AServerLostDuringAStopIsNoFailure)
{
    // The stop asks the frozen server for its position and waits; the server dies meanwhile.
    server->freeze();
    std::atomic<bool> stopAsked{false};
    std::thread stopper([&] {
        stopAsked = true;
        stream->stop();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopAsked.load(); }, 30000));
    server->kill();
    stopper.join();
    EXPECT_EQ(failures.load(), 0) << "a deliberate stop was reported as the recording ending on its own";
    EXPECT_FALSE(stream->isRunning());
}

// A server lost while the stream runs is still its failure, reported once.
TEST_F(PulseAudioRecordStreamTests, AServerLostWhileRecordingIsReportedOnce)
{
    server->kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.load() > 0; }, 30000));
    stream->stop();
    EXPECT_EQ(failures.load(), 1);
}

} // namespace
