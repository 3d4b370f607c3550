#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

namespace KestranePlatform {

// Where a moment falls in a stream of audio that may be delivered late, in
// bursts, or on time. Every frame delivered by some moment was recorded by
// then, so the stream's first frame was recorded no later than the delivery's
// time less the duration delivered; the earliest such bound over the last
// while comes from the delivery that waited least, and follows a device clock
// that drifts. Not serialised: its one owner serialises access.
class AudioStreamClock {
public:
    using Clock = std::chrono::steady_clock;

    explicit AudioStreamClock(std::int64_t rate) : m_rate(rate) {}

    void reset() { m_origins.clear(); }
    // `frames` delivered in all, from the stream's start, by `at`.
    void delivered(Clock::time_point at, std::int64_t frames)
    {
        const Clock::time_point origin =
            at - std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(frames * 1'000'000'000 / m_rate));
        while (!m_origins.empty() && m_origins.back().second >= origin)
            m_origins.pop_back();
        m_origins.emplace_back(at, origin);
        while (m_origins.size() > 1 && m_origins.front().first < at - std::chrono::seconds(20))
            m_origins.pop_front();
    }
    // The stream position recorded at `moment`; `fallback` before any delivery.
    std::int64_t frameAt(Clock::time_point moment, std::int64_t fallback) const
    {
        if (m_origins.empty())
            return fallback;
        const std::int64_t since = std::max<std::int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(moment - m_origins.front().second).count(), 0);
        return (since * m_rate + 999'999'999) / 1'000'000'000;
    }

private:
    std::int64_t m_rate;
    std::deque<std::pair<Clock::time_point, Clock::time_point>> m_origins; // (delivered at, origin)
};

} // namespace KestranePlatform
