#pragma once

#include <KestranePlatform/AudioFormat.h>

#include <QString>

#include <memory>

namespace KestranePlatform {

// Streams PCM into an AAC-in-M4A file. The file is fragmented: its index is
// written once the first fragment is cut and a new fragment follows every few
// seconds, each pushed to the file as soon as it is complete, so a process that
// dies mid-recording leaves a file that decodes up to its last fragment. The
// encoder delay is recorded in the file's edit list. The file is created with
// owner-only permissions.
//
// Input of any rate and channel count is converted to the encoder's format and
// fed to the encoder in whole 1,024-frame frames; finish() encodes the rest.
// Not thread-safe; one writer belongs to one thread at a time.
class AACFileWriter {
public:
    // Replaces any file at the path. Throws AudioFileError.
    AACFileWriter(const QString& path, AudioFormat input, AACEncoderSettings settings = {},
                  int fragmentMilliseconds = defaultFragmentMilliseconds);
    // Without finish(), the file is left as a crash would leave it.
    ~AACFileWriter();
    AACFileWriter(const AACFileWriter&) = delete;
    AACFileWriter& operator=(const AACFileWriter&) = delete;

    static constexpr int defaultFragmentMilliseconds = 2000;

    // Appends interleaved frames in the input format. Throws AudioFileError.
    void write(const void* frames, qint64 frameCount);
    // Encodes what is buffered, writes the trailer and closes the file.
    void finish();

    const QString& path() const;
    const AudioFormat& inputFormat() const;
    // Input frames accepted so far.
    qint64 framesWritten() const;
    bool isFinished() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace KestranePlatform
