#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneTestSupport/LocalServiceProcess.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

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

QByteArray get(const QUrl& url, int* status)
{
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
    ASSERT_TRUE(service.process().waitForFinished(5000));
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
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 2);
}

TEST(LocalServiceProcess, InjectedFailuresAnswerTheNextRequests)
{
    KestraneTestSupport::TemporaryFolder folder;
    LocalServiceProcess service(QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), folder.path());
    ASSERT_TRUE(service.start());
    QNetworkAccessManager manager;
    QNetworkRequest request(service.url().resolved(QUrl("/__local/failures")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    std::unique_ptr<QNetworkReply> reply(
        manager.post(request, R"({"method":"GET","path":"/health","status":503,"count":1})"));
    runTask(KestraneFoundation::awaitReply(reply.get()));
    ASSERT_EQ(reply->error(), QNetworkReply::NoError);

    int status = 0;
    get(service.url().resolved(QUrl("/health")), &status);
    EXPECT_EQ(status, 503);
    get(service.url().resolved(QUrl("/health")), &status);
    EXPECT_EQ(status, 200);

    // "after" lets that many matching requests through first.
    reply.reset(manager.post(request, R"({"path":"/health","status":503,"after":2})"));
    runTask(KestraneFoundation::awaitReply(reply.get()));
    ASSERT_EQ(reply->error(), QNetworkReply::NoError);
    std::vector<int> statuses;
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
    service.stop();
    const QString log = QString::fromUtf8(service.log());
    EXPECT_TRUE(log.contains("path=/api/v3/artifact-shares/<redacted>/target")) << log.toStdString();
    EXPECT_FALSE(log.contains(token)) << log.toStdString();
}
