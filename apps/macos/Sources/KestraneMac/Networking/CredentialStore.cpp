#include <KestraneMac/Networking/CredentialStore.h>

#include <KestraneMac/Networking/KeychainError.h>
#include <KestraneMac/Networking/SecretServiceWatcher.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneFoundation/ApplicationFolders.h>
#include <KestraneFoundation/BuildSettings.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestranePlatform/ApplicationBundle.h>

#include <KestraneKeychain/KeychainEngine.h>
#include <KestraneKeychain/SecretBytes.h>

#include <QCoreApplication>
#include <QCoroSignal>
#include <QPointer>
#include <QSettings>
#include <QStringDecoder>
#include <QTimer>

namespace KestraneMac {

using namespace KestraneFoundation;

namespace {

qint32 statusOf(KestraneKeychain::KeychainEngineError error)
{
    using KestraneKeychain::KeychainEngineError;
    switch (error) {
    case KeychainEngineError::none: return KeychainStatus::success;
    case KeychainEngineError::entryNotFound: return KeychainStatus::itemNotFound;
    case KeychainEngineError::accessDeniedByUser: return KeychainStatus::userCanceled;
    case KeychainEngineError::accessDenied: return KeychainStatus::authorizationFailed;
    case KeychainEngineError::locked: return KeychainStatus::interactionNotAllowed;
    case KeychainEngineError::noBackendAvailable: return KeychainStatus::notAvailable;
    case KeychainEngineError::notImplemented: return KeychainStatus::unimplemented;
    case KeychainEngineError::couldNotDeleteEntry:
    case KeychainEngineError::other: break;
    }
    return KeychainStatus::internalComponent;
}

// The application's words for the outcomes a person can act on; the Secret
// Service's own words for the rest (they name what went wrong).
QString credentialStoreMessage(KestraneKeychain::KeychainRequest request, qint32 status, const QString& serviceWords)
{
    using KestraneKeychain::KeychainRequest;
    switch (status) {
    case KeychainStatus::interactionNotAllowed:
        return QStringLiteral("The keyring is locked. Unlock it and try again.");
    case KeychainStatus::notAvailable:
        return QStringLiteral("No keyring is available to keep you signed in. Start the desktop's keyring "
                              "(a Secret Service such as GNOME Keyring or KWallet) and try again.");
    case KeychainStatus::userCanceled:
        if (request == KeychainRequest::write)
            return QStringLiteral("The keyring refused to store your sign-in, so nothing was kept. "
                                  "Sign in again and accept the keyring's request.");
        if (request == KeychainRequest::remove)
            return QStringLiteral("The keyring refused to remove your sign-in.");
        return QStringLiteral("The keyring refused to read your sign-in.");
    default:
        return serviceWords;
    }
}

// The words a person reads in the keyring's manager: which application and
// which item. Items of earlier versions, labelled with the bare identifier,
// are still found by their attributes.
QString credentialStoreLabel(const QString& service, const QString& account)
{
    const QString application = applicationFolderName(service);
    if (account == QLatin1String(CredentialStore::sessionAccount))
        return application + QStringLiteral(": signed-in session");
    if (account == QLatin1String(CredentialStore::installationIDAccount))
        return application + QStringLiteral(": installation ID");
    return application + QStringLiteral(": ") + account;
}

// What a caller waits on for one job's end. It belongs to the store: when the
// store goes, so does the relay, and the caller is never resumed into a store
// that no longer exists.
class JobRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void finished();
};

// Runs one keychain request to its end. The request starts on the next turn
// of the event loop, after the wait for its end is in place. It runs to its
// end even when its store goes (the Secret Service answers into it), so its
// outcome is taken when it finishes, and the caller is resumed later, from the
// event loop, with that outcome; never when the store went meanwhile.
QCoro::Task<CredentialStore::ItemResult> runRequest(const KestraneKeychain::LoadedKeychainEngine& loaded,
                                                    KestraneKeychain::KeychainRequest request, const QString& service,
                                                    const QString& key, QByteArray data, QObject* owner)
{
    auto outcome = std::make_shared<CredentialStore::ItemResult>();
    KestraneKeychain::KeychainEngine* engine = loaded.engine;
    if (!engine) {
        // The loader's reason (which names the module) is in the log.
        KestraneKeychain::wipe(data);
        outcome->status = KeychainStatus::notAvailable;
        outcome->message = QStringLiteral("The application's keyring support is missing or damaged, so it cannot keep "
                                          "you signed in. Reinstall the application and try again.");
        co_return *outcome;
    }
    const QPointer<JobRelay> relay = new JobRelay(owner);
    // The secret is handed over: the engine wipes it once the request ended.
    engine->start(request, service, key, credentialStoreLabel(service, key), std::move(data),
                  [outcome, relay, request](KestraneKeychain::KeychainOutcome ended) {
        outcome->status = statusOf(ended.error);
        if (outcome->status != KeychainStatus::success)
            outcome->message = credentialStoreMessage(request, outcome->status, ended.message);
        else
            outcome->data = std::move(ended.data);
        if (relay)
            Q_EMIT relay->finished();
    });
    co_await qCoro(relay.data(), &JobRelay::finished);
    if (relay)
        relay->deleteLater();
    // Moved, so that what a read found has a single owner to wipe it.
    co_return std::move(*outcome);
}

// Wipes a buffer that holds a secret (a stored session: most of a token)
// when it goes out of scope, however the scope is left.
class WipedWhenDone {
public:
    explicit WipedWhenDone(QByteArray& bytes) : m_bytes(bytes) {}
    ~WipedWhenDone() { KestraneKeychain::wipe(m_bytes); }
    WipedWhenDone(const WipedWhenDone&) = delete;
    WipedWhenDone& operator=(const WipedWhenDone&) = delete;

private:
    QByteArray& m_bytes;
};

std::optional<QString> validUTF8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

CredentialStore::CredentialStore(QString service, QString userDefaultsFile)
    : m_service(std::move(service))
    , m_userDefaultsFile(std::move(userDefaultsFile))
    , m_jobs(std::make_unique<QObject>())
{
}

CredentialStore::CredentialStore(QString service, QString userDefaultsFile, KestraneKeychain::LoadedKeychainEngine engine)
    : CredentialStore(std::move(service), std::move(userDefaultsFile))
{
    m_engine = std::move(engine);
}

CredentialStore::~CredentialStore()
{
    // The relays of jobs still running go with the store: their callers are
    // then never resumed, rather than resumed into a store that no longer
    // exists. The jobs themselves finish and go on their own.
    m_jobs.reset();
    delete m_watcher.data();
}

const KestraneKeychain::LoadedKeychainEngine& CredentialStore::engine() const
{
    return m_engine ? *m_engine : KestraneKeychain::processKeychainEngine();
}

std::shared_ptr<CredentialStore> CredentialStore::shared()
{
    static const std::shared_ptr<CredentialStore> store = std::make_shared<CredentialStore>(
        KestranePlatform::ApplicationBundle::main().identifier().value_or(
            QString::fromLatin1(BuildSettings::developmentBundleIdentifier)));
    return store;
}

QCoro::Task<CredentialStore::ItemResult> CredentialStore::readItem(QString account)
{
    co_return co_await runRequest(engine(), KestraneKeychain::KeychainRequest::read, m_service, account, {}, m_jobs.get());
}

QCoro::Task<CredentialStore::ItemResult> CredentialStore::writeItem(QString account, QByteArray data)
{
    if (account == QLatin1String(sessionAccount))
        m_kept.reset();
    co_return co_await runRequest(engine(), KestraneKeychain::KeychainRequest::write, m_service, account, std::move(data),
                                  m_jobs.get());
}

QCoro::Task<CredentialStore::ItemResult> CredentialStore::deleteItem(QString account)
{
    if (account == QLatin1String(sessionAccount))
        m_kept.reset();
    co_return co_await runRequest(engine(), KestraneKeychain::KeychainRequest::remove, m_service, account, {}, m_jobs.get());
}

bool CredentialStore::keptSessionIsCurrent()
{
    if (!m_watcher && !m_watcherMade && QCoreApplication::instance()) {
        m_watcherMade = true;
        m_watcher = new SecretServiceWatcher(QCoreApplication::instance());
    }
    return m_kept && m_watcher && m_watcher->isWatching() && m_kept->changesSeen == m_watcher->changes();
}

StoredSessionDecodingError::StoredSessionDecodingError(const std::string& path)
    : JSONDecodingError(path, "not a stored session")
{
}

const char* StoredSessionDecodingError::what() const noexcept
{
    return "The sign-in kept in your keyring could not be read. Sign in again to replace it.";
}

QCoro::Task<std::optional<AuthSession>> CredentialStore::loadUnlocked(bool fresh)
{
    // A copy: QCoro moves from an lvalue handed to co_return.
    if (!fresh && keptSessionIsCurrent())
        co_return std::optional<AuthSession>(m_kept->session);
    m_kept.reset();
    // A report that arrives while the read runs may be about a newer value
    // than the one read: then what was read is not kept.
    const quint64 changesBefore = m_watcher ? m_watcher->changes() : 0;
    ++m_sessionReads;
    ItemResult item = co_await readItem(QString::fromLatin1(sessionAccount));
    const WipedWhenDone readSecret(item.data);
    if (item.status == KeychainStatus::itemNotFound) {
        m_kept = KeptSession{std::nullopt, changesBefore};
        co_return std::nullopt;
    }
    if (item.status != KeychainStatus::success)
        throw KeychainError(item.status, item.message);
    std::optional<AuthSession> session;
    std::string failedAt = "$";
    try {
        session = decodeJSONBytes<AuthSession>(item.data);
    } catch (const JSONDecodingError& error) {
        failedAt = error.path();
    } catch (const std::exception&) {
    }
    if (!session) {
        // The item stays, as it is the user's: a keyring that handed it back in
        // another encoding may hand it back readable later, and a sign-in
        // replaces it anyway. What it holds is never logged: it may be most of
        // a token.
        qCWarning(KestraneLog::app()).noquote()
            << "Stored session could not be decoded; path=" + QString::fromStdString(failedAt);
        throw StoredSessionDecodingError(failedAt);
    }
    m_kept = KeptSession{session, changesBefore};
    co_return session;
}

QCoro::Task<std::optional<AuthSession>> CredentialStore::load()
{
    auto guard = co_await m_sessionLock.lock();
    // Arguments of awaited calls are named: g++ 12 can destroy temporaries of
    // a co_await expression twice.
    auto loading = loadUnlocked(false);
    std::optional<AuthSession> session = co_await std::move(loading);
    co_return session;
}

QCoro::Task<void> CredentialStore::save(AuthSession session)
{
    QByteArray data = encodeJSONBytes(session);
    auto guard = co_await m_sessionLock.lock();
    m_kept.reset();
    const ItemResult result = co_await writeItem(QString::fromLatin1(sessionAccount), std::move(data));
    if (result.status != KeychainStatus::success)
        throw KeychainError(result.status, result.message);
}

QCoro::Task<void> CredentialStore::remove()
{
    auto guard = co_await m_sessionLock.lock();
    m_kept.reset();
    const ItemResult result = co_await deleteItem(QString::fromLatin1(sessionAccount));
    if (result.status != KeychainStatus::success && result.status != KeychainStatus::itemNotFound)
        throw KeychainError(result.status, result.message);
}

QCoro::Task<CredentialStore::SessionSwap> CredentialStore::saveIfUnchanged(AuthSession expected, AuthSession replacement)
{
    QByteArray data = encodeJSONBytes(replacement);
    // Not written when the stored session changed meanwhile.
    const WipedWhenDone unwritten(data);
    auto guard = co_await m_sessionLock.lock();
    SessionSwap swap;
    // A compare-and-swap compares with the stored item itself.
    auto loading = loadUnlocked(true);
    swap.current = co_await std::move(loading);
    if (swap.current != expected)
        co_return swap;
    m_kept.reset();
    const ItemResult result = co_await writeItem(QString::fromLatin1(sessionAccount), std::move(data));
    if (result.status != KeychainStatus::success)
        throw KeychainError(result.status, result.message);
    swap.written = true;
    swap.current = std::move(replacement);
    co_return swap;
}

QCoro::Task<CredentialStore::SessionSwap> CredentialStore::removeIfUnchanged(AuthSession expected)
{
    auto guard = co_await m_sessionLock.lock();
    SessionSwap swap;
    auto loading = loadUnlocked(true);
    swap.current = co_await std::move(loading);
    if (swap.current != expected)
        co_return swap;
    m_kept.reset();
    co_await deleteItem(QString::fromLatin1(sessionAccount));
    swap.written = true;
    swap.current.reset();
    co_return swap;
}

QCoro::Task<QString> CredentialStore::desktopInstallationID()
{
    // One caller at a time, so two first calls agree on one id.
    auto guard = co_await m_installationIDLock.lock();
    const QString account = QString::fromLatin1(installationIDAccount);
    const ItemResult stored = co_await readItem(account);
    if (stored.status == KeychainStatus::success) {
        if (const auto text = validUTF8(stored.data); text && !text->isEmpty())
            co_return *text;
    }
    const QString fresh = lowerUUIDString(makeUUID());
    // A missing, empty or unreadable item is (re)written. When the keychain
    // could not be read at all, a stored id may still exist: leave it alone.
    if (stored.status == KeychainStatus::success || stored.status == KeychainStatus::itemNotFound) {
        const ItemResult written = co_await writeItem(account, fresh.toUtf8());
        if (written.status == KeychainStatus::success)
            co_return fresh;
        if (written.status == KeychainStatus::duplicateItem) {
            // Someone else stored one meanwhile: theirs is the id.
            const ItemResult again = co_await readItem(account);
            if (again.status == KeychainStatus::success) {
                if (const auto text = validUTF8(again.data); text && !text->isEmpty())
                    co_return *text;
            }
        }
    }
    std::unique_ptr<QSettings> defaults = m_userDefaultsFile.isEmpty()
        ? std::make_unique<QSettings>()
        : std::make_unique<QSettings>(m_userDefaultsFile, QSettings::IniFormat);
    const QString kept = defaults->value(QString::fromLatin1(installationIDDefaultsKey)).toString();
    if (!kept.isEmpty())
        co_return kept;
    defaults->setValue(QString::fromLatin1(installationIDDefaultsKey), fresh);
    defaults->sync();
    co_return fresh;
}

} // namespace KestraneMac

#include "CredentialStore.moc"
