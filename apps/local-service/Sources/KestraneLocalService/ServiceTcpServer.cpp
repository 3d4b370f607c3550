#include <KestraneLocalService/ServiceTcpServer.h>

#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace KestraneLocalService {

void ServiceTcpServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Connected before the HTTP server's own reader, so it runs first. Linux
    // leaves quick-acknowledgement mode on its own, so it is set on every read.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        const int quick = 1;
        ::setsockopt(static_cast<int>(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
    });
    addPendingConnection(socket);
}

} // namespace KestraneLocalService
