#include <KestraneMedia/MediaEngine.h>
#include <KestraneMedia/MediaEngineModule.h>

#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// What a recording does where the media layer found no sound output, in
// `seconds` at the most: "ended" once it played to its end, "failed: …" with
// the player's reason once it failed, "neither" if it did neither.
std::string playWithoutSound(KestraneMedia::MediaEngine& media, const QString& path, bool shown)
{
    bool ended = false;
    QString failure;
    KestraneMedia::MediaPlayerEvents events;
    events.statusChanged = [&](KestraneMedia::MediaStatus status) {
        ended = ended || status == KestraneMedia::MediaStatus::endOfMedia;
    };
    events.failed = [&](const QString& description) { failure = description; };
    const auto player = media.makePlayer(std::move(events));
    std::unique_ptr<QWidget> picture;
    if (shown) {
        picture.reset(player->videoOutput());
        picture->resize(320, 240);
        picture->show();
    }
    player->setSource(QUrl::fromLocalFile(path));
    if (!QTest::qWaitFor([&] { return player->status() == KestraneMedia::MediaStatus::loaded; }, 60000))
        return "not loaded";
    player->play();
    if (!QTest::qWaitFor([&] { return ended || !failure.isEmpty(); }, 60000))
        return "neither";
    if (!failure.isEmpty())
        return "failed: " + failure.toStdString() + (player->playbackState() == KestraneMedia::PlaybackState::playing
                                                         ? " while playing"
                                                         : "");
    return "ended";
}

// A desktop with no sound output (no sound server, or one with no device):
// nothing crashes; a video plays to its end in silence, and a recording of
// sound alone, which has nothing to play on, fails and says why. Run in a
// fresh process of this program (death tests re-run it with this test
// alone), where the media layer first looks for a sound server after the
// test has pointed it at one that is not there.
TEST(MediaPlayerWithoutSound, AVideoPlaysInSilenceAndARecordingOfSoundAloneFails)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KestraneTestSupport::TemporaryFolder folder;
    const QString audio = folder.filePath(QStringLiteral("capture.m4a"));
    KestraneTestSupport::writeAACFile(audio, KestraneTestSupport::toneSamples(440, 48000 * 2, 48000));
    const QString video = folder.filePath(QStringLiteral("capture.mp4"));
    ASSERT_TRUE(KestraneTestSupport::writeVideoFile(video, 2));
    EXPECT_EXIT(
        {
            setenv("PULSE_SERVER", "unix:/nonexistent/kestrane-no-sound-server", 1);
            KestraneMedia::MediaEngine* media = KestraneMedia::mediaEngine();
            if (!media)
                std::_Exit(2);
            const std::string sound = playWithoutSound(*media, audio, false);
            const std::string picture = playWithoutSound(*media, video, true);
            std::fprintf(stderr, "audio: %s\nvideo: %s\n", sound.c_str(), picture.c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "audio: failed: There is no sound output device to play this recording on.\nvideo: ended\n");
}

} // namespace
