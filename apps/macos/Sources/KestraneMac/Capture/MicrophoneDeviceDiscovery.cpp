/*
 * Lists the sound inputs a recording can use, leaving out sources whose id ends in ".monitor", by
 * which PulseAudio offers an output's own sound.
 */
#include <KestraneMac/Capture/MicrophoneDeviceDiscovery.h>

#include <QMediaDevices>

namespace KestraneMac::MicrophoneDeviceDiscovery {

QString idOf(const QAudioDevice& device)
{
    return QString::fromUtf8(device.id());
}

bool isOutputMonitor(const QAudioDevice& device)
{
    return device.id().endsWith(".monitor");
}

QList<QAudioDevice> captureDevices()
{
    QList<QAudioDevice> devices;
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        if (!isOutputMonitor(device))
            devices.append(device);
    }
    return devices;
}

std::optional<QString> defaultDeviceID()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    // A monitor as default counts as no default, so resolvedDevice() can take a listed input.
    if (device.isNull() || isOutputMonitor(device))
        return std::nullopt;
    return idOf(device);
}

} // namespace KestraneMac::MicrophoneDeviceDiscovery
