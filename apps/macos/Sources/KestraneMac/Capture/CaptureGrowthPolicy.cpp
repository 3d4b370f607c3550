#include <KestraneMac/Capture/CaptureGrowthPolicy.h>

#include <algorithm>
#include <cmath>

namespace KestraneMac {

CaptureGrowthDecision CaptureGrowthPolicy::decision(double elapsed,
                                                    const std::vector<CaptureEncodedFileObservation>& sourceFiles,
                                                    std::int64_t maximumBytes, std::int64_t finalizationHeadroomBytes,
                                                    double warningLeadTime)
{
    // Also false for a time that is not a number.
    if (!(elapsed > 0))
        return CaptureGrowthDecision::withinLimit();
    const double horizon = elapsed + warningLeadTime;
    std::int64_t current = std::int64_t(std::ceil(floorBytesPerSecond * elapsed));
    std::int64_t projected = std::int64_t(std::ceil(floorBytesPerSecond * horizon));
    for (const auto& file : sourceFiles) {
        current = std::max(current, file.byteSize);
        // Divide, multiply, then round up: the file's average growth so far,
        // continued to the horizon.
        projected = std::max(projected, std::int64_t(std::ceil(double(file.byteSize) / elapsed * horizon)));
    }
    current += finalizationHeadroomBytes;
    projected += finalizationHeadroomBytes;
    if (current >= maximumBytes)
        return CaptureGrowthDecision::limitReached(current, maximumBytes);
    // The headroom counts on both sides here.
    if (projected >= maximumBytes - finalizationHeadroomBytes)
        return CaptureGrowthDecision::warning(projected, maximumBytes);
    return CaptureGrowthDecision::withinLimit();
}

} // namespace KestraneMac
