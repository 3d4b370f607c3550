#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QUuid>

#include <chrono>
#include <functional>
#include <stop_token>

namespace KestraneFoundation {

// Seams for time, identifiers, randomness and sleeping. Production code takes
// the system defaults; tests pass their own.
using Clock = std::function<QDateTime()>;
using UUIDSource = std::function<QUuid()>;
using RandomSource = std::function<double()>; // uniform in [0, 1]
using Sleeper = std::function<QCoro::Task<void>(std::chrono::milliseconds, std::stop_token)>;

Clock systemClock();
UUIDSource systemUUIDSource();
RandomSource systemRandomSource();
Sleeper realSleeper();

} // namespace KestraneFoundation
