#pragma once

// Internal to the audio layer: the codec libraries' headers and small helpers
// around their C interface. Not included by any public header.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <KestranePlatform/AudioFormat.h>

#include <QString>

namespace KestranePlatform::FFmpegSupport {

// Keeps the libraries to errors on standard error; their progress notes and
// the expected complaints about a cut-off recording are noise. Once per process.
void quietenLibraryLog();

// The library's text for an error code.
QString errorText(int code);

AVSampleFormat interleavedSampleFormat(AudioSampleFormat format);

// Creates (or truncates) the file with owner-only permissions before the
// libraries open it, so that recordings are private from their first byte.
void createPrivateFile(const QString& path);

} // namespace KestranePlatform::FFmpegSupport
