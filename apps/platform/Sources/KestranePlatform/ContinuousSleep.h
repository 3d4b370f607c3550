#pragma once

#include <KestraneFoundation/Injectables.h>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace KestranePlatform {

class SystemSleepMonitor;

// A clock that keeps counting while the machine sleeps, as time since an
// arbitrary origin.
using ContinuousClock = std::function<std::chrono::milliseconds()>;
// The boot-time clock (CLOCK_BOOTTIME).
ContinuousClock bootTimeClock();

// The process's monitor of logind on the system bus, shared by every wait
// that runs on the continuous clock; made on first use, main thread only.
std::shared_ptr<SystemSleepMonitor> applicationSleepMonitor();

// Waits until `duration` has passed on `clock`. A timer stops while the
// machine sleeps, so the deadline is taken from the clock and checked again
// each time `wakes` reports a wake: a deadline that passed during the sleep
// ends the wait then. A stop request ends it with CancellationError.
QCoro::Task<void> sleepContinuously(std::chrono::milliseconds duration, std::stop_token stop,
                                    std::shared_ptr<SystemSleepMonitor> wakes, ContinuousClock clock);

// A sleeper whose waits run on the continuous clock.
KestraneFoundation::Sleeper continuousSleeper(std::shared_ptr<SystemSleepMonitor> wakes = applicationSleepMonitor(),
                                              ContinuousClock clock = bootTimeClock());

} // namespace KestranePlatform
