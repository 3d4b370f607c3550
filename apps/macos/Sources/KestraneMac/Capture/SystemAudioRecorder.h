#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace KestraneMac {

// Records the computer's sound output (the monitor of the default output, or
// of a named one) into one AAC file while a meeting capture runs. The file's
// timeline starts with the first audio; pausing drops what plays meanwhile and
// leaves no gap, however late the stream delivers it. The monitor also carries the application's own sound. One
// recorder serves one recording.
class SystemAudioRecorder {
public:
    explicit SystemAudioRecorder(std::optional<QString> sinkName = std::nullopt);
    ~SystemAudioRecorder();
    SystemAudioRecorder(const SystemAudioRecorder&) = delete;
    SystemAudioRecorder& operator=(const SystemAudioRecorder&) = delete;

    // Throws CaptureError: noDisplay without a server or monitor,
    // systemAudioPermissionDenied when the server refuses, cannotCreateRecording
    // when the stream or the file cannot be made. Blocking work runs off the
    // calling thread.
    QCoro::Task<void> start(QString outputPath);
    // The finished file, or none when not recording or no audio ever arrived.
    // A stream that ended on its own is logged and its file still returned;
    // throws only when no usable file was written.
    QCoro::Task<std::optional<QString>> stop();
    // Take effect at the stream position recorded when they are called, also
    // for audio the stream delivers later; they never wait for the stream.
    void pause();
    void resume();
    // Returns once the live audio the stream recorded up to now has been
    // handed to onLiveAudio (a stream whose thread lags hands it over late),
    // or when the stream ends, or after the stream's drain deadline.
    QCoro::Task<void> handOverLiveAudio();

    // Both called on the stream's own thread. Set them before start; a live
    // audio handler for a recording under way goes through setLiveAudioHandler.
    std::function<void(const QString& description)> onUnexpectedStop;
    std::function<void(const QByteArray& pcm)> onLiveAudio;
    // Replaces onLiveAudio between two of the stream's deliveries.
    void setLiveAudioHandler(std::function<void(const QByteArray& pcm)> handler);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace KestraneMac
