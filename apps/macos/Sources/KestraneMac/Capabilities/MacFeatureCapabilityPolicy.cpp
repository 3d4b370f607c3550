/*
 * Picks the caller number for outbound calls: the account's mode chooses the managed or the user's
 * own number, and only one that converts to E.164 is eligible.
 */
#include <KestraneMac/Capabilities/MacFeatureCapabilityPolicy.h>

#include <KestraneMac/Models/UserProfile.h>
#include <KestraneSupport/PhoneNumberFormatter.h>

namespace KestraneMac::MacFeatureCapabilityPolicy {

MacPhoneEligibility outboundPhoneEligibility(const std::optional<UserProfile>& profile,
                                             const std::optional<QString>& managedNumberFallback)
{
    if (!profile)
        return MacPhoneEligibility::needsVerifiedPhone();
    std::optional<QString> candidate;
    if (profile->phoneNumberMode == QStringLiteral("kestrane_number")) {
        // The fallback serves only a profile without a number; a profile number that fails the
        // conversion below is not replaced by it.
        candidate = profile->phoneNumber ? profile->phoneNumber : managedNumberFallback;
    } else {
        // Checked before the number, so an unverified account is asked to verify even when its
        // number is missing too.
        if (profile->devicePhoneValidated != true)
            return MacPhoneEligibility::needsVerifiedPhone();
        candidate = profile->devicePhoneNumber;
    }
    if (!candidate)
        return MacPhoneEligibility::numberNotReady();
    const std::optional<QString> number = PhoneNumberFormatter::e164(*candidate);
    if (!number)
        return MacPhoneEligibility::numberNotReady();
    return MacPhoneEligibility::eligible(*number);
}

} // namespace KestraneMac::MacFeatureCapabilityPolicy
