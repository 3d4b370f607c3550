#pragma once

#include <QString>

#include <optional>

namespace KestraneMac {

struct UserProfile;

// Which number an outbound call goes out from, or why there is none.
struct MacPhoneEligibility {
    enum class Kind { eligible, needsVerifiedPhone, numberNotReady };

    Kind kind = Kind::needsVerifiedPhone;
    QString callerNumber; // E.164; only for eligible

    static MacPhoneEligibility eligible(QString number) { return {Kind::eligible, std::move(number)}; }
    static MacPhoneEligibility needsVerifiedPhone() { return {Kind::needsVerifiedPhone, {}}; }
    static MacPhoneEligibility numberNotReady() { return {Kind::numberNotReady, {}}; }

    bool operator==(const MacPhoneEligibility&) const = default;
};

// Feature rules decided from the signed-in user's records.
namespace MacFeatureCapabilityPolicy {

// The managed number of "kestrane_number" accounts (the profile's, else the
// fallback), or the user's own number once verified.
MacPhoneEligibility outboundPhoneEligibility(const std::optional<UserProfile>& profile,
                                             const std::optional<QString>& managedNumberFallback);

} // namespace MacFeatureCapabilityPolicy

} // namespace KestraneMac
