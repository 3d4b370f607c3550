#pragma once

#include <KestraneMac/Models/RecordCoding.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// The softphone's SIP login for this device. Secret: decoded from the service's
// answer and held in memory only; it is never encoded, stored or logged.
struct TelnyxCredentials {
    QString sipUsername;
    QString sipPassword;
    std::optional<QString> connectionId;
    std::optional<QString> phoneNumber;
    std::optional<QString> routingAppSipSubdomain;
    std::optional<QString> deviceId;

    static auto jsonFields()
    {
        using T = TelnyxCredentials;
        return std::tuple{field("sipUsername", &T::sipUsername),
                          field("sipPassword", &T::sipPassword),
                          field("connectionId", &T::connectionId),
                          field("phoneNumber", &T::phoneNumber),
                          field("routingAppSipSubdomain", &T::routingAppSipSubdomain),
                          field("deviceId", &T::deviceId)};
    }
    bool operator==(const TelnyxCredentials&) const = default;
};

// Whether the account's number can place and take calls on this device.
struct TelnyxReadiness {
    bool ready = false;
    std::optional<bool> inboundReady;
    std::optional<bool> outboundReady;
    std::optional<std::vector<QString>> issues;

    static auto jsonFields()
    {
        using T = TelnyxReadiness;
        return std::tuple{field("ready", &T::ready),
                          field("inboundReady", &T::inboundReady),
                          field("outboundReady", &T::outboundReady),
                          field("issues", &T::issues)};
    }
    bool operator==(const TelnyxReadiness&) const = default;
};

// The inbound calls the service holds parked for a desktop to take.
struct PendingCallsResponse {
    struct PendingCall {
        QString callControlId;
        std::optional<QString> from;
        std::optional<QString> to;
        std::optional<QString> createdAt; // the service's text, not parsed

        static auto jsonFields()
        {
            using T = PendingCall;
            return std::tuple{field("callControlId", &T::callControlId),
                              field("from", &T::from),
                              field("to", &T::to),
                              field("createdAt", &T::createdAt)};
        }
        bool operator==(const PendingCall&) const = default;
    };

    std::vector<PendingCall> calls;

    static auto jsonFields() { return std::tuple{field("calls", &PendingCallsResponse::calls)}; }
    bool operator==(const PendingCallsResponse&) const = default;
};

// Claims a parked call for this desktop's call page.
struct BridgeReadyRequest {
    QString callControlId;
    QString platform;
    QString device;
    QString bridgeAttemptId;

    static auto jsonFields()
    {
        using T = BridgeReadyRequest;
        return std::tuple{field("callControlId", &T::callControlId),
                          field("platform", &T::platform),
                          field("device", &T::device),
                          field("bridgeAttemptId", &T::bridgeAttemptId)};
    }
    bool operator==(const BridgeReadyRequest&) const = default;
};

// Declines a parked call ("decline") or gives up a take-over ("abort_bridge",
// naming the attempt).
struct CallRejectRequest {
    QString callControlId;
    QString device;
    QString intent;
    std::optional<QString> bridgeAttemptId;

    static auto jsonFields()
    {
        using T = CallRejectRequest;
        return std::tuple{field("callControlId", &T::callControlId),
                          field("device", &T::device),
                          field("intent", &T::intent),
                          field("bridgeAttemptId", &T::bridgeAttemptId)};
    }
    bool operator==(const CallRejectRequest&) const = default;
};

// Turns the service's AI analysis of one live call on or off.
struct SetCallAIRequest {
    QString callControlId;
    bool aiEnabled = false;

    static auto jsonFields()
    {
        using T = SetCallAIRequest;
        return std::tuple{field("callControlId", &T::callControlId), field("aiEnabled", &T::aiEnabled)};
    }
    bool operator==(const SetCallAIRequest&) const = default;
};

// Announces ("ready") or withdraws ("not_ready") this desktop as a place calls can ring.
struct DesktopPresenceRequest {
    QString deviceId;
    QString appVersion;
    std::int64_t buildNumber = 0;
    QString readinessState;

    static auto jsonFields()
    {
        using T = DesktopPresenceRequest;
        return std::tuple{field("deviceId", &T::deviceId),
                          field("appVersion", &T::appVersion),
                          field("buildNumber", &T::buildNumber),
                          field("readinessState", &T::readinessState)};
    }
    bool operator==(const DesktopPresenceRequest&) const = default;
};

// The generic answer of the telephony calls; nobody reads its verdict: a call
// that returns without an error succeeded.
struct SuccessResponse {
    std::optional<bool> success;
    std::optional<QString> message;

    static auto jsonFields()
    {
        using T = SuccessResponse;
        return std::tuple{field("success", &T::success), field("message", &T::message)};
    }
    bool operator==(const SuccessResponse&) const = default;
};

// One contact of the account's phone contacts, identified by contactId.
struct PhoneContact {
    QString contactId;
    QString name;
    std::optional<QString> phoneNumber;
    std::optional<std::vector<QString>> phoneNumbers;
    std::optional<QString> email;
    std::optional<QString> company;
    std::optional<bool> isFavorite;

    const QString& id() const { return contactId; }
    // The primary number, then the further ones.
    std::vector<QString> allNumbers() const;

    static auto jsonFields()
    {
        using T = PhoneContact;
        return std::tuple{field("contactId", &T::contactId),
                          field("name", &T::name),
                          field("phoneNumber", &T::phoneNumber),
                          field("phoneNumbers", &T::phoneNumbers),
                          field("email", &T::email),
                          field("company", &T::company),
                          field("isFavorite", &T::isFavorite)};
    }
    bool operator==(const PhoneContact&) const = default;
};

// One page of the contact list.
struct ContactListResponse {
    std::vector<PhoneContact> contacts;
    std::optional<QString> cursor;
    std::optional<bool> hasMore;

    static auto jsonFields()
    {
        using T = ContactListResponse;
        return std::tuple{field("contacts", &T::contacts), field("cursor", &T::cursor), field("hasMore", &T::hasMore)};
    }
    bool operator==(const ContactListResponse&) const = default;
};

} // namespace KestraneMac
