/*
 * Answers D-Bus calls out of in-memory maps keyed by object path: collections, items, sessions and
 * prompts. Every incoming call enters through handleMessage, which picks a handler by path and
 * member; the handler looks the path up, then replies or refuses over the service's own
 * connection. Unlock of a locked collection and CreateCollection change nothing themselves: they
 * record a prompt, the client asks for it to be shown, and answerPrompt carries it out and emits
 * Completed. The test drives the same maps directly from its side, and has to call takeName before
 * clients can reach the service by its well-known name.
 */
#pragma once

// A Secret Service the test scripts, on the process's session bus, for what a
// real keyring daemon cannot be made to do headless: a collection that is
// locked or missing and the prompt that unlocks or creates it, answered or
// dismissed when the test says; a service that forgets its sessions or
// answers as KWallet does; one that is replaced by another. It speaks the
// encrypted session only, as the keychain module does. Header-only: the
// programs that use it link the keychain's interface and libgcrypt.
#include <KestraneKeychain/SecretServiceCrypto.h>
#include <KestraneKeychain/SecretServiceSecret.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QTest>
#include <QUuid>

#include <map>
#include <optional>

namespace KestraneTestSupport {

// One virtual object serves the whole path tree, so collections, items and prompts need no
// registration of their own when they appear. The containers have no locking; calls are delivered
// through the event loop, so the test must let it run for a client to get an answer.
class ScriptedSecretService final : public QDBusVirtualObject {
public:
    using Attributes = QMap<QString, QString>;
    using ObjectPaths = QList<QDBusObjectPath>;

    // Whose words it answers with where services differ.
    enum class Dialect { gnomeKeyring, kwallet };

    // `collection` is the path of the owning collection and decides whether the item counts as
    // locked. `secret` is kept decrypted, since each session has its own key and a reader may use
    // another session than the writer did.
    struct Item {
        QString collection;
        QString label;
        Attributes attributes;
        QByteArray secret;
    };

    // The random connection name gives each instance a bus connection of its own, so two services
    // can exist in one process and one can take the name from the other. Constructing does not
    // claim the service name.
    explicit ScriptedSecretService(Dialect dialect = Dialect::gnomeKeyring)
        : m_dialect(dialect)
        , m_connectionName(QStringLiteral("scripted-secret-service-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
        , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
    {
        // Qt can only marshal these custom types in messages once they are registered, so this
        // comes before the object can receive a call.
        qDBusRegisterMetaType<KestraneKeychain::SecretServiceSecret>();
        qDBusRegisterMetaType<Attributes>();
        m_connection.registerVirtualObject(servicePath(), this, QDBusConnection::SubPath);
    }
    ~ScriptedSecretService() override { leave(); }
    ScriptedSecretService(const ScriptedSecretService&) = delete;
    ScriptedSecretService& operator=(const ScriptedSecretService&) = delete;

    static QString serviceName() { return QStringLiteral("org.freedesktop.secrets"); }
    static QString servicePath() { return QStringLiteral("/org/freedesktop/secrets"); }

    // Takes the name, from whoever has it (who must allow that), and lets a
    // later service take it in turn.
    bool takeName()
    {
        // A valid reply only means that the bus answered; its value tells whether the name was
        // really obtained, so both are checked.
        const auto reply = m_connection.interface()->registerService(
            serviceName(), QDBusConnectionInterface::ReplaceExistingService, QDBusConnectionInterface::AllowReplacement);
        return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    }
    // Leaves the bus, as a daemon that exits: its name goes, and every call
    // it still held is answered by the bus.
    void leave()
    {
        // The destructor calls this again after a test has already done so; the second call must
        // do nothing.
        if (m_left)
            return;
        m_left = true;
        // The name goes now: the connection itself closes only with its last copy.
        m_connection.interface()->unregisterService(serviceName());
        // Takes the whole tree off the connection, so no further call is dispatched to this
        // object, which may be about to be destroyed.
        m_connection.unregisterObject(servicePath(), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(m_connectionName);
    }

    // A collection, the default one when `isDefault`.
    QString addCollection(const QString& label, bool locked, bool isDefault = true)
    {
        // One counter numbers collections, items, sessions and prompts, so no path is ever used
        // twice. In a new service the first collection ends in "/collection/c1", and an item then
        // added to it in "/collection/c1/i2".
        const QString path = servicePath() + QStringLiteral("/collection/c") + QString::number(++m_serial);
        m_collections[path] = Collection{label, locked};
        // A later default collection takes over the alias; the earlier one stays reachable by its
        // own path.
        if (isDefault)
            m_defaultCollection = path;
        return path;
    }
    QString defaultCollection() const { return m_defaultCollection; }
    // Empty for an unknown path, which keeps a missing collection apart from one whose label is an
    // empty string.
    std::optional<QString> collectionLabel(const QString& path) const
    {
        const auto found = m_collections.find(path);
        return found == m_collections.end() ? std::nullopt : std::optional(found->second.label);
    }
    // An unknown or empty path counts as not locked; Unlock relies on this when it is given an
    // object that belongs to no collection.
    bool isLocked(const QString& collection) const
    {
        const auto found = m_collections.find(collection);
        return found != m_collections.end() && found->second.locked;
    }
    // As the user does in the keyring's manager.
    void setLocked(const QString& collection, bool locked) { m_collections[collection].locked = locked; }

    // Neither checks the lock nor looks for an item with equal attributes, so a test can fill a
    // locked collection. The item's path lies below its collection's path, which is how
    // collectionOf finds the owner.
    QString addItem(const QString& collection, const QString& label, const Attributes& attributes, const QByteArray& secret)
    {
        const QString path = collection + QStringLiteral("/i") + QString::number(++m_serial);
        m_items[path] = Item{collection, label, attributes, secret};
        return path;
    }
    const std::map<QString, Item>& items() const { return m_items; }

    // Forgets every session, as a service restarted behind the same name.
    void forgetSessions() { m_sessions.clear(); }
    // Counts every session opened since construction. forgetSessions does not lower it, so a rise
    // afterwards shows that the client negotiated a new one.
    int sessionsOpened() const { return m_sessionsOpened; }

    // Whether Prompt calls are answered at once, or held until released.
    void holdPromptCalls(bool hold) { m_holdPromptCalls = hold; }
    // Every prompt shown from now on is answered as soon as it is shown:
    // dismissed or not; none leaves them to answerPrompt.
    void answerPromptsWhenShown(std::optional<bool> dismissed) { m_answerWhenShown = dismissed; }

    // Waits for the next prompt the client asked to be shown; its path.
    std::optional<QString> waitForShownPrompt()
    {
        // Waiting runs the event loop, and that is what lets the client's Prompt call arrive at
        // all. Gives up after 30 seconds.
        if (!QTest::qWaitFor([this] { return !m_shownPrompts.isEmpty(); }, 30000))
            return std::nullopt;
        // Hands out each shown prompt once, in the order they were shown.
        return m_shownPrompts.takeFirst();
    }
    // The user's answer to a shown prompt: what it asked is done unless
    // dismissed, and the client is told.
    void answerPrompt(const QString& prompt, bool dismissed)
    {
        // A prompt is answered at most once: its entry is removed below, so a second answer, or an
        // unknown path, has no effect.
        const auto found = m_prompts.find(prompt);
        if (found == m_prompts.end())
            return;
        // Copied because erasing the entry destroys what `found` points to.
        const Prompt asked = found->second;
        m_prompts.erase(found);
        QDBusVariant result;
        if (!dismissed) {
            if (asked.createsCollection) {
                // The new collection starts unlocked, and becomes the default only when the client
                // asked for the alias "default".
                const QString made = addCollection(asked.label, false, asked.alias == QLatin1String("default"));
                result = QDBusVariant(QVariant::fromValue(QDBusObjectPath(made)));
            } else {
                // The result names the objects as the client passed them, even where the lock
                // lifted is that of the collection around them. Objects that belong to no
                // collection are left out.
                ObjectPaths unlocked;
                for (const QDBusObjectPath& object : asked.objects) {
                    const QString collection = collectionOf(object.path());
                    if (!collection.isEmpty()) {
                        m_collections[collection].locked = false;
                        unlocked.append(object);
                    }
                }
                result = QDBusVariant(QVariant::fromValue(unlocked));
            }
        } else {
            // Completed carries a variant in either case, so a dismissed prompt sends an empty
            // string in it.
            result = QDBusVariant(QVariant(QString()));
        }
        // Sent from the prompt's own path, so a client can tell which of its prompts has ended.
        QDBusMessage completed = QDBusMessage::createSignal(prompt, promptInterface(), QStringLiteral("Completed"));
        // The extra wrapping makes the second argument a D-Bus variant; without it the bare path
        // or list would be sent and the signal's signature would differ.
        completed << dismissed << QVariant::fromValue(result);
        m_connection.send(completed);
    }
    // Answers a held Prompt call: with an error when `error` names one.
    void releasePromptCall(const QString& prompt, const QString& error = {})
    {
        // Independent of answerPrompt: a test can let Completed go out before the Prompt call
        // itself has its reply.
        const auto found = m_heldPromptCalls.find(prompt);
        if (found == m_heldPromptCalls.end())
            return;
        const QDBusMessage call = found->second;
        m_heldPromptCalls.erase(found);
        m_connection.send(error.isEmpty() ? call.createReply() : call.createErrorReply(error, QStringLiteral("Scripted")));
    }

    QString introspect(const QString&) const override { return {}; }

    // Returning true tells Qt that the message was handled. Every branch does so, refusals
    // included, because each reply or error is sent by hand, at once or later.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QString path = message.path();
        const QString member = message.member();
        if (path == servicePath())
            return serviceCall(message, member);
        if (path.startsWith(servicePath() + QStringLiteral("/prompt/")) && member == QLatin1String("Prompt")) {
            // Recorded before the reply is decided, so waitForShownPrompt also sees prompts whose
            // call is being held.
            m_shownPrompts.append(path);
            if (m_holdPromptCalls) {
                // Tells Qt that the reply comes later. The copy of the message is kept under the
                // prompt's path for releasePromptCall to build that reply from.
                message.setDelayedReply(true);
                m_heldPromptCalls[path] = message;
            } else {
                m_connection.send(message.createReply());
            }
            if (m_answerWhenShown) {
                // Taken off the list again so that waitForShownPrompt does not hand out a prompt
                // that is already answered. Unless the call is held, its reply has gone out before
                // Completed does.
                m_shownPrompts.removeAll(path);
                answerPrompt(path, *m_answerWhenShown);
            }
            return true;
        }
        // These members act on the object at the message's path: a collection for CreateItem, an
        // item for the other two.
        if (member == QLatin1String("CreateItem"))
            return createItem(message);
        if (member == QLatin1String("GetSecret"))
            return getSecret(message);
        if (member == QLatin1String("Delete"))
            return deleteItem(message);
        // Covers what is not scripted, such as Close on a session or Dismiss on a prompt.
        return refuse(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
    }

private:
    struct Collection {
        QString label;
        bool locked = false;
    };
    // `createsCollection` decides which fields count: `label` and `alias` when creating a
    // collection, `objects` when unlocking.
    struct Prompt {
        bool createsCollection = false;
        QString label;
        QString alias;
        ObjectPaths objects;
    };

    static QString promptInterface() { return QStringLiteral("org.freedesktop.Secret.Prompt"); }

    // Returns true, meaning handled, so that handlers can end with `return refuse(...)`; answer
    // works the same way.
    bool refuse(const QDBusMessage& message, const QString& error)
    {
        m_connection.send(message.createErrorReply(error, QStringLiteral("Refused by the scripted service")));
        return true;
    }
    bool answer(const QDBusMessage& message, const QList<QVariant>& arguments)
    {
        m_connection.send(message.createReply(arguments));
        return true;
    }

    // Only records what is asked; nothing is shown until the client calls Prompt on the returned
    // path.
    QString newPrompt(Prompt prompt)
    {
        const QString path = servicePath() + QStringLiteral("/prompt/p") + QString::number(++m_serial);
        m_prompts[path] = std::move(prompt);
        return path;
    }

    // The collection an object is, or is in (through the default alias too).
    QString collectionOf(const QString& object) const
    {
        // Empty when the alias is used but no default collection is set.
        const QString alias = servicePath() + QStringLiteral("/aliases/default");
        if (object == alias || object.startsWith(alias + QLatin1Char('/')))
            return m_defaultCollection;
        // The added slash keeps similar numbers apart: "/collection/c10/i11" begins with
        // "/collection/c1" but not with "/collection/c1/", so it is not taken for an item of c1.
        for (const auto& [path, collection] : m_collections)
            if (object == path || object.startsWith(path + QLatin1Char('/')))
                return path;
        return {};
    }

    // The pointer leads into the map and stays good while other items come and go, but not once
    // this item is erased.
    const Item* itemAt(const QString& path) const
    {
        const auto found = m_items.find(path);
        return found == m_items.end() ? nullptr : &found->second;
    }

    bool serviceCall(const QDBusMessage& message, const QString& member)
    {
        const QList<QVariant> arguments = message.arguments();
        if (member == QLatin1String("OpenSession")) {
            if (arguments.value(0).toString() != QLatin1String("dh-ietf1024-sha256-aes128-cbc-pkcs7"))
                return refuse(message, QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
            namespace Crypto = KestraneKeychain::SecretServiceCrypto;
            if (!Crypto::ready())
                return refuse(message, QStringLiteral("org.freedesktop.DBus.Error.Failed"));
            // The client's public key arrives as a variant in the second argument. The service's
            // own public key goes back in the reply, so that the client can derive the same
            // session key.
            const Crypto::KeyExchange exchange = Crypto::keyExchange();
            Crypto::SessionKey key =
                Crypto::sessionKey(exchange, qdbus_cast<QDBusVariant>(arguments.value(1)).variant().toByteArray());
            if (!key)
                return refuse(message, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
            const QString session = servicePath() + QStringLiteral("/session/s") + QString::number(++m_serial);
            // Stored, and counted below, only once a key exists, so a failed negotiation leaves no
            // session behind.
            m_sessions[session] = std::move(key);
            ++m_sessionsOpened;
            return answer(message, {QVariant::fromValue(QDBusVariant(exchange.publicKey)), QVariant::fromValue(QDBusObjectPath(session))});
        }
        if (member == QLatin1String("SearchItems")) {
            const Attributes wanted = qdbus_cast<Attributes>(arguments.value(0));
            ObjectPaths unlocked;
            ObjectPaths locked;
            for (const auto& [path, item] : m_items) {
                // Every wanted attribute must be there with its value; extra ones on the item do
                // not matter, and an empty search matches every item. The contains check is needed
                // because value() gives an empty string for a missing key, so a search for an
                // empty value would otherwise match items without that attribute.
                bool matches = true;
                for (auto one = wanted.begin(); one != wanted.end(); ++one)
                    matches = matches && item.attributes.value(one.key()) == one.value() && item.attributes.contains(one.key());
                if (matches)
                    (isLocked(item.collection) ? locked : unlocked).append(QDBusObjectPath(path));
            }
            return answer(message, {QVariant::fromValue(unlocked), QVariant::fromValue(locked)});
        }
        if (member == QLatin1String("ReadAlias")) {
            const QString alias = arguments.value(0).toString();
            // "/" is the protocol's way of saying "no object". Aliases other than "default" are
            // answered like a missing one.
            const QString path = alias == QLatin1String("default") && !m_defaultCollection.isEmpty() ? m_defaultCollection
                                                                                                   : QStringLiteral("/");
            return answer(message, {QVariant::fromValue(QDBusObjectPath(path))});
        }
        if (member == QLatin1String("Unlock")) {
            const ObjectPaths objects = qdbus_cast<ObjectPaths>(arguments.value(0));
            ObjectPaths open;
            bool anyLocked = false;
            // All or nothing: with c1 open and c2 locked, the reply lists no object as open and
            // the prompt covers both, so c1 comes back only in the Completed result.
            for (const QDBusObjectPath& object : objects) {
                if (isLocked(collectionOf(object.path())))
                    anyLocked = true;
                else
                    open.append(object);
            }
            // The prompt path "/" tells the client that there is nothing to wait for.
            if (!anyLocked)
                return answer(message, {QVariant::fromValue(open), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
            const QString prompt = newPrompt(Prompt{false, {}, {}, objects});
            return answer(message, {QVariant::fromValue(ObjectPaths{}), QVariant::fromValue(QDBusObjectPath(prompt))});
        }
        if (member == QLatin1String("CreateCollection")) {
            const QVariantMap properties = qdbus_cast<QVariantMap>(arguments.value(0));
            // Nothing is created yet, hence "/" as the collection; its real path arrives in the
            // prompt's Completed signal.
            const QString prompt = newPrompt(
                Prompt{true, properties.value(QStringLiteral("org.freedesktop.Secret.Collection.Label")).toString(),
                       arguments.value(1).toString(), {}});
            return answer(message, {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))), QVariant::fromValue(QDBusObjectPath(prompt))});
        }
        return refuse(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
    }

    // A session it does not know, in this service's words.
    bool refuseSession(const QDBusMessage& message, bool creating)
    {
        if (m_dialect == Dialect::gnomeKeyring)
            return refuse(message, QStringLiteral("org.freedesktop.Secret.Error.NoSession"));
        // In this dialect the error depends on whether the client was storing or reading, so its
        // recovery must recognise both.
        return refuse(message, creating ? QStringLiteral("org.freedesktop.DBus.Error.InvalidObjectPath")
                                        : QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
    }

    bool createItem(const QDBusMessage& message)
    {
        const QString collection = collectionOf(message.path());
        if (collection.isEmpty())
            return refuse(message, m_dialect == Dialect::gnomeKeyring ? QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")
                                                                      : QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
        // Checked before the session, so a locked collection gives IsLocked even when the session
        // is forgotten too. getSecret checks them the other way round and reports the session
        // first.
        if (isLocked(collection))
            return refuse(message, QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
        const QList<QVariant> arguments = message.arguments();
        const auto secret = qdbus_cast<KestraneKeychain::SecretServiceSecret>(arguments.value(1));
        const auto session = m_sessions.find(secret.session.path());
        if (session == m_sessions.end())
            return refuseSession(message, true);
        namespace Crypto = KestraneKeychain::SecretServiceCrypto;
        // The value was sealed with the session's key; if it cannot be opened, nothing is stored.
        std::optional<QByteArray> plain = Crypto::decrypt(*session->second, secret.parameters, secret.value);
        if (!plain)
            return refuse(message, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        const QVariantMap properties = qdbus_cast<QVariantMap>(arguments.value(0));
        const QString label = properties.value(QStringLiteral("org.freedesktop.Secret.Item.Label")).toString();
        const Attributes attributes = qdbus_cast<Attributes>(properties.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes")));
        QString path;
        // The third argument asks to replace. Only an item of the same collection with exactly
        // equal attributes is overwritten and keeps its path; one with an attribute more or less
        // is left alone and a new item is added. Should several be equal, each is updated and the
        // last path in map order is returned.
        if (arguments.value(2).toBool()) {
            for (auto& [existing, item] : m_items)
                if (item.collection == collection && item.attributes == attributes) {
                    item.label = label;
                    item.secret = *plain;
                    path = existing;
                }
        }
        if (path.isEmpty())
            path = addItem(collection, label, attributes, *plain);
        return answer(message, {QVariant::fromValue(QDBusObjectPath(path)), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
    }

    bool getSecret(const QDBusMessage& message)
    {
        const Item* item = itemAt(message.path());
        if (!item)
            return refuse(message, QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"));
        const auto session = m_sessions.find(qdbus_cast<QDBusObjectPath>(message.arguments().value(0)).path());
        if (session == m_sessions.end())
            return refuseSession(message, false);
        if (isLocked(item->collection))
            return refuse(message, QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
        namespace Crypto = KestraneKeychain::SecretServiceCrypto;
        // Sealed anew for the session named in this call, which need not be the one the secret was
        // stored through.
        const std::optional<Crypto::Sealed> sealed = Crypto::encrypt(*session->second, item->secret);
        if (!sealed)
            return refuse(message, QStringLiteral("org.freedesktop.DBus.Error.Failed"));
        // Names the session so that the client knows which key opens the value. The content type
        // is fixed, as the one given on storing is not kept.
        const KestraneKeychain::SecretServiceSecret secret{QDBusObjectPath(session->first), sealed->iv, sealed->value,
                                                           QStringLiteral("text/plain")};
        return answer(message, {QVariant::fromValue(secret)});
    }

    bool deleteItem(const QDBusMessage& message)
    {
        const auto found = m_items.find(message.path());
        if (found == m_items.end())
            return refuse(message, QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"));
        // A locked collection gives an error here, not a prompt to unlock it.
        if (isLocked(found->second.collection))
            return refuse(message, QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
        m_items.erase(found);
        return answer(message, {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
    }

    Dialect m_dialect;
    // Must stay declared before m_connection, whose initialiser uses it: members are initialised
    // in the order of declaration.
    QString m_connectionName;
    QDBusConnection m_connection;
    bool m_left = false;
    int m_serial = 0;
    std::map<QString, Collection> m_collections;
    // A key of m_collections, or empty while there is no default collection.
    QString m_defaultCollection;
    std::map<QString, Item> m_items;
    std::map<QString, KestraneKeychain::SecretServiceCrypto::SessionKey> m_sessions;
    int m_sessionsOpened = 0;
    // Prompts not yet answered, shown or not; answerPrompt removes them.
    std::map<QString, Prompt> m_prompts;
    QStringList m_shownPrompts;
    // Read when a Prompt call arrives; switching it off does not release calls already held.
    bool m_holdPromptCalls = false;
    // Three states: empty leaves prompts to the test, true dismisses them, false accepts them.
    std::optional<bool> m_answerWhenShown;
    std::map<QString, QDBusMessage> m_heldPromptCalls;
};

} // namespace KestraneTestSupport
