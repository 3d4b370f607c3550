/*
 * Implements the media interfaces on Qt Multimedia and hands the engine out through one exported C
 * function. The engine makes players, camera sessions and audio inputs; each wraps Qt objects it
 * holds itself and turns their signals into the caller's callbacks. Video widgets are the
 * exception: the caller owns them, so they are tracked by pointers that turn null when the widget
 * is deleted. Photos travel from a capture id through a table of waiting completions to a pool
 * thread that encodes them. A camera session has to be configured before it can start.
 */
#include <KestraneMedia/MediaEngine.h>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSource>
#include <QBuffer>
#include <QCamera>
#include <QCameraDevice>
#include <QDeadlineTimer>
#include <QImage>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QVideoWidget>

#include <map>

namespace KestraneMedia {

namespace {

MediaStatus mediaStatusOf(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::NoMedia:
        return MediaStatus::noMedia;
    case QMediaPlayer::LoadingMedia:
        return MediaStatus::loading;
    case QMediaPlayer::LoadedMedia:
        return MediaStatus::loaded;
    case QMediaPlayer::StalledMedia:
        return MediaStatus::stalled;
    case QMediaPlayer::BufferingMedia:
        return MediaStatus::buffering;
    case QMediaPlayer::BufferedMedia:
        return MediaStatus::buffered;
    case QMediaPlayer::EndOfMedia:
        return MediaStatus::endOfMedia;
    case QMediaPlayer::InvalidMedia:
        return MediaStatus::invalid;
    }
    // Reached only by a value outside the cases above, which then counts as media that cannot be
    // played.
    return MediaStatus::invalid;
}

// Adds two things to Qt's player: sound is routed anew at each play, and a missing sound device is
// reported as a failure of its own, which Qt's player knows nothing of.
class QtMediaPlayer final : public MediaPlayer {
public:
    explicit QtMediaPlayer(MediaPlayerEvents events) : m_events(std::move(events))
    {
        routeSound();
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player,
                         [this](QMediaPlayer::MediaStatus status) {
                             if (m_events.statusChanged)
                                 m_events.statusChanged(mediaStatusOf(status));
                         });
        QObject::connect(&m_player, &QMediaPlayer::positionChanged, &m_player, [this](qint64 milliseconds) {
            if (m_events.positionChanged)
                m_events.positionChanged(milliseconds);
        });
        QObject::connect(&m_player, &QMediaPlayer::durationChanged, &m_player, [this](qint64 milliseconds) {
            if (m_events.durationChanged)
                m_events.durationChanged(milliseconds);
        });
        QObject::connect(&m_player, &QMediaPlayer::hasVideoChanged, &m_player, [this](bool hasVideo) {
            if (m_events.hasVideoChanged)
                m_events.hasVideoChanged(hasVideo);
        });
        // The signal's argument is ignored and the state read back through playbackState(), which
        // keeps the translation of states in one place.
        QObject::connect(&m_player, &QMediaPlayer::playbackStateChanged, &m_player, [this] {
            if (m_events.playbackStateChanged)
                m_events.playbackStateChanged(playbackState());
        });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                         [this](QMediaPlayer::Error error, const QString& description) {
                             // Qt's error signal carries a code as well; only a real error reaches
                             // the caller.
                             if (error != QMediaPlayer::NoError && m_events.failed)
                                 m_events.failed(description);
                         });
    }

    ~QtMediaPlayer() override
    {
        // The widget belongs to the caller's widgets; detach before either goes.
        if (m_video)
            m_player.setVideoOutput(nullptr);
    }

    void setSource(const QUrl& url) override { m_player.setSource(url); }
    void play() override
    {
        // Without a device a recording of sound alone has nothing to play on
        // and no clock to run by: it fails, and says why.
        if (!routeSound() && !m_player.hasVideo()) {
            m_soundFailure = QStringLiteral("There is no sound output device to play this recording on.");
            // Queued so that the caller hears of the failure after play() has returned, as with a
            // failure that comes later. The player is the context object, so the call is dropped
            // if the player is destroyed first.
            QMetaObject::invokeMethod(
                &m_player,
                [this] {
                    if (m_events.failed)
                        m_events.failed(m_soundFailure);
                },
                Qt::QueuedConnection);
            return;
        }
        // A play that goes ahead ends an earlier sound failure, which errorString() would
        // otherwise go on reporting.
        m_soundFailure.clear();
        m_player.play();
    }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    void setPosition(std::int64_t milliseconds) override { m_player.setPosition(milliseconds); }
    std::int64_t position() const override { return m_player.position(); }
    std::int64_t duration() const override { return m_player.duration(); }
    MediaStatus status() const override { return mediaStatusOf(m_player.mediaStatus()); }
    PlaybackState playbackState() const override
    {
        switch (m_player.playbackState()) {
        case QMediaPlayer::PlayingState:
            return PlaybackState::playing;
        case QMediaPlayer::PausedState:
            return PlaybackState::paused;
        case QMediaPlayer::StoppedState:
            break;
        }
        return PlaybackState::stopped;
    }
    QString errorString() const override
    {
        // The sound failure comes first because Qt's player was never started and has no error to
        // show for it.
        if (!m_soundFailure.isEmpty())
            return m_soundFailure;
        return m_player.error() == QMediaPlayer::NoError ? QString() : m_player.errorString();
    }
    // The volume belongs to the output object, not the player, so it is kept while no output is
    // attached and applies once one is.
    void setVolume(float volume) override { m_output.setVolume(volume); }
    QWidget* videoOutput() override
    {
        // Also true after the caller's widgets have deleted the earlier surface, in which case a
        // new one is made and attached.
        if (!m_video) {
            m_video = new QVideoWidget;
            m_player.setVideoOutput(m_video.data());
        }
        return m_video.data();
    }

private:
    // The player's sound goes to the desktop's output device. With none (no
    // sound server, or one without a sink) the player is given no audio
    // output, so a video plays on in silence: the backend's audio renderer
    // would write to a sink that never opened, and crash. Looked at again at
    // each play, so a device that appeared since is used. False when there
    // is no device.
    bool routeSound()
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            if (m_player.audioOutput())
                m_player.setAudioOutput(nullptr);
            return false;
        }
        // The output is created with the player, perhaps when there was no device, and then holds
        // a null one. Only in that case is a device set here.
        if (m_output.device().isNull())
            m_output.setDevice(device);
        if (!m_player.audioOutput())
            m_player.setAudioOutput(&m_output);
        return true;
    }

    // Declared before the player, so the callbacks are still there while the player is being
    // destroyed.
    MediaPlayerEvents m_events;
    QMediaPlayer m_player;
    QAudioOutput m_output;
    // Turns null when the owning widgets delete the surface, so the destructor never touches a
    // dead widget.
    QPointer<QVideoWidget> m_video;
    QString m_soundFailure;
};

// Joins the default camera, a photo output and a preview in one capture session. Photos are
// matched to their completions by the id Qt gives each capture.
class QtCameraSession final : public CameraSession {
public:
    ~QtCameraSession() override
    {
        if (m_preview)
            m_session.setVideoOutput(nullptr);
    }

    std::optional<CameraOpenFailure> configure() override
    {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull())
            return CameraOpenFailure{true, QStringLiteral("No camera was found.")};
        // Held locally until the error check has passed, so a first call that fails leaves no
        // camera behind: start() and stop() then do nothing and isActive() is false.
        auto camera = std::make_unique<QCamera>(device);
        if (camera->error() != QCamera::NoError)
            return CameraOpenFailure{false, camera->errorString()};
        m_imageCapture = std::make_unique<QImageCapture>();
        m_camera = std::move(camera);
        m_session.setCamera(m_camera.get());
        m_session.setImageCapture(m_imageCapture.get());
        // The image capture is the context object of both connections, so they end with it.
        QObject::connect(m_imageCapture.get(), &QImageCapture::imageCaptured, m_imageCapture.get(),
                         [this](int id, const QImage& image) { deliver(id, image); });
        QObject::connect(m_imageCapture.get(), &QImageCapture::errorOccurred, m_imageCapture.get(),
                         [this](int id, QImageCapture::Error, const QString& message) { fail(id, message); });
        return std::nullopt;
    }
    void start() override
    {
        if (m_camera)
            m_camera->start();
    }
    void stop() override
    {
        if (m_camera)
            m_camera->stop();
    }
    bool isActive() const override { return m_camera && m_camera->isActive(); }
    void capturePhoto(PhotoCompletion completion) override
    {
        if (!m_imageCapture)
            return;
        const int id = m_imageCapture->capture();
        // A negative id means that no capture was begun, so the completion is called at once on
        // the caller's thread and nothing is stored.
        if (id < 0) {
            completion(std::nullopt, m_imageCapture->errorString());
            return;
        }
        m_pending[id] = std::move(completion);
    }
    QWidget* makePreview() override
    {
        auto* video = new QVideoWidget;
        // The picture is scaled until it covers the widget. For example, 1920 by 1080 in a 400 by
        // 400 widget becomes about 711 by 400, and some 156 pixels are cut from each side.
        video->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
        m_session.setVideoOutput(video);
        // Only the latest preview is followed, as it has taken over the session's video output.
        m_preview = video;
        return video;
    }

private:
    void deliver(int id, const QImage& image)
    {
        auto found = m_pending.find(id);
        if (found == m_pending.end())
            return;
        // Taken out of the table before use, so a completion is called once at most and a second
        // signal for the same id finds nothing.
        PhotoCompletion completion = std::move(found->second);
        m_pending.erase(found);
        // JPEG encoding stays off the main thread.
        QThreadPool::globalInstance()->start([image, completion = std::move(completion)] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            // 92 is the JPEG quality on Qt's scale of 0 to 100.
            if (image.save(&buffer, "JPEG", 92))
                completion(bytes, {});
            else
                completion(std::nullopt, QStringLiteral("The photo could not be encoded."));
        });
    }
    // Runs the completion directly, on the thread that received the signal. The entry is erased
    // first, so the completion may ask for another photo without disturbing this lookup.
    void fail(int id, const QString& message)
    {
        auto found = m_pending.find(id);
        if (found == m_pending.end())
            return;
        PhotoCompletion completion = std::move(found->second);
        m_pending.erase(found);
        completion(std::nullopt, message);
    }

    // Members are destroyed in reverse order, so the image capture and the camera go while the
    // session they are attached to still exists.
    QMediaCaptureSession m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QImageCapture> m_imageCapture;
    // Completions waiting for their photo, by capture id. capturePhoto() adds them; deliver() and
    // fail() remove them. Several may wait at once.
    std::map<int, PhotoCompletion> m_pending;
    QPointer<QVideoWidget> m_preview;
};

class QtAudioInput final : public AudioInput {
public:
    QtAudioInput(const QAudioDevice& device, const QAudioFormat& format, qsizetype bufferBytes, AudioInputEvents events)
        : m_source(device, format), m_events(std::move(events))
    {
        // Qt takes a buffer size only before the stream starts, so it is set here.
        m_source.setBufferSize(bufferBytes);
        // The signal comes with every change of state, so the error is what tells a failure from
        // an ordinary start or pause.
        QObject::connect(&m_source, &QAudioSource::stateChanged, &m_source, [this] {
            if (m_source.error() != QAudio::NoError && m_events.failed)
                m_events.failed(int(m_source.error()));
        });
    }

    QIODevice* start() override
    {
        QIODevice* input = m_source.start();
        // Qt can return a device and still have an error set, so both are checked. Stopping then
        // puts the source back to rest before none is returned.
        if (!input || m_source.error() != QAudio::NoError) {
            stop();
            return nullptr;
        }
        return input;
    }
    void stop() override
    {
        // Stopping changes the state, which would run the handler above; blocking the source's
        // signals for this scope keeps a wanted stop from being reported as a failure.
        const QSignalBlocker blocker(&m_source);
        m_source.stop();
    }
    // Idle and suspended count as active too; only a stopped source does not.
    bool isActive() const override { return m_source.state() != QAudio::StoppedState; }

private:
    QAudioSource m_source;
    AudioInputEvents m_events;
};

class QtMediaEngine final : public MediaEngine {
public:
    // Qt's media devices are made by their first use and stay on that thread,
    // so they are made here, with the engine, on the thread that loads it.
    QtMediaEngine() { QMediaDevices::audioInputs(); }

    std::unique_ptr<MediaPlayer> makePlayer(MediaPlayerEvents events) override
    {
        return std::make_unique<QtMediaPlayer>(std::move(events));
    }
    std::unique_ptr<CameraSession> makeCameraSession() override { return std::make_unique<QtCameraSession>(); }
    bool hasVideoInput() override { return !QMediaDevices::videoInputs().isEmpty(); }

    std::unique_ptr<AudioInput> makeAudioInput(const QByteArray& deviceId, int sampleRate, int channelCount,
                                               qsizetype bufferBytes, AudioInputEvents events) override
    {
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channelCount);
        // Float samples take 4 bytes each: at 48,000 Hz with 2 channels that is 384,000 bytes a
        // second, so a buffer of 38,400 bytes holds 100 ms.
        format.setSampleFormat(QAudioFormat::Float);
        // The microphone list is the sound server's own; this engine learns of
        // a device that just came a moment later, on the server's thread.
        QDeadlineTimer learning(std::chrono::seconds(2));
        // Looks once at least, then again every 20 ms until two seconds have passed. The calling
        // thread sleeps meanwhile, so an id that never appears costs it the full two seconds.
        do {
            for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
                if (device.id() != deviceId)
                    continue;
                // A device that is present but refuses the format ends the search at once, since
                // waiting would not change its answer.
                if (!device.isFormatSupported(format))
                    return nullptr;
                return std::make_unique<QtAudioInput>(device, format, bufferBytes, std::move(events));
            }
            QThread::msleep(20);
        } while (!learning.hasExpired());
        return nullptr;
    }
};

} // namespace

} // namespace KestraneMedia

// The name has to equal mediaEngineFactoryName, and C linkage keeps it unmangled so that it can be
// looked up by that text. The first call makes the engine on its own thread; the caller must not
// delete it.
extern "C" Q_DECL_EXPORT KestraneMedia::MediaEngine* kestraneMediaEngine()
{
    static KestraneMedia::QtMediaEngine engine;
    return &engine;
}
