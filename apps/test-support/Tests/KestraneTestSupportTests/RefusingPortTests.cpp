/*
 * Checks that RefusingPort holds a loopback port where connections are refused and which a
 * stranger's server does not get, both for a port it picked and for one it was given. The first
 * three tests work in this process, comparing socket errors and trying to listen on the held port.
 * The last one starts the test program again inside a network namespace, where an environment
 * variable selects the branch that does the checking. The outer run accepts that only with exit
 * code 0 and the marker line in the output.
 */
#include <KestraneTestSupport/NetworkNamespace.h>
#include <KestraneTestSupport/RefusingPort.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

#include <gtest/gtest.h>

using KestraneTestSupport::RefusingPort;

namespace {

QAbstractSocket::SocketError connectionError(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The result is not needed: after a connection that succeeds, error() stays at
    // UnknownSocketError, and a timeout gives SocketTimeoutError, so neither is mistaken for a
    // refusal.
    socket.waitForConnected(10000);
    return socket.error();
}

// The port a server of the test's own had, which it closed.
quint16 closedServerPort()
{
    QTcpServer server;
    // With no port named, the system picks one. 0 means listening failed, so callers rule it out
    // first. The server closes as it leaves scope, after its port was read.
    return server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0;
}

} // namespace

TEST(RefusingPort, RefusesConnectionsAndNoServerCanTakeItMeanwhile)
{
    RefusingPort refusing;
    ASSERT_TRUE(refusing.isValid());
    EXPECT_EQ(refusing.url(), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(refusing.port())));

    // What a server started meanwhile on any address would try.
    for (const QHostAddress& address : {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::AnyIPv4)}) {
        QTcpServer other;
        EXPECT_FALSE(other.listen(address, refusing.port())) << address.toString().toStdString();
    }
    // The second attempt shows that one refused connection does not use up the hold.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(connectionError(refusing.port()), QAbstractSocket::ConnectionRefusedError) << attempt;
}

TEST(RefusingPort, AKeptPortRefusesUntilItsServerListensThereAgain)
{
    const quint16 port = closedServerPort();
    ASSERT_NE(port, 0);
    const RefusingPort kept(port);
    ASSERT_TRUE(kept.isValid());
    EXPECT_EQ(kept.port(), port);
    EXPECT_EQ(connectionError(port), QAbstractSocket::ConnectionRefusedError);
    {
        QTcpServer again;
        // kept is still alive here: unlike the port in the test above, a kept one can be listened
        // on by a server that names it.
        ASSERT_TRUE(again.listen(QHostAddress::LocalHost, port));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket.waitForConnected(10000)) << socket.errorString().toStdString();
    }
    // again closed at the end of its block, so the port must go back to refusing while kept lives
    // on.
    EXPECT_EQ(connectionError(port), QAbstractSocket::ConnectionRefusedError);

    // A port someone else listens on cannot be kept.
    QTcpServer someoneElse;
    ASSERT_TRUE(someoneElse.listen(QHostAddress::LocalHost));
    EXPECT_FALSE(RefusingPort(someoneElse.serverPort()).isValid());
}

TEST(RefusingPort, TwoAtOnceHoldTwoPortsAndGiveThemBack)
{
    quint16 first = 0;
    {
        RefusingPort one;
        RefusingPort two;
        ASSERT_TRUE(one.isValid() && two.isValid());
        EXPECT_NE(one.port(), two.port());
        // Copied out because both holders end with this block; listening on the number afterwards
        // proves that it was released.
        first = one.port();
    }
    QTcpServer after;
    EXPECT_TRUE(after.listen(QHostAddress::LocalHost, first));
}

// Whether a server another test starts is handed the port, which the kernel
// picks at random among the free ones: here in a network namespace that has
// one port to hand out, so that it is always the one in question.
TEST(RefusingPort, NoServerListeningOnAFreePortIsHandedIt)
{
    if (qEnvironmentVariableIsSet("KESTRANE_ONE_PORT_NAMESPACE")) {
        QTcpServer stranger;
        {
            const RefusingPort refusing;
            ASSERT_TRUE(refusing.isValid());
            EXPECT_FALSE(stranger.listen(QHostAddress::LocalHost)) << "handed " << stranger.serverPort();
            // Frees the port if listen() succeeded against expectation, so that the steps below do
            // not fail for that reason too.
            stranger.close();
        }
        const quint16 port = closedServerPort();
        ASSERT_NE(port, 0);
        {
            const RefusingPort kept(port);
            ASSERT_TRUE(kept.isValid());
            EXPECT_FALSE(stranger.listen(QHostAddress::LocalHost)) << "handed " << stranger.serverPort();
            stranger.close();
            QTcpServer again;
            // Naming the port works although the system would not hand it out a moment ago.
            EXPECT_TRUE(again.listen(QHostAddress::LocalHost, port));
        }
        // The outer run looks for this line, since a skipped test or a filter that matches nothing
        // would also exit with 0.
        std::printf("checked in the namespace\n");
        return;
    }
    // Lowest and highest port are the same, so 40000 is the whole range for automatic choice.
    const QString onePort = QStringLiteral("echo '40000 40000' > /proc/sys/net/ipv4/ip_local_port_range");
    if (const QString reason = KestraneTestSupport::networkNamespaceRefusal(onePort); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTRANE_ONE_PORT_NAMESPACE"), QStringLiteral("1"));
    const auto run = KestraneTestSupport::runInNetworkNamespace(
        onePort, QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=RefusingPort.NoServerListeningOnAFreePortIsHandedIt")}, environment);
    EXPECT_EQ(run.exitCode, 0) << run.lines.join('\n').constData() << run.errors.constData();
    EXPECT_TRUE(run.lines.contains("checked in the namespace")) << run.lines.join('\n').constData();
}
