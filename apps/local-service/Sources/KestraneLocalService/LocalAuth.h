#pragma once

#include <KestraneLocalService/LocalService.h>

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace KestraneLocalService {

// One account of the local service, as its settings file lists it.
struct LocalAccount {
    QString userId; // the "sub" claim of its ID tokens
    QString username;
    QString email;
    std::optional<QString> fullName;
    // "pbkdf2-sha256$<iterations>$<base64 salt>$<base64 key>"; passwords are
    // never kept in the clear.
    QString passwordHash;
    bool passwordUpdateRequired = false;
    bool profileRequired = false;
};

// The sign-in part of "settings.json" in the data folder:
//   {"auth": {"accounts": [...], "googleAccount": "username",
//             "redirectUris": ["dravenlok://auth/sso/callback"],
//             "idTokenLifetimeSeconds": 3600, "refreshTokenLifetimeSeconds": 2592000}}
// On first start, without the file, one account is made with a random
// password, which is written to "initial-password" beside it (mode 0600).
struct AuthSettings {
    std::vector<LocalAccount> accounts;
    std::optional<QString> googleAccount;
    QStringList redirectUris;
    qint64 idTokenLifetimeSeconds = 3600;
    qint64 refreshTokenLifetimeSeconds = 30 * 24 * 3600;

    static AuthSettings loadOrCreate(const QString& dataDirectory);
    const LocalAccount* findByUsername(const QString& username) const;
    const LocalAccount* findByUserID(const QString& userId) const;
};

// "pbkdf2-sha256$..." for a password with a fresh salt.
QString hashPassword(const QString& password);
bool verifyPassword(const QString& password, const QString& passwordHash);

// The user id of a request's valid bearer ID token ("Authorization: Bearer
// <token>", signed by this service and not expired), or none. Endpoint groups
// answer unauthorizedResponse() when it is none.
std::optional<QString> authorizedUserID(LocalService& service, const QHttpServerRequest& request);
// The user id of an ID token this service signed, while it has not expired.
std::optional<QString> verifyIDToken(LocalService& service, const QString& token);
QHttpServerResponse unauthorizedResponse();

} // namespace KestraneLocalService
