#pragma once

#include <cstdint>
#include <vector>

namespace KestraneMac {

// One observation of a growing source file.
struct CaptureEncodedFileObservation {
    std::int64_t byteSize = 0;
    bool operator==(const CaptureEncodedFileObservation&) const = default;
};

// The growth policy's answer.
struct CaptureGrowthDecision {
    enum class Kind { withinLimit, warning, limitReached };
    Kind kind = Kind::withinLimit;
    // warning: the largest projection plus the headroom; limitReached: the
    // largest current size plus the headroom. 0 within the limit.
    std::int64_t bytes = 0;
    std::int64_t maximumBytes = 0;

    static CaptureGrowthDecision withinLimit() { return {}; }
    static CaptureGrowthDecision warning(std::int64_t projectedBytes, std::int64_t maximumBytes)
    {
        return {Kind::warning, projectedBytes, maximumBytes};
    }
    static CaptureGrowthDecision limitReached(std::int64_t currentBytes, std::int64_t maximumBytes)
    {
        return {Kind::limitReached, currentBytes, maximumBytes};
    }
    bool operator==(const CaptureGrowthDecision&) const = default;
};

// When a growing capture must be announced as nearing the upload limit, or
// finished before it passes it.
namespace CaptureGrowthPolicy {

inline constexpr std::int64_t coordinatorFinalizationHeadroomBytes = 16777216; // 16 MiB
inline constexpr double coordinatorWarningLeadTime = 900;                      // 15 minutes
// The least a capture is taken to grow by, even while its files are empty.
inline constexpr double floorBytesPerSecond = 8000;

CaptureGrowthDecision decision(double elapsed, const std::vector<CaptureEncodedFileObservation>& sourceFiles,
                               std::int64_t maximumBytes, std::int64_t finalizationHeadroomBytes,
                               double warningLeadTime);

} // namespace CaptureGrowthPolicy

} // namespace KestraneMac
