#pragma once

#include <QObject>

#include <memory>

namespace KestraneMac {

class NetworkReachability;

// Whether voice and new conversations can reach the service: starts online
// and watches the network path from the moment it is made.
class VoiceNetworkAvailability final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY isOnlineChanged)

public:
    explicit VoiceNetworkAvailability(QObject* parent = nullptr);
    ~VoiceNetworkAvailability() override;

    bool isOnline() const { return m_isOnline; }
    // Whether the route to the service has had its first answer (path
    // updates delivered before it may be overtaken by that answer).
    bool isSettled() const;
    // A path update from any thread, applied on the main thread.
    void deliverPathUpdate(bool satisfied);

signals:
    void isOnlineChanged();

private:
    std::unique_ptr<NetworkReachability> m_reachability;
    bool m_isOnline = true;
};

} // namespace KestraneMac
