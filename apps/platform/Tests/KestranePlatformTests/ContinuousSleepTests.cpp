// Waits on the continuous clock: time the machine spends asleep counts, and a
// deadline that passed during the sleep ends the wait on the wake.
#include <KestranePlatform/ContinuousSleep.h>
#include <KestranePlatform/SystemSleepMonitor.h>

#include <KestraneFoundation/Cancellation.h>

#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneTestSupport/PrivateSessionBus.h>

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;

// One wait left running while the test moves the clock and the machine.
struct ContinuousSleepRun {
    bool ended = false;
    bool cancelled = false;
};

QCoro::Task<void> continuousSleepRun(KestraneFoundation::Sleeper sleep, std::chrono::milliseconds duration,
                                     std::stop_token stop, std::shared_ptr<ContinuousSleepRun> run)
{
    try {
        co_await sleep(duration, std::move(stop));
    } catch (const KestraneFoundation::CancellationError&) {
        run->cancelled = true;
    }
    run->ended = true;
}

void continuousSleepAnnounceWake(QDBusConnection& bus)
{
    QDBusMessage message = QDBusMessage::createSignal(QString::fromLatin1(KestranePlatform::SystemSleepMonitor::path),
                                                      QString::fromLatin1(KestranePlatform::SystemSleepMonitor::interface),
                                                      QStringLiteral("PrepareForSleep"));
    message << false;
    ASSERT_TRUE(bus.send(message));
}

} // namespace

TEST(ContinuousSleep, ADeadlinePassedWhileAsleepEndsTheWaitOnWaking)
{
    KestraneTestSupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    auto monitor = std::make_shared<KestranePlatform::SystemSleepMonitor>(bus.connection(QStringLiteral("monitor")));
    ASSERT_TRUE(monitor->isListening());
    QDBusConnection logind = bus.connection(QStringLiteral("logind"));
    QSignalSpy wakes(monitor.get(), &KestranePlatform::SystemSleepMonitor::woke);
    // The continuous clock moves only when the test says the machine slept.
    auto bootTime = std::make_shared<std::chrono::milliseconds>(1000s);
    const auto sleep = KestranePlatform::continuousSleeper(monitor, [bootTime] { return *bootTime; });

    auto run = std::make_shared<ContinuousSleepRun>();
    auto waiting = continuousSleepRun(sleep, 16s, {}, run);

    // Asleep for 5 s: 11 s are still to go after the wake.
    *bootTime += 5s;
    continuousSleepAnnounceWake(logind);
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return wakes.count() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(run->ended);

    // Asleep past the deadline: the wait ends on the wake, not 11 s later.
    *bootTime += 12s;
    continuousSleepAnnounceWake(logind);
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return run->ended; }));
    EXPECT_FALSE(run->cancelled);

    // A stop still ends a wait at once.
    std::stop_source stop;
    auto stopped = std::make_shared<ContinuousSleepRun>();
    auto cancelling = continuousSleepRun(sleep, 60s, stop.get_token(), stopped);
    stop.request_stop();
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return stopped->ended; }));
    EXPECT_TRUE(stopped->cancelled);

    // Nothing to wait for ends at once.
    auto none = std::make_shared<ContinuousSleepRun>();
    auto immediate = continuousSleepRun(sleep, 0s, {}, none);
    EXPECT_TRUE(none->ended);
}
