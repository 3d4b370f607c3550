#include <KestraneMac/Capabilities/MicrophoneDeviceDiscovery.h>

#include <KestranePlatform/PulseAudioServerObserver.h>

namespace KestraneMac::MicrophoneDeviceDiscovery {

QString idOf(const Device& device)
{
    return QString::fromUtf8(device.id);
}

bool isOutputMonitor(const Device& device)
{
    return device.id.endsWith(".monitor");
}

QList<Device> captureDevices()
{
    // The sound server's own list: reading it needs no media engine, which a
    // start would otherwise load with every codec it brings.
    QList<Device> devices;
    for (const KestranePlatform::PulseAudioSource& source : KestranePlatform::PulseAudioServerObserver::shared().sources()) {
        const Device device{source.name.toUtf8(), source.description};
        if (!source.isMonitor && !isOutputMonitor(device))
            devices.append(device);
    }
    return devices;
}

std::optional<QString> defaultDeviceID()
{
    // The server's own answer: it follows default changes at once.
    const std::optional<QString> name = KestranePlatform::PulseAudioServerObserver::shared().defaultSourceName();
    // The server names an output's monitor after it: no list is asked for.
    if (!name || name->endsWith(QStringLiteral(".monitor")))
        return std::nullopt;
    return name;
}

} // namespace KestraneMac::MicrophoneDeviceDiscovery
