#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QIODevice;

namespace KestranePlatform {
class AACFileWriter;
}

namespace KestraneMedia {
class AudioInput;
}

namespace KestraneMac {

// The microphone recorder's side on its own thread: the audio source, the
// level and PCM of each block, and the file output that writes blocks while
// recording and not paused. Talks to the recorder only through queued signals.
class MicrophoneCaptureWorker final : public QObject {
    Q_OBJECT

public:
    MicrophoneCaptureWorker();
    ~MicrophoneCaptureWorker() override;

public slots:
    // Replaces the audio source with the input of that id; false when the
    // input is gone, does not take 48 kHz mono float, or there is no media
    // engine.
    bool configure(const QByteArray& deviceId);
    // Whether the source runs afterwards.
    bool startSession();
    void stopSession();
    void startRecording(const QString& path);
    void setPaused(bool paused);
    void stopRecording();
    // Ends a recording whose device went away.
    void failRecording(int code);

signals:
    void block(const QByteArray& pcm, bool hasLevel, float level);
    void fileOutputStarted();
    void fileOutputFinished(const QString& path, bool succeeded, const QString& error, int code);
    void streamFailed(int code);

private:
    void readAvailable();
    void handleStreamFailed(int code);
    void finishRecording(bool failed, const QString& error, int code);

    std::unique_ptr<KestraneMedia::AudioInput> m_source;
    QIODevice* m_input = nullptr;
    std::unique_ptr<KestranePlatform::AACFileWriter> m_writer;
    QString m_path;
    bool m_recording = false;
    bool m_paused = false;
    bool m_firstBlockWritten = false;
    QByteArray m_pending;
};

} // namespace KestraneMac
