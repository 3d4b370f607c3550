#pragma once

// Shared by the mixing benchmarks: speech-like sources encoded with the
// capture encoding, and the clock.

#include <KestranePlatform/AACFileWriter.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace AudioMixBench {

// Bursts of a wandering tone over low noise, `minutes` long, as AAC 48 kHz mono.
inline void writeSpeechLikeSource(const QString& path, int minutes, double baseFrequency, unsigned seed)
{
    KestranePlatform::AACFileWriter writer(path, KestranePlatform::AudioFormat{48000, 1});
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 600.0);
    std::vector<std::int16_t> block(48000);
    double phase = 0;
    const std::int64_t seconds = std::int64_t(minutes) * 60;
    for (std::int64_t s = 0; s < seconds; ++s) {
        const bool voiced = (s % 7) < 5;
        const double frequency = baseFrequency * (1.0 + 0.2 * std::sin(double(s) * 0.37));
        for (int i = 0; i < 48000; ++i) {
            phase += 2 * std::numbers::pi * frequency / 48000;
            const double envelope = voiced ? 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * i / 48000.0) : 0.0;
            block[std::size_t(i)] = std::int16_t(std::clamp(8000.0 * envelope * std::sin(phase) + noise(random), -32768.0, 32767.0));
        }
        writer.write(block.data(), qint64(block.size()));
    }
    writer.finish();
}

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace AudioMixBench
