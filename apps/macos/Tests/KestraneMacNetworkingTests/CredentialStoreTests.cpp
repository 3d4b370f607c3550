#include <KestraneMacTestSupport/APITestSupport.h>

#include <KestraneMac/Networking/KeychainError.h>
#include <KestraneMac/Networking/SecretServiceWatcher.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneTestSupport/KilledChildProcess.h>
#include <KestraneTestSupport/MessageLog.h>
#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <KestraneKeychain/KeychainEngine.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace KestraneMac;
using namespace KestraneMacTests;
using KestraneTestSupport::runTask;

namespace {

class CredentialStoreTest : public ::testing::Test {
protected:
    ~CredentialStoreTest() override { clearTestKeychain(*store); }

    CredentialStore::ItemResult rawItem(const char* account) { return runTask(store->readItem(QString::fromLatin1(account))); }
    void writeRaw(const char* account, const QByteArray& data)
    {
        ASSERT_EQ(runTask(store->writeItem(QString::fromLatin1(account), data)).status, KeychainStatus::success);
    }

    std::shared_ptr<CredentialStore> store = makeTestCredentialStore();
};

// Once `reports` has heard of a write, every report the Secret Service sent
// with it has reached this process's watchers: the service answers a later
// call on the same bus connection only after them.
bool secretServiceReportsDelivered(const SecretServiceWatcher& reports)
{
    if (!KestraneTestSupport::waitFor([&] { return reports.changes() > 0; }))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Service") << QStringLiteral("Collections");
    const QDBusMessage answer = QDBusConnection::sessionBus().call(get, QDBus::Block, KestraneTestSupport::eventTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage && KestraneTestSupport::waitForQueuedEvents();
}

} // namespace

TEST_F(CredentialStoreTest, SessionItemLifecycle)
{
    EXPECT_FALSE(runTask(store->load()));
    EXPECT_NO_THROW(runTask(store->remove()));
    EXPECT_EQ(rawItem(CredentialStore::sessionAccount).status, KeychainStatus::itemNotFound);

    const AuthSession first{QStringLiteral("t1"), std::nullopt, QStringLiteral("r1"), std::nullopt};
    const AuthSession second{QStringLiteral("t2"), QStringLiteral("a2"), QStringLiteral("r2"),
                             QDateTime(QDate(2030, 5, 6), QTime(7, 8, 9, 123), Qt::UTC)};
    runTask(store->save(first));
    runTask(store->save(second));
    EXPECT_EQ(runTask(store->load()), second);
    EXPECT_EQ(rawItem(CredentialStore::sessionAccount).data.toStdString(),
              R"({"token":"t2","accessToken":"a2","refreshToken":"r2","expiresAt":925974489.123})");

    // Another store of the same service sees the same item, as the next launch would.
    CredentialStore sameService(store->service());
    EXPECT_EQ(runTask(sameService.load()), second);

    runTask(store->remove());
    EXPECT_FALSE(runTask(store->load()));
    EXPECT_EQ(store->account(), QStringLiteral("auth-session"));
}

namespace {

// What a load of an item that is not a session threw: its text, or none when
// it did not throw a decoding error.
std::optional<QString> decodingFailure(CredentialStore& store)
{
    try {
        runTask(store.load());
    } catch (const KestraneFoundation::JSONDecodingError& error) {
        return QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

} // namespace

// A stored item that is not a session (text that is not JSON, JSON without a
// token, a session handed back in another encoding) fails every load with a
// decoding error in the application's words, never quoting what it holds,
// and stays as it was until a sign-in's save replaces it or a sign-out
// removes it.
TEST_F(CredentialStoreTest, AnUndecodableSessionItemFailsEachLoadAndStaysUntilReplaced)
{
    const QByteArray session = R"({"token":"tok-secret-part","refreshToken":"r"})";
    const QByteArray cases[] = {
        QByteArray("not json"),
        QByteArray(R"("tok-secret-part)"),
        QByteArray(R"({"accessToken":"tok-secret-part"})"),
        QByteArray(R"({"token":12})"),
        QByteArray(),
        session.toBase64(),
        QByteArray(reinterpret_cast<const char*>(QString::fromUtf8(session).utf16()), session.size() * 2),
    };
    const AuthSession signedIn{QStringLiteral("t"), std::nullopt, QStringLiteral("r"), std::nullopt};
    for (const QByteArray& stored : cases) {
        SCOPED_TRACE(stored.toBase64().toStdString());
        writeRaw(CredentialStore::sessionAccount, stored);
        for (int load = 0; load < 2; ++load) {
            const std::optional<QString> failure = decodingFailure(*store);
            ASSERT_TRUE(failure);
            EXPECT_EQ(*failure, QStringLiteral("The sign-in kept in your keyring could not be read. Sign in again to replace it."));
        }
        // A refresh's compare-and-swap reads the item itself and fails alike.
        EXPECT_THROW(runTask(store->saveIfUnchanged(signedIn, signedIn)), KestraneFoundation::JSONDecodingError);
        EXPECT_THROW(runTask(store->removeIfUnchanged(signedIn)), KestraneFoundation::JSONDecodingError);
        CredentialStore nextLaunch(store->service());
        EXPECT_TRUE(decodingFailure(nextLaunch));
        const CredentialStore::ItemResult kept = rawItem(CredentialStore::sessionAccount);
        EXPECT_EQ(kept.status, KeychainStatus::success);
        EXPECT_EQ(kept.data, stored);

        runTask(store->save(signedIn));
        EXPECT_EQ(runTask(store->load()), signedIn);
        EXPECT_EQ(runTask(nextLaunch.load()), signedIn);
    }
    writeRaw(CredentialStore::sessionAccount, "not json");
    runTask(store->remove());
    EXPECT_FALSE(runTask(store->load()));
    EXPECT_EQ(rawItem(CredentialStore::sessionAccount).status, KeychainStatus::itemNotFound);
}

TEST_F(CredentialStoreTest, CompareAndSwapOnlyReplacesTheExpectedSession)
{
    const AuthSession mine{QStringLiteral("mine"), {}, QStringLiteral("r"), {}};
    const AuthSession theirs{QStringLiteral("theirs"), {}, QStringLiteral("r2"), {}};
    const AuthSession replacement{QStringLiteral("new"), {}, QStringLiteral("r3"), {}};
    runTask(store->save(theirs));
    auto swap = runTask(store->saveIfUnchanged(mine, replacement));
    EXPECT_FALSE(swap.written);
    EXPECT_EQ(swap.current, theirs);
    swap = runTask(store->removeIfUnchanged(mine));
    EXPECT_FALSE(swap.written);
    EXPECT_EQ(runTask(store->load()), theirs);

    swap = runTask(store->saveIfUnchanged(theirs, replacement));
    EXPECT_TRUE(swap.written);
    EXPECT_EQ(runTask(store->load()), replacement);
    swap = runTask(store->removeIfUnchanged(replacement));
    EXPECT_TRUE(swap.written);
    EXPECT_FALSE(runTask(store->load()));
}

TEST_F(CredentialStoreTest, TheSessionIsReadOnceUntilItChangesInAnyProcess)
{
    const AuthSession first{QStringLiteral("t1"), std::nullopt, QStringLiteral("r1"), std::nullopt};
    const AuthSession second{QStringLiteral("t2"), std::nullopt, QStringLiteral("r2"), std::nullopt};
    SecretServiceWatcher reports;
    runTask(store->save(first));
    // The store hears of its own write as of any other: once that report is
    // in, it reads once and keeps what it read. It reads again only after a
    // report of a change: the keyring is the whole desktop's (here: every
    // test program's of the run), and any item's change counts.
    ASSERT_TRUE(secretServiceReportsDelivered(reports));
    const quint64 readsBefore = store->sessionReads();
    const quint64 reportsBefore = reports.changes();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(runTask(store->load()), first);
    EXPECT_LE(store->sessionReads() - readsBefore, 1 + (reports.changes() - reportsBefore))
        << "a load read the keyring again with no change reported";
    const quint64 reads = store->sessionReads();

    // Another process (here: another store of the same service, with its own
    // memory) replaces the item: once the Secret Service reports it, this
    // store reads again and sees the new session.
    CredentialStore other(store->service());
    runTask(other.save(second));
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return runTask(store->load()) == second; }));
    EXPECT_GT(store->sessionReads(), reads);

    // And its removal.
    runTask(other.remove());
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return !runTask(store->load()); }));

    // A write of its own is read back from the Secret Service.
    runTask(store->save(first));
    const quint64 beforeLoad = store->sessionReads();
    EXPECT_EQ(runTask(store->load()), first);
    EXPECT_EQ(store->sessionReads(), beforeLoad + 1);
}

TEST_F(CredentialStoreTest, TheInstallationIDIsMadeOnceAndKept)
{
    const QString id = runTask(store->desktopInstallationID());
    EXPECT_TRUE(KestraneFoundation::isUUIDText(id));
    EXPECT_EQ(id, id.toLower());
    EXPECT_EQ(runTask(store->desktopInstallationID()), id);
    EXPECT_EQ(rawItem(CredentialStore::installationIDAccount).data, id.toUtf8());
    CredentialStore nextLaunch(store->service());
    EXPECT_EQ(runTask(nextLaunch.desktopInstallationID()), id);
}

TEST_F(CredentialStoreTest, AnEmptyOrUnreadableInstallationIDIsReplacedForGood)
{
    for (const QByteArray& bad : {QByteArray(), QByteArray("\xff\xfe\xfd")}) {
        writeRaw(CredentialStore::installationIDAccount, bad);
        const QString id = runTask(store->desktopInstallationID());
        EXPECT_TRUE(KestraneFoundation::isUUIDText(id));
        EXPECT_EQ(runTask(store->desktopInstallationID()), id);
        EXPECT_EQ(rawItem(CredentialStore::installationIDAccount).data, id.toUtf8());
    }
}

TEST_F(CredentialStoreTest, ConcurrentFirstCallsAgreeOnOneID)
{
    auto a = store->desktopInstallationID();
    auto b = store->desktopInstallationID();
    const QString first = runTask(std::move(a));
    EXPECT_EQ(runTask(std::move(b)), first);
    EXPECT_EQ(rawItem(CredentialStore::installationIDAccount).data, first.toUtf8());
}

namespace {

// Destroys a store while its read of the session is under way, after `turns`
// turns of the event loop, then reads the same item through another store,
// answered after the first read would be. True when that read succeeded and
// the first one's caller was never resumed.
bool leaveMidRead(const QString& service, int turns)
{
    auto leaving = std::make_unique<CredentialStore>(service);
    bool resumed = false;
    auto reading = [](CredentialStore& from, bool& done) -> QCoro::Task<void> {
        co_await from.load();
        done = true;
    }(*leaving, resumed);
    for (int turn = 0; turn < turns && !resumed; ++turn)
        QCoreApplication::processEvents();
    if (resumed)
        return true; // answered before the store went: nothing to see
    leaving.reset();

    // Read through the event loop itself, as the application waits, where
    // whatever was deleted later goes at once.
    CredentialStore other(service);
    std::optional<bool> read;
    auto readingAgain = [](CredentialStore& from, std::optional<bool>& found) -> QCoro::Task<void> {
        found = (co_await from.load()).has_value();
    }(other, read);
    if (!QTest::qWaitFor([&] { return read.has_value(); }, 10000))
        return false;
    if (!KestraneTestSupport::waitForQueuedEvents())
        return false;
    return *read && !resumed && !reading.isReady();
}

// The store goes at each moment of the read in turn: before the job starts,
// while it waits for its turn, and while the Secret Service has it.
bool leaveAtEachMomentOfARead(const QString& service)
{
    bool all = true;
    for (int turns = 0; turns < 24; ++turns)
        all = leaveMidRead(service, turns) && all;
    return all;
}

} // namespace

// When the keychain module itself cannot be loaded (missing, or not a module:
// a damaged installation), signing in and the read at start say so in the
// application's words; the loader's reason, naming the module, goes to the
// log instead.
TEST(CredentialStoreModule, AKeychainModuleThatCannotBeLoadedIsToldInTheApplicationsWords)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString missing = folder.filePath(QStringLiteral("libKestraneKeychainEngine.so"));
    const QString notAModule = folder.filePath(QStringLiteral("text.so"));
    {
        QFile file(notAModule);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a library\n");
    }
    const QString words = QStringLiteral("The application's keyring support is missing or damaged, so it cannot keep you "
                                         "signed in. Reinstall the application and try again.");
    for (const QString& candidate : {missing, notAModule}) {
        SCOPED_TRACE(qPrintable(candidate));
        KestraneTestSupport::MessageLog log("kestrane.modules");
        KestraneKeychain::LoadedKeychainEngine loaded = KestraneKeychain::loadKeychainEngine({candidate});
        ASSERT_EQ(loaded.engine, nullptr);
        EXPECT_TRUE(log.contains(loaded.failure)) << qPrintable(log.text());
        CredentialStore unavailable(makeTestCredentialStore()->service(), {}, loaded);
        const AuthSession session{QStringLiteral("token"), std::nullopt, std::nullopt, std::nullopt};
        for (const bool saving : {true, false}) {
            try {
                if (saving)
                    runTask(unavailable.save(session));
                else
                    runTask(unavailable.load());
                ADD_FAILURE() << (saving ? "saved" : "loaded");
            } catch (const KeychainError& error) {
                EXPECT_EQ(error.status(), KeychainStatus::notAvailable);
                EXPECT_EQ(error.description().toStdString(), words.toStdString());
            }
        }
    }
}

TEST_F(CredentialStoreTest, AStoreThatGoesAwayMidReadNeverResumesItsCaller)
{
    runTask(store->save(AuthSession{QStringLiteral("t"), std::nullopt, QStringLiteral("r"), std::nullopt}));
    // In a child, whose crash is then this test's failure rather than the end
    // of the whole run; its allocator overwrites freed memory at once, so that
    // a job freed while the Secret Service still had it crashes the child when
    // the answer arrives.
    QProcess child;
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("KESTRANE_KEYCHAIN_CHILD_SERVICE"), store->service());
    extra.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.tcache_count=0"));
    extra.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
    child.setProcessEnvironment(KestraneTestSupport::childTestEnvironment(extra));
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CredentialStoreChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.right(2000).toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.right(2000).toStdString();
}

TEST(CredentialStoreChild, StoresGoingAwayMidReadLeaveTheProcessStanding)
{
    const QString service = qEnvironmentVariable("KESTRANE_KEYCHAIN_CHILD_SERVICE");
    if (service.isEmpty())
        GTEST_SKIP() << "run by the keychain test";
    EXPECT_TRUE(leaveAtEachMomentOfARead(service));
}
