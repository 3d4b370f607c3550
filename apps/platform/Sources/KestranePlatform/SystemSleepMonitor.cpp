#include <KestranePlatform/SystemSleepMonitor.h>

namespace KestranePlatform {

SystemSleepMonitor::SystemSleepMonitor(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    // Any sender: logind's unique name changes when it restarts.
    if (m_bus.isConnected())
        m_listening = m_bus.connect(QString(), QString::fromLatin1(path), QString::fromLatin1(interface),
                                    QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

SystemSleepMonitor::~SystemSleepMonitor()
{
    if (m_listening)
        m_bus.disconnect(QString(), QString::fromLatin1(path), QString::fromLatin1(interface),
                         QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

void SystemSleepMonitor::prepareForSleep(bool start)
{
    // The signal first: a callback may end the monitor.
    if (!start)
        emit woke();
    const auto& callback = start ? willSleep : didWake;
    if (callback)
        callback();
}

} // namespace KestranePlatform
