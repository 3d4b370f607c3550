/*
 * Looks through a folder for entries whose names begin with "video" and asks each character device
 * through V4L2 what it can do, stopping at the first that captures pictures.
 */
#include <KestranePlatform/VideoCaptureDevices.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestranePlatform::VideoCaptureDevices {

namespace {

bool videoDeviceCaptures(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    // Checked before opening, so a regular file or a pipe with a matching name is passed over.
    if (::stat(encoded.constData(), &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    const int device = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (device < 0)
        return false;
    v4l2_capability capability {};
    const bool answered = ::ioctl(device, VIDIOC_QUERYCAP, &capability) == 0;
    ::close(device);
    if (!answered)
        return false;
    // A camera's driver may offer several devices: only the one that captures
    // pictures counts, not its metadata device.
    const quint32 capabilities =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    // Drivers with multi-planar buffers set a different flag from single-planar ones, so either
    // counts.
    return (capabilities & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

} // namespace

bool anyPresent(const QString& folder)
{
    const QDir devices(folder);
    // QDir::System is what makes the listing include device nodes.
    for (const QString& name : devices.entryList({QStringLiteral("video*")}, QDir::System | QDir::Files, QDir::Name)) {
        if (videoDeviceCaptures(devices.filePath(name)))
            return true;
    }
    return false;
}

} // namespace KestranePlatform::VideoCaptureDevices
