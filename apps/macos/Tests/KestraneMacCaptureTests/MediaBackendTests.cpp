// The application's media backend: a recording of ours (AAC in M4A, as the
// recorders write it) plays, pauses and seeks through the media engine's
// player, on the backend the application selects, without loading GStreamer
// or printing a critical message.
#include <KestraneMac/Capture/CameraCaptureModel.h>
#include <KestraneMac/Capture/CameraCaptureSession.h>
#include <KestraneMedia/MediaEngine.h>
#include <KestraneMedia/MediaEngineModule.h>
#include <KestranePlatform/MediaBackend.h>
#include <KestranePlatform/VideoCaptureDevices.h>
#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/MessageLog.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QFile>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace MediaBackendTests {

// Whether a shared library whose file name contains `name` is mapped into
// this process.
bool mediaBackendHasLoaded(const QByteArray& name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

TEST(MediaBackend, OurRecordingPlaysPausesAndSeeksWithoutGStreamer)
{
    EXPECT_EQ(qgetenv("QT_MEDIA_BACKEND"), QByteArray(KestranePlatform::MediaBackend::name));
    KestraneTestSupport::TemporaryFolder folder;
    const QString path = folder.filePath(QStringLiteral("capture.m4a"));
    KestraneTestSupport::writeAACFile(path, KestraneTestSupport::toneSamples(440, 48000 * 4, 48000));

    KestraneTestSupport::MessageLog log;
    KestraneMedia::MediaEngine* media = KestraneMedia::mediaEngine();
    ASSERT_NE(media, nullptr) << KestraneMedia::mediaEngineUnavailableReason().toStdString();
    QStringList failures;
    KestraneMedia::MediaPlayerEvents events;
    events.failed = [&](const QString& description) { failures << description; };
    const std::unique_ptr<KestraneMedia::MediaPlayer> player = media->makePlayer(std::move(events));
    player->setVolume(0.1f);
    player->setSource(QUrl::fromLocalFile(path));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return player->status() == KestraneMedia::MediaStatus::loaded
               || player->status() == KestraneMedia::MediaStatus::invalid;
    }, 15000)) << int(player->status());
    ASSERT_TRUE(player->errorString().isEmpty()) << player->errorString().toStdString();
    EXPECT_NEAR(double(player->duration()), 4000.0, 100.0);

    player->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->position() > 0; }, 15000));
    EXPECT_EQ(player->playbackState(), KestraneMedia::PlaybackState::playing);

    player->pause();
    EXPECT_EQ(player->playbackState(), KestraneMedia::PlaybackState::paused);
    player->setPosition(2500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(player->position() - 2500) < 200; }, 15000)) << player->position();
    const std::int64_t held = player->position();
    EXPECT_EQ(player->playbackState(), KestraneMedia::PlaybackState::paused);

    player->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->position() > held; }, 15000));
    player->stop();
    EXPECT_TRUE(player->errorString().isEmpty()) << player->errorString().toStdString();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char(' ')).toStdString();

    EXPECT_FALSE(mediaBackendHasLoaded("libgstreamer-1.0"));
    for (const auto& line : log.lines())
        EXPECT_NE(line.type, QtCriticalMsg) << line.text.toStdString();
}

// The system camera path on the same backend: a photo as JPEG bytes where the
// machine has a video device, and "no camera" where it has none; GStreamer is
// never loaded and nothing critical is printed.
TEST(MediaBackend, TheCameraPathTakesAPhotoOrFindsNoCamera)
{
    KestraneTestSupport::MessageLog log;
    KestraneMedia::MediaEngine* media = KestraneMedia::mediaEngine();
    ASSERT_NE(media, nullptr) << KestraneMedia::mediaEngineUnavailableReason().toStdString();
    auto session = KestraneMac::makeSystemCameraCaptureSession();
    // The check made at sign-in, without the engine, finds what the engine finds.
    EXPECT_EQ(KestranePlatform::VideoCaptureDevices::anyPresent(), media->hasVideoInput());
    if (!media->hasVideoInput()) {
        EXPECT_THROW(session->configure(), KestraneMac::CameraCaptureModel::CameraError);
    } else {
        session->configure();
        session->startRunning();
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->isRunning(); }, 15000));
        std::optional<QByteArray> jpeg;
        QString error;
        bool done = false;
        session->capturePhoto([&](std::optional<QByteArray> bytes, const QString& message) {
            QMetaObject::invokeMethod(qApp, [&, bytes, message] {
                jpeg = bytes;
                error = message;
                done = true;
            });
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 15000));
        ASSERT_TRUE(jpeg) << error.toStdString();
        EXPECT_TRUE(jpeg->startsWith("\xff\xd8"));
        session->stopRunning();
    }
    EXPECT_FALSE(mediaBackendHasLoaded("libgstreamer-1.0"));
    for (const auto& line : log.lines())
        EXPECT_NE(line.type, QtCriticalMsg) << line.text.toStdString();
}

} // namespace MediaBackendTests
