#include <KestraneLocalService/LocalService.h>
#include <KestraneLocalService/PartDigest.h>
#include <KestraneLocalService/ServiceTcpServer.h>

#include <KestraneTestSupport/TemporaryFolder.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <functional>

using KestraneLocalService::ServiceTcpServer;

namespace {

// Runs this thread's event loop until the condition holds or 5 s pass.
bool serviceTcpServerEventually(const std::function<bool()>& condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// A connection to a ServiceTcpServer whose other end is read the way the HTTP
// server reads it: everything that arrived, after the server's own look.
struct ServiceTcpServerConnection {
    ServiceTcpServer server;
    QTcpSocket client;
    QTcpSocket* accepted = nullptr;
    qint64 drained = 0;

    ServiceTcpServerConnection()
    {
        server.setDigestFilter(
            [](const QByteArray& method, const QByteArray& path) { return method == "PUT" && path.endsWith("/content"); });
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        EXPECT_TRUE(server.waitForNewConnection(5000));
        EXPECT_TRUE(client.waitForConnected(5000));
        accepted = server.nextPendingConnection();
        QObject::connect(accepted, &QTcpSocket::readyRead, accepted, [this] { drained += accepted->readAll().size(); });
    }

    // Sends the bytes in pieces that arrive one by one.
    void send(const QByteArray& bytes, qsizetype piece)
    {
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            client.write(bytes.mid(at, piece));
            client.flush();
            const qint64 expected = drained + std::min<qsizetype>(piece, bytes.size() - at);
            EXPECT_TRUE(serviceTcpServerEventually([&] { return drained >= expected; }));
        }
    }
};

QByteArray serviceTcpServerRequest(const QByteArray& method, const QByteArray& target, const QByteArray& body,
                                   const QByteArray& extraHeaders = {})
{
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    if (!body.isEmpty() || method == "PUT")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return request + "\r\n" + body;
}

// The digest of the body taken from the connection, when one is given.
std::optional<QByteArray> serviceTcpServerDigest(ServiceTcpServerConnection& c, const QByteArray& path, qint64 length)
{
    auto body = c.server.takeBody(c.accepted, path, length);
    if (!body)
        return std::nullopt;
    EXPECT_EQ(body->file, nullptr); // no spool folder
    return body->digest;
}

QByteArray serviceTcpServerFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ServiceTcpServer, ConnectionsSendSmallWritesAtOnceAndTheServiceAnswersThroughThem)
{
    ServiceTcpServerConnection c;
    EXPECT_EQ(c.accepted->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);

    // The service's routes listen through such a server and read what its
    // connections receive, a request split over several writes included.
    KestraneTestSupport::TemporaryFolder folder;
    KestraneLocalService::LocalService service({QHostAddress::LocalHost, 0, folder.filePath(QStringLiteral("data"))});
    QString error;
    ASSERT_TRUE(service.start(&error)) << error.toStdString();
    ASSERT_EQ(service.http().servers().size(), 1);
    EXPECT_NE(dynamic_cast<ServiceTcpServer*>(service.http().servers().front()), nullptr);
    QTcpSocket request;
    request.connectToHost(QHostAddress::LocalHost, service.port());
    ASSERT_TRUE(request.waitForConnected(5000));
    request.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    request.flush();
    request.write("Connection: close\r\n\r\n");
    QByteArray answer;
    serviceTcpServerEventually([&] {
        answer += request.readAll();
        return answer.contains("\"ok\"");
    });
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_TRUE(answer.contains(R"({"status":"ok"})")) << answer.toStdString();
}

TEST(ServiceTcpServer, DigestsChosenBodiesAsTheyArriveThroughAConnectionsRequests)
{
    QByteArray body(100000, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i * 7 + i / 1000);
    const QByteArray digest = KestraneLocalService::sha256Digest(body);
    const QByteArray path = "/api/v4/captures/c/sessions/s/segments/x/content";

    struct Case {
        const char* name;
        QByteArray before; // earlier requests on the same connection
        QByteArray target;
        qsizetype piece;
    };
    const std::vector<Case> cases{
        {"alone, in small pieces", {}, path, 7},
        {"alone, large pieces", {}, path, 65536},
        {"after a bodiless and an unchosen request",
         serviceTcpServerRequest("GET", "/health", {}) + serviceTcpServerRequest("POST", "/x/content", "{\"a\":1}"), path,
         4096},
        {"with a query", {}, path + "?part=1", 30000},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ServiceTcpServerConnection c;
        c.send(test.before + serviceTcpServerRequest("PUT", test.target, body), test.piece);
        EXPECT_EQ(serviceTcpServerDigest(c, path, body.size()), digest);
        EXPECT_EQ(serviceTcpServerDigest(c, path, body.size()), std::nullopt); // given out once
    }

    // Only for the path and length it was taken for.
    ServiceTcpServerConnection other;
    other.send(serviceTcpServerRequest("PUT", path, body), 65536);
    EXPECT_EQ(serviceTcpServerDigest(other, path + "x", body.size()), std::nullopt);
    other.send(serviceTcpServerRequest("PUT", path, body), 65536);
    EXPECT_EQ(serviceTcpServerDigest(other, path, body.size() - 1), std::nullopt);
    // A later unchosen request leaves no earlier digest to be taken for it.
    other.send(serviceTcpServerRequest("PUT", path, body) + serviceTcpServerRequest("PUT", "/other", body), 65536);
    EXPECT_EQ(serviceTcpServerDigest(other, path, body.size()), std::nullopt);

    // A body it cannot frame ends the following for that connection.
    ServiceTcpServerConnection chunked;
    chunked.send("PUT " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
                     + serviceTcpServerRequest("PUT", path, body),
                 65536);
    EXPECT_EQ(serviceTcpServerDigest(chunked, path, body.size()), std::nullopt);
}

TEST(ServiceTcpServer, WritesChosenBodiesToTheSpoolFolderAsTheyArriveUntilTaken)
{
    QByteArray body(300000, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i * 13 + i / 999);
    const QByteArray path = "/api/v4/captures/c/sessions/s/segments/x/content";
    KestraneTestSupport::TemporaryFolder folder;
    const QString spool = folder.filePath(QStringLiteral("spool"));
    ASSERT_TRUE(QDir().mkpath(spool));
    const auto spooled = [&] { return QDir(spool).entryList(QDir::Files); };
    const QString kept = folder.filePath(QStringLiteral("kept.bin"));
    {
        ServiceTcpServerConnection c;
        c.server.setSpoolFolder(spool);
        // Written whole as it arrived, in pieces of any size; given out once,
        // and kept when it is renamed away.
        c.send(serviceTcpServerRequest("PUT", path, body), 4093);
        auto taken = c.server.takeBody(c.accepted, path, body.size());
        ASSERT_TRUE(taken && taken->file);
        EXPECT_EQ(taken->digest, KestraneLocalService::sha256Digest(body));
        EXPECT_EQ(serviceTcpServerFileBytes(taken->file->fileName()), body);
        EXPECT_FALSE(c.server.takeBody(c.accepted, path, body.size()).has_value());
        ASSERT_TRUE(taken->file->rename(kept));
        taken->file->setAutoRemove(false);
        taken.reset();
        EXPECT_EQ(serviceTcpServerFileBytes(kept), body);
        EXPECT_TRUE(spooled().isEmpty());

        // Bodies not taken (the next request on the connection started, it
        // was asked for with another length, or the connection went) leave
        // nothing behind; one that was not chosen writes nothing.
        c.send(serviceTcpServerRequest("PUT", path, body) + serviceTcpServerRequest("PUT", "/other", body), 65536);
        c.send(serviceTcpServerRequest("PUT", path, body), 65536);
        EXPECT_FALSE(c.server.takeBody(c.accepted, path, body.size() + 1).has_value());
        c.send(serviceTcpServerRequest("PUT", path, body), 65536);
    }
    EXPECT_TRUE(spooled().isEmpty());
    EXPECT_EQ(serviceTcpServerFileBytes(kept), body);

    // A folder it cannot write to leaves the body to the HTTP server's copy:
    // the digest is given without a file.
    ServiceTcpServerConnection unwritable;
    unwritable.server.setSpoolFolder(folder.filePath(QStringLiteral("missing")));
    unwritable.send(serviceTcpServerRequest("PUT", path, body), 65536);
    const auto digestOnly = unwritable.server.takeBody(unwritable.accepted, path, body.size());
    ASSERT_TRUE(digestOnly.has_value());
    EXPECT_EQ(digestOnly->digest, KestraneLocalService::sha256Digest(body));
    EXPECT_EQ(digestOnly->file, nullptr);
}
