/*
 * Turns capability states into fixed words and back, and failed microphone requests into errors
 * with a text for the user. The reverse lookup compares against rawValue and the error's what() is
 * filled from errorDescription, so each text is written in one place.
 */
#include <KestraneMac/Capabilities/MacCapabilityState.h>

namespace KestraneMac {

QString rawValue(MacCapabilityState state)
{
    switch (state) {
    case MacCapabilityState::checking:
        return QStringLiteral("checking");
    case MacCapabilityState::available:
        return QStringLiteral("available");
    case MacCapabilityState::needsRequest:
        return QStringLiteral("needsRequest");
    case MacCapabilityState::denied:
        return QStringLiteral("denied");
    case MacCapabilityState::restricted:
        return QStringLiteral("restricted");
    case MacCapabilityState::unavailable:
        return QStringLiteral("unavailable");
    }
    return {};
}

std::optional<MacCapabilityState> macCapabilityStateFromRaw(const QString& raw)
{
    // A new state must be added to this list too, or its word could be written but not read back.
    // The match is exact: "needsRequest" is found, "needsrequest" gives none.
    for (MacCapabilityState state :
         {MacCapabilityState::checking, MacCapabilityState::available, MacCapabilityState::needsRequest,
          MacCapabilityState::denied, MacCapabilityState::restricted, MacCapabilityState::unavailable}) {
        if (rawValue(state) == raw)
            return state;
    }
    return std::nullopt;
}

// errorDescription reads m_case, so m_case must stay declared before m_what in the class, as
// members are initialised in that order.
MacCapabilityError::MacCapabilityError(Case c) : m_case(c), m_what(errorDescription().toStdString()) {}

QString MacCapabilityError::errorDescription() const
{
    switch (m_case) {
    case Case::microphoneDenied:
        return QStringLiteral(
            "Microphone access is off. Enable Kestrane in System Settings \u2192 Privacy & Security \u2192 Microphone.");
    case Case::microphoneRestricted:
        return QStringLiteral("Microphone access is restricted on this Mac.");
    case Case::microphoneUnavailable:
        return QStringLiteral("No microphone is currently available. Connect one and try again.");
    }
    return {};
}

std::optional<MacCapabilityError> MacCapabilityError::forMicrophone(MacCapabilityRequestResult result)
{
    switch (result) {
    case MacCapabilityRequestResult::available:
        return std::nullopt;
    case MacCapabilityRequestResult::denied:
    // A needed restart gives the same error as a denial; a caller that wants to tell them apart
    // must look at the result itself.
    case MacCapabilityRequestResult::restartRequired:
        return MacCapabilityError(Case::microphoneDenied);
    case MacCapabilityRequestResult::restricted:
        return MacCapabilityError(Case::microphoneRestricted);
    case MacCapabilityRequestResult::unavailable:
        return MacCapabilityError(Case::microphoneUnavailable);
    }
    return std::nullopt;
}

} // namespace KestraneMac
