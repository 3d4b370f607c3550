#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QUrl;
class QWidget;

// What the media engine offers: players, the camera, the audio inputs and
// their sources. The engine (Qt Multimedia, and through it the sound server's
// client library with its codec libraries) lives in a module of its own that
// is loaded when media is first used (MediaEngineModule.h), so that a start
// that plays, films and records nothing never loads it. Everything here is
// made and used on the main thread unless it says otherwise.

namespace KestraneMedia {

enum class MediaStatus { noMedia, loading, loaded, stalled, buffering, buffered, endOfMedia, invalid };
enum class PlaybackState { stopped, playing, paused };

struct MediaPlayerEvents {
    std::function<void(MediaStatus status)> statusChanged;
    std::function<void(std::int64_t milliseconds)> positionChanged;
    std::function<void(std::int64_t milliseconds)> durationChanged;
    std::function<void(const QString& description)> failed;
    std::function<void(PlaybackState state)> playbackStateChanged;
    // Whether the item has a picture, known once it has loaded.
    std::function<void(bool hasVideo)> hasVideoChanged;
};

// A player with an audio output on the default device.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;
    virtual void setSource(const QUrl& url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(std::int64_t milliseconds) = 0;
    virtual std::int64_t position() const = 0;
    virtual std::int64_t duration() const = 0;
    virtual MediaStatus status() const = 0;
    virtual PlaybackState playbackState() const = 0;
    // The failure's description; empty while none.
    virtual QString errorString() const = 0;
    // 0 (silent) to 1.
    virtual void setVolume(float volume) = 0;
    // The surface the video is drawn on, made on the first call; the caller
    // places it in its widgets, which own it. It may outlive the player.
    virtual QWidget* videoOutput() = 0;
};

// Why a camera could not be opened.
struct CameraOpenFailure {
    // The machine has no video input.
    bool noCamera = false;
    QString message;
};

// The default video input with a photo output.
class CameraSession {
public:
    virtual ~CameraSession() = default;
    // Opens the default video input; none when it opened.
    virtual std::optional<CameraOpenFailure> configure() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // One photo: its JPEG bytes, or none with the failure; called on any thread.
    using PhotoCompletion = std::function<void(std::optional<QByteArray> jpeg, const QString& error)>;
    virtual void capturePhoto(PhotoCompletion completion) = 0;
    // A widget showing the live image, filling its area and cropping at the
    // edges; the caller owns it. It may outlive the session.
    virtual QWidget* makePreview() = 0;
};

// The samples of one audio input in pull mode, 32-bit float. Made, used and
// destroyed on one thread with an event loop, which need not be the main one.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    // Starts the stream: the device the samples are read from as they come
    // (readyRead), owned by this input; none when it could not start.
    virtual QIODevice* start() = 0;
    // Stops the stream without reporting a failure.
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

struct AudioInputEvents {
    // The stream failed while running; the code is the engine's own.
    std::function<void(int code)> failed;
};

class MediaEngine {
public:
    virtual ~MediaEngine() = default;

    virtual std::unique_ptr<MediaPlayer> makePlayer(MediaPlayerEvents events) = 0;
    virtual std::unique_ptr<CameraSession> makeCameraSession() = 0;
    virtual bool hasVideoInput() = 0;

    // The audio inputs are read from the sound server itself
    // (KestranePlatform::PulseAudioServerObserver). The input of that id at the sample rate and channel count, with a buffer
    // of about `bufferBytes`; none when the input is gone or does not take the
    // format. May be called on any thread; see AudioInput.
    virtual std::unique_ptr<AudioInput> makeAudioInput(const QByteArray& deviceId, int sampleRate, int channelCount,
                                                       qsizetype bufferBytes, AudioInputEvents events) = 0;
};

// The module's one exported function (`MediaEngine* ()`), by this name: the
// engine, made once and owned by the module for the life of the process.
inline constexpr char mediaEngineFactoryName[] = "kestraneMediaEngine";

} // namespace KestraneMedia
