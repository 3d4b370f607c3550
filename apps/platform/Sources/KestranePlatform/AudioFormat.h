#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace KestranePlatform {

// Interleaved PCM as the audio layer hands it in and out.
enum class AudioSampleFormat { int16, float32 };

struct AudioFormat {
    int sampleRate = 48000;
    int channels = 1;
    AudioSampleFormat sampleFormat = AudioSampleFormat::int16;

    int bytesPerSample() const { return sampleFormat == AudioSampleFormat::int16 ? 2 : 4; }
    int bytesPerFrame() const { return bytesPerSample() * channels; }
    bool operator==(const AudioFormat&) const = default;
};

// AAC encoder settings of an M4A file.
struct AACEncoderSettings {
    int sampleRate = 48000;
    int channels = 1;
    int bitRate = 64000;
    bool operator==(const AACEncoderSettings&) const = default;
};

// A failure of the audio layer. The kind tells the callers what went wrong
// without reading the text; the text carries the codec library's own words.
class AudioFileError : public std::runtime_error {
public:
    enum class Kind {
        cannotOpen,      // missing, unreadable, or not a media file
        noAudioStream,   // a media file without audio
        decodeFailed,
        encodeFailed,
        writeFailed,
        invalidArgument,
    };

    AudioFileError(Kind kind, const QString& path, const QString& detail);

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    QString description() const { return QString::fromStdString(what()); }

private:
    Kind m_kind;
    QString m_path;
};

} // namespace KestranePlatform
