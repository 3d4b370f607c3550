#pragma once

#include <KestraneMac/Models/URLStringCoder.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace KestraneMac {

// The signed-in session as the keychain keeps it. `token` is the ID token
// sent as the bearer token; the access token is kept but never sent.
struct AuthSession {
    QString token;
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    // Stored as seconds since 2001-01-01T00:00:00Z.
    std::optional<QDateTime> expiresAt;

    static auto jsonFields()
    {
        using namespace KestraneFoundation;
        return std::tuple{field("token", &AuthSession::token), field("accessToken", &AuthSession::accessToken),
                          field("refreshToken", &AuthSession::refreshToken),
                          field("expiresAt", &AuthSession::expiresAt, referenceDateSeconds)};
    }
    bool operator==(const AuthSession&) const = default;
};

// The answer of password sign-in and of the refresh call.
struct AuthResponse {
    std::optional<QString> token;
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<double> expiresIn;
    std::optional<QString> challenge;

    static auto jsonFields()
    {
        using namespace KestraneFoundation;
        return std::tuple{field("token", &AuthResponse::token), field("accessToken", &AuthResponse::accessToken),
                          field("refreshToken", &AuthResponse::refreshToken), field("expiresIn", &AuthResponse::expiresIn),
                          field("challenge", &AuthResponse::challenge)};
    }
    bool operator==(const AuthResponse&) const = default;
};

// The answer of the Google code exchange.
struct SSOLoginResponse {
    QString token;
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<double> expiresIn;
    QString email;
    std::optional<QString> fullName;
    QString cognitoUserId;
    bool profileRequired = false;

    static auto jsonFields()
    {
        using namespace KestraneFoundation;
        return std::tuple{field("token", &SSOLoginResponse::token), field("accessToken", &SSOLoginResponse::accessToken),
                          field("refreshToken", &SSOLoginResponse::refreshToken),
                          field("expiresIn", &SSOLoginResponse::expiresIn), field("email", &SSOLoginResponse::email),
                          field("fullName", &SSOLoginResponse::fullName),
                          field("cognitoUserId", &SSOLoginResponse::cognitoUserId),
                          field("profileRequired", &SSOLoginResponse::profileRequired)};
    }
    bool operator==(const SSOLoginResponse&) const = default;
};

// The answer of the Google authorize call: the identity provider's page.
struct SSOAuthorizeResponse {
    QUrl url;

    static auto jsonFields() { return std::tuple{KestraneFoundation::field("url", &SSOAuthorizeResponse::url, urlString)}; }
    bool operator==(const SSOAuthorizeResponse&) const = default;
};

struct LoginRequest {
    QString username;
    QString password;

    static auto jsonFields()
    {
        using namespace KestraneFoundation;
        return std::tuple{field("username", &LoginRequest::username), field("password", &LoginRequest::password)};
    }
    bool operator==(const LoginRequest&) const = default;
};

struct RefreshRequest {
    QString refreshToken;

    static auto jsonFields() { return std::tuple{KestraneFoundation::field("refreshToken", &RefreshRequest::refreshToken)}; }
    bool operator==(const RefreshRequest&) const = default;
};

struct SSOExchangeRequest {
    QString code;
    QString redirectUri;
    QString codeVerifier;

    static auto jsonFields()
    {
        using namespace KestraneFoundation;
        return std::tuple{field("code", &SSOExchangeRequest::code), field("redirectUri", &SSOExchangeRequest::redirectUri),
                          field("codeVerifier", &SSOExchangeRequest::codeVerifier)};
    }
    bool operator==(const SSOExchangeRequest&) const = default;
};

// The body {} of the deletion and processing calls.
struct EmptyRequest {
    static auto jsonFields() { return std::tuple{}; }
    bool operator==(const EmptyRequest&) const = default;
};

// The session a sign-in or refresh answer stands for: tokens as given, and an
// expiry `expiresIn` seconds after `now` when the answer names one.
AuthSession makeAuthSession(const QString& token, const std::optional<QString>& accessToken,
                            const std::optional<QString>& refreshToken, std::optional<double> expiresIn,
                            const QDateTime& now);

namespace AuthSessionIdentity {
// The account an ID token names: its claim "sub", else "cognito:username",
// else "email" (the first non-empty string). None when the token cannot be read.
std::optional<QString> accountID(const QString& idToken);
} // namespace AuthSessionIdentity

} // namespace KestraneMac
