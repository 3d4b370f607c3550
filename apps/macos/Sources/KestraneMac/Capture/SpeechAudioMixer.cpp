/*
 * Sums several recordings into one mono stream and encodes it to a single file. mix passes its
 * arguments to the worker, where mixNow opens the usable inputs and then walks the timeline block
 * by block, adding their samples into a wider buffer, clamping the sums and handing them to the
 * encoder. The result grows in a temporary file, which a guard deletes on failure and a final
 * rename puts in place.
 */
#include <KestraneMac/Capture/SpeechAudioMixer.h>

#include <KestraneMac/Capture/CaptureError.h>
#include <KestraneMac/Capture/SpeechAudioEncodingPolicy.h>
#include <KestraneMac/Models/FileAccessError.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/UUIDText.h>

#include <KestranePlatform/AACFileWriter.h>
#include <KestranePlatform/AudioFileReader.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace KestraneMac {

namespace SpeechAudioMixerDetail {

struct PlacedInput {
    std::unique_ptr<KestranePlatform::AudioFileReader> reader;
    std::int64_t startFrame = 0;
    // Set by the first short read; the mix ends once it is set for all inputs.
    bool done = false;
};

// Removes the temporary output unless the mix got as far as renaming it.
struct TemporaryOutput {
    QString path;
    bool kept = false;
    ~TemporaryOutput()
    {
        if (!kept)
            QFile::remove(path);
    }
};

} // namespace SpeechAudioMixerDetail

QCoro::Task<void> SpeechAudioMixer::mix(std::vector<AudioMixInput> inputs, QString outputPath, std::stop_token stop)
{
    auto mixing = m_worker.run([inputs = std::move(inputs), outputPath, stop] { mixNow(inputs, outputPath, stop); });
    co_await std::move(mixing);
}

void SpeechAudioMixer::mixNow(const std::vector<AudioMixInput>& inputs, const QString& outputPath,
                              const std::stop_token& stop)
{
    using namespace SpeechAudioMixerDetail;
    const auto pcm = SpeechAudioEncodingPolicy::pcmSettings();
    const std::int64_t framesPerUnit = pcm.sampleRate / 600;

    std::vector<PlacedInput> placed;
    for (const auto& input : inputs) {
        if (!QFileInfo::exists(input.filePath))
            continue;
        KestraneFoundation::throwIfCancelled(stop);
        PlacedInput entry;
        try {
            entry.reader = std::make_unique<KestranePlatform::AudioFileReader>(input.filePath, pcm.audioFormat());
        } catch (const KestranePlatform::AudioFileError& error) {
            // Only a file without an audio stream is passed over; any other error on opening ends
            // the whole mix.
            if (error.kind() == KestranePlatform::AudioFileError::Kind::noAudioStream)
                continue;
            throw;
        }
        // NaN is tested first because std::max(NaN, 0.0) returns NaN. An offset of 1.2345 s is
        // 740.7 units, rounded to 741, which at 80 frames per unit starts at frame 59280.
        const double offset = std::isnan(input.offset) ? 0.0 : std::max(input.offset, 0.0);
        entry.startFrame = std::llround(offset * 600.0) * framesPerUnit;
        placed.push_back(std::move(entry));
    }
    if (placed.empty())
        throw CaptureError::noAudioCaptured();

    // Comes after the inputs are opened, so a failure up to here leaves an earlier output
    // untouched.
    QFile::remove(outputPath);
    // Declared outside the writer's scope, so that on an exception the writer is destroyed before
    // its file is removed.
    TemporaryOutput temporary;
    // Placed in the output's own folder to keep the rename within one file system; the UUID keeps
    // concurrent mixes apart.
    temporary.path = QDir(QFileInfo(outputPath).path())
                         .filePath(QStringLiteral(".") + QFileInfo(outputPath).fileName() + QStringLiteral(".mixing-")
                                   + KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID()));
    std::int64_t mixedFrames = 0;
    {
        KestranePlatform::AACFileWriter writer(temporary.path, pcm.audioFormat(),
                                               SpeechAudioEncodingPolicy::aacSettings().encoderSettings());
        std::vector<std::int32_t> sum(blockFrames);
        std::vector<std::int16_t> block(blockFrames);
        std::vector<std::int16_t> mixed(blockFrames);
        // The mixed file lasts until the end of the latest input.
        std::int64_t end = 0;
        for (std::int64_t t = 0;; t += blockFrames) {
            KestraneFoundation::throwIfCancelled(stop);
            std::fill(sum.begin(), sum.end(), 0);
            bool pending = false;
            for (auto& input : placed) {
                if (input.done)
                    continue;
                pending = true;
                if (input.startFrame >= t + blockFrames)
                    continue;
                // An input starting at frame 59280 enters in the block at t = 57600: 3120 frames
                // are wanted and land at index 1680. In later blocks from equals t and the reader
                // goes on where it stopped.
                const std::int64_t from = std::max(t, input.startFrame);
                const std::int64_t wanted = t + blockFrames - from;
                const std::int64_t got = input.reader->read(block.data(), wanted);
                const std::size_t at = std::size_t(from - t);
                for (std::int64_t i = 0; i < got; ++i)
                    sum[at + std::size_t(i)] += block[std::size_t(i)];
                if (got > 0)
                    end = std::max(end, from + got);
                if (got < wanted)
                    input.done = true;
            }
            if (!pending)
                break;
            // Frames up to the latest end: 1200 for t = 4800 and end = 6000. It is 0 when the last
            // input ended exactly on a block boundary, because only the next, empty read shows
            // that it is over.
            const std::int64_t length = std::min<std::int64_t>(blockFrames, std::max<std::int64_t>(end - t, 0));
            bool anyPending = false;
            for (const auto& input : placed)
                anyPending = anyPending || !input.done;
            // Blocks of silence before a later input starts are written too.
            const std::int64_t count = anyPending ? blockFrames : length;
            // Samples of 30000 and 10000 add up to 40000 in the 32-bit sum and are written as
            // 32767 instead of wrapping round.
            for (std::int64_t i = 0; i < count; ++i)
                mixed[std::size_t(i)] = std::int16_t(std::clamp<std::int32_t>(sum[std::size_t(i)],
                                                                              std::numeric_limits<std::int16_t>::min(),
                                                                              std::numeric_limits<std::int16_t>::max()));
            if (count > 0)
                writer.write(mixed.data(), count);
            mixedFrames += count;
            if (!anyPending)
                break;
        }
        if (mixedFrames == 0)
            throw CaptureError::noAudioCaptured();
        writer.finish();
    }
    // The writer is finished and destroyed by now. POSIX rename replaces an existing target, which
    // QFile::rename refuses to do.
    if (::rename(QFile::encodeName(temporary.path).constData(), QFile::encodeName(outputPath).constData()) != 0)
        throw FileAccessError(outputPath, QString::fromLocal8Bit(std::strerror(errno)));
    temporary.kept = true;
}

} // namespace KestraneMac
