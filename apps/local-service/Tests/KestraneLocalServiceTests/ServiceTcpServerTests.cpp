#include <KestraneLocalService/LocalService.h>
#include <KestraneLocalService/ServiceTcpServer.h>

#include <KestraneTestSupport/TemporaryFolder.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

TEST(ServiceTcpServer, ConnectionsSendSmallWritesAtOnceAndTheServiceAnswersThroughThem)
{
    KestraneLocalService::ServiceTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket* accepted = server.nextPendingConnection();
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);

    // The service's routes listen through such a server and read what its
    // connections receive.
    KestraneTestSupport::TemporaryFolder folder;
    KestraneLocalService::LocalService service({QHostAddress::LocalHost, 0, folder.filePath(QStringLiteral("data"))});
    QString error;
    ASSERT_TRUE(service.start(&error)) << error.toStdString();
    ASSERT_EQ(service.http().servers().size(), 1);
    EXPECT_NE(dynamic_cast<KestraneLocalService::ServiceTcpServer*>(service.http().servers().front()), nullptr);
    QTcpSocket request;
    request.connectToHost(QHostAddress::LocalHost, service.port());
    ASSERT_TRUE(request.waitForConnected(5000));
    request.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    request.flush();
    request.write("Connection: close\r\n\r\n");
    // The service runs on this thread: keep its event loop going.
    QByteArray answer;
    QElapsedTimer waited;
    waited.start();
    while (!answer.contains("\"ok\"") && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        answer += request.readAll();
    }
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_TRUE(answer.contains(R"({"status":"ok"})")) << answer.toStdString();
}
