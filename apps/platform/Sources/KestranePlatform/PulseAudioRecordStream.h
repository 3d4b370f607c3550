#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace KestranePlatform {

class PulseAudioContext;

// Why a record stream could not start.
struct PulseAudioRecordError {
    enum class Kind { noServer, noMonitor, accessDenied, streamFailed };
    Kind kind;
    QString detail;
};

// Records the monitor of a sound output as 48 kHz mono 32-bit float on the
// sound server client's own thread. The stream is never moved to another
// source: when its source goes away it fails and says so.
class PulseAudioRecordStream {
public:
    struct Handlers {
        // On the stream's thread, with its lock held; `firstFrame` is the
        // stream position of the first sample, counted from the start.
        std::function<void(const float* samples, qint64 frames, std::int64_t firstFrame)> onSamples;
        // On the stream's thread, once, when the stream ends without stop().
        std::function<void(int code, const QString& detail)> onFailure;
    };

    explicit PulseAudioRecordStream(Handlers handlers);
    ~PulseAudioRecordStream();
    PulseAudioRecordStream(const PulseAudioRecordStream&) = delete;
    PulseAudioRecordStream& operator=(const PulseAudioRecordStream&) = delete;

    // Blocking. The monitor of the named output, or of the default output.
    // Throws PulseAudioRecordError.
    void start(const std::optional<QString>& sinkName);
    // Blocking; every sample the server recorded before it, including what it
    // still held for a stream that fell behind, has been handled when it
    // returns, unless taking it in lasts past drainDeadline (then logged). A
    // server lost meanwhile is not reported as a failure. Destruction tears
    // the stream down without taking anything in, and from its start hands
    // nothing more on.
    void stop();
    bool isRunning() const;

    static constexpr std::chrono::milliseconds drainDeadline{5000};

    // Runs work serialised with the handlers.
    void withLock(const std::function<void()>& work);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace KestranePlatform
