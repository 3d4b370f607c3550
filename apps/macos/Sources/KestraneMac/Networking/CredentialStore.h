#pragma once

#include <KestraneMac/Models/AuthSession.h>

#include <KestraneFoundation/AsyncMutex.h>

#include <KestraneKeychain/KeychainEngine.h>

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace KestraneMac {

class SecretServiceWatcher;

// The stored session item holds something that is not a session. Its text
// is in the application's words and never quotes the item, which may hold
// most of a token; path() says where decoding stopped.
class StoredSessionDecodingError : public KestraneFoundation::JSONDecodingError {
public:
    explicit StoredSessionDecodingError(const std::string& path);
    const char* what() const noexcept override;
};

// The keychain items of this installation: the signed-in session and the
// installation id, as generic passwords under the application identifier in
// the Secret Service. There is no plaintext fallback.
//
// The stored session is the only truth, across processes too; this process
// keeps what it last read of it and asks the Secret Service again only when it
// has nothing, after a write or removal of its own, and once the Secret
// Service reports that an item changed (which it does for every process's
// writes). Without such reports nothing is kept.
class CredentialStore {
public:
    static constexpr const char* sessionAccount = "auth-session";
    static constexpr const char* installationIDAccount = "desktop-installation-id";
    static constexpr const char* installationIDDefaultsKey = "kestrane.desktopInstallationID";

    // `userDefaultsFile` is the settings file of the installation-id fallback;
    // empty means the application's own user defaults.
    explicit CredentialStore(QString service, QString userDefaultsFile = {});
    // Its requests go to `engine` rather than to the process's own (loaded
    // with the first request).
    CredentialStore(QString service, QString userDefaultsFile, KestraneKeychain::LoadedKeychainEngine engine);
    ~CredentialStore();
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    // The one store of the application, under the main bundle's identifier.
    static std::shared_ptr<CredentialStore> shared();

    const QString& service() const { return m_service; }
    QString account() const { return QString::fromLatin1(sessionAccount); }

    // The stored session, or none. A stored item that does not decode throws
    // StoredSessionDecodingError and stays as it is (a sign-in's save
    // replaces it, a sign-out removes it). Keychain failures throw
    // KeychainError.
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

    // How often the session was read from the Secret Service (diagnostics).
    quint64 sessionReads() const { return m_sessionReads; }

private:
    // The stored session: the kept one unless `fresh`, else read.
    QCoro::Task<std::optional<AuthSession>> loadUnlocked(bool fresh);
    // Whether what is kept may be used, asked on the main thread.
    bool keptSessionIsCurrent();

    struct KeptSession {
        std::optional<AuthSession> session;
        quint64 changesSeen = 0; // the watcher's count when it was read
    };

    // The engine its requests go to, or why there is none.
    const KestraneKeychain::LoadedKeychainEngine& engine() const;

    QString m_service;
    QString m_userDefaultsFile;
    std::optional<KestraneKeychain::LoadedKeychainEngine> m_engine;
    // Parent of the relays by which callers wait for their keychain jobs.
    std::unique_ptr<QObject> m_jobs;
    KestraneFoundation::AsyncMutex m_sessionLock;
    std::optional<KeptSession> m_kept;
    // Owned here, parented to the application so that it never outlives it.
    QPointer<SecretServiceWatcher> m_watcher;
    bool m_watcherMade = false;
    quint64 m_sessionReads = 0;
    KestraneFoundation::AsyncMutex m_installationIDLock;
};

} // namespace KestraneMac
