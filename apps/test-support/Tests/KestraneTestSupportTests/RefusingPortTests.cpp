#include <KestraneTestSupport/RefusingPort.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using KestraneTestSupport::RefusingPort;

TEST(RefusingPort, RefusesConnectionsAndNoServerCanTakeItMeanwhile)
{
    RefusingPort refusing;
    ASSERT_TRUE(refusing.isValid());
    EXPECT_EQ(refusing.url(), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(refusing.port())));

    // What a test server started meanwhile on any address would try.
    for (const QHostAddress& address : {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::AnyIPv4)}) {
        QTcpServer other;
        EXPECT_FALSE(other.listen(address, refusing.port())) << address.toString().toStdString();
    }

    for (int attempt = 0; attempt < 2; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, refusing.port());
        EXPECT_FALSE(socket.waitForConnected(10000));
        EXPECT_EQ(socket.error(), QAbstractSocket::ConnectionRefusedError) << attempt;
    }
}

TEST(RefusingPort, TwoAtOnceHoldTwoPortsAndGiveThemBack)
{
    quint16 first = 0;
    {
        RefusingPort one;
        RefusingPort two;
        ASSERT_TRUE(one.isValid() && two.isValid());
        EXPECT_NE(one.port(), two.port());
        first = one.port();
    }
    QTcpServer after;
    EXPECT_TRUE(after.listen(QHostAddress::LocalHost, first));
}
