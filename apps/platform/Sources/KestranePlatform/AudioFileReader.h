#pragma once

#include <KestranePlatform/AudioFormat.h>

#include <QString>

#include <memory>
#include <optional>

namespace KestranePlatform {

// What a file holds, as far as its container tells without decoding.
struct AudioFileInfo {
    bool hasAudio = false;
    // Of the first audio stream; 0 without one.
    int sampleRate = 0;
    int channels = 0;
    // The container's duration in seconds; 0 when it gives none.
    double containerDurationSeconds = 0;
};

// Streams the first audio stream of a media file (other audio streams are not
// used), decoded and converted to the format asked for. Blocks are produced as
// they are read; the file is never held whole. A recording whose writer was
// killed (a fragmented M4A cut off mid-fragment) reads up to its last complete
// fragment: a truncated tail ends the stream instead of failing it.
//
// Not thread-safe; one reader belongs to one thread at a time.
class AudioFileReader {
public:
    // Throws AudioFileError: cannotOpen for a missing or non-media file,
    // noAudioStream for a media file without audio. Without an output format
    // the source's rate and channel count are used, as 16-bit samples.
    explicit AudioFileReader(const QString& path, std::optional<AudioFormat> outputFormat = std::nullopt);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Opens the container only. Throws AudioFileError::cannotOpen.
    static AudioFileInfo probe(const QString& path);

    const QString& path() const;
    const AudioFormat& outputFormat() const;
    int sourceSampleRate() const;
    int sourceChannels() const;

    // Reads up to maxFrames interleaved frames into destination (room for
    // maxFrames × bytesPerFrame bytes). Returns the frames read; 0 only at the
    // end of the stream. Throws AudioFileError::decodeFailed.
    qint64 read(void* destination, qint64 maxFrames);
    // Frames delivered so far.
    qint64 position() const;
    // True once every frame was delivered (may decode ahead to find out).
    bool atEnd();

    // The exact number of frames the whole stream yields in the output format.
    // Uncompressed sources answer from their size; others are decoded once in a
    // separate pass (the result is kept).
    qint64 frameCount();
    double durationSeconds() { return double(frameCount()) / outputFormat().sampleRate; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace KestranePlatform
