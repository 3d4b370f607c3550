#include <KestranePlatform/VideoCaptureDevices.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Only a device that answers as a video capture device counts as a camera: a
// plain file and a character device of another kind, under a camera's name,
// do not, and neither stops the search.
TEST(VideoCaptureDevices, OnlyADeviceThatCapturesPicturesCounts)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_FALSE(KestranePlatform::VideoCaptureDevices::anyPresent(folder.path()));

    QFile plain(folder.filePath(QStringLiteral("video0")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("not a device");
    plain.close();
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), folder.filePath(QStringLiteral("video1"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder.filePath(QStringLiteral("other0"))));
    EXPECT_FALSE(KestranePlatform::VideoCaptureDevices::anyPresent(folder.path()));

    EXPECT_FALSE(KestranePlatform::VideoCaptureDevices::anyPresent(folder.filePath(QStringLiteral("missing"))));
}

} // namespace
