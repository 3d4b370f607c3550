#pragma once

#include <KestraneMac/Models/ArtifactCaptureContext.h>

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace KestraneMac {

// A stretch of a capture during which it was paused.
struct MeetSpeakerPauseInterval {
    QDateTime start;
    QDateTime end;
    bool operator==(const MeetSpeakerPauseInterval&) const = default;
};

// Turns the meeting speakers the browser helper observes into the speaker
// intervals of the capture window it is told about. The capture coordinator
// drives the window; live transcription brings the implementation.
class MeetSpeakerBridge {
public:
    virtual ~MeetSpeakerBridge() = default;

    // Opens the window: clears the pauses and drops observations older than 5 s before it.
    virtual void beginCapture(const QDateTime& at) = 0;
    // Notes a pause start when a window is open and not paused.
    virtual void pauseCapture(const QDateTime& at) = 0;
    // Records the pause up to the given date and clears its start.
    virtual void resumeCapture(const QDateTime& at) = 0;
    // Closes the window and answers its events (empty without a window).
    virtual std::vector<ArtifactSpeakerEvent> finishCapture(const QDateTime& at,
                                                            const std::optional<QString>& preferredMeetingURL) = 0;
    // The window's events up to the date; changes nothing.
    virtual std::vector<ArtifactSpeakerEvent>
    currentCaptureEvents(const QDateTime& at, const std::optional<QString>& preferredMeetingURL) const = 0;

    // The capture window; the coordinator discards it by clearing all three.
    std::optional<QDateTime> activeCaptureStartedAt;
    std::optional<QDateTime> capturePausedAt;
    std::vector<MeetSpeakerPauseInterval> capturePauseIntervals;
};

} // namespace KestraneMac
