#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using KestraneTestSupport::runTask;

namespace {

// Starts the built service on port 0 and reads the URL it prints.
struct RunningService {
    QProcess process;
    QUrl url;

    explicit RunningService(const QString& dataFolder)
    {
        process.setProgram(QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE));
        process.setArguments({"--host", "127.0.0.1", "--port", "0", "--data", dataFolder});
        process.start();
        if (!process.waitForStarted(5000))
            return;
        while (process.waitForReadyRead(5000)) {
            const QByteArray line = process.readLine().trimmed();
            const QByteArray prefix = "kestrane-local-service listening on ";
            if (line.startsWith(prefix)) {
                url = QUrl(QString::fromUtf8(line.mid(prefix.size())));
                break;
            }
        }
    }
    ~RunningService()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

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
    RunningService service(data);
    ASSERT_TRUE(service.url.isValid()) << service.process.readAllStandardError().toStdString();
    EXPECT_EQ(service.url.host(), "127.0.0.1");
    EXPECT_GT(service.url.port(), 0);

    int status = 0;
    EXPECT_EQ(get(service.url.resolved(QUrl("/health")), &status), R"({"status":"ok"})");
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(QFileInfo(data + "/service.sqlite").isFile());

    ::kill(static_cast<pid_t>(service.process.processId()), SIGTERM);
    ASSERT_TRUE(service.process.waitForFinished(5000));
    EXPECT_EQ(service.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.process.exitCode(), 0);
    const QString log = QString::fromUtf8(service.process.readAllStandardError());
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
    RunningService service(folder.path());
    ASSERT_TRUE(service.url.isValid());
    QNetworkAccessManager manager;
    QNetworkRequest request(service.url.resolved(QUrl("/__local/failures")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    std::unique_ptr<QNetworkReply> reply(
        manager.post(request, R"({"method":"GET","path":"/health","status":503,"count":1})"));
    runTask(KestraneFoundation::awaitReply(reply.get()));
    ASSERT_EQ(reply->error(), QNetworkReply::NoError);

    int status = 0;
    get(service.url.resolved(QUrl("/health")), &status);
    EXPECT_EQ(status, 503);
    get(service.url.resolved(QUrl("/health")), &status);
    EXPECT_EQ(status, 200);
}
