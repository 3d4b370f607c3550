#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace KestraneTestSupport {

// A sine tone as 16-bit samples (mono unless channels says otherwise; every
// channel carries the same tone).
std::vector<std::int16_t> toneSamples(double frequency, std::int64_t frames, int sampleRate, double amplitude = 0.3,
                                      int channels = 1);

// The amplitude (0...1 of full scale) of one frequency in a stretch of mono
// samples, measured with the Goertzel filter.
double toneLevel(const std::int16_t* samples, std::int64_t count, int sampleRate, double frequency);

// Decodes a whole file to 48 kHz mono 16-bit samples through the audio layer.
std::vector<std::int16_t> decodeToMono48k(const QString& path);

// A 16-bit mono WAVE file of the given samples.
void writeWAVFile(const QString& path, const std::vector<std::int16_t>& samples, int sampleRate);

// An AAC M4A file of the given 48 kHz mono samples, through the audio layer.
void writeAACFile(const QString& path, const std::vector<std::int16_t>& samples);

// A Matroska file with two mono 16-bit PCM audio streams, in this order.
void writeTwoStreamAudioFile(const QString& path, const std::vector<std::int16_t>& first,
                             const std::vector<std::int16_t>& second, int sampleRate);

// An MP4 file of a moving test picture (320 x 240, MPEG-4 part 2) with a
// 440 Hz tone (AAC), made by the ffmpeg program; false when it could not.
bool writeVideoFile(const QString& path, double seconds);

} // namespace KestraneTestSupport
