#include <KestraneSupport/CaptureDurationFormatter.h>

#include <cmath>
#include <cstdint>

namespace KestraneMac::CaptureDurationFormatter {

namespace {

// Whole seconds, truncated toward zero. Negative durations are 0, and so is a
// value no clock can show: not finite, or beyond a 64-bit count of seconds.
std::int64_t captureDurationWholeSeconds(double seconds)
{
    // 2^63, exactly representable; anything at or above it would overflow the cast.
    constexpr double captureDurationLimit = 9223372036854775808.0;
    if (!std::isfinite(seconds) || seconds <= 0 || seconds >= captureDurationLimit)
        return 0;
    return static_cast<std::int64_t>(seconds);
}

QString captureDurationTwoDigits(std::int64_t value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString string(double seconds)
{
    const std::int64_t s = captureDurationWholeSeconds(seconds);
    return captureDurationTwoDigits(s / 60) + QLatin1Char(':') + captureDurationTwoDigits(s % 60);
}

QString menuBarString(double seconds)
{
    const std::int64_t s = captureDurationWholeSeconds(seconds);
    if (s < 3600)
        return string(seconds);
    return QString::number(s / 3600) + QLatin1Char(':') + captureDurationTwoDigits((s % 3600) / 60) + QLatin1Char(':')
        + captureDurationTwoDigits(s % 60);
}

} // namespace KestraneMac::CaptureDurationFormatter
