#pragma once

#include <KestraneMac/Networking/LiveMeetingAudioRouter.h>

#include <QByteArray>

#include <vector>

namespace KestraneMac {

// Keeps loudspeaker echo out of the microphone stream: remembers the last four
// seconds of system audio and silences each one-second microphone block that
// follows it, so the microphone stream keeps its timing. Not thread-safe; the
// router serialises every call.
class LiveMeetingEchoSuppressor {
public:
    static constexpr qsizetype systemWindowBytes = 384000;
    static constexpr qsizetype microphoneBlockBytes = 96000;

    // System audio comes back unchanged; microphone audio comes back in whole
    // blocks, each unchanged or replaced by zeros.
    std::vector<QByteArray> route(LiveMeetingAudioSource source, const QByteArray& data);
    // The microphone remainder (shorter than a block, never compared); empties both buffers.
    std::vector<QByteArray> finish();

    const QByteArray& recentSystemAudio() const { return m_recentSystemAudio; }
    const QByteArray& pendingMicrophoneAudio() const { return m_pendingMicrophoneAudio; }

    // Exposed for the benchmark and tests: whether a block is echo of the window.
    bool matchesRecentSystemAudio(const QByteArray& block) const;

    static std::vector<double> envelope(const std::vector<double>& samples, qsizetype start, qsizetype frameCount);
    static double normalizedCorrelation(const std::vector<double>& a, const std::vector<double>& b);

private:
    QByteArray m_recentSystemAudio;
    QByteArray m_pendingMicrophoneAudio;
};

} // namespace KestraneMac
