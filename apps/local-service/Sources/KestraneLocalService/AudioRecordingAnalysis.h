#pragma once

#include <KestraneLocalService/LiveTranscriber.h>

#include <QString>

#include <optional>
#include <vector>

namespace KestraneLocalService {

// What the service learns from one uploaded recording: its length and the
// deterministic transcript of its speech, or why it could not be decoded.
struct AudioRecordingAnalysis {
    std::optional<QString> error;
    double durationSeconds = 0;
    std::vector<LiveTranscriber::Segment> segments;

    // Decodes the file as 48 kHz mono and transcribes it second by second,
    // never holding more than a block of it. Blocking: run it off the
    // service's thread.
    static AudioRecordingAnalysis analyse(const QString& path);

    // The result as stored between decoding and the artifact becoming ready.
    KestraneFoundation::Json json() const;
    static AudioRecordingAnalysis fromJSON(const KestraneFoundation::Json& json);
};

} // namespace KestraneLocalService
