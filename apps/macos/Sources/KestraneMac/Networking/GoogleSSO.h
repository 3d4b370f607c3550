#pragma once

#include <QString>
#include <QUrl>

namespace KestraneMac {

// The redirect URI of Google sign-in; the sign-in window waits for its scheme.
inline constexpr const char googleSSORedirectURI[] = "dravenlok://auth/sso/callback";
inline constexpr const char googleSSOCallbackScheme[] = "dravenlok";

// The proof-key values of one Google sign-in attempt (PKCE, method S256), all
// base64url without padding.
struct GoogleSSOPKCERequest {
    QString state;         // 24 random bytes
    QString codeVerifier;  // 64 random bytes
    QString codeChallenge; // SHA-256 of the verifier's UTF-8 bytes

    // Throws KestraneAPIError::serverMessage when no secure random bytes can be had.
    static GoogleSSOPKCERequest make();
    static QString challenge(const QString& codeVerifier);
    static QString randomBase64URL(int byteCount);

    bool operator==(const GoogleSSOPKCERequest&) const = default;
};

namespace GoogleSSOCallback {
// The authorization code of the callback URL, after checking the provider's
// error and the state of the attempt. Throws KestraneAPIError::serverMessage.
QString authorizationCode(const QUrl& callbackURL, const QString& expectedState);
} // namespace GoogleSSOCallback

} // namespace KestraneMac
