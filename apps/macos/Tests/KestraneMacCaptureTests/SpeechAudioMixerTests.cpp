/*
 * Mixes small generated recordings into one speech file and checks the result by decoding it again
 * and measuring tones. Each source gets its own frequency, so the level of a frequency at a given
 * second tells which source is heard there and how loudly. The fixture holds one temporary folder
 * and one output path; inputs are written first, then mixed, then the output is decoded to mono at
 * 48 kHz. The failure cases look at the same folder instead, for the error thrown, an earlier
 * output left as it was, and files that should not remain.
 */
#include <KestraneMac/Capture/CaptureError.h>
#include <KestraneMac/Capture/SpeechAudioEncodingPolicy.h>
#include <KestraneMac/Capture/SpeechAudioMixer.h>

#include <KestraneFoundation/Cancellation.h>

#include <KestranePlatform/AudioFileReader.h>
#include <KestranePlatform/AudioFormat.h>

#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <cmath>

using KestraneMac::AudioMixInput;
using KestraneMac::CaptureError;
using KestraneMac::SpeechAudioMixer;
using KestraneTestSupport::runTask;
using KestraneTestSupport::toneLevel;
using KestraneTestSupport::toneSamples;

namespace {

struct SpeechAudioMixerFixture {
    KestraneTestSupport::TemporaryFolder folder;
    QString output = folder.filePath(QStringLiteral("capture.m4a"));

    // Rounds to whole samples at 48 kHz, so 2.0 s becomes 96,000. The offset and length checks
    // below rely on that exact size.
    QString wav(const QString& name, double frequency, double seconds, double amplitude = 0.3)
    {
        const QString path = folder.filePath(name);
        KestraneTestSupport::writeWAVFile(path, toneSamples(frequency, std::llround(seconds * 48000), 48000, amplitude),
                                          48000);
        return path;
    }
    // A new mixer runs for each call, but the output path stays the same, so a second mix in one
    // test replaces the first and the first must be decoded before it.
    void mix(std::vector<AudioMixInput> inputs, std::stop_token stop = {})
    {
        SpeechAudioMixer mixer;
        runTask(mixer.mix(std::move(inputs), output, stop));
    }
    // Files in the folder other than the inputs' own.
    QStringList leftovers(const QStringList& inputs) const
    {
        // Hidden files are listed too, so a temporary file under a dot name also counts as left
        // over.
        QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        for (const auto& input : inputs)
            names.removeAll(input);
        return names;
    }
};

double speechAudioMixerLevel(const std::vector<std::int16_t>& samples, double fromSeconds, double frequency)
{
    const std::size_t from = std::size_t(fromSeconds * 48000);
    // The window is a tenth of a second: asking at 0.4 s starts at sample 19,200 and needs 24,000
    // in all. Shorter audio gives -1, which fails any lower bound.
    if (from + 4800 > samples.size())
        return -1;
    return toneLevel(samples.data() + from, 4800, 48000, frequency);
}

} // namespace

TEST(SpeechAudioMixer, NothingToMixFailsAndLeavesTheOutputAlone)
{
    SpeechAudioMixerFixture f;
    QFile existing(f.output);
    existing.open(QIODevice::WriteOnly);
    existing.write("earlier");
    existing.close();
    const QString picture = f.folder.filePath("photo.png");
    QImage(8, 8, QImage::Format_RGB32).save(picture);
    // Three ways to have no audio: no inputs at all, inputs whose files do not exist, and a file
    // that exists but holds only a picture.
    for (const auto& inputs : {std::vector<AudioMixInput>{},
                               std::vector<AudioMixInput>{{f.folder.filePath("microphone.m4a"), 0},
                                                          {f.folder.filePath("system.m4a"), 1}},
                               std::vector<AudioMixInput>{{picture, 0}}}) {
        try {
            f.mix(inputs);
            ADD_FAILURE() << "mixed nothing";
        } catch (const CaptureError& error) {
            EXPECT_EQ(error, CaptureError::noAudioCaptured());
        }
        // Still the 7 bytes of "earlier": the failed mix neither emptied nor replaced the file.
        EXPECT_EQ(QFileInfo(f.output).size(), 7);
    }
}

TEST(SpeechAudioMixer, PlacesInputsAtTheirOffsetsOnOneTimeline)
{
    SpeechAudioMixerFixture f;
    const QString microphone = f.wav("microphone.wav", 440, 2.0);
    const QString system = f.wav("system.wav", 1000, 2.0);
    const QString early = f.wav("early.wav", 700, 1.0);
    const QString picture = f.folder.filePath("photo.png");
    QImage(8, 8, QImage::Format_RGB32).save(picture);
    f.mix({{microphone, 0}, {f.folder.filePath("missing.m4a"), 0}, {system, 2.5}, {picture, 0}, {early, -3},
           {early, std::nan("")}});

    const auto metrics = KestraneMac::SpeechAudioEncodingPolicy::measure(f.output);
    EXPECT_EQ(metrics.channels, 1u);
    EXPECT_EQ(metrics.sampleRate, 48000);
    // The last source to end sets the length: 2.5 s offset plus 2.0 s of sound. The missing file
    // and the picture add nothing.
    EXPECT_NEAR(metrics.durationSeconds, 4.5, 0.03);
    const auto mixed = KestraneTestSupport::decodeToMono48k(f.output);
    // 0-1 s: the microphone and both negative or unknown offsets at 0.
    EXPECT_GT(speechAudioMixerLevel(mixed, 0.4, 440), 0.2);
    // Two copies at 0.3 add up to about 0.6; a single one would stay near 0.3 and miss the bound.
    EXPECT_GT(speechAudioMixerLevel(mixed, 0.4, 700), 0.45); // the same input twice, summed
    EXPECT_LT(speechAudioMixerLevel(mixed, 1.4, 700), 0.02);
    EXPECT_LT(speechAudioMixerLevel(mixed, 1.4, 1000), 0.02);
    // 2.0-2.5 s: silence.
    EXPECT_LT(speechAudioMixerLevel(mixed, 2.1, 440) + speechAudioMixerLevel(mixed, 2.1, 1000), 0.02);
    // 2.5-4.5 s: the system source alone.
    EXPECT_GT(speechAudioMixerLevel(mixed, 3.5, 1000), 0.2);
    EXPECT_LT(speechAudioMixerLevel(mixed, 3.5, 440), 0.02);
    // The second source starts 1,500 units of 1/600 s in.
    std::size_t onset = std::size_t(2.1 * 48000);
    // The search starts in the silence after the microphone's end at 2.0 s, so its tone cannot be
    // taken for the onset. A sample of 3,000 is about 0.09 of full scale, well under the tone's
    // 0.3.
    while (onset < mixed.size() && std::abs(mixed[onset]) < 3000)
        ++onset;
    EXPECT_NEAR(double(onset) / 48000, 2.5, 0.003);
    EXPECT_TRUE(f.leftovers({"microphone.wav", "system.wav", "early.wav", "photo.png", "capture.m4a"}).isEmpty());
    EXPECT_EQ(QFileInfo(f.output).permissions() & 0x0077, QFileDevice::Permissions()); // private to its owner
}

TEST(SpeechAudioMixer, SumsWithoutNormalisingAndSaturates)
{
    SpeechAudioMixerFixture f;
    const QString a = f.wav("a.wav", 440, 1.0, 0.3);
    f.mix({{a, 0}, {a, 0}});
    const auto doubled = KestraneTestSupport::decodeToMono48k(f.output);
    EXPECT_NEAR(speechAudioMixerLevel(doubled, 0.5, 440), 0.6, 0.05);

    const QString loud = f.wav("loud.wav", 440, 1.0, 0.8);
    f.mix({{loud, 0}, {loud, 0}});
    const auto clipped = KestraneTestSupport::decodeToMono48k(f.output);
    // The first and last tenth of a second are left out, so the edges of the encoded file do not
    // decide the peak.
    const auto peak = *std::max_element(clipped.begin() + 4800, clipped.begin() + 43200,
                                        [](auto x, auto y) { return std::abs(x) < std::abs(y); });
    EXPECT_GT(std::abs(peak), 30000);
    // Wrapped sums would scatter the tone; clipped ones keep it.
    EXPECT_GT(speechAudioMixerLevel(clipped, 0.5, 440), 0.9);
}

TEST(SpeechAudioMixer, UsesTheFirstAudioStreamAndAcceptsCutOffRecordings)
{
    SpeechAudioMixerFixture f;
    const QString two = f.folder.filePath("two.mka");
    KestraneTestSupport::writeTwoStreamAudioFile(two, toneSamples(500, 48000, 48000), toneSamples(1500, 48000, 48000),
                                                 48000);
    const QString cut = f.folder.filePath("microphone.m4a");
    KestraneTestSupport::writeAACFile(cut, toneSamples(300, 48000 * 8, 48000));
    // Losing a third of the bytes leaves roughly 5.3 of the 8 seconds, hence the wide bounds of 3
    // and 7 s on the mixed length.
    QFile::resize(cut, QFileInfo(cut).size() * 2 / 3);
    f.mix({{two, 0}, {cut, 0}});
    const auto mixed = KestraneTestSupport::decodeToMono48k(f.output);
    EXPECT_GT(speechAudioMixerLevel(mixed, 0.5, 500), 0.2);
    EXPECT_LT(speechAudioMixerLevel(mixed, 0.5, 1500), 0.02);
    // The two-stream file ended at 1 s, so sound here can come only from the cut recording.
    EXPECT_GT(speechAudioMixerLevel(mixed, 3.0, 300), 0.2);
    EXPECT_GT(mixed.size(), 48000u * 3);
    EXPECT_LT(mixed.size(), 48000u * 7);
}

TEST(SpeechAudioMixer, AFailedOrCancelledMixLeavesNoPartialFile)
{
    SpeechAudioMixerFixture f;
    const QString good = f.wav("microphone.wav", 440, 1.0);
    const QString broken = f.folder.filePath("system.m4a");
    QFile file(broken);
    file.open(QIODevice::WriteOnly);
    // Unlike a missing input, which is skipped, a file that is there but cannot be read as audio
    // fails the whole mix.
    file.write(QByteArray(8192, '\x5a'));
    file.close();
    EXPECT_THROW(f.mix({{good, 0}, {broken, 0}}), KestranePlatform::AudioFileError);
    EXPECT_FALSE(QFileInfo::exists(f.output));

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(f.mix({{good, 0}}, stopped.get_token()), KestraneFoundation::CancellationError);

    // Stopped while blocks are being encoded.
    const QString longer = f.wav("long.wav", 440, 240.0);
    std::stop_source stop;
    // The timer fires only while the event loop turns, which is during the mix itself. Four
    // minutes of audio keep the mix busy beyond the 150 ms.
    QTimer::singleShot(150, [&] { stop.request_stop(); });
    EXPECT_THROW(f.mix({{longer, 0}}, stop.get_token()), KestraneFoundation::CancellationError);
    EXPECT_FALSE(QFileInfo::exists(f.output));
    // The output's name is not among the inputs, so a half-written output would show up here as
    // well.
    EXPECT_TRUE(f.leftovers({"microphone.wav", "system.m4a", "long.wav"}).isEmpty());
}
