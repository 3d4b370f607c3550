/*
 * Turns a duration in seconds into clock text, after reducing it to whole seconds that are never
 * negative.
 */
#include <KestraneMac/Support/CaptureDurationFormatter.h>

#include <cmath>
#include <cstdint>

namespace KestraneMac::CaptureDurationFormatter {

namespace {

// Whole seconds, truncated toward zero; negative and non-finite durations are 0.
std::int64_t captureDurationWholeSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    // Converting a double beyond the integer's range is undefined, so huge values are capped
    // first.
    if (seconds >= 9.2e18)
        return INT64_MAX;
    return static_cast<std::int64_t>(seconds);
}

QString captureDurationTwoDigits(std::int64_t value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

// Minutes are not split into hours: 3725 seconds gives 62:05.
QString string(double seconds)
{
    const std::int64_t s = captureDurationWholeSeconds(seconds);
    return captureDurationTwoDigits(s / 60) + QLatin1Char(':') + captureDurationTwoDigits(s % 60);
}

// Hours appear from 3600 seconds on: 3599 gives 59:59, 3725 gives 1:02:05.
QString menuBarString(double seconds)
{
    const std::int64_t s = captureDurationWholeSeconds(seconds);
    if (s < 3600)
        return string(seconds);
    return QString::number(s / 3600) + QLatin1Char(':') + captureDurationTwoDigits((s % 3600) / 60) + QLatin1Char(':')
        + captureDurationTwoDigits(s % 60);
}

} // namespace KestraneMac::CaptureDurationFormatter
