#include <KestraneKeychain/KeychainEngine.h>
#include <KestraneKeychain/SecretServiceCrypto.h>
#include <KestraneKeychain/SecretServiceSecret.h>

#include <KestraneTestSupport/LoadedLibraries.h>
#include <KestraneTestSupport/MaskedSecret.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

using KestraneKeychain::KeychainEngineError;
using KestraneKeychain::KeychainOutcome;
using KestraneKeychain::KeychainRequest;

bool keychainEngineLoads()
{
    if (KestraneKeychain::keychainEngine())
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(KestraneKeychain::keychainEngineUnavailableReason()));
    return false;
}

KeychainOutcome keychainEngineRun(KeychainRequest request, const QString& service, const QString& key,
                                  const QByteArray& data = {}, const QString& label = {});

// The keychain module costs a start that reads no secret nothing: it is loaded
// with the first request, and a request brings none of what a Secret Service
// client library of the GLib stack would (the library, its GDBus worker
// thread; this program links GIO itself). Run in a fresh process of this
// program (death tests re-run it with this test alone), so no earlier test
// loaded it.
TEST(KeychainEngine, TheKeychainLibraryIsLoadedWithTheFirstUseOnly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(KestraneTestSupport::exitWhetherLoadedByFirstUse("libKestraneKeychainEngine", [] {
                    if (!keychainEngineLoads())
                        return false;
                    const QString service = QStringLiteral("com.kestrane.test.loading.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
                    const bool answered = keychainEngineRun(KeychainRequest::read, service, QStringLiteral("session")).error
                        == KeychainEngineError::entryNotFound;
                    return answered && !KestraneTestSupport::isLoadedLibrary("libsecret")
                        && !KestraneTestSupport::hasThreadNamed("gdbus");
                }),
                ::testing::ExitedWithCode(0), "before=0 after=1 used=1\n");
}

KeychainOutcome keychainEngineRun(KeychainRequest request, const QString& service, const QString& key,
                                  const QByteArray& data, const QString& label)
{
    std::optional<KeychainOutcome> ended;
    KestraneKeychain::keychainEngine()->start(request, service, key, label, data,
                                              [&ended](KeychainOutcome outcome) { ended = std::move(outcome); });
    // Never inside the call: the request starts from the event loop.
    EXPECT_FALSE(ended);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 30000));
    return ended.value_or(KeychainOutcome{KeychainEngineError::other, QStringLiteral("no answer"), {}});
}

// Writes, reads back, removes and misses a secret in the session's Secret
// Service, bytes kept exactly (a zero byte and bytes that are not UTF-8).
TEST(KeychainEngine, KeepsReadsAndRemovesASecret)
{
    ASSERT_NE(KestraneKeychain::keychainEngine(), nullptr) << qPrintable(KestraneKeychain::keychainEngineUnavailableReason());
    const QString service = QStringLiteral("com.kestrane.test.keychain-engine.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray secret("s\0e\xff\xfe" "cret", 9);

    EXPECT_EQ(keychainEngineRun(KeychainRequest::read, service, QStringLiteral("session")).error,
              KeychainEngineError::entryNotFound);
    const KeychainOutcome written = keychainEngineRun(KeychainRequest::write, service, QStringLiteral("session"), secret);
    ASSERT_EQ(written.error, KeychainEngineError::none) << qPrintable(written.message);
    const KeychainOutcome read = keychainEngineRun(KeychainRequest::read, service, QStringLiteral("session"));
    ASSERT_EQ(read.error, KeychainEngineError::none) << qPrintable(read.message);
    EXPECT_EQ(read.data, secret);
    EXPECT_TRUE(read.message.isEmpty());
    EXPECT_EQ(keychainEngineRun(KeychainRequest::remove, service, QStringLiteral("session")).error,
              KeychainEngineError::none);
    const KeychainOutcome missing = keychainEngineRun(KeychainRequest::read, service, QStringLiteral("session"));
    EXPECT_EQ(missing.error, KeychainEngineError::entryNotFound);
    EXPECT_FALSE(missing.message.isEmpty());
    EXPECT_TRUE(missing.data.isEmpty());
}

// Neither the secret a write was handed nor the base64 text it is stored as
// stays in the process once the request ended (a session is most of a
// token): the engine wipes its copies, the only ones when the caller handed
// the secret over. What a read found is the caller's, which wipes it (here
// the test); nothing else of it is left either. Looked for in the process's
// own memory.
TEST(KeychainEngine, LeavesNoCopyOfTheSecretsItWroteOrRead)
{
    namespace Crypto = KestraneKeychain::SecretServiceCrypto;
    ASSERT_NE(KestraneKeychain::keychainEngine(), nullptr) << qPrintable(KestraneKeychain::keychainEngineUnavailableReason());
    const QString service = QStringLiteral("com.kestrane.test.keychain-engine.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Of a session's size, so a freed copy is not soon handed out again.
    const KestraneTestSupport::MaskedSecret secret(3000);
    const KestraneTestSupport::MaskedSecret text = secret.base64();
    {
        QByteArray shown = secret.reveal();
        EXPECT_TRUE(secret.isInProcessMemory()) << "the search finds a copy that is there";
        Crypto::wipe(shown);
    }
    ASSERT_FALSE(secret.isInProcessMemory());

    std::optional<KeychainOutcome> ended;
    KestraneKeychain::keychainEngine()->start(KeychainRequest::write, service, QStringLiteral("session"), {}, secret.reveal(),
                                              [&ended](KeychainOutcome outcome) { ended = std::move(outcome); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 30000));
    ASSERT_EQ(ended->error, KeychainEngineError::none) << qPrintable(ended->message);
    ended.reset();
    KestraneKeychain::keychainEngine()->start(KeychainRequest::read, service, QStringLiteral("session"), {}, {},
                                              [&ended](KeychainOutcome outcome) { ended = std::move(outcome); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 30000));
    ASSERT_EQ(ended->error, KeychainEngineError::none) << qPrintable(ended->message);
    QByteArray found = std::move(ended->data);
    ended.reset();
    EXPECT_TRUE(secret.matches(found));
    Crypto::wipe(found);
    EXPECT_EQ(keychainEngineRun(KeychainRequest::remove, service, QStringLiteral("session")).error, KeychainEngineError::none);
    // What the requests left to be deleted goes first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(secret.isInProcessMemory());
    EXPECT_FALSE(text.isInProcessMemory());
}

// Both sides of the key exchange derive one key: HKDF-SHA256 over the shared
// secret left-padded to the prime's 128 bytes, also when the secret starts
// with a zero byte (one exchange in 256), which a service that does not pad
// gets wrong. Checked against HKDF computed here by other means.
TEST(KeychainEngine, SessionKeysFollowHkdfOverThePaddedSharedSecret)
{
    namespace Crypto = KestraneKeychain::SecretServiceCrypto;
    ASSERT_TRUE(Crypto::ready());
    bool foundLeadingZero = false;
    for (int attempt = 0; attempt < 4000 && !foundLeadingZero; ++attempt) {
        const Crypto::KeyExchange ours = Crypto::keyExchange();
        const Crypto::KeyExchange theirs = Crypto::keyExchange();
        gcry_mpi_t scanned = nullptr;
        ASSERT_EQ(gcry_mpi_scan(&scanned, GCRYMPI_FMT_USG, theirs.publicKey.constData(), size_t(theirs.publicKey.size()), nullptr), 0);
        const Crypto::Mpi peer(scanned);
        const Crypto::Mpi shared(gcry_mpi_new(0));
        gcry_mpi_powm(shared.get(), peer.get(), ours.privateKey.get(), Crypto::prime().get());
        QByteArray sharedBytes(Crypto::primeBytes, '\0');
        ASSERT_TRUE(Crypto::printPadded(shared.get(), reinterpret_cast<unsigned char*>(sharedBytes.data())));
        foundLeadingZero = sharedBytes.front() == '\0';
        if (!foundLeadingZero && attempt > 0)
            continue;
        const QByteArray expected = QMessageAuthenticationCode::hash(
            QByteArray(1, '\x01'),
            QMessageAuthenticationCode::hash(sharedBytes, QByteArray(32, '\0'), QCryptographicHash::Sha256),
            QCryptographicHash::Sha256).left(Crypto::keyBytes);
        const Crypto::SessionKey ourKey = Crypto::sessionKey(ours, theirs.publicKey);
        const Crypto::SessionKey theirKey = Crypto::sessionKey(theirs, ours.publicKey);
        ASSERT_TRUE(ourKey && theirKey);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(ourKey->data()), int(ourKey->size())), expected);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(theirKey->data()), int(theirKey->size())), expected);
        const std::optional<Crypto::Sealed> sealed = Crypto::encrypt(*ourKey, QByteArray("across"));
        ASSERT_TRUE(sealed);
        EXPECT_EQ(Crypto::decrypt(*theirKey, sealed->iv, sealed->value), QByteArray("across"));
    }
    EXPECT_TRUE(foundLeadingZero);
    // A key that is not one of the group's gives no session.
    const Crypto::KeyExchange ours = Crypto::keyExchange();
    for (const QByteArray& peer : {QByteArray(), QByteArray(1, '\1'), QByteArray::fromHex(Crypto::modpGroup2Prime)})
        EXPECT_FALSE(Crypto::sessionKey(ours, peer));
}

using Attributes = QMap<QString, QString>;

using WireSecret = KestraneKeychain::SecretServiceSecret;

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");

// The Secret Service by hand, through a session in the clear: what another
// program (or an earlier version of this one) sees of the items.
class SecretServiceByHand {
public:
    SecretServiceByHand()
    {
        qDBusRegisterMetaType<WireSecret>();
        qDBusRegisterMetaType<Attributes>();
        const QDBusMessage opened = call(secretsPath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
                                         {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        m_session = qdbus_cast<QDBusObjectPath>(opened.arguments().value(1));
    }

    QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(secretsService, path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(message);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(method) << ": " << qPrintable(reply.errorMessage());
        return reply;
    }

    QString create(const QString& label, const Attributes& attributes, const QByteArray& value)
    {
        const QVariantMap properties{
            {QStringLiteral("org.freedesktop.Secret.Item.Label"), label},
            {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)},
        };
        const WireSecret secret{m_session, {}, value, QStringLiteral("text/plain")};
        const QDBusMessage reply = call(QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                        QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("CreateItem"),
                                        {properties, QVariant::fromValue(secret), false});
        return qdbus_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
    }

    QStringList search(const Attributes& attributes)
    {
        const QDBusMessage reply = call(secretsPath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"),
                                        {QVariant::fromValue(attributes)});
        QStringList items;
        for (const QVariant& found : reply.arguments())
            for (const QDBusObjectPath& item : qdbus_cast<QList<QDBusObjectPath>>(found))
                items.append(item.path());
        return items;
    }

    QVariant property(const QString& item, const QString& name)
    {
        const QDBusMessage reply = call(item, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.freedesktop.Secret.Item"), name});
        return qdbus_cast<QDBusVariant>(reply.arguments().value(0)).variant();
    }
    Attributes attributes(const QString& item) { return qdbus_cast<Attributes>(property(item, QStringLiteral("Attributes"))); }
    QString label(const QString& item) { return property(item, QStringLiteral("Label")).toString(); }

    WireSecret secret(const QString& item)
    {
        const QDBusMessage reply = call(item, QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("GetSecret"),
                                        {QVariant::fromValue(m_session)});
        return qdbus_cast<WireSecret>(reply.arguments().value(0));
    }

    QString defaultCollection()
    {
        const QDBusMessage reply = call(secretsPath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"),
                                        {QStringLiteral("default")});
        return qdbus_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
    }

private:
    QDBusObjectPath m_session;
};

QString uniqueService(const char* test)
{
    return QStringLiteral("com.kestrane.test.") + QLatin1String(test) + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Attributes storedAttributes(const QString& service, const QString& key, const QString& type)
{
    return {{QStringLiteral("server"), service}, {QStringLiteral("user"), key}, {QStringLiteral("type"), type},
            {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")}};
}

// Items as the keychain library of earlier versions stored them (a binary
// secret as base64 text of type "base64", under its schema name) and as it
// read them: text items first, whatever the schema, never an item of no type.
TEST(KeychainEngine, ReadsItemsAsEarlierVersionsStoredThem)
{
    struct Item {
        std::optional<QString> type;
        bool schema;
        QByteArray stored;
    };
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::optional<QByteArray> read;
    };
    const QString base64 = QStringLiteral("base64");
    const QString plaintext = QStringLiteral("plaintext");
    const std::vector<Case> cases{
        {"binary, as written", {{base64, true, "cwBlAP/+Y3JldA=="}}, QByteArray::fromHex("73006500fffe63726574")},
        {"binary, of no schema", {{base64, false, "AP+A"}}, QByteArray::fromHex("00ff80")},
        {"text", {{plaintext, true, "t\xc3\xa9xt"}}, QByteArray("t\xc3\xa9xt")},
        {"text before binary", {{base64, true, "YmluYXJ5"}, {plaintext, false, "text"}}, QByteArray("text")},
        {"of no type", {{std::nullopt, true, "YWJj"}}, std::nullopt},
        {"of another type", {{QStringLiteral("hex"), true, "616263"}}, std::nullopt},
    };
    SecretServiceByHand byHand;
    for (const Case& readCase : cases) {
        SCOPED_TRACE(readCase.name);
        const QString service = uniqueService("stored");
        for (const Item& item : readCase.items) {
            Attributes attributes = storedAttributes(service, QStringLiteral("session"), item.type.value_or(QString()));
            if (!item.type)
                attributes.remove(QStringLiteral("type"));
            if (!item.schema)
                attributes.remove(QStringLiteral("xdg:schema"));
            ASSERT_FALSE(byHand.create(service, attributes, item.stored).isEmpty());
        }
        const KeychainOutcome read = keychainEngineRun(KeychainRequest::read, service, QStringLiteral("session"));
        if (readCase.read) {
            EXPECT_EQ(read.error, KeychainEngineError::none) << qPrintable(read.message);
            EXPECT_EQ(read.data, *readCase.read);
        } else {
            EXPECT_EQ(read.error, KeychainEngineError::entryNotFound);
            EXPECT_TRUE(read.data.isEmpty());
        }
        EXPECT_EQ(keychainEngineRun(KeychainRequest::remove, service, QStringLiteral("session")).error, KeychainEngineError::none);
    }
}

// What the engine writes is what the keychain library of earlier versions
// wrote (with the service as label unless given one), so that a downgrade
// still finds the session; a second write replaces the item rather than
// adding one.
TEST(KeychainEngine, WritesItemsAsEarlierVersionsReadThem)
{
    SecretServiceByHand byHand;
    const QString service = uniqueService("written");
    const QByteArray first = QByteArray::fromHex("00ff fe80 4100");
    const KeychainOutcome written = keychainEngineRun(KeychainRequest::write, service, QStringLiteral("session"), first);
    ASSERT_EQ(written.error, KeychainEngineError::none) << qPrintable(written.message);

    const QStringList items = byHand.search({{QStringLiteral("server"), service}});
    ASSERT_EQ(items.size(), 1);
    const QString item = items.first();
    EXPECT_EQ(byHand.attributes(item), storedAttributes(service, QStringLiteral("session"), QStringLiteral("base64")));
    EXPECT_EQ(byHand.label(item), service);
    EXPECT_TRUE(item.startsWith(byHand.defaultCollection() + QLatin1Char('/'))) << qPrintable(item);
    const WireSecret stored = byHand.secret(item);
    EXPECT_EQ(stored.value, first.toBase64());
    EXPECT_EQ(stored.contentType, QStringLiteral("text/plain"));

    // The label is the caller's words for a person; the attributes, by which
    // either version finds the item, stay as they were.
    const QByteArray second("second");
    ASSERT_EQ(keychainEngineRun(KeychainRequest::write, service, QStringLiteral("session"), second,
                                QStringLiteral("Kestrane: signed-in session")).error,
              KeychainEngineError::none);
    EXPECT_EQ(byHand.search({{QStringLiteral("server"), service}}), QStringList{item});
    EXPECT_EQ(byHand.secret(item).value, second.toBase64());
    EXPECT_EQ(byHand.label(item), QStringLiteral("Kestrane: signed-in session"));
    EXPECT_EQ(byHand.attributes(item), storedAttributes(service, QStringLiteral("session"), QStringLiteral("base64")));
    EXPECT_EQ(keychainEngineRun(KeychainRequest::remove, service, QStringLiteral("session")).error, KeychainEngineError::none);
}

// Secrets of every length around the cipher's 16-byte blocks (the base64 text
// of 12 bytes fills one exactly, so its padding is a block of its own) and
// every byte value come back as they went.
TEST(KeychainEngine, KeepsSecretsOfEveryLengthAndByte)
{
    QByteArray everyByte;
    for (int value = 0; value < 256; ++value)
        everyByte.append(char(value));
    const std::vector<QByteArray> secrets{{}, QByteArray(1, '\0'), QByteArray(11, 'a'), QByteArray(12, '\xff'),
                                          QByteArray(13, '\x80'), everyByte};
    const QString service = uniqueService("lengths");
    for (const QByteArray& secret : secrets) {
        SCOPED_TRACE(secret.size());
        ASSERT_EQ(keychainEngineRun(KeychainRequest::write, service, QStringLiteral("session"), secret).error, KeychainEngineError::none);
        const KeychainOutcome read = keychainEngineRun(KeychainRequest::read, service, QStringLiteral("session"));
        EXPECT_EQ(read.error, KeychainEngineError::none) << qPrintable(read.message);
        EXPECT_EQ(read.data, secret);
    }
    EXPECT_EQ(keychainEngineRun(KeychainRequest::remove, service, QStringLiteral("session")).error, KeychainEngineError::none);
}

// A removal takes every item of the key, whatever its type or schema (as
// earlier versions did), and nothing of another key or service.
TEST(KeychainEngine, RemovesEveryItemOfTheKeyAndNoOther)
{
    SecretServiceByHand byHand;
    const QString service = uniqueService("removed");
    const QString otherService = uniqueService("kept");
    byHand.create(service, storedAttributes(service, QStringLiteral("session"), QStringLiteral("base64")), "YQ==");
    byHand.create(service, {{QStringLiteral("server"), service}, {QStringLiteral("user"), QStringLiteral("session")},
                            {QStringLiteral("type"), QStringLiteral("plaintext")}}, "a");
    byHand.create(service, {{QStringLiteral("server"), service}, {QStringLiteral("user"), QStringLiteral("session")}}, "a");
    const QString otherKey = byHand.create(service, storedAttributes(service, QStringLiteral("other"), QStringLiteral("base64")), "Yg==");
    const QString otherServices =
        byHand.create(otherService, storedAttributes(otherService, QStringLiteral("session"), QStringLiteral("base64")), "Yw==");

    EXPECT_EQ(keychainEngineRun(KeychainRequest::remove, service, QStringLiteral("session")).error, KeychainEngineError::none);
    EXPECT_TRUE(byHand.search({{QStringLiteral("server"), service}, {QStringLiteral("user"), QStringLiteral("session")}}).isEmpty());
    EXPECT_EQ(byHand.search({{QStringLiteral("server"), service}}), QStringList{otherKey});
    EXPECT_EQ(byHand.search({{QStringLiteral("server"), otherService}}), QStringList{otherServices});
    // Nothing left to remove is no failure.
    EXPECT_EQ(keychainEngineRun(KeychainRequest::remove, service, QStringLiteral("session")).error, KeychainEngineError::none);

    EXPECT_EQ(keychainEngineRun(KeychainRequest::remove, service, QStringLiteral("other")).error, KeychainEngineError::none);
    EXPECT_EQ(keychainEngineRun(KeychainRequest::remove, otherService, QStringLiteral("session")).error, KeychainEngineError::none);
}

// What a monitor of the bus sees of a write and a read: the session's
// encrypted algorithm, and the secret nowhere in the clear (neither its bytes
// nor the base64 text that is stored). Run in a fresh process, so the engine
// opens its session while the monitor watches.
[[noreturn]] void exitWhetherTheSecretStaysEncrypted()
{
    const QByteArray secret("a-secret-in-the-clear");
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--session"), QStringLiteral("interface='org.freedesktop.Secret.Service'"),
                   QStringLiteral("interface='org.freedesktop.Secret.Collection'"),
                   QStringLiteral("interface='org.freedesktop.Secret.Item'"), QStringLiteral("type='method_return'")});
    QByteArray seen;
    auto sees = [&](const QByteArray& text) {
        return QTest::qWaitFor([&] {
            seen += monitor.readAllStandardOutput();
            return seen.contains(text);
        }, 30000);
    };
    // It tells the bus it only watches, and the bus takes its name away.
    const bool watching = sees("member=NameLost");
    const QString service = uniqueService("monitored");
    const bool kept = watching
        && keychainEngineRun(KeychainRequest::write, service, QStringLiteral("session"), secret).error == KeychainEngineError::none
        && keychainEngineRun(KeychainRequest::read, service, QStringLiteral("session")).data == secret
        && keychainEngineRun(KeychainRequest::remove, service, QStringLiteral("session")).error == KeychainEngineError::none;
    // The removal's call comes after the read's answer on the bus.
    const bool seenAll = kept && sees("member=Delete");
    const bool encrypted = seen.contains("string \"dh-ietf1024-sha256-aes128-cbc-pkcs7\"") && seen.contains("member=CreateItem")
        && seen.contains("member=GetSecret");
    const bool clear = seen.contains(secret) || seen.contains(secret.toBase64());
    monitor.kill();
    monitor.waitForFinished();
    if (!seenAll || !encrypted || clear)
        std::fprintf(stderr, "%s\n", seen.constData());
    std::fprintf(stderr, "seen=%d encrypted=%d clear=%d\n", seenAll, encrypted, clear);
    std::fflush(stderr);
    std::_Exit(seenAll && encrypted && !clear ? 0 : 1);
}

TEST(KeychainEngine, TheSecretNeverCrossesTheBusInTheClear)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWhetherTheSecretStaysEncrypted(), ::testing::ExitedWithCode(0), "seen=1 encrypted=1 clear=0\n");
}

// The keyring's own folder, refusing writes while it lives: the Secret
// Service then fails to store or remove anything, as on a read-only home.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString path) : m_path(std::move(path))
    {
        m_made = QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    ~ReadOnlyFolder()
    {
        if (m_made)
            QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool made() const { return m_made; }

private:
    QString m_path;
    bool m_made = false;
};

// A keyring that cannot store anything fails writes and removals with the
// service's own words (as earlier versions told them), keeps what it had and
// still reads it. Needs a keyring no other program uses at the same time.
TEST(RefusingKeyring, FailsWritesAndRemovalsAndStillReads)
{
    const QString folder = qEnvironmentVariable("KESTRANE_TEST_OWN_KEYRING_FOLDER");
    if (folder.isEmpty()) {
        if (qEnvironmentVariableIsSet("KESTRANE_TEST_KEYRING_IGNORES_FOLDERS"))
            GTEST_SKIP() << "this session's keyring writes through a read-only folder";
        FAIL() << "needs a keyring of its own: bash scripts/with-test-session.sh <program> --gtest_filter=RefusingKeyring.*";
    }
    const QString service = uniqueService("refused");
    ASSERT_EQ(keychainEngineRun(KeychainRequest::write, service, QStringLiteral("session"), "kept").error, KeychainEngineError::none);
    {
        ReadOnlyFolder refusing(folder);
        ASSERT_TRUE(refusing.made()) << qPrintable(folder);
        const KeychainOutcome written = keychainEngineRun(KeychainRequest::write, service, QStringLiteral("session"), "lost");
        EXPECT_EQ(written.error, KeychainEngineError::other);
        EXPECT_FALSE(written.message.isEmpty());
        const KeychainOutcome removed = keychainEngineRun(KeychainRequest::remove, service, QStringLiteral("session"));
        EXPECT_EQ(removed.error, KeychainEngineError::other);
        EXPECT_FALSE(removed.message.isEmpty());
        const KeychainOutcome read = keychainEngineRun(KeychainRequest::read, service, QStringLiteral("session"));
        EXPECT_EQ(read.error, KeychainEngineError::none) << qPrintable(read.message);
        EXPECT_EQ(read.data, "kept");
    }
    EXPECT_EQ(keychainEngineRun(KeychainRequest::remove, service, QStringLiteral("session")).error, KeychainEngineError::none);
}

} // namespace
