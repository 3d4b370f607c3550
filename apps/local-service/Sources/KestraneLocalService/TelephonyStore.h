#pragma once

#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <optional>

// The telephony state of the stand-in service: each account's line (number,
// routing subdomain, readiness), the SIP logins issued per device, desktop
// presence, parked calls and their take-over attempts, the calls the
// telephony peer carries, contacts and a log of every telephony request.
namespace KestraneLocalService {

class TelephonyStore {
public:
    explicit TelephonyStore(LocalService& service) : m_service(service) {}

    static void ensureSchema(LocalService& service);

    // The account's line, made on first use: a number, a routing subdomain, ready.
    void ensureLine(const QString& userId);
    // The SIP login of one device of the account, issued once and kept.
    KestraneFoundation::Json credentials(const QString& userId, const QString& deviceId);
    // The account whose login this is; none for a wrong user name or password.
    std::optional<QString> loginUser(const QString& sipUsername, const QString& sipPassword);

    // One line of the request log the tests read: what was asked, with its body.
    void record(const QString& userId, const QString& kind, const KestraneFoundation::Json& detail);

    // A parked call: "parked" until taken ("bridging", then "transferred"),
    // declined or aborted ("rejected"), or withdrawn by a control ("gone").
    QString park(const QString& userId, const QString& from, const QString& to);
    std::optional<KestraneFoundation::Json> parkedCall(const QString& userId, const QString& callControlId);
    void setParkedState(const QString& callControlId, const QString& state);

    // Calls carried by the peer, keyed by call-control id.
    void saveCall(const QString& userId, const KestraneFoundation::Json& call);
    std::optional<KestraneFoundation::Json> call(const QString& callControlId);
    // A call by its call-control id or its call id (a direct leg is known by the latter).
    std::optional<KestraneFoundation::Json> callByAnyId(const QString& id);

    KestraneFoundation::Json state(const QString& userId);

private:
    LocalService& m_service;
};

// The peer's side, registered by registerTelephonyRoutes.
void registerTelephonyPeer(LocalService& service);
// Starts the transfer of a claimed parked call to the account's connected page.
void telephonyStartTransfer(LocalService& service, const QString& userId, const QString& parkedCallControlId);
// Ends a call the peer carries from the far side ("rejected", "remote", ...).
void telephonyPeerHangUp(LocalService& service, const QString& callControlId, const QString& cause);

} // namespace KestraneLocalService
