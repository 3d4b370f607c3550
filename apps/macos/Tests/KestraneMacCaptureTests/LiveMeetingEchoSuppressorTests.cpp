/*
 * Checks how microphone audio that repeats recent system audio is replaced by silence. System
 * audio passes straight through and also fills a window of the newest four seconds. Microphone
 * audio is collected into blocks of 96000 bytes (one second), and each full block is compared with
 * that window, so system audio has to be routed before the block it should silence. finish hands
 * out the incomplete microphone block and empties both buffers.
 */
#include <KestraneMac/Capture/LiveMeetingEchoSuppressor.h>

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using KestraneMac::LiveMeetingAudioSource;
using KestraneMac::LiveMeetingEchoSuppressor;

// Turns a function of the sample index into 16-bit little-endian PCM. Clamping to -1..1 before
// scaling keeps the rounded value within qint16, and with a factor of 32767 the lowest sample is
// -32767.
QByteArray echoSuppressorPCM(qsizetype samples, const std::function<double(qsizetype)>& value)
{
    QByteArray bytes(samples * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    for (qsizetype i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(std::lround(std::clamp(value(i), -1.0, 1.0) * 32767.0)), out + 2 * i);
    return bytes;
}

// Speech-like: a tone whose loudness swells and fades every few hundred ms.
double echoSuppressorSpeech(qsizetype i)
{
    const double t = double(i) / 48000.0;
    // The loudness factor moves between 0.1 and 1.0 at 2.7 Hz, a period of about 370 ms, so the
    // peak level runs from 0.05 to 0.5 and gives the envelope a shape to match.
    return 0.5 * (0.55 + 0.45 * std::sin(2 * M_PI * 2.7 * t)) * std::sin(2 * M_PI * 310.0 * t + 0.4 * std::sin(t * 17));
}

// Flips the waveform but leaves the loudness as it was. Input from echoSuppressorPCM holds no
// -32768, so each negated sample still fits in qint16.
QByteArray echoSuppressorNegated(const QByteArray& pcm)
{
    QByteArray out = pcm;
    auto* data = reinterpret_cast<uchar*>(out.data());
    for (qsizetype i = 0; i < out.size() / 2; ++i)
        qToLittleEndian<qint16>(qint16(-qFromLittleEndian<qint16>(data + 2 * i)), data + 2 * i);
    return out;
}

TEST(LiveMeetingEchoSuppressorTests, SystemAudioPassesAndKeepsTheNewestFourSeconds)
{
    LiveMeetingEchoSuppressor suppressor;
    QByteArray all;
    for (int i = 0; i < 5; ++i) {
        QByteArray chunk(100000, char('a' + i));
        all += chunk;
        const auto out = suppressor.route(LiveMeetingAudioSource::system, chunk);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], chunk);
    }
    // Of the 500000 bytes routed, the first 116000 have left the window: the whole first chunk and
    // 16000 bytes of the second.
    EXPECT_EQ(suppressor.recentSystemAudio(), all.right(384000));
    EXPECT_TRUE(suppressor.route(LiveMeetingAudioSource::system, {}).empty());
}

// 75000 samples are 150000 bytes: one block of 96000 leaves and 54000 wait. Another 42000 complete
// the second block, which joins audio from both calls.
TEST(LiveMeetingEchoSuppressorTests, MicrophoneAudioLeavesInWholeBlocksAndFinishFlushesTheRest)
{
    LiveMeetingEchoSuppressor suppressor;
    const QByteArray first = echoSuppressorPCM(75000, echoSuppressorSpeech);
    auto out = suppressor.route(LiveMeetingAudioSource::microphone, first);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], first.left(96000));
    EXPECT_EQ(suppressor.pendingMicrophoneAudio().size(), 54000);
    out = suppressor.route(LiveMeetingAudioSource::microphone, QByteArray(42000, '\x01'));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], first.mid(96000) + QByteArray(42000, '\x01'));

    suppressor.route(LiveMeetingAudioSource::system, QByteArray(1000, '\x02'));
    suppressor.route(LiveMeetingAudioSource::microphone, QByteArray(40000, '\x03'));
    out = suppressor.finish();
    ASSERT_EQ(out.size(), 1u);
    // One chunk comes out, the short microphone rest at its own length, without padding. The
    // system audio is dropped from the window and not returned, as it already left when it was
    // routed.
    EXPECT_EQ(out[0], QByteArray(40000, '\x03'));
    EXPECT_TRUE(suppressor.recentSystemAudio().isEmpty());
    EXPECT_TRUE(suppressor.pendingMicrophoneAudio().isEmpty());
    EXPECT_TRUE(suppressor.finish().empty());
}

TEST(LiveMeetingEchoSuppressorTests, EchoBlocksBecomeSilenceOthersPassUnchanged)
{
    const QByteArray system = echoSuppressorPCM(192000, echoSuppressorSpeech);
    // Starts 37 steps of 960 samples into the system audio, which is 740 ms at 20 ms a step, so
    // the match has to be searched for and is not at the window's start.
    const QByteArray aligned = system.mid(2 * 960 * 37, 96000);
    // A steady tone has a nearly constant envelope, which offers no match. The aligned flat tone
    // below is therefore recognised by its waveform, while the tone of another pitch matches in
    // neither way.
    const QByteArray flatTone = echoSuppressorPCM(192000, [](qsizetype i) { return 0.4 * std::sin(i * 0.05); });
    const QByteArray unrelated = echoSuppressorPCM(48000, [](qsizetype i) { return 0.4 * std::sin(i * 0.031 + 1); });

    struct Case {
        const char* name;
        QByteArray system;
        QByteArray block;
        bool silenced;
    };
    const Case cases[] = {
        {"aligned copy", system, aligned, true},
        {"negated copy matches through the envelope", system, echoSuppressorNegated(aligned), true},
        {"window one sample short of a block", system.left(95998), system.left(96000), false},
        {"digital silence", system, QByteArray(96000, '\0'), false},
        {"below the level gate", system, echoSuppressorPCM(48000, [](qsizetype i) { return 0.009 * std::sin(i * 0.05); }),
         false},
        {"flat tones of other pitches have no envelope to match", flatTone, unrelated, false},
        {"flat tone aligned", flatTone, flatTone.mid(2 * 960 * 10, 96000), true},
        {"unrelated audio", system, unrelated, false},
    };
    // A new suppressor per case keeps one case's system audio out of the next one's window.
    for (const Case& c : cases) {
        LiveMeetingEchoSuppressor suppressor;
        suppressor.route(LiveMeetingAudioSource::system, c.system);
        const auto out = suppressor.route(LiveMeetingAudioSource::microphone, c.block);
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0], c.silenced ? QByteArray(96000, '\0') : c.block) << c.name;
    }
}

TEST(LiveMeetingEchoSuppressorTests, EnvelopeAndCorrelation)
{
    std::vector<double> samples(2000, 0.5);
    const auto levels = LiveMeetingEchoSuppressor::envelope(samples, 100, 1900);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_DOUBLE_EQ(levels[0], 0.5);
    EXPECT_DOUBLE_EQ(levels[1], 0.5);
    // Scale does not matter, so doubled values still give 1. The mean is taken off first: {1, 2,
    // 3} against {3, 2, 1} becomes {-1, 0, 1} against {1, 0, -1}, which gives -1.
    EXPECT_DOUBLE_EQ(LiveMeetingEchoSuppressor::normalizedCorrelation({1, 2, 3}, {2, 4, 6}), 1.0);
    EXPECT_DOUBLE_EQ(LiveMeetingEchoSuppressor::normalizedCorrelation({1, 2, 3}, {3, 2, 1}), -1.0);
    // Zero stands for no usable comparison: two values are too few even when equal, the lengths
    // must agree, and a constant series has no variance to divide by.
    EXPECT_EQ(LiveMeetingEchoSuppressor::normalizedCorrelation({1, 2}, {1, 2}), 0.0);
    EXPECT_EQ(LiveMeetingEchoSuppressor::normalizedCorrelation({1, 2, 3}, {1, 2, 3, 4}), 0.0);
    EXPECT_EQ(LiveMeetingEchoSuppressor::normalizedCorrelation({1, 1, 1}, {1, 2, 3}), 0.0);
}

} // namespace
