#pragma once

#include <chrono>

namespace KestraneFoundation {

// One retry policy: base * multiplier^min(attempt, maxExponent), capped, then
// multiplied by a jitter factor drawn from [jitterLow, jitterHigh]. With
// capAfterJitter the jittered delay is capped again.
struct BackoffPolicy {
    std::chrono::milliseconds base{1000};
    double multiplier = 2.0;
    int maxExponent = 30;
    std::chrono::milliseconds cap{30000};
    double jitterLow = 1.0;
    double jitterHigh = 1.0;
    bool capAfterJitter = false;

    // attempt counts from 0 (the first retry); uniform is a draw from [0, 1].
    std::chrono::milliseconds delay(int attempt, double uniform) const;

    // Journals, event streams, the push channel: doubling from 1 s, factor
    // uniform in [0.8, 1.2], never above 30 s.
    static BackoffPolicy jittered(std::chrono::milliseconds base = std::chrono::seconds(1),
                                  std::chrono::milliseconds cap = std::chrono::seconds(30));
    // Polling: 10 % jitter either way, 120 s cap.
    static BackoffPolicy tenPercentJitter(std::chrono::milliseconds base, std::chrono::milliseconds cap = std::chrono::seconds(120));
    // Live transcription: doubling from 250 ms up to 30 s, no jitter.
    static BackoffPolicy doubling(std::chrono::milliseconds base = std::chrono::milliseconds(250),
                                  std::chrono::milliseconds cap = std::chrono::seconds(30));
};

} // namespace KestraneFoundation
