#include <KestraneWebSocket/WebSocketEngine.h>

#include <KestraneTestSupport/LoadedLibraries.h>
#include <KestraneTestSupport/QueuedEvents.h>

#include <QNetworkRequest>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace {

bool webSocketEngineLoads()
{
    if (KestraneWebSocket::webSocketEngine())
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(KestraneWebSocket::webSocketEngineUnavailableReason()));
    return false;
}

// Qt WebSockets costs a start that opens no socket nothing: the engine is
// loaded with the first connection. Run in a fresh process of this program
// (death tests re-run it with this test alone), so no earlier test loaded it.
TEST(WebSocketEngine, QtWebSocketsIsLoadedWithTheFirstUseOnly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(KestraneTestSupport::exitWhetherLoadedByFirstUse("libQt6WebSockets", webSocketEngineLoads),
                ::testing::ExitedWithCode(0), "before=0 after=1 used=1\n");
}

// A connection whose peer closes without a handshake fails and closes, once
// each, through its handlers; after it is dropped nothing more arrives.
TEST(WebSocketEngine, AFailedHandshakeReachesTheHandlers)
{
    KestraneWebSocket::WebSocketEngine* engine = KestraneWebSocket::webSocketEngine();
    ASSERT_NE(engine, nullptr) << qPrintable(KestraneWebSocket::webSocketEngineUnavailableReason());
    // A loopback peer that takes the connection and hangs up at once.
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    QObject::connect(&peer, &QTcpServer::newConnection, &peer, [&peer] {
        while (QTcpSocket* socket = peer.nextPendingConnection())
            socket->disconnectFromHost();
    });

    int failures = 0;
    int closes = 0;
    std::optional<QString> error;
    KestraneWebSocket::WebSocketConnection::Handlers handlers;
    handlers.received = [](bool, QByteArray) { ADD_FAILURE() << "nothing was sent"; };
    handlers.failed = [&](QString text) {
        ++failures;
        error = text;
    };
    handlers.disconnected = [&](int) { ++closes; };
    auto connection = engine->makeConnection(std::move(handlers));
    connection->open(QNetworkRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1/socket").arg(peer.serverPort()))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures > 0 && closes > 0; }, 30000));
    EXPECT_FALSE(connection->isConnected());
    EXPECT_FALSE(error->isEmpty());
    connection.reset();
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(closes, 1);
}

} // namespace
