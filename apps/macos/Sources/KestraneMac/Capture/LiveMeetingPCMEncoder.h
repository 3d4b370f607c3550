#pragma once

#include <QByteArray>

#include <optional>

namespace KestranePlatform {
struct AudioSampleBuffer;
}

namespace KestraneMac {

// Converts captured audio into the live transcription wire format: 48 kHz
// mono signed 16-bit little-endian PCM, two bytes per frame.
namespace LiveMeetingPCMEncoder {

// Nothing unless the buffer is linear PCM at 48 kHz with at least one frame,
// one channel and 8 bits per channel. Each frame is the mean of its channels,
// clamped to [-32767, 32767] and rounded half away from zero. Thread-safe.
std::optional<QByteArray> encode(const KestranePlatform::AudioSampleBuffer& buffer);

} // namespace LiveMeetingPCMEncoder

} // namespace KestraneMac
