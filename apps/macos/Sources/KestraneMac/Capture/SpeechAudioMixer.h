#pragma once

#include <KestraneFoundation/WorkerQueue.h>

#include <QCoroTask>
#include <QString>

#include <stop_token>
#include <vector>

namespace KestraneMac {

// One source of a mix: its encoded file and where it starts on the mixed
// timeline, in seconds (negative or not-a-number is 0).
struct AudioMixInput {
    QString filePath;
    double offset = 0;
};

// Mixes a capture's source files into its one upload file: every source at its
// own offset (in units of 1/600 s) on a common timeline, summed into one mono
// 48 kHz stream with saturation and no normalisation, encoded with the
// capture encoding. The first audio stream of each file is used; missing
// files and files without audio are skipped. Blocks stream through: no source
// is held whole.
//
// The output is written to a temporary file beside it and renamed over it
// only once the mix is complete, so a failed or cancelled mix never leaves a
// partial file where recovery would take it for the recording.
class SpeechAudioMixer {
public:
    SpeechAudioMixer() = default;
    SpeechAudioMixer(const SpeechAudioMixer&) = delete;
    SpeechAudioMixer& operator=(const SpeechAudioMixer&) = delete;

    // Runs on the mixer's worker, one mix at a time. Throws
    // CaptureError::noAudioCaptured when no input has audio (an existing output
    // is then left in place), CancellationError when stopped, and the audio
    // layer's or file system's error of a failed step.
    QCoro::Task<void> mix(std::vector<AudioMixInput> inputs, QString outputPath, std::stop_token stop = {});

    // The same, blocking, on the calling thread.
    static void mixNow(const std::vector<AudioMixInput>& inputs, const QString& outputPath,
                       const std::stop_token& stop = {});

    // Mixed samples per block.
    static constexpr int blockFrames = 4800;

private:
    KestraneFoundation::WorkerQueue m_worker;
};

} // namespace KestraneMac
