// The keychain module: our client of the Secret Service, over the session bus
// the process has open already, through an encrypted session (libgcrypt for
// the key exchange and the cipher). The only code linked with libgcrypt.
#include <KestraneKeychain/KeychainEngine.h>
#include <KestraneKeychain/SecretServiceSecret.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QObject>
#include <QTimer>

#include <gcrypt.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

using KestraneKeychain::KeychainEngineError;
using KestraneKeychain::KeychainOutcome;
using KestraneKeychain::KeychainRequest;

using Attributes = QMap<QString, QString>;
using ObjectPaths = QList<QDBusObjectPath>;

using WireSecret = KestraneKeychain::SecretServiceSecret;

namespace Bus {
const QString service = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString defaultCollectionPath = QStringLiteral("/org/freedesktop/secrets/aliases/default");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString collectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString itemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString algorithm = QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7");
const QString noPrompt = QStringLiteral("/");
} // namespace Bus

// Items are kept as earlier versions of the application kept them, through
// the keychain library they used, so that either reads what the other wrote:
// "server" is the service, "user" the key, "type" how the secret is encoded
// (they wrote "base64" and read "plaintext" first), under that library's
// schema name; the label is the service; the secret is its bytes in base64,
// as text, in the default collection.
namespace Stored {
const QString schemaName = QStringLiteral("org.qt.keychain");
const QString base64Type = QStringLiteral("base64");
const QString plainType = QStringLiteral("plaintext");
const QString contentType = QStringLiteral("text/plain");

Attributes lookup(const QString& service, const QString& key)
{
    return {{QStringLiteral("server"), service}, {QStringLiteral("user"), key}};
}

Attributes ofType(const QString& service, const QString& key, const QString& type)
{
    Attributes attributes = lookup(service, key);
    attributes.insert(QStringLiteral("type"), type);
    return attributes;
}

Attributes written(const QString& service, const QString& key)
{
    Attributes attributes = ofType(service, key, base64Type);
    attributes.insert(QStringLiteral("xdg:schema"), schemaName);
    return attributes;
}
} // namespace Stored

KeychainOutcome failure(KeychainEngineError error, QString message)
{
    return KeychainOutcome{error, std::move(message), {}};
}

KeychainOutcome failureOf(const QDBusError& error)
{
    const QString name = error.name();
    if (error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::Disconnected
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return failure(KeychainEngineError::noBackendAvailable, error.message());
    if (name == QLatin1String("org.freedesktop.Secret.Error.IsLocked"))
        return failure(KeychainEngineError::accessDenied, error.message());
    if (name == QLatin1String("org.freedesktop.Secret.Error.NoSuchObject"))
        return failure(KeychainEngineError::entryNotFound, error.message());
    return failure(KeychainEngineError::other, error.message());
}

bool isNoSession(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ErrorMessage
        && reply.errorName() == QLatin1String("org.freedesktop.Secret.Error.NoSession");
}

bool isLocked(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ErrorMessage
        && reply.errorName() == QLatin1String("org.freedesktop.Secret.Error.IsLocked");
}

// The session's cryptography: the key exchange of the second Oakley group
// (RFC 2409), its shared secret through HKDF-SHA256 into an AES-128 key, and
// AES-128-CBC with PKCS#7 padding under a fresh IV for each secret.
namespace Crypto {

constexpr int primeBytes = 128;
constexpr int keyBytes = 16;
constexpr int blockBytes = 16;
constexpr char modpGroup2Prime[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B3"
    "02B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE"
    "649286651ECE65381FFFFFFFFFFFFFFFF";

bool ready()
{
    static const bool initialized = [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            return false;
        // Nothing else in the process initialises it; nothing here needs its
        // locked memory pool (the keys live for one session's exchange).
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return true;
    }();
    return initialized;
}

struct MpiRelease {
    void operator()(gcry_mpi_t mpi) const { gcry_mpi_release(mpi); }
};
using Mpi = std::unique_ptr<gcry_mpi, MpiRelease>;

Mpi prime()
{
    gcry_mpi_t mpi = nullptr;
    gcry_mpi_scan(&mpi, GCRYMPI_FMT_HEX, modpGroup2Prime, 0, nullptr);
    return Mpi(mpi);
}

// Big-endian, left-padded with zeros to the prime's length.
QByteArray paddedBytes(gcry_mpi_t mpi)
{
    QByteArray bytes(primeBytes, '\0');
    size_t written = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), &written, mpi) != 0)
        return {};
    return bytes.left(qsizetype(written)).rightJustified(primeBytes, '\0');
}

struct KeyExchange {
    Mpi privateKey;
    QByteArray publicKey;
};

KeyExchange keyExchange()
{
    KeyExchange exchange{Mpi(gcry_mpi_new(primeBytes * 8)), {}};
    gcry_mpi_randomize(exchange.privateKey.get(), primeBytes * 8, GCRY_STRONG_RANDOM);
    const Mpi generator(gcry_mpi_set_ui(nullptr, 2));
    const Mpi publicKey(gcry_mpi_new(primeBytes * 8));
    gcry_mpi_powm(publicKey.get(), generator.get(), exchange.privateKey.get(), prime().get());
    exchange.publicKey = paddedBytes(publicKey.get());
    return exchange;
}

// The session's AES key from the service's public key; none when that key is
// not one of the group's.
std::optional<QByteArray> sessionKey(const KeyExchange& exchange, const QByteArray& peerKey)
{
    gcry_mpi_t scanned = nullptr;
    if (peerKey.isEmpty()
        || gcry_mpi_scan(&scanned, GCRYMPI_FMT_USG, peerKey.constData(), size_t(peerKey.size()), nullptr) != 0)
        return std::nullopt;
    const Mpi peer(scanned);
    const Mpi modulus = prime();
    const Mpi highest(gcry_mpi_new(0));
    gcry_mpi_sub_ui(highest.get(), modulus.get(), 1);
    if (gcry_mpi_cmp_ui(peer.get(), 1) <= 0 || gcry_mpi_cmp(peer.get(), highest.get()) >= 0)
        return std::nullopt;
    const Mpi shared(gcry_mpi_new(primeBytes * 8));
    gcry_mpi_powm(shared.get(), peer.get(), exchange.privateKey.get(), modulus.get());
    const QByteArray sharedBytes = paddedBytes(shared.get());
    if (sharedBytes.isEmpty())
        return std::nullopt;
    // HKDF-SHA256 with an empty salt (a hash's length of zeros) and empty info.
    const QByteArray pseudoRandomKey =
        QMessageAuthenticationCode::hash(sharedBytes, QByteArray(32, '\0'), QCryptographicHash::Sha256);
    return QMessageAuthenticationCode::hash(QByteArray(1, '\x01'), pseudoRandomKey, QCryptographicHash::Sha256)
        .left(keyBytes);
}

struct CipherClose {
    void operator()(gcry_cipher_hd_t handle) const { gcry_cipher_close(handle); }
};
using Cipher = std::unique_ptr<gcry_cipher_handle, CipherClose>;

Cipher cipher(const QByteArray& key, const QByteArray& iv)
{
    gcry_cipher_hd_t handle = nullptr;
    if (gcry_cipher_open(&handle, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, 0) != 0)
        return {};
    Cipher opened(handle);
    if (gcry_cipher_setkey(handle, key.constData(), size_t(key.size())) != 0
        || gcry_cipher_setiv(handle, iv.constData(), size_t(iv.size())) != 0)
        return {};
    return opened;
}

std::optional<WireSecret> encrypt(const QByteArray& key, const QDBusObjectPath& session, QByteArray plain)
{
    QByteArray iv(blockBytes, '\0');
    gcry_randomize(iv.data(), size_t(iv.size()), GCRY_STRONG_RANDOM);
    const Cipher encryption = cipher(key, iv);
    if (!encryption)
        return std::nullopt;
    const int padding = blockBytes - int(plain.size() % blockBytes);
    plain.append(padding, char(padding));
    if (gcry_cipher_encrypt(encryption.get(), plain.data(), size_t(plain.size()), nullptr, 0) != 0)
        return std::nullopt;
    return WireSecret{session, iv, plain, Stored::contentType};
}

std::optional<QByteArray> decrypt(const QByteArray& key, const WireSecret& secret)
{
    if (secret.parameters.size() != blockBytes || secret.value.isEmpty() || secret.value.size() % blockBytes != 0)
        return std::nullopt;
    const Cipher decryption = cipher(key, secret.parameters);
    QByteArray plain = secret.value;
    if (!decryption || gcry_cipher_decrypt(decryption.get(), plain.data(), size_t(plain.size()), nullptr, 0) != 0)
        return std::nullopt;
    const int padding = static_cast<unsigned char>(plain.back());
    if (padding < 1 || padding > blockBytes || plain.right(padding) != QByteArray(padding, char(padding)))
        return std::nullopt;
    plain.chop(padding);
    return plain;
}

} // namespace Crypto

// Calls `finished` once: every way a request ends goes through one of these.
class Finish {
public:
    explicit Finish(std::function<void(KeychainOutcome)> finished)
        : m_finished(std::make_shared<std::function<void(KeychainOutcome)>>(std::move(finished)))
    {
    }
    void operator()(KeychainOutcome outcome) const
    {
        if (auto finished = std::exchange(*m_finished, nullptr))
            finished(std::move(outcome));
    }

private:
    std::shared_ptr<std::function<void(KeychainOutcome)>> m_finished;
};

// Waits for a prompt the service asked for (an unlock, a confirmation) to be
// answered, or for the service to go away meanwhile.
class PromptWait final : public QObject {
    Q_OBJECT
public:
    using Answered = std::function<void(std::optional<KeychainOutcome> failure, const QDBusVariant& result)>;
    PromptWait(const QDBusObjectPath& prompt, Answered answered, QObject* parent)
        : QObject(parent), m_prompt(prompt), m_answered(std::move(answered)),
          m_serviceGone(Bus::service, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForUnregistration)
    {
        connect(&m_serviceGone, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            answer(failure(KeychainEngineError::noBackendAvailable, QStringLiteral("The Secret Service went away during a prompt")),
                   {});
        });
        QDBusConnection::sessionBus().connect(Bus::service, m_prompt.path(), Bus::promptInterface, QStringLiteral("Completed"),
                                              this, SLOT(completed(bool,QDBusVariant)));
    }

    QDBusObjectPath prompt() const { return m_prompt; }

    void answer(std::optional<KeychainOutcome> failure, const QDBusVariant& result)
    {
        if (!m_answered)
            return;
        QDBusConnection::sessionBus().disconnect(Bus::service, m_prompt.path(), Bus::promptInterface,
                                                 QStringLiteral("Completed"), this, SLOT(completed(bool,QDBusVariant)));
        std::exchange(m_answered, nullptr)(std::move(failure), result);
        deleteLater();
    }

private Q_SLOTS:
    void completed(bool dismissed, const QDBusVariant& result)
    {
        if (dismissed)
            answer(failure(KeychainEngineError::accessDeniedByUser, QStringLiteral("The prompt was dismissed")), {});
        else
            answer(std::nullopt, result);
    }

private:
    QDBusObjectPath m_prompt;
    Answered m_answered;
    QDBusServiceWatcher m_serviceGone;
};

// The requests of one thread, answered on that thread; its one encrypted
// session is opened with the first request that needs it and kept.
class SecretServiceClient final : public QObject {
public:
    SecretServiceClient()
    {
        static const bool registered = [] {
            qDBusRegisterMetaType<WireSecret>();
            qDBusRegisterMetaType<Attributes>();
            return true;
        }();
        Q_UNUSED(registered);
    }

    void run(KeychainRequest request, const QString& service, const QString& key, const QByteArray& data, const Finish& finish)
    {
        if (!QDBusConnection::sessionBus().isConnected()) {
            finish(failure(KeychainEngineError::noBackendAvailable, QStringLiteral("There is no D-Bus session bus")));
            return;
        }
        switch (request) {
        case KeychainRequest::read: read(service, key, true, finish); break;
        case KeychainRequest::write: write(service, key, data, true, true, finish); break;
        case KeychainRequest::remove: remove(service, key, finish); break;
        }
    }

private:
    struct Session {
        QDBusObjectPath path;
        QByteArray key;
    };
    using SessionReady = std::function<void(const std::optional<KeychainOutcome>& failure, const Session& session)>;
    using Answered = std::function<void(const QDBusMessage& reply)>;

    void call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments,
              Answered answered)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(Bus::service, path, interface, method);
        message.setArguments(arguments);
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    answered(finished->reply());
                });
    }

    void withSession(SessionReady ready)
    {
        if (m_session) {
            ready(std::nullopt, *m_session);
            return;
        }
        m_waitingForSession.push_back(std::move(ready));
        if (m_waitingForSession.size() > 1)
            return;
        auto sessionOpened = [this](const std::optional<KeychainOutcome>& failure) {
            const Session session = m_session.value_or(Session{});
            for (const SessionReady& waiting : std::exchange(m_waitingForSession, {}))
                waiting(failure, session);
        };
        if (!Crypto::ready()) {
            sessionOpened(failure(KeychainEngineError::other, QStringLiteral("libgcrypt could not be initialised")));
            return;
        }
        auto exchange = std::make_shared<Crypto::KeyExchange>(Crypto::keyExchange());
        call(Bus::servicePath, Bus::serviceInterface, QStringLiteral("OpenSession"),
             {Bus::algorithm, QVariant::fromValue(QDBusVariant(exchange->publicKey))},
             [this, exchange, sessionOpened](const QDBusMessage& reply) {
                 if (reply.type() == QDBusMessage::ErrorMessage) {
                     const QDBusError error(reply);
                     if (error.type() == QDBusError::NotSupported)
                         sessionOpened(failure(KeychainEngineError::other,
                                               QStringLiteral("The Secret Service offers no encrypted session (%1): %2")
                                                   .arg(Bus::algorithm, error.message())));
                     else
                         sessionOpened(failureOf(error));
                     return;
                 }
                 const QList<QVariant> arguments = reply.arguments();
                 const std::optional<QByteArray> key =
                     arguments.size() == 2
                         ? Crypto::sessionKey(*exchange, qdbus_cast<QDBusVariant>(arguments.at(0)).variant().toByteArray())
                         : std::nullopt;
                 if (!key) {
                     sessionOpened(failure(KeychainEngineError::other,
                                           QStringLiteral("The Secret Service answered the key exchange with no usable key")));
                     return;
                 }
                 m_session = Session{qdbus_cast<QDBusObjectPath>(arguments.at(1)), *key};
                 sessionOpened(std::nullopt);
             });
    }

    // The answer to a call that may need a prompt ("/" when it does not); the
    // prompt's result goes to `answered`.
    void afterPrompt(const QDBusObjectPath& prompt, PromptWait::Answered answered)
    {
        if (prompt.path() == Bus::noPrompt || prompt.path().isEmpty()) {
            answered(std::nullopt, {});
            return;
        }
        auto* wait = new PromptWait(prompt, std::move(answered), this);
        call(prompt.path(), Bus::promptInterface, QStringLiteral("Prompt"), {QString()}, [wait](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ErrorMessage)
                wait->answer(failureOf(QDBusError(reply)), {});
        });
    }

    // Unlocks `items`; `unlocked` gets those the service unlocked.
    void unlock(const ObjectPaths& items, std::function<void(std::optional<KeychainOutcome>, ObjectPaths)> unlocked)
    {
        call(Bus::servicePath, Bus::serviceInterface, QStringLiteral("Unlock"), {QVariant::fromValue(items)},
             [this, unlocked](const QDBusMessage& reply) {
                 if (reply.type() == QDBusMessage::ErrorMessage) {
                     unlocked(failureOf(QDBusError(reply)), {});
                     return;
                 }
                 const QList<QVariant> arguments = reply.arguments();
                 const auto done = qdbus_cast<ObjectPaths>(arguments.value(0));
                 afterPrompt(qdbus_cast<QDBusObjectPath>(arguments.value(1)),
                             [done, unlocked](std::optional<KeychainOutcome> failure, const QDBusVariant& result) {
                                 if (failure)
                                     unlocked(std::move(failure), {});
                                 else
                                     unlocked(std::nullopt, done + qdbus_cast<ObjectPaths>(result.variant()));
                             });
             });
    }

    // The items that match `attributes`, unlocked and locked.
    void search(const Attributes& attributes, std::function<void(std::optional<KeychainOutcome>, ObjectPaths, ObjectPaths)> found)
    {
        call(Bus::servicePath, Bus::serviceInterface, QStringLiteral("SearchItems"), {QVariant::fromValue(attributes)},
             [found](const QDBusMessage& reply) {
                 if (reply.type() == QDBusMessage::ErrorMessage) {
                     found(failureOf(QDBusError(reply)), {}, {});
                     return;
                 }
                 const QList<QVariant> arguments = reply.arguments();
                 found(std::nullopt, qdbus_cast<ObjectPaths>(arguments.value(0)), qdbus_cast<ObjectPaths>(arguments.value(1)));
             });
    }

    // Reads as earlier versions did: a text item first, then a base64 one.
    void read(const QString& service, const QString& key, bool mayReopen, const Finish& finish)
    {
        withSession([=, this](const std::optional<KeychainOutcome>& failure, const Session&) {
            if (failure) {
                finish(*failure);
                return;
            }
            readOfType(service, key, Stored::plainType, mayReopen, finish);
        });
    }

    void readOfType(const QString& service, const QString& key, const QString& type, bool mayReopen, const Finish& finish)
    {
        search(Stored::ofType(service, key, type), [=, this](std::optional<KeychainOutcome> failure, ObjectPaths unlocked,
                                                             ObjectPaths locked) {
            if (failure) {
                finish(*failure);
                return;
            }
            if (unlocked.isEmpty() && locked.isEmpty()) {
                if (type == Stored::plainType)
                    readOfType(service, key, Stored::base64Type, mayReopen, finish);
                else
                    finish(::failure(KeychainEngineError::entryNotFound, QStringLiteral("Entry not found")));
                return;
            }
            auto readItem = [=, this](const QDBusObjectPath& item) {
                readSecret(item, type == Stored::base64Type, [=, this](std::optional<KeychainOutcome> outcome) {
                    if (!outcome) {
                        forgetSession();
                        read(service, key, false, finish);
                    } else {
                        finish(std::move(*outcome));
                    }
                }, mayReopen);
            };
            if (!unlocked.isEmpty()) {
                readItem(unlocked.first());
                return;
            }
            unlock(locked, [=](std::optional<KeychainOutcome> failure, ObjectPaths nowUnlocked) {
                if (failure)
                    finish(*failure);
                else if (nowUnlocked.isEmpty())
                    finish(::failure(KeychainEngineError::accessDenied, QStringLiteral("The item could not be unlocked")));
                else
                    readItem(nowUnlocked.first());
            });
        });
    }

    // The secret of `item`; none when the session is gone and may be reopened.
    void readSecret(const QDBusObjectPath& item, bool base64, std::function<void(std::optional<KeychainOutcome>)> read,
                    bool mayReopen)
    {
        withSession([=, this](const std::optional<KeychainOutcome>& failure, const Session& session) {
            if (failure) {
                read(*failure);
                return;
            }
            call(item.path(), Bus::itemInterface, QStringLiteral("GetSecret"), {QVariant::fromValue(session.path)},
                 [=](const QDBusMessage& reply) {
                     if (isNoSession(reply) && mayReopen) {
                         read(std::nullopt);
                         return;
                     }
                     if (reply.type() == QDBusMessage::ErrorMessage) {
                         read(failureOf(QDBusError(reply)));
                         return;
                     }
                     const std::optional<QByteArray> stored =
                         Crypto::decrypt(session.key, qdbus_cast<WireSecret>(reply.arguments().value(0)));
                     if (!stored) {
                         read(::failure(KeychainEngineError::other,
                                        QStringLiteral("The Secret Service sent a secret that could not be decrypted")));
                         return;
                     }
                     read(KeychainOutcome{KeychainEngineError::none, {}, base64 ? QByteArray::fromBase64(*stored) : *stored});
                 });
        });
    }

    void write(const QString& service, const QString& key, const QByteArray& data, bool mayReopen, bool mayUnlock,
               const Finish& finish)
    {
        withSession([=, this](const std::optional<KeychainOutcome>& failure, const Session& session) {
            if (failure) {
                finish(*failure);
                return;
            }
            const std::optional<WireSecret> secret = Crypto::encrypt(session.key, session.path, data.toBase64());
            if (!secret) {
                finish(::failure(KeychainEngineError::other, QStringLiteral("The secret could not be encrypted")));
                return;
            }
            const QVariantMap properties{
                {QStringLiteral("org.freedesktop.Secret.Item.Label"), service},
                {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(Stored::written(service, key))},
            };
            call(Bus::defaultCollectionPath, Bus::collectionInterface, QStringLiteral("CreateItem"),
                 {properties, QVariant::fromValue(*secret), true}, [=, this](const QDBusMessage& reply) {
                     if (isNoSession(reply) && mayReopen) {
                         forgetSession();
                         write(service, key, data, false, mayUnlock, finish);
                         return;
                     }
                     if (isLocked(reply) && mayUnlock) {
                         unlockDefaultCollection([=, this](std::optional<KeychainOutcome> failure) {
                             if (failure)
                                 finish(*failure);
                             else
                                 write(service, key, data, mayReopen, false, finish);
                         });
                         return;
                     }
                     if (reply.type() == QDBusMessage::ErrorMessage) {
                         finish(failureOf(QDBusError(reply)));
                         return;
                     }
                     afterPrompt(qdbus_cast<QDBusObjectPath>(reply.arguments().value(1)),
                                 [finish](std::optional<KeychainOutcome> failure, const QDBusVariant&) {
                                     finish(failure.value_or(KeychainOutcome{}));
                                 });
                 });
        });
    }

    void unlockDefaultCollection(std::function<void(std::optional<KeychainOutcome>)> unlocked)
    {
        call(Bus::servicePath, Bus::serviceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")},
             [this, unlocked](const QDBusMessage& reply) {
                 if (reply.type() == QDBusMessage::ErrorMessage) {
                     unlocked(failureOf(QDBusError(reply)));
                     return;
                 }
                 unlock({qdbus_cast<QDBusObjectPath>(reply.arguments().value(0))},
                        [unlocked](std::optional<KeychainOutcome> failure, const ObjectPaths&) { unlocked(std::move(failure)); });
             });
    }

    // Removes every item of the key, as earlier versions did (whatever its
    // type); none is no failure.
    void remove(const QString& service, const QString& key, const Finish& finish)
    {
        search(Stored::lookup(service, key), [=, this](std::optional<KeychainOutcome> failure, ObjectPaths unlocked,
                                                       ObjectPaths locked) {
            if (failure) {
                finish(*failure);
                return;
            }
            if (locked.isEmpty()) {
                deleteItems(unlocked, finish);
                return;
            }
            unlock(locked, [=, this](std::optional<KeychainOutcome> failure, ObjectPaths nowUnlocked) {
                if (failure)
                    finish(*failure);
                else
                    deleteItems(unlocked + nowUnlocked, finish);
            });
        });
    }

    void deleteItems(ObjectPaths items, const Finish& finish)
    {
        if (items.isEmpty()) {
            finish(KeychainOutcome{});
            return;
        }
        const QDBusObjectPath item = items.takeFirst();
        call(item.path(), Bus::itemInterface, QStringLiteral("Delete"), {}, [=, this](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ErrorMessage) {
                finish(failureOf(QDBusError(reply)));
                return;
            }
            afterPrompt(qdbus_cast<QDBusObjectPath>(reply.arguments().value(0)),
                        [=, this](std::optional<KeychainOutcome> failure, const QDBusVariant&) {
                            if (failure)
                                finish(*failure);
                            else
                                deleteItems(items, finish);
                        });
        });
    }

    void forgetSession() { m_session.reset(); }

    std::optional<Session> m_session;
    std::vector<SessionReady> m_waitingForSession;
};

// This thread's client, made on its first request and kept for the life of
// the process, as the module is: a request runs to its end whatever became of
// its caller.
SecretServiceClient& threadClient()
{
    thread_local SecretServiceClient* client = new SecretServiceClient;
    return *client;
}

class SecretServiceKeychainEngine final : public KestraneKeychain::KeychainEngine {
public:
    void start(KeychainRequest request, const QString& service, const QString& key, const QByteArray& data,
               std::function<void(KeychainOutcome)> finished) override
    {
        SecretServiceClient& client = threadClient();
        // Started from the event loop, after the caller is ready for its end.
        QTimer::singleShot(0, &client, [&client, request, service, key, data, finish = Finish(std::move(finished))] {
            client.run(request, service, key, data, finish);
        });
    }
};

} // namespace

extern "C" Q_DECL_EXPORT KestraneKeychain::KeychainEngine* kestraneKeychainEngine()
{
    static SecretServiceKeychainEngine engine;
    return &engine;
}

#include "KeychainEngine.moc"
