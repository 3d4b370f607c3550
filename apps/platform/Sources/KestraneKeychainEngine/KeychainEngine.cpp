// The keychain module: our client of the Secret Service, over the session bus
// the process has open already, through an encrypted session (libgcrypt for
// the key exchange and the cipher). The only code linked with libgcrypt.
#include <KestraneKeychain/KeychainEngine.h>
#include <KestraneKeychain/SecretServiceCrypto.h>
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
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <initializer_list>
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
// schema name; the secret is its bytes in base64, as text, in the default
// collection. Only the label differs: the caller's words for the item.
namespace Stored {
const QString schemaName = QStringLiteral("org.qt.keychain");
const QString base64Type = QStringLiteral("base64");
const QString plainType = QStringLiteral("plaintext");
const QString contentType = QStringLiteral("text/plain");
// What a keyring manager shows of the collection made when there is none.
const QString defaultCollectionLabel = QStringLiteral("Default keyring");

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
        return failure(KeychainEngineError::locked, error.message());
    if (name == QLatin1String("org.freedesktop.Secret.Error.NoSuchObject"))
        return failure(KeychainEngineError::entryNotFound, error.message());
    return failure(KeychainEngineError::other, error.message());
}

bool isError(const QDBusMessage& reply, std::initializer_list<const char*> names)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    const QString name = reply.errorName();
    return std::any_of(names.begin(), names.end(), [&name](const char* one) { return name == QLatin1String(one); });
}

// The service no longer knows the session: gnome-keyring says so, KWallet
// answers as for any object it does not know.
bool isStaleSession(const QDBusMessage& reply)
{
    return isError(reply, {"org.freedesktop.Secret.Error.NoSession", "org.freedesktop.DBus.Error.UnknownObject",
                           "org.freedesktop.DBus.Error.InvalidObjectPath"});
}

bool isLocked(const QDBusMessage& reply)
{
    return isError(reply, {"org.freedesktop.Secret.Error.IsLocked"});
}

// A collection that is not there, in each service's words.
bool isMissingObject(const QDBusMessage& reply)
{
    return isError(reply, {"org.freedesktop.Secret.Error.NoSuchObject", "org.freedesktop.DBus.Error.UnknownMethod",
                           "org.freedesktop.DBus.Error.UnknownObject"});
}

namespace Crypto = KestraneKeychain::SecretServiceCrypto;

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

// Waits for a prompt the service asked for (an unlock, a confirmation, a new
// collection) to be answered, or for the service to go away or be replaced
// meanwhile (the client ends the wait then): the prompt was the old owner's,
// and no one will answer it.
class PromptWait final : public QObject {
    Q_OBJECT
public:
    using Answered = std::function<void(std::optional<KeychainOutcome> failure, const QDBusVariant& result)>;
    PromptWait(const QDBusObjectPath& prompt, KeychainOutcome dismissed, Answered answered, QObject* parent)
        : QObject(parent), m_prompt(prompt), m_dismissed(std::move(dismissed)), m_answered(std::move(answered))
    {
        QDBusConnection::sessionBus().connect(Bus::service, m_prompt.path(), Bus::promptInterface, QStringLiteral("Completed"),
                                              this, SLOT(completed(bool,QDBusVariant)));
    }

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
            answer(m_dismissed, {});
        else
            answer(std::nullopt, result);
    }

private:
    QDBusObjectPath m_prompt;
    KeychainOutcome m_dismissed;
    Answered m_answered;
};

// How long a request whose service went away waits for another to take the
// name (gnome-keyring started with --replace has the old daemon quit first)
// before it is tried once more, most likely to hear there is none.
constexpr int replacementWaitMilliseconds = 10000;

// The requests of one thread, answered on that thread; its one encrypted
// session is opened with the first request that needs it and kept while the
// same service owns the name.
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
        // A session belongs to the service that opened it, and so do its
        // prompts: a restarted daemon, or another one taking the name, never
        // knows them.
        auto* owner = new QDBusServiceWatcher(Bus::service, QDBusConnection::sessionBus(),
                                              QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) { ownerChanged(newOwner); });
        m_replacementWait.setSingleShot(true);
        m_replacementWait.setInterval(replacementWaitMilliseconds);
        connect(&m_replacementWait, &QTimer::timeout, this, [this] { runWaitingForOwner(); });
    }

    void run(KeychainRequest request, const QString& service, const QString& key, const QString& label, QByteArray data,
             const Finish& finish)
    {
        if (!QDBusConnection::sessionBus().isConnected()) {
            Crypto::wipe(data);
            finish(failure(KeychainEngineError::noBackendAvailable, QStringLiteral("There is no D-Bus session bus")));
            return;
        }
        auto item = std::make_shared<const RequestItem>(service, key, label.isEmpty() ? service : label, std::move(data));
        attemptRequest(request, item, true, finish);
    }

private:
    struct Session {
        QDBusObjectPath path;
        Crypto::SessionKey key;
    };
    using SessionReady = std::function<void(const std::optional<KeychainOutcome>& failure, const Session& session)>;
    using Answered = std::function<void(const QDBusMessage& reply)>;

    // The item a request is about, and the secret of a write, wiped once the
    // request ended (a read's and a removal's is empty).
    struct RequestItem {
        QString service;
        QString key;
        QString label;
        QByteArray data;
        ~RequestItem() { Crypto::wipe(data); }
    };

    // One try of a request. One that ends with no service, the name's owner
    // having changed meanwhile (during its prompt, say, which no one will
    // answer now), is tried once more with the service that took the name,
    // or once none did in time. Replaced again during that second try, it
    // says so.
    void attemptRequest(KeychainRequest request, const std::shared_ptr<const RequestItem>& item, bool mayFollow, const Finish& finish)
    {
        const quint64 owner = m_ownerChanges;
        const Finish ended([=, this](KeychainOutcome outcome) {
            if (outcome.error != KeychainEngineError::noBackendAvailable || owner == m_ownerChanges)
                finish(std::move(outcome));
            else if (mayFollow)
                whenOwned([=, this] { attemptRequest(request, item, false, finish); });
            else if (!m_owner.isEmpty())
                finish(::failure(KeychainEngineError::other,
                                 QStringLiteral("The keyring was replaced while it was asking you. Try again.")));
            else
                finish(std::move(outcome));
        });
        switch (request) {
        case KeychainRequest::read: read(item->service, item->key, true, ended); break;
        case KeychainRequest::write: write(item, Bus::defaultCollectionPath, WriteAttempt{}, ended); break;
        case KeychainRequest::remove: remove(item->service, item->key, ended); break;
        }
    }

    void ownerChanged(const QString& newOwner)
    {
        ++m_ownerChanges;
        m_owner = newOwner;
        forgetSession();
        for (PromptWait* wait : findChildren<PromptWait*>(Qt::FindDirectChildrenOnly))
            wait->answer(failure(KeychainEngineError::noBackendAvailable,
                                 QStringLiteral("The Secret Service went away or was replaced during a prompt")),
                         {});
        if (!newOwner.isEmpty())
            runWaitingForOwner();
    }

    // Runs `ready` once a service owns the name, or once none took it in time.
    void whenOwned(std::function<void()> ready)
    {
        if (!m_owner.isEmpty()) {
            ready();
            return;
        }
        m_waitingForOwner.push_back(std::move(ready));
        if (!m_replacementWait.isActive())
            m_replacementWait.start();
    }

    void runWaitingForOwner()
    {
        m_replacementWait.stop();
        for (const std::function<void()>& ready : std::exchange(m_waitingForOwner, {}))
            ready();
    }
    // What a write may still try once each after a refusal.
    struct WriteAttempt {
        bool reopen = true;
        bool unlock = true;
        bool create = true;
    };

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
        auto sessionOpened = [this](const std::optional<KeychainOutcome>& failure, const Session& session) {
            for (const SessionReady& waiting : std::exchange(m_waitingForSession, {}))
                waiting(failure, session);
        };
        if (!Crypto::ready()) {
            sessionOpened(failure(KeychainEngineError::other, QStringLiteral("libgcrypt could not be initialised")), {});
            return;
        }
        auto exchange = std::make_shared<Crypto::KeyExchange>(Crypto::keyExchange());
        const quint64 owner = m_ownerChanges;
        call(Bus::servicePath, Bus::serviceInterface, QStringLiteral("OpenSession"),
             {Bus::algorithm, QVariant::fromValue(QDBusVariant(exchange->publicKey))},
             [this, exchange, sessionOpened, owner](const QDBusMessage& reply) {
                 if (reply.type() == QDBusMessage::ErrorMessage) {
                     const QDBusError error(reply);
                     if (error.type() == QDBusError::NotSupported)
                         sessionOpened(failure(KeychainEngineError::other,
                                               QStringLiteral("The Secret Service offers no encrypted session (%1): %2")
                                                   .arg(Bus::algorithm, error.message())),
                                       {});
                     else
                         sessionOpened(failureOf(error), {});
                     return;
                 }
                 const QList<QVariant> arguments = reply.arguments();
                 Crypto::SessionKey key =
                     arguments.size() == 2
                         ? Crypto::sessionKey(*exchange, qdbus_cast<QDBusVariant>(arguments.at(0)).variant().toByteArray())
                         : Crypto::SessionKey{};
                 if (!key) {
                     sessionOpened(failure(KeychainEngineError::other,
                                           QStringLiteral("The Secret Service answered the key exchange with no usable key")),
                                   {});
                     return;
                 }
                 const Session session{qdbus_cast<QDBusObjectPath>(arguments.at(1)), std::move(key)};
                 // Opened with a service that has since left: its requests
                 // meet the new one's refusal and open a session again.
                 if (owner == m_ownerChanges)
                     m_session = session;
                 sessionOpened(std::nullopt, session);
             });
    }

    // The answer to a call that may need a prompt ("/" when it does not); the
    // prompt's result goes to `answered`, `dismissed` when the user said no.
    void afterPrompt(const QDBusObjectPath& prompt, KeychainOutcome dismissed, PromptWait::Answered answered)
    {
        if (prompt.path() == Bus::noPrompt || prompt.path().isEmpty()) {
            answered(std::nullopt, {});
            return;
        }
        const QPointer<PromptWait> wait = new PromptWait(prompt, std::move(dismissed), std::move(answered), this);
        // The wait may have ended (and gone) before this call's answer comes.
        call(prompt.path(), Bus::promptInterface, QStringLiteral("Prompt"), {QString()}, [wait](const QDBusMessage& reply) {
            if (wait && reply.type() == QDBusMessage::ErrorMessage)
                wait->answer(failureOf(QDBusError(reply)), {});
        });
    }

    // Unlocks `items`; `unlocked` gets those the service unlocked. A keyring
    // left locked, whether its prompt was dismissed or no one could be asked,
    // is `locked`.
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
                             failure(KeychainEngineError::locked, QStringLiteral("The keyring stayed locked: its unlock prompt was dismissed")),
                             [done, unlocked](std::optional<KeychainOutcome> failure, const QDBusVariant& result) {
                                 const ObjectPaths now = failure ? ObjectPaths{} : done + qdbus_cast<ObjectPaths>(result.variant());
                                 if (!failure && now.isEmpty())
                                     failure = ::failure(KeychainEngineError::locked, QStringLiteral("The keyring stayed locked"));
                                 unlocked(std::move(failure), now);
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
        readOfType(service, key, Stored::plainType, mayReopen, finish);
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
                    if (!outcome)
                        read(service, key, false, finish);
                    else
                        finish(std::move(*outcome));
                }, mayReopen);
            };
            if (!unlocked.isEmpty()) {
                readItem(unlocked.first());
                return;
            }
            unlock(locked, [=](std::optional<KeychainOutcome> failure, ObjectPaths nowUnlocked) {
                if (failure)
                    finish(*failure);
                else
                    readItem(nowUnlocked.first());
            });
        });
    }

    // The secret of `item`; none when the session was lost and may be
    // reopened (it is forgotten then).
    void readSecret(const QDBusObjectPath& item, bool base64, std::function<void(std::optional<KeychainOutcome>)> read,
                    bool mayReopen)
    {
        withSession([=, this](const std::optional<KeychainOutcome>& failure, const Session& session) {
            if (failure) {
                read(*failure);
                return;
            }
            call(item.path(), Bus::itemInterface, QStringLiteral("GetSecret"), {QVariant::fromValue(session.path)},
                 [=, this](const QDBusMessage& reply) {
                     if (isStaleSession(reply) && mayReopen) {
                         forgetSession(session);
                         read(std::nullopt);
                         return;
                     }
                     if (reply.type() == QDBusMessage::ErrorMessage) {
                         read(failureOf(QDBusError(reply)));
                         return;
                     }
                     const WireSecret secret = qdbus_cast<WireSecret>(reply.arguments().value(0));
                     std::optional<QByteArray> stored = Crypto::decrypt(*session.key, secret.parameters, secret.value);
                     if (!stored) {
                         read(::failure(KeychainEngineError::other,
                                        QStringLiteral("The Secret Service sent a secret that could not be decrypted")));
                         return;
                     }
                     if (!base64) {
                         read(KeychainOutcome{KeychainEngineError::none, {}, std::move(*stored)});
                         return;
                     }
                     QByteArray decoded = QByteArray::fromBase64(*stored);
                     Crypto::wipe(*stored);
                     read(KeychainOutcome{KeychainEngineError::none, {}, std::move(decoded)});
                 });
        });
    }

    void write(const std::shared_ptr<const RequestItem>& item, const QString& collection, WriteAttempt attempt,
               const Finish& finish)
    {
        withSession([=, this](const std::optional<KeychainOutcome>& failure, const Session& session) {
            if (failure) {
                finish(*failure);
                return;
            }
            std::optional<Crypto::Sealed> sealed = Crypto::encrypt(*session.key, item->data.toBase64());
            if (!sealed) {
                finish(::failure(KeychainEngineError::other, QStringLiteral("The secret could not be encrypted")));
                return;
            }
            const QVariantMap properties{
                {QStringLiteral("org.freedesktop.Secret.Item.Label"), item->label},
                {QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
                 QVariant::fromValue(Stored::written(item->service, item->key))},
            };
            const WireSecret secret{session.path, sealed->iv, sealed->value, Stored::contentType};
            call(collection, Bus::collectionInterface, QStringLiteral("CreateItem"), {properties, QVariant::fromValue(secret), true},
                 [=, this](const QDBusMessage& reply) { written(item, collection, attempt, session, reply, finish); });
        });
    }

    void written(const std::shared_ptr<const RequestItem>& item, const QString& collection, WriteAttempt attempt,
                 const Session& session, const QDBusMessage& reply, const Finish& finish)
    {
        if (isMissingObject(reply) && collection == Bus::defaultCollectionPath) {
            // Either there is no default collection (a keyring never set up,
            // a wallet not made yet), or the service did not know the session.
            withDefaultCollection([=, this](std::optional<KeychainOutcome> failure, const QString& existing) {
                if (failure)
                    finish(*failure);
                else if (!existing.isEmpty() && attempt.reopen)
                    reopenAndWrite(item, collection, attempt, session, finish);
                else if (existing.isEmpty() && attempt.create)
                    createDefaultCollection(item, attempt, finish);
                else
                    finish(failureOf(QDBusError(reply)));
            });
            return;
        }
        if (isStaleSession(reply) && attempt.reopen) {
            reopenAndWrite(item, collection, attempt, session, finish);
            return;
        }
        if (isLocked(reply) && attempt.unlock) {
            unlockCollection(collection, [=, this](std::optional<KeychainOutcome> failure) {
                WriteAttempt next = attempt;
                next.unlock = false;
                if (failure)
                    finish(*failure);
                else
                    write(item, collection, next, finish);
            });
            return;
        }
        if (reply.type() == QDBusMessage::ErrorMessage) {
            finish(failureOf(QDBusError(reply)));
            return;
        }
        afterPrompt(qdbus_cast<QDBusObjectPath>(reply.arguments().value(1)),
                    ::failure(KeychainEngineError::accessDeniedByUser, QStringLiteral("The prompt was dismissed")),
                    [finish](std::optional<KeychainOutcome> failure, const QDBusVariant&) {
                        finish(failure.value_or(KeychainOutcome{}));
                    });
    }

    void reopenAndWrite(const std::shared_ptr<const RequestItem>& item, const QString& collection, WriteAttempt attempt,
                        const Session& session, const Finish& finish)
    {
        forgetSession(session);
        attempt.reopen = false;
        write(item, collection, attempt, finish);
    }

    // The default collection's own path, or empty when there is none.
    void withDefaultCollection(std::function<void(std::optional<KeychainOutcome>, const QString&)> found)
    {
        call(Bus::servicePath, Bus::serviceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")},
             [found](const QDBusMessage& reply) {
                 if (reply.type() == QDBusMessage::ErrorMessage) {
                     found(failureOf(QDBusError(reply)), {});
                     return;
                 }
                 const QString path = qdbus_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
                 found(std::nullopt, path == Bus::noPrompt ? QString() : path);
             });
    }

    // Makes the default collection, as the desktop's own clients do: the
    // service asks the user (for the new keyring's password, say), and the
    // item goes into what was made.
    void createDefaultCollection(const std::shared_ptr<const RequestItem>& item, WriteAttempt attempt, const Finish& finish)
    {
        const QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Collection.Label"), Stored::defaultCollectionLabel}};
        call(Bus::servicePath, Bus::serviceInterface, QStringLiteral("CreateCollection"), {properties, QStringLiteral("default")},
             [=, this](const QDBusMessage& reply) {
                 if (reply.type() == QDBusMessage::ErrorMessage) {
                     finish(failureOf(QDBusError(reply)));
                     return;
                 }
                 const QList<QVariant> arguments = reply.arguments();
                 WriteAttempt next = attempt;
                 next.create = false;
                 const QString made = qdbus_cast<QDBusObjectPath>(arguments.value(0)).path();
                 if (!made.isEmpty() && made != Bus::noPrompt) {
                     write(item, made, next, finish);
                     return;
                 }
                 afterPrompt(qdbus_cast<QDBusObjectPath>(arguments.value(1)),
                             ::failure(KeychainEngineError::accessDeniedByUser,
                                       QStringLiteral("No keyring was created: its prompt was dismissed")),
                             [=, this](std::optional<KeychainOutcome> failure, const QDBusVariant& result) {
                                 const QString created = qdbus_cast<QDBusObjectPath>(result.variant()).path();
                                 if (failure)
                                     finish(*failure);
                                 else
                                     write(item, created.isEmpty() || created == Bus::noPrompt ? Bus::defaultCollectionPath : created,
                                           next, finish);
                             });
             });
    }

    void unlockCollection(const QString& collection, std::function<void(std::optional<KeychainOutcome>)> unlocked)
    {
        auto unlockPath = [this, unlocked](const QString& path) {
            unlock({QDBusObjectPath(path)},
                   [unlocked](std::optional<KeychainOutcome> failure, const ObjectPaths&) { unlocked(std::move(failure)); });
        };
        if (collection != Bus::defaultCollectionPath) {
            unlockPath(collection);
            return;
        }
        withDefaultCollection([unlocked, unlockPath](std::optional<KeychainOutcome> failure, const QString& path) {
            if (failure)
                unlocked(std::move(failure));
            else if (path.isEmpty())
                unlocked(::failure(KeychainEngineError::other, QStringLiteral("The keyring has no default collection")));
            else
                unlockPath(path);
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
                        ::failure(KeychainEngineError::accessDeniedByUser, QStringLiteral("The prompt was dismissed")),
                        [=, this](std::optional<KeychainOutcome> failure, const QDBusVariant&) {
                            if (failure)
                                finish(*failure);
                            else
                                deleteItems(items, finish);
                        });
        });
    }

    void forgetSession() { m_session.reset(); }
    // Only the session that was refused: another request may have opened a
    // new one meanwhile.
    void forgetSession(const Session& refused)
    {
        if (m_session && m_session->path == refused.path && m_session->key == refused.key)
            m_session.reset();
    }

    std::optional<Session> m_session;
    std::vector<SessionReady> m_waitingForSession;
    quint64 m_ownerChanges = 0;
    // The name's owner as last reported (known once it changed).
    QString m_owner;
    std::vector<std::function<void()>> m_waitingForOwner;
    QTimer m_replacementWait;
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
    void start(KeychainRequest request, const QString& service, const QString& key, const QString& label,
               QByteArray data, std::function<void(KeychainOutcome)> finished) override
    {
        SecretServiceClient& client = threadClient();
        // Started from the event loop, after the caller is ready for its end.
        QTimer::singleShot(0, &client, [&client, request, service, key, label, data = std::move(data),
                                        finish = Finish(std::move(finished))]() mutable {
            client.run(request, service, key, label, std::move(data), finish);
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
