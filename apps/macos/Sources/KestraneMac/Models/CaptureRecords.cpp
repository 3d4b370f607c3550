/*
 * Converts the capture enumerations to and from their stored strings through the EnumStrings
 * tables, and works out the recorded time of a phase.
 */
#include <KestraneMac/Models/CaptureRecords.h>

#include <algorithm>

namespace KestraneMac {

QString rawValue(CaptureMode mode)
{
    return QString::fromLatin1(KestraneFoundation::wireString(mode));
}

QString rawValue(CaptureAudioSourceKind kind)
{
    return QString::fromLatin1(KestraneFoundation::wireString(kind));
}

std::optional<CaptureMode> captureModeFromRawValue(const QString& raw)
{
    return KestraneFoundation::enumFromWireString<CaptureMode>(raw);
}

std::optional<CaptureAudioSourceKind> captureAudioSourceKindFromRawValue(const QString& raw)
{
    return KestraneFoundation::enumFromWireString<CaptureAudioSourceKind>(raw);
}

double CapturePhase::elapsed(const QDateTime& now) const
{
    double seconds = 0;
    // Started at 10:00:00 with 30 seconds of pauses, a recording at 10:02:00 gives 120 - 30 = 90.
    // While paused, the span ends at pausedAt instead of now, so the time stands still.
    if (const auto* recording = std::get_if<Recording>(&value))
        seconds = double(recording->startedAt.msecsTo(now)) / 1000.0 - recording->pausedDuration;
    else if (const auto* paused = std::get_if<Paused>(&value))
        seconds = double(paused->startedAt.msecsTo(paused->pausedAt)) / 1000.0 - paused->pausedDuration;
    // A clock set back never shows a negative time.
    return std::max(seconds, 0.0);
}

} // namespace KestraneMac
