// Echo suppression's worst case: a full four-second window of system audio and
// loud microphone blocks that match nothing, so every alignment is tried by
// both the sample and the envelope stage. Prints the processing time per
// second of microphone audio beside a plain pass that squares as many samples
// as the envelope stage reads.
#include "BenchSummary.h"

#include <KestraneMac/Capture/LiveMeetingEchoSuppressor.h>

#include <QtEndian>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

// Noise under a slowly wandering loudness, so both envelopes have spread.
QByteArray echoBenchAudio(qsizetype samples, unsigned seed, double swell)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    QByteArray bytes(samples * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    for (qsizetype i = 0; i < samples; ++i) {
        const double level = 0.3 + 0.25 * std::sin(double(i) / 48000.0 * swell + seed);
        qToLittleEndian<qint16>(qint16(std::lround(level * noise(random) * 32767.0)), out + 2 * i);
    }
    return bytes;
}

} // namespace

int main()
{
    using Clock = std::chrono::steady_clock;
    using KestraneMac::LiveMeetingAudioSource;
    const int seconds = 20;

    const QByteArray system = echoBenchAudio(192000, 1, 7.3);
    const QByteArray microphone = echoBenchAudio(48000 * seconds, 2, 11.9);
    KestraneMac::LiveMeetingEchoSuppressor suppressor;
    suppressor.route(LiveMeetingAudioSource::system, system);
    if (suppressor.matchesRecentSystemAudio(microphone.left(96000))) {
        std::fprintf(stderr, "the microphone audio matched; not a worst case\n");
        return 1;
    }

    const auto start = Clock::now();
    int silenced = 0;
    for (int second = 0; second < seconds; ++second) {
        // Keep the window full and unchanged: system audio is not routed in between.
        for (const QByteArray& chunk : suppressor.route(LiveMeetingAudioSource::microphone,
                                                        microphone.mid(qsizetype(second) * 96000, 96000)))
            silenced += chunk.count('\0') == chunk.size() ? 1 : 0;
    }
    const double perSecond = std::chrono::duration<double>(Clock::now() - start).count() / seconds;

    // Reference: square and sum the samples the envelope stage reads for one block.
    std::vector<double> samples(192000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = double(qFromLittleEndian<qint16>(reinterpret_cast<const uchar*>(system.constData()) + 2 * i)) / 32767.0;
    const auto referenceStart = Clock::now();
    double sink = 0.0;
    for (int repeat = 0; repeat < seconds; ++repeat) {
        for (qsizetype a = 0; a <= 144000; a += 960) {
            for (qsizetype i = 0; i < 48000; ++i)
                sink += samples[std::size_t(a + i)] * samples[std::size_t(a + i)];
        }
    }
    const double referencePerSecond = std::chrono::duration<double>(Clock::now() - referenceStart).count() / seconds;

    std::printf("echo suppression worst case: %.4f s per second of microphone audio (limit 0.1 s); %d of %d blocks "
                "silenced\n",
                perSecond, silenced, seconds);
    std::printf("reference, summing the squares of the same 7.2 million samples: %.4f s (checksum %.1f)\n",
                referencePerSecond, sink);
    BenchSummary::print("echo_suppressor", perSecond, referencePerSecond, "s_per_audio_second", BenchSummary::Goal::Figure,
                        0.1);
    return perSecond < 0.1 ? 0 : 1;
}
