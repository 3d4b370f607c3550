#include <KestraneMac/Capabilities/MicrophoneDeviceDiscovery.h>

#include <KestranePlatform/PulseAudioServerObserver.h>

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
    // The server's own answer: it follows default changes at once.
    const std::optional<QString> name = KestranePlatform::PulseAudioServerObserver::shared().defaultSourceName();
    if (name && !name->endsWith(QStringLiteral(".monitor")))
        return name;
    if (name)
        return std::nullopt;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull() || isOutputMonitor(device))
        return std::nullopt;
    return idOf(device);
}

} // namespace KestraneMac::MicrophoneDeviceDiscovery
