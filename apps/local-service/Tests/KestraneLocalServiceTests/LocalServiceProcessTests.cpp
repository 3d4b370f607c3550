/*
 * Runs the built service executable as a child process and checks what shows from outside it: exit
 * codes, the log, files in its data folder and its answers over HTTP. Each test has a temporary
 * folder of its own, so no data carries over from one to the next. Tests that need a running
 * service take its address from url() only after start() has succeeded, then drive each request to
 * its end with runTask. Injected failures and the living captures switch are held by the running
 * service, so the order of requests within a test matters.
 */
#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneTestSupport/LocalServiceProcess.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using KestraneTestSupport::LocalServiceProcess;
using KestraneTestSupport::runTask;

namespace {

// Returns the body and writes the HTTP status through the pointer, which must not be null. When no
// HTTP answer came, the attribute is missing and the status becomes 0, so a failed connection
// can't pass for a 200 or a 503.
QByteArray get(const QUrl& url, int* status)
{
    // Declared before the reply so that it is destroyed after it. The manager is the reply's
    // parent object and would otherwise delete it first, leaving the unique_ptr to delete it a
    // second time.
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    runTask(KestraneFoundation::awaitReply(reply.get()));
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->readAll();
}

} // namespace

TEST(LocalServiceProcess, StartsOnAFreePortAnswersHealthAndStopsCleanlyOnSignal)
{
    KestraneTestSupport::TemporaryFolder folder;
    // The space in the folder name checks that the path reaches the service whole, which the
    // lookup of service.sqlite below confirms.
    const QString data = folder.filePath("service data");
    LocalServiceProcess service(QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), data);
    ASSERT_TRUE(service.start()) << service.log().toStdString();
    EXPECT_EQ(service.url().host(), "127.0.0.1");
    EXPECT_GT(service.url().port(), 0);

    int status = 0;
    EXPECT_EQ(get(service.url().resolved(QUrl("/health")), &status), R"({"status":"ok"})");
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(QFileInfo(data + "/service.sqlite").isFile());

    ::kill(static_cast<pid_t>(service.process().processId()), SIGTERM);
    // kill only sends the signal and returns at once, so the exit has to be awaited before its
    // status and code mean anything.
    ASSERT_TRUE(service.process().waitForFinished(KestraneTestSupport::eventTimeoutMs));
    // A process ended by an unhandled SIGTERM would be reported as CrashExit; NormalExit shows
    // that the service caught the signal and left by itself.
    EXPECT_EQ(service.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.process().exitCode(), 0);
    const QString log = QString::fromUtf8(service.log());
    EXPECT_TRUE(log.contains("request method=GET path=/health status=200")) << log.toStdString();
}

TEST(LocalServiceProcess, RefusesNonLoopbackAddresses)
{
    KestraneTestSupport::TemporaryFolder folder;
    QProcess process;
    process.start(QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), {"--host", "0.0.0.0", "--data", folder.path()});
    ASSERT_TRUE(process.waitForFinished(KestraneTestSupport::eventTimeoutMs));
    EXPECT_EQ(process.exitCode(), 2);
}

TEST(LocalServiceProcess, InjectedFailuresAnswerTheNextRequests)
{
    KestraneTestSupport::TemporaryFolder folder;
    LocalServiceProcess service(QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), folder.path());
    ASSERT_TRUE(service.start());
    QNetworkAccessManager manager;
    // Failures are ordered over HTTP from the running service itself. A rule names the path and
    // the status to answer with, and may narrow the method and limit the count.
    QNetworkRequest request(service.url().resolved(QUrl("/__local/failures")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    std::unique_ptr<QNetworkReply> reply(
        manager.post(request, R"({"method":"GET","path":"/health","status":503,"count":1})"));
    runTask(KestraneFoundation::awaitReply(reply.get()));
    ASSERT_EQ(reply->error(), QNetworkReply::NoError);

    int status = 0;
    get(service.url().resolved(QUrl("/health")), &status);
    // The rule's count of 1 is used up by this request, so the same request right after it gets
    // the real 200 again.
    EXPECT_EQ(status, 503);
    get(service.url().resolved(QUrl("/health")), &status);
    EXPECT_EQ(status, 200);

    // "after" lets that many matching requests through first.
    reply.reset(manager.post(request, R"({"path":"/health","status":503,"after":2})"));
    runTask(KestraneFoundation::awaitReply(reply.get()));
    ASSERT_EQ(reply->error(), QNetworkReply::NoError);
    std::vector<int> statuses;
    // With "after" at 2, requests one and two pass, the third gets the 503 and the fourth passes
    // again. The rule has neither "method" nor "count", so this also shows that it matches a GET
    // and fires once.
    for (int i = 0; i < 4; ++i) {
        get(service.url().resolved(QUrl("/health")), &status);
        statuses.push_back(status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 503, 200}));
}

TEST(LocalServiceProcess, TheRequestLogKeepsNoShareToken)
{
    KestraneTestSupport::TemporaryFolder folder;
    LocalServiceProcess service(QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), folder.path());
    ASSERT_TRUE(service.start());
    const QString token = QStringLiteral("s3cr3t-share-token-0123456789abcdef");
    int status = 0;
    get(service.url().resolved(QUrl(QStringLiteral("/api/v3/artifact-shares/") + token + QStringLiteral("/target"))),
        &status);
    get(service.url().resolved(QUrl("/health")), &status);
    // Stopping first means the log is read when the process can add no more lines to it.
    service.stop();
    const QString log = QString::fromUtf8(service.log());
    // Proves that the request was logged at all; without this check, the one below would also pass
    // on an empty log.
    EXPECT_TRUE(log.contains("path=/api/v3/artifact-shares/<redacted>/target")) << log.toStdString();
    EXPECT_FALSE(log.contains(token)) << log.toStdString();
}

// Started with living captures off, the service offers them to no account
// until the control route switches them on for one; an unknown value is refused.
TEST(LocalServiceProcess, LivingCapturesOffAtStartAreOffUntilSwitchedOn)
{
    KestraneTestSupport::TemporaryFolder folder;
    {
        // The refused start gets a data folder of its own, so nothing it might leave behind can
        // affect the service started below.
        QProcess refused;
        refused.start(QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE),
                      {"--data", folder.filePath("refused"), "--living-captures", "maybe"});
        ASSERT_TRUE(refused.waitForFinished(KestraneTestSupport::eventTimeoutMs));
        EXPECT_EQ(refused.exitCode(), 2);
    }

    LocalServiceProcess service(QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), folder.filePath("data"));
    service.setExtraArguments({QStringLiteral("--living-captures"), QStringLiteral("off")});
    ASSERT_TRUE(service.start()) << service.log().toStdString();
    QNetworkAccessManager manager;
    // An empty body makes the request a GET, any other a POST, and an empty token leaves out the
    // Authorization header. An empty answer becomes null JSON instead of going to the parser. A
    // network or HTTP error records a test failure, but the test goes on.
    const auto send = [&](const QString& path, const QByteArray& body, const QString& token) {
        QNetworkRequest request(service.url().resolved(QUrl(path)));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> reply(body.isEmpty() ? manager.get(request) : manager.post(request, body));
        runTask(KestraneFoundation::awaitReply(reply.get()));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << path.toStdString();
        const QByteArray answer = reply->readAll();
        return answer.isEmpty() ? KestraneFoundation::Json() : KestraneFoundation::parseJSON(answer);
    };
    const KestraneFoundation::Json login{{"username", "local@kestrane.test"},
                                         {"password", service.initialPassword().toStdString()}};
    const KestraneFoundation::Json session =
        send(QStringLiteral("/api/auth/login"), KestraneFoundation::serializeJSON(login), {});
    const QString token = QString::fromStdString(session.value("token", std::string()));
    ASSERT_FALSE(token.isEmpty());
    // Asks the service anew on each call, so the same expression shows the state before and after
    // the switch.
    const auto offered = [&] { return send(QStringLiteral("/api/v4/captures/capabilities"), {}, token); };
    EXPECT_EQ(offered(), (KestraneFoundation::Json{{"livingCapturesEnabled", false}, {"unifiedCaptureEnabled", false}}));

    QFile settings(service.dataFolder() + QStringLiteral("/settings.json"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    // The control route names the account by its userId, while the login used the username, so the
    // id is looked up in the settings file of the data folder.
    const std::string account =
        KestraneFoundation::parseJSON(settings.readAll())["auth"]["accounts"][0]["userId"].get<std::string>();
    send(QStringLiteral("/__local/living-captures"),
         KestraneFoundation::serializeJSON(KestraneFoundation::Json{
             {"account", account}, {"livingCapturesEnabled", true}, {"unifiedCaptureEnabled", false}}),
         {});
    // The whole object is compared: only the living captures flag may have changed, and no further
    // field may appear.
    EXPECT_EQ(offered(), (KestraneFoundation::Json{{"livingCapturesEnabled", true}, {"unifiedCaptureEnabled", false}}));
}
