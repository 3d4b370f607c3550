#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace KestranePlatform {

// Writes a RIFF WAVE file of 16-bit little-endian PCM, created with
// owner-only permissions. The header's sizes are filled in by finish();
// a writer destroyed without it removes its partial file.
class WAVFileWriter {
public:
    // Replaces any file at the path. Throws AudioFileError.
    WAVFileWriter(const QString& path, int sampleRate, int channels);
    ~WAVFileWriter();
    WAVFileWriter(const WAVFileWriter&) = delete;
    WAVFileWriter& operator=(const WAVFileWriter&) = delete;

    // Interleaved samples, frameCount × channels of them.
    void write(const std::int16_t* samples, qint64 frameCount);
    // Completes the header and closes; flushes to disk first unless the
    // caller flushes a set of files itself once they are all written.
    enum class Flush { toDisk, byCaller };
    void finish(Flush flush = Flush::toDisk);

    qint64 framesWritten() const { return m_frames; }
    static constexpr int headerBytes = 44;
    // The header finish() writes for a file of that many frames, so that a
    // caller holding the samples knows the file's bytes without reading it.
    static std::array<std::uint8_t, headerBytes> header(int sampleRate, int channels, qint64 frameCount);

private:
    void writeAll(const void* data, qint64 size);

    QString m_path;
    int m_fd = -1;
    int m_sampleRate;
    int m_channels;
    qint64 m_frames = 0;
};

} // namespace KestranePlatform
