/*
 * Checks the conversion of captured sample buffers into 16-bit little-endian mono. Each test
 * describes a format, attaches raw bytes and compares the encoded frames with values worked out by
 * hand. Channels are averaged into one, and results stay within -32767..32767. A format that
 * cannot be used gives an empty optional, whereas a sample width that cannot be read gives silence
 * of the right length.
 */
#include <KestraneMac/Capture/LiveMeetingPCMEncoder.h>
#include <KestranePlatform/AudioSampleBuffer.h>

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using KestranePlatform::AudioSampleBuffer;
using KestraneMac::LiveMeetingPCMEncoder::encode;

// Describes interleaved 48 kHz audio without data; the caller adds the buffers. A stereo frame of
// 32-bit samples takes 2 * 32 / 8 = 8 bytes, so planar tests have to lower bytesPerFrame
// themselves.
AudioSampleBuffer pcmEncoderFormat(std::uint32_t channels, std::uint32_t bits, bool isFloat, std::int64_t frames)
{
    AudioSampleBuffer buffer;
    buffer.sampleRate = 48000;
    buffer.channelsPerFrame = channels;
    buffer.bitsPerChannel = bits;
    buffer.bytesPerFrame = channels * bits / 8;
    buffer.formatFlags = isFloat ? std::uint32_t(AudioSampleBuffer::isFloat) : 0u;
    buffer.frameCount = frames;
    return buffer;
}

template <class T>
QByteArray pcmEncoderBytes(std::initializer_list<T> values)
{
    QByteArray bytes(qsizetype(values.size() * sizeof(T)), Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    for (T value : values) {
        qToLittleEndian<T>(value, out);
        out += sizeof(T);
    }
    return bytes;
}

std::vector<qint16> pcmEncoderFrames(const QByteArray& bytes)
{
    std::vector<qint16> frames;
    // The bound i + 1 skips a trailing odd byte, which would otherwise be read past the end.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        frames.push_back(qFromLittleEndian<qint16>(reinterpret_cast<const uchar*>(bytes.constData()) + i));
    return frames;
}

// The output range is symmetric, so -32768 comes out as -32767 and the other values are unchanged.
TEST(LiveMeetingPCMEncoderTests, SixteenBitMonoPassesThroughExceptTheMostNegativeValue)
{
    AudioSampleBuffer buffer = pcmEncoderFormat(1, 16, false, 5);
    buffer.buffers.push_back(pcmEncoderBytes<qint16>({0, 1, -1, 32767, -32768}));
    const auto encoded = encode(buffer);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(pcmEncoderFrames(*encoded), (std::vector<qint16>{0, 1, -1, 32767, -32767}));
}

// The six stereo frames average to 0, 0.5, 2, -2, NaN and -0.5. Half of 32767 is 16383.5, which
// rounds to 16384 and, on the negative side, to -16384. Values beyond 1 are clamped, and NaN comes
// out as full scale.
TEST(LiveMeetingPCMEncoderTests, FloatChannelsAreAveragedClampedAndRoundedAwayFromZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AudioSampleBuffer buffer = pcmEncoderFormat(2, 32, true, 6);
    buffer.buffers.push_back(
        pcmEncoderBytes<float>({1.0f, -1.0f, 0.5f, 0.5f, 2.0f, 2.0f, -3.0f, -1.0f, nan, 0.0f, -0.5f, -0.5f}));
    const auto encoded = encode(buffer);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(pcmEncoderFrames(*encoded), (std::vector<qint16>{0, 16384, 32767, -32767, 32767, -16384}));
}

TEST(LiveMeetingPCMEncoderTests, ThirtyTwoBitIntegersAndNonInterleavedBuffers)
{
    AudioSampleBuffer integers = pcmEncoderFormat(1, 32, false, 2);
    // 1 << 30 is half of the 32-bit range, so it also lands on 16383.5 and rounds up to 16384.
    integers.buffers.push_back(pcmEncoderBytes<qint32>({std::numeric_limits<qint32>::min(), 1 << 30}));
    EXPECT_EQ(pcmEncoderFrames(*encode(integers)), (std::vector<qint16>{-32767, 16384}));

    AudioSampleBuffer planar = pcmEncoderFormat(2, 16, false, 2);
    planar.formatFlags |= AudioSampleBuffer::isNonInterleaved;
    // In planar audio each buffer holds one channel, so a frame takes 2 bytes per buffer and not
    // 4.
    planar.bytesPerFrame = 2;
    planar.buffers.push_back(pcmEncoderBytes<qint16>({32767, 100}));
    planar.buffers.push_back(QByteArray()); // a channel without data still counts in the divisor
    // The empty second channel adds nothing but still halves the first: 32767 / 2 = 16383.5
    // becomes 16384, and 100 becomes 50.
    EXPECT_EQ(pcmEncoderFrames(*encode(planar)), (std::vector<qint16>{16384, 50}));

    planar.buffers.pop_back();
    EXPECT_FALSE(encode(planar)) << "non-interleaved stereo needs two buffers";
}

TEST(LiveMeetingPCMEncoderTests, RefusedFormatsAndUnreadableWidths)
{
    AudioSampleBuffer good = pcmEncoderFormat(1, 16, false, 2);
    good.buffers.push_back(pcmEncoderBytes<qint16>({1, 2}));
    // The unchanged buffer has to be accepted first; otherwise a refusal below could not be put
    // down to the one field a case changes.
    ASSERT_TRUE(encode(good));

    struct Case {
        const char* name;
        std::function<void(AudioSampleBuffer&)> change;
        bool accepted;
    };
    const Case cases[] = {
        {"44.1 kHz", [](AudioSampleBuffer& b) { b.sampleRate = 44100; }, false},
        {"47999.5 Hz rounds to 48 kHz", [](AudioSampleBuffer& b) { b.sampleRate = 47999.5; }, true},
        {"not PCM", [](AudioSampleBuffer& b) { b.formatID = 0x61616320; }, false},
        {"no frames", [](AudioSampleBuffer& b) { b.frameCount = 0; }, false},
        {"no channels", [](AudioSampleBuffer& b) { b.channelsPerFrame = 0; }, false},
        {"seven bits", [](AudioSampleBuffer& b) { b.bitsPerChannel = 7; }, false},
        {"no buffer", [](AudioSampleBuffer& b) { b.buffers.clear(); }, false},
    };
    for (const Case& c : cases) {
        AudioSampleBuffer changed = good;
        c.change(changed);
        EXPECT_EQ(encode(changed).has_value(), c.accepted) << c.name;
    }

    // 24-bit integers and 64-bit floats are read as silence.
    AudioSampleBuffer wide = pcmEncoderFormat(1, 24, false, 3);
    // Three frames of 3 bytes each become three 16-bit zeros. The fill is nonzero, so the silence
    // cannot come from the input.
    wide.buffers.push_back(QByteArray(9, '\x7f'));
    EXPECT_EQ(*encode(wide), QByteArray(6, '\0'));
    AudioSampleBuffer doubles = pcmEncoderFormat(1, 64, true, 2);
    // Two 8-byte samples give two frames, hence 4 bytes of output.
    doubles.buffers.push_back(QByteArray(16, '\x3f'));
    EXPECT_EQ(*encode(doubles), QByteArray(4, '\0'));

    // A buffer shorter than its frame count reads its missing samples as 0.
    AudioSampleBuffer shortBuffer = pcmEncoderFormat(1, 16, false, 3);
    shortBuffer.buffers.push_back(pcmEncoderBytes<qint16>({7}));
    EXPECT_EQ(pcmEncoderFrames(*encode(shortBuffer)), (std::vector<qint16>{7, 0, 0}));
}

} // namespace
