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

#include <QGuiApplication>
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

// A control request of the local service.
void signInRequestsControl(KestraneMac::MacAppModel& model, const QString& path, const QByteArray& body)
{
    KestraneTestSupport::runTask(
        model.api().requestData(path, "POST", body, KestraneMac::APIRequestOptions().withoutAuthorization()));
}

// A first sign-in, with the push channel refused so that the run's one full
// reconcile is the only one: each resource is asked for once, or as often as
// the start-up sequence asks for it (the account activation's settings read,
// the full refresh, the reconcile's access, notes and projects steps, the
// last two each reloading the selected note), never once more because both
// notes feeds' columns follow the selection. The capture capabilities, which
// swap the plain notes column for the living one, may answer before the
// selected note has loaded or after it: a slow machine sees the second order.
TEST(SignInRequestsEndToEnd, ASignInAsksForEachThingOnceOrAsTheStartUpSequenceDoes)
{
    for (const bool capabilitiesAfterTheNote : {false, true}) {
        SCOPED_TRACE(capabilitiesAfterTheNote ? "capabilities answered after the note loaded" : "answers as they come");
        KestraneTestSupport::TemporaryFolder data;
        auto service = KestraneMacTests::localService(data.path());
        service->setExtraArguments({QStringLiteral("--living-captures"), QStringLiteral("on"), QStringLiteral("--sample-notes"),
                                    QStringLiteral("on")});
        ASSERT_TRUE(service->start());
        // A rig and bundle of each case's own: both are first sign-ins.
        const QString name = capabilitiesAfterTheNote ? QStringLiteral("sign-in-requests-late") : QStringLiteral("sign-in-requests");
        ShellTestSupport::ShellTestRig rig(name, QStringLiteral("Sign In Requests Test Mic"));
        KestraneMac::KestraneApplicationShell shell(rig.options(service->url(), QStringLiteral("com.kestrane.mac.test.") + name));
        shell.delegate().terminate = [] {};
        KestraneMac::MacAppModel& model = shell.model();
        KestraneMac::KestraneMainWindow& window = shell.mainWindow();
        KestraneTestSupport::MessageLog messages;
        signInRequestsControl(model, QStringLiteral("/__local/failures"),
                              QByteArrayLiteral(R"({"method":"GET","path":"/api/v4/events","status":503,"count":100000})"));
        if (capabilitiesAfterTheNote)
            signInRequestsControl(model, QStringLiteral("/__local/failures"),
                                  QByteArrayLiteral(R"({"method":"GET","path":"/api/v4/captures/capabilities","hold":true})"));

        shell.launch();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBootstrapping(); }, 15000));
        // The application's activation comes with the window's first showing;
        // signed in, it reads the profile and the settings again. A loaded
        // machine can deliver it after the sign-in, so it is waited for.
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 15000));
        QWidget* login = window.rootView()->loginView();
        QTest::keyClicks(login->findChild<QLineEdit*>(QStringLiteral("login.email")), QStringLiteral("local@kestrane.test"));
        QTest::keyClicks(login->findChild<QLineEdit*>(QStringLiteral("login.password")), service->initialPassword());
        login->findChild<QPushButton*>(QStringLiteral("login.signIn"))->click();
        if (capabilitiesAfterTheNote) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return model.selectedDetail() && !model.isLoadingDetail(); }, 30000))
                << messages.text().toStdString();
            ASSERT_FALSE(model.livingCapturesEnabled());
            signInRequestsControl(model, QStringLiteral("/__local/failures/release"), QByteArrayLiteral("{}"));
        }
        const auto reconciled = [&] {
            for (const auto& line : messages.lines())
                if (line.text.startsWith(QStringLiteral("app_updates_reconciled")))
                    return true;
            return false;
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return model.isAuthenticated() && reconciled() && !model.isRefreshing() && model.livingCapturesEnabled()
                       && model.selectedDetail() && !model.isLoadingDetail();
            },
            30000))
            << messages.text().toStdString();
        const QString selected = model.selectedDetail()->artifact.artifactId;
        const QString note = QStringLiteral("/api/v3/artifacts/") + selected;
        const QString steps = QStringLiteral("/api/v4/artifacts/") + selected;
        // One more round trip: requests go out in the order they were made, so
        // the service has logged those made before it.
        signInRequestsControl(model, QStringLiteral("/__local/failures/release"), QByteArrayLiteral("{}"));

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
}

} // namespace SignInRequestsEndToEndTests
