#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace KestranePlatform {

// One block of captured audio with the description of its format, as the
// recorders receive it from the sound server. Interleaved audio has one
// buffer; non-interleaved audio one buffer per channel. A buffer may be null
// (a channel without data).
struct AudioSampleBuffer {
    enum FormatFlags : std::uint32_t {
        isFloat = 0x1,
        isNonInterleaved = 0x20,
    };

    std::uint32_t formatID = linearPCM;
    double sampleRate = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::int64_t frameCount = 0;
    std::vector<QByteArray> buffers;

    static constexpr std::uint32_t linearPCM = 0x6C70636D; // 'lpcm'

    // Mono 32-bit float samples at the given rate, interleaved.
    static AudioSampleBuffer monoFloat(QByteArray samples, double rate = 48000)
    {
        AudioSampleBuffer buffer;
        buffer.sampleRate = rate;
        buffer.formatFlags = isFloat;
        buffer.bytesPerFrame = 4;
        buffer.channelsPerFrame = 1;
        buffer.bitsPerChannel = 32;
        buffer.frameCount = samples.size() / 4;
        buffer.buffers.push_back(std::move(samples));
        return buffer;
    }
};

} // namespace KestranePlatform
