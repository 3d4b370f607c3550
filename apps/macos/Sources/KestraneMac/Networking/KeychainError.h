#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace KestraneMac {

// Result codes of keychain operations. The Secret Service backend's outcomes
// are mapped onto these so that success, a missing item and a duplicate item
// keep their meaning everywhere.
namespace KeychainStatus {
inline constexpr qint32 success = 0;
inline constexpr qint32 itemNotFound = -25300;
inline constexpr qint32 duplicateItem = -25299;
inline constexpr qint32 authorizationFailed = -25293;
// The keyring is locked and stayed so (its unlock prompt dismissed, or no one
// there to answer it).
inline constexpr qint32 interactionNotAllowed = -25308;
inline constexpr qint32 notAvailable = -25291;
inline constexpr qint32 userCanceled = -128;
inline constexpr qint32 unimplemented = -4;
inline constexpr qint32 internalComponent = -2070;
} // namespace KeychainStatus

// A failed keychain operation with its result code.
class KeychainError : public std::exception {
public:
    explicit KeychainError(qint32 status, std::optional<QString> platformMessage = std::nullopt);

    qint32 status() const { return m_status; }
    // The backend's own text when it gave one, else "Keychain error N".
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    qint32 m_status;
    std::optional<QString> m_platformMessage;
    std::string m_what;
};

} // namespace KestraneMac
