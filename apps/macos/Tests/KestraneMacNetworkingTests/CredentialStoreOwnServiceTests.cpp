// The credential store against Secret Services the tests start themselves, on
// a session bus of their own (the CTest entry
// KestraneMacCredentialStoreOwnServiceTests): what a person is told when the
// keyring is locked, refuses or is not there at all, and the labels they read.
#include <KestraneMacTestSupport/APITestSupport.h>

#include <KestraneMac/Networking/KeychainError.h>

#include <KestraneTestSupport/ScriptedSecretService.h>

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using KestraneMac::AuthSession;
using KestraneMac::CredentialStore;
using KestraneMac::KeychainError;
using KestraneTestSupport::runTask;
using KestraneTestSupport::ScriptedSecretService;

class CredentialStoreOwnService : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("KESTRANE_TEST_OWN_SECRET_SERVICE").isEmpty())
            GTEST_SKIP() << "runs only on a session bus of its own (KestraneMacCredentialStoreOwnServiceTests)";
        ASSERT_TRUE(QTest::qWaitFor([] { return !ownerPresent(); }, 30000)) << "another Secret Service is on this bus";
    }
    static bool ownerPresent()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(ScriptedSecretService::serviceName()).value();
    }

    // The status and the text a failed step threw; none when it did not throw.
    template <class Step>
    static std::optional<std::pair<qint32, QString>> refusal(Step step)
    {
        try {
            step();
        } catch (const KeychainError& error) {
            return std::pair(error.status(), error.description());
        }
        return std::nullopt;
    }

    std::shared_ptr<CredentialStore> store = KestraneMacTests::makeTestCredentialStore();
    const AuthSession session{QStringLiteral("token"), std::nullopt, QStringLiteral("refresh"), std::nullopt};
};

const QString credentialStoreLockedText = QStringLiteral("The keyring is locked. Unlock it and try again.");

// With no Secret Service on the bus, signing in fails with words that say the
// desktop has no keyring, not the bus's "was not provided by any .service
// files".
TEST_F(CredentialStoreOwnService, WithNoKeyringTheUserIsToldSo)
{
    const auto saved = refusal([&] { runTask(store->save(session)); });
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->first, KestraneMac::KeychainStatus::notAvailable);
    EXPECT_EQ(saved->second, QStringLiteral("No keyring is available to keep you signed in. Start the desktop's keyring "
                                            "(a Secret Service such as GNOME Keyring or KWallet) and try again."));
    const auto loaded = refusal([&] { runTask(store->load()); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->first, KestraneMac::KeychainStatus::notAvailable);
}

// A keyring that stays locked (no one answers its unlock, or the user
// dismisses it) says so in the application's words, for a sign-in's save and
// for the read at start; once unlocked, both work in the same process.
TEST_F(CredentialStoreOwnService, ALockedKeyringIsToldInTheApplicationsWordsAndAnUnlockLaterWorks)
{
    ScriptedSecretService scripted;
    ASSERT_TRUE(scripted.takeName());
    const QString collection = scripted.addCollection(QStringLiteral("Login"), false);
    runTask(store->save(session));
    scripted.setLocked(collection, true);
    scripted.answerPromptsWhenShown(true);

    const auto saved = refusal([&] { runTask(store->save(session)); });
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->first, KestraneMac::KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(saved->second, credentialStoreLockedText);
    CredentialStore atStart(store->service());
    const auto loaded = refusal([&] { runTask(atStart.load()); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->first, KestraneMac::KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(loaded->second, credentialStoreLockedText);

    scripted.setLocked(collection, false);
    const AuthSession next{QStringLiteral("next"), std::nullopt, std::nullopt, std::nullopt};
    runTask(store->save(next));
    EXPECT_EQ(runTask(atStart.load()), next);
    scripted.leave();
}

// A keyring replaced while its prompt is shown (gnome-keyring started again
// with --replace, another keyring taking the name): the sign-in is stored by
// the keyring that took over, not told there is no keyring. Replaced again
// while that one asks too, the user is told the keyring changed.
TEST_F(CredentialStoreOwnService, AKeyringReplacedDuringItsPromptIsAskedAgain)
{
    for (const bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "replaced twice" : "replaced once");
        auto first = std::make_unique<ScriptedSecretService>();
        ASSERT_TRUE(first->takeName());
        first->addCollection(QStringLiteral("Login"), true);
        bool saved = false;
        std::optional<std::pair<qint32, QString>> refused;
        auto saving = [&]() -> QCoro::Task<void> {
            try {
                co_await store->save(session);
            } catch (const KeychainError& error) {
                refused = std::pair(error.status(), error.description());
            }
            saved = true;
        };
        auto running = saving();
        ASSERT_TRUE(first->waitForShownPrompt());

        auto second = std::make_unique<ScriptedSecretService>();
        second->addCollection(QStringLiteral("Login"), twice);
        ASSERT_TRUE(second->takeName());
        std::unique_ptr<ScriptedSecretService> third;
        if (twice) {
            ASSERT_TRUE(second->waitForShownPrompt());
            third = std::make_unique<ScriptedSecretService>();
            third->addCollection(QStringLiteral("Login"), false);
            ASSERT_TRUE(third->takeName());
        }
        ASSERT_TRUE(QTest::qWaitFor([&saved] { return saved; }, 30000));
        if (twice) {
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->second, QStringLiteral("The keyring was replaced while it was asking you. Try again."));
            EXPECT_TRUE(third->items().empty());
        } else {
            EXPECT_FALSE(refused) << qPrintable(refused->second);
            ASSERT_EQ(second->items().size(), 1u);
            EXPECT_EQ(runTask(store->load()), session);
        }
        third.reset();
        second.reset();
        first.reset();
        ASSERT_TRUE(QTest::qWaitFor([] { return !ownerPresent(); }, 30000));
    }
}

// A keyring without a default collection: the sign-in's save has one made
// (the user answers its prompt) and stores the session there, under a label a
// person reads; a dismissed prompt says the keyring refused, and nothing is
// kept.
TEST_F(CredentialStoreOwnService, ASaveWithoutADefaultCollectionMakesOneOrSaysTheKeyringRefused)
{
    ScriptedSecretService scripted;
    ASSERT_TRUE(scripted.takeName());
    scripted.answerPromptsWhenShown(true);
    const auto refused = refusal([&] { runTask(store->save(session)); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->first, KestraneMac::KeychainStatus::userCanceled);
    EXPECT_EQ(refused->second, QStringLiteral("The keyring refused to store your sign-in, so nothing was kept. "
                                              "Sign in again and accept the keyring's request."));
    EXPECT_TRUE(scripted.items().empty());

    scripted.answerPromptsWhenShown(false);
    runTask(store->save(session));
    EXPECT_EQ(runTask(store->load()), session);
    ASSERT_EQ(scripted.items().size(), 1u);
    EXPECT_EQ(scripted.items().begin()->second.label, QStringLiteral("Kestrane Dev: signed-in session"));
    EXPECT_EQ(scripted.items().begin()->second.collection, scripted.defaultCollection());
    EXPECT_FALSE(runTask(store->desktopInstallationID()).isEmpty());
    QStringList labels;
    for (const auto& [path, item] : scripted.items())
        labels.append(item.label);
    EXPECT_TRUE(labels.contains(QStringLiteral("Kestrane Dev: installation ID"))) << qPrintable(labels.join(u','));
    scripted.leave();
}

} // namespace
