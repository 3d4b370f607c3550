#pragma once

#include <KestranePlatform/AudioStreamClock.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class QIODevice;
class QTimer;

namespace KestranePlatform {
class AACFileWriter;
}

namespace KestraneMedia {
class AudioInput;
}

namespace KestraneMac {

// The moments a recording begins, pauses, resumes and ends, as the main
// thread shows them; a hand-over asks for the live audio recorded up to its
// moment.
enum class MicrophoneRecordingMark { record, pause, resume, stop, handOver };

// The microphone recorder's side on its own thread: the audio source, the
// level and PCM of each block, and the file output. Talks to the recorder
// through queued signals, and takes its marks at the moment they are made:
// each mark is placed at the stream position the microphone recorded then
// (judged from when the frames came in), so a
// worker that reads late, or a stream that delivers late, still writes every
// sample from a record or resume mark to the next pause or stop mark and
// none between a pause and a resume.
class MicrophoneCaptureWorker final : public QObject {
    Q_OBJECT

public:
    MicrophoneCaptureWorker();
    ~MicrophoneCaptureWorker() override;

    // Any thread. A record mark names the file; a stop answers with
    // fileOutputFinished once the audio up to it is in, or after stopDeadlineMs,
    // or with what is in when the microphone goes meanwhile. A hand-over
    // answers with liveAudioHandedOver once the block holding its moment has
    // been handed on, or at once when nothing records (each once, in order).
    void mark(MicrophoneRecordingMark mark, const QString& path = {});

    static constexpr int stopDeadlineMs = 5000;

public slots:
    // Replaces the audio source with the input of that id; false when the
    // input is gone, does not take 48 kHz mono float, or there is no media
    // engine.
    bool configure(const QByteArray& deviceId);
    // Whether the source runs afterwards.
    bool startSession();
    void stopSession();
    // Ends a recording whose device went away.
    void failRecording(int code);

signals:
    // The level of every block; `pcm` holds what of it belongs to the
    // recording under way (live audio), pauses included.
    void block(const QByteArray& pcm, bool hasLevel, float level);
    void fileOutputStarted();
    void fileOutputFinished(const QString& path, bool succeeded, const QString& error, int code);
    void liveAudioHandedOver();
    void streamFailed(int code);

private:
    struct Asked {
        MicrophoneRecordingMark mark;
        KestranePlatform::AudioStreamClock::Clock::time_point at;
        QString path;
    };
    struct Placed {
        MicrophoneRecordingMark mark;
        std::int64_t frame;
    };

    void readAvailable();
    void placeAskedMarks(std::int64_t earliestFrame);
    void applyMarksUpTo(std::int64_t frame);
    void writeFrames(const char* samples, std::int64_t frames);
    void stopDeadlinePassed();
    void handleStreamFailed(int code);
    // Ends the recording because its input went; with a stop asked, the file
    // is finished with what came in.
    void endWithInputGone(const QString& error, int code);
    void finishRecording(bool failed, const QString& error, int code);
    void answerHandOvers(int count);

    std::unique_ptr<KestraneMedia::AudioInput> m_source;
    QIODevice* m_input = nullptr;
    std::unique_ptr<KestranePlatform::AACFileWriter> m_writer;
    QString m_path;
    bool m_recording = false; // the file is open
    bool m_writing = false;   // the delivered position is recorded (not paused)
    bool m_live = false;      // the delivered position belongs to the recording
    bool m_firstBlockWritten = false;
    bool m_stopReached = false; // finishes once the block read with the stop is handed on
    int m_handOversReached = 0; // answered once the block read with them is handed on
    QByteArray m_pending;
    QTimer* m_stopDeadline = nullptr;

    std::mutex m_askedLock;
    std::vector<Asked> m_asked;
    std::deque<Placed> m_placed;
    // Frames read from the stream since it started, and when they came in.
    std::int64_t m_framesRead = 0;
    KestranePlatform::AudioStreamClock m_clock{48000};
};

} // namespace KestraneMac
