#pragma once

#include <QByteArray>

namespace KestraneLocalService {

// The audio the service plays back for a recording: a 20-second 440 Hz tone
// in AAC in M4A, made once per process.
QByteArray recordingToneM4A();

} // namespace KestraneLocalService
