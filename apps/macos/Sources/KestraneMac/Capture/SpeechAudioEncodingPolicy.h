#pragma once

#include <KestranePlatform/AudioFormat.h>

#include <QCoroTask>
#include <QString>

#include <cstdint>

namespace KestraneMac {

// What an encoded capture file measures.
struct AudioFileMetrics {
    double durationSeconds = 0;
    std::uint32_t channels = 0;
    double sampleRate = 0;
    std::int64_t encodedBitrate = 0; // bits per second over the whole file
    std::int64_t bytes = 0;
    bool operator==(const AudioFileMetrics&) const = default;
};

// The one encoding of every audio file of a capture, and the PCM in which the
// mixer reads.
namespace SpeechAudioEncodingPolicy {

// Linear PCM: 48 kHz, mono, signed 16-bit integers, little-endian, interleaved.
struct PCMSettings {
    std::uint32_t formatID = 0x6C70636D; // 'lpcm'
    int sampleRate = 48000;
    int channels = 1;
    int bitDepth = 16;
    bool isFloat = false;
    bool isBigEndian = false;
    bool isNonInterleaved = false;
    bool operator==(const PCMSettings&) const = default;

    KestranePlatform::AudioFormat audioFormat() const
    {
        return {sampleRate, channels, KestranePlatform::AudioSampleFormat::int16};
    }
};

// AAC 48 kHz mono 64,000 bit/s in an M4A file.
struct AACSettings {
    std::uint32_t formatID = 0x61616320; // 'aac '
    int sampleRate = 48000;
    int channels = 1;
    int bitRate = 64000;
    bool operator==(const AACSettings&) const = default;

    KestranePlatform::AACEncoderSettings encoderSettings() const { return {sampleRate, channels, bitRate}; }
};

inline PCMSettings pcmSettings()
{
    return {};
}
inline AACSettings aacSettings()
{
    return {};
}

// Size from the file system, duration, rate and channels of the first audio
// track, and the average bit rate. Runs off the main thread. Throws
// FileAccessError or KestraneAPIError ("The local capture file is empty or
// unavailable.") for a file that cannot be measured, and AudioFileError for
// one that cannot be opened as media.
QCoro::Task<AudioFileMetrics> metrics(QString filePath);
// The same, blocking.
AudioFileMetrics measure(const QString& filePath);

} // namespace SpeechAudioEncodingPolicy

} // namespace KestraneMac
