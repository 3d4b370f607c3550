/*
 * Turns plain timer waits into a wait against a deadline on a given clock. Each pass of the loop
 * sleeps for what is left, and a stop request or a wake cancels that pass through the same stop
 * source. The top of the loop then tells the two apart: it throws for a stop and measures the rest
 * again for a wake.
 */
#include <KestranePlatform/ContinuousSleep.h>

#include <KestranePlatform/SystemSleepMonitor.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>

#include <time.h>

namespace KestranePlatform {

namespace {

// Ends the wait's interest in wakes however the wait ends, a dropped task included.
struct ContinuousSleepWakeConnection {
    QMetaObject::Connection connection;
    // Copying is deleted because the copy's destructor would cut the connection while the original
    // still needs it. A default one, left so when there is no monitor, disconnects nothing.
    ContinuousSleepWakeConnection() = default;
    ContinuousSleepWakeConnection(const ContinuousSleepWakeConnection&) = delete;
    ContinuousSleepWakeConnection& operator=(const ContinuousSleepWakeConnection&) = delete;
    ~ContinuousSleepWakeConnection() { QObject::disconnect(connection); }
};

} // namespace

ContinuousClock bootTimeClock()
{
    return [] {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        // Whole milliseconds, rounded down: 5 s and 1,999,999 ns give 5001.
        return std::chrono::milliseconds(std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
    };
}

std::shared_ptr<SystemSleepMonitor> applicationSleepMonitor()
{
    // Held by the sleepers that use it; made again after the last one went.
    static std::weak_ptr<SystemSleepMonitor> shared;
    if (auto monitor = shared.lock())
        return monitor;
    auto monitor = std::make_shared<SystemSleepMonitor>();
    shared = monitor;
    return monitor;
}

QCoro::Task<void> sleepContinuously(std::chrono::milliseconds duration, std::stop_token stop,
                                    std::shared_ptr<SystemSleepMonitor> wakes, ContinuousClock clock)
{
    const std::chrono::milliseconds deadline = clock() + duration;
    for (;;) {
        KestraneFoundation::throwIfCancelled(stop);
        const std::chrono::milliseconds remaining = deadline - clock();
        // For a wait of 10 minutes, 2 spent awake and 5 asleep leave 3 here; 12 asleep leave less
        // than zero and end it. The stop check comes first, so a stop wins over a deadline that
        // has passed.
        if (remaining <= std::chrono::milliseconds(0))
            co_return;
        // The timer part ends early on a stop and on a wake; after a wake the
        // rest is measured again.
        auto interrupt = std::make_shared<std::stop_source>();
        // If the stop came after the check above, the callback runs during this construction, so
        // the request is not lost. The source is new in each pass because a requested stop cannot
        // be taken back.
        const std::stop_callback forwardStop(stop, [interrupt] { interrupt->request_stop(); });
        ContinuousSleepWakeConnection woke;
        if (wakes)
            woke.connection = QObject::connect(wakes.get(), &SystemSleepMonitor::woke, wakes.get(),
                                               [interrupt] { interrupt->request_stop(); });
        bool interrupted = false;
        try {
            co_await KestraneFoundation::sleepFor(remaining, interrupt->get_token());
        } catch (const KestraneFoundation::CancellationError&) {
            interrupted = true;
        }
        if (!interrupted)
            co_return;
    }
}

KestraneFoundation::Sleeper continuousSleeper(std::shared_ptr<SystemSleepMonitor> wakes, ContinuousClock clock)
{
    return [wakes = std::move(wakes), clock = std::move(clock)](std::chrono::milliseconds duration, std::stop_token stop) {
        // Copied, not moved, since the sleeper may be called again.
        return sleepContinuously(duration, std::move(stop), wakes, clock);
    };
}

} // namespace KestranePlatform
