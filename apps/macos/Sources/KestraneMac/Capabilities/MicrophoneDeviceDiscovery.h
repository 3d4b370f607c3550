#pragma once

#include <QAudioDevice>
#include <QList>
#include <QString>

#include <optional>

namespace KestraneMac {

// The microphones the sound server offers: its audio inputs without the
// monitors of its outputs (those carry the computer's own sound).
namespace MicrophoneDeviceDiscovery {

QList<QAudioDevice> captureDevices();
std::optional<QString> defaultDeviceID();
QString idOf(const QAudioDevice& device);
bool isOutputMonitor(const QAudioDevice& device);

} // namespace MicrophoneDeviceDiscovery

} // namespace KestraneMac
