// The keychain engine against Secret Services the test starts, stops and
// replaces itself: a real gnome-keyring (without a login keyring, killed and
// started again, replaced; its prompts answered through gcr's mock prompter)
// and the scripted service (locked and missing collections and their
// prompts, forgotten sessions, KWallet's answers). They need a session bus
// with no Secret Service and none that the bus could start on its own, so
// they run as a CTest entry of their own.
#include <KestraneKeychain/KeychainEngine.h>

#include <KestraneTestSupport/KeyringPrompter.h>
#include <KestraneTestSupport/ScriptedSecretService.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using KestraneKeychain::KeychainEngineError;
using KestraneKeychain::KeychainOutcome;
using KestraneKeychain::KeychainRequest;
using KestraneTestSupport::ScriptedSecretService;
using Dialect = ScriptedSecretService::Dialect;

// One request, started; its outcome once it ended.
class KeychainOwnServiceRequest {
public:
    KeychainOwnServiceRequest(KeychainRequest request, const QString& service, const QByteArray& data = {},
                              const QString& label = {})
        : m_ended(std::make_shared<std::optional<KeychainOutcome>>())
    {
        KestraneKeychain::keychainEngine()->start(request, service, QStringLiteral("session"), label, data,
                                                  [ended = m_ended](KeychainOutcome outcome) { *ended = std::move(outcome); });
    }
    bool hasEnded() const { return m_ended->has_value(); }
    KeychainOutcome outcome() const
    {
        if (!QTest::qWaitFor([this] { return hasEnded(); }, 30000))
            return KeychainOutcome{KeychainEngineError::other, QStringLiteral("no answer"), {}};
        return m_ended->value_or(KeychainOutcome{KeychainEngineError::other, QStringLiteral("no answer"), {}});
    }

private:
    std::shared_ptr<std::optional<KeychainOutcome>> m_ended;
};

KeychainOutcome keychainOwnServiceRun(KeychainRequest request, const QString& service, const QByteArray& data = {},
                                      const QString& label = {})
{
    return KeychainOwnServiceRequest(request, service, data, label).outcome();
}

bool keychainOwnServiceHasOwner()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(ScriptedSecretService::serviceName()).value();
}

bool keychainOwnServiceWaitForOwner(bool owned)
{
    return QTest::qWaitFor([owned] { return keychainOwnServiceHasOwner() == owned; }, 30000);
}

QString keychainOwnServiceName(const char* test)
{
    return QStringLiteral("com.kestrane.test.") + QLatin1String(test) + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A gnome-keyring of the test's own, its keyrings in `data`: with a login
// keyring (unlocked with a password, as at a desktop sign-in) or without one;
// its prompts go to the prompter on the bus by that name (none there, when
// empty, as on a headless machine).
class KeychainOwnServiceDaemon {
public:
    KeychainOwnServiceDaemon(const QString& data, bool withLoginKeyring, const QString& prompter = {})
        : KeychainOwnServiceDaemon(data, withLoginKeyring, prompter, std::make_shared<KestraneTestSupport::TemporaryFolder>(), false)
    {
    }
    ~KeychainOwnServiceDaemon() { stop(); }
    KeychainOwnServiceDaemon(const KeychainOwnServiceDaemon&) = delete;
    KeychainOwnServiceDaemon& operator=(const KeychainOwnServiceDaemon&) = delete;

    // Another daemon, started with --replace: it has this one quit through
    // their control folder, then takes the name.
    std::unique_ptr<KeychainOwnServiceDaemon> replacement() const
    {
        return std::unique_ptr<KeychainOwnServiceDaemon>(
            new KeychainOwnServiceDaemon(m_data, m_withLoginKeyring, m_prompter, m_control, true));
    }

    bool started() { return m_process.waitForStarted(30000); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
    bool hasQuit() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(30000); }

private:
    KeychainOwnServiceDaemon(const QString& data, bool withLoginKeyring, const QString& prompter,
                             std::shared_ptr<KestraneTestSupport::TemporaryFolder> control, bool replacing)
        : m_data(data), m_withLoginKeyring(withLoginKeyring), m_prompter(prompter), m_control(std::move(control))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        if (!prompter.isEmpty())
            environment.insert(QStringLiteral("GNOME_KEYRING_TEST_PROMPTER"), prompter);
        m_process.setProcessEnvironment(environment);
        QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                              QStringLiteral("--control-directory=") + m_control->path()};
        if (withLoginKeyring)
            arguments.append(QStringLiteral("--unlock"));
        if (replacing)
            arguments.append(QStringLiteral("--replace"));
        m_process.start(QStringLiteral("gnome-keyring-daemon"), arguments);
        if (withLoginKeyring)
            m_process.write("kestrane-test");
        m_process.closeWriteChannel();
    }

    QString m_data;
    bool m_withLoginKeyring;
    QString m_prompter;
    std::shared_ptr<KestraneTestSupport::TemporaryFolder> m_control;
    QProcess m_process;
};

class KeychainOwnService : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("KESTRANE_TEST_OWN_SECRET_SERVICE").isEmpty())
            GTEST_SKIP() << "runs only on a session bus of its own (KestraneKeychainOwnServiceTests)";
        ASSERT_NE(KestraneKeychain::keychainEngine(), nullptr) << qPrintable(KestraneKeychain::keychainEngineUnavailableReason());
        ASSERT_TRUE(keychainOwnServiceWaitForOwner(false)) << "another Secret Service is on this bus";
    }
    void TearDown() override
    {
        // Whatever a test left on the bus goes before the next one starts
        // (a skipped test started nothing, on a bus whose service stays).
        if (!IsSkipped())
            keychainOwnServiceWaitForOwner(false);
    }
};

// With no Secret Service at all on the bus (and none the bus could start),
// every request ends at once as "no keychain", which the application tells in
// its own words.
TEST_F(KeychainOwnService, WithNoSecretServiceEveryRequestEndsAsNoKeychain)
{
    const QString service = keychainOwnServiceName("none");
    for (KeychainRequest request : {KeychainRequest::read, KeychainRequest::write, KeychainRequest::remove}) {
        const KeychainOutcome outcome = keychainOwnServiceRun(request, service, "secret");
        EXPECT_EQ(outcome.error, KeychainEngineError::noBackendAvailable) << qPrintable(outcome.message);
    }
}

// A keyring without a default collection (gnome-keyring started without a
// login keyring, a wallet not made yet): the write makes the collection under
// the "default" alias through its prompt, then stores the item there, in
// either service's words for the missing collection. A dismissed prompt is
// the user's refusal, and nothing is made or stored.
TEST_F(KeychainOwnService, AWriteWithoutADefaultCollectionMakesItThroughItsPrompt)
{
    for (Dialect dialect : {Dialect::gnomeKeyring, Dialect::kwallet}) {
        SCOPED_TRACE(dialect == Dialect::kwallet ? "kwallet" : "gnome-keyring");
        ScriptedSecretService scripted(dialect);
        ASSERT_TRUE(scripted.takeName());
        const QString service = keychainOwnServiceName("created");

        KeychainOwnServiceRequest refused(KeychainRequest::write, service, "first");
        const std::optional<QString> dismissedPrompt = scripted.waitForShownPrompt();
        ASSERT_TRUE(dismissedPrompt);
        scripted.answerPrompt(*dismissedPrompt, true);
        EXPECT_EQ(refused.outcome().error, KeychainEngineError::accessDeniedByUser);
        EXPECT_TRUE(scripted.defaultCollection().isEmpty());
        EXPECT_TRUE(scripted.items().empty());

        KeychainOwnServiceRequest written(KeychainRequest::write, service, "stored", QStringLiteral("Kestrane: signed-in session"));
        const std::optional<QString> prompt = scripted.waitForShownPrompt();
        ASSERT_TRUE(prompt);
        EXPECT_FALSE(written.hasEnded());
        scripted.answerPrompt(*prompt, false);
        const KeychainOutcome outcome = written.outcome();
        ASSERT_EQ(outcome.error, KeychainEngineError::none) << qPrintable(outcome.message);
        ASSERT_FALSE(scripted.defaultCollection().isEmpty());
        ASSERT_EQ(scripted.items().size(), 1u);
        const ScriptedSecretService::Item& item = scripted.items().begin()->second;
        EXPECT_EQ(item.collection, scripted.defaultCollection());
        EXPECT_EQ(item.label, QStringLiteral("Kestrane: signed-in session"));
        EXPECT_EQ(item.attributes.value(QStringLiteral("server")), service);
        EXPECT_EQ(item.secret, QByteArray("stored").toBase64());

        const KeychainOutcome read = keychainOwnServiceRun(KeychainRequest::read, service);
        EXPECT_EQ(read.error, KeychainEngineError::none) << qPrintable(read.message);
        EXPECT_EQ(read.data, "stored");
        scripted.leave();
        ASSERT_TRUE(keychainOwnServiceWaitForOwner(false));
    }
}

// A locked keyring asks to be unlocked, for a read and for a write. An unlock
// dismissed (or answered by no one) is "locked", not "not found" and not a
// dismissal of some other question; once the user unlocks the keyring, the
// next request works with no restart.
TEST_F(KeychainOwnService, ALockedKeyringIsUnlockedThroughItsPromptOrReportedLocked)
{
    ScriptedSecretService scripted;
    ASSERT_TRUE(scripted.takeName());
    const QString collection = scripted.addCollection(QStringLiteral("Login"), true);
    const QString service = keychainOwnServiceName("locked");
    scripted.addItem(collection, service,
                     {{QStringLiteral("server"), service}, {QStringLiteral("user"), QStringLiteral("session")},
                      {QStringLiteral("type"), QStringLiteral("base64")}, {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")}},
                     QByteArray("kept").toBase64());

    for (KeychainRequest request : {KeychainRequest::read, KeychainRequest::write}) {
        SCOPED_TRACE(request == KeychainRequest::read ? "read" : "write");
        KeychainOwnServiceRequest dismissed(request, service, "new");
        const std::optional<QString> prompt = scripted.waitForShownPrompt();
        ASSERT_TRUE(prompt);
        scripted.answerPrompt(*prompt, true);
        const KeychainOutcome outcome = dismissed.outcome();
        EXPECT_EQ(outcome.error, KeychainEngineError::locked) << qPrintable(outcome.message);
        EXPECT_TRUE(scripted.isLocked(collection));
    }
    EXPECT_EQ(scripted.items().begin()->second.secret, QByteArray("kept").toBase64());

    KeychainOwnServiceRequest unlocking(KeychainRequest::read, service);
    const std::optional<QString> prompt = scripted.waitForShownPrompt();
    ASSERT_TRUE(prompt);
    scripted.answerPrompt(*prompt, false);
    EXPECT_EQ(unlocking.outcome().data, "kept");

    // Locked again, then unlocked in the keyring's manager: no prompt needed.
    scripted.setLocked(collection, true);
    KeychainOwnServiceRequest refused(KeychainRequest::write, service, "new");
    const std::optional<QString> again = scripted.waitForShownPrompt();
    ASSERT_TRUE(again);
    scripted.answerPrompt(*again, true);
    EXPECT_EQ(refused.outcome().error, KeychainEngineError::locked);
    scripted.setLocked(collection, false);
    EXPECT_EQ(keychainOwnServiceRun(KeychainRequest::write, service, "new").error, KeychainEngineError::none);
    EXPECT_EQ(keychainOwnServiceRun(KeychainRequest::read, service).data, "new");
}

// A service that forgot the session behind the same name (KWallet's daemon
// restarted, a session timed out) is asked for a new one, whether it says so
// as gnome-keyring does or as KWallet does (an unknown or invalid object).
TEST_F(KeychainOwnService, ASessionTheServiceForgotIsOpenedAgain)
{
    for (Dialect dialect : {Dialect::gnomeKeyring, Dialect::kwallet}) {
        SCOPED_TRACE(dialect == Dialect::kwallet ? "kwallet" : "gnome-keyring");
        ScriptedSecretService scripted(dialect);
        ASSERT_TRUE(scripted.takeName());
        scripted.addCollection(QStringLiteral("Login"), false);
        const QString service = keychainOwnServiceName("forgotten");
        ASSERT_EQ(keychainOwnServiceRun(KeychainRequest::write, service, "first").error, KeychainEngineError::none);
        const int opened = scripted.sessionsOpened();

        scripted.forgetSessions();
        const KeychainOutcome read = keychainOwnServiceRun(KeychainRequest::read, service);
        EXPECT_EQ(read.error, KeychainEngineError::none) << qPrintable(read.message);
        EXPECT_EQ(read.data, "first");
        scripted.forgetSessions();
        const KeychainOutcome written = keychainOwnServiceRun(KeychainRequest::write, service, "second");
        EXPECT_EQ(written.error, KeychainEngineError::none) << qPrintable(written.message);
        EXPECT_EQ(keychainOwnServiceRun(KeychainRequest::read, service).data, "second");
        EXPECT_EQ(scripted.sessionsOpened(), opened + 2);
        scripted.leave();
        ASSERT_TRUE(keychainOwnServiceWaitForOwner(false));
    }
}

// Another service taking the name (a daemon started with --replace, another
// keyring taking over) never knows the old one's session or its prompts: no
// one will answer a prompt the old owner showed, so its request is asked again
// of the new owner, which opens a session of its own. That holds whether the
// new one took the name from the old one or after it (one daemon stopped,
// then another started). Replaced again during that second try, the request
// says the keyring changed; left with no service at all, there is none.
TEST_F(KeychainOwnService, AServiceReplacedUnderTheClientIsFollowed)
{
    enum class Replacement { takenOver, stoppedThenStarted, takenOverTwice, stoppedForGood };
    struct Case {
        const char* name;
        Replacement replacement;
        KeychainEngineError error;
    };
    const Case cases[] = {
        {"taken over", Replacement::takenOver, KeychainEngineError::none},
        {"stopped, then another started", Replacement::stoppedThenStarted, KeychainEngineError::none},
        {"taken over again during the second try", Replacement::takenOverTwice, KeychainEngineError::other},
        {"stopped with none after it", Replacement::stoppedForGood, KeychainEngineError::noBackendAvailable},
    };
    const ScriptedSecretService::Attributes stored{{QStringLiteral("user"), QStringLiteral("session")},
                                                   {QStringLiteral("type"), QStringLiteral("base64")},
                                                   {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString service = keychainOwnServiceName("replaced");
        ScriptedSecretService::Attributes attributes = stored;
        attributes.insert(QStringLiteral("server"), service);
        auto first = std::make_unique<ScriptedSecretService>(Dialect::kwallet);
        ASSERT_TRUE(first->takeName());
        first->addItem(first->addCollection(QStringLiteral("Login"), true), service, attributes, QByteArray("first").toBase64());
        KeychainOwnServiceRequest waiting(KeychainRequest::read, service);
        ASSERT_TRUE(first->waitForShownPrompt());

        auto second = std::make_unique<ScriptedSecretService>(Dialect::kwallet);
        const QString secondCollection = second->addCollection(QStringLiteral("Login"), c.replacement == Replacement::takenOverTwice);
        second->addItem(secondCollection, service, attributes, QByteArray("second").toBase64());
        if (c.replacement == Replacement::stoppedThenStarted || c.replacement == Replacement::stoppedForGood)
            first->leave();
        if (c.replacement != Replacement::stoppedForGood) {
            ASSERT_TRUE(second->takeName());
        }
        std::unique_ptr<ScriptedSecretService> third;
        if (c.replacement == Replacement::takenOverTwice) {
            ASSERT_TRUE(second->waitForShownPrompt());
            EXPECT_FALSE(waiting.hasEnded());
            third = std::make_unique<ScriptedSecretService>(Dialect::kwallet);
            third->addCollection(QStringLiteral("Login"), false);
            ASSERT_TRUE(third->takeName());
        }

        const KeychainOutcome ended = waiting.outcome();
        EXPECT_EQ(ended.error, c.error) << qPrintable(ended.message);
        if (c.error == KeychainEngineError::none) {
            EXPECT_EQ(ended.data, "second");
            const KeychainOutcome written = keychainOwnServiceRun(KeychainRequest::write, service, "again");
            EXPECT_EQ(written.error, KeychainEngineError::none) << qPrintable(written.message);
            ASSERT_EQ(second->items().size(), 1u);
            EXPECT_EQ(second->items().begin()->second.secret, QByteArray("again").toBase64());
            EXPECT_EQ(second->sessionsOpened(), 1);
        } else if (c.error == KeychainEngineError::other) {
            EXPECT_EQ(ended.message, QStringLiteral("The keyring was replaced while it was asking you. Try again."));
        }
        third.reset();
        second.reset();
        first.reset();
        ASSERT_TRUE(keychainOwnServiceWaitForOwner(false));
    }
}

// The answer to a Prompt call that comes after the prompt's wait ended (its
// Completed signal first, the call's own error after) reaches nothing.
TEST_F(KeychainOwnService, APromptCallAnsweredAfterItsWaitEndedReachesNothing)
{
    ScriptedSecretService scripted;
    ASSERT_TRUE(scripted.takeName());
    const QString collection = scripted.addCollection(QStringLiteral("Login"), true);
    const QString service = keychainOwnServiceName("late");
    scripted.holdPromptCalls(true);
    KeychainOwnServiceRequest writing(KeychainRequest::write, service, "kept");
    const std::optional<QString> prompt = scripted.waitForShownPrompt();
    ASSERT_TRUE(prompt);
    scripted.answerPrompt(*prompt, false);
    const KeychainOutcome outcome = writing.outcome();
    EXPECT_EQ(outcome.error, KeychainEngineError::none) << qPrintable(outcome.message);
    // The ended wait is deleted before the held answer is sent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    scripted.releasePromptCall(*prompt, QStringLiteral("org.freedesktop.DBus.Error.Failed"));
    // Another request's full round trip: the late answer was handled before it.
    EXPECT_EQ(keychainOwnServiceRun(KeychainRequest::read, service).data, "kept");
    EXPECT_FALSE(scripted.isLocked(collection));
}

// A real gnome-keyring started without a login keyring has no default
// collection: the write asks it to make one, and it asks the desktop's
// prompter for the new keyring's password. With no prompter there (headless)
// or the prompt cancelled, the write ends as refused and nothing is stored;
// once the user chooses a password, the item is stored in the new keyring
// and read back, and a daemon started again reads it too, once the user
// unlocks the keyring at its prompt.
TEST_F(KeychainOwnService, GnomeKeyringWithoutALoginKeyringIsAskedForOne)
{
    const QString service = keychainOwnServiceName("no-login");
    {
        KestraneTestSupport::TemporaryFolder data;
        KeychainOwnServiceDaemon headless(data.path(), false);
        ASSERT_TRUE(headless.started());
        ASSERT_TRUE(keychainOwnServiceWaitForOwner(true));
        const KeychainOutcome written = keychainOwnServiceRun(KeychainRequest::write, service, "secret");
        EXPECT_EQ(written.error, KeychainEngineError::accessDeniedByUser) << qPrintable(written.message);
        EXPECT_EQ(keychainOwnServiceRun(KeychainRequest::read, service).error, KeychainEngineError::entryNotFound);
        headless.stop();
        ASSERT_TRUE(keychainOwnServiceWaitForOwner(false));
    }

    KestraneTestSupport::KeyringPrompter prompter;
    ASSERT_FALSE(prompter.busName().isEmpty()) << qPrintable(prompter.failure());
    KestraneTestSupport::TemporaryFolder data;
    auto daemon = std::make_unique<KeychainOwnServiceDaemon>(data.path(), false, prompter.busName());
    ASSERT_TRUE(daemon->started());
    ASSERT_TRUE(keychainOwnServiceWaitForOwner(true));
    prompter.cancelPassword();
    const KeychainOutcome cancelled = keychainOwnServiceRun(KeychainRequest::write, service, "secret");
    EXPECT_EQ(cancelled.error, KeychainEngineError::accessDeniedByUser) << qPrintable(cancelled.message);
    EXPECT_FALSE(prompter.isExpecting());
    EXPECT_EQ(keychainOwnServiceRun(KeychainRequest::read, service).error, KeychainEngineError::entryNotFound);

    prompter.answerPassword("kestrane-test");
    const KeychainOutcome written = keychainOwnServiceRun(KeychainRequest::write, service, "stored");
    EXPECT_EQ(written.error, KeychainEngineError::none) << qPrintable(written.message);
    EXPECT_FALSE(prompter.isExpecting());
    const KeychainOutcome read = keychainOwnServiceRun(KeychainRequest::read, service);
    EXPECT_EQ(read.error, KeychainEngineError::none) << qPrintable(read.message);
    EXPECT_EQ(read.data, "stored");

    daemon.reset();
    ASSERT_TRUE(keychainOwnServiceWaitForOwner(false));
    daemon = std::make_unique<KeychainOwnServiceDaemon>(data.path(), false, prompter.busName());
    ASSERT_TRUE(daemon->started());
    ASSERT_TRUE(keychainOwnServiceWaitForOwner(true));
    prompter.answerPassword("kestrane-test");
    const KeychainOutcome unlocked = keychainOwnServiceRun(KeychainRequest::read, service);
    EXPECT_EQ(unlocked.error, KeychainEngineError::none) << qPrintable(unlocked.message);
    EXPECT_EQ(unlocked.data, "stored");
    EXPECT_FALSE(prompter.isExpecting());
    EXPECT_EQ(keychainOwnServiceRun(KeychainRequest::remove, service).error, KeychainEngineError::none);
}

// A real gnome-keyring replaced (another started with --replace) while its
// prompt for a new keyring is open: no one will answer that prompt, so the
// write is asked again of the daemon that took over, which stores it once the
// user answers its own prompt.
TEST_F(KeychainOwnService, GnomeKeyringReplacedDuringItsPromptIsAskedAgain)
{
    KestraneTestSupport::KeyringPrompter prompter;
    ASSERT_FALSE(prompter.busName().isEmpty()) << qPrintable(prompter.failure());
    KestraneTestSupport::TemporaryFolder data;
    KeychainOwnServiceDaemon first(data.path(), false, prompter.busName());
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(keychainOwnServiceWaitForOwner(true));
    const QString service = keychainOwnServiceName("replaced-daemon");

    // The first daemon's prompt stays open: its answer would come long after
    // the test has ended.
    prompter.setDelay(3600 * 1000);
    prompter.answerPassword("kestrane-test");
    KeychainOwnServiceRequest writing(KeychainRequest::write, service, "stored");
    ASSERT_TRUE(QTest::qWaitFor([&prompter] { return !prompter.isExpecting(); }, 30000));
    prompter.setDelay(0);
    prompter.answerPassword("kestrane-test");
    const std::unique_ptr<KeychainOwnServiceDaemon> second = first.replacement();
    ASSERT_TRUE(second->started());

    const KeychainOutcome written = writing.outcome();
    EXPECT_EQ(written.error, KeychainEngineError::none) << qPrintable(written.message);
    EXPECT_TRUE(first.hasQuit());
    EXPECT_FALSE(prompter.isExpecting());
    const KeychainOutcome read = keychainOwnServiceRun(KeychainRequest::read, service);
    EXPECT_EQ(read.error, KeychainEngineError::none) << qPrintable(read.message);
    EXPECT_EQ(read.data, "stored");
}

// A real gnome-keyring killed and started again while the client runs: the
// next requests still read and write.
TEST_F(KeychainOwnService, GnomeKeyringRestartedKeepsServing)
{
    KestraneTestSupport::TemporaryFolder data;
    const QString service = keychainOwnServiceName("restarted");
    auto daemon = std::make_unique<KeychainOwnServiceDaemon>(data.path(), true);
    ASSERT_TRUE(daemon->started());
    ASSERT_TRUE(keychainOwnServiceWaitForOwner(true));
    ASSERT_EQ(keychainOwnServiceRun(KeychainRequest::write, service, "first").error, KeychainEngineError::none);

    daemon.reset();
    ASSERT_TRUE(keychainOwnServiceWaitForOwner(false));
    daemon = std::make_unique<KeychainOwnServiceDaemon>(data.path(), true);
    ASSERT_TRUE(daemon->started());
    ASSERT_TRUE(keychainOwnServiceWaitForOwner(true));
    const KeychainOutcome read = keychainOwnServiceRun(KeychainRequest::read, service);
    EXPECT_EQ(read.error, KeychainEngineError::none) << qPrintable(read.message);
    EXPECT_EQ(read.data, "first");
    EXPECT_EQ(keychainOwnServiceRun(KeychainRequest::write, service, "second").error, KeychainEngineError::none);

    EXPECT_EQ(keychainOwnServiceRun(KeychainRequest::remove, service).error, KeychainEngineError::none);
}

} // namespace
