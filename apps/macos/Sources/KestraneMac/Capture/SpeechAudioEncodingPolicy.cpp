#include <KestraneMac/Capture/SpeechAudioEncodingPolicy.h>

#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneFoundation/WorkerQueue.h>

#include <KestranePlatform/AudioFileReader.h>

#include <cmath>

namespace KestraneMac {

AudioFileMetrics SpeechAudioEncodingPolicy::measure(const QString& filePath)
{
    AudioFileMetrics metrics;
    metrics.bytes = KestraneAPIClient::currentFileSize(filePath);
    const auto info = KestranePlatform::AudioFileReader::probe(filePath);
    double duration = info.containerDurationSeconds;
    if (info.hasAudio) {
        // Decoded length: a recording cut off by a crash has no trustworthy
        // container duration.
        KestranePlatform::AudioFileReader reader(filePath);
        duration = reader.durationSeconds();
        metrics.channels = std::uint32_t(info.channels);
        metrics.sampleRate = info.sampleRate;
    }
    if (!std::isfinite(duration))
        duration = 0;
    metrics.durationSeconds = duration;
    if (duration > 0)
        metrics.encodedBitrate = std::llround(double(metrics.bytes) * 8.0 / duration);
    return metrics;
}

QCoro::Task<AudioFileMetrics> SpeechAudioEncodingPolicy::metrics(QString filePath)
{
    // Measuring decodes the file; each call gets a worker of its own and
    // shares nothing with others.
    KestraneFoundation::WorkerQueue worker;
    auto measuring = worker.run([filePath] { return measure(filePath); });
    co_return co_await std::move(measuring);
}

} // namespace KestraneMac
