// What a sign-in asks of the service, and what its window shows meanwhile:
// the application as main() builds it, signed in through its sign-in window
// against the built local service with the run command's sample notes, each
// resource counted in the service's log; a stored sign-in that does not
// decode, and a keyring that refuses to store one.
#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/ShellTestSupport.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KeychainError.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Shell/KestraneApplicationShell.h>
#include <KestraneMac/Shell/KestraneMainWindow.h>
#include <KestraneMac/Views/RootView.h>
#include <KestraneDesignSystem/KestraneAlert.h>

#include <KestraneTestSupport/MessageLog.h>
#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/ReadOnlyFolder.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SignInRequestsEndToEndTests {

// The GET requests of the service's log from `from` on (a length of the log
// read earlier), by path.
std::map<QString, int> requestsByPathSince(const QByteArray& log, qsizetype from)
{
    const QString text = QString::fromUtf8(log.mid(from));
    std::map<QString, int> counts;
    static const QRegularExpression line(QStringLiteral("^request method=GET path=(\\S+) status="),
                                         QRegularExpression::MultilineOption);
    auto it = line.globalMatch(text);
    while (it.hasNext())
        ++counts[it.next().captured(1)];
    return counts;
}

// The GET requests of the service's log since its last sign-in, by path.
std::map<QString, int> signInRequestsByPath(const QByteArray& log)
{
    const qsizetype login = log.lastIndexOf("request method=POST path=/api/auth/login status=200");
    return requestsByPathSince(log, login < 0 ? 0 : login);
}

// Whether each path was asked for at least as often as expected.
bool askedAtLeast(const std::map<QString, int>& asked, const std::map<QString, int>& expected)
{
    return std::all_of(expected.begin(), expected.end(), [&](const auto& each) {
        const auto found = asked.find(each.first);
        return found != asked.end() && found->second >= each.second;
    });
}

// The counts as "<count> <path>" lines, for a failure's message.
std::string countsText(const std::map<QString, int>& asked)
{
    QString text;
    for (const auto& [path, count] : asked)
        text += QStringLiteral("%1 %2\n").arg(count).arg(path);
    return text.toStdString();
}

// The application as main() builds it over the built local service with the
// run command's sample notes and living captures, the push channel refused
// (its one full reconcile is then the only one), launched to its sign-in.
class SignInRequestsEndToEnd : public ::testing::Test {
protected:
    void launch(const QString& purpose)
    {
        service = KestraneMacTests::localService(data.path());
        service->setExtraArguments({QStringLiteral("--living-captures"), QStringLiteral("on"), QStringLiteral("--sample-notes"),
                                    QStringLiteral("on")});
        ASSERT_TRUE(service->start());
        rig = std::make_unique<ShellTestSupport::ShellTestRig>(purpose, QStringLiteral("Sign In Requests Test Mic"));
        shell = std::make_unique<KestraneMac::KestraneApplicationShell>(
            rig->options(service->url(), QStringLiteral("com.kestrane.mac.test.") + purpose));
        shell->delegate().terminate = [] {};
        // What a test holds is a load on its way, however long the test takes
        // to look at it, never a stalled one, unless the test says so.
        window().rootView()->setFirstLoadWait(std::chrono::hours(1));
        control(QStringLiteral("/__local/failures"),
                QByteArrayLiteral(R"({"method":"GET","path":"/api/v4/events","status":503,"count":100000})"));
    }
    void TearDown() override
    {
        shell.reset();
        rig.reset();
    }
    KestraneMac::MacAppModel& model() { return shell->model(); }
    KestraneMac::KestraneMainWindow& window() { return shell->mainWindow(); }
    // A control request of the service (its injected failures and holds).
    void control(const QString& path, const QByteArray& body, const QByteArray& method = "POST")
    {
        KestraneTestSupport::runTask(
            shell->model().api().requestData(path, method, body, KestraneMac::APIRequestOptions().withoutAuthorization()));
    }
    // The service holds every read of the notes list, as a stalled one would.
    void stallNotesReads()
    {
        control(QStringLiteral("/__local/failures"),
                QByteArrayLiteral(R"({"method":"GET","path":"/api/v3/artifacts","hold":true,"count":100000})"));
    }
    // And answers them again, the held ones first.
    void answerNotesReads()
    {
        control(QStringLiteral("/__local/failures"), {}, "DELETE");
        control(QStringLiteral("/__local/failures/release"), QByteArrayLiteral("{}"));
    }
    // Starts the application and signs in through its sign-in view.
    void signInThroughTheWindow()
    {
        ASSERT_NO_FATAL_FAILURE(launchToTheSignInView());
        signInThroughTheView();
    }
    void launchToTheSignInView()
    {
        shell->launch();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isBootstrapping(); }, 15000));
        ASSERT_NE(window().rootView()->loginView(), nullptr);
    }
    void signInThroughTheView()
    {
        QWidget* login = window().rootView()->loginView();
        signingIn();
        QTest::keyClicks(login->findChild<QLineEdit*>(QStringLiteral("login.email")), QStringLiteral("local@kestrane.test"));
        QTest::keyClicks(passwordField(), service->initialPassword());
        login->findChild<QPushButton*>(QStringLiteral("login.signIn"))->click();
    }
    QLineEdit* passwordField()
    {
        return window().rootView()->loginView()->findChild<QLineEdit*>(QStringLiteral("login.password"));
    }
    // Whether the service has been asked for the notes list since the sign-in.
    bool notesAskedFor() const
    {
        return signInRequestsByPath(service->log()).count(QStringLiteral("/api/v3/artifacts")) > 0;
    }
    // Waits until the service has logged each expected request at least as
    // often as expected; `asked` holds the last counts read.
    bool waitUntilAsked(const std::map<QString, int>& expected, std::map<QString, int>& asked)
    {
        return QTest::qWaitFor(
            [&] {
                asked = signInRequestsByPath(service->log());
                return askedAtLeast(asked, expected);
            },
            30000);
    }
    // Whether the live updates' one reconcile has run.
    bool reconciled() const
    {
        for (const auto& line : messages.lines())
            if (line.text.startsWith(QStringLiteral("app_updates_reconciled")))
                return true;
        return false;
    }
    // What a test watches from just before the sign-in.
    std::function<void()> signingIn = [] {};

    KestraneTestSupport::TemporaryFolder data;
    std::unique_ptr<KestraneTestSupport::LocalServiceProcess> service;
    std::unique_ptr<ShellTestSupport::ShellTestRig> rig;
    std::unique_ptr<KestraneMac::KestraneApplicationShell> shell;
    KestraneTestSupport::MessageLog messages;
};

// A first sign-in, with the push channel refused so that the run's one full
// reconcile is the only one: each resource is asked for once, or as often as
// the start-up sequence asks for it (the account activation's settings read,
// the full refresh, the reconcile's access, notes and projects steps, the
// last two each reloading the selected note), never once more because both
// notes feeds' columns follow the selection.
TEST_F(SignInRequestsEndToEnd, ASignInAsksForEachThingOnceOrAsTheStartUpSequenceDoes)
{
    ASSERT_NO_FATAL_FAILURE(launch(QStringLiteral("sign-in-requests")));
    KestraneMac::MacAppModel& model = this->model();
    // The note's steps answered late, as on a busy machine: the page reads
    // them one after another, so the last comes well after the model settled.
    control(QStringLiteral("/__local/failures"),
            QByteArrayLiteral(R"({"method":"GET","path":"/api/v4/artifacts/*","delayMs":300,"count":100000})"));
    ASSERT_NO_FATAL_FAILURE(signInThroughTheWindow());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model.isAuthenticated() && reconciled() && !model.isRefreshing() && model.selectedDetail()
                && !model.isLoadingDetail();
        },
        30000))
        << messages.text().toStdString();
    const QString selected = model.selectedDetail()->artifact.artifactId;
    const QString note = QStringLiteral("/api/v3/artifacts/") + selected;
    const QString steps = QStringLiteral("/api/v4/artifacts/") + selected;

    const std::map<QString, int> expected{
        // Activation, the full refresh and the reconcile's access step.
        {QStringLiteral("/api/v3/users/me/settings"), 3},
        // The full refresh and the reconcile's access step.
        {QStringLiteral("/api/v3/users/me"), 2},
        {QStringLiteral("/api/v3/projects"), 2},
        {QStringLiteral("/api/v3/project-organization"), 2},
        // The feeds' load of the selection, and the reconcile's notes and projects steps.
        {note, 3},
        // The account's tasks in the full refresh, and the note's with each load of it.
        {QStringLiteral("/api/v3/tasks"), 4},
        // What the selected note's page reads, once.
        {steps + QStringLiteral("/inputs"), 1},
        {steps + QStringLiteral("/action"), 1},
        {steps + QStringLiteral("/destinations"), 1},
        {steps + QStringLiteral("/publications"), 1},
        {steps + QStringLiteral("/submissions"), 1},
        {steps + QStringLiteral("/documents/output"), 1},
        {steps + QStringLiteral("/documents/live_notes"), 1},
        {QStringLiteral("/api/v4/agent/capabilities"), 1},
        {QStringLiteral("/api/v4/captures/capabilities"), 1},
        {QStringLiteral("/api/v4/calendar/google"), 1},
        {QStringLiteral("/api/v3/contacts"), 1},
        {QStringLiteral("/telnyx/user-token"), 1},
    };
    // What is expected is waited for; anything asked for more often than
    // that by then is counted below.
    std::map<QString, int> asked;
    ASSERT_TRUE(waitUntilAsked(expected, asked)) << countsText(asked);
    for (const auto& [path, count] : expected) {
        const auto found = asked.find(path);
        EXPECT_EQ(found == asked.end() ? 0 : found->second, count) << path.toStdString() << "\n" << countsText(asked);
    }
}

// A note opened from the feed once the sign-in has settled: its page is built
// once, for the note's detail, never first from its row and again once the
// detail is in, so each of its parts is read once (the change feed once for
// each of its two documents). Counted once the detail has loaded, what the
// main thread had queued has run and a later call has been answered.
TEST_F(SignInRequestsEndToEnd, OpeningANoteAsksForEachPartOfItsPageAsOftenAsThePageDoes)
{
    ASSERT_NO_FATAL_FAILURE(launch(QStringLiteral("open-note-requests")));
    KestraneMac::MacAppModel& model = this->model();
    ASSERT_NO_FATAL_FAILURE(signInThroughTheWindow());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model.isAuthenticated() && reconciled() && !model.isRefreshing() && model.selectedDetail()
                   && !model.isLoadingDetail() && model.livingCapturesEnabled();
        },
        30000))
        << messages.text().toStdString();
    const QString first = model.selectedDetail()->artifact.artifactId;
    const QString firstSteps = QStringLiteral("/api/v4/artifacts/") + first;
    std::map<QString, int> asked;
    ASSERT_TRUE(waitUntilAsked({{firstSteps + QStringLiteral("/documents/output"), 1},
                                {firstSteps + QStringLiteral("/documents/live_notes"), 1},
                                {firstSteps + QStringLiteral("/action"), 1}},
                               asked))
        << countsText(asked);

    // Another note, opened from its row.
    QString note;
    for (const auto& artifact : model.artifacts()) {
        if (artifact.artifactId != first && note.isEmpty())
            note = artifact.artifactId;
    }
    ASSERT_FALSE(note.isEmpty());
    QPointer<QAbstractButton> row;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            row = window().findChild<QAbstractButton*>(QStringLiteral("livingFeed.row.") + note);
            return row && row->isVisibleTo(&window()) && !row->size().isEmpty();
        },
        30000));
    const qsizetype opened = service->log().size();
    QTest::mouseClick(row, Qt::LeftButton);

    const QString steps = QStringLiteral("/api/v4/artifacts/") + note;
    const std::map<QString, int> expected{
        {QStringLiteral("/api/v3/artifacts/") + note, 1},
        {steps + QStringLiteral("/events"), 2},
        {steps + QStringLiteral("/action"), 1},
        {QStringLiteral("/api/v3/artifacts/") + note + QStringLiteral("/media"), 1},
        {steps + QStringLiteral("/inputs"), 1},
        {steps + QStringLiteral("/destinations"), 1},
        {steps + QStringLiteral("/publications"), 1},
        {steps + QStringLiteral("/submissions"), 1},
        {steps + QStringLiteral("/documents/output"), 1},
        {steps + QStringLiteral("/documents/live_notes"), 1},
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            asked = requestsByPathSince(service->log(), opened);
            return askedAtLeast(asked, expected) && model.selectedDetail()
                   && model.selectedDetail()->artifact.artifactId == note && !model.isLoadingDetail();
        },
        30000))
        << countsText(asked);
    // A read the page still had to send is on its way by now.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    control(QStringLiteral("/__local/failures/release"), QByteArrayLiteral("{}"));
    asked = requestsByPathSince(service->log(), opened);
    for (const auto& [path, count] : expected) {
        const auto found = asked.find(path);
        EXPECT_EQ(found == asked.end() ? 0 : found->second, count) << path.toStdString() << "\n" << countsText(asked);
    }
}

// The capture capabilities, which swap the plain notes column for the living
// one, answer after the selected note has loaded, as on a slow machine: the
// living column takes the note the plain one loaded, without loading it again.
TEST_F(SignInRequestsEndToEnd, CapabilitiesAnsweredAfterTheNoteLoadedLoadItNoFourthTime)
{
    ASSERT_NO_FATAL_FAILURE(launch(QStringLiteral("sign-in-requests-late")));
    KestraneMac::MacAppModel& model = this->model();
    control(QStringLiteral("/__local/failures"),
            QByteArrayLiteral(R"({"method":"GET","path":"/api/v4/captures/capabilities","hold":true})"));
    ASSERT_NO_FATAL_FAILURE(signInThroughTheWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.selectedDetail() && !model.isLoadingDetail(); }, 30000))
        << messages.text().toStdString();
    ASSERT_FALSE(model.livingCapturesEnabled());
    control(QStringLiteral("/__local/failures/release"), QByteArrayLiteral("{}"));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model.isAuthenticated() && reconciled() && !model.isRefreshing() && model.livingCapturesEnabled()
                   && model.selectedDetail() && !model.isLoadingDetail();
        },
        30000))
        << messages.text().toStdString();
    const QString note = QStringLiteral("/api/v3/artifacts/") + model.selectedDetail()->artifact.artifactId;
    // The feeds' load of the selection, and the reconcile's notes and projects
    // steps: waited for, as in the sign-in's table, then counted.
    const std::map<QString, int> expected{{note, 3}};
    std::map<QString, int> asked;
    ASSERT_TRUE(waitUntilAsked(expected, asked)) << countsText(asked);
    // One more round trip before the count, as a fourth load already on its
    // way would be logged by then more often than not.
    control(QStringLiteral("/__local/failures/release"), QByteArrayLiteral("{}"));
    asked = signInRequestsByPath(service->log());
    EXPECT_EQ(asked[note], 3) << note.toStdString() << "\n" << countsText(asked);
}

// What the window shows while a sign-in's first read of the notes is on its
// way (held by the service): the sign-in view, busy, and no shell on empty
// lists ("No notes", "Select a note", "Connecting…"); once the read is in,
// the shell opens on the notes with one selected and the feed it keeps.
TEST_F(SignInRequestsEndToEnd, TheWindowOpensOnTheNotesNotOnTheEmptyListsBeforeTheirRead)
{
    ASSERT_NO_FATAL_FAILURE(launch(QStringLiteral("sign-in-window")));
    KestraneMac::MacAppModel& model = this->model();
    KestraneMac::KestraneMainWindow& window = this->window();
    control(QStringLiteral("/__local/failures"), QByteArrayLiteral(R"({"method":"GET","path":"/api/v3/artifacts","hold":true})"));
    // What the window showed each time its content changed, and whether it
    // left the sign-in view at the sign-in.
    struct Shown {
        bool shell = false;
        std::size_t notes = 0;
        bool selected = false;
        bool living = false;
        std::optional<QString> readStatus;
    };
    std::vector<Shown> shown;
    std::optional<bool> shellAtSignIn;
    QWidget* login = nullptr;
    signingIn = [&] {
        KestraneMac::RootView& root = *window.rootView();
        login = root.loginView();
        QObject::connect(&root, &QStackedWidget::currentChanged, &window, [&, root = &root] {
            shown.push_back({root->currentWidget() && root->currentWidget() == root->desktopShell(), model.artifacts().size(),
                             model.selectedItemID().has_value(), model.livingCapturesEnabled(), model.artifactReadStatus()});
        });
        QObject::connect(&model, &KestraneMac::MacAppModel::isAuthenticatedChanged, &window, [&, root = &root] {
            if (model.isAuthenticated() && !shellAtSignIn)
                shellAtSignIn = root->currentWidget() != login;
        });
    };
    ASSERT_NO_FATAL_FAILURE(signInThroughTheWindow());
    KestraneMac::RootView& root = *window.rootView();

    // Signed in, its notes on their way: the service holds their read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model.isAuthenticated() && notesAskedFor();
        },
        30000))
        << messages.text().toStdString();
    ASSERT_TRUE(shellAtSignIn.has_value());
    EXPECT_FALSE(*shellAtSignIn) << "the window left the sign-in view at the sign-in";
    EXPECT_EQ(root.currentWidget(), login);
    EXPECT_EQ(root.desktopShell(), nullptr);
    EXPECT_TRUE(model.isSigningIn());
    EXPECT_FALSE(login->findChild<QPushButton*>(QStringLiteral("login.signIn"))->isEnabled());

    control(QStringLiteral("/__local/failures/release"), QByteArrayLiteral("{}"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.desktopShell() && root.currentWidget() == root.desktopShell(); }, 30000))
        << messages.text().toStdString();
    ASSERT_FALSE(shown.empty());
    for (const Shown& each : shown) {
        if (!each.shell)
            continue;
        EXPECT_GT(each.notes, 0u) << "the shell opened on an empty list";
        EXPECT_TRUE(each.selected) << "the shell opened with no note selected";
        EXPECT_TRUE(each.living) << "the shell opened on the plain notes column";
        EXPECT_FALSE(each.readStatus.has_value()) << each.readStatus->toStdString();
    }
    EXPECT_TRUE(shown.back().shell);
}

// While the service holds every read of the notes (a stalled service): the
// password leaves the sign-in view as soon as the sign-in is stored, and the
// window does not stay on "Signing in…" for the requests' whole timeout:
// after a while the shell opens, its first load still on its way, and that
// same shell stays once the service answers.
TEST_F(SignInRequestsEndToEnd, AStalledFirstLoadClearsThePasswordAndOpensTheShellAfterAWhile)
{
    ASSERT_NO_FATAL_FAILURE(launch(QStringLiteral("sign-in-stalled")));
    KestraneMac::MacAppModel& model = this->model();
    window().rootView()->setFirstLoadWait(KestraneMac::RootView::defaultFirstLoadWait);
    stallNotesReads();
    ASSERT_NO_FATAL_FAILURE(signInThroughTheWindow());
    KestraneMac::RootView& root = *window().rootView();

    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isAuthenticated() && notesAskedFor(); }, 30000))
        << messages.text().toStdString();
    EXPECT_TRUE(KestraneTestSupport::runTask(rig->credentials->load()).has_value());
    EXPECT_TRUE(model.isSigningIn());
    EXPECT_TRUE(passwordField()->text().isEmpty()) << "the password stayed in the sign-in view";

    ASSERT_TRUE(QTest::qWaitFor([&] { return root.desktopShell() && root.currentWidget() == root.desktopShell(); }, 30000))
        << "the window stayed on the busy sign-in view while the first load was held";
    EXPECT_TRUE(model.isSigningIn()) << "the first load ended while the service held it";
    QWidget* opened = root.desktopShell();

    answerNotesReads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isSigningIn() && !model.artifacts().empty(); }, 30000))
        << messages.text().toStdString();
    EXPECT_EQ(root.desktopShell(), opened);
    EXPECT_EQ(root.currentWidget(), opened);
}

// Signing out of the shell that a stalled first load opened: the sign-in
// view is ready for the next sign-in at once, not busy until the service
// answers.
TEST_F(SignInRequestsEndToEnd, ASignOutDuringAStalledFirstLoadLeavesTheSignInViewReady)
{
    ASSERT_NO_FATAL_FAILURE(launch(QStringLiteral("sign-in-stalled-sign-out")));
    KestraneMac::MacAppModel& model = this->model();
    stallNotesReads();
    window().rootView()->setFirstLoadWait(std::chrono::milliseconds(100));
    ASSERT_NO_FATAL_FAILURE(signInThroughTheWindow());
    KestraneMac::RootView& root = *window().rootView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.desktopShell() && root.currentWidget() == root.desktopShell(); }, 30000));
    ASSERT_TRUE(model.isSigningIn());

    KestraneTestSupport::runTask(model.logout());
    EXPECT_FALSE(model.isAuthenticated());
    EXPECT_EQ(root.currentWidget(), root.loginView());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isSigningIn(); }, 30000)) << "the sign-in view stayed busy";
    auto* signIn = root.loginView()->findChild<QPushButton*>(QStringLiteral("login.signIn"));
    QTest::keyClicks(root.loginView()->findChild<QLineEdit*>(QStringLiteral("login.email")), QStringLiteral("local@kestrane.test"));
    QTest::keyClicks(passwordField(), service->initialPassword());
    EXPECT_TRUE(signIn->isEnabled());
    EXPECT_EQ(signIn->text(), QStringLiteral("Sign In"));
    answerNotesReads();
}

// A stored sign-in that does not decode as a session (here a session handed
// back in another encoding): the start lands on the sign-in view with the
// application's words, never what the item holds, and leaves the item as it
// was; a sign-in then replaces it.
TEST_F(SignInRequestsEndToEnd, AStoredSignInThatDoesNotDecodeIsKeptAndTheStartAsksToSignIn)
{
    ASSERT_NO_FATAL_FAILURE(launch(QStringLiteral("stored-undecodable")));
    const QString account = QString::fromLatin1(KestraneMac::CredentialStore::sessionAccount);
    const QByteArray stored = QByteArrayLiteral(R"({"token":"tok-secret-part","refreshToken":"r"})").toBase64();
    ASSERT_EQ(KestraneTestSupport::runTask(rig->credentials->writeItem(account, stored)).status, KestraneMac::KeychainStatus::success);
    const QString words = QStringLiteral("The sign-in kept in your keyring could not be read. Sign in again to replace it.");

    ASSERT_NO_FATAL_FAILURE(launchToTheSignInView());
    KestraneMac::RootView& root = *window().rootView();
    EXPECT_FALSE(model().isAuthenticated());
    EXPECT_EQ(root.currentWidget(), root.loginView());
    EXPECT_EQ(model().alertMessage(), std::optional<QString>(words));
    ASSERT_TRUE(window().generalAlert()->isVisible());
    EXPECT_EQ(window().generalAlert()->text(), words);
    const KestraneMac::CredentialStore::ItemResult kept = KestraneTestSupport::runTask(rig->credentials->readItem(account));
    EXPECT_EQ(kept.status, KestraneMac::KeychainStatus::success);
    EXPECT_EQ(kept.data, stored);

    window().generalAlert()->findChild<QPushButton*>(QStringLiteral("generalAlert.ok"))->click();
    signInThroughTheView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().isAuthenticated() && !model().isSigningIn(); }, 30000))
        << messages.text().toStdString();
    EXPECT_FALSE(model().alertMessage());
    EXPECT_TRUE(KestraneTestSupport::runTask(rig->credentials->load()).has_value());
    EXPECT_NE(KestraneTestSupport::runTask(rig->credentials->readItem(account)).data, stored);
}

// A keyring that refuses to store the sign-in (its folder read-only): the
// sign-in fails with the keyring's words, the password stays for a retry,
// and the retry, once the keyring stores again, signs in and clears it.
// Needs a keyring no other program uses at the same time (its own test entry).
class SignInRefusingKeyringEndToEnd : public SignInRequestsEndToEnd {
protected:
    void SetUp() override
    {
        keyringFolder = qEnvironmentVariable("KESTRANE_TEST_OWN_KEYRING_FOLDER");
        if (!keyringFolder.isEmpty())
            return;
        if (qEnvironmentVariableIsSet("KESTRANE_TEST_KEYRING_IGNORES_FOLDERS"))
            GTEST_SKIP() << "this session's keyring writes through a read-only folder";
        FAIL() << "needs a keyring of its own: bash scripts/with-test-session.sh <program> "
                  "--gtest_filter=SignInRefusingKeyringEndToEnd.*";
    }
    QString keyringFolder;
};

TEST_F(SignInRefusingKeyringEndToEnd, ThePasswordStaysWhenTheKeyringRefusesToStoreTheSignIn)
{
    ASSERT_NO_FATAL_FAILURE(launch(QStringLiteral("sign-in-keyring-refuses")));
    KestraneMac::MacAppModel& model = this->model();
    ASSERT_NO_FATAL_FAILURE(launchToTheSignInView());
    KestraneMac::RootView& root = *window().rootView();
    auto* signIn = root.loginView()->findChild<QPushButton*>(QStringLiteral("login.signIn"));

    KestraneTestSupport::ReadOnlyFolder refusing(keyringFolder);
    ASSERT_TRUE(refusing.made()) << qPrintable(keyringFolder);
    signInThroughTheView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.alertMessage() && !model.isSigningIn(); }, 30000))
        << messages.text().toStdString();
    EXPECT_FALSE(model.isAuthenticated());
    EXPECT_EQ(root.currentWidget(), root.loginView());
    EXPECT_EQ(passwordField()->text(), service->initialPassword());
    EXPECT_TRUE(signIn->isEnabled());
    EXPECT_FALSE(KestraneTestSupport::runTask(rig->credentials->load()).has_value());

    refusing.restore();
    window().generalAlert()->findChild<QPushButton*>(QStringLiteral("generalAlert.ok"))->click();
    signIn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isAuthenticated(); }, 30000)) << messages.text().toStdString();
    EXPECT_TRUE(passwordField()->text().isEmpty());
    EXPECT_TRUE(KestraneTestSupport::runTask(rig->credentials->load()).has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isSigningIn(); }, 30000));
}

} // namespace SignInRequestsEndToEndTests
