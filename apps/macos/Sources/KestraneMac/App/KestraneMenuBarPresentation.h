#pragma once

#include <KestraneMac/Models/CaptureRecords.h>
#include <KestraneMac/Models/PendingCapture.h>

#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QString>

#include <optional>

namespace KestraneMac {

enum class KestraneMenuBarIndicator { none, paused, processing };

// What the tray item shows for the capture, the upload queue and the next
// meeting; a pure function of its inputs.
struct KestraneMenuBarPresentation {
    QString title;
    std::optional<QString> elapsedText;
    KestraneMenuBarIndicator indicator = KestraneMenuBarIndicator::none;
    bool usesRecordingIcon = false;
    QString accessibilityLabel;

    // `displayName` titles the idle item; the running build's by default.
    KestraneMenuBarPresentation(const CapturePhase& capturePhase, std::optional<PendingCaptureStatus> pendingStatus,
                                const QDateTime& now, const std::optional<QString>& nextMeetingTitle,
                                const std::optional<QDateTime>& nextMeetingStartAt,
                                const std::optional<QString>& displayName = std::nullopt);

    // "7m", "2h 5m", "1d 1h"; never below 1m.
    static QString meetingCountdown(const QDateTime& from, const QDateTime& to);
    // The tray's one line of text: the title, or the elapsed time ("Paused 01:05").
    QString tooltip() const;

    bool operator==(const KestraneMenuBarPresentation&) const = default;

private:
    KestraneMenuBarPresentation() = default;
    static KestraneMenuBarPresentation upcomingMeeting(const QString& title, const QDateTime& startAt, const QDateTime& now);
    static KestraneMenuBarPresentation processing(const QString& title);
};

// The display name of the running build: "Kestrane", "Kestrane Local" or "Kestrane Dev".
QString kestraneDisplayName();

// The tray's two images, made once: the monochrome mask drawn in the
// desktop's text colour, and the same mask in the recording colour.
// Without the resource bundle both are the same mask, drawn.
namespace KestraneMenuBarAsset {
std::optional<QString> sourceURL();
const QIcon& templateImage();
const QIcon& recordingImage();
// The icon from the mask file `source`, or from the drawn mask when there is
// none or it cannot be read; tinted as the template or the recording image.
QIcon make(bool isTemplate, const std::optional<QString>& source);
// The tray mask drawn in opaque black on a transparent square.
QImage drawnMask(int side);
} // namespace KestraneMenuBarAsset

} // namespace KestraneMac
