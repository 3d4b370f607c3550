#pragma once

#include <KestraneMac/Models/AuthSession.h>

#include <KestraneFoundation/AsyncMutex.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace KestraneMac {

// The keychain items of this installation: the signed-in session and the
// installation id, as generic passwords under the application identifier in
// the Secret Service. There is no plaintext fallback.
class CredentialStore {
public:
    static constexpr const char* sessionAccount = "auth-session";
    static constexpr const char* installationIDAccount = "desktop-installation-id";
    static constexpr const char* installationIDDefaultsKey = "kestrane.desktopInstallationID";

    // `userDefaultsFile` is the settings file of the installation-id fallback;
    // empty means the application's own user defaults.
    explicit CredentialStore(QString service, QString userDefaultsFile = {});
    ~CredentialStore();
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    // The one store of the application, under the main bundle's identifier.
    static std::shared_ptr<CredentialStore> shared();

    const QString& service() const { return m_service; }
    QString account() const { return QString::fromLatin1(sessionAccount); }

    // The stored session, or none. A stored item that does not decode is
    // removed and reads as none, so one bad write cannot lock the user out.
    // Other keychain failures throw KeychainError.
    QCoro::Task<std::optional<AuthSession>> load();
    // Stores the session, replacing any stored one.
    QCoro::Task<void> save(AuthSession session);
    // Removes the session; a missing item counts as removed.
    QCoro::Task<void> remove();

    // Compare-and-swap steps of a refresh, each done while no other session
    // write of this store runs. `current` is the session stored when the step
    // looked (after the write, if it wrote).
    struct SessionSwap {
        bool written = false;
        std::optional<AuthSession> current;
    };
    // Stores `replacement` only if the stored session still equals `expected`.
    QCoro::Task<SessionSwap> saveIfUnchanged(AuthSession expected, AuthSession replacement);
    // Removes the session only if it still equals `expected`; the removal's
    // own status is ignored.
    QCoro::Task<SessionSwap> removeIfUnchanged(AuthSession expected);

    // The id of this installation: a lower-case UUID kept in the keychain,
    // made on first use. Never fails: when the keychain refuses it, the id
    // lives in the user defaults.
    QCoro::Task<QString> desktopInstallationID();

    // One generic password of this service, by account.
    struct ItemResult {
        qint32 status = 0;
        QByteArray data;
        QString message; // the backend's text for a failure
    };
    QCoro::Task<ItemResult> readItem(QString account);
    QCoro::Task<ItemResult> writeItem(QString account, QByteArray data);
    QCoro::Task<ItemResult> deleteItem(QString account);

private:
    QCoro::Task<std::optional<AuthSession>> loadUnlocked();

    QString m_service;
    QString m_userDefaultsFile;
    KestraneFoundation::AsyncMutex m_sessionLock;
    KestraneFoundation::AsyncMutex m_installationIDLock;
};

} // namespace KestraneMac
