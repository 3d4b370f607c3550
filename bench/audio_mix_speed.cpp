// Mixing two one-hour capture sources (the second starting later) into the
// capture file, against the ffmpeg program mixing the same inputs to the same
// encoding (AAC 64 kbit/s M4A, amix without normalisation) in the same run.
#include "BenchSummary.h"
#include "AudioMixBenchSupport.h"

#include <KestraneMac/Capture/SpeechAudioMixer.h>

#include <KestranePlatform/AudioFileReader.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // An argument sets another length for a shorter or longer run; atoi reads text that is not a
    // number as 0.
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    // Given in seconds and used by both mixes, so the two outputs place the second source at the
    // same point.
    const double offset = 37.5;
    QTemporaryDir dir;
    const QString microphone = dir.filePath("microphone.m4a");
    const QString system = dir.filePath("system.m4a");
    std::printf("generating two %d-minute AAC sources...\n", minutes);
    AudioMixBench::writeSpeechLikeSource(microphone, minutes, 180, 1);
    AudioMixBench::writeSpeechLikeSource(system, minutes, 260, 2);

    const QString ours = dir.filePath("capture.m4a");
    auto start = std::chrono::steady_clock::now();
    KestraneMac::SpeechAudioMixer::mixNow({{microphone, 0}, {system, offset}}, ours);
    const double oursSeconds = AudioMixBench::secondsSince(start);

    const QString reference = dir.filePath("reference.m4a");
    // Input 1 is delayed on all its channels, then summed with input 0. The filter takes
    // milliseconds, so 37.5 s becomes 37500. With normalize=0 the levels are not scaled down, and
    // duration=longest keeps the mix going until the later source ends.
    const QString filter = QStringLiteral("[1:a]adelay=delays=%1:all=1[late];[0:a][late]amix=inputs=2:normalize=0:"
                                          "duration=longest")
                               .arg(int(offset * 1000));
    start = std::chrono::steady_clock::now();
    // The call blocks until ffmpeg exits, so its start-up is part of the reference time. Both
    // thread options hold its work to one thread each. The arguments go over as a list without a
    // shell, so the brackets and semicolons in the filter need no quoting.
    const int exitCode = QProcess::execute(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-y", "-threads", "1", "-filter_threads", "1", "-i", microphone, "-i", system,
         "-filter_complex", filter, "-c:a", "aac", "-b:a", "64k", "-ar", "48000", "-ac", "1", "-f", "ipod", reference});
    const double referenceSeconds = AudioMixBench::secondsSince(start);
    // QProcess answers a negative number when the program cannot start or crashes, so this test
    // catches a missing ffmpeg too, before its output is opened.
    if (exitCode != 0) {
        std::printf("ffmpeg failed (exit %d); is the ffmpeg program installed?\n", exitCode);
        return 1;
    }

    // The lengths are read after both timings. They show whether the two did the same work: with
    // sixty-minute sources each should come to about 3637.5 s, the hour and the offset.
    KestranePlatform::AudioFileReader oursReader(ours);
    KestranePlatform::AudioFileReader referenceReader(reference);
    std::printf("mixed length: ours %.2f s, ffmpeg %.2f s\n", oursReader.durationSeconds(),
                referenceReader.durationSeconds());
    std::printf("size: ours %lld bytes, ffmpeg %lld bytes\n", static_cast<long long>(QFileInfo(ours).size()),
                static_cast<long long>(QFileInfo(reference).size()));
    std::printf("SpeechAudioMixer:           %8.2f s\n", oursSeconds);
    std::printf("reference (ffmpeg amix):    %8.2f s\n", referenceSeconds);
    std::printf("ratio ours / ffmpeg:        %8.2f (goal at most 1.20)\n", oursSeconds / referenceSeconds);
    BenchSummary::ratio("audio_mix_speed", oursSeconds, referenceSeconds, "s", 1.2);
    return 0;
}
