#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <chrono>
#include <optional>

namespace KestraneMac {

// The phase of the call in progress.
enum class CallPhase { requesting, trying, ringing, active, held, ended };

// The phase's own name ("requesting" … "ended").
QString callPhaseText(CallPhase phase);
// Exactly one of the six names, letter case included; none for any other text.
std::optional<CallPhase> callPhaseFromText(const QString& text);
// The call page's state word: its five phase names and "hangup" for ended.
// Anything else (even "ended") is none, and the update that carries it is ignored.
std::optional<CallPhase> callPhaseFromBridgeState(const QString& state);

enum class CallDirection { inbound, outbound };

QString callDirectionText(CallDirection direction);
std::optional<CallDirection> callDirectionFromText(const QString& text);

// The one call in progress.
struct MacActiveCall {
    CallDirection direction = CallDirection::outbound;
    CallPhase phase = CallPhase::requesting;
    QString remoteNumber;
    std::optional<QString> displayName;
    bool isMuted = false;
    bool aiEnabled = false;
    std::optional<QString> callControlId;
    // Stamped on the first update that makes the call active, never moved after.
    std::optional<QDateTime> connectedAt;
    // The inbound call rings this desktop's SIP connection directly.
    bool sipFirst = false;
    std::optional<QString> candidateId;

    bool operator==(const MacActiveCall&) const = default;
};

// A parked inbound call the service offers this desktop.
struct MacPendingIncomingCall {
    QString callControlId;
    QString from; // "Unknown" when the service gave no number
    std::optional<QString> displayName;

    bool operator==(const MacPendingIncomingCall&) const = default;
};

// One row of the recent calls, made from a call artifact.
struct RecentCall {
    QString id;
    QString displayName;
    std::optional<QString> phoneNumber;
    QString detail;
    bool isMissed = false;
    bool isOutgoing = false;
    QDateTime date;
    QString avatarName;

    bool operator==(const RecentCall&) const = default;
};

// The waits before the attempts of the bridge-ready handshake; one attempt per entry.
struct BridgeReadyReconciliationPolicy {
    static constexpr std::array<std::chrono::milliseconds, 3> retryDelays{
        std::chrono::milliseconds(0), std::chrono::milliseconds(250), std::chrono::milliseconds(750)};
};

// Once the parked call's inbound leg is active on this desktop the transfer
// happened, and the bridge-ready answer no longer matters.
namespace BridgeReadyTransferredLegPolicy {
inline bool supersedesResponse(CallDirection direction, CallPhase phase, bool isBridging)
{
    return direction == CallDirection::inbound && phase == CallPhase::active && isBridging;
}
} // namespace BridgeReadyTransferredLegPolicy

} // namespace KestraneMac
