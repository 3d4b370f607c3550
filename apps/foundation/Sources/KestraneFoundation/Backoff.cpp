/*
 * Turns a retry count and a random draw supplied by the caller into a wait. It keeps no state and
 * draws nothing itself, so equal arguments give equal delays.
 */
#include <KestraneFoundation/Backoff.h>

#include <algorithm>
#include <cmath>

namespace KestraneFoundation {

std::chrono::milliseconds BackoffPolicy::delay(int attempt, double uniform) const
{
    // The inner max keeps clamp's bounds in order when maxExponent is negative; a negative attempt
    // counts as 0.
    const int exponent = std::clamp(attempt, 0, std::max(0, maxExponent));
    const double raw = static_cast<double>(base.count()) * std::pow(multiplier, exponent);
    // With base 1000, multiplier 2 and cap 30000, attempt 5 gives 32000, cut to 30000; a factor of
    // 1.2 then makes 36000.
    const double capped = std::min(raw, static_cast<double>(cap.count()));
    const double u = std::clamp(uniform, 0.0, 1.0);
    double jittered = capped * (jitterLow + (jitterHigh - jitterLow) * u);
    if (capAfterJitter)
        jittered = std::min(jittered, static_cast<double>(cap.count()));
    return std::chrono::milliseconds(static_cast<long long>(std::llround(jittered)));
}

BackoffPolicy BackoffPolicy::jittered(std::chrono::milliseconds base, std::chrono::milliseconds cap)
{
    BackoffPolicy p;
    p.base = base;
    p.cap = cap;
    p.jitterLow = 0.8;
    p.jitterHigh = 1.2;
    p.capAfterJitter = true;
    return p;
}

BackoffPolicy BackoffPolicy::tenPercentJitter(std::chrono::milliseconds base, std::chrono::milliseconds cap)
{
    BackoffPolicy p;
    p.base = base;
    p.cap = cap;
    p.jitterLow = 0.9;
    p.jitterHigh = 1.1;
    // capAfterJitter stays false, so a 120 s cap can yield up to 132 s.
    return p;
}

BackoffPolicy BackoffPolicy::doubling(std::chrono::milliseconds base, std::chrono::milliseconds cap)
{
    BackoffPolicy p;
    p.base = base;
    p.cap = cap;
    return p;
}

} // namespace KestraneFoundation
