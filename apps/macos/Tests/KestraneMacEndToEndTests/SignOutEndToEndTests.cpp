// Signing out of the application as main() builds it, against the built local
// service holding the presence withdrawal's answer: the press shows at once
// and runs once, what is opened meanwhile belongs to the account that is
// leaving, and nothing of it reaches the account that signs in next.
#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/ShellTestSupport.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Models/AgentThreads.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>
#include <KestraneMac/Shell/KestraneApplicationGraph.h>
#include <KestraneMac/Shell/KestraneApplicationShell.h>
#include <KestraneMac/Shell/KestraneMainWindow.h>
#include <KestraneMac/Views/DesktopShell/DesktopShellView.h>
#include <KestraneMac/Views/RootView.h>

#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using KestraneTestSupport::runTask;

// The steps form one sequence whose order matters: two accounts are made, the first signs in and
// gets a chat, an answer is held, sign-out is pressed, the answer is released, and the second
// account signs in. Each stage records something a later one compares with, such as the chat's id
// or the request count.
TEST(SignOutEndToEnd, SignOutShowsAtOnceRunsOnceAndLeavesNothingForTheNextAccount)
{
    KestraneTestSupport::TemporaryFolder data;
    auto service = KestraneMacTests::localService(data.path());
    service->setExtraArguments({QStringLiteral("--living-captures"), QStringLiteral("off"), QStringLiteral("--sample-notes"),
                                QStringLiteral("on")});
    // The service runs once so that its initial password can be read, then stops while the second
    // account is added, and starts again. Both accounts sign in with that one password below.
    ASSERT_TRUE(service->start());
    const QString password = service->initialPassword();
    service->stop();
    ASSERT_TRUE(KestraneMacTests::addLocalServiceAccount(data.path(), QStringLiteral("user-next"),
                                                         QStringLiteral("next@kestrane.test")));
    ASSERT_TRUE(service->start());

    ShellTestSupport::ShellTestRig rig(QStringLiteral("sign-out"), QStringLiteral("Sign Out Test Mic"));
    KestraneMac::KestraneApplicationShell shell(rig.options(service->url(), QStringLiteral("com.kestrane.mac.test.sign-out")));
    ASSERT_TRUE(ShellTestSupport::ShellTestRig::launchSignedIn(shell, password));
    KestraneMac::MacAppModel& model = shell.model();
    KestraneMac::KestraneMainWindow& window = shell.mainWindow();
    KestraneMac::AssistantModel& assistant = shell.graph().assistant();
    auto* shellView = qobject_cast<KestraneMac::DesktopShellView*>(window.rootView()->desktopShell());
    ASSERT_NE(shellView, nullptr);
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return model.artifactAccountID().has_value(); }));
    // The list is read afresh from the assistant on each call, so the same check serves before
    // sign-out, during it and for the next account.
    const auto hasChat = [&](const QString& id) {
        return std::any_of(assistant.threads().begin(), assistant.threads().end(),
                           [&](const KestraneMac::AgentThreadSummary& thread) { return thread.id == id; });
    };
    // The argument is the last part of a sidebar button's object name and must match an existing
    // button. The workspace is fetched after the click, so the caller gets the page the click led
    // to.
    const auto open = [&](const char* destination) {
        window.findChild<QAbstractButton*>(QStringLiteral("sidebar.destination.") + QLatin1String(destination))->click();
        return shellView->workspace();
    };
    // A chat of the first account.
    const KestraneMac::AgentThreadSummary chat =
        runTask(model.api().agentCreateThread(QStringLiteral("macos_assistant"), false));

    // A note's page titles the window.
    open("feed");
    std::optional<QString> walk;
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        // Items without an artifact are passed over. The walk is looked up by title because its id
        // is not known in advance.
        for (const auto& item : model.listItems())
            if (item.artifact() && item.artifact()->title == QStringLiteral("Site walk with Dana"))
                walk = item.id();
        return walk.has_value();
    }));
    model.setSelectedItemID(*walk);
    // Seeing the note's title here gives the later check on the sign-in screen its meaning: the
    // title has to change back.
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return window.windowTitle() == QStringLiteral("Site walk with Dana"); }))
        << window.windowTitle().toStdString();

    // The service holds its answer to the withdrawal; the phone waits for it
    // longer than this test takes.
    shell.graph().phone().setPresenceWithdrawalLimit(std::chrono::minutes(10));
    // The phone has to be running before the press, because the test counts on sign-out sending a
    // presence withdrawal.
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return shell.graph().phone().isStarted(); }));
    // The hold is set before the press. Set afterwards, the answer could already have arrived and
    // the signing-out state would be over before it was looked at.
    KestraneMacTests::holdNextAnswer(model.api(), QStringLiteral("DELETE"), QStringLiteral("/api/v3/telephony/desktop-presence"));

    const QStringList withdrawal{QStringLiteral("method=DELETE"), QStringLiteral("/api/v3/telephony/desktop-presence")};
    // The count is taken as a baseline and compared by difference, so withdrawals logged earlier
    // do not disturb the result.
    const int withdrawnBefore = service->loggedRequests(withdrawal);
    QWidget* settings = open("settings");
    auto* signOut = settings->findChild<QPushButton*>(QStringLiteral("settings.account.sign-out"));
    ASSERT_TRUE(signOut && signOut->isEnabled());
    signOut->click();
    // No wait stands between the click and these checks. The state, the disabled button and the
    // new text must all be in place when click() returns, before the event loop runs again.
    EXPECT_TRUE(model.isSigningOut()) << "the press shows at once";
    EXPECT_FALSE(signOut->isEnabled());
    EXPECT_EQ(signOut->text(), QStringLiteral("Signing Out…"));
    // A second press, or one that reached the model anyway, starts no second sign-out.
    signOut->click();
    // A disabled button ignores click(), so the press above never reaches the model. Calling
    // logout() directly tests the model's own guard: its task is finished at once although the
    // first sign-out still waits for the held answer.
    auto again = model.logout();
    EXPECT_TRUE(again.isReady());

    // The Assistant opened while the withdrawal waits is still the leaving
    // account's.
    open("assistant");
    // Both conditions are needed, since a list that has stopped loading may still be empty.
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return !assistant.isLoading() && hasChat(chat.id); }));

    ASSERT_TRUE(KestraneMacTests::releaseHeldAnswers(model.api()));
    // The checks after this wait do not wait themselves, so the login view, the title and the
    // emptied thread list must be in place by the time the model stops being authenticated.
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return !model.isAuthenticated(); }));
    EXPECT_FALSE(model.isSigningOut());
    EXPECT_EQ(window.rootView()->currentWidget(), window.rootView()->loginView());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrane Dev")) << "the window's own name on the sign-in screen";
    EXPECT_TRUE(assistant.threads().empty());
    EXPECT_EQ(service->loggedRequests(withdrawal), withdrawnBefore + 1) << "withdrawn once";

    // The next account, with a chat of its own made elsewhere, sees its own chats only.
    QNetworkAccessManager network;
    const auto elsewhere = KestraneMacTests::makeTestCredentialStore();
    // This client has a credential store of its own, so its login stays apart from the
    // application's session. The store is cleared once the chat exists.
    KestraneMac::KestraneAPIClient other(service->url(), elsewhere, &network, KestraneMac::APIClientMetadata{});
    runTask(other.login(QStringLiteral("next@kestrane.test"), password));
    const KestraneMac::AgentThreadSummary nextChat = runTask(other.agentCreateThread(QStringLiteral("macos_assistant"), false));
    KestraneMacTests::clearTestKeychain(*elsewhere);
    runTask(model.login(QStringLiteral("next@kestrane.test"), password));
    ASSERT_TRUE(model.isAuthenticated());
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return model.artifactAccountID() == QStringLiteral("user-next"); }));
    // The shell view is looked up again instead of reusing the first account's pointer, so nothing
    // here depends on that object outliving the sign-out.
    auto* nextShell = qobject_cast<KestraneMac::DesktopShellView*>(window.rootView()->desktopShell());
    ASSERT_NE(nextShell, nullptr);
    window.findChild<QAbstractButton*>(QStringLiteral("sidebar.destination.assistant"))->click();
    // Waiting for the new account's own chat comes first on purpose. Before the list has loaded,
    // the old chat would be absent too and the next check would prove nothing.
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return !assistant.isLoading() && hasChat(nextChat.id); }))
        << "the next account's start-up ran";
    EXPECT_FALSE(hasChat(chat.id)) << "the first account's chat is not the next one's";
    EXPECT_FALSE(assistant.errorMessage().has_value());
}
