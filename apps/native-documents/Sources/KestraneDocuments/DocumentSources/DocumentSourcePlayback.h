#pragma once

#include <KestraneDocuments/DocumentSources/RecordingPlaybackPermission.h>

#include <QString>
#include <QUrl>

#include <optional>

namespace KestraneDocuments {

struct DocumentSourceResponse;

// How a resolved source may be opened or played, and what the playback
// control in its header offers.
struct DocumentSourcePlayback {
    // The web address at which the source opens outside the application: an
    // outside record's address for a tool result, else the playback address;
    // only http and https, and none for an unavailable source.
    static std::optional<QUrl> viewableURL(const DocumentSourceResponse& source);
    // The address the player may load: the viewable one when it is https or
    // http on a loopback host, the rule every client of the service follows.
    static std::optional<QUrl> playbackURL(const DocumentSourceResponse& source);
    // A transcript, or media whose content type is audio or video.
    static bool playable(const DocumentSourceResponse& source);
    // A transcript, or audio: what the recording permission governs.
    static bool captureAudio(const DocumentSourceResponse& source);
    // Whether the permission lets this source play; other media always may.
    static bool audioAllowed(const DocumentSourceResponse& source, const RecordingPlaybackPermission& permission);

    enum class Control {
        // "Finish Capture to play"
        finishCapture,
        // The play button.
        play,
        // "Audio unavailable"
        audioUnavailable,
        none,
    };
    static Control control(const DocumentSourceResponse& source, bool blocked, const RecordingPlaybackPermission& permission);

    // Whether an open player may stay open: wanted, still allowed and, for
    // capture audio, under the very permission admitted when it started.
    static bool presentsPlayer(const DocumentSourceResponse& source, bool playsMedia,
                               const std::optional<RecordingPlaybackPermission>& admitted,
                               const RecordingPlaybackPermission& current);

    // "Play source from 1:05"; a missing start reads 0:00.
    static QString playLabel(const DocumentSourceResponse& source);
};

} // namespace KestraneDocuments
