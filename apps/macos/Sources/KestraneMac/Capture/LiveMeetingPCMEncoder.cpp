/*
 * Turns a captured 48 kHz linear PCM buffer into mono signed 16-bit little-endian bytes. Encoding
 * first refuses formats it does not handle, then reads each channel's sample as a float, averages
 * the channels of a frame and writes the clamped result. Nothing is resampled or kept between
 * calls.
 */
#include <KestraneMac/Capture/LiveMeetingPCMEncoder.h>

#include <KestranePlatform/AudioSampleBuffer.h>

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KestraneMac::LiveMeetingPCMEncoder {

namespace {

// One sample, read little-endian; bytes beyond the buffer's data count as 0.
float pcmEncoderSample(const QByteArray& data, std::int64_t offset, std::uint32_t width, bool isFloat)
{
    if (data.isNull() || offset < 0 || offset + std::int64_t(width) > std::int64_t(data.size()))
        return 0.0f;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData()) + offset;
    if (isFloat) {
        if (width != 4)
            return 0.0f;
        // Read as an integer first so that the byte order is right on any host; copying the bits
        // avoids an unaligned or wrongly typed access.
        const quint32 raw = qFromLittleEndian<quint32>(bytes);
        float value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    if (width == 2)
        return float(qFromLittleEndian<qint16>(bytes)) / 32767.0f;
    // Scales by 2 to the power -31, which maps the 32-bit range onto -1 to 1.
    if (width == 4)
        return float(qFromLittleEndian<qint32>(bytes)) * float(std::ldexp(1.0, -31));
    return 0.0f;
}

} // namespace

std::optional<QByteArray> encode(const KestranePlatform::AudioSampleBuffer& buffer)
{
    using KestranePlatform::AudioSampleBuffer;
    if (buffer.formatID != AudioSampleBuffer::linearPCM)
        return std::nullopt;
    // Rounding accepts a rate such as 47999.8, while 44100 is refused.
    if (std::round(buffer.sampleRate) != 48000.0)
        return std::nullopt;
    if (buffer.frameCount <= 0 || buffer.channelsPerFrame < 1 || buffer.bitsPerChannel < 8)
        return std::nullopt;
    const std::uint32_t width = buffer.bitsPerChannel / 8;
    const bool nonInterleaved = (buffer.formatFlags & AudioSampleBuffer::isNonInterleaved) != 0;
    const bool isFloat = (buffer.formatFlags & AudioSampleBuffer::isFloat) != 0;
    // Non-interleaved audio needs one buffer per channel; interleaved audio is read from the first
    // buffer alone.
    if (nonInterleaved ? buffer.buffers.size() < buffer.channelsPerFrame : buffer.buffers.empty())
        return std::nullopt;

    // Can stay uninitialised because the loop writes both bytes of every frame.
    QByteArray output(qsizetype(buffer.frameCount * 2), Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(output.data());
    const float channels = float(buffer.channelsPerFrame);
    for (std::int64_t frame = 0; frame < buffer.frameCount; ++frame) {
        float sum = 0.0f;
        for (std::uint32_t channel = 0; channel < buffer.channelsPerFrame; ++channel) {
            // In interleaved 16-bit stereo with 4 bytes per frame, channel 1 of frame 10 lies at
            // 10 * 4 + 2 = 42. Without interleaving, frame 10 lies at byte 20 of the channel's own
            // buffer.
            if (nonInterleaved)
                sum += pcmEncoderSample(buffer.buffers[channel], frame * width, width, isFloat);
            else
                sum += pcmEncoderSample(buffer.buffers[0], frame * buffer.bytesPerFrame + channel * width, width,
                                        isFloat);
        }
        // Averaging keeps channels that are each within range from clipping together: 0.5 and
        // -0.25 give 0.125, which is written as 4096.
        const float mean = sum / channels;
        // A mean that is not a number fails "m < 1" and lands on full scale.
        const float scaled = mean < 1.0f ? std::max(mean, -1.0f) * 32767.0f : 32767.0f;
        qToLittleEndian<qint16>(qint16(std::round(scaled)), out + frame * 2);
    }
    return output;
}

} // namespace KestraneMac::LiveMeetingPCMEncoder
