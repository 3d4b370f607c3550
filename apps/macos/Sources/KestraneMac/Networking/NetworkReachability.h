#pragma once

#include <QObject>

#include <functional>

namespace KestranePlatform {
class DefaultRouteMonitor;
}

namespace KestraneMac {

// Whether the computer has a usable network path. Starts online and reports
// each change once, on the main thread. The path is there while the kernel
// has a default route (KestranePlatform::DefaultRouteMonitor); when the routes
// cannot be followed the network counts as present.
class NetworkReachability final : public QObject {
    Q_OBJECT

public:
    explicit NetworkReachability(QObject* parent = nullptr);
    ~NetworkReachability() override;

    // Starts watching; calling it again keeps one watch whose updates reach
    // the current callback.
    void start();

    bool isOnline() const { return m_isOnline; }
    // The one owner's callback; anyone else listens to isOnlineChanged.
    std::function<void(bool)> onChange;

    // A path update as the monitor delivers it, from any thread: handed to the
    // main thread, where it changes isOnline when it differs.
    void deliverPathUpdate(bool satisfied);

signals:
    void isOnlineChanged(bool online);

private:
    void applyPathUpdate(bool online);

    KestranePlatform::DefaultRouteMonitor* m_monitor = nullptr;
    bool m_isOnline = true;
    bool m_started = false;
};

} // namespace KestraneMac
