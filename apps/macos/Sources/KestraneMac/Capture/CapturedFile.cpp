/*
 * Accepts a recording only if it exists, probes as audio with a positive sample rate and holds
 * enough frames; an exception while probing or opening it means unusable.
 */
#include <KestraneMac/Capture/CapturedFile.h>

#include <KestranePlatform/AudioFileReader.h>

#include <QFile>

namespace KestraneMac::CapturedAudioValidation {

bool isUsable(const QString& path)
{
    if (!QFile::exists(path))
        return false;
    try {
        const KestranePlatform::AudioFileInfo info = KestranePlatform::AudioFileReader::probe(path);
        if (!info.hasAudio || info.sampleRate <= 0)
            return false;
        KestranePlatform::AudioFileReader reader(path);
        // At 48000 Hz, 24000 frames give exactly 0.5 and pass.
        return double(reader.frameCount()) / double(reader.outputFormat().sampleRate) >= 0.5;
    } catch (...) {
        return false;
    }
}

} // namespace KestraneMac::CapturedAudioValidation
