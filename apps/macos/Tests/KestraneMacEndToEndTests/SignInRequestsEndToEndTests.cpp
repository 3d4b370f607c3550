// What a sign-in asks of the service: the application as main() builds it,
// signed in through its sign-in window against the built local service with
// the run command's sample notes, each resource counted in the service's log.
#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/ShellTestSupport.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Shell/KestraneApplicationShell.h>
#include <KestraneMac/Shell/KestraneMainWindow.h>

#include <KestraneTestSupport/MessageLog.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace SignInRequestsEndToEndTests {

// The GET requests of the service's log since its last sign-in, by path.
std::map<QString, int> signInRequestsByPath(const QByteArray& log)
{
    const QString text = QString::fromUtf8(log);
    const qsizetype login = text.lastIndexOf(QStringLiteral("request method=POST path=/api/auth/login status=200"));
    std::map<QString, int> counts;
    static const QRegularExpression line(QStringLiteral("^request method=GET path=(\\S+) status="),
                                         QRegularExpression::MultilineOption);
    auto it = line.globalMatch(text.mid(login < 0 ? 0 : login));
    while (it.hasNext())
        ++counts[it.next().captured(1)];
    return counts;
}

// Whether the run's full reconcile has been logged.
bool signInRequestsReconciled(const KestraneTestSupport::MessageLog& messages)
{
    for (const auto& line : messages.lines())
        if (line.text.startsWith(QStringLiteral("app_updates_reconciled")))
            return true;
    return false;
}

// Launches the application and signs in through its sign-in window, as a
// person would, once the start has read that no one is signed in.
void signInThroughTheWindow(KestraneMac::KestraneApplicationShell& shell, const QString& password)
{
    shell.launch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shell.model().isBootstrapping(); }, 15000));
    QWidget* login = shell.mainWindow().rootView()->loginView();
    QTest::keyClicks(login->findChild<QLineEdit*>(QStringLiteral("login.email")), QStringLiteral("local@kestrane.test"));
    QTest::keyClicks(login->findChild<QLineEdit*>(QStringLiteral("login.password")), password);
    login->findChild<QPushButton*>(QStringLiteral("login.signIn"))->click();
}

// A first sign-in, with the push channel refused so that the run's one full
// reconcile is the only one: each resource is asked for once, or as often as
// the start-up sequence asks for it (the account activation's settings read,
// the full refresh, the reconcile's access, notes and projects steps, the
// last two each reloading the selected note), never once more because both
// notes feeds' columns follow the selection.
TEST(SignInRequestsEndToEnd, ASignInAsksForEachThingOnceOrAsTheStartUpSequenceDoes)
{
    KestraneTestSupport::TemporaryFolder data;
    auto service = KestraneMacTests::localService(data.path());
    service->setExtraArguments({QStringLiteral("--living-captures"), QStringLiteral("on"), QStringLiteral("--sample-notes"),
                                QStringLiteral("on")});
    ASSERT_TRUE(service->start());
    ShellTestSupport::ShellTestRig rig(QStringLiteral("sign-in-requests"), QStringLiteral("Sign In Requests Test Mic"));
    KestraneMac::KestraneApplicationShell shell(rig.options(service->url(), QStringLiteral("com.kestrane.mac.test.sign-in-requests")));
    shell.delegate().terminate = [] {};
    KestraneMac::MacAppModel& model = shell.model();
    KestraneTestSupport::MessageLog messages;
    KestraneTestSupport::runTask(model.api().requestData(
        QStringLiteral("/__local/failures"), "POST",
        QByteArrayLiteral(R"({"method":"GET","path":"/api/v4/events","status":503,"count":100000})"),
        KestraneMac::APIRequestOptions().withoutAuthorization()));

    ASSERT_NO_FATAL_FAILURE(signInThroughTheWindow(shell, service->initialPassword()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model.isAuthenticated() && signInRequestsReconciled(messages) && !model.isRefreshing() && model.selectedDetail()
                && !model.isLoadingDetail();
        },
        30000))
        << messages.text().toStdString();
    const QString selected = model.selectedDetail()->artifact.artifactId;
    const QString note = QStringLiteral("/api/v3/artifacts/") + selected;
    const QString steps = QStringLiteral("/api/v4/artifacts/") + selected;

    const std::map<QString, int> asked = signInRequestsByPath(service->log());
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
    QString log;
    for (const auto& [path, count] : asked)
        log += QStringLiteral("%1 %2\n").arg(count).arg(path);
    for (const auto& [path, count] : expected) {
        const auto found = asked.find(path);
        EXPECT_EQ(found == asked.end() ? 0 : found->second, count) << path.toStdString() << "\n" << log.toStdString();
    }
}

// The capture capabilities, which swap the plain notes column for the living
// one, answer after the selected note has loaded, as on a slow machine: the
// living column takes the note the plain one loaded, without loading it again.
TEST(SignInRequestsEndToEnd, CapabilitiesAnsweredAfterTheNoteLoadedLoadItNoFourthTime)
{
    KestraneTestSupport::TemporaryFolder data;
    auto service = KestraneMacTests::localService(data.path());
    service->setExtraArguments({QStringLiteral("--living-captures"), QStringLiteral("on"), QStringLiteral("--sample-notes"),
                                QStringLiteral("on")});
    ASSERT_TRUE(service->start());
    ShellTestSupport::ShellTestRig rig(QStringLiteral("sign-in-requests-late"), QStringLiteral("Sign In Requests Test Mic"));
    KestraneMac::KestraneApplicationShell shell(
        rig.options(service->url(), QStringLiteral("com.kestrane.mac.test.sign-in-requests-late")));
    shell.delegate().terminate = [] {};
    KestraneMac::MacAppModel& model = shell.model();
    KestraneTestSupport::MessageLog messages;
    const auto control = [&](const QString& path, const QByteArray& body) {
        KestraneTestSupport::runTask(
            model.api().requestData(path, "POST", body, KestraneMac::APIRequestOptions().withoutAuthorization()));
    };
    control(QStringLiteral("/__local/failures"),
            QByteArrayLiteral(R"({"method":"GET","path":"/api/v4/events","status":503,"count":100000})"));
    control(QStringLiteral("/__local/failures"),
            QByteArrayLiteral(R"({"method":"GET","path":"/api/v4/captures/capabilities","hold":true})"));

    ASSERT_NO_FATAL_FAILURE(signInThroughTheWindow(shell, service->initialPassword()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.selectedDetail() && !model.isLoadingDetail(); }, 30000))
        << messages.text().toStdString();
    ASSERT_FALSE(model.livingCapturesEnabled());
    control(QStringLiteral("/__local/failures/release"), QByteArrayLiteral("{}"));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model.isAuthenticated() && signInRequestsReconciled(messages) && !model.isRefreshing() && model.livingCapturesEnabled()
                   && model.selectedDetail() && !model.isLoadingDetail();
        },
        30000))
        << messages.text().toStdString();
    const QString note = QStringLiteral("/api/v3/artifacts/") + model.selectedDetail()->artifact.artifactId;
    // One more round trip: requests go out in the order they were made, so
    // the service has logged those made before it.
    control(QStringLiteral("/__local/failures/release"), QByteArrayLiteral("{}"));
    const std::map<QString, int> asked = signInRequestsByPath(service->log());
    const auto found = asked.find(note);
    // The feeds' load of the selection, and the reconcile's notes and projects steps.
    EXPECT_EQ(found == asked.end() ? 0 : found->second, 3) << note.toStdString();
}

} // namespace SignInRequestsEndToEndTests
