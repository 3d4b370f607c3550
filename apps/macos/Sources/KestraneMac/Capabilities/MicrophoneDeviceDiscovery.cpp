#include <KestraneMac/Capabilities/MicrophoneDeviceDiscovery.h>

#include <KestraneMedia/MediaEngine.h>
#include <KestraneMedia/MediaEngineModule.h>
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
    KestraneMedia::MediaEngine* media = KestraneMedia::mediaEngine();
    if (!media)
        return {};
    QList<Device> devices;
    for (const Device& device : media->audioInputs()) {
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
    KestraneMedia::MediaEngine* media = KestraneMedia::mediaEngine();
    const std::optional<Device> device = media ? media->defaultAudioInput() : std::nullopt;
    if (!device || isOutputMonitor(*device))
        return std::nullopt;
    return idOf(*device);
}

} // namespace KestraneMac::MicrophoneDeviceDiscovery
