#pragma once

#include <QString>

#include <variant>

namespace KestraneMac {

// The call page's connection to the telephony service.
struct TelnyxConnectionState {
    enum class Kind { error, idle, connecting, connected, reconnecting };
    Kind kind = Kind::idle;
    QString reason; // only for error

    static TelnyxConnectionState idle() { return {Kind::idle, {}}; }
    static TelnyxConnectionState connecting() { return {Kind::connecting, {}}; }
    static TelnyxConnectionState connected() { return {Kind::connected, {}}; }
    static TelnyxConnectionState reconnecting() { return {Kind::reconnecting, {}}; }
    static TelnyxConnectionState error(QString reason) { return {Kind::error, std::move(reason)}; }
    // The page's word: "connecting", "connected", "reconnecting", "error"
    // (with its reason); anything else is idle.
    static TelnyxConnectionState fromPage(const QString& state, const QString& reason);

    bool operator==(const TelnyxConnectionState& other) const
    {
        return kind == other.kind && (kind != Kind::error || reason == other.reason);
    }
};

// One call leg as the page reports it; every text may be empty.
struct TelnyxBridgeCallUpdate {
    QString callId;
    QString callControlId;
    QString state;
    QString direction;
    bool isMuted = false;
    QString callerNumber;
    QString callerName;
    bool sipFirst = false;
    QString candidateId;
    QString parentCallControlId;

    bool operator==(const TelnyxBridgeCallUpdate&) const = default;
};

// What the call page reports.
struct TelnyxBridgeEvent {
    struct Connection {
        TelnyxConnectionState state;
        bool operator==(const Connection&) const = default;
    };
    struct CallUpdate {
        TelnyxBridgeCallUpdate update;
        bool operator==(const CallUpdate&) const = default;
    };
    struct MuteState {
        bool isMuted = false;
        bool operator==(const MuteState&) const = default;
    };
    struct CallError {
        QString reason;
        bool operator==(const CallError&) const = default;
    };
    struct Heartbeat {
        bool socketOpen = false;
        bool operator==(const Heartbeat&) const = default;
    };
    struct HarnessReady {
        bool operator==(const HarnessReady&) const = default;
    };
    struct UserMediaError {
        bool operator==(const UserMediaError&) const = default;
    };
    using Payload = std::variant<Connection, CallUpdate, MuteState, CallError, Heartbeat, HarnessReady, UserMediaError>;

    Payload payload;

    bool operator==(const TelnyxBridgeEvent&) const = default;
};

} // namespace KestraneMac
