/*
 * Owns a NetworkReachability and republishes its changes as a property with a change signal.
 */
#include <KestraneMac/Networking/VoiceNetworkAvailability.h>

#include <KestraneMac/Networking/NetworkReachability.h>

namespace KestraneMac {

VoiceNetworkAvailability::VoiceNetworkAvailability(QObject* parent)
    : QObject(parent), m_reachability(std::make_unique<NetworkReachability>())
{
    m_reachability->onChange = [this](bool online) {
        if (online == m_isOnline)
            return;
        m_isOnline = online;
        emit isOnlineChanged();
    };
    // Started last, so that the callback is in place before any change can be reported.
    m_reachability->start();
}

// Defaulted here because unique_ptr needs the complete NetworkReachability to delete it.
VoiceNetworkAvailability::~VoiceNetworkAvailability() = default;

bool VoiceNetworkAvailability::isSettled() const { return m_reachability->isSettled(); }

void VoiceNetworkAvailability::deliverPathUpdate(bool satisfied)
{
    m_reachability->deliverPathUpdate(satisfied);
}

} // namespace KestraneMac
