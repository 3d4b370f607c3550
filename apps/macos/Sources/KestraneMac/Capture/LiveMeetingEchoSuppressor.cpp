/*
 * Decides, one second of microphone audio at a time, whether the block repeats something in the
 * recent system audio, and swaps it for silence if so. System chunks feed a sliding window, while
 * microphone bytes collect until a block is full and can be compared. The comparison first looks
 * for a matching waveform and then, failing that, for a matching course of loudness. System audio
 * must therefore be routed before the microphone block it is to be compared with.
 */
#include <KestraneMac/Capture/LiveMeetingEchoSuppressor.h>

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace KestraneMac {

namespace {

// Waveforms are compared on every 32nd sample, which makes 1500 products for a block of 48000
// samples instead of 48000.
constexpr qsizetype echoSuppressorSubsample = 32;
// In samples: 20 ms at 48 kHz. It is both the distance between compared window positions and the
// length of one envelope level.
constexpr qsizetype echoSuppressorStep = 960;
// Equals a root mean square of 0.01 of full scale; quieter blocks are never treated as echo.
constexpr double echoSuppressorMinimumMeanSquare = 1e-4;
constexpr double echoSuppressorSampleThreshold = 0.78;
constexpr double echoSuppressorEnvelopeThreshold = 0.8;
constexpr double echoSuppressorMinimumSpread = 0.04;

std::vector<double> echoSuppressorSamples(const QByteArray& bytes)
{
    // An odd last byte is ignored.
    const qsizetype count = bytes.size() / 2;
    std::vector<double> samples(static_cast<std::size_t>(count));
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    for (qsizetype i = 0; i < count; ++i)
        samples[std::size_t(i)] = double(qFromLittleEndian<qint16>(data + 2 * i)) / 32767.0;
    return samples;
}

double echoSuppressorSpread(const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return *high - *low;
}

} // namespace

std::vector<QByteArray> LiveMeetingEchoSuppressor::route(LiveMeetingAudioSource source, const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    if (source == LiveMeetingAudioSource::system) {
        m_recentSystemAudio.append(data);
        // Drops the oldest bytes: 380000 held plus 10000 new makes 390000, so 6000 go from the
        // front.
        if (m_recentSystemAudio.size() > systemWindowBytes)
            m_recentSystemAudio.remove(0, m_recentSystemAudio.size() - systemWindowBytes);
        return {data};
    }
    m_pendingMicrophoneAudio.append(data);
    std::vector<QByteArray> chunks;
    // One call may yield no block or several: with 90000 bytes pending, 110000 more give two
    // blocks and leave 8000.
    while (m_pendingMicrophoneAudio.size() >= microphoneBlockBytes) {
        QByteArray block = m_pendingMicrophoneAudio.left(microphoneBlockBytes);
        m_pendingMicrophoneAudio.remove(0, microphoneBlockBytes);
        if (m_recentSystemAudio.size() >= microphoneBlockBytes && matchesRecentSystemAudio(block))
            chunks.push_back(QByteArray(microphoneBlockBytes, '\0'));
        else
            chunks.push_back(std::move(block));
    }
    return chunks;
}

std::vector<QByteArray> LiveMeetingEchoSuppressor::finish()
{
    std::vector<QByteArray> chunks;
    if (!m_pendingMicrophoneAudio.isEmpty())
        chunks.push_back(m_pendingMicrophoneAudio);
    m_pendingMicrophoneAudio.clear();
    m_recentSystemAudio.clear();
    return chunks;
}

bool LiveMeetingEchoSuppressor::matchesRecentSystemAudio(const QByteArray& block) const
{
    const std::vector<double> m = echoSuppressorSamples(block);
    const auto n = qsizetype(m.size());
    if (n <= echoSuppressorSubsample)
        return false;
    double energy = 0.0;
    qsizetype indices = 0;
    for (qsizetype i = 0; i < n; i += echoSuppressorSubsample) {
        energy += m[std::size_t(i)] * m[std::size_t(i)];
        ++indices;
    }
    // Also guarantees a positive energy for the division below.
    if (energy / double(indices) < echoSuppressorMinimumMeanSquare)
        return false;

    const std::vector<double> s = echoSuppressorSamples(m_recentSystemAudio);
    const auto total = qsizetype(s.size());
    if (total < n)
        return false;

    // Slides the block over the window. A full window of 192000 samples and a block of 48000 give
    // 151 positions, from 0 to 144000.
    for (qsizetype a = 0; a <= total - n; a += echoSuppressorStep) {
        double products = 0.0;
        double systemEnergy = 0.0;
        for (qsizetype i = 0; i < n; i += echoSuppressorSubsample) {
            const double x = s[std::size_t(a + i)];
            products += m[std::size_t(i)] * x;
            systemEnergy += x * x;
        }
        // Dividing by both energies cancels loudness, so an exact copy at half volume still scores
        // 1. Silent stretches of the window are skipped, as they would divide by zero.
        if (systemEnergy > 0.0 && products / std::sqrt(systemEnergy * energy) >= echoSuppressorSampleThreshold)
            return true;
    }

    // The waveform test can miss an echo that falls between two 960-sample positions; loudness
    // over time tolerates such a shift. Nearly flat envelopes are left out, since correlation
    // ignores scale and would compare their tiny ripples.
    const std::vector<double> blockEnvelope = envelope(m, 0, n);
    if (blockEnvelope.size() < 3 || echoSuppressorSpread(blockEnvelope) < echoSuppressorMinimumSpread)
        return false;
    for (qsizetype a = 0; a <= total - n; a += echoSuppressorStep) {
        const std::vector<double> systemEnvelope = envelope(s, a, n);
        if (echoSuppressorSpread(systemEnvelope) < echoSuppressorMinimumSpread)
            continue;
        if (normalizedCorrelation(blockEnvelope, systemEnvelope) >= echoSuppressorEnvelopeThreshold)
            return true;
    }
    return false;
}

// Root mean square level of each 960-sample step. The last step may be shorter and is averaged
// over its own length: 2000 samples give steps of 960, 960 and 80. The range from start must lie
// within the samples.
std::vector<double> LiveMeetingEchoSuppressor::envelope(const std::vector<double>& samples, qsizetype start,
                                                        qsizetype frameCount)
{
    std::vector<double> levels;
    for (qsizetype j = 0; j < frameCount; j += echoSuppressorStep) {
        const qsizetype end = std::min(j + echoSuppressorStep, frameCount);
        double sum = 0.0;
        for (qsizetype i = start + j; i < start + end; ++i)
            sum += samples[std::size_t(i)] * samples[std::size_t(i)];
        levels.push_back(std::sqrt(sum / double(end - j)));
    }
    return levels;
}

// Correlation about the means, from -1 to 1; 0 when the sizes differ, fewer than three values are
// given or either side is constant. For 1, 2, 3 and 2, 4, 6 the products sum to 4 and the squares
// to 2 and 8, so the result is 4 / sqrt(16) = 1.
double LiveMeetingEchoSuppressor::normalizedCorrelation(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() < 3 || a.size() != b.size())
        return 0.0;
    double meanA = 0.0;
    double meanB = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= double(a.size());
    meanB /= double(b.size());
    double products = 0.0;
    double squaresA = 0.0;
    double squaresB = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double da = a[i] - meanA;
        const double db = b[i] - meanB;
        products += da * db;
        squaresA += da * da;
        squaresB += db * db;
    }
    if (squaresA > 0.0 && squaresB > 0.0)
        return products / std::sqrt(squaresA * squaresB);
    return 0.0;
}

} // namespace KestraneMac
