#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

namespace KestranePlatform {

// The machine going to sleep and waking again, as logind announces it with
// its PrepareForSleep(bool) signal. Without a system bus (or logind) nothing
// is ever reported and nothing fails. Callbacks run on the object's thread.
class SystemSleepMonitor final : public QObject {
    Q_OBJECT
public:
    // Listens on the given bus; tests pass a private bus of their own.
    explicit SystemSleepMonitor(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~SystemSleepMonitor() override;

    // Whether the signal is being listened to.
    bool isListening() const { return m_listening; }

    std::function<void()> willSleep;
    std::function<void()> didWake;

signals:
    // Announced with didWake, for any number of listeners.
    void woke();

public:

    static constexpr const char* service = "org.freedesktop.login1";
    static constexpr const char* path = "/org/freedesktop/login1";
    static constexpr const char* interface = "org.freedesktop.login1.Manager";

private slots:
    void prepareForSleep(bool start);

private:
    QDBusConnection m_bus;
    bool m_listening = false;
};

} // namespace KestranePlatform
