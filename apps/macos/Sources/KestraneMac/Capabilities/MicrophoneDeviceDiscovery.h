#pragma once

#include <KestraneMedia/AudioInputDevice.h>

#include <QList>
#include <QString>

#include <optional>

namespace KestraneMac {

// The microphones the sound server offers: its audio inputs without the
// monitors of its outputs (those carry the computer's own sound). Without a
// sound server there are none.
namespace MicrophoneDeviceDiscovery {

using Device = KestraneMedia::AudioInputDevice;

QList<Device> captureDevices();
std::optional<QString> defaultDeviceID();
QString idOf(const Device& device);
bool isOutputMonitor(const Device& device);

} // namespace MicrophoneDeviceDiscovery

} // namespace KestraneMac
