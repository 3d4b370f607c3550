#pragma once

#include <KestraneMac/Capabilities/CapturePermissions.h>

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace KestraneMac {

// The permission state of one capture source.
enum class MacCapabilityState { checking, available, needsRequest, denied, restricted, unavailable };

QString rawValue(MacCapabilityState state);
std::optional<MacCapabilityState> macCapabilityStateFromRaw(const QString& raw);

// The answer of one access request.
enum class MacCapabilityRequestResult { available, restartRequired, denied, restricted, unavailable };

// What callers that require the microphone throw when a request did not give it.
class MacCapabilityError : public std::exception {
public:
    enum class Case { microphoneDenied, microphoneRestricted, microphoneUnavailable };

    explicit MacCapabilityError(Case c);
    Case errorCase() const { return m_case; }
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.c_str(); }
    bool operator==(const MacCapabilityError& other) const { return m_case == other.m_case; }

    // denied and restartRequired: microphoneDenied; restricted; unavailable. None for available.
    static std::optional<MacCapabilityError> forMicrophone(MacCapabilityRequestResult result);

private:
    Case m_case;
    std::string m_what;
};

} // namespace KestraneMac
