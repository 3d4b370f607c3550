#pragma once

#include <KestraneMac/Models/CaptureRecords.h>
#include <KestraneMac/Models/MeetingCandidate.h>

#include <QObject>

#include <optional>

namespace KestraneMac {

// What the floating panels read of the application model and ask of it. The
// application model provides it; `changed` is emitted whenever the capture
// phase, mode, level or the meeting candidate changes.
class DesktopPanelModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual CapturePhase capturePhase() const = 0;
    virtual CaptureMode captureMode() const = 0;
    virtual float microphoneLevel() const = 0;
    virtual std::optional<MeetingCandidate> meetingCandidate() const = 0;
    // The user has finished the capture and it is being saved: the recorder
    // has nothing left to control, although the recorders still stop.
    virtual bool isFinishingCapture() const { return false; }

    // While true the meeting detector offers nothing.
    virtual void setMeetingDetectorCaptureActive(bool active) = 0;
    virtual void toggleCapturePause() = 0;
    // Starts finishing the capture; does not wait for it.
    virtual void finishCapture() = 0;
    virtual void captureMeeting(const MeetingCandidate& candidate, bool join) = 0;
    virtual void dismissMeeting(const MeetingCandidate& candidate) = 0;

signals:
    void changed();
    void microphoneLevelChanged();
};

} // namespace KestraneMac
