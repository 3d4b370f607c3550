#pragma once

#include <QString>

namespace KestranePlatform::VideoCaptureDevices {

// Whether the folder (the system's device folder by default) holds a video
// device that captures pictures, as a camera does. Reading it asks the kernel
// for each device's capabilities; it loads no media engine.
bool anyPresent(const QString& folder = QStringLiteral("/dev"));

} // namespace KestranePlatform::VideoCaptureDevices
